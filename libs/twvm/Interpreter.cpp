#include "twvm/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "base/MemoryManager.h"
#include "base/StackBounds.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Debugger.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/FunctionRecord.h"
#include "twvm/Heap.h"
#include "twvm/HeapLimit.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

namespace tw {

namespace {

// ---- instruction fields ----
inline uint32_t Op(uint32_t w) { return w & 0xff; }
inline uint32_t A(uint32_t w) { return (w >> 8) & 0xff; }
inline uint32_t B(uint32_t w) { return (w >> 16) & 0xff; }
inline uint32_t C(uint32_t w) { return w >> 24; }
inline uint32_t W(uint32_t w) { return w >> 16; }

twval* AllocateChunk(uint32_t slots) {
    auto* data = static_cast<twval*>(TW_ALLOC_ARRAY(slots, sizeof(twval), 1, true));
    return data;
}

// The first chunk lasts as long as the thread's interpreter; later ones come and go with deep calls.
RegisterChunk FirstChunk() {
    return RegisterChunk{static_cast<twval*>(TW_ALLOC_TABLE(kRegisterChunkSlots * sizeof(twval), true)),
                         kRegisterChunkSlots, 0};
}

// Gives the register stack a chunk with room for `count` more registers.
[[gnu::noinline]] void GrowRegisters(InterpreterState& s, uint32_t count) {
    if (!s.chunk.data) s.chunk = FirstChunk();
    if (s.chunk.capacity < s.chunk.used + count) {
        s.retired.push_back(s.chunk);
        uint32_t capacity = count > kRegisterChunkSlots ? count : kRegisterChunkSlots;
        s.chunk = RegisterChunk{AllocateChunk(capacity), capacity, 0};
    }
}

// Takes `count` registers; a frame never spans two chunks.
// A stack with no chunk yet has no capacity either.
inline twval* TakeRegisters(InterpreterState& s, uint32_t count, uint32_t* base) {
    if (__builtin_expect(s.chunk.capacity < s.chunk.used + count, 0)) GrowRegisters(s, count);
    *base = s.chunk.used;
    s.chunk.used += count;
    return s.chunk.data + *base;
}

void ReleaseRegisters(InterpreterState& s, uint32_t base) {
    s.chunk.used = base;
    if (base == 0 && !s.retired.empty()) {
        TW_FREE(s.chunk.data);
        s.chunk = s.retired.back();
        s.retired.pop_back();
    }
}

inline bool BothDoubles(const twval& a, const twval& b) { return ValueIsDouble(a) && ValueIsDouble(b); }

// unset, null and undefined are three consecutive patterns.
static_assert(kNull.bits == kUnset.bits + 1 && kUndefined.bits == kUnset.bits + 2);
inline bool IsUnsetOrNullish(const twval& v) { return v.bits - kUnset.bits <= 2; }

// A this that makes the called function run as that instance (see gInstanceOps and CallerSelf).
// Any other this keeps the caller's self, so a struct's method or a helper called from an event
// acts on the event's instance. Call instructions run such a function through Execute, which sets
// the self, never in the running loop.
inline bool IsInstanceThis(const twval& v) {
    const VXObjectBase* o = ValueToObjectOrNull(v);
    return o && o->ops == gInstanceOps;
}

// The type id of function objects, known once the first activation starts (type ids are handed
// out at run time; a function-local static would cost a guard test on every call).
uint16_t gFunctionTypeId = 0;

// Whether the running function is script code that reads members of primitives (Kel code refuses
// primitive receivers, which the general path reports).
inline bool RunningScriptCode(const ThreadContext& t) {
    const VXObjectBase* current = t.currentFunction;
    return current && current->typeId == gFunctionTypeId && current->nativeSlot == kUndefined &&
           !(static_cast<const CScriptRef*>(current)->flags & kFunctionKel);
}

// A string leaf: its header names the value kind, so no type lookup is needed.
inline VXString* StringLeafOrNull(const twval& v) {
    if (!ValueIsLeafTag(v)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->kind == kKindString ? static_cast<VXString*>(leaf) : nullptr;
}

// Two strings order by their bytes up to the first zero, as every comparison routine orders them;
// false when either value is no string.
inline bool StringOrder(const twval& a, const twval& b, int32_t* order) {
    const VXString* x = StringLeafOrNull(a);
    const VXString* y = x ? StringLeafOrNull(b) : nullptr;
    if (!y) return false;
    // Most compared strings differ in their first byte (one-character tests of a scanner).
    const auto first = static_cast<unsigned char>(x->Text()[0]), other = static_cast<unsigned char>(y->Text()[0]);
    if (first != other || first == 0) {
        *order = first < other ? -1 : first > other ? 1 : 0;
        return true;
    }
    *order = x == y ? 0 : std::strcmp(x->Text(), y->Text());
    return true;
}

// A number (double) against an int32, as the comparison routine orders them: both in single
// precision, within the epsilon; -2 when unordered (NaN). False when the pair is another one.
inline bool MixedNumberOrder(const twval& a, const twval& b, double epsilon, int32_t* order) {
    float x, y;
    if (ValueIsDouble(a) && ValueIsInt32(b)) {
        x = static_cast<float>(ValueDouble(a));
        y = static_cast<float>(ValueInt32(b));
    } else if (ValueIsInt32(a) && ValueIsDouble(b)) {
        x = static_cast<float>(ValueInt32(a));
        y = static_cast<float>(ValueDouble(b));
    } else {
        return false;
    }
    const float d = x - y;
    *order = std::isnan(d) ? -2 : std::fabs(d) <= epsilon ? 0 : d < 0 ? -1 : 1;
    return true;
}

// Equality of an object with an object, or with a string, symbol, BigInt or native leaf, as the
// comparison routine decides it: two objects are equal when they are one; an object that stands
// for no native value equals none of those leaves (only a leaf's own wrapper would). False when
// the routine must decide.
inline bool ObjectEquality(const twval& a, const twval& b, bool* equal) {
    const bool objectA = ValueIsObjectTag(a), objectB = ValueIsObjectTag(b);
    if (objectA && objectB) {
        *equal = a.bits == b.bits;
        return true;
    }
    if (objectA == objectB) return false;
    const twval& other = objectA ? b : a;
    const VXObjectBase* o = ValueToObjectOrNull(objectA ? a : b);
    if (!o || o->nativeSlot != kUndefined) return false;
    // An object that stands for no resource or instance has no number to equal (the hole of an
    // uninitialised binding tested against a number, say).
    if (ValueIsDouble(other) || ValueIsInt32(other)) {
        *equal = false;
        return true;
    }
    if (!ValueIsLeafTag(other)) return false;
    const auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(other));
    if (!leaf) return false;
    switch (leaf->kind) {
        case kKindString:
        case kKindBigInt:
        case kKindSymbol:
        case kKindNativeClass: *equal = false; return true;
        default: return false;
    }
}

template <bool Debug>
twval Execute(FunctionRecord* record, twval self, twval callee, int32_t argc, twval* argv, bool gcSafe);

// Restores the thread's current function however the call ends.
class CurrentFunctionScope {
public:
    CurrentFunctionScope(ThreadContext& t, VXObjectBase* f) : t_(t), saved_(t.currentFunction) {
        t.currentFunction = f;
    }
    ~CurrentFunctionScope() { t_.currentFunction = saved_; }
    CurrentFunctionScope(const CurrentFunctionScope&) = delete;
    CurrentFunctionScope& operator=(const CurrentFunctionScope&) = delete;

private:
    ThreadContext& t_;
    VXObjectBase* saved_;
};

// A call whose callee is no constant (a register): no name to give when it is no function.
constexpr uint32_t kNoCalleeConstant = UINT32_MAX;

// The error of a call whose callee is no function. A callee constant that names a global (filled
// from the global object at the function's first call) gives the name, so that the developer can
// tell which call failed: unset means the global did not exist then. A callee read from a register
// gives the name the compiler recorded for the call, when it recorded one.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseInvalidCallTarget(const FunctionRecord* record, const uint32_t* pc,
                                                                   uint32_t constant, const twval& callee) {
    for (uint64_t i = 0; record && constant != kNoCalleeConstant && i < record->pendingGlobalCount; i++) {
        if (record->pendingGlobals[i].constant != constant) continue;
        const char* name = AtomName(record->pendingGlobals[i].atom);
        char message[128];
        if (callee == kUnset) {
            std::snprintf(message, sizeof message, "%s is not defined", name);
            RaiseScriptError(kReferenceError, message);
        }
        std::snprintf(message, sizeof message, "%s is not a function", name);
        RaiseScriptError(kTypeError, message);
    }
    if (record && pc && record->calleeNameCount > 0) {
        const uint32_t word = static_cast<uint32_t>(pc - record->code);
        const CalleeName* end = record->calleeNames + record->calleeNameCount;
        const CalleeName* at = std::lower_bound(static_cast<const CalleeName*>(record->calleeNames), end, word,
                                                [](const CalleeName& c, uint32_t w) { return c.word < w; });
        if (at != end && at->word == word) {
            char message[128];
            std::snprintf(message, sizeof message, "%s is not a function", AtomName(at->atom));
            RaiseScriptError(kTypeError, message);
        }
    }
    RaiseScriptError(kTypeError, "Invalid call target");
}

// The call instructions: the staged arguments go to the callee, and a script function inherits
// the frame's collector safety. A call of an unbound bytecode function whose this needs no
// wrapper object goes straight to the next activation; every other call takes the general path.
// The function a call names. A plain function object (no native stand-in) is recognised here;
// everything else takes the general lookup, and a value that is no function raises.
inline CScriptRef* CallTarget(const InterpreterFrame& f, const twval& callee, uint32_t constant) {
    static const uint16_t kFunctionType = CScriptRef::StaticTypeId();
    if (VXObjectBase* o = ValueToObjectOrNull(callee); o && o->typeId == kFunctionType && o->nativeSlot == kUndefined)
        return static_cast<CScriptRef*>(o);
    if (CScriptRef* fn = ValueToFunction(callee)) return fn;
    RaiseInvalidCallTarget(f.record, f.pc, constant, callee);
}

// The global object as a call's this value: boxed in place, since every plain call of a built-in
// asks for it (the same word as BoxObject's).
inline twval GlobalThisValue(const ThreadContext& t) {
    const VXObjectBase* g = t.globalObject;
    return g ? twval{(reinterpret_cast<uintptr_t>(g) & kPayloadMask) | (kTagObject << 48)} : kUndefined;
}

template <bool Debug>
inline twval CallStaged(InterpreterFrame& f, twval callee, twval self, uint32_t constant = kNoCalleeConstant) {
    CScriptRef* fn = CallTarget(f, callee, constant);
    twval* const argv = f.Staged();
    const int32_t argc = static_cast<int32_t>(f.stagedCount);
    f.stagedCount = 0;
    if (fn->callEntry != CallScriptFunction) {
        if (!fn->callEntry) RaiseInvalidCallTarget(f.record, f.pc, constant, callee);
        return fn->callEntry(self, callee, argc, argv);
    }
    if (fn->kind == kFunctionNative && fn->boundThis == kUndefined) {
        // A built-in takes its this as it stands (it converts a primitive itself, as it needs),
        // and the permission to collect when this frame may.
        ThreadContext& t = CurrentThread();
        if (!(fn->flags & kFunctionKel) && IsUnsetOrNullish(self)) self = GlobalThisValue(t);
        CurrentFunctionScope current(t, fn);
        t.collectingCallee = f.gcSafe ? callee : kUnset;
        return reinterpret_cast<NativeFunction>(fn->code)(self, callee, argc, argv);
    }
    if (fn->kind == kFunctionBytecode && fn->boundThis == kUndefined) {
        ThreadContext& t = CurrentThread();
        bool direct = true;
        if (!(fn->flags & kFunctionKel)) {
            if (ValueIsNullish(self) || self == kUnset)
                self = GlobalThisValue(t);
            else
                direct = ValueIsObjectTag(self);
        }
        if (direct) {
            CurrentFunctionScope current(t, fn);
            auto* record = static_cast<FunctionRecord*>(fn->code);
            if (Debug || t.debuggerState) return Execute<true>(record, self, callee, argc, argv, f.gcSafe);
            return Execute<false>(record, self, callee, argc, argv, f.gcSafe);
        }
    }
    return CallFunctionRecord(fn, self, callee, argc, argv, f.gcSafe);
}

// Most frames fill one or two registers: two stores (one twice for a single register), with no
// loop and no jump table (whose indirect jump would cost a prediction per call).
inline void FillUndefined(twval* p, uint32_t n) {
    uint64_t u = kUndefined.bits;
    asm("" : "+r"(u));
    if (n - 1 < 2) {
        p[0].bits = u;
        p[n - 1].bits = u;
        return;
    }
    for (uint32_t i = 0; i < n; i++) p[i].bits = u;
}

// Fills a new frame: register 0 gets this; registers 1 and 2 get other and the global value
// when the code reads either; the registers that some path reads before writing start undefined
// (all of them under the debugger, which shows any register); the context slots sit just above.
// A register left as it was holds a value from an earlier frame or a word of an earlier frame's
// header: MarkFrames keeps both safe for the collector to read. The frame's code, constants and
// context slots are read from its record when needed.
[[gnu::always_inline]] inline void StartFrame(InterpreterFrame& f, ThreadContext& t, FunctionRecord* record, twval self, twval callee,
                       int32_t argc, twval* argv, bool gcSafe, twval* registers, uint32_t registerBase,
                       bool fillAll, uint16_t resume) {
    const uint32_t count = record->frameRegisters;
    // Two slots hold one context slot (a value and a depth).
    static_assert(sizeof(ContextSlot) == 2 * sizeof(twval));
    registers[0] = self;
    if (fillAll || record->readsOtherOrGlobal) {
        registers[1] = t.other;
        registers[2] = t.globalValue;
    }
    if (fillAll)
        FillUndefined(registers + 3, count - 3);
    else
        FillUndefined(registers + record->fillFrom, record->fillCount);
    if (const uint32_t contextCount = record->contextSlotCount) {
        auto* contextSlots = reinterpret_cast<ContextSlot*>(registers + count);
        for (uint32_t i = 0; i < contextCount; i++) contextSlots[i] = ContextSlot{twval{0}, 0};
    }
    f.registers = registers;
    // registerBase, flag (0), gcSafe and resume; then line (-1) and argc.
    static_assert(offsetof(InterpreterFrame, resume) == offsetof(InterpreterFrame, registerBase) + 6 &&
                  offsetof(InterpreterFrame, argc) == offsetof(InterpreterFrame, line) + 4);
    const uint64_t state = registerBase | uint64_t{gcSafe} << 40 | uint64_t{resume} << 48;
    std::memcpy(reinterpret_cast<char*>(&f) + offsetof(InterpreterFrame, registerBase), &state, sizeof state);
    const uint64_t lineAndCount = uint64_t{0xffffffffu} | uint64_t{static_cast<uint32_t>(argc)} << 32;
    std::memcpy(reinterpret_cast<char*>(&f) + offsetof(InterpreterFrame, line), &lineAndCount, sizeof lineAndCount);
    f.heapArgs = nullptr;
    f.heapArgCapacity = 0;  // written so that no value an earlier frame left here outlives its object
    f.record = record;
    f.callee = callee;
    f.argv = argv;
    f.code = record->code;
    f.pc = record->code;
    f.stagedCount = 0;
    f.resumePc = nullptr;
}

// A frame that the fast loop runs without a native call of its own lives in the register chunk:
// the frame, then the function that was current before the call, then its registers.
constexpr uint32_t kInlineFrameSlots = (sizeof(InterpreterFrame) + sizeof(twval) - 1) / sizeof(twval);
static_assert(alignof(InterpreterFrame) <= alignof(twval));


// Works out how call instructions may enter a function: directly when it is a plain bytecode
// function that CallStaged would run itself (no native stand-in, not bound, the ordinary call
// entry). Its record's global references are resolved here, once, so entries need not ask.
[[gnu::noinline]] uint8_t CheckDirectCall(CScriptRef* fn) {
    uint8_t how = kDirectCallNone;
    if (fn->nativeSlot == kUndefined && fn->callEntry == CallScriptFunction && fn->kind == kFunctionBytecode &&
        fn->boundThis == kUndefined) {
        auto* record = static_cast<FunctionRecord*>(fn->code);
        if (record->hasPendingGlobals) record->ResolveGlobalRefs();
        how = (fn->flags & kFunctionKel) ? kDirectCallKel : kDirectCallScript;
    }
    fn->directCall = how;
    return how;
}

// Starts the callee of a call instruction in the running loop when it is a plain bytecode function
// that the direct path would run (see CallStaged) and no debugger is attached; null otherwise, and
// the call takes CallStaged, which also raises for a call too deep or of no function.
// `resume` is the caller's result register and the call instruction's length (see
// InterpreterFrame::resume).
[[gnu::always_inline]] inline InterpreterFrame* EnterScriptCall(InterpreterState& state, ThreadContext& t,
                                                                InterpreterFrame* caller, twval callee, twval self,
                                                                uint16_t resume) {
    VXObjectBase* o = ValueToObjectOrNull(callee);
    if (__builtin_expect(!o || o->typeId != gFunctionTypeId, 0)) return nullptr;
    auto* fn = static_cast<CScriptRef*>(o);
    uint8_t how = fn->directCall;
    if (__builtin_expect(how == kDirectCallUnknown, 0)) how = CheckDirectCall(fn);
    if (__builtin_expect(how == kDirectCallScript, 1)) {
        if (__builtin_expect(IsUnsetOrNullish(self), 1))
            self = state.globalThis;
        else if (!ValueIsObjectTag(self) || IsInstanceThis(self))
            return nullptr;
    } else if (how != kDirectCallKel || IsInstanceThis(self)) {
        return nullptr;
    }
    if (__builtin_expect(state.depth >= state.directCallDepth, 0)) return nullptr;
    auto* record = static_cast<FunctionRecord*>(fn->code);
    // The collection a function start owes runs before the frame exists, so that an error from a
    // "dispose" it runs reaches the caller's handlers, as it does when the callee runs in a native
    // call of its own. The caller's registers, staged arguments and the records' constants hold
    // the callee, its this and its arguments meanwhile.
    if (GCCollectionDue()) GCSafePoint(caller->gcSafe);

    uint32_t base;
    twval* slots = TakeRegisters(state, kInlineFrameSlots + 1 + record->frameSlots, &base);
    auto* f = new (slots) InterpreterFrame;
    slots[kInlineFrameSlots] = twval{reinterpret_cast<uintptr_t>(t.currentFunction)};  // kept as it is
    twval* const argv = caller->Staged();
    const int32_t argc = static_cast<int32_t>(caller->stagedCount);
    caller->stagedCount = 0;
    StartFrame(*f, t, record, self, callee, argc, argv, caller->gcSafe, slots + kInlineFrameSlots + 1, base,
               false, resume);
    f->parent = state.top;
    state.top = f;
    state.depth++;
    t.currentFunction = fn;
    return f;
}

// Ends a frame entered by EnterScriptCall; returns its caller.
[[gnu::always_inline]] inline InterpreterFrame* LeaveScriptCall(InterpreterState& state, ThreadContext& t,
                                                                InterpreterFrame* f) {
    InterpreterFrame* caller = f->parent;
    const twval* slots = reinterpret_cast<const twval*>(f);
    t.currentFunction = reinterpret_cast<VXObjectBase*>(static_cast<uintptr_t>(slots[kInlineFrameSlots].bits));
    state.top = caller;
    state.depth--;
    if (f->heapArgs) TW_FREE(f->heapArgs);
    ReleaseRegisters(state, f->registerBase);
    return caller;
}

// Whether one of the frame's handler ranges covers its position (see FindHandler).
inline bool HasHandler(const InterpreterFrame* f) {
    const FunctionRecord* r = f->record;
    const uint16_t position = static_cast<uint16_t>((f->resumePc ? f->resumePc : f->pc) - f->code);
    for (uint64_t i = 0; i < r->handlerRangeCount; i++) {
        const HandlerRange& h = r->handlerRanges[i];
        if (position >= h.start && position < h.end) return true;
    }
    return false;
}

// A throw that a handler of the running activation catches goes there without a native
// exception: the frames entered above the handler's frame end, as the activation's catch would
// end them, and that frame resumes at its handler. Null when no frame of the activation (those
// the loop entered and the one it started with) covers the throw.
InterpreterFrame* CatchInLoop(InterpreterState& state, ThreadContext& t, InterpreterFrame* f, twval thrown) {
    InterpreterFrame* catcher = f;
    while (!HasHandler(catcher)) {
        if (!catcher->resume) return nullptr;
        catcher = catcher->parent;
    }
    while (f != catcher) f = LeaveScriptCall(state, t, f);
    FindHandler(catcher, thrown);
    return catcher;
}

// A plain script array and a whole-number index of an element held in place: a dense position,
// or an entry in the front of sparse storage (whose attributes come along). The common element
// access, served without conversions; anything else (holes aside) takes the full routine.
struct ElementSlot {
    VXArray* array;
    twval* value;
    uint8_t attributes;
};

inline bool FindElementSlot(const twval& array, const twval& index, ElementSlot* slot) {
    if (!ValueIsLeafTag(array) || !ValueIsDouble(index)) return false;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(array));
    if (leaf->typeId != VXArray::StaticTypeId()) return false;
    auto* a = static_cast<VXArray*>(leaf);
    const double d = ValueDouble(index);
    const uint64_t held = a->IsSparse() ? a->sparse.FrontSize() : a->dense.size();
    if (!(d >= 0 && d < static_cast<double>(held))) return false;
    const uint64_t i = static_cast<uint64_t>(d);
    if (static_cast<double>(i) != d || i >= a->Length()) return false;
    if (!a->IsSparse()) {
        *slot = ElementSlot{a, &a->dense[i], kArrayElementAttributes};
        return true;
    }
    SparseElement* e = a->sparse.Find(i);
    if (!e) return false;
    *slot = ElementSlot{a, &e->value, e->attributes};
    return true;
}

}  // namespace

ContextSlot* InterpreterFrame::ContextSlots() const {
    return reinterpret_cast<ContextSlot*>(registers + record->frameRegisters);
}

InterpreterState::~InterpreterState() {
    TW_FREE(chunk.data);
    for (RegisterChunk& c : retired) TW_FREE(c.data);
}

InterpreterState& CurrentInterpreter() { return CurrentThread().interpreter; }

void EnsureInterpreterStack() {
    InterpreterState& s = CurrentInterpreter();
    if (!s.chunk.data) s.chunk = FirstChunk();
}

bool FindHandler(InterpreterFrame* f, twval exception) {
    const FunctionRecord* r = f->record;
    const uint32_t* at = f->resumePc ? f->resumePc : f->pc;
    uint16_t position = static_cast<uint16_t>(at - f->code);
    for (uint64_t i = 0; i < r->handlerRangeCount; i++) {
        const HandlerRange& h = r->handlerRanges[i];
        if (position < h.start || position >= h.end) continue;
        f->stagedCount = 0;
        f->pc = f->code + h.handler;
        f->resumePc = nullptr;
        if (h.reg != 0xFFFF) f->registers[h.reg] = exception;
        return true;
    }
    return false;
}

void CollectScriptFrames(std::vector<ScriptFrameInfo>& frames) {
    frames.clear();
    for (InterpreterFrame* f = CurrentInterpreter().top; f; f = f->parent) {
        const FunctionRecord* r = f->record;
        const uint32_t* at = f->resumePc ? f->resumePc : f->pc;
        int32_t line = f->line != -1 ? f->line : r->LineForPc(static_cast<uint32_t>(at - f->code));
        frames.push_back(ScriptFrameInfo{AtomName(r->nameAtom), AtomName(r->fileAtom), line});
    }
    std::reverse(frames.begin(), frames.end());  // innermost last
}

namespace {

// The dispatch loop. One body serves both loops: the debug loop keeps the frame list and runs
// the debugger's step check before every instruction.
template <bool Debug>
twval Run(InterpreterFrame* f) {
    // The interpreter state sits inside the thread context: one pointer reaches both.
    ThreadContext& thread = CurrentThread();
    InterpreterState& state = thread.interpreter;
    twval* R;
    // The constants are reached through the frame's record when used: held in a local, they
    // took a spill and a reload on every call and return.
#define K (f->record->constants)
    PropertySlotCache* caches;
    const uint32_t* pc;
    twval result;
    // Takes up the frame that runs from here on: a callee entered in this loop, or the caller
    // that a return went back to.
#define LOAD_FRAME()                        \
    do {                                    \
        R = f->registers;                   \
        caches = f->record->propertyCaches; \
        pc = f->pc;                         \
    } while (0)
    LOAD_FRAME();
    const uint32_t* previous = pc;
    uint32_t w = 0;

    // clang-format off
#define TW_OPS(X)                                                                                          \
    X(0, StageArg1) X(1, StageArg2) X(2, StageArg3) X(3, StageArgs) X(4, LoadConst) X(5, Add) X(6, Sub)     \
    X(7, Mul) X(8, Div) X(9, CmpLt) X(10, CmpLe) X(11, CmpGt) X(12, CmpGe) X(13, CmpEq) X(14, CmpNe)         \
    X(15, Jump) X(16, JumpIfTrue) X(17, JumpIfFalse) X(18, Switch) X(19, Call) X(20, Return)                \
    X(21, ReturnUndefined) X(22, Mod) X(23, BitAnd) X(24, BitOr) X(25, BitXor) X(26, Negate) X(27, Plus)    \
    X(28, Not) X(29, BitNot) X(30, ShiftLeft) X(31, ShiftRightUnsigned) X(32, ShiftRight) X(33, CallConst)  \
    X(34, Move) X(35, FlagToBool) X(36, Test) X(37, IntDiv) X(38, GetDeclared) X(39, GetProp)               \
    X(40, SetDeclared) X(41, SetProp) X(42, GetIndex) X(43, SetIndex) X(44, GetArrayProp)                  \
    X(45, GetIndexForWrite) X(46, ToArray) X(47, LoadCallee) X(48, LoadOther) X(49, LoadClosure)           \
    X(50, MakeClosure) X(51, LoadArg) X(52, ArgCount) X(53, LoadArgDynamic) X(54, StoreArgDynamic)         \
    X(55, Throw) X(56, SaveContext) X(57, RestoreContext) X(58, MoveToWide) X(59, MoveFromWide)            \
    X(60, Breakpoint) X(61, ResumeAfterBreakpoint) X(62, ReturnUndefinedAlt) X(63, GetElement)            \
    X(64, SetElement)
    // clang-format on

    // Listed in opcode order; the 191 undefined opcodes 65 to 255 lead to op_Invalid, so dispatch
    // needs no test.
#define TW_INVALID1 &&op_Invalid,
#define TW_INVALID4 TW_INVALID1 TW_INVALID1 TW_INVALID1 TW_INVALID1
#define TW_INVALID16 TW_INVALID4 TW_INVALID4 TW_INVALID4 TW_INVALID4
#define TW_INVALID64 TW_INVALID16 TW_INVALID16 TW_INVALID16 TW_INVALID16
    static void* const kLabels[] = {
#define TW_LABEL(n, name) &&op_##name,
        TW_OPS(TW_LABEL) TW_INVALID64 TW_INVALID64 TW_INVALID16 TW_INVALID16 TW_INVALID16 TW_INVALID4 TW_INVALID4
        TW_INVALID4 TW_INVALID1 TW_INVALID1 TW_INVALID1
#undef TW_LABEL
    };
    static_assert(std::size(kLabels) == 256);
#undef TW_INVALID64
#undef TW_INVALID16
#undef TW_INVALID4
#undef TW_INVALID1
    // The table's address, held in a register: left to itself the compiler recomputes it before
    // every dispatch to free the register for something used less often.
    void* const* labels = kLabels;
    asm("" : "+r"(labels));

// The pc is stored in the frame before anything that may throw or call, so handlers and stack
// traces see the right position.
#define DISPATCH()                                   \
    do {                                             \
        if constexpr (Debug) {                       \
            if (state.stepMode && state.stepCheck) { \
                f->pc = pc;                          \
                state.stepCheck(f, previous);        \
            }                                        \
            previous = pc;                           \
        }                                            \
        w = *pc;                                     \
        goto* labels[Op(w)];                         \
    } while (0)
#define NEXT(len)   \
    do {            \
        pc += len;  \
        DISPATCH(); \
    } while (0)
#define SYNC() f->pc = pc
// A jump to an earlier instruction closes a loop: a safe frame collects there when enough was
// allocated since the last collection, and every frame checks the heap limit.
#define JUMP_TO(target)                      \
    do {                                     \
        const uint32_t* to = (target);       \
        if (to <= pc && GCCollectionDue()) { \
            f->pc = to;                      \
            GCSafePoint(f->gcSafe);          \
        }                                    \
        pc = to;                             \
    } while (0)

    DISPATCH();

op_StageArg1:
    f->inlineArgs[0] = R[A(w)];
    f->stagedCount = 1;
    NEXT(1);
op_StageArg2:
    f->inlineArgs[0] = R[A(w)];
    f->inlineArgs[1] = R[B(w)];
    f->stagedCount = 2;
    NEXT(1);
op_StageArg3:
    f->inlineArgs[0] = R[A(w)];
    f->inlineArgs[1] = R[B(w)];
    f->inlineArgs[2] = R[C(w)];
    f->stagedCount = 3;
    NEXT(1);
op_StageArgs : {
    uint32_t n = A(w);
    if (n > kInlineStagedArgs) {
        if (!f->heapArgs || n > f->heapArgCapacity) {
            TW_FREE(f->heapArgs);
            f->heapArgs = nullptr;
            f->heapArgs = static_cast<twval*>(TW_ALLOC_ARRAY(n, sizeof(twval), 1, true));
            f->heapArgCapacity = n;
        }
    }
    f->stagedCount = n;
    twval* staged = f->Staged();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pc) + 2;
    for (uint32_t i = 0; i < n; i++) staged[i] = R[bytes[i]];
    NEXT(n <= 2 ? 1 : 1 + (n - 2 + 3) / 4);
}
op_LoadConst:
    R[A(w)] = K[W(w)];
    NEXT(1);
op_Add : {
    twval a = R[B(w)], b = R[C(w)];
    if (BothDoubles(a, b)) {
        R[A(w)] = BoxDouble(ValueDouble(a) + ValueDouble(b));
    } else if (const VXString* x = StringLeafOrNull(a), *y = x ? StringLeafOrNull(b) : nullptr; y) {
        SYNC();
        R[A(w)] = BoxLeaf(VXString::Concat(x->View(), y->View()));
    } else {
        SYNC();
        R[A(w)] = DoAdd(a, b);
    }
    NEXT(1);
}
op_Sub : {
    twval a = R[B(w)], b = R[C(w)];
    if (BothDoubles(a, b)) {
        R[A(w)] = BoxDouble(ValueDouble(a) - ValueDouble(b));
    } else {
        SYNC();
        R[A(w)] = DoSub(a, b);
    }
    NEXT(1);
}
op_Mul : {
    twval a = R[B(w)], b = R[C(w)];
    if (BothDoubles(a, b)) {
        R[A(w)] = BoxDouble(ValueDouble(a) * ValueDouble(b));
    } else {
        SYNC();
        R[A(w)] = DoMul(a, b);
    }
    NEXT(1);
}
op_Div : {
    twval a = R[B(w)], b = R[C(w)];
    if (BothDoubles(a, b)) {
        R[A(w)] = BoxDouble(ValueDouble(a) / ValueDouble(b));
    } else {
        SYNC();
        R[A(w)] = DoDiv(a, b);
    }
    NEXT(1);
}
op_Mod : {
    twval a = R[B(w)], b = R[C(w)];
    if (BothDoubles(a, b)) {
        const double x = ValueDouble(a), y = ValueDouble(b);
        double whole;
        if (std::fabs(y) >= thread.epsilon && WholeRemainder(x, y, &whole)) {
            R[A(w)] = BoxDouble(whole);
            NEXT(1);
        }
        SYNC();
        R[A(w)] = DoModDoubles(x, y);
    } else {
        SYNC();
        R[A(w)] = DoMod(a, b);
    }
    NEXT(1);
}
// Two int32 values compare exactly, as the general routine compares them. The fast loop takes a
// conditional jump that follows the compare in the same dispatch; the debug loop runs each on its
// own so that its step check sees the jump.
#define TW_COMPARE(name, routine, fastExpr, op, equality)            \
    op_##name : {                                          \
        twval a = R[A(w)], b = R[B(w)];                    \
        bool flag;                                         \
        if (__builtin_expect(BothDoubles(a, b), 1)) {      \
            double x = ValueDouble(a), y = ValueDouble(b); \
            double e = thread.epsilon;                     \
            (void)e;                                       \
            flag = (fastExpr);                             \
        } else if (ValueIsInt32(a) && ValueIsInt32(b)) {   \
            flag = ValueInt32(a) op ValueInt32(b);         \
        } else if (int32_t c; MixedNumberOrder(a, b, thread.epsilon, &c)) { \
            flag = c == -2 ? equality && !(0 op 0) : c op 0; \
        } else if (equality && (a == kUndefined || b == kUndefined)) { \
            flag = (a == b) == (0 op 0);                   \
        } else if (int32_t c; StringOrder(a, b, &c)) {     \
            flag = c op 0;                                 \
        } else if (bool same; equality && ObjectEquality(a, b, &same)) { \
            flag = same == (0 op 0);                       \
        } else {                                           \
            SYNC();                                        \
            flag = routine(a, b);                          \
        }                                                  \
        f->flag = flag;                                    \
        if constexpr (!Debug) BRANCH_ON_FLAG(flag);        \
        NEXT(1);                                           \
    }
// Runs the conditional jump after a compare, if there is one.
#define BRANCH_ON_FLAG(flag)                                       \
    do {                                                           \
        const uint32_t next = pc[1];                               \
        const uint32_t nextOp = Op(next);                          \
        if (nextOp == kOpJumpIfTrue || nextOp == kOpJumpIfFalse) { \
            pc++;                                                  \
            w = next;                                              \
            if ((flag) == (nextOp == kOpJumpIfTrue)) {             \
                JUMP_TO(f->code + W(w));                           \
                DISPATCH();                                        \
            }                                                      \
            NEXT(1);                                               \
        }                                                          \
    } while (0)
    TW_COMPARE(CmpLt, DoCmpLt, y > x + e, <, false)
    TW_COMPARE(CmpLe, DoCmpLe, y >= x - e, <=, false)
    TW_COMPARE(CmpGt, DoCmpGt, x > y + e, >, false)
    TW_COMPARE(CmpGe, DoCmpGe, x >= y - e, >=, false)
    TW_COMPARE(CmpEq, DoCmpEq, x == y || std::fabs(x - y) <= e, ==, true)
    TW_COMPARE(CmpNe, DoCmpNe, !(x == y || std::fabs(x - y) <= e), !=, true)
#undef TW_COMPARE
#undef BRANCH_ON_FLAG
op_Jump:
    JUMP_TO(f->code + W(w));
    DISPATCH();
op_JumpIfTrue:
    if (f->flag) {
        JUMP_TO(f->code + W(w));
        DISPATCH();
    }
    NEXT(1);
op_JumpIfFalse:
    if (!f->flag) {
        JUMP_TO(f->code + W(w));
        DISPATCH();
    }
    NEXT(1);
op_Switch : {
    int32_t i = static_cast<int32_t>(static_cast<uint32_t>(R[A(w)].bits));
    uint32_t n = W(w);
    uint32_t length = 1 + (n + 1) / 2;
    if (i < 0 || static_cast<uint32_t>(i) >= n) NEXT(length);  // outside its table: fall through
    uint16_t target;
    std::memcpy(&target, reinterpret_cast<const uint8_t*>(pc) + 4 + 2 * i, sizeof target);
    pc = f->code + target;
    DISPATCH();
}
// The fast loop runs a script callee's frame itself: no native recursion per script call. The
// debug loop keeps one native activation per frame, which its frame list and step modes follow.
op_Call:
    SYNC();
    if constexpr (!Debug) {
        // s.charCodeAt(i) of an ASCII string at a position inside it, answered in place.
        if (const VXObjectBase* o = ValueToObjectOrNull(R[B(w)]); o && o->typeId == gFunctionTypeId) {
            const auto* fn = static_cast<const CScriptRef*>(o);
            uint8_t unit;
            if (fn->code == reinterpret_cast<void*>(&JS_StringCharCodeAt) && fn->kind == kFunctionNative &&
                fn->boundThis == kUndefined && fn->nativeSlot == kUndefined && fn->callEntry == CallScriptFunction &&
                JS_AsciiUnitAt(R[C(w)], static_cast<int32_t>(f->stagedCount), f->Staged(), &unit)) {
                f->stagedCount = 0;
                R[A(w)] = BoxDouble(unit);
                NEXT(1);
            }
        }
        if (InterpreterFrame* callee = EnterScriptCall(state, thread, f, R[B(w)], R[C(w)], A(w) | 1u << 8)) {
            f = callee;
            LOAD_FRAME();
            DISPATCH();
        }
    }
    R[A(w)] = CallStaged<Debug>(*f, R[B(w)], R[C(w)]);
    NEXT(1);
op_CallConst:
    SYNC();
    if constexpr (!Debug) {
        if (InterpreterFrame* callee = EnterScriptCall(state, thread, f, K[pc[1] & 0xffff], R[B(w)], A(w) | 2u << 8)) {
            f = callee;
            LOAD_FRAME();
            DISPATCH();
        }
    }
    R[A(w)] = CallStaged<Debug>(*f, K[pc[1] & 0xffff], R[B(w)], pc[1] & 0xffff);
    NEXT(2);
op_Return:
    result = R[A(w)];
    goto return_value;
op_ReturnUndefined:
op_ReturnUndefinedAlt:
    result = kUndefined;
return_value:
    if constexpr (!Debug) {
        // A frame that the loop entered goes back to its caller: the caller's result register,
        // then the instruction after its call. The activation's own frame has no resume.
        if (const uint32_t resume = f->resume) {
            f = LeaveScriptCall(state, thread, f);
            LOAD_FRAME();
            R[resume & 0xff] = result;
            NEXT(resume >> 8);
        }
    }
    f->pc = pc;
    return result;
op_BitAnd:
    SYNC();
    R[A(w)] = DoAnd(R[B(w)], R[C(w)]);
    NEXT(1);
op_BitOr:
    SYNC();
    R[A(w)] = DoOr(R[B(w)], R[C(w)]);
    NEXT(1);
op_BitXor:
    SYNC();
    R[A(w)] = DoXor(R[B(w)], R[C(w)]);
    NEXT(1);
op_Negate : {
    twval a = R[B(w)];
    if (ValueIsDouble(a)) {
        R[A(w)] = twval{a.bits ^ 0x8000000000000000ull};
    } else {
        SYNC();
        R[A(w)] = DoNegate(a);
    }
    NEXT(1);
}
op_Plus:
    SYNC();
    R[A(w)] = DoPlus(R[B(w)]);
    NEXT(1);
op_Not:
    SYNC();
    R[A(w)] = DoNot(R[B(w)]);
    NEXT(1);
op_BitNot:
    SYNC();
    R[A(w)] = DoBitNot(R[B(w)]);
    NEXT(1);
op_ShiftLeft:
    SYNC();
    R[A(w)] = DoShiftLeft(R[B(w)], R[C(w)]);
    NEXT(1);
op_ShiftRightUnsigned:
    SYNC();
    R[A(w)] = DoShiftRightUnsigned(R[B(w)], R[C(w)]);
    NEXT(1);
op_ShiftRight:
    SYNC();
    R[A(w)] = DoShiftRight(R[B(w)], R[C(w)]);
    NEXT(1);
op_Move:
    R[A(w)] = R[B(w)];
    NEXT(1);
op_FlagToBool:
    R[A(w)] = f->flag ? kTrue : kFalse;
    NEXT(1);
op_Test:
    SYNC();
    f->flag = ArgToBool(R[A(w)]);
    NEXT(1);
op_IntDiv:
    SYNC();
    R[A(w)] = DoIDiv(R[B(w)], R[C(w)]);
    NEXT(1);
op_GetDeclared:
op_GetProp : {
    twval o = R[B(w)];
    PropertySlotCache* cache = &caches[pc[2]];
    if (VXObjectBase* obj = ValueToObjectOrNull(o)) {
        VXObjectBase* holder = obj;
        int32_t slot = cache->slot;
        if (!OwnSlotCached(obj, cache)) {
            holder = CachedPrototypeHolder(obj, cache);
            slot = cache->protoSlot;
        }
        if (holder) {
            twval v = holder->slots[slot];
            if (!HoldsAccessorRecord(v)) {
                R[A(w)] = v;
                NEXT(3);
            }
        }
    } else if (const VXString* text = StringLeafOrNull(o); text && Op(w) == kOpGetProp && RunningScriptCode(thread)) {
        // A string's length, and the String.prototype members this site has read before.
        if (pc[1] == gAtomLength) {
            const int64_t n = Utf16Length(text);
            R[A(w)] = BoxInt32(static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX));
            NEXT(3);
        }
        const VXObjectBase* proto = gIntrinsics.stringPrototype;
        if (proto && proto->shape == cache->stringMemberShape &&
            proto->shape->LayoutVersion() == cache->stringMemberVersion) {
            twval v = proto->slots[cache->stringMemberSlot];
            if (!HoldsAccessorRecord(v)) {
                R[A(w)] = v;
                NEXT(3);
            }
        }
    }
    SYNC();
    R[A(w)] = Op(w) == 38 ? DoGetDeclared(o, pc[1], cache) : DoGetProp(o, pc[1], cache);
    NEXT(3);
}
op_SetDeclared:
op_SetProp : {
    twval o = R[B(w)];
    PropertySlotCache* cache = &caches[pc[2]];
    if (VXObjectBase* obj = ValueToObjectOrNull(o); obj && OwnSlotCached(obj, cache)) {
        twval& slot = obj->slots[cache->slot];
        if (!HoldsAccessorRecord(slot)) {
            WriteBarrierValue(obj, R[A(w)]);
            slot = R[A(w)];
            NEXT(3);
        }
    }
    SYNC();
    if (Op(w) == 40)
        DoSetDeclared(R[A(w)], o, pc[1], cache);
    else
        DoSetProp(R[A(w)], o, pc[1], cache);
    NEXT(3);
}
op_GetIndex : {
    if (ElementSlot slot; FindElementSlot(R[C(w)], R[pc[1] & 0xff], &slot)) {
        twval v = *slot.value;
        if (v != kUnset && !HoldsAccessorRecord(v)) {
            R[A(w)] = v;
            NEXT(2);
        }
    }
    SYNC();
    R[A(w)] = DoArrayAccess(R[B(w)], R[C(w)], R[pc[1] & 0xff], kUndefined, ArrayAccess::kGet);
    NEXT(2);
}
op_SetIndex : {
    if (ElementSlot slot; FindElementSlot(R[C(w)], R[pc[1] & 0xff], &slot) && (slot.attributes & kAttrWritable) &&
                          !HoldsAccessorRecord(*slot.value)) {
        WriteBarrierValue(slot.array, R[A(w)]);
        *slot.value = R[A(w)];
        NEXT(2);
    }
    SYNC();
    DoArrayAccess(R[B(w)], R[C(w)], R[pc[1] & 0xff], R[A(w)], ArrayAccess::kSet);
    NEXT(2);
}
// o[k] with the language's semantics: a present element of a plain array is read here; holes,
// positions past the end, strings, objects and every other key take the routine, which raises
// nothing for a missing element.
op_GetElement : {
    if (ElementSlot slot; FindElementSlot(R[B(w)], R[C(w)], &slot)) {
        twval v = *slot.value;
        if (v != kUnset && !HoldsAccessorRecord(v)) {
            R[A(w)] = v;
            NEXT(1);
        }
    } else if (const VXString* text = StringLeafOrNull(R[B(w)]); text && ValueIsDouble(R[C(w)])) {
        // A unit of an ASCII string: its position is its byte.
        const double d = ValueDouble(R[C(w)]);
        if (text->IsPlainAscii() && d >= 0 && d < static_cast<double>(text->Length())) {
            const auto i = static_cast<size_t>(d);
            if (static_cast<double>(i) == d) {
                R[A(w)] = StringOfUnit(static_cast<unsigned char>(text->Text()[i]));
                NEXT(1);
            }
        }
    } else if (VXObjectBase* o = ValueToObjectOrNull(R[B(w)]); o && IsPlainObject(o)) {
        twval v;
        if (const uint32_t atom = KnownKeyAtom(R[C(w)], thread.atoms->Generation()); atom && PlainDataRead(o, atom, &v)) {
            R[A(w)] = v;
            NEXT(1);
        }
    }
    SYNC();
    R[A(w)] = DoGetElement(R[B(w)], R[C(w)]);
    NEXT(1);
}
op_SetElement : {
    if (ElementSlot slot; FindElementSlot(R[B(w)], R[C(w)], &slot) && (slot.attributes & kAttrWritable) &&
                          *slot.value != kUnset && !HoldsAccessorRecord(*slot.value)) {
        WriteBarrierValue(slot.array, R[A(w)]);
        *slot.value = R[A(w)];
        NEXT(1);
    }
    if (VXObjectBase* o = ValueToObjectOrNull(R[B(w)]); o && IsPlainObject(o)) {
        if (const uint32_t atom = KnownKeyAtom(R[C(w)], thread.atoms->Generation()); atom && PlainDataWrite(o, atom, R[A(w)]))
            NEXT(1);
    }
    SYNC();
    DoSetElement(R[A(w)], R[B(w)], R[C(w)]);
    NEXT(1);
}
op_GetArrayProp:
    SYNC();
    R[A(w)] = DoGetArrayProp(R[B(w)], pc[1]);
    NEXT(2);
op_GetIndexForWrite:
    SYNC();
    R[A(w)] = DoArrayAccess(R[B(w)], R[C(w)], R[pc[1] & 0xff], kUndefined, ArrayAccess::kGetForWrite);
    NEXT(2);
op_ToArray:
    SYNC();
    R[A(w)] = DoToArray(R[B(w)]);
    NEXT(1);
op_LoadCallee:
    R[A(w)] = f->callee;
    NEXT(1);
op_LoadOther:
    R[A(w)] = thread.other;
    NEXT(1);
// A closure's environment sits in the same slot of every function object of one tree shape, and
// a program's functions share few shapes: the last one seen is remembered.
op_LoadClosure : {
    VXObjectBase* o = ValueToObjectOrNull(f->callee);
    if (o && o->shape == state.closureShape) {
        R[A(w)] = o->slots[state.closureSlot];
        NEXT(1);
    }
    SYNC();
    R[A(w)] = DoLoadClosure(f->callee);
    if (o && o->shape->IsCacheable()) {
        if (ObjectShape::Lookup found = o->shape->Find(gAtomClosure); found.found) {
            state.closureShape = o->shape;
            state.closureSlot = found.slot;
        }
    }
    NEXT(1);
}
op_MakeClosure:
    SYNC();
    R[A(w)] = DoMakeClosure(f->callee, R[B(w)], R[C(w)]);
    NEXT(1);
op_LoadArg : {
    uint32_t i = W(w);
    R[A(w)] = static_cast<int32_t>(i) < f->argc ? f->argv[i] : kUndefined;
    NEXT(1);
}
op_ArgCount:
    R[A(w)] = BoxInt32(f->argc);
    NEXT(1);
op_LoadArgDynamic : {
    SYNC();
    int32_t i = ArgToInt32(R[B(w)]);
    R[A(w)] = i >= 0 && i < f->argc ? f->argv[i] : kUndefined;
    NEXT(1);
}
op_StoreArgDynamic : {
    SYNC();
    int32_t i = ArgToInt32(R[A(w)]);
    if (i < 0 || i >= f->argc) RaiseError("can't assign to argument out of range");
    f->argv[i] = R[B(w)];
    NEXT(1);
}
op_Throw : {
    SYNC();
    const twval thrown = R[A(w)];
    if constexpr (!Debug) {
        if (InterpreterFrame* catcher = CatchInLoop(state, thread, f, thrown)) {
            f = catcher;
            LOAD_FRAME();
            // A handler entry is a safe point, as in the activation's catch.
            if (f->gcSafe && GCCollectionDue()) GCSafePointCollect();
            DISPATCH();
        }
    }
    ThrowScriptValue(thrown);
}
op_SaveContext : {
    ThreadContext& t = thread;
    if (t.nativeDepth >= kMaxNativeDepth) {
        SYNC();
        RaiseError("too many saved contexts");
    }
    f->ContextSlots()[W(w)] = ContextSlot{t.other, t.nativeDepth};
    t.nativeDepth++;
    NEXT(1);
}
op_RestoreContext : {
    ThreadContext& t = thread;
    const ContextSlot& saved = f->ContextSlots()[W(w)];
    t.other = saved.other;
    t.nativeDepth = static_cast<int32_t>(saved.nativeDepth);
    NEXT(1);
}
op_MoveToWide:
    R[W(w)] = R[A(w)];
    NEXT(1);
op_MoveFromWide:
    R[A(w)] = R[W(w)];
    NEXT(1);
op_Breakpoint:
    // Stops for the debugger, then runs the displaced instruction from the breakpoint's saved
    // words (or, when the breakpoint went meanwhile, the restored one in place).
    SYNC();
    pc = HandleBreakpointInstruction(f, pc);
    DISPATCH();
op_ResumeAfterBreakpoint:
    if (!f->resumePc) RaiseError("resume without a breakpoint");
    if constexpr (Debug) previous = f->resumePc;  // the step check's previous instruction is in the code
    pc = f->resumePc + W(w);
    f->resumePc = nullptr;
    DISPATCH();
op_Invalid:
    SYNC();
    RaiseErrorF("invalid instruction %u", Op(w));

#undef TW_OPS
#undef DISPATCH
#undef NEXT
#undef SYNC
#undef JUMP_TO
#undef LOAD_FRAME
#undef K
}

// The lowest address this thread's native stack may reach before script calls are refused: deep
// recursion through natives, or frames made large by instrumented builds, must end in a script
// error rather than a crash.
const char* FindStackFloor() {
    const StackBounds stack = CurrentThreadStack();
    constexpr size_t kReserve = 256 * 1024;  // for the natives and the error report above the floor
    return stack.low != 0 && stack.size > 2 * kReserve ? reinterpret_cast<const char*>(stack.low) + kReserve
                                                        : nullptr;
}

class DepthGuard {
public:
    explicit DepthGuard(InterpreterState& s) : s_(s) {
        if (!s_.stackFloorKnown) {
            s_.stackFloor = FindStackFloor();
            s_.stackFloorKnown = true;
        }
        const char here = 0;
        if (s_.depth >= kMaxCallDepth || (s_.stackFloor && &here < s_.stackFloor))
            RaiseScriptError(kRangeError, "Maximum call stack size exceeded");
        s_.depth++;
    }
    ~DepthGuard() { s_.depth--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    InterpreterState& s_;
};

// Releases the frame's registers and unlinks it however the activation ends.
class FrameScope {
public:
    FrameScope(InterpreterState& s, InterpreterFrame& f, bool debug) : s_(s), f_(f), debug_(debug) {
        f_.parent = s_.top;
        s_.top = &f_;
        if (debug_) s_.debugFrames.push_back(&f_);
    }
    ~FrameScope() {
        if (debug_ && !s_.debugFrames.empty()) s_.debugFrames.pop_back();
        s_.top = f_.parent;
        ReleaseRegisters(s_, f_.registerBase);
        if (f_.heapArgs) TW_FREE(f_.heapArgs);
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    InterpreterState& s_;
    InterpreterFrame& f_;
    bool debug_;
};

// Ends the frames that the loop entered above an activation when anything but a script exception
// leaves it (a script exception unwinds them on its way to a handler).
class CalleeFrames {
public:
    CalleeFrames(InterpreterState& s, InterpreterFrame& f) : s_(s), f_(f) {}
    ~CalleeFrames() {
        while (s_.top != &f_ && s_.top) LeaveScriptCall(s_, CurrentThread(), s_.top);
    }
    CalleeFrames(const CalleeFrames&) = delete;
    CalleeFrames& operator=(const CalleeFrames&) = delete;

private:
    InterpreterState& s_;
    InterpreterFrame& f_;
};

// Zeroes the unused part of a register chunk (zero reads as the number 0).
void ClearAbove(RegisterChunk& c) {
    if (c.data) std::memset(static_cast<void*>(c.data + c.used), 0, (c.capacity - c.used) * sizeof(twval));
}

// While a safe frame runs, the collector finds the live values of every activation here.
//
// A frame fills only the registers that its code may read before writing (StartFrame), so the
// others hold what the chunk held: the registers, context slots and header words of earlier
// frames. Header and context words are written whole and never read as references (see
// InterpreterFrame). The rest are values, which stay safe to read because every scan here also
// zeroes the chunks above their frames: any value that a later frame finds was either marked by
// this scan or stored after it, when it was reachable, so no collection frees it before the scan
// that follows.
void MarkFrames() {
    InterpreterState& s = CurrentInterpreter();
    ClearAbove(s.chunk);
    for (RegisterChunk& c : s.retired) ClearAbove(c);
    for (InterpreterFrame* f = s.top; f; f = f->parent) {
        const uint32_t count = f->record->frameRegisters;
        for (uint32_t i = 0; i < count; i++) GCMarkRootValue(f->registers[i]);
        GCMarkRootValue(f->callee);
        for (int32_t i = 0; i < f->argc; i++) GCMarkRootValue(f->argv[i]);
        // All of the inline staging, not only what is staged now: a callee or native still reads
        // arguments that the count no longer covers, and the rest holds older values of the
        // chunk, which must stay safe for the registers of later frames that reuse these slots.
        for (const twval& v : f->inlineArgs) GCMarkRootValue(v);
        if (f->stagedCount > kInlineStagedArgs)
            for (uint64_t i = 0; i < f->stagedCount; i++) GCMarkRootValue(f->heapArgs[i]);
        const ContextSlot* contextSlots = f->ContextSlots();
        for (uint32_t i = 0; i < f->record->contextSlotCount; i++) GCMarkRootValue(contextSlots[i].other);
    }
    GCMarkRootValue(CurrentThread().other);
    GCMarkRootValue(CurrentThread().currentSelf);
}

template <bool Debug>
twval Execute(FunctionRecord* record, twval self, twval callee, int32_t argc, twval* argv, bool gcSafe) {
    static const bool kFramesMarked = (GCAddRootScanner(MarkFrames), gFunctionTypeId = CScriptRef::StaticTypeId(), true);
    (void)kFramesMarked;
    ThreadContext& t = CurrentThread();
    InterpreterState& state = t.interpreter;
    DepthGuard depth(state);
    CurrentSelfScope activationSelf(IsInstanceThis(self) ? self : t.currentSelf);
    if (record->hasPendingGlobals) record->ResolveGlobalRefs();
    state.globalThis = t.globalObject ? BoxObject(t.globalObject) : kUndefined;

    InterpreterFrame f;
    FillUndefined(f.inlineArgs, kInlineStagedArgs);  // MarkFrames reads all of them
    uint32_t base;
    twval* registers = TakeRegisters(state, record->frameSlots, &base);
    StartFrame(f, t, record, self, callee, argc, argv, gcSafe, registers, base, Debug, 0);

    FrameScope scope(state, f, Debug);
    CalleeFrames callees(state, f);
    if (GCCollectionDue()) GCSafePoint(gcSafe);
    InterpreterFrame* running = &f;
    for (;;) {
        try {
            twval result = Run<Debug>(running);
            if constexpr (Debug) {
                if (state.stepMode && state.debugFrames.size() == 1) state.stepMode = 4;
            }
            return result;
        } catch (const ScriptException& e) {
            if constexpr (Debug) {
                if (state.stepMode && static_cast<int32_t>(state.debugFrames.size()) - 1 >= state.stepTargetDepth)
                    state.stepMode = 4;
            }
            // Unwinds the frames the loop entered itself, innermost first, to the first handler.
            for (;;) {
                running = state.top;
                if (FindHandler(running, e.value)) break;
                if (running == &f) throw;
                LeaveScriptCall(state, t, running);
            }
        }
        // A handler entry is a safe point: a loop that throws and catches may never take a back-edge.
        if (GCCollectionDue()) GCSafePoint(running->gcSafe);
    }
}

}  // namespace

twval ExecuteBytecode(FunctionRecord* record, twval self, twval callee, int32_t argc, twval* argv, bool gcSafe) {
    if (CurrentThread().debuggerState) return Execute<true>(record, self, callee, argc, argv, gcSafe);
    return Execute<false>(record, self, callee, argc, argv, gcSafe);
}

}  // namespace tw
