/*
 * Keeps a process-wide list of function records and prepares each one as it is registered.
 * Registration fixes the frame size, then decodes the bytecode and runs a data-flow pass over it
 * to find which registers a new frame must fill before it starts. From then on the collector marks
 * the record's constants as roots through a scanner that walks the same list. The record's own
 * methods map a code position to a source line and fill in constants that stand for global
 * properties.
 */
#include "twvm/FunctionRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Opcodes.h"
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
// What one instruction does with registers and where it may go next.
struct InstructionUse {
    // Counted in 32-bit code words, as are jump targets and code positions.
    uint32_t length = 1;
    uint16_t reads[4] = {};
    uint32_t readCount = 0;
    const uint8_t* readBytes = nullptr;  // StageArgs: its register list
    uint32_t readByteCount = 0;
    // -1 when the instruction writes no register.
    int32_t writes = -1;
    bool fallsThrough = true;
    int32_t target = -1;               // a jump's target word
    const uint8_t* switchTable = nullptr;  // Switch: its targets, two bytes each
    uint32_t switchCount = 0;
};

// False for words the interpreter would refuse and for instructions that only the debugger puts
// in place.
bool DecodeUse(const uint32_t* at, uint64_t left, InstructionUse* u) {
    // The opcode is the low byte, then a, b and c; wide is b and c taken together. For 0x05030201
    // the opcode is 1, a is 2, b is 3, c is 5 and wide is 0x0503.
    const uint32_t w = *at;
    const uint16_t a = (w >> 8) & 0xff, b = (w >> 16) & 0xff, c = w >> 24, wide = w >> 16;
    u->length = InstructionLength(at);
    if (u->length > left) return false;
    auto read = [u](uint16_t r) { u->reads[u->readCount++] = r; };
    switch (w & 0xff) {
        case kOpStageArg1: read(a); break;
        case kOpStageArg2: read(a), read(b); break;
        case kOpStageArg3: read(a), read(b), read(c); break;
        case kOpStageArgs:
            // The register list begins in the instruction word itself, right after the count in a,
            // and runs on into the following words.
            u->readBytes = reinterpret_cast<const uint8_t*>(at) + 2;
            u->readByteCount = a;
            break;
        case kOpLoadConst:
        case kOpFlagToBool:
        case kOpLoadCallee:
        case kOpLoadOther:
        case kOpLoadClosure:
        case kOpLoadArg:
        case kOpArgCount: u->writes = a; break;
        case kOpAdd:
        case kOpSub:
        case kOpMul:
        case kOpDiv:
        case kOpMod:
        case kOpIntDiv:
        case kOpBitAnd:
        case kOpBitOr:
        case kOpBitXor:
        case kOpShiftLeft:
        case kOpShiftRightUnsigned:
        case kOpShiftRight:
        case kOpMakeClosure:
        case kOpCall: read(b), read(c), u->writes = a; break;
        case kOpCmpLt:
        case kOpCmpLe:
        case kOpCmpGt:
        case kOpCmpGe:
        case kOpCmpEq:
        case kOpCmpNe:
        case kOpSetDeclared:
        case kOpSetProp:
        case kOpStoreArgDynamic: read(a), read(b); break;
        // Targets are word indexes from the start of the code, not offsets from the jump.
        case kOpJump: u->fallsThrough = false; u->target = wide; break;
        case kOpJumpIfTrue:
        case kOpJumpIfFalse: u->target = wide; break;
        case kOpSwitch:
            // fallsThrough stays true, so the instruction after the table counts as a successor
            // besides the table's targets. The table starts in the word after the opcode.
            read(a);
            u->switchTable = reinterpret_cast<const uint8_t*>(at) + 4;
            u->switchCount = wide;
            break;
        case kOpCallConst:
        case kOpNegate:
        case kOpPlus:
        case kOpNot:
        case kOpBitNot:
        case kOpToArray:
        case kOpGetArrayProp:
        case kOpMove:
        case kOpLoadArgDynamic:
        case kOpGetDeclared:
        case kOpGetProp: read(b), u->writes = a; break;
        case kOpGetIndex:
        case kOpGetIndexForWrite: read(b), read(c), read(at[1] & 0xff), u->writes = a; break;
        case kOpSetIndex: read(a), read(b), read(c), read(at[1] & 0xff); break;
        case kOpGetElement: read(b), read(c), u->writes = a; break;
        case kOpSetElement: read(a), read(b), read(c); break;
        case kOpReturn:
        case kOpThrow: read(a), u->fallsThrough = false; break;
        case kOpReturnUndefined:
        case kOpReturnUndefinedAlt: u->fallsThrough = false; break;
        case kOpTest: read(a); break;
        case kOpSaveContext:
        case kOpRestoreContext: break;
        case kOpMoveToWide: read(a), u->writes = wide; break;
        case kOpMoveFromWide: read(wide), u->writes = a; break;
        default: return false;
    }
    return true;
}

// Works out which registers a new frame must fill: those that some path from the start (or from
// a handler, which is entered with only its exception register known to be written) reads
// before writing. Registers written on every path before every read need no fill: until then
// they hold whatever the register chunk held, which the collector reads safely (see
// MarkFrames). Code this cannot follow fills every register.
void FindRegisterFill(FunctionRecord* r) {
    // The cautious answer is stored first, so each early return below leaves a record that fills
    // all registers from 3 up. The subtraction relies on the caller having raised frameRegisters
    // to at least 3.
    const uint32_t count = r->frameRegisters;
    r->fillFrom = 3;
    r->fillCount = static_cast<uint16_t>(count - 3);
    r->readsOtherOrGlobal = 1;
    const uint64_t length = r->codeLength;
    if (!r->code || length == 0 || length > 0xffff) return;

    // Decode every instruction once; jumps must land on instruction starts.
    std::vector<InstructionUse> uses;
    // Words inside an instruction keep -1, which is how a jump into the middle of one is noticed.
    std::vector<int32_t> indexAt(length, -1);
    for (uint64_t pc = 0; pc < length;) {
        InstructionUse u;
        if (!DecodeUse(r->code + pc, length - pc, &u)) return;
        indexAt[pc] = static_cast<int32_t>(uses.size());
        uses.push_back(u);
        pc += u.length;
    }
    auto indexOf = [&](uint64_t word) { return word < length ? indexAt[word] : -1; };
    std::vector<std::vector<int32_t>> next(uses.size());
    uint64_t pc = 0;
    bool readsOtherOrGlobal = false;
    for (size_t i = 0; i < uses.size(); pc += uses[i].length, i++) {
        const InstructionUse& u = uses[i];
        // Registers 0, 1 and 2 hold this, other and global. A read of 1 or 2 is noted even in code
        // no path reaches, which errs on the side of supplying them.
        auto check = [&](uint32_t reg) {
            if (reg >= count) return false;
            if (reg == 1 || reg == 2) readsOtherOrGlobal = true;
            return true;
        };
        for (uint32_t k = 0; k < u.readCount; k++)
            if (!check(u.reads[k])) return;
        for (uint32_t k = 0; k < u.readByteCount; k++)
            if (!check(u.readBytes[k])) return;
        if (u.writes >= static_cast<int32_t>(count)) return;
        if (u.fallsThrough && i + 1 < uses.size()) next[i].push_back(static_cast<int32_t>(i + 1));
        if (u.target >= 0) {
            if (indexOf(static_cast<uint64_t>(u.target)) < 0) return;
            next[i].push_back(indexOf(static_cast<uint64_t>(u.target)));
        }
        for (uint32_t k = 0; k < u.switchCount; k++) {
            uint16_t target;
            std::memcpy(&target, u.switchTable + 2 * k, sizeof target);
            if (indexOf(target) < 0) return;
            next[i].push_back(indexOf(target));
        }
    }

    // Definitely written registers before each instruction: all of them until a path reaches it.
    const size_t words = (count + 63) / 64;
    // Starting from all ones lets paths be merged with AND: the first path to arrive sets the
    // state, and later ones can only clear bits.
    std::vector<uint64_t> written(uses.size() * words, ~uint64_t{0});
    std::vector<uint8_t> reached(uses.size(), 0);
    auto at = [&](size_t i) { return written.data() + i * words; };
    // Entering at `i` with only this, other, global and `extra` written.
    auto enter = [&](size_t i, int32_t extra) {
        uint64_t* in = at(i);
        std::vector<uint64_t> known(words, 0);
        known[0] = 7;
        if (extra >= 0 && static_cast<uint32_t>(extra) < count) known[extra / 64] |= uint64_t{1} << (extra % 64);
        // ANDed rather than assigned, because several handler ranges may share one entry point
        // with different exception registers.
        for (size_t k = 0; k < words; k++) in[k] &= known[k];
        reached[i] = 1;
    };
    enter(0, -1);
    for (uint64_t h = 0; h < r->handlerRangeCount; h++) {
        const HandlerRange& range = r->handlerRanges[h];
        const int32_t i = indexOf(range.handler);
        if (i < 0) return;
        // 0xFFFF marks a handler without an exception register. Handlers count as reached from the
        // outset, since no edge in next leads from the guarded code to them.
        enter(static_cast<size_t>(i), range.reg == 0xFFFF ? -1 : range.reg);
    }
    std::vector<uint64_t> out(words);
    // Repeats until a pass changes nothing, which backward jumps need. It ends because bits are
    // only ever cleared. If one branch writes register 3 and the other register 4, the point where
    // they join has neither, so a read of either there needs a fill.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < uses.size(); i++) {
            if (!reached[i]) continue;
            std::copy(at(i), at(i) + words, out.begin());
            if (uses[i].writes >= 0) out[uses[i].writes / 64] |= uint64_t{1} << (uses[i].writes % 64);
            for (int32_t n : next[i]) {
                uint64_t* in = at(static_cast<size_t>(n));
                for (size_t k = 0; k < words; k++) {
                    const uint64_t meet = in[k] & out[k];
                    // A first arrival counts as a change even if no bit is cleared; otherwise an
                    // instruction earlier in the order might never be visited.
                    if (meet != in[k] || !reached[n]) changed = true;
                    in[k] = meet;
                }
                reached[n] = 1;
            }
        }
    }

    // The result is one contiguous range, with high exclusive. If registers 4 and 7 may be read
    // unwritten, fillFrom is 4 and fillCount is 4, so 5 and 6 are filled as well.
    uint32_t low = count, high = 0;
    for (size_t i = 0; i < uses.size(); i++) {
        if (!reached[i]) continue;
        const InstructionUse& u = uses[i];
        auto note = [&](uint32_t reg) {
            if (reg < 3 || (at(i)[reg / 64] >> (reg % 64) & 1)) return;
            low = std::min(low, reg);
            high = std::max(high, reg + 1);
        };
        for (uint32_t k = 0; k < u.readCount; k++) note(u.reads[k]);
        for (uint32_t k = 0; k < u.readByteCount; k++) note(u.readBytes[k]);
    }
    r->fillFrom = static_cast<uint16_t>(low < high ? low : 3);
    r->fillCount = static_cast<uint16_t>(low < high ? high - low : 0);
    r->readsOtherOrGlobal = readsOtherOrGlobal;
}

}  // namespace

// The frame size must be set before FindRegisterFill, which reads it. The list keeps the pointer
// for good, so the record must stay alive, and its constants are marked from the next root scan
// on.
void RegisterFunctionRecord(FunctionRecord* record) {
    static bool scanning = false;
    if (!scanning) {
        GCAddRootScanner(ScanRecordConstants);
        scanning = true;
    }
    // Three is the minimum because this, other and global always occupy the first registers.
    record->frameRegisters = record->registerCount < 3 ? 3 : record->registerCount;
    // Each context slot takes two frame slots: 5 registers and 2 context slots make 9.
    record->frameSlots = record->frameRegisters + 2u * record->contextSlotCount;
    FindRegisterFill(record);
    Records().push_back(record);
}

uint64_t LoadedFunctionRecordCount() { return Records().size(); }

// Indexes follow registration order; one past the end gives null.
FunctionRecord* LoadedFunctionRecord(uint64_t index) { return index < Records().size() ? Records()[index] : nullptr; }

// Binary search for the last entry whose word is not above pc. With entries at words 0, 4 and 9
// plus a terminator, pc 5 gives the line of the entry at 4. Returns -1 when pc is outside the code
// or no entry covers it.
int32_t FunctionRecord::LineForPc(uint32_t pc) const {
    if (pc >= codeLength || lineTableLength < 2) return -1;
    // Entries 0 to n-2: the terminator is never a result.
    uint64_t lo = 0, hi = lineTableLength - 1;
    // mid stays below hi, so mid + 1 reaches the terminator at most and never leaves the table.
    while (lo < hi) {
        uint64_t mid = (lo + hi) / 2;
        if (lineTable[mid + 1].word <= pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The first test catches a pc at or beyond the terminator's word, the second a pc before the
    // first entry.
    if (lo >= lineTableLength - 1 || lineTable[lo].word > pc) return -1;
    return lineTable[lo].line;
}

// Runs once per record: the values read are stored in the constants, so later calls return at once
// and don't look the properties up again. Without a global object the constants become kUnset, and
// the flag is cleared all the same.
void FunctionRecord::ResolveGlobalRefs() {
    if (!hasPendingGlobals) return;
    VXObjectBase* global = CurrentThread().globalObject;
    for (uint64_t i = 0; i < pendingGlobalCount; i++) {
        const PendingGlobal& g = pendingGlobals[i];
        constants[g.constant] = global ? global->GetPropertyByAtom(g.atom) : kUnset;
    }
    hasPendingGlobals = 0;
}

void FunctionRecord::RestoreCode(uint32_t start, const uint32_t* saved, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; i++) code[start + i] = saved[i];
}

}  // namespace tw
