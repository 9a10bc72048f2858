#include "twvm/Atoms.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/MemoryManager.h"
#include "base/ProgramImage.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"

namespace tw {

uint32_t gAtomLength;
uint32_t gAtomCallee;
uint32_t gAtomDispose;
bool gDisposeDefined = false;
uint32_t gAtomClosure;

namespace {
constexpr char kSymbolPrefix[] = "@@Symbol@@";
constexpr size_t kSymbolPrefixLength = sizeof kSymbolPrefix - 1;

AtomTable& Atoms() {
    ThreadContext& t = CurrentThread();
    if (!t.atoms) t.atoms = std::make_unique<AtomTable>();
    return *t.atoms;
}

uint32_t InternText(const std::string& text) { return InternAtom(text.c_str()); }

// strtoll takes leading white space and a sign and saturates at the 64-bit bounds.
std::optional<int64_t> ParseLeadingInteger(const char* name) {
    // Most names start with a letter, which no number does.
    if (static_cast<unsigned char>(name[0]) >= 'A') return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(name, &end, 10);
    if (end == name) return std::nullopt;
    return static_cast<int64_t>(value);
}

// Every atom's name read as an integer, parsed once per atom of the thread's table: property
// lookups on arrays and strings ask for each key they meet.
struct LeadingIndex {
    int64_t value;
    bool valid;
};
struct LeadingIndices {
    uint32_t generation = 0;  // of the table the entries describe
    std::vector<LeadingIndex> entries;
};
thread_local LeadingIndices tLeadingIndices;
}  // namespace

namespace {
constexpr size_t kNameBlockSize = 16384;
// The built-ins, variables and constants the modules register intern about 4,000 names before a
// program loads; the index is made big enough for them at once.
constexpr uint32_t kStartupAtoms = 4096;
// The index grows when more than three quarters of its slots are taken, so the start-up names fill
// it about half.
constexpr uint32_t kStartupIndexSlots = 2 * kStartupAtoms;

uint64_t Load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint32_t Load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint64_t Mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Names are hashed a word at a time: start-up interns thousands of them, and a byte-wise hash
// was a fifth of the time spent interning. A tail shorter than a word is read as two words that
// may overlap, which never reads outside the name.
uint32_t HashName(const char* name, size_t length) {
    uint64_t h = 0xD6E8FEB86659FD93ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) h = Mix(h, Load64(name + i));
    const size_t left = length - i;
    if (left >= 4) {
        h = Mix(h, static_cast<uint64_t>(Load32(name + i)) << 32 | Load32(name + length - 4));
    } else if (left > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(name + i);
        h = Mix(h, static_cast<uint64_t>(bytes[0]) << 16 | static_cast<uint64_t>(bytes[left / 2]) << 8 |
                       bytes[left - 1]);
    }
    // The index takes its slot from the low bits: the top half is folded into them.
    h *= 0xFF51AFD7ED558CCDull;
    const auto folded = static_cast<uint32_t>(h ^ (h >> 32));
    return folded == 0 ? 1 : folded;
}
}  // namespace

AtomTable::IndexSlot* AtomTable::NewIndex(uint32_t slots) {
    const size_t bytes = slots * sizeof(IndexSlot);
    // Names land at scattered slots: the pages are mapped in at once rather than one fault each.
    auto* index = static_cast<IndexSlot*>(TW_ALLOC_TABLE(bytes, true));
    MemoryManager::PopulatePages(index, bytes);
    return index;
}

AtomTable::AtomTable() {
    static std::atomic<uint32_t> tablesMade{0};
    generation_ = ++tablesMade;
    names_.reserve(kStartupAtoms);
    index_ = NewIndex(kStartupIndexSlots);
    indexMask_ = kStartupIndexSlots - 1;
}

AtomTable::~AtomTable() {
    for (char* block : nameBlocks_) MemoryManager::Free(block);
    TW_FREE(index_);
}

uint32_t AtomTable::Probe(const char* name, uint32_t hash) const {
    uint32_t i = hash & indexMask_;
    for (;;) {
        const IndexSlot& slot = index_[i];
        if (slot.hash == 0 || (slot.hash == hash && std::strcmp(names_[slot.atom], name) == 0)) return i;
        i = (i + 1) & indexMask_;
    }
}

void AtomTable::GrowIndex() {
    const uint32_t oldSlots = indexMask_ + 1;
    IndexSlot* old = index_;
    index_ = NewIndex(oldSlots * 2);
    indexMask_ = oldSlots * 2 - 1;
    for (uint32_t i = 0; i < oldSlots; i++) {
        if (old[i].hash == 0) continue;
        uint32_t j = old[i].hash & indexMask_;
        while (index_[j].hash != 0) j = (j + 1) & indexMask_;
        index_[j] = old[i];
    }
    TW_FREE(old);
}

char* AtomTable::CopyName(const char* name, size_t size) {
    if (size > blockLeft_) {
        // A name longer than a block gets one of its own; the current block stays open.
        if (size > kNameBlockSize / 4) {
            char* own = static_cast<char*>(TW_ALLOC(size, false));
            nameBlocks_.push_back(own);
            std::memcpy(own, name, size);
            return own;
        }
        blockCursor_ = static_cast<char*>(TW_ALLOC_TABLE(kNameBlockSize, false));
        blockLeft_ = kNameBlockSize;
        nameBlocks_.push_back(blockCursor_);
    }
    char* copy = blockCursor_;
    std::memcpy(copy, name, size);
    blockCursor_ += size;
    blockLeft_ -= size;
    return copy;
}

uint32_t AtomTable::Intern(const char* name) {
    const size_t length = std::strlen(name);
    const uint32_t hash = HashName(name, length);
    uint32_t i = Probe(name, hash);
    if (index_[i].hash != 0) return index_[i].atom;
    const auto atom = static_cast<uint32_t>(names_.size());
    // Built-in names are string literals, which live as long as the process: only others are copied.
    names_.push_back(InReadOnlyImage(name) ? const_cast<char*>(name) : CopyName(name, length + 1));
    // Checked with the new name counted: the index never fills past three quarters, so a probe
    // always meets an empty slot.
    if (names_.size() > (indexMask_ + 1) / 4 * 3) {
        GrowIndex();
        i = Probe(name, hash);
    }
    index_[i] = IndexSlot{hash, atom};
    return atom;
}

std::optional<uint32_t> AtomTable::Lookup(const char* name) const {
    const uint32_t i = Probe(name, HashName(name, std::strlen(name)));
    if (index_[i].hash != 0) return index_[i].atom;
    return std::nullopt;
}

const char* AtomTable::Name(uint32_t atom) const { return atom < names_.size() ? names_[atom] : "<unknown variable>"; }

uint32_t AtomTable::NewSymbol() {
    std::string name = fmt::format("@@Symbol@@{}", symbolCounter_++);
    return Intern(name.c_str());
}

bool AtomTable::LoadProgramFile(const char* path) {
    if (!program_) program_ = std::make_unique<TwirLoader>();
    return program_->LoadTwirFile(path);
}

bool AtomTable::LoadProgramBuffer(const uint8_t* data, size_t size) {
    if (!program_) program_ = std::make_unique<TwirLoader>();
    return program_->LoadTwirBuffer(data, size);
}

void AtomTable::RunProgram() {
    if (!program_) return;
    // A script error leaves here with the loader still in place.
    program_->RunEntryPoints();
    SetProgram(nullptr);
}

void AtomTable::SetProgram(std::unique_ptr<TwirLoader> loader) {
    std::unique_ptr<TwirLoader> old = std::move(program_);
    program_ = std::move(loader);
}

uint32_t InternAtom(const char* name) { return Atoms().Intern(name); }
std::optional<uint32_t> LookupAtom(const char* name) { return Atoms().Lookup(name); }
const char* AtomName(uint32_t atom) { return Atoms().Name(atom); }
uint32_t InternAtomFromValue(int64_t value) { return InternText(fmt::format("{}", value)); }
uint32_t NewSymbolAtom() { return Atoms().NewSymbol(); }

bool AtomIsSymbol(uint32_t atom) { return std::strncmp(AtomName(atom), kSymbolPrefix, kSymbolPrefixLength) == 0; }

std::optional<int64_t> AtomToIndex(uint32_t atom) {
    const AtomTable& table = Atoms();
    LeadingIndices& cache = tLeadingIndices;
    if (cache.generation != table.Generation()) {
        cache.entries.clear();
        cache.generation = table.Generation();
    }
    if (atom >= cache.entries.size()) {
        // An atom beyond the table names "<unknown variable>", which holds no integer.
        if (atom >= table.Count()) return std::nullopt;
        for (uint32_t i = static_cast<uint32_t>(cache.entries.size()); i < table.Count(); i++) {
            const std::optional<int64_t> leading = ParseLeadingInteger(table.Name(i));
            cache.entries.push_back(LeadingIndex{leading.value_or(0), leading.has_value()});
        }
    }
    const LeadingIndex& entry = cache.entries[atom];
    if (!entry.valid) return std::nullopt;
    return entry.value;
}

uint32_t ValueToAtom(const twval& value) {
    if (ValueIsLeafTag(value)) {
        if (VXString* s = ValueToStringLeaf(value)) {
            // Property names come from the same constant strings again and again.
            AtomTable& table = Atoms();
            if (s->atomGeneration != table.Generation()) {
                s->atom = table.Intern(s->Text());
                s->atomGeneration = table.Generation();
            }
            return s->atom;
        }
        if (auto* symbol = ValueAs<VXSymbolBox>(value)) return symbol->atom;
        if (auto* boxed = ValueAs<VXInt64>(value)) return InternAtomFromValue(boxed->value);
    } else if (ValueIsDouble(value)) {
        double d = ValueDouble(value);
        double whole;
        if (std::modf(d, &whole) == 0.0) {
            // Only values inside the int64 range may be converted; beyond it the number's own text names the key.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return InternAtomFromValue(static_cast<int64_t>(d));
            return InternText(fmt::format("{}", d));
        }
    } else if (ValueIsBool(value)) {
        return InternAtom(value == kTrue ? "1" : "0");
    } else if (ValueIsInt32(value)) {
        return InternAtomFromValue(ValueInt32(value));
    }
    RaiseErrorF("Invalid symbol type");
}

void InitCommonAtoms() {
    gAtomLength = InternAtom("length");
    gAtomCallee = InternAtom("callee");
    gAtomDispose = InternAtom("dispose");
    gAtomClosure = InternAtom("@@Closure@@");
}

}  // namespace tw
