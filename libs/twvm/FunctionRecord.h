// A compiled function as the interpreter runs it: instruction words, constants, inline caches,
// handler ranges and the line table. Made by the program loader; never freed.
#pragma once

#include <cstdint>

#include "twvm/Property.h"
#include "twvm/Value.h"

namespace tw {

struct HandlerRange {
    uint16_t start;    // first word covered
    uint16_t end;      // exclusive
    uint16_t handler;  // where execution continues
    uint16_t reg;      // receives the thrown value; 0xFFFF for none
};

struct PendingGlobal {
    uint32_t atom;
    uint16_t constant;
};

struct LineEntry {
    uint32_t word;
    int32_t line;
};

// The callee text of a call instruction, by the word index of the call.
struct CalleeName {
    uint32_t word;
    uint32_t atom;
};

struct RegisterName {
    uint32_t atom;
    uint16_t reg;
};

struct FunctionRecord {
    uint16_t registerCount = 0;
    uint16_t contextSlotCount = 0;
    uint8_t hasPendingGlobals = 0;
    // Set by RegisterFunctionRecord: the registers a frame holds (at least this, other and the
    // global value) and the register-stack slots it takes with its context slots.
    uint16_t frameRegisters = 0;
    uint32_t frameSlots = 0;
    // Also set by RegisterFunctionRecord, from the code: a new frame fills registers fillFrom to
    // fillFrom + fillCount - 1 with undefined. That range holds every register that some path
    // reads before writing it; the others are written before anything reads them. The other
    // and global registers are filled only when some instruction reads one of them.
    uint16_t fillFrom = 3;
    uint16_t fillCount = 0;
    uint8_t readsOtherOrGlobal = 1;
    uint32_t* code = nullptr;
    uint64_t codeLength = 0;
    twval* constants = nullptr;
    uint64_t constantCount = 0;
    PropertySlotCache* propertyCaches = nullptr;
    uint64_t propertyCacheCount = 0;
    HandlerRange* handlerRanges = nullptr;
    uint64_t handlerRangeCount = 0;
    PendingGlobal* pendingGlobals = nullptr;
    uint64_t pendingGlobalCount = 0;
    LineEntry* lineTable = nullptr;
    uint64_t lineTableLength = 0;
    RegisterName* registerNames = nullptr;
    uint64_t registerNameCount = 0;
    CalleeName* calleeNames = nullptr;  // in word order
    uint64_t calleeNameCount = 0;
    uint32_t nameAtom = 0;
    uint32_t fileAtom = 0;

    // Source line of a word index; -1 when unknown.
    int32_t LineForPc(uint32_t pc) const;
    // Fills the constants that name global properties from the global object, once.
    void ResolveGlobalRefs();
    // Puts words displaced by a breakpoint back.
    void RestoreCode(uint32_t start, const uint32_t* saved, uint32_t count);
};

// Every record ever loaded keeps its constants alive: the collector scans them as roots.
void RegisterFunctionRecord(FunctionRecord* record);
// The records registered so far, in load order.
uint64_t LoadedFunctionRecordCount();
FunctionRecord* LoadedFunctionRecord(uint64_t index);

}  // namespace tw
