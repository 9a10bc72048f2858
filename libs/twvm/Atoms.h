// Atoms: 32-bit ids of interned names. Property names, internal slots ("[[Iterator]]") and
// symbols ("@@Symbol@@0") all live in the calling thread's atom table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/MemoryManager.h"
#include "twvm/Value.h"

namespace tw {

class TwirLoader;
struct FunctionRecord;

class AtomTable {
public:
    AtomTable();
    ~AtomTable();
    AtomTable(const AtomTable&) = delete;
    AtomTable& operator=(const AtomTable&) = delete;

    uint32_t Intern(const char* name);
    std::optional<uint32_t> Lookup(const char* name) const;
    const char* Name(uint32_t atom) const;
    uint32_t Count() const { return static_cast<uint32_t>(names_.size()); }
    uint32_t NewSymbol();
    // Distinct for every table the process makes, so a string can remember its atom safely.
    uint32_t Generation() const { return generation_; }

    // ---- compiled programs ----
    // Both make the program loader on first use; false when the program is refused as invalid.
    // A file that cannot be opened is reported and skipped: the result is then true.
    bool LoadProgramFile(const char* path);
    bool LoadProgramBuffer(const uint8_t* data, size_t size);
    // Runs the queued entry points once, then drops the loader. Nothing happens without one.
    void RunProgram();
    TwirLoader* Program() const { return program_.get(); }
    // Installs a loader (or none) and deletes the previous one.
    void SetProgram(std::unique_ptr<TwirLoader> loader);
    // Every function record loaded, in load order; records live for the rest of the run.
    void AddFunctionRecord(FunctionRecord* record) { functionRecords_.push_back(record); }
    const std::vector<FunctionRecord*>& FunctionRecords() const { return functionRecords_; }

private:
    // The name index: open addressing with linear probing over a power-of-two array. A slot holds
    // the name's hash and its atom, 8 bytes, and the name is compared through names_: start-up
    // interns thousands of names, and slots that also kept a pointer took three times the pages.
    struct IndexSlot {
        uint32_t hash;  // 0: empty
        uint32_t atom;
    };
    // The slot holding the name, or the empty slot where it would go.
    uint32_t Probe(const char* name, uint32_t hash) const;
    static IndexSlot* NewIndex(uint32_t slots);
    void GrowIndex();
    // Copies the name (`size` bytes with its terminator) into the current block of names,
    // starting a new block when it is full.
    char* CopyName(const char* name, size_t size);

    // Literals of the program, else copies in the blocks below; atom i is names_[i].
    std::vector<char*, MemoryManager::TableAllocator<char*>> names_;
    IndexSlot* index_ = nullptr;
    uint32_t indexMask_ = 0;  // slot count - 1
    // Names are packed into blocks that live as long as the table: thousands of short names are
    // interned at start-up, and an allocation each spread them over twice the memory.
    std::vector<char*> nameBlocks_;
    char* blockCursor_ = nullptr;
    size_t blockLeft_ = 0;
    uint32_t symbolCounter_ = 0;
    uint32_t generation_;
    std::unique_ptr<TwirLoader> program_;
    std::vector<FunctionRecord*> functionRecords_;
};

uint32_t InternAtom(const char* name);
std::optional<uint32_t> LookupAtom(const char* name);
// "<unknown variable>" for an atom beyond the table.
const char* AtomName(uint32_t atom);
uint32_t InternAtomFromValue(int64_t value);
uint32_t NewSymbolAtom();
bool AtomIsSymbol(uint32_t atom);
// The name read as a leading base-10 integer ("12", "12abc", "  7", "-1"); nothing when no digit.
std::optional<int64_t> AtomToIndex(uint32_t atom);
// The atom of a property key; raises "Invalid symbol type" for values that name no key.
uint32_t ValueToAtom(const twval& value);

// Atoms the VM keeps at hand, interned once at start-up by InitCommonAtoms.
extern uint32_t gAtomLength;
extern uint32_t gAtomCallee;
extern uint32_t gAtomDispose;
// Set once any object has been given a property named "dispose": until then no dead object can
// have one to run, and the collector skips looking.
extern bool gDisposeDefined;
extern uint32_t gAtomClosure;
void InitCommonAtoms();

}  // namespace tw
