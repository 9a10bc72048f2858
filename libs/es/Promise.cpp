// Promise objects, their resolving functions and reactions, Promise.prototype and the combinators.
//
// A promise keeps its state in own properties: "[[PromiseState]]" (0 pending, 1 fulfilled,
// 2 rejected), "[[PromiseResult]]" once settled, the two reaction lists (ECMAList leaves) while
// pending and "[[PromiseIsHandled]]". Reaction and capability records are plain objects without a
// prototype. A reaction runs at once wherever it becomes runnable, so chains nest on the native
// stack: every reaction and thenable call first checks the stack and ends a chain that is too deep
// in "Maximum call stack size exceeded".
//
// Handlers, executors and resolving functions are called with null as this, onFinally with
// undefined. Errors are caught where they are thrown and never travel as completion records, so
// no object a handler returns is taken for one.
//
// Script code runs only through InvokeFunctionCollecting and ConstructCollecting; whatever a step
// needs after such a call is held in handles first.
#include "es/Promise.h"

#include <cstdint>

#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/Property.h"
#include "twvm/QuickSort.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kTypeErrorText = "type error";
constexpr const char* kExpectedObject = "expected object";

constexpr int32_t kPending = 0, kFulfilled = 1, kRejected = 2;
constexpr int32_t kReactionFulfill = 1, kReactionReject = 2;

struct PromiseAtoms {
    uint32_t state;             // "[[PromiseState]]"
    uint32_t result;            // "[[PromiseResult]]"
    uint32_t fulfillReactions;  // "[[PromiseFulfillReactions]]"
    uint32_t rejectReactions;   // "[[PromiseRejectReactions]]"
    uint32_t isHandled;         // "[[PromiseIsHandled]]"
    uint32_t capability;        // "[[Capability]]"
    uint32_t type;              // "[[Type]]"
    uint32_t handler;           // "[[Handler]]"
    uint32_t promise;           // "[[Promise]]"
    uint32_t resolve;           // "[[Resolve]]"
    uint32_t reject;            // "[[Reject]]"
    uint32_t alreadyResolved;   // "[[AlreadyResolved]]"
    uint32_t value;             // "[[Value]]"
    uint32_t alreadyCalled;     // "[[AlreadyCalled]]"
    uint32_t index;             // "[[Index]]"
    uint32_t values;            // "[[Values]]"
    uint32_t remaining;         // "[[RemainingElements]]"
    uint32_t constructorSlot;   // "[[Constructor]]"
    uint32_t onFinally;         // "[[OnFinally]]"
    uint32_t heldValue;         // "@@Value@@"
    uint32_t then, resolveName, constructorName, status, valueName, reason;
};
PromiseAtoms gA;

// %Promise.prototype% and %Promise% as registration left them; later changes to the globals do not
// reach them.
VXObjectBase* gPromisePrototype = nullptr;
CScriptRef* gPromiseConstructor = nullptr;

twval PromiseConstruct(twval function, twval newTarget, int32_t argc, twval* argv);

// ---- small helpers ----

// The this value of a built-in as an object; a failure is the argument error naming it.
VXObjectBase* ConvertedObject(const twval& value, const char* builtin, const char* argumentName) {
    if (VXObjectBase* o = ValueToObjectOrNull(value)) return o;
    return detail::ConvertInNativeFrame(builtin, &argumentName, [&] { return ES_ToObject(value); });
}

VXObjectBase* SelfObject(const twval& self, const char* builtin) { return ConvertedObject(self, builtin, "self"); }

// Internal slots ignore the object's extensibility: a frozen pending promise still settles.
void SetSlot(VXObjectBase* o, uint32_t atom, const twval& value) {
    if (o->extensible) {
        o->SetPropertyByAtom(atom, value);
        return;
    }
    o->extensible = 1;
    o->SetPropertyByAtom(atom, value);
    o->extensible = 0;
}

twval Slot(const VXObjectBase* o, uint32_t atom) { return UnsetToUndefined(o->GetPropertyByAtom(atom)); }

// The state a promise's slot names: 0, 1 or 2, and -1 for anything else a script stored there.
int32_t StateOf(const VXObjectBase* promise) {
    const twval v = promise->GetPropertyByAtom(gA.state);
    if (ValueIsInt32(v)) return ValueInt32(v);
    if (ValueIsDouble(v)) {
        const double d = ValueDouble(v);
        return d == 0 ? kPending : d == 1 ? kFulfilled : d == 2 ? kRejected : -1;
    }
    return -1;
}

// A record: an object without a prototype, which scripts never see.
VXObjectBase* NewRecord() { return VXObjectBase::Create(); }

// A flag object {"[[Value]]": false} that several functions share.
VXObjectBase* NewFlag() {
    VXObjectBase* flag = NewRecord();
    flag->SetPropertyByAtom(gA.value, kFalse);
    return flag;
}

// Sets the flag and says whether it was set already.
bool TestAndSet(const twval& flagValue) {
    VXObjectBase* flag = ExpectObject(flagValue, kExpectedObject);
    if (JS_ToBoolean(Slot(flag, gA.value))) return true;
    flag->SetPropertyByAtom(gA.value, kTrue);
    return false;
}

// The running native function, whose own properties hold what it captured.
CScriptRef* Callee(const twval& callee) {
    CScriptRef* f = ValueToFunction(callee);
    if (!f) JS_ThrowTypeError(kTypeErrorText);
    return f;
}

twval Call1(const twval& function, twval self, twval argument, bool collecting) {
    return InvokeFunctionCollecting(self, function, 1, &argument, collecting);
}

// Invoke(value, name, arguments): the method read through the value's object form, called with the
// value itself as this.
twval InvokeMethod(const twval& value, uint32_t atom, int32_t argc, twval* argv, bool collecting) {
    const twval method = UnsetToUndefined(ES_ToObject(value)->OpGet(atom));
    return InvokeFunctionCollecting(value, method, argc, argv, collecting);
}

twval CapabilityField(const twval& capability, uint32_t atom) {
    return Slot(ExpectObject(capability, kExpectedObject), atom);
}

// ---- settling ----

void TriggerReactions(const twval& reactions, const twval& argument, bool collecting);

// Moves a pending promise to its final state and runs the reactions registered for it.
void Settle(VXObjectBase* promise, int32_t state, const twval& value, bool collecting) {
    const twval reactions =
        promise->GetPropertyByAtom(state == kFulfilled ? gA.fulfillReactions : gA.rejectReactions);
    SetSlot(promise, gA.result, value);
    SetSlot(promise, gA.fulfillReactions, kUndefined);
    SetSlot(promise, gA.rejectReactions, kUndefined);
    SetSlot(promise, gA.state, BoxInt32(state));
    TriggerReactions(reactions, value, collecting);
}

void RunThenableJob(VXObjectBase* promise, const twval& thenable, const twval& then, bool collecting);

// The resolution steps of a resolve function, once its flag let it through.
void ResolvePromise(VXObjectBase* promise, const twval& resolution, bool collecting) {
    HandleScope held;
    held.HoldObject(promise);
    if (JS_SameValue(resolution, BoxObject(promise), 0)) {
        const twval& error = held.Hold(NewErrorValue(kTypeError, ""));
        Settle(promise, kRejected, error, collecting);
        return;
    }
    if (!JS_IsObject(resolution)) {
        Settle(promise, kFulfilled, resolution, collecting);
        return;
    }
    held.Hold(resolution);
    twval then = kUndefined;
    try {
        then = UnsetToUndefined(ES_ToObject(resolution)->OpGet(gA.then));
    } catch (const ScriptException& e) {
        const twval& reason = held.Hold(e.value);
        Settle(promise, kRejected, reason, collecting);
        return;
    }
    if (!JS_IsCallable(then)) {
        Settle(promise, kFulfilled, resolution, collecting);
        return;
    }
    RunThenableJob(promise, resolution, held.Hold(then), collecting);
}

// Resolve and reject functions of one promise: "[[Promise]]" and the shared "[[AlreadyResolved]]".
template <bool IsResolve>
twval ResolvingFunction(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    CScriptRef* f = Callee(callee);
    VXObjectBase* promise = ExpectObject(f->GetPropertyByAtom(gA.promise), kExpectedObject);
    if (TestAndSet(f->GetPropertyByAtom(gA.alreadyResolved))) return kUndefined;
    const twval argument = ArgOrUndefined(argc, argv, 0);
    if (IsResolve)
        ResolvePromise(promise, argument, call.Collecting());
    else
        Settle(promise, kRejected, argument, call.Collecting());
    return kUndefined;
}

struct ResolvingFunctions {
    CScriptRef* resolve;
    CScriptRef* reject;
};

ResolvingFunctions CreateResolvingFunctions(VXObjectBase* promise) {
    VXObjectBase* flag = NewFlag();
    CScriptRef* resolve = NewNativeFunction(ResolvingFunction<true>, 1, false, nullptr);
    CScriptRef* reject = NewNativeFunction(ResolvingFunction<false>, 1, false, nullptr);
    for (CScriptRef* f : {resolve, reject}) {
        f->SetObjectPropertyByAtom(gA.promise, promise);
        f->SetObjectPropertyByAtom(gA.alreadyResolved, flag);
    }
    return {resolve, reject};
}

// ---- jobs, run at once ----

// `then` with Promise's own species makes the derived promise without resolving functions: no
// script can reach them, and the one reaction that settles it does what they would. Such a promise
// stands in its reactions for its capability; a capability record never has a state.
bool StandsForItsCapability(const VXObjectBase* capability) { return capability->HasOwnPropertyByAtom(gA.state); }

// A reaction: the handler (or the pass-through when it has none) and then the capability's
// resolve or reject with what came of it. Errors of the capability's own functions pass on.
twval RunReactionJob(const twval& reactionValue, const twval& argument, bool collecting) {
    CheckNativeStack();
    VXObjectBase* reaction = ExpectObject(reactionValue, kExpectedObject);
    HandleScope held;
    const twval& capability = held.Hold(Slot(reaction, gA.capability));
    const twval type = Slot(reaction, gA.type);
    const twval handler = Slot(reaction, gA.handler);
    twval& handlerResult = held.Hold(argument);
    bool abrupt = false;
    if (handler == kUndefined) {
        abrupt = !(ValueIsInt32(type) && ValueInt32(type) == kReactionFulfill);
    } else {
        try {
            handlerResult = Call1(handler, kNull, argument, collecting);
        } catch (const ScriptException& e) {
            handlerResult = e.value;
            abrupt = true;
        }
    }
    if (capability == kUndefined) return kUndefined;
    VXObjectBase* record = ExpectObject(capability, kExpectedObject);
    if (StandsForItsCapability(record)) {
        // What its resolving functions would do, called once.
        if (abrupt)
            Settle(record, kRejected, handlerResult, collecting);
        else
            ResolvePromise(record, handlerResult, collecting);
        return kUndefined;
    }
    const twval settle = Slot(record, abrupt ? gA.reject : gA.resolve);
    return Call1(settle, kNull, handlerResult, collecting);
}

// A thenable: its then called with fresh resolving functions of the promise.
void RunThenableJob(VXObjectBase* promise, const twval& thenable, const twval& then, bool collecting) {
    CheckNativeStack();
    HandleScope held;
    const ResolvingFunctions fs = CreateResolvingFunctions(promise);
    const twval& resolve = held.Hold(BoxObject(fs.resolve));
    const twval& reject = held.Hold(BoxObject(fs.reject));
    try {
        twval args[2] = {resolve, reject};
        InvokeFunctionCollecting(thenable, then, 2, args, collecting);
    } catch (const ScriptException& e) {
        Call1(reject, kNull, e.value, collecting);
    }
}

void TriggerReactions(const twval& reactions, const twval& argument, bool collecting) {
    ECMAList* list = ValueAs<ECMAList>(reactions);
    if (!list) JS_ThrowTypeError(kTypeErrorText);
    // The promise let go of the list when it settled.
    HandleScope held;
    held.Hold(reactions);
    held.Hold(argument);
    for (size_t i = 0; i < list->values.size(); i++) RunReactionJob(list->values[i], argument, collecting);
}

// ---- capabilities ----

// The executor NewPromiseCapability hands a constructor: it keeps the two functions it is given.
twval CapabilitiesExecutor(twval, twval callee, int32_t argc, twval* argv) {
    VXObjectBase* record = ExpectObject(Callee(callee)->GetPropertyByAtom(gA.capability), kExpectedObject);
    if (Slot(record, gA.resolve) != kUndefined) JS_ThrowTypeError("ES2020 - 25.6.1.5.1 - 4");
    if (Slot(record, gA.reject) != kUndefined) JS_ThrowTypeError("ES2020 - 25.6.1.5.1 - 5");
    record->SetPropertyByAtom(gA.resolve, ArgOrUndefined(argc, argv, 0));
    record->SetPropertyByAtom(gA.reject, ArgOrUndefined(argc, argv, 1));
    return kUndefined;
}

VXObjectBase* NewCapabilityRecord() {
    VXObjectBase* record = NewRecord();
    record->SetPropertyByAtom(gA.promise, kUndefined);
    record->SetPropertyByAtom(gA.resolve, kUndefined);
    record->SetPropertyByAtom(gA.reject, kUndefined);
    return record;
}

// %Promise% with its own construct hook: constructing it runs no script code.
bool IsPromiseIntrinsic(const twval& constructor) {
    const CScriptRef* c = ValueToFunction(constructor);
    return c && c == gPromiseConstructor && c->constructHook == PromiseConstruct;
}

// The layout every pending promise starts in, as the four stores below make it.
ObjectShape* gPendingShape = nullptr;

VXObjectBase* NewPendingPromise(const twval& constructor) {
    VXObjectBase* promise = nullptr;
    if (IsPromiseIntrinsic(constructor)) {
        // %Promise%'s "prototype" is locked: its promises need not read it.
        promise = OrdinaryObjectCreate();
        promise->SetPrototypeRaw(BoxObject(gPromisePrototype));
    } else {
        promise = OrdinaryCreateFromConstructor(constructor, gPromisePrototype);
    }
    if (promise->slotCount == 0 && promise->shape == ObjectShape::Root()) {
        const twval values[] = {BoxInt32(kPending), BoxLeaf(ECMAList::Create()), BoxLeaf(ECMAList::Create()), kFalse};
        for (uint32_t i = 0; i < 4; i++) {
            WriteBarrierValue(promise, values[i]);
            promise->slots[i] = values[i];
        }
        promise->slotCount = 4;
        promise->shape = gPendingShape;
        return promise;
    }
    promise->SetPropertyByAtom(gA.state, BoxInt32(kPending));
    promise->SetPropertyByAtom(gA.fulfillReactions, BoxLeaf(ECMAList::Create()));
    promise->SetPropertyByAtom(gA.rejectReactions, BoxLeaf(ECMAList::Create()));
    promise->SetPropertyByAtom(gA.isHandled, kFalse);
    return promise;
}


twval NewPromiseCapability(const twval& constructor, bool collecting) {
    if (!JS_IsConstructor(constructor)) JS_ThrowTypeError("ES2020 - 25.6.1.5 - 1");
    VXObjectBase* record = NewCapabilityRecord();
    CScriptRef* c = ValueToFunction(constructor);
    if (IsPromiseIntrinsic(constructor)) {
        // What Promise's own constructor does with the executor, without the executor: no script
        // code can see the difference.
        VXObjectBase* promise = NewPendingPromise(constructor);
        const ResolvingFunctions fs = CreateResolvingFunctions(promise);
        record->SetObjectPropertyByAtom(gA.promise, promise);
        record->SetObjectPropertyByAtom(gA.resolve, fs.resolve);
        record->SetObjectPropertyByAtom(gA.reject, fs.reject);
        return BoxObject(record);
    }
    HandleScope held;
    held.HoldObject(record);
    CScriptRef* executor = NewNativeFunction(CapabilitiesExecutor, 2, false, nullptr);
    executor->SetObjectPropertyByAtom(gA.capability, record);
    twval& argument = held.Hold(BoxObject(executor));
    const twval& promise = held.Hold(ConstructCollecting(c, constructor, constructor, 1, &argument, collecting));
    if (!JS_IsCallable(Slot(record, gA.resolve))) JS_ThrowTypeError("ES2020 - 25.6.1.5 - 8");
    if (!JS_IsCallable(Slot(record, gA.reject))) JS_ThrowTypeError("ES2020 - 25.6.1.5 - 9");
    record->SetPropertyByAtom(gA.promise, promise);
    return BoxObject(record);
}

// ---- then ----

VXObjectBase* NewReaction(const twval& capability, int32_t type, const twval& handler) {
    VXObjectBase* reaction = NewRecord();
    reaction->SetPropertyByAtom(gA.capability, capability);
    reaction->SetPropertyByAtom(gA.type, BoxInt32(type));
    reaction->SetPropertyByAtom(gA.handler, JS_IsCallable(handler) ? handler : kUndefined);
    return reaction;
}

void AppendReaction(VXObjectBase* promise, uint32_t listAtom, VXObjectBase* reaction) {
    ECMAList* list = ValueAs<ECMAList>(promise->GetPropertyByAtom(listAtom));
    if (!list) JS_ThrowTypeError(kTypeErrorText);
    const twval value = BoxObject(reaction);
    WriteBarrierValue(list, value);
    list->values.push_back(value);
}

twval PerformThen(const twval& promiseValue, const twval& onFulfilled, const twval& onRejected,
                  const twval& capability, bool collecting) {
    VXObjectBase* promise = ExpectObject(promiseValue, kExpectedObject);
    HandleScope held;
    held.HoldObject(promise);
    held.Hold(capability);
    VXObjectBase* fulfill = NewReaction(capability, kReactionFulfill, onFulfilled);
    VXObjectBase* reject = NewReaction(capability, kReactionReject, onRejected);
    const int32_t state = StateOf(promise);
    if (state == kPending) {
        AppendReaction(promise, gA.fulfillReactions, fulfill);
        AppendReaction(promise, gA.rejectReactions, reject);
    } else {
        const twval& reaction = held.Hold(BoxObject(state == kFulfilled ? fulfill : reject));
        const twval& result = held.Hold(Slot(promise, gA.result));
        RunReactionJob(reaction, result, collecting);
    }
    SetSlot(promise, gA.isHandled, kTrue);
    if (capability == kUndefined) return kUndefined;
    VXObjectBase* record = ExpectObject(capability, kExpectedObject);
    return StandsForItsCapability(record) ? capability : Slot(record, gA.promise);
}

twval PromiseResolveWith(const twval& constructor, const twval& x, bool collecting) {
    HandleScope held;
    held.Hold(constructor);
    held.Hold(x);
    if (JS_IsPromise(x)) {
        const twval xConstructor = UnsetToUndefined(ES_ToObject(x)->OpGet(gA.constructorName));
        if (JS_SameValue(xConstructor, constructor, 0)) return x;
    }
    const twval& capability = held.Hold(NewPromiseCapability(constructor, collecting));
    Call1(CapabilityField(capability, gA.resolve), kNull, x, collecting);
    return CapabilityField(capability, gA.promise);
}

// ---- the constructor ----

twval PromiseCall(twval self, twval, int32_t, twval*) {
    SelfObject(self, "invoke");
    JS_ThrowReferenceError("ES2020 - 25.6.3 - p4");
}

// The prototype comes from the constructor itself; the new target is not consulted.
twval PromiseConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(newTarget, function, argc, argv);
    const twval executor = ArgOrUndefined(argc, argv, 0);
    if (executor != kUndefined && !JS_IsCallable(executor)) JS_ThrowTypeError("25.6.3.1 - 2");
    VXObjectBase* promise = NewPendingPromise(function);
    call.Handles().HoldObject(promise);
    const ResolvingFunctions fs = CreateResolvingFunctions(promise);
    const twval& resolve = call.Handles().Hold(BoxObject(fs.resolve));
    const twval& reject = call.Handles().Hold(BoxObject(fs.reject));
    try {
        // An undefined executor fails here, with "Invalid call target", and rejects the promise.
        twval args[2] = {resolve, reject};
        InvokeFunctionCollecting(kNull, executor, 2, args, call.Collecting());
    } catch (const ScriptException& e) {
        Call1(reject, kNull, e.value, call.Collecting());
    }
    return BoxObject(promise);
}

twval SpeciesGetter(twval self, twval, int32_t, twval*) { return self; }

// ---- Promise.prototype ----

VXObjectBase* RequirePromise(const twval& self, const char* builtin) {
    VXObjectBase* o = SelfObject(self, builtin);
    if (!JS_IsPromise(BoxObject(o))) JS_ThrowTypeError("ES2020 - 25.6.5.4 - 2");
    return o;
}

twval Then(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* promise = RequirePromise(self, "then");
    call.Handles().HoldObject(promise);
    const twval& c = call.Handles().Hold(JS_SpeciesConstructor(promise, BoxObject(gPromiseConstructor)));
    const twval& capability = call.Handles().Hold(IsPromiseIntrinsic(c) ? BoxObject(NewPendingPromise(c))
                                                                          : NewPromiseCapability(c, call.Collecting()));
    return PerformThen(BoxObject(promise), ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1), capability,
                       call.Collecting());
}

twval Catch(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* promise = RequirePromise(self, "catch");
    JS_SpeciesConstructor(promise, BoxObject(gPromiseConstructor));
    twval args[2] = {kUndefined, ArgOrUndefined(argc, argv, 0)};
    return InvokeMethod(self, gA.then, 2, args, call.Collecting());
}

// thenFinally and catchFinally: onFinally runs, and the value or reason is passed on once the
// promise of its result settles.
twval ValueThunk(twval, twval callee, int32_t, twval*) { return Slot(Callee(callee), gA.heldValue); }

twval Thrower(twval, twval callee, int32_t, twval*) { JS_Throw(Slot(Callee(callee), gA.heldValue)); }

template <bool IsThen>
twval FinallyFunction(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    CScriptRef* f = Callee(callee);
    const twval onFinally = Slot(f, gA.onFinally);
    const twval& c = call.Handles().Hold(Slot(f, gA.constructorSlot));
    const twval& result =
        call.Handles().Hold(InvokeFunctionCollecting(kUndefined, onFinally, 0, nullptr, call.Collecting()));
    const twval& p = call.Handles().Hold(PromiseResolveWith(c, result, call.Collecting()));
    CScriptRef* passOn = NewNativeFunction(IsThen ? ValueThunk : Thrower, 0, false, nullptr);
    passOn->SetPropertyByAtom(gA.heldValue, ArgOrUndefined(argc, argv, 0));
    twval args[2] = {BoxObject(passOn), kUndefined};
    return InvokeMethod(p, gA.then, IsThen ? 2 : 1, args, call.Collecting());
}

twval Finally(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* promise = SelfObject(self, "finally");
    call.Handles().HoldObject(promise);
    const twval c = JS_SpeciesConstructor(promise, BoxObject(gPromiseConstructor));
    const twval onFinally = ArgOrUndefined(argc, argv, 0);
    twval args[2] = {onFinally, onFinally};
    if (JS_IsCallable(onFinally)) {
        for (int i = 0; i < 2; i++) {
            CScriptRef* f = NewNativeFunction(i == 0 ? FinallyFunction<true> : FinallyFunction<false>, 1, false,
                                              nullptr);
            f->SetPropertyByAtom(gA.constructorSlot, c);
            f->SetPropertyByAtom(gA.onFinally, onFinally);
            args[i] = BoxObject(f);
        }
    }
    return InvokeMethod(BoxObject(promise), gA.then, 2, args, call.Collecting());
}

// ---- statics ----

twval Resolve(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* c = SelfObject(self, "resolve");
    return PromiseResolveWith(BoxObject(c), ArgOrUndefined(argc, argv, 0), call.Collecting());
}

twval Reject(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* c = SelfObject(self, "reject");
    const twval& capability = call.Handles().Hold(NewPromiseCapability(BoxObject(c), call.Collecting()));
    Call1(CapabilityField(capability, gA.reject), kNull, ArgOrUndefined(argc, argv, 0), call.Collecting());
    return CapabilityField(capability, gA.promise);
}

// ---- the combinators ----

// A step of the iterator that failed: the iterator is done and the error is the outcome.
struct IteratorFailure {
    twval error;
};

// IteratorStep and IteratorValue in one; false when the iterator is done. A failure of either
// marks the record done.
bool NextValue(VXObjectBase* record, twval& value, bool collecting) {
    try {
        const twval result = JS_IteratorNext(record, kUndefined, collecting);
        if (JS_IteratorComplete(result)) {
            record->SetPropertyByAtom(gIterationAtoms.done, kTrue);
            return false;
        }
        value = UnsetToUndefined(JS_IteratorValue(result));
        return true;
    } catch (const ScriptException& e) {
        record->SetPropertyByAtom(gIterationAtoms.done, kTrue);
        throw IteratorFailure{e.value};
    }
}

// An element function of all or allSettled: `Kind` 0 stores the value, 1 a fulfilled outcome and
// 2 a rejected one. When the last position is filled the capability resolves with the array.
template <int Kind>
twval ElementFunction(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    CScriptRef* f = Callee(callee);
    ECMAList* values = ValueAs<ECMAList>(f->GetPropertyByAtom(gA.values));
    if (!values) JS_ThrowTypeError(kTypeErrorText);
    if (TestAndSet(f->GetPropertyByAtom(gA.alreadyCalled))) return kUndefined;
    twval x = ArgOrUndefined(argc, argv, 0);
    if (Kind != 0) {
        VXObjectBase* outcome = OrdinaryObjectCreate();
        JS_CreateDataProperty(outcome, gA.status, BoxCString(Kind == 1 ? "fulfilled" : "rejected"));
        JS_CreateDataProperty(outcome, Kind == 1 ? gA.valueName : gA.reason, x);
        x = BoxObject(outcome);
    }
    const twval index = f->GetPropertyByAtom(gA.index);
    if (ValueIsInt32(index) && ValueInt32(index) >= 0 &&
        static_cast<size_t>(ValueInt32(index)) < values->values.size()) {
        WriteBarrierValue(values, x);
        values->values[static_cast<size_t>(ValueInt32(index))] = x;
    }
    VXObjectBase* counter = ExpectObject(f->GetPropertyByAtom(gA.remaining), kExpectedObject);
    const double remaining = JS_ToNumber(Slot(counter, gA.value)) - 1;
    counter->SetPropertyByAtom(gA.value, BoxDouble(remaining));
    if (remaining != 0) return kUndefined;
    const twval capability = f->GetPropertyByAtom(gA.capability);
    return Call1(CapabilityField(capability, gA.resolve), kNull, ECMAList::CreateArrayFromList(values),
                 call.Collecting());
}

CScriptRef* NewElementFunction(NativeFunction f, VXObjectBase* flag, int32_t index, const twval& values,
                               const twval& capability, VXObjectBase* counter) {
    CScriptRef* element = NewNativeFunction(f, 1, false, nullptr);
    element->SetObjectPropertyByAtom(gA.alreadyCalled, flag);
    element->SetPropertyByAtom(gA.index, BoxInt32(index));
    element->SetPropertyByAtom(gA.values, values);
    element->SetPropertyByAtom(gA.capability, capability);
    element->SetObjectPropertyByAtom(gA.remaining, counter);
    return element;
}

// C.resolve, which every value of the iterable goes through.
twval ResolveOf(const twval& constructor, const char* notCallable) {
    const twval resolve = UnsetToUndefined(ES_ToObject(constructor)->OpGet(gA.resolveName));
    if (!JS_IsCallable(resolve)) JS_ThrowTypeError(notCallable);
    return resolve;
}

// all (Settled false) and allSettled (Settled true) over an iterator record; every error is thrown.
template <bool Settled>
twval PerformAll(VXObjectBase* record, const twval& constructor, const twval& capability, bool collecting) {
    HandleScope held;
    const twval& values = held.Hold(BoxLeaf(ECMAList::Create()));
    VXObjectBase* counter = NewRecord();
    counter->SetPropertyByAtom(gA.value, BoxDouble(1));
    held.HoldObject(counter);
    const twval& resolve = held.Hold(ResolveOf(constructor, "ES2020 - 25.6.4.1.1 - 6"));
    twval& nextValue = held.Hold(kUndefined);
    twval& nextPromise = held.Hold(kUndefined);
    const twval& capabilityReject = held.Hold(CapabilityField(capability, gA.reject));
    for (int32_t index = 0;; index++) {
        if (!NextValue(record, nextValue, collecting)) {
            counter->SetPropertyByAtom(gA.value, BoxDouble(JS_ToNumber(Slot(counter, gA.value)) - 1));
            if (JS_ToNumber(Slot(counter, gA.value)) == 0)
                Call1(CapabilityField(capability, gA.resolve), kNull,
                      ECMAList::CreateArrayFromList(ValueAs<ECMAList>(values)), collecting);
            return CapabilityField(capability, gA.promise);
        }
        ECMAList* list = ValueAs<ECMAList>(values);
        list->values.push_back(kUndefined);
        nextPromise = Call1(resolve, constructor, nextValue, collecting);
        // The then method is read before it runs: nothing collects between here and the call,
        // which holds its arguments.
        VXObjectBase* flag = NewFlag();
        twval args[2] = {kUndefined, capabilityReject};
        if (Settled) {
            args[0] = BoxObject(NewElementFunction(ElementFunction<1>, flag, index, values, capability, counter));
            args[1] = BoxObject(NewElementFunction(ElementFunction<2>, flag, index, values, capability, counter));
        } else {
            args[0] = BoxObject(NewElementFunction(ElementFunction<0>, flag, index, values, capability, counter));
        }
        counter->SetPropertyByAtom(gA.value, BoxDouble(JS_ToNumber(Slot(counter, gA.value)) + 1));
        InvokeMethod(nextPromise, gA.then, 2, args, collecting);
    }
}

// race over an iterator record. Only the iterator's own failures come back as IteratorFailure;
// any other error is thrown.
twval PerformRace(VXObjectBase* record, const twval& constructor, const twval& capability, bool collecting) {
    ExpectObject(capability, kExpectedObject);
    HandleScope held;
    const twval& resolve = held.Hold(ResolveOf(constructor, "ES2020 - 25.6.4.4.1 - 4"));
    twval& nextValue = held.Hold(kUndefined);
    twval& nextPromise = held.Hold(kUndefined);
    const twval& settleResolve = held.Hold(CapabilityField(capability, gA.resolve));
    const twval& settleReject = held.Hold(CapabilityField(capability, gA.reject));
    for (;;) {
        if (!NextValue(record, nextValue, collecting)) return CapabilityField(capability, gA.promise);
        nextPromise = Call1(resolve, constructor, nextValue, collecting);
        twval callArgs[2] = {settleResolve, settleReject};
        InvokeMethod(nextPromise, gA.then, 2, callArgs, collecting);
    }
}

enum class Combinator { All, AllSettled, Race };

template <Combinator Kind>
twval CombinatorBuiltin(twval self, twval callee, int32_t argc, twval* argv) {
    constexpr const char* kName = Kind == Combinator::All ? "all" : Kind == Combinator::AllSettled ? "allSettled" : "race";
    NativeCallScope call(self, callee, argc, argv);
    const bool collecting = call.Collecting();
    VXObjectBase* c = SelfObject(self, kName);
    const twval iterable = ArgOrUndefined(argc, argv, 0);
    ConvertedObject(iterable, kName, "iterable");
    const twval& constructor = call.Handles().Hold(BoxObject(c));
    const twval& capability = call.Handles().Hold(NewPromiseCapability(constructor, collecting));
    VXObjectBase* record = nullptr;
    try {
        record = JS_GetIterator(iterable, kIteratorHintSync);
    } catch (const ScriptException& e) {
        Call1(CapabilityField(capability, gA.reject), kNull, e.value, collecting);
        return CapabilityField(capability, gA.promise);
    }
    call.Handles().HoldObject(record);
    twval& error = call.Handles().Hold(kUndefined);
    try {
        if (Kind == Combinator::Race) return PerformRace(record, constructor, capability, collecting);
        try {
            return PerformAll<Kind == Combinator::AllSettled>(record, constructor, capability, collecting);
        } catch (const ScriptException& e) {
            error = e.value;
        }
    } catch (const IteratorFailure& failure) {
        error = failure.error;
    }
    if (!JS_ToBoolean(Slot(record, gIterationAtoms.done))) {
        // Closing gives the error back, or throws what "return" threw.
        const twval completion = JS_IteratorClose(record, NewThrowCompletion(error));
        error = Slot(ExpectObject(completion, kExpectedObject), gIterationAtoms.value);
    }
    Call1(CapabilityField(capability, gA.reject), kNull, error, collecting);
    return CapabilityField(capability, gA.promise);
}

// ---- what the VM's async code calls ----

twval NewCapabilityOperation(twval constructor, bool collecting) {
    return NewPromiseCapability(constructor, collecting);
}

twval PerformThenOperation(twval promise, twval onFulfilled, twval onRejected, twval capability, bool collecting) {
    HandleScope held;
    held.Hold(promise);
    held.Hold(onFulfilled);
    held.Hold(onRejected);
    return PerformThen(promise, onFulfilled, onRejected, held.Hold(capability), collecting);
}

twval ResolveOperation(twval constructor, twval x, bool collecting) {
    return PromiseResolveWith(constructor, x, collecting);
}

// The async drivers settle their promises themselves: of %Promise%, such a promise is made without
// resolving functions, as `then` makes its derived promises.
twval NewOwnCapabilityOperation(twval constructor, bool collecting) {
    if (IsPromiseIntrinsic(constructor)) return BoxObject(NewPendingPromise(constructor));
    return NewPromiseCapability(constructor, collecting);
}

void SettleCapabilityOperation(twval capability, bool reject, twval value, bool collecting) {
    VXObjectBase* record = ExpectObject(capability, kExpectedObject);
    if (!StandsForItsCapability(record)) {
        Call1(Slot(record, reject ? gA.reject : gA.resolve), kNull, value, collecting);
        return;
    }
    // Its one owner settles it once, as the resolving functions' shared flag would allow.
    HandleScope held;
    held.HoldObject(record);
    held.Hold(value);
    if (reject)
        Settle(record, kRejected, value, collecting);
    else
        ResolvePromise(record, value, collecting);
}

twval CapabilityPromiseOperation(twval capability) {
    VXObjectBase* record = ExpectObject(capability, kExpectedObject);
    return StandsForItsCapability(record) ? capability : Slot(record, gA.promise);
}

void InternPromiseAtoms() {
    gA.state = InternAtom("[[PromiseState]]");
    gA.result = InternAtom("[[PromiseResult]]");
    gA.fulfillReactions = InternAtom("[[PromiseFulfillReactions]]");
    gA.rejectReactions = InternAtom("[[PromiseRejectReactions]]");
    gA.isHandled = InternAtom("[[PromiseIsHandled]]");
    gA.capability = InternAtom("[[Capability]]");
    gA.type = InternAtom("[[Type]]");
    gA.handler = InternAtom("[[Handler]]");
    gA.promise = InternAtom("[[Promise]]");
    gA.resolve = InternAtom("[[Resolve]]");
    gA.reject = InternAtom("[[Reject]]");
    gA.alreadyResolved = InternAtom("[[AlreadyResolved]]");
    gA.value = InternAtom("[[Value]]");
    gA.alreadyCalled = InternAtom("[[AlreadyCalled]]");
    gA.index = InternAtom("[[Index]]");
    gA.values = InternAtom("[[Values]]");
    gA.remaining = InternAtom("[[RemainingElements]]");
    gA.constructorSlot = InternAtom("[[Constructor]]");
    gA.onFinally = InternAtom("[[OnFinally]]");
    gA.heldValue = InternAtom("@@Value@@");
    gA.then = InternAtom("then");
    gA.resolveName = InternAtom("resolve");
    gA.constructorName = InternAtom("constructor");
    gA.status = InternAtom("status");
    gA.valueName = InternAtom("value");
    gA.reason = InternAtom("reason");
    gPendingShape = ShapeOfPlainProperties({gA.state, gA.fulfillReactions, gA.rejectReactions, gA.isHandled});
}

}  // namespace

void EsPromiseInit() {
    InternPromiseAtoms();
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("[[Object]]", "[[Promise]]", kAttrRegistration);
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString("Promise"), kAttrBuiltinAccessor);
    static const NativeMember kMethods[] = {
        {"catch", Catch, 1},
        {"finally", Finally, 1},
        {"then", Then, 2},
    };
    DefineNativeMembers(prototype, kMethods, kAttrBuiltinMethod);

    CScriptRef* constructor =
        DefineConstructor("[[Promise]]", PromiseCall, PromiseConstruct, 1, "Promise", kAttrBuiltinMethod);
    DefineAccessorProperty(constructor, gSymbols.species, SpeciesGetter, nullptr, "[Symbol.species]",
                           kAttrBuiltinAccessor);
    static const NativeMember kStatics[] = {
        {"all", CombinatorBuiltin<Combinator::All>, 1},
        {"allSettled", CombinatorBuiltin<Combinator::AllSettled>, 1},
        {"race", CombinatorBuiltin<Combinator::Race>, 1},
        {"reject", Reject, 1},
        {"resolve", Resolve, 1},
    };
    DefineNativeMembers(constructor, kStatics, kAttrBuiltinMethod);

    // The intrinsics: the globals' values now, whatever scripts do to the globals later.
    VXObjectBase* global = CurrentThread().globalObject;
    gPromisePrototype = ExpectObject(global->GetPropertyByName("[[Promise]]"), kExpectedObject);
    gPromiseConstructor = ValueToFunction(global->GetPropertyByName("Promise"));
    GCAddPermanentRoot(gPromisePrototype);
    GCAddPermanentRoot(gPromiseConstructor);
    InstallPromiseOperations({NewCapabilityOperation, PerformThenOperation, ResolveOperation, NewOwnCapabilityOperation,
                              SettleCapabilityOperation, CapabilityPromiseOperation});
}

}  // namespace tw
