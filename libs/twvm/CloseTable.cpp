#include "twvm/CloseTable.h"

#include <algorithm>
#include <utility>
#include <climits>
#include <cstring>

#include "base/Hash.h"
#include "base/MemoryManager.h"
#include "twvm/Descriptor.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"

namespace tw {

namespace {

constexpr uint32_t kHashSeed = 1;
constexpr uint64_t kCanonicalNaNBits = 0x7ff8000000000000ull;

uint32_t HashBytes(const void* data, size_t length) {
    // Hashing a prefix of a very long key is still consistent with comparing the whole key.
    return MurmurHash3_x86_32(data, static_cast<int>(std::min<size_t>(length, INT_MAX)), kHashSeed);
}

uint32_t HashWord(uint64_t word) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(word >> (8 * i));  // little-endian
    return HashBytes(bytes, sizeof bytes);
}

// Every representation of one number hashes alike: an int32, an int64 leaf (or handle) and a double
// that compare equal are hashed as the same double. An int64 that a double compares equal to converts
// to that double exactly, so the rounding of larger integers never separates equal keys.
uint32_t HashNumber(const twval& key, bool zeroEqual) {
    double d;
    if (ValueIsDouble(key))
        d = ValueDouble(key);
    else
        d = static_cast<double>(ValueIsInt32(key) ? ValueInt32(key) : Int64KindValue(key));
    uint64_t bits;
    if (d != d) {
        bits = kCanonicalNaNBits;  // NaNs of either sign are one key
    } else {
        if (d == 0.0 && zeroEqual) d = 0.0;  // -0 joins +0
        std::memcpy(&bits, &d, sizeof bits);
    }
    return HashWord(bits);
}

uint32_t HashBigInt(const BigIntValue& value) {
    uint32_t h = HashBytes(value.limbs.data(), value.limbs.size() * sizeof(int32_t));
    return value.sign ? h : ~h;
}

// Room for 8/3 records per bucket, rounded down, in whole numbers.
uint64_t CapacityForMask(uint64_t mask) {
    const uint64_t buckets = mask + 1;
    return buckets / 3 * 8 + buckets % 3 * 8 / 3;
}

}  // namespace

CloseTable::CloseTable(int32_t zeroEqualMode) : TaggedInherit(kTracedOther), zeroEqual(zeroEqualMode) {
    Allocate(kInitialBucketMask, kInitialEntryCapacity);
}

CloseTable::~CloseTable() {
    for (CloseTableCursor* c : cursors_) c->table = nullptr;
    FreeArrays();
}

void CloseTable::AttachCursor(CloseTableCursor* cursor) {
    cursor->table = this;
    cursors_.push_back(cursor);
}

void CloseTable::DetachCursor(CloseTableCursor* cursor) {
    cursor->table = nullptr;
    for (size_t i = 0; i < cursors_.size(); i++) {
        if (cursors_[i] != cursor) continue;
        cursors_[i] = cursors_.back();
        cursors_.pop_back();
        return;
    }
}

void CloseTable::Trace() {
    for (uint64_t i = 0; i < usedEntries; i++) {
        if (entries[i].key == kUnset) continue;
        GCMarkValue(entries[i].key);
        GCMarkValue(entries[i].value);
    }
}

uint32_t CloseTable::HashKey(const twval& key) const {
    switch (ValueKind(key)) {
        case kKindString: {
            const char* text = ValueToStringLeaf(key)->Text();
            return HashBytes(text, std::strlen(text));
        }
        case kKindNumber:
        case kKindInt32:
        case kKindInt64: return HashNumber(key, zeroEqual != 0);
        case kKindBigInt: return HashBigInt(UnboxBigInt(key));
        case kKindSymbol: return HashWord(ValueSymbolAtom(key));
        default: return HashWord(key.bits);
    }
}

CloseTableEntry* CloseTable::Find(const twval& key) const {
    const int zero = zeroEqual ? 1 : 0;
    for (CloseTableEntry* e = buckets[HashKey(key) & bucketMask]; e; e = e->next)
        if (e->key != kUnset && JS_SameValue(e->key, key, zero)) return e;
    return nullptr;
}

// An unset key would be stored as a tombstone while counting as live: it is the key undefined.
bool CloseTable::Has(const twval& key) const { return Find(UnsetToUndefined(key)) != nullptr; }

twval CloseTable::Get(const twval& key) const {
    const CloseTableEntry* e = Find(UnsetToUndefined(key));
    return e ? e->value : kUndefined;
}

void CloseTable::Set(const twval& key, const twval& value) {
    const twval k = UnsetToUndefined(key);
    if (CloseTableEntry* e = Find(k)) {
        WriteBarrierValue(this, value);
        e->value = value;
        return;
    }
    if (usedEntries == entryCapacity) {
        // Grow while at least three quarters of the records are live; otherwise only compact.
        Rehash(4 * liveEntries >= 3 * usedEntries ? 2 * bucketMask + 1 : bucketMask);
    }
    WriteBarrierValue(this, k);
    WriteBarrierValue(this, value);
    CloseTableEntry* e = &entries[usedEntries];
    e->key = k;
    e->value = value;
    CloseTableEntry*& head = buckets[HashKey(k) & bucketMask];
    e->next = head;
    head = e;
    usedEntries++;
    liveEntries++;
}

bool CloseTable::Delete(const twval& key) {
    CloseTableEntry* e = Find(UnsetToUndefined(key));
    if (!e) return false;
    liveEntries--;
    e->key = kUnset;
    // The collector no longer traces a tombstone's value, so it must not keep pointing at it.
    e->value = kUndefined;
    // Halve once fewer than a quarter of the records are live; four buckets is the floor.
    if (bucketMask > 4 && usedEntries > 4 * liveEntries) Rehash(bucketMask >> 1);
    return true;
}

void CloseTable::Clear() {
    FreeArrays();
    Allocate(kInitialBucketMask, kInitialEntryCapacity);
    usedEntries = 0;
    liveEntries = 0;
    for (CloseTableCursor* c : cursors_) c->position = 0;
}

void CloseTable::Rehash(uint64_t newMask) {
    while (CapacityForMask(newMask) < liveEntries) newMask = 2 * newMask + 1;
    CloseTableEntry* oldEntries = entries;
    CloseTableEntry** oldBuckets = buckets;
    const uint64_t oldUsed = usedEntries;
    Allocate(newMask, CapacityForMask(newMask));

    // Each cursor's new position is the number of live records in front of its old one.
    std::vector<std::pair<uint64_t, CloseTableCursor*>> walks;
    walks.reserve(cursors_.size());
    for (CloseTableCursor* c : cursors_) walks.emplace_back(c->position, c);
    std::sort(walks.begin(), walks.end());
    size_t nextWalk = 0;

    uint64_t moved = 0;
    for (uint64_t i = 0; i < oldUsed; i++) {
        for (; nextWalk < walks.size() && walks[nextWalk].first <= i; nextWalk++) walks[nextWalk].second->position = moved;
        const CloseTableEntry& old = oldEntries[i];
        if (old.key == kUnset) continue;
        CloseTableEntry* e = &entries[moved++];
        e->key = old.key;
        e->value = old.value;
        CloseTableEntry*& head = buckets[HashKey(old.key) & bucketMask];
        e->next = head;
        head = e;
    }
    for (; nextWalk < walks.size(); nextWalk++) walks[nextWalk].second->position = moved;
    TW_FREE(oldEntries);
    TW_FREE(oldBuckets);
    usedEntries = moved;
    liveEntries = moved;
}

void CloseTable::Allocate(uint64_t mask, uint64_t capacity) {
    bucketMask = mask;
    entryCapacity = capacity;
    buckets = static_cast<CloseTableEntry**>(TW_ALLOC_ARRAY(mask + 1, sizeof(CloseTableEntry*), 1, true));
    entries = static_cast<CloseTableEntry*>(TW_ALLOC_ARRAY(capacity, sizeof(CloseTableEntry), 1, false));
    for (uint64_t i = 0; i < capacity; i++) entries[i] = CloseTableEntry{kUndefined, kUndefined, nullptr};
}

void CloseTable::FreeArrays() {
    TW_FREE(entries);
    TW_FREE(buckets);
    entries = nullptr;
    buckets = nullptr;
}

}  // namespace tw
