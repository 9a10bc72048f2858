/*
 * Makes function objects and carries out their calls and constructions. A call enters through the
 * object's callEntry; where that is CallScriptFunction, CallFunctionRecord applies a bound this
 * and CallWithThis branches to a native, a record native or the bytecode interpreter. The thread
 * context carries the agreement with the collector: nativeHolder tells whether native code holds
 * raw values, and collectingCallee is a permission for one callee, set just before the call and
 * taken with TakeCollectingCall. Scope objects put the current function, holder and "other" back,
 * also when an error is thrown.
 */
#include "twvm/Function.h"

#include <algorithm>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// A missing prototype is stored as kUnset, so functions can be made while the intrinsic prototypes
// are still null.
void SetPrototypeOrUnset(CScriptRef* f, VXObjectBase* prototype) {
    f->SetPrototypeRaw(prototype ? BoxObject(prototype) : kUnset);
}

void DefineLengthAndName(CScriptRef* f, uint32_t argumentCount, const char* name) {
    f->PutOwnProperty(InternAtom("length"), BoxInt32(static_cast<int32_t>(argumentCount)), kAttrConfigurableOnly);
    f->PutOwnProperty(InternAtom("name"), BoxCString(name), kAttrConfigurableOnly);
}

// The code pointer loses its type here, and CallWithThis casts it back by kind. The two must
// agree, or the call goes through the wrong signature.
CScriptRef* NewNative(void* code, int32_t kind, uint32_t argumentCount, bool constructor, const char* name) {
    CScriptRef* f = NewFunctionShell();
    f->code = code;
    f->kind = kind;
    f->instanceTest = DefaultInstanceTest;
    f->name = name;
    f->argumentCount = argumentCount;
    // Without a hook the function cannot be constructed: ConstructCollecting raises a TypeError
    // when it is null.
    if (constructor) f->constructHook = NewObjectConstructHook;
    DefineLengthAndName(f, argumentCount, name);
    return f;
}

// Restores the thread's current function however the call ends.
class CurrentFunctionScope {
public:
    explicit CurrentFunctionScope(VXObjectBase* f) : saved_(CurrentThread().currentFunction) {
        CurrentThread().currentFunction = f;
    }
    ~CurrentFunctionScope() { CurrentThread().currentFunction = saved_; }
    CurrentFunctionScope(const CurrentFunctionScope&) = delete;
    CurrentFunctionScope& operator=(const CurrentFunctionScope&) = delete;

private:
    VXObjectBase* saved_;
};

twval ThisForCall(const CScriptRef* f, twval self) {
    // A Kel function gets its this untouched, even when it is undefined or a primitive.
    if (f->flags & kFunctionKel) return self;
    // Other functions called without a this get the global object, or undefined while the thread
    // has none.
    if (ValueIsNullish(self) || self == kUnset) {
        VXObjectBase* global = CurrentThread().globalObject;
        return global ? BoxObject(global) : kUndefined;
    }
    // A script function sees a primitive this as its wrapper object. Built-ins take the primitive
    // itself: each converts its this as it needs, and most need no object at all.
    if (f->kind == kFunctionBytecode && !ValueIsObjectTag(self)) {
        switch (ValueKind(self)) {
            case kKindNumber:
            case kKindInt32:
            case kKindInt64:
            case kKindString:
            case kKindBool:
            case kKindBigInt:
            case kKindSymbol: return BoxObject(F_JS_ToObject(self));
            default: break;
        }
    }
    return self;
}

twval CallRecordNative(CScriptRef* f, twval self, int32_t argc, twval* argv) {
    // At least the declared arity: missing arguments arrive as undefined.
    size_t count = std::max<size_t>(argc > 0 ? static_cast<size_t>(argc) : 0, f->argumentCount);
    // Up to 16 records stay on the stack; a larger count moves to the vector, which frees them
    // also when the native throws.
    ValueRecord inlineRecords[16];
    std::vector<ValueRecord> heapRecords;
    ValueRecord* records = inlineRecords;
    if (count > std::size(inlineRecords)) {
        heapRecords.resize(count);
        records = heapRecords.data();
    }
    for (size_t i = 0; i < count; i++)
        records[i] = ValueToRecord(static_cast<int32_t>(i) < argc ? argv[i] : kUndefined);
    // The unset kind marks a result the native never wrote, which the return below turns into
    // undefined.
    ValueRecord result{0, kKindUnset};
    auto native = reinterpret_cast<RecordNativeFunction>(f->code);
    // The native gets the real argc, not the padded count: one argument to a function declared
    // with three gives three records and argc 1. A this that is not an object arrives as a null
    // pointer.
    native(&result, ValueToObjectOrNull(self), ValueToObjectOrNull(CurrentThread().other), argc, records);
    return result.kind == kKindUnset ? kUndefined : ValueFromRecord(result);
}

}  // namespace

CScriptRef::CScriptRef(const ObjectOps* table) : TaggedInherit(table) {}

void CScriptRef::Trace() { VXObjectBase::Trace(); }

// Non-objects and objects without function data both give null, so the result doubles as the test
// for being a function.
CScriptRef* ValueToFunction(const twval& v) {
    VXObjectBase* o = ValueToObjectOrNull(v);
    return o ? ObjectFunctionData(o) : nullptr;
}

// Never returns null, so callers use the result without a test of their own.
CScriptRef* ExpectFunction(const twval& v, const char* message) {
    CScriptRef* f = ValueToFunction(v);
    if (!f) RaiseScriptError(kTypeError, message);
    return f;
}

// The shell has no code, kind or instance test yet; its maker must set them before the function is
// used.
CScriptRef* NewFunctionShell() {
    auto* f = new CScriptRef(&kFunctionObjectOps);
    SetPrototypeOrUnset(f, gIntrinsics.functionPrototype);
    f->extensible = 1;
    f->callEntry = CallScriptFunction;
    return f;
}

CScriptRef* NewNativeFunction(NativeFunction native, uint32_t argumentCount, bool constructor, const char* name) {
    return NewNative(reinterpret_cast<void*>(native), kFunctionNative, argumentCount, constructor, name);
}

CScriptRef* NewRecordNativeFunction(RecordNativeFunction native, uint32_t argumentCount, bool constructor,
                                    const char* name) {
    return NewNative(reinterpret_cast<void*>(native), kFunctionRecordNative, argumentCount, constructor, name);
}

CScriptRef* NewScriptFunction(const char* name, const char* displayName, uint32_t argumentCount, FunctionRecord* record,
                              uint32_t flags, int32_t functionTag) {
    CScriptRef* f = NewFunctionShell();
    // CallWithThis casts code back to a FunctionRecord when the kind is kFunctionBytecode, so both
    // are set together.
    f->code = record;
    f->kind = kFunctionBytecode;
    SetupScriptFunction(f, name, displayName, argumentCount, flags, functionTag);
    return f;
}

// Fills what all script functions share, then ends in one of three ways: generator, async or
// ordinary. The first two return before a construct hook is set, and so does an ordinary function
// flagged to have no prototype; only the last path makes a function constructible.
void SetupScriptFunction(CScriptRef* f, const char* name, const char* displayName, uint32_t argumentCount,
                         uint32_t flags, int32_t functionTag) {
    f->name = name;
    f->flags = flags;
    f->directCall = kDirectCallUnknown;
    f->functionTag = functionTag;
    f->argumentCount = argumentCount;
    f->instanceTest = DefaultInstanceTest;
    f->reservedValue = kUndefined;
    // Scripts see the display name when there is one, while the name field keeps the internal
    // name.
    DefineLengthAndName(f, argumentCount, displayName ? displayName : name);

    if (flags & kFunctionGenerator) {
        VXObjectBase* p = OrdinaryObjectCreate();
        // Links the prototype object back to its generator function; unlike an ordinary function's
        // prototype, it gets no "constructor" here.
        p->PutOwnProperty(InternAtom("%func%"), BoxObject(f), kAttrDefault);
        f->PutObjectPropertyByAtom(InternAtom("prototype"), p, kAttrHidden);
        bool async = flags & kFunctionAsync;
        NativeFunction entry = async ? gIntrinsics.asyncGeneratorCall : gIntrinsics.generatorCall;
        // Until the generator built-ins have installed their entry, a generator function is called
        // like any other. Afterwards its callEntry differs from CallScriptFunction, so the
        // shortcuts that compare the two pass it by.
        f->callEntry = entry ? entry : CallScriptFunction;
        SetPrototypeOrUnset(
            f, async ? gIntrinsics.asyncGeneratorFunctionPrototype : gIntrinsics.generatorFunctionPrototype);
        return;
    }
    f->callEntry = CallScriptFunction;
    if (flags & kFunctionAsync) {
        SetPrototypeOrUnset(f, gIntrinsics.asyncFunctionPrototype);
        return;
    }
    SetPrototypeOrUnset(f, gIntrinsics.functionPrototype);
    if (flags & kFunctionNoPrototype) return;

    // A Kel function is its own "prototype" object.
    VXObjectBase* prototype = (flags & kFunctionKel) ? f : OrdinaryObjectCreate();
    f->PutObjectPropertyByAtom(InternAtom("prototype"), prototype, kAttrHidden);
    f->constructHook = OrdinaryFunctionConstruct;
    // For a Kel function this makes the function its own "constructor" too, since prototype is the
    // function itself.
    prototype->PutObjectPropertyByAtom(InternAtom("constructor"), f, kAttrHidden);
}

CScriptRef* CScriptRef::Clone(CScriptRef* source) {
    auto* copy = new CScriptRef(source->ops);
    copy->kind = source->kind;
    copy->code = source->code;
    copy->instanceTest = source->instanceTest;
    copy->constructHook = source->constructHook;
    copy->callEntry = source->callEntry;
    copy->argumentCount = source->argumentCount;
    copy->flags = source->flags;
    if (ValueIsObjectTag(source->prototype)) copy->SetPrototypeRaw(source->prototype);
    copy->CopyOwnProperties(source);
    // The barrier tells the collector of the value stored on the next line, as a plain field store
    // does not do so by itself.
    WriteBarrierValue(copy, source->boundThis);
    copy->boundThis = source->boundThis;
    return copy;
}

// Called from native code, which may hold values the collector cannot see: no collection inside
// (natives that hold their values in handles call InvokeFunctionCollecting instead).
twval CallScriptFunction(twval self, twval function, int32_t argc, twval* argv) {
    return CallFunctionRecord(ExpectFunction(function, "Invalid call target"), self, function, argc, argv, false);
}

namespace {

// [[Call]] with `self` as given: construction passes the new object even to a bound function.
inline twval CallWithThis(CScriptRef* f, twval self, twval function, int32_t argc, twval* argv, bool gcSafe) {
    // This is settled before the kind is looked at, so each kind of callee receives the converted
    // value.
    self = ThisForCall(f, self);

    CurrentFunctionScope current(f);
    switch (f->kind) {
        case kFunctionNative: {
            // The callee holds raw pointers until it takes the permission: the caller's handles
            // (call, apply, bound functions) do not hold its values.
            NativeHolderScope holder(NativeHoldsRaw());
            // Written on every native call, with kUnset when collecting is not allowed; a
            // permission left over from an earlier call could otherwise be taken by this callee.
            CurrentThread().collectingCallee = gcSafe ? function : kUnset;
            return reinterpret_cast<NativeFunction>(f->code)(self, function, argc, argv);
        }
        case kFunctionBytecode:
            return ExecuteBytecode(static_cast<FunctionRecord*>(f->code), self, function, argc, argv, gcSafe);
        case kFunctionRecordNative: {
            NativeHolderScope holder(NativeHoldsRaw());
            // A record native receives raw object pointers, so it is never given the permission.
            CurrentThread().collectingCallee = kUnset;
            return CallRecordNative(f, self, argc, argv);
        }
        default: return kNull;
    }
}

}  // namespace

twval CallFunctionRecord(CScriptRef* f, twval self, twval function, int32_t argc, twval* argv, bool gcSafe) {
    // A boundThis of undefined means not bound. A function bound to null does replace self, and
    // ThisForCall then turns the null into the global object unless the function is Kel.
    if (f->boundThis != kUndefined) self = f->boundThis;
    return CallWithThis(f, self, function, argc, argv, gcSafe);
}

twval InvokeFunction(twval self, twval function, int32_t argc, twval* argv) {
    CScriptRef* f = ExpectFunction(function, "Invalid call target");
    if (!f->callEntry) RaiseScriptError(kTypeError, "Invalid call target");
    // The caller may hold raw pointers: engine code the callee reaches must not collect.
    NativeHolderScope holder(NativeHoldsRaw());
    return f->callEntry(self, function, argc, argv);
}

bool CallFromNativeCollects() {
    const ThreadContext& t = CurrentThread();
    const InterpreterFrame* top = t.interpreter.top;
    // The holder equals the top frame only while the native that runs directly above it has its
    // values in handles, as NativeCallScope arranges. Once a further script frame is entered, top
    // moves on and the test fails until that frame ends. With no frame and no holder both are
    // null, and collecting is allowed.
    return t.nativeHolder == top && (!top || top->gcSafe);
}

namespace {

// Makes the value the thread's other for the call, then puts the previous one back.
class OtherForCall {
public:
    // An "other" of kUnset means the caller names none, and the thread's current one stays in
    // place.
    OtherForCall(ThreadContext& t, twval other) : t_(t), saved_(t.other), set_(other != kUnset) {
        if (set_) t_.other = other;
    }
    ~OtherForCall() {
        if (set_) t_.other = saved_;
    }
    OtherForCall(const OtherForCall&) = delete;
    OtherForCall& operator=(const OtherForCall&) = delete;

    // While replaced, the previous value is no longer in the thread context, so CallFromNative
    // holds it for the collector through this.
    twval Saved() const { return saved_; }

private:
    ThreadContext& t_;
    twval saved_;
    bool set_;
};

// Holds the values as spans of the handle stack while a call from native code may collect, and
// lets go of them when the call ends (also by an error).
class HeldSpans {
public:
    HeldSpans(HandleStack& stack, bool collecting, twval (&held)[3], int32_t argc, twval* argv)
        : stack_(stack), mark_(stack.GetMark()), collecting_(collecting) {
        // The collector learns to scan the stack when the first HandleScope opens: make sure one has.
        static const bool kStackScanned = (HandleScope(), true);
        (void)kStackScanned;
        if (!collecting_) return;
        // The spans point at the caller's own arrays instead of copying them, so held and argv
        // must outlive this object.
        stack_.PushSpan(held, 3);
        if (argc > 0 && argv) stack_.PushSpan(argv, static_cast<size_t>(argc));
    }
    ~HeldSpans() {
        // Goes back to the mark taken before the pushes, which drops both spans at once.
        if (collecting_) stack_.Release(mark_);
    }
    HeldSpans(const HeldSpans&) = delete;
    HeldSpans& operator=(const HeldSpans&) = delete;

private:
    HandleStack& stack_;
    HandleStack::Mark mark_;
    bool collecting_;
};

// The function a call names, as ExpectFunction finds it: engine code calls plain function objects
// for every instance in every step, so those are taken without the general lookup.
inline CScriptRef* CalledFunction(twval function) {
    static const uint16_t functionType = CScriptRef::StaticTypeId();
    VXObjectBase* o = ValueToObjectOrNull(function);
    // The cast holds only for this exact type with an empty native slot. Everything else,
    // non-functions included, goes to ExpectFunction, which finds the function data or raises.
    if (o && o->typeId == functionType && o->nativeSlot == kUndefined) return static_cast<CScriptRef*>(o);
    return ExpectFunction(function, "Invalid call target");
}

}  // namespace

twval CallFromNative(twval self, twval function, int32_t argc, twval* argv, twval other) {
    CScriptRef* f = CalledFunction(function);
    if (!f->callEntry) RaiseScriptError(kTypeError, "Invalid call target");
    ThreadContext& t = CurrentThread();
    const InterpreterFrame* top = t.interpreter.top;
    const bool collecting = t.nativeHolder == top && (!top || top->gcSafe);  // CallFromNativeCollects
    OtherForCall otherScope(t, other);
    // Held where they are while the call runs: engine code calls every instance's events this way,
    // so the hold is two span entries rather than a scope of its own.
    twval held[3] = {self, function, otherScope.Saved()};
    HeldSpans holding(t.handles, collecting, held, argc, argv);
    // Called directly because CallScriptFunction always passes false for collecting, which would
    // lose the permission worked out above.
    if (f->callEntry == CallScriptFunction) return CallFunctionRecord(f, self, function, argc, argv, collecting);
    // A native called from here takes the permission with its call or holds raw pointers.
    NativeHolderScope holder(NativeHoldsRaw());
    t.collectingCallee = collecting ? function : kUnset;
    return f->callEntry(self, function, argc, argv);
}

// Taking the permission clears it even when it was meant for another callee, so it serves at most
// one call and cannot leak into a nested one.
bool TakeCollectingCall(twval callee) {
    ThreadContext& t = CurrentThread();
    const bool collecting = t.collectingCallee != kUnset && t.collectingCallee == callee;
    t.collectingCallee = kUnset;
    return collecting;
}

// An empty frame stack gives false here, whereas CallFromNativeCollects can allow collecting
// without a frame.
bool RunningFrameCollects() {
    const InterpreterFrame* top = CurrentInterpreter().top;
    return top && top->gcSafe;
}

// Opened at the start of a native that keeps its values in handles. If the caller gave the
// permission, this, the callee and the arguments are held and the native may let the collector
// run; if not, it counts as holding raw values. The native must put further values in Handles()
// before it calls anything that may collect.
NativeCallScope::NativeCallScope(twval self, twval callee, int32_t argc, twval* argv)
    : collecting_(TakeCollectingCall(callee)), savedHolder_(CurrentThread().nativeHolder) {
    ThreadContext& t = CurrentThread();
    if (!collecting_) {
        t.nativeHolder = NativeHoldsRaw();
        return;
    }
    handles_.Hold(self);
    handles_.Hold(callee);
    if (argc > 0) handles_.HoldSpan(argv, static_cast<size_t>(argc));
    // What this native holds is in handles: engine code it reaches may collect.
    t.nativeHolder = t.interpreter.top;
}

NativeCallScope::~NativeCallScope() { CurrentThread().nativeHolder = savedHolder_; }

// InvokeFunction for callers that hold their values in handles: passing true for collecting is a
// promise that self, function and the arguments are all visible to the collector.
twval InvokeFunctionCollecting(twval self, twval function, int32_t argc, twval* argv, bool collecting) {
    CScriptRef* f = ExpectFunction(function, "Invalid call target");
    if (!f->callEntry) RaiseScriptError(kTypeError, "Invalid call target");
    if (f->callEntry == CallScriptFunction) return CallFunctionRecord(f, self, function, argc, argv, collecting);
    NativeHolderScope holder(NativeHoldsRaw());
    CurrentThread().collectingCallee = collecting ? function : kUnset;
    return f->callEntry(self, function, argc, argv);
}

twval InvokeFunctionRecord(CScriptRef* f, twval self, int32_t argc, twval* argv, bool collecting) {
    const twval function = BoxObject(f);
    // A function object backed by another record goes the long way.
    if (NativeSlotObject(f->nativeSlot) || !f->callEntry)
        return InvokeFunctionCollecting(self, function, argc, argv, collecting);
    // The record is already known here, so this path saves the lookup that
    // InvokeFunctionCollecting would repeat.
    if (f->callEntry == CallScriptFunction) return CallFunctionRecord(f, self, function, argc, argv, collecting);
    NativeHolderScope holder(NativeHoldsRaw());
    CurrentThread().collectingCallee = collecting ? function : kUnset;
    return f->callEntry(self, function, argc, argv);
}

twval ConstructCollecting(CScriptRef* f, twval function, twval newTarget, int32_t argc, twval* argv,
                          bool collecting) {
    if (!f->constructHook) RaiseScriptError(kTypeError, "Trying to construct something that does not have a constructor");
    NativeHolderScope holder(NativeHoldsRaw());
    // The permission is meant for the hook, which receives the same function value;
    // OrdinaryFunctionConstruct takes it through its NativeCallScope.
    CurrentThread().collectingCallee = collecting ? function : kUnset;
    return f->constructHook(function, newTarget, argc, argv);
}

twval InvokeFunctionOnObject(VXObjectBase* self, VXObjectBase* function, int32_t argc, twval* argv) {
    return InvokeFunction(BoxObject(self), BoxObject(function), argc, argv);
}

twval RunFunctionWithGlobalThis(twval function, bool collectInside) {
    CScriptRef* f = ExpectFunction(function, "Invalid call target");
    // Kel functions run with the user global object as this, others with the thread's global
    // object.
    VXObjectBase* self = (f->flags & kFunctionKel) ? GetUserGlobalObject() : CurrentThread().globalObject;
    const twval thisValue = self ? BoxObject(self) : kUndefined;
    if (f->callEntry == CallScriptFunction) {
        // The request to collect is honoured only when no interpreter frame is running; inside a
        // running script, native callers further down may still hold raw values.
        const bool gcSafe = collectInside && !CurrentThread().interpreter.top;
        return CallFunctionRecord(f, thisValue, function, 0, nullptr, gcSafe);
    }
    return f->callEntry(thisValue, function, 0, nullptr);
}

// Gives a new empty object whatever the function, new target or arguments are; NewNative installs
// it for natives marked as constructors.
twval NewObjectConstructHook(twval, twval, int32_t, twval*) { return BoxObject(NewEmptyObject()); }

twval OrdinaryFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(kUndefined, function, argc, argv);
    // The new object inherits from the new target's "prototype" (Reflect.construct may name another).
    VXObjectBase* obj =
        OrdinaryCreateFromConstructor(ValueIsObjectTag(newTarget) ? newTarget : function, gIntrinsics.objectPrototype);
    CScriptRef* record = ValueToFunction(function);
    if (!record) return BoxObject(obj);
    // A record with a hook of its own builds the result itself, and obj is not used. The
    // comparison with this very function prevents endless recursion.
    if (record->constructHook && record->constructHook != OrdinaryFunctionConstruct) {
        CurrentFunctionScope current(record);
        twval target = ValueIsObjectTag(newTarget) ? newTarget : function;
        return UnsetToUndefined(record->constructHook(function, target, argc, argv));
    }
    if (record->code) {
        // The new object is held before the constructor runs, since a collection inside the call
        // would otherwise see no reference to it from here.
        const twval& self = call.Handles().Hold(BoxObject(obj));
        twval result = CallWithThis(record, self, function, argc, argv, call.Collecting());
        // An object returned by the constructor replaces the new one; any other result, such as 5
        // or undefined, is dropped and obj is returned.
        if (ValueIsObjectTag(result) && ValueToObjectOrNull(result)) return result;
    }
    return BoxObject(obj);
}

VXObjectBase* OrdinaryCreateFromConstructor(twval constructor, VXObjectBase* defaultPrototype) {
    return OrdinaryCreateFromConstructor(constructor, defaultPrototype, {});
}

bool DefaultInstanceTest(CScriptRef* function, twval value) {
    VXObjectBase* v = ValueToObjectOrNull(value);
    // Primitives are never instances, and this answer comes before the prototype is read: testing
    // 5 gives false even for a function whose "prototype" is not an object, where an object would
    // raise the TypeError below.
    if (!v) return false;
    twval p = function->GetPropertyByAtom(InternAtom("prototype"));
    VXObjectBase* prototype = ValueToObjectOrNull(p);
    if (!prototype) RaiseScriptError(kTypeError, "NoMessage");
    // The walk starts at the value's prototype and not at the value itself, so a function's own
    // "prototype" object is not an instance of it unless it also appears further up the chain.
    for (VXObjectBase* o = ValueToObjectOrNull(v->prototype); o; o = ValueToObjectOrNull(o->prototype))
        if (o == prototype) return true;
    return false;
}

}  // namespace tw
