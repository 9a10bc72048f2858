/*
 * Keeps a process-wide list of loaded function records, sizes their frames, maps code positions to
 * lines and fills in global references. Registration also hooks the list into the collector, so
 * the values ResolveGlobalRefs stores in constants are marked as roots.
 */
#include "twvm/FunctionRecord.h"

#include <vector>

#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {
std::vector<FunctionRecord*>& Records() {
    static std::vector<FunctionRecord*>* records = new std::vector<FunctionRecord*>;  // never freed, like the records
    return *records;
}

// Resolved global references are values the collector cannot otherwise see.
void ScanRecordConstants() {
    for (const FunctionRecord* r : Records())
        for (uint64_t i = 0; i < r->constantCount; i++) GCMarkRootValue(r->constants[i]);
}
}  // namespace

void RegisterFunctionRecord(FunctionRecord* record) {
    static bool scanning = false;
    if (!scanning) {
        GCAddRootScanner(ScanRecordConstants);
        scanning = true;
    }
    // A frame has at least three registers, plus two slots per context slot: registerCount 1 and
    // contextSlotCount 2 give 3 registers and 3 + 2 * 2 = 7 slots.
    record->frameRegisters = record->registerCount < 3 ? 3 : record->registerCount;
    record->frameSlots = record->frameRegisters + 2u * record->contextSlotCount;
    Records().push_back(record);
}

uint64_t LoadedFunctionRecordCount() { return Records().size(); }

FunctionRecord* LoadedFunctionRecord(uint64_t index) { return index < Records().size() ? Records()[index] : nullptr; }

// Binary search for the last entry whose word is at or below pc. With words 0, 4 and a terminator
// at 10, pc 5 ends on entry 1; a pc before the first entry, or at or past the terminator, gives
// -1.
int32_t FunctionRecord::LineForPc(uint32_t pc) const {
    if (pc >= codeLength || lineTableLength < 2) return -1;
    // Entries 0 to n-2: the terminator is never a result.
    uint64_t lo = 0, hi = lineTableLength - 1;
    while (lo < hi) {
        uint64_t mid = (lo + hi) / 2;
        if (lineTable[mid + 1].word <= pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= lineTableLength - 1 || lineTable[lo].word > pc) return -1;
    return lineTable[lo].line;
}

void FunctionRecord::ResolveGlobalRefs() {
    if (!hasPendingGlobals) return;
    VXObjectBase* global = CurrentThread().globalObject;
    for (uint64_t i = 0; i < pendingGlobalCount; i++) {
        const PendingGlobal& g = pendingGlobals[i];
        constants[g.constant] = global ? global->GetPropertyByAtom(g.atom) : kUnset;
    }
    // Cleared after the loop, so later calls return at once.
    hasPendingGlobals = 0;
}

void FunctionRecord::RestoreCode(uint32_t start, const uint32_t* saved, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; i++) code[start + i] = saved[i];
}

}  // namespace tw
