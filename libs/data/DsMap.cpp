/*
 * Keeps key and value pairs in a pool of nodes reached in two ways: chains per bucket, which fix
 * the order of the walk, and a hash index beside them, which finds a key quickly. Append and
 * Unlink keep both in step, together with counts of the kinds of key held. Those counts tell
 * FirstEqualNode, on which stepping to the next or previous key rests, whether a hash lookup can
 * replace comparing keys one by one. Nodes are named by their position in the pool, so links
 * survive its growth. The text form is written in walk order.
 */
#include "data/DsMap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

// The tolerance handed to CompareValues by the map, list and grid searches. It is a variable, so
// code that depends on it, such as the reach in FirstEqualNode, must read it afresh.
double DsEpsilon = 1e-08;

namespace {

// Both sizes must be powers of two, because buckets and index slots are picked by masking with the
// size less one.
constexpr size_t kDefaultBuckets = 256;
constexpr size_t kFirstIndexSize = 16;

// Keys that are equal within the epsilon but hash apart count as different here. FirstEqualNode
// covers that looser equality.
bool SameKey(const CDS_Map::Entry& entry, uint32_t hash, const twval& key) {
    return entry.hash == hash && CompareValues(entry.key, key, DsEpsilon, false) == 0;
}

bool IsNumberFamily(const twval& v) { return ValueIsDouble(v) || ValueIsInt32(v) || ValueIsBool(v) || ValueKind(v) == kKindInt64; }

// True when a string key may equal a number or a boolean: its text begins with a number (as
// strtod reads it) or is true or false in any case.
bool StringMayEqualNumber(const twval& key) {
    const char* text = ValueCString(key);
    char* end = nullptr;
    std::strtod(text, &end);
    // Errs on the side of true: "12abc" counts since strtod reads the 12. A needless true merely
    // costs FirstEqualNode a walk.
    return end != text || strcasecmp(text, "true") == 0 || strcasecmp(text, "false") == 0;
}

// True for an object or native that compares with numbers by its resource index or instance id.
bool HasIndex(const twval& key) { return ResourceToIndexValue(key) != key; }

// The colon record form's fields: hex pairs, most significant byte first for numbers.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes up to the first character pair that is not hex; a lone last digit is dropped. As a
// number, 3FF0000000000000 gives 1.0, and so does 3FF0, because missing low bytes count as zero.
twval ColonField(const char* begin, const char* end, bool isString) {
    std::string bytes;
    for (const char* p = begin; p + 1 < end; p += 2) {
        const int high = HexValue(p[0]);
        const int low = HexValue(p[1]);
        if (high < 0 || low < 0) break;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    // The string is built from a C string, so a decoded zero byte ends it.
    if (isString) return BoxLeaf(VXString::FromCString(bytes.c_str()));
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Any NaN is replaced by one fixed NaN, so bit patterns chosen by the text do not reach
    // BoxDouble.
    return BoxDouble(std::isnan(d) ? std::nan("") : d);
}

const char* ColonFieldEnd(const char* p) {
    while (*p != '\0' && *p != ',' && *p != ':') ++p;
    return p;
}

}  // namespace

// The bucket count must be a power of two and not zero, since hashes are masked with it.
CDS_Map::CDS_Map(size_t buckets) : buckets_(buckets) {}

CDS_Map* CDS_Map::Create() { return new CDS_Map(kDefaultBuckets); }

CDS_Map* CDS_Map::CreateSized(int32_t hint) {
    if (hint <= 0) return Create();
    size_t buckets = 2;
    // A hint of 100 gives 128 buckets. After 15 doublings the count stops at 65536, and larger
    // maps simply get longer chains.
    for (int doublings = 0; doublings < 15 && buckets < static_cast<size_t>(hint); ++doublings) buckets *= 2;
    return new CDS_Map(buckets);
}

void CDS_Map::TraceChildren() {
    for (const Node& node : nodes_)
        if (node.live) {
            GCMarkValue(node.entry.key);
            GCMarkValue(node.entry.value);
        }
}

// ---- the index beside the chains ----

size_t CDS_Map::IndexHome(uint32_t hash) const {
    // The buckets take the hash's low bits; the index mixes them all in.
    return (static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull >> 32) & (index_.size() - 1);
}

void CDS_Map::IndexInsert(int32_t node) {
    // The index stays at most half full, so probing always meets an empty slot and ends. With 16
    // slots the ninth key makes 2 * 9 = 18 and doubles it. count_ must not include the new node
    // yet.
    if (2 * (static_cast<size_t>(count_) + 1) > index_.size()) IndexGrow();
    const size_t mask = index_.size() - 1;
    size_t slot = IndexHome(nodes_[static_cast<size_t>(node)].entry.hash);
    while (index_[slot] >= 0) slot = (slot + 1) & mask;
    index_[slot] = node;
}

void CDS_Map::IndexGrow() {
    std::vector<int32_t> old = std::move(index_);
    // Homes depend on the index size, so the nodes are placed anew instead of copied slot by slot.
    // An empty slot holds -1.
    index_.assign(old.empty() ? kFirstIndexSize : 2 * old.size(), -1);
    const size_t mask = index_.size() - 1;
    for (int32_t node : old) {
        if (node < 0) continue;
        size_t slot = IndexHome(nodes_[static_cast<size_t>(node)].entry.hash);
        while (index_[slot] >= 0) slot = (slot + 1) & mask;
        index_[slot] = node;
    }
}

void CDS_Map::IndexErase(int32_t node) {
    const size_t mask = index_.size() - 1;
    // The node must be in the index and still have its hash: the search below has no other end
    // than finding it.
    size_t hole = IndexHome(nodes_[static_cast<size_t>(node)].entry.hash);
    while (index_[hole] != node) hole = (hole + 1) & mask;
    // Backward shift: a later entry of the run moves into the hole unless its home lies
    // cyclically after the hole, where the probe from its home would no longer reach it.
    for (size_t next = (hole + 1) & mask; index_[next] >= 0; next = (next + 1) & mask) {
        const size_t home = IndexHome(nodes_[static_cast<size_t>(index_[next])].entry.hash);
        // The second form is for a run that wraps round the end. With 16 slots, hole 14 and next
        // 1, an entry with home 15 stays, while one with home 13 moves into the hole.
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        index_[hole] = index_[next];
        hole = next;
    }
    index_[hole] = -1;
}

int32_t CDS_Map::FindNode(const twval& key, uint32_t hash) const {
    // An index without slots has no valid mask, so an empty map must leave before the probe.
    if (index_.empty()) return -1;
    const size_t mask = index_.size() - 1;
    int32_t found = -1;
    // A text may hold a key twice: the walk's first one, the older, is the one found.
    for (size_t slot = IndexHome(hash); index_[slot] >= 0; slot = (slot + 1) & mask) {
        // Node numbers are reused after deletions, so age is told by the order field and not by
        // the number.
        const int32_t node = index_[slot];
        const Node& n = nodes_[static_cast<size_t>(node)];
        if (SameKey(n.entry, hash, key) && (found < 0 || n.order < nodes_[static_cast<size_t>(found)].order))
            found = node;
    }
    return found;
}

// ---- the chains ----

int32_t CDS_Map::Append(const twval& key, const twval& value, uint16_t mark, uint32_t hash) {
    // Append does not look for an equal key. Callers that want unique keys search first; the colon
    // text and CopyFrom rely on duplicates being let in.
    WriteBarrierValue(this, key);
    WriteBarrierValue(this, value);
    int32_t node;
    if (!freeNodes_.empty()) {
        node = freeNodes_.back();
        freeNodes_.pop_back();
    } else {
        node = static_cast<int32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Bucket& bucket = buckets_[hash & (buckets_.size() - 1)];
    // The node joins the tail of its bucket's chain, so within one bucket the walk follows the
    // order of insertion.
    nodes_[static_cast<size_t>(node)] = Node{Entry{key, value, mark, hash}, bucket.tail, -1, nextOrder_++, true};
    if (bucket.tail >= 0)
        nodes_[static_cast<size_t>(bucket.tail)].next = node;
    else
        bucket.head = node;
    bucket.tail = node;
    // This must come before the count goes up, because IndexInsert adds the new node to count_
    // itself when it checks the load.
    IndexInsert(node);
    ++count_;
    CountKey(key, 1);
    return node;
}

void CDS_Map::Unlink(int32_t node) {
    Node& n = nodes_[static_cast<size_t>(node)];
    Bucket& bucket = buckets_[n.entry.hash & (buckets_.size() - 1)];
    if (n.previous >= 0)
        nodes_[static_cast<size_t>(n.previous)].next = n.next;
    else
        bucket.head = n.next;
    if (n.next >= 0)
        nodes_[static_cast<size_t>(n.next)].previous = n.previous;
    else
        bucket.tail = n.previous;
    // Both calls need the old hash and key, so they run before the entry is blanked and the node
    // is given to the free list.
    IndexErase(node);
    CountKey(n.entry.key, -1);
    n.live = false;
    n.entry.key = kUndefined;
    n.entry.value = kUndefined;
    freeNodes_.push_back(node);
    --count_;
}

// Groups keys by which other kinds may compare equal to them, for the counts that FirstEqualNode
// consults.
CDS_Map::KeyFamily CDS_Map::FamilyOf(const twval& key) {
    if (IsNumberFamily(key)) return kFamilyNumber;
    if (ValueIsString(key)) return kFamilyString;
    if (ValueIsObjectTag(key)) return kFamilyObject;
    if (ValueIsNativeLeaf(key)) return kFamilyNative;
    return kFamilyAlone;
}

// Adds a key to the tallies with 1 and takes it out with -1. A removal has to pass the key as it
// was stored, or the tallies drift from the keys held.
void CDS_Map::CountKey(const twval& key, int delta) {
    const KeyFamily family = FamilyOf(key);
    familyCounts_[family] += delta;
    if (family == kFamilyString && StringMayEqualNumber(key)) numericStrings_ += delta;
    if ((family == kFamilyObject || family == kFamilyNative) && HasIndex(key)) indexedObjects_ += delta;
    if (family != kFamilyNumber) return;
    if (ValueIsInt32(key)) int32Keys_ += delta;
    const double v = ArgToReal(key);
    // A NaN has no place in a sorted container, so it is counted in its family but not entered
    // among the numbers.
    if (std::isnan(v)) return;
    // The removal goes through an iterator so that one occurrence goes; erasing by value would
    // take out all equal numbers, though other keys may still hold them.
    if (delta > 0)
        numberKeys_.insert(v);
    else
        numberKeys_.erase(numberKeys_.find(v));
}

// ---- operations ----

CDS_Map::Entry* CDS_Map::FindEntry(const twval& key) {
    // The pointer leads into the node pool, so it must not be kept across an insertion that may
    // grow the pool.
    const int32_t node = FindNode(key, HashValue(key));
    return node >= 0 ? &nodes_[static_cast<size_t>(node)].entry : nullptr;
}

// A key already present keeps its value and mark, and the answer is false.
bool CDS_Map::Add(const twval& key, const twval& value, uint16_t mark) {
    const uint32_t hash = HashValue(key);
    if (FindNode(key, hash) >= 0) return false;
    Append(key, value, mark, hash);
    return true;
}

// Returns the old value when the key was present and otherwise the new value.
twval CDS_Map::Set(const twval& key, const twval& value) {
    const uint32_t hash = HashValue(key);
    if (const int32_t node = FindNode(key, hash); node >= 0) {
        Entry& entry = nodes_[static_cast<size_t>(node)].entry;
        const twval old = entry.value;
        WriteBarrierValue(this, key);
        WriteBarrierValue(this, value);
        // The old key is counted out before the new one is counted in, since they may differ in
        // kind. The node can keep its place in chain and index because a match implies equal
        // hashes.
        CountKey(entry.key, -1);
        entry.key = key;  // an equal key of another kind (true for 1) takes the entry's place
        entry.value = value;
        CountKey(key, 1);
        return old;
    }
    Append(key, value, 0, hash);
    return value;
}

// Unlike Set, this keeps the stored key and sets the mark as well. The answer tells whether the
// key was already there.
bool CDS_Map::Replace(const twval& key, const twval& value, uint16_t mark) {
    const uint32_t hash = HashValue(key);
    if (const int32_t node = FindNode(key, hash); node >= 0) {
        Entry& entry = nodes_[static_cast<size_t>(node)].entry;
        WriteBarrierValue(this, value);
        entry.value = value;
        entry.mark = mark;
        return true;
    }
    Append(key, value, mark, hash);
    return false;
}

void CDS_Map::Delete(const twval& key) {
    if (const int32_t node = FindNode(key, HashValue(key)); node >= 0) Unlink(node);
}

void CDS_Map::Clear() {
    // The buckets are emptied but their number stays. The index loses its slots, and the next
    // insertion gives it its first size again.
    for (Bucket& bucket : buckets_) bucket = Bucket{};
    nodes_.clear();
    freeNodes_.clear();
    index_.clear();
    count_ = 0;
    std::memset(familyCounts_, 0, sizeof familyCounts_);
    int32Keys_ = 0;
    numericStrings_ = 0;
    indexedObjects_ = 0;
    numberKeys_.clear();
}

void CDS_Map::Destroy() {
    Clear();
    nodes_.shrink_to_fit();
    freeNodes_.shrink_to_fit();
    index_.shrink_to_fit();
    destroyed = true;
}

void CDS_Map::CopyFrom(const CDS_Map& source) {
    // Without this test, Clear would empty the source before it is read.
    if (&source == this) return;
    Clear();
    for (int32_t node = source.First(); node >= 0; node = source.Next(node)) {
        const Entry& entry = source.At(node);
        // Append rather than Add keeps duplicate keys, and the stored hash spares hashing again.
        // The copies get mark 0 whatever the source's marks are.
        Append(entry.key, entry.value, 0, entry.hash);
    }
}

// ---- the walk ----

int32_t CDS_Map::First() const {
    // The walk goes bucket by bucket, so its order depends on hashes and on the bucket count, not
    // on insertion across the whole map.
    for (const Bucket& bucket : buckets_)
        if (bucket.head >= 0) return bucket.head;
    return -1;
}

int32_t CDS_Map::Next(int32_t node) const {
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (n.next >= 0) return n.next;
    // At the end of a chain the walk goes on with the next bucket that has one: with 256 buckets,
    // a last node with hash 0x105 lies in bucket 5, so the search starts at 6.
    for (size_t b = (n.entry.hash & (buckets_.size() - 1)) + 1; b < buckets_.size(); ++b)
        if (buckets_[b].head >= 0) return buckets_[b].head;
    return -1;
}

int32_t CDS_Map::Previous(int32_t node) const {
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (n.previous >= 0) return n.previous;
    // The test comes before the decrement, so the unsigned counter looks at the buckets from the
    // one before this down to 0 without wrapping.
    for (size_t b = n.entry.hash & (buckets_.size() - 1); b-- > 0;)
        if (buckets_[b].tail >= 0) return buckets_[b].tail;
    return -1;
}

int32_t CDS_Map::Last() const {
    for (size_t b = buckets_.size(); b-- > 0;)
        if (buckets_[b].tail >= 0) return buckets_[b].tail;
    return -1;
}

const CDS_Map::Entry* CDS_Map::FindFirst() const {
    const int32_t node = First();
    return node >= 0 ? &At(node) : nullptr;
}

const CDS_Map::Entry* CDS_Map::FindLast() const {
    const int32_t node = Last();
    return node >= 0 ? &At(node) : nullptr;
}

int32_t CDS_Map::FirstEqualNode(const twval& key) const {
    // Where every key that may equal this one by value also has its hash, the index answers;
    // else the walk compares every key in order.
    const int32_t numbers = familyCounts_[kFamilyNumber];
    const int32_t objects = familyCounts_[kFamilyObject];
    const int32_t natives = familyCounts_[kFamilyNative];
    bool indexed = false;
    switch (FamilyOf(key)) {
        case kFamilyAlone: indexed = true; break;
        // A string such as "abc" cannot equal a number, so its hash suffices. "12" needs the walk
        // once the map holds number keys, because 12 may hash differently.
        case kFamilyString: indexed = numbers == 0 || !StringMayEqualNumber(key); break;
        case kFamilyObject: indexed = natives == 0 && (numbers == 0 || !HasIndex(key)); break;
        case kFamilyNative: indexed = objects == 0 && (numbers == 0 || !HasIndex(key)); break;
        case kFamilyNumber: {
            const double v = ArgToReal(key);
            // Leaving the switch here keeps indexed false, which leads to the full walk below.
            if (numericStrings_ != 0 || indexedObjects_ != 0 || std::isnan(v)) break;
            // Keys within reach of the epsilon (in single precision when an int32 is involved):
            // none means no match, one is the only candidate, more need the walk.
            auto low = numberKeys_.lower_bound(v);
            auto high = numberKeys_.upper_bound(v);
            // For an infinite key the reach would be infinite too and v - reach a NaN, so it keeps
            // the exact bounds found above.
            if (!std::isinf(v)) {
                const bool single = int32Keys_ > 0 || ValueIsInt32(key);
                // For v = 1000 the reach is about 2e-8 among doubles, but about 9.5e-4 once an
                // int32 takes part. It is wider than the comparison needs, so a match cannot fall
                // outside it.
                const double reach = 2 * DsEpsilon + std::fabs(v) * (single ? 0x1p-20 : 0x1p-50) + 1e-300;
                low = numberKeys_.lower_bound(v - reach);
                high = numberKeys_.upper_bound(v + reach);
            }
            if (low == high) return -1;
            if (std::next(low) == high) {
                // The one candidate: its exact value finds it through the index only when the
                // key has its bits, so look for it by value in the walk's terms.
                const int32_t node = FindNode(key, HashValue(key));
                // A miss is not final: the candidate may equal the key within the epsilon and
                // still have another hash, so the walk then decides.
                if (node >= 0) return node;
            }
            break;
        }
    }
    if (indexed) return FindNode(key, HashValue(key));
    for (int32_t node = First(); node >= 0; node = Next(node))
        if (CompareValues(key, At(node).key, DsEpsilon, false) == 0) return node;
    return -1;
}

// Null means either that the key is missing or that it is the last one of the walk; FindPrevious
// does the same at the other end.
const CDS_Map::Entry* CDS_Map::FindNext(const twval& key) const {
    const int32_t node = FirstEqualNode(key);
    const int32_t next = node >= 0 ? Next(node) : -1;
    return next >= 0 ? &At(next) : nullptr;
}

const CDS_Map::Entry* CDS_Map::FindPrevious(const twval& key) const {
    const int32_t node = FirstEqualNode(key);
    const int32_t previous = node >= 0 ? Previous(node) : -1;
    return previous >= 0 ? &At(previous) : nullptr;
}

// ---- the text form ----

twval CDS_Map::Write() const {
    DsTextWriter writer(kTextHeader);
    // The count goes first because Read takes it to know how many pairs follow. Marks are not
    // written.
    writer.Int32(count_);
    for (int32_t node = First(); node >= 0; node = Next(node)) {
        writer.Value(At(node).key);
        writer.Value(At(node).value);
    }
    return writer.Text();
}

bool CDS_Map::Read(const char* text) {
    // The map is emptied before the text is examined, so a false answer leaves it empty, unlike
    // CDS_List::Read, which keeps its entries.
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    // A colon as the second character marks the record form; other texts are read as a header, a
    // count and pairs.
    if (text[1] == ':') {
        // Records of a flag (bit 0: the key is a string, bit 1: the value is), a separator, the
        // key field, a separator and the value field, appended as they come.
        const char* p = text;
        while (*p != '\0') {
            // The flag is used as a character: the low bits of '0' to '3' match the digits. In
            // 1:6B6579:3FF0000000000000, the flag makes the key the string "key" and leaves the
            // value the number 1.0.
            const char flag = *p++;
            if (*p != '\0') ++p;
            const char* keyEnd = ColonFieldEnd(p);
            const twval key = ColonField(p, keyEnd, (flag & 1) != 0);
            // The separator is skipped if there is one, but the end of the text is not passed, so
            // a record cut short yields empty fields and the loop ends.
            p = *keyEnd != '\0' ? keyEnd + 1 : keyEnd;
            const char* valueEnd = ColonFieldEnd(p);
            const twval value = ColonField(p, valueEnd, (flag & 2) != 0);
            p = *valueEnd != '\0' ? valueEnd + 1 : valueEnd;
            Append(key, value, 0, HashValue(key));
        }
        return true;
    }
    DsTextReader reader(text);
    const int32_t header = reader.Int32();
    if (header != kTextHeader && header != kLegacyTextHeader) return false;
    const int32_t count = reader.Count(reader.Int32());
    for (int32_t i = 0; i < count; ++i) {
        // Key and value are read in separate statements because each read moves the reader on, and
        // the order of evaluation within one argument list is not fixed.
        const twval key = reader.Value(DsValueMode::kCurrent);
        const twval value = reader.Value(DsValueMode::kCurrent);
        // Add drops a repeated key, so the first pair wins here, while the colon form keeps both.
        Add(key, value, 0);
    }
    return true;
}

// ---- payloads ----

CDS_Map* CDS_Map::AddValue(const char* name, const twval& value) {
    // Goes through Set, so using a name again overwrites its value. The map is returned so that
    // calls can be chained.
    Set(BoxLeaf(VXString::FromCString(name)), value);
    return this;
}

CDS_Map* CDS_Map::AddReal(const char* name, double value) {
    // NaNs are brought to one form before boxing, as in ColonField.
    return AddValue(name, BoxDouble(std::isnan(value) ? std::nan("") : value));
}

CDS_Map* CDS_Map::AddString(const char* name, const char* text) {
    return AddValue(name, BoxLeaf(VXString::FromCString(text)));
}

// Looks through a wrapper object to the native it holds, or takes a native reference directly. A
// destroyed map is returned as well, so callers that use the contents must test the flag, as
// Convert does.
CDS_Map* ValueToDSMap(const twval& value) {
    const uint16_t mapType = CDS_Map::StaticTypeId();
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, mapType) ? static_cast<CDS_Map*>(native) : nullptr;
}

CDS_Map* ArgumentConverter<CDS_Map*>::Convert(const twval& v) {
    CDS_Map* map = ValueToDSMap(v);
    if (!map) RaiseScriptError(kTypeError, "type error");
    if (map->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(map->typeId)).c_str());
    return map;
}

}  // namespace tw
