#include "twvm/JS_Generator.h"

#include <vector>

#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Function.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kNotAGenerator = "ES2020 - Generators";
// Writable, neither enumerable nor configurable: %Generator%'s "prototype".
constexpr uint8_t kAttrWritableOnly =
    kAttrWritable | kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent;

// The state record's properties, in the order a new record gets them, which is also their slot
// order while the record keeps the shape it was made with.
enum StateField : uint32_t {
    kIndex,
    kCompleted,
    kActiveIterator,
    kReturnSet,
    kReturnValue,
    kThrowSet,
    kThrowValue,
    kStateFieldCount
};

// A generator object's properties, in the order NewGenerator stores them.
enum GeneratorField : uint32_t { kState, kContext, kFunc, kGeneratorFieldCount };

struct GeneratorAtoms {
    uint32_t generatorFields[kGeneratorFieldCount];  // "%generatorState%", "%generatorContext%", "%func%"
    uint32_t stateFields[kStateFieldCount];
    uint32_t generator, prototype, constructor;
    uint32_t next, done, value;
};
GeneratorAtoms gAtoms;

// The shapes NewGenerator gives generator objects and state records. Every step reads these
// objects, so one that still has its shape is read and written by slot; one that a script
// reshaped (deleted, redefined or added a property) takes the lookup by name, with the same result.
ObjectShape* gGeneratorShape = nullptr;
ObjectShape* gStateShape = nullptr;

// Where "%generator%" sits in closure objects of the shapes last seen: closures of different
// generator functions differ in shape, and a pipeline of generators steps several in turn. Only
// tree shapes go in: they are never freed or changed, so an entry stays true.
struct LinkSlotCache {
    static constexpr uint32_t kEntries = 8;
    struct Entry {
        const ObjectShape* shape;
        int32_t slot;
    };
    Entry entries[kEntries];
};
LinkSlotCache gLinkSlots;

// Interned by the initialisers, which every VM start runs before any generator exists.
void InternGeneratorAtoms() {
    gAtoms.generatorFields[kState] = InternAtom("%generatorState%");
    gAtoms.generatorFields[kContext] = InternAtom("%generatorContext%");
    gAtoms.generatorFields[kFunc] = InternAtom("%func%");
    gAtoms.stateFields[kIndex] = InternAtom("%generatorIndex%");
    gAtoms.stateFields[kCompleted] = InternAtom("%completed%");
    gAtoms.stateFields[kActiveIterator] = InternAtom("%activeIterator%");
    gAtoms.stateFields[kReturnSet] = InternAtom("%returnSet%");
    gAtoms.stateFields[kReturnValue] = InternAtom("%returnValue%");
    gAtoms.stateFields[kThrowSet] = InternAtom("%throwSet%");
    gAtoms.stateFields[kThrowValue] = InternAtom("%throwValue%");
    gAtoms.generator = InternAtom("%generator%");
    gAtoms.prototype = InternAtom("prototype");
    gAtoms.constructor = InternAtom("constructor");
    gAtoms.next = InternAtom("next");
    gAtoms.done = InternAtom("done");
    gAtoms.value = InternAtom("value");
    const uint32_t* g = gAtoms.generatorFields;
    const uint32_t* f = gAtoms.stateFields;
    gGeneratorShape = ShapeOfPlainProperties({g[kState], g[kContext], g[kFunc]});
    gStateShape = ShapeOfPlainProperties(
        {f[kIndex], f[kCompleted], f[kActiveIterator], f[kReturnSet], f[kReturnValue], f[kThrowSet], f[kThrowValue]});
    // A new VM may number the atoms differently.
    gLinkSlots = LinkSlotCache{};
}

// A raw own-property read that never hands out an accessor record: scripts can redefine the
// properties of a state record or of an iterator result, and a record in a register would turn
// whatever property it is stored into next into an accessor. Unset when the property is absent.
inline twval DataOnly(twval v) { return HoldsAccessorRecord(v) ? kUndefined : v; }

twval OwnData(const VXObjectBase* o, uint32_t atom) { return DataOnly(o->GetPropertyByAtom(atom)); }

// The object a value holds; anything else raises the plain Error "expected object". An accessor
// record is no object, so what comes through here needs no accessor check.
inline VXObjectBase* ObjectOrRaise(const twval& v) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return o;
    return ExpectObject(v, "expected object");
}

// A generator object's own property as it is stored (unset when absent).
inline twval GeneratorSlot(const VXObjectBase* g, GeneratorField field) {
    return g->shape == gGeneratorShape ? g->slots[field] : g->GetPropertyByAtom(gAtoms.generatorFields[field]);
}

twval GeneratorData(const VXObjectBase* g, GeneratorField field) { return DataOnly(GeneratorSlot(g, field)); }

// What the intrinsics read from a state record: absent reads as undefined.
inline twval ReadState(const VXObjectBase* state, StateField field) {
    twval v = state->shape == gStateShape ? state->slots[field] : state->GetPropertyByAtom(gAtoms.stateFields[field]);
    return UnsetToUndefined(DataOnly(v));
}

// A store into a state record, as SetPropertyByAtom makes it.
inline void WriteState(VXObjectBase* state, StateField field, twval value) {
    if (state->shape != gStateShape) {
        state->SetPropertyByAtom(gAtoms.stateFields[field], value);
    } else if (state->extensible) {
        WriteBarrierValue(state, value);
        state->slots[field] = value;
    }
}

bool IsCompleted(const VXObjectBase* state) { return ReadState(state, kCompleted) == kTrue; }

// The closure object's "%generator%" as it is stored (unset when absent).
inline twval LinkedGenerator(const VXObjectBase* closure) {
    const ObjectShape* shape = closure->shape;
    LinkSlotCache::Entry& e = gLinkSlots.entries[(reinterpret_cast<uintptr_t>(shape) >> 6) % LinkSlotCache::kEntries];
    if (e.shape == shape) return closure->slots[e.slot];
    ObjectShape::Lookup found = closure->shape->Find(gAtoms.generator);
    if (!found.found) return kUnset;
    if (shape->IsCacheable()) e = {shape, found.slot};
    return closure->slots[found.slot];
}

VXObjectBase* NewStateRecord() {
    return NewObjectOfPlainShape(gStateShape,
                                 {BoxInt32(0), kFalse, kUndefined, kFalse, kUndefined, kFalse, kUndefined});
}

VXObjectBase* NewGenerator(twval f, twval self, twval callee, VXObjectBase* prototype) {
    CScriptRef* body = ExpectFunction(f, "expected function");
    // Every generator runs on a copy of the function's closure object, which also leads the
    // intrinsics back to the generator: without one the generator could not run.
    VXObjectBase* calleeObject = ValueToObjectOrNull(callee);
    VXObjectBase* closure = calleeObject ? ValueToObjectOrNull(OwnData(calleeObject, gAtomClosure)) : nullptr;
    if (!closure) JS_ThrowTypeError("generator function has no closure object");

    CScriptRef* copy = CScriptRef::Clone(body);
    VXObjectBase* k = OrdinaryObjectCreate();
    k->CopyOwnProperties(closure);
    copy->PutOwnProperty(gAtomClosure, BoxObject(k), kAttrDefault);

    VXObjectBase* g =
        NewObjectOfPlainShape(gGeneratorShape, {BoxObject(NewStateRecord()), UnsetToUndefined(self), BoxObject(copy)});
    if (prototype) g->SetPrototypeRaw(BoxObject(prototype));
    g->extensible = 1;
    k->PutOwnProperty(gAtoms.generator, BoxObject(g), kAttrDefault);
    return g;
}

// Runs the body once: this is the generator's context when that is an object, else the generator.
// The hidden generator of an async function runs its body with the context as it stands: the body
// is the function's own, so it sees the this of the function's call.
twval RunBody(VXObjectBase* g, int32_t argc, twval* argv, bool collecting = false, bool contextAsIs = false) {
    twval context = UnsetToUndefined(GeneratorData(g, kContext));
    twval self = contextAsIs || ValueToObjectOrNull(context) ? context : BoxObject(g);
    // The body's own copy carries the generator call entry: run its code, not that entry.
    const twval body = GeneratorData(g, kFunc);
    return CallFunctionRecord(ExpectFunction(body, "Invalid call target"), self, body, argc, argv, collecting);
}

twval CallGeneratorFunction(twval self, twval callee, int32_t argc, twval* argv,
                            VXObjectBase* (*create)(twval, twval, twval)) {
    VXObjectBase* function = ExpectObject(callee, "expected object");
    VXObjectBase* prototype = ExpectObject(OwnData(function, gAtoms.prototype), "expected object");
    VXObjectBase* g = create(OwnData(prototype, gAtoms.generatorFields[kFunc]), self, callee);
    RunBody(g, argc, argv);
    return BoxObject(g);
}

twval LastArgument(int32_t argc, twval* argv) { return argc > 0 ? argv[argc - 1] : kUndefined; }

// ---- the intrinsics: argument 0 is the body's closure object ----

VXObjectBase* StateOf(int32_t argc, twval* argv) {
    VXObjectBase* closure = ObjectOrRaise(ArgOrUndefined(argc, argv, 0));
    VXObjectBase* g = ObjectOrRaise(LinkedGenerator(closure));
    return ObjectOrRaise(GeneratorSlot(g, kState));
}

twval GeneratorGetState(twval, twval, int32_t argc, twval* argv) { return BoxObject(StateOf(argc, argv)); }

twval GeneratorYield(twval, twval, int32_t argc, twval* argv) {
    WriteState(StateOf(argc, argv), kIndex, ArgOrUndefined(argc, argv, 2));
    return ArgOrUndefined(argc, argv, 1);
}

twval GeneratorComplete(twval, twval, int32_t argc, twval* argv) {
    WriteState(StateOf(argc, argv), kCompleted, kTrue);
    return kUndefined;
}

twval GeneratorGetYieldIndex(twval, twval, int32_t argc, twval* argv) { return ReadState(StateOf(argc, argv), kIndex); }

// One step of yield*: the inner iterator's next value; once the inner iterator is done, the yield
// index becomes the resume index (argument 1). The value sent to the outer generator is not passed on.
twval GeneratorYieldStar(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* s = StateOf(argc, argv);
    twval iterator = ReadState(s, kActiveIterator);
    twval next = JS_GetMethod(iterator, gAtoms.next);
    VXObjectBase* result = ExpectObject(InvokeFunction(iterator, next, 0, nullptr), "expected object");
    // A missing "done" is unset, which ToBoolean refuses with a ReferenceError.
    if (JS_ToBoolean(OwnData(result, gAtoms.done))) {
        WriteState(s, kActiveIterator, kUndefined);
        WriteState(s, kIndex, ArgOrUndefined(argc, argv, 1));
    }
    return UnsetToUndefined(OwnData(result, gAtoms.value));
}

twval GeneratorYieldStarActive(twval, twval, int32_t argc, twval* argv) {
    return BoxBool(ReadState(StateOf(argc, argv), kActiveIterator) != kUndefined);
}

twval GeneratorYieldStarActivate(twval, twval, int32_t argc, twval* argv) {
    WriteState(StateOf(argc, argv), kActiveIterator, ArgOrUndefined(argc, argv, 1));
    return kUndefined;
}

template <StateField Field>
twval GeneratorRead(twval, twval, int32_t argc, twval* argv) {
    return ReadState(StateOf(argc, argv), Field);
}

// ---- %GeneratorPrototype% and %AsyncGeneratorPrototype% ----

twval IterResult(const GeneratorStep& step) { return CreateIterResultObject(step.value, step.done); }

template <GeneratorResume Kind>
twval GeneratorMember(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    return IterResult(ResumeGenerator(self, Kind, argc, argv, call.Collecting()));
}

GeneratorStep Resume(twval generator, GeneratorResume kind, int32_t argc, twval* argv, bool collecting,
                     bool contextAsIs);

// ---- async functions and async generators ----
//
// An async body is a generator body that stops at every await as at a yield, after telling
// "%Await%" so; the drivers below resume it when the awaited promise settles. There is no job
// queue: a promise that is settled already runs a reaction inside `then`, so the body goes on at
// once; a pending one runs it inside the resolve or reject that settles it, and the rest of the
// body with it.
//
// An async function runs its body on a hidden generator, whose driver record holds it and the
// capability of the function's promise. An async generator is its own driver record: it keeps the
// requests of next, throw and return in a queue and serves them one after the other, as the
// body yields or finishes.

// The generator whose body last stopped at an await, as "%Await%" notes it right before the stop.
// A driver compares it with its own generator when the body returns, and clears it.
thread_local const VXObjectBase* gAwaitingGenerator = nullptr;

// What a driver does next. The reactions of an awaited promise carry one for each outcome.
enum AsyncStep : int32_t {
    kAsyncServeQueue,    // async generator: serve the first request unless the body runs
    kAsyncBodyNext,      // resume the body with a value
    kAsyncBodyThrow,     // resume the body with a throw
    kAsyncYielded,       // the yielded value settled: fulfil the first request, not done
    kAsyncReturned,      // the final value settled: fulfil the first request, done
    kAsyncReturnFailed,  // the final value was rejected: reject the first request
};

struct AsyncAtoms {
    uint32_t driver, step, generator, capability;
    uint32_t queueHead, queueTail, running;
    uint32_t kind, value, nextRequest;
    uint32_t promise, resolve, reject, promiseConstructor;
    uint32_t promiseState, promiseResult, promiseIsHandled;
};
AsyncAtoms gAsync;
// The shape of an async function's driver record: "%generator%", "%capability%".
ObjectShape* gDriverShape = nullptr;

void InternAsyncAtoms() {
    gAsync.driver = InternAtom("%driver%");
    gAsync.step = InternAtom("%step%");
    gAsync.generator = InternAtom("%generator%");
    gAsync.capability = InternAtom("%capability%");
    gAsync.queueHead = InternAtom("%queueHead%");
    gAsync.queueTail = InternAtom("%queueTail%");
    gAsync.running = InternAtom("%running%");
    gAsync.kind = InternAtom("%kind%");
    gAsync.value = InternAtom("%value%");
    gAsync.nextRequest = InternAtom("%nextRequest%");
    gAsync.promise = InternAtom("[[Promise]]");
    gAsync.resolve = InternAtom("[[Resolve]]");
    gAsync.reject = InternAtom("[[Reject]]");
    gAsync.promiseConstructor = InternAtom("Promise");
    gAsync.promiseState = InternAtom("[[PromiseState]]");
    gAsync.promiseResult = InternAtom("[[PromiseResult]]");
    gAsync.promiseIsHandled = InternAtom("[[PromiseIsHandled]]");
    gDriverShape = ShapeOfPlainProperties({gAsync.generator, gAsync.capability});
}

// A driving loop on the native stack. While it attaches reactions to an awaited promise, a
// reaction that runs at once (the promise was settled) hands its step back to the loop instead of
// driving anew inside it: a body awaiting settled promises in a loop then runs at a fixed depth.
struct AsyncFrame {
    const VXObjectBase* driver;
    bool inThen;
    bool pending;
    AsyncStep step;
    twval* value;  // a handle slot of the loop
    AsyncFrame* outer;
};
thread_local AsyncFrame* gAsyncFrames = nullptr;

// What one step leaves to do: nothing, or wait for a promise with a step for each outcome; a step
// may also go straight on with another.
struct AsyncNext {
    enum Kind { kStop, kAwait, kGoOn } kind;
    twval promise;
    AsyncStep onFulfilled, onRejected;
    AsyncStep step;  // kGoOn
    twval value;     // kGoOn
};

AsyncNext Stop() { return {AsyncNext::kStop, kUndefined, kAsyncBodyNext, kAsyncBodyNext, kAsyncBodyNext, kUndefined}; }
AsyncNext GoOn(AsyncStep step, twval value) { return {AsyncNext::kGoOn, kUndefined, step, step, step, value}; }

twval PromiseConstructor() { return CurrentThread().globalObject->GetPropertyByAtom(gAsync.promiseConstructor); }

// The awaited value as a promise of %Promise%; what that raises goes back into the body.
//
// Where the outcome is known already the driver goes straight on with it: a value that is no object
// becomes a fulfilled promise that nothing else sees, and a settled promise runs the reaction that
// `then` would give it at once, which only marks the promise handled first. Both end exactly as
// the reactions would, without making them.
AsyncNext AwaitValue(twval value, AsyncStep onFulfilled, AsyncStep onRejected, AsyncStep onRaise) {
    if (!JS_IsObject(value)) return GoOn(onFulfilled, value);
    twval promise = kUndefined;
    try {
        promise = PromiseResolve(PromiseConstructor(), value);
    } catch (const ScriptException& e) {
        return GoOn(onRaise, e.value);
    }
    if (VXObjectBase* p = ValueToObjectOrNull(promise)) {
        const twval state = p->GetPropertyByAtom(gAsync.promiseState);
        if (state == BoxInt32(1) || state == BoxInt32(2)) {
            p->SetPropertyByAtom(gAsync.promiseIsHandled, kTrue);
            const twval result = UnsetToUndefined(p->GetPropertyByAtom(gAsync.promiseResult));
            return GoOn(state == BoxInt32(1) ? onFulfilled : onRejected, result);
        }
    }
    return {AsyncNext::kAwait, promise, onFulfilled, onRejected, kAsyncBodyNext, kUndefined};
}

// Settles the capability of an async function's promise or of an async generator's request, which
// runs the reactions of its promise. The caller holds the capability.
void SettleCapability(twval capability, uint32_t settler, twval value, bool collecting) {
    JS_SettlePromiseCapability(capability, settler == gAsync.reject, value, collecting);
}

twval CapabilityPromise(twval capability) { return JS_CapabilityPromise(capability); }

// Runs the body once; true in `awaited` when it stopped at an await.
GeneratorStep RunAsyncBody(VXObjectBase* g, GeneratorResume kind, twval value, int32_t argc, twval* argv,
                           bool collecting, bool contextAsIs, bool* awaited) {
    twval argument = value;
    gAwaitingGenerator = nullptr;
    GeneratorStep step = kind == GeneratorResume::kNext && argv
                             ? Resume(BoxObject(g), kind, argc, argv, collecting, contextAsIs)
                             : Resume(BoxObject(g), kind, 1, &argument, collecting, contextAsIs);
    *awaited = !step.done && gAwaitingGenerator == g;
    gAwaitingGenerator = nullptr;
    return step;
}

// ---- the async function's steps; the driver record holds "%generator%" and "%capability%" ----

AsyncNext AsyncFunctionStep(VXObjectBase* driver, AsyncStep step, twval value, int32_t argc, twval* argv,
                            bool collecting) {
    VXObjectBase* g = ObjectOrRaise(driver->GetPropertyByAtom(gAsync.generator));
    const twval capability = driver->GetPropertyByAtom(gAsync.capability);
    GeneratorStep result{kUndefined, false};
    bool awaited = false;
    try {
        const GeneratorResume kind = step == kAsyncBodyThrow ? GeneratorResume::kThrow : GeneratorResume::kNext;
        result = RunAsyncBody(g, kind, value, argc, argv, collecting, true, &awaited);
    } catch (const ScriptException& e) {
        SettleCapability(capability, gAsync.reject, e.value, collecting);
        return Stop();
    }
    if (result.done) {
        SettleCapability(capability, gAsync.resolve, result.value, collecting);
        return Stop();
    }
    return AwaitValue(result.value, kAsyncBodyNext, kAsyncBodyThrow, kAsyncBodyThrow);
}

// ---- the async generator's request queue, kept on the generator ----

VXObjectBase* FirstRequest(VXObjectBase* g) { return ValueToObjectOrNull(g->GetPropertyByAtom(gAsync.queueHead)); }

void Enqueue(VXObjectBase* g, GeneratorResume kind, twval value, twval capability) {
    VXObjectBase* request = OrdinaryObjectCreate();
    request->PutOwnProperty(gAsync.kind, BoxInt32(static_cast<int32_t>(kind)), kAttrDefault);
    request->PutOwnProperty(gAsync.value, value, kAttrDefault);
    request->PutOwnProperty(gAsync.capability, capability, kAttrDefault);
    VXObjectBase* tail = ValueToObjectOrNull(g->GetPropertyByAtom(gAsync.queueTail));
    if (tail && FirstRequest(g))
        tail->PutOwnProperty(gAsync.nextRequest, BoxObject(request), kAttrDefault);
    else
        g->PutOwnProperty(gAsync.queueHead, BoxObject(request), kAttrDefault);
    g->PutOwnProperty(gAsync.queueTail, BoxObject(request), kAttrDefault);
}

// Takes the first request off the queue and settles its promise.
void CompleteRequest(VXObjectBase* g, uint32_t settler, twval value, bool collecting) {
    VXObjectBase* request = FirstRequest(g);
    if (!request) return;
    HandleScope handles;
    const twval& capability = handles.Hold(request->GetPropertyByAtom(gAsync.capability));
    twval next = request->GetPropertyByAtom(gAsync.nextRequest);
    g->PutOwnProperty(gAsync.queueHead, ValueToObjectOrNull(next) ? next : kUndefined, kAttrDefault);
    SettleCapability(capability, settler, value, collecting);
}

bool IsRunning(VXObjectBase* g) { return g->GetPropertyByAtom(gAsync.running) == kTrue; }
void SetRunning(VXObjectBase* g, bool running) { g->PutOwnProperty(gAsync.running, BoxBool(running), kAttrDefault); }

AsyncNext RunAsyncGeneratorBody(VXObjectBase* g, GeneratorResume kind, twval value, bool collecting) {
    SetRunning(g, true);
    GeneratorStep result{kUndefined, false};
    bool awaited = false;
    try {
        result = RunAsyncBody(g, kind, value, 0, nullptr, collecting, false, &awaited);
    } catch (const ScriptException& e) {
        SetRunning(g, false);
        CompleteRequest(g, gAsync.reject, e.value, collecting);
        return GoOn(kAsyncServeQueue, kUndefined);
    }
    if (awaited) return AwaitValue(result.value, kAsyncBodyNext, kAsyncBodyThrow, kAsyncBodyThrow);
    // A yielded value and the final one are awaited before the request is fulfilled with them.
    if (!result.done) return AwaitValue(result.value, kAsyncYielded, kAsyncBodyThrow, kAsyncBodyThrow);
    return AwaitValue(result.value, kAsyncReturned, kAsyncReturnFailed, kAsyncReturnFailed);
}

AsyncNext AsyncGeneratorStep(VXObjectBase* g, AsyncStep step, twval value, bool collecting) {
    switch (step) {
        case kAsyncBodyNext:
            return RunAsyncGeneratorBody(g, GeneratorResume::kNext, value, collecting);
        case kAsyncBodyThrow:
            return RunAsyncGeneratorBody(g, GeneratorResume::kThrow, value, collecting);
        case kAsyncYielded:
        case kAsyncReturned:
            SetRunning(g, false);
            CompleteRequest(g, gAsync.resolve, CreateIterResultObject(value, step == kAsyncReturned), collecting);
            return GoOn(kAsyncServeQueue, kUndefined);
        case kAsyncReturnFailed:
            SetRunning(g, false);
            CompleteRequest(g, gAsync.reject, value, collecting);
            return GoOn(kAsyncServeQueue, kUndefined);
        case kAsyncServeQueue:
            break;
    }
    VXObjectBase* request = FirstRequest(g);
    if (!request || IsRunning(g)) return Stop();
    const auto kind = static_cast<GeneratorResume>(JS_ToInt32(request->GetPropertyByAtom(gAsync.kind)));
    const twval argument = UnsetToUndefined(request->GetPropertyByAtom(gAsync.value));
    VXObjectBase* s = ObjectOrRaise(GeneratorSlot(g, kState));
    if (!IsCompleted(s)) return RunAsyncGeneratorBody(g, kind, argument, collecting);
    // A finished generator answers at once, except that a return awaits its value.
    switch (kind) {
        case GeneratorResume::kNext:
            CompleteRequest(g, gAsync.resolve, CreateIterResultObject(kUndefined, true), collecting);
            return GoOn(kAsyncServeQueue, kUndefined);
        case GeneratorResume::kThrow:
            CompleteRequest(g, gAsync.reject, argument, collecting);
            return GoOn(kAsyncServeQueue, kUndefined);
        case GeneratorResume::kReturn:
            SetRunning(g, true);
            return AwaitValue(argument, kAsyncReturned, kAsyncReturnFailed, kAsyncReturnFailed);
    }
    return Stop();
}

twval AsyncReaction(twval self, twval callee, int32_t argc, twval* argv);

CScriptRef* NewAsyncReaction(VXObjectBase* driver, AsyncStep step) {
    CScriptRef* f = NewNativeFunction(AsyncReaction, 1, false, "");
    f->PutOwnProperty(gAsync.driver, BoxObject(driver), kAttrDefault);
    f->PutOwnProperty(gAsync.step, BoxInt32(step), kAttrDefault);
    return f;
}

// Drives an async function (its driver record holds a capability) or an async generator from one
// step until it waits for a pending promise or has nothing left to do.
void Drive(VXObjectBase* driver, AsyncStep step, twval value, int32_t argc, twval* argv, bool collecting) {
    HandleScope handles;
    handles.HoldObject(driver);
    twval& current = handles.Hold(value);
    twval& promise = handles.Hold(kUndefined);
    twval& onFulfilled = handles.Hold(kUndefined);
    twval& onRejected = handles.Hold(kUndefined);
    const bool isFunction = driver->HasOwnPropertyByAtom(gAsync.capability);
    AsyncFrame frame{driver, false, false, step, &current, gAsyncFrames};
    struct Link {
        AsyncFrame* frame;
        explicit Link(AsyncFrame* f) : frame(f) { gAsyncFrames = f; }
        ~Link() { gAsyncFrames = frame->outer; }
    } link(&frame);
    for (;;) {
        AsyncNext next = isFunction ? AsyncFunctionStep(driver, step, current, argc, argv, collecting)
                                    : AsyncGeneratorStep(driver, step, current, collecting);
        argv = nullptr;  // the call's arguments go to the first run only
        argc = 0;
        if (next.kind == AsyncNext::kStop) return;
        if (next.kind == AsyncNext::kGoOn) {
            step = next.step;
            current = next.value;
            continue;
        }
        promise = next.promise;
        onFulfilled = BoxObject(NewAsyncReaction(driver, next.onFulfilled));
        onRejected = BoxObject(NewAsyncReaction(driver, next.onRejected));
        frame.inThen = true;
        frame.pending = false;
        PerformPromiseThen(promise, onFulfilled, onRejected, kUndefined, collecting);
        frame.inThen = false;
        if (!frame.pending) return;
        step = frame.step;
    }
}

// A reaction of an awaited promise: the driver's next step with the promise's value or reason.
twval AsyncReaction(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* f = ObjectOrRaise(callee);
    VXObjectBase* driver = ObjectOrRaise(f->GetPropertyByAtom(gAsync.driver));
    const auto step = static_cast<AsyncStep>(JS_ToInt32(f->GetPropertyByAtom(gAsync.step)));
    const twval value = ArgOrUndefined(argc, argv, 0);
    for (AsyncFrame* frame = gAsyncFrames; frame; frame = frame->outer) {
        if (frame->driver != driver || !frame->inThen) continue;
        frame->pending = true;
        frame->step = step;
        *frame->value = value;
        return kUndefined;
    }
    Drive(driver, step, value, 0, nullptr, call.Collecting());
    return kUndefined;
}

// "@@AsyncFunctionStart@@" (body, this, rest, leading...): the call of an async function. body is
// the generator function compiled from the async body; the call's arguments are the leading ones
// followed by the elements of the rest array. Returns the function's promise.
twval AsyncFunctionStart(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    const twval body = ArgOrUndefined(argc, argv, 0);
    std::vector<twval> arguments;
    call.Handles().HoldVector(arguments);
    for (int32_t i = 3; i < argc; i++) arguments.push_back(argv[i]);
    if (VXArray* rest = ScriptArrayOf(ArgOrUndefined(argc, argv, 2))) {
        for (uint64_t i = 0; i < rest->Length(); i++) arguments.push_back(UnsetToUndefined(rest->Get(i)));
    }
    const twval capability = JS_NewOwnPromiseCapability(PromiseConstructor());
    call.Handles().Hold(capability);
    VXObjectBase* function = ExpectObject(body, "expected object");
    VXObjectBase* prototype = ExpectObject(OwnData(function, gAtoms.prototype), "expected object");
    VXObjectBase* g = CreateGenerator(OwnData(prototype, gAtoms.generatorFields[kFunc]),
                                      ArgOrUndefined(argc, argv, 1), body);
    VXObjectBase* driver = NewObjectOfPlainShape(gDriverShape, {BoxObject(g), capability});
    Drive(driver, kAsyncBodyNext, kUndefined, static_cast<int32_t>(arguments.size()), arguments.data(),
          call.Collecting());
    return CapabilityPromise(capability);
}

// next, throw and return of async generators: the request joins the queue, which is served at
// once unless the body is running or waits for a promise. The request's promise is returned.
template <GeneratorResume Kind>
twval AsyncGeneratorMember(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* g = ObjectOrRaise(self);
    if (!ValueToObjectOrNull(GeneratorSlot(g, kState))) JS_ThrowTypeError(kNotAGenerator);
    const twval capability = JS_NewOwnPromiseCapability(PromiseConstructor());
    call.Handles().Hold(capability);
    Enqueue(g, Kind, ArgOrUndefined(argc, argv, 0), capability);
    if (!IsRunning(g)) Drive(g, kAsyncServeQueue, kUndefined, 0, nullptr, call.Collecting());
    return CapabilityPromise(capability);
}

struct PrototypeMembers {
    NativeFunction next, throwMember, returnMember;
};

// The prototype of generator objects and the %Generator% object above it, linked both ways; both
// are permanent roots because the intrinsics table points at them.
void MakeGeneratorObjects(VXObjectBase* iteratorPrototype, const char* tag, const PrototypeMembers& members,
                          VXObjectBase** generatorPrototype, VXObjectBase** generator) {
    VXObjectBase* prototype = OrdinaryObjectCreate();
    GCAddPermanentRoot(prototype);
    if (iteratorPrototype) prototype->SetPrototypeRaw(BoxObject(iteratorPrototype));
    prototype->extensible = 1;
    DefineNativeFunction(prototype, gAtoms.next, members.next, 1, "next", kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("throw"), members.throwMember, 1, "throw", kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("return"), members.returnMember, 1, "return", kAttrHidden);
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString(tag), kAttrConfigurableOnly);

    VXObjectBase* g = OrdinaryObjectCreate();
    GCAddPermanentRoot(g);
    g->SetPrototypeRaw(gIntrinsics.functionPrototype ? BoxObject(gIntrinsics.functionPrototype) : kUnset);
    g->PutObjectPropertyByAtom(gAtoms.prototype, prototype, kAttrWritableOnly);
    prototype->PutObjectPropertyByAtom(gAtoms.constructor, g, kAttrConfigurableOnly);

    *generatorPrototype = prototype;
    *generator = g;
}

// A native constructor whose calls go through `callEntry`.
CScriptRef* MakeGeneratorFunctionConstructor(const char* name, NativeFunction callEntry, NativeFunction constructHook,
                                             VXObjectBase* generator, VXObjectBase* prototypeOfConstructor) {
    CScriptRef* f = NewNativeFunction(callEntry, 1, false, name);
    f->callEntry = callEntry;
    f->constructHook = constructHook;
    f->PutObjectPropertyByAtom(gAtoms.prototype, generator, kAttrLocked);
    if (prototypeOfConstructor) f->SetPrototypeRaw(BoxObject(prototypeOfConstructor));
    generator->PutObjectPropertyByAtom(gAtoms.constructor, f, kAttrConfigurableOnly);
    return f;
}

VXObjectBase* GlobalFunctionConstructor() {
    return ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("Function"));
}

}  // namespace

VXObjectBase* CreateGenerator(twval f, twval self, twval callee) {
    return NewGenerator(f, self, callee, gIntrinsics.generatorPrototype);
}

VXObjectBase* CreateAsyncGenerator(twval f, twval self, twval callee) {
    return NewGenerator(f, self, callee, gIntrinsics.asyncGeneratorPrototype);
}

twval GeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv) {
    return CallGeneratorFunction(self, callee, argc, argv, CreateGenerator);
}

twval AsyncGeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv) {
    return CallGeneratorFunction(self, callee, argc, argv, CreateAsyncGenerator);
}

twval GeneratorFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    return BoxObject(CreateGenerator(LastArgument(argc, argv), function, newTarget));
}

twval AsyncGeneratorFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    return BoxObject(CreateAsyncGenerator(LastArgument(argc, argv), function, newTarget));
}

GeneratorStep ResumeGenerator(twval generator, GeneratorResume kind, int32_t argc, twval* argv, bool collecting) {
    return Resume(generator, kind, argc, argv, collecting, false);
}

void NoteAwait(twval closure) {
    VXObjectBase* k = ValueToObjectOrNull(closure);
    if (!k) return;
    gAwaitingGenerator = ValueToObjectOrNull(LinkedGenerator(k));
}

namespace {

GeneratorStep Resume(twval generator, GeneratorResume kind, int32_t argc, twval* argv, bool collecting,
                     bool contextAsIs) {
    VXObjectBase* g = ObjectOrRaise(generator);
    VXObjectBase* s = ValueToObjectOrNull(GeneratorSlot(g, kState));
    if (!s) JS_ThrowTypeError(kNotAGenerator);
    const twval argument = ArgOrUndefined(argc, argv, 0);
    switch (kind) {
        case GeneratorResume::kNext:
            if (IsCompleted(s)) return {kUndefined, true};
            break;
        case GeneratorResume::kThrow:
            // A completed generator's body runs too: it decides what a late throw does.
            WriteState(s, kThrowSet, kTrue);
            WriteState(s, kThrowValue, argument);
            argc = 0;
            break;
        case GeneratorResume::kReturn:
            if (IsCompleted(s)) return {argument, true};
            WriteState(s, kReturnSet, kTrue);
            WriteState(s, kReturnValue, argument);
            argc = 0;
            break;
    }
    twval result = RunBody(g, argc, argc ? argv : nullptr, collecting, contextAsIs);
    return {UnsetToUndefined(result), IsCompleted(s)};
}

}  // namespace

void RegisterGeneratorIntrinsics(VXObjectBase* global) {
    static const NativeMember kIntrinsics[] = {
        {"@@GeneratorGetState@@", GeneratorGetState, 1},
        {"@@GeneratorYield@@", GeneratorYield, 3},
        {"@@GeneratorComplete@@", GeneratorComplete, 1},
        {"@@GeneratorGetYieldIndex@@", GeneratorGetYieldIndex, 1},
        {"@@GeneratorYieldStar@@", GeneratorYieldStar, 2},
        {"@@GeneratorYieldStarActive@@", GeneratorYieldStarActive, 1},
        {"@@GeneratorYieldStarActivate@@", GeneratorYieldStarActivate, 2},
        {"@@GeneratorIsReturnSet@@", GeneratorRead<kReturnSet>, 2},
        {"@@GeneratorGetReturnValue@@", GeneratorRead<kReturnValue>, 2},
        {"@@GeneratorIsThrowSet@@", GeneratorRead<kThrowSet>, 2},
        {"@@GeneratorGetThrowValue@@", GeneratorRead<kThrowValue>, 2},
        {"@@AsyncFunctionStart@@", AsyncFunctionStart, 3},
    };
    for (const NativeMember& i : kIntrinsics) {
        CScriptRef* f = DefineNativeFunction(global, InternAtom(i.name), i.function, i.length, i.name, kAttrDefault);
        // Called directly: they ignore this, and only "@@GeneratorYieldStar@@" calls out, where the
        // current function matters to what it calls.
        if (i.function != GeneratorYieldStar && i.function != AsyncFunctionStart) f->callEntry = i.function;
    }
}

void GeneratorInit() {
    InternGeneratorAtoms();
    InternAsyncAtoms();
    VXObjectBase* prototype = nullptr;
    VXObjectBase* generator = nullptr;
    MakeGeneratorObjects(gIntrinsics.iteratorPrototype, "Generator",
                         {GeneratorMember<GeneratorResume::kNext>, GeneratorMember<GeneratorResume::kThrow>,
                          GeneratorMember<GeneratorResume::kReturn>},
                         &prototype, &generator);
    CScriptRef* function = MakeGeneratorFunctionConstructor(
        "GeneratorFunction", GeneratorFunctionCall, GeneratorFunctionConstruct, generator, GlobalFunctionConstructor());
    gIntrinsics.generatorPrototype = prototype;
    gIntrinsics.generatorFunctionPrototype = generator;
    gIntrinsics.generatorCall = GeneratorFunctionCall;

    VXObjectBase* global = CurrentThread().globalObject;
    global->PutObjectPropertyByName("%Generator%", generator, kAttrHidden);
    global->PutObjectPropertyByName("%GeneratorFunction%", function, kAttrHidden);
    global->PutObjectPropertyByName("%GeneratorPrototype%", prototype, kAttrHidden);
}

void AsyncFunctionInit() {
    InternGeneratorAtoms();
    InternAsyncAtoms();
    CScriptRef* prototype = NewNativeFunction(F_Function, 0, false, "");
    GCAddPermanentRoot(prototype);
    prototype->extensible = 1;
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString("AsyncFunction"), kAttrConfigurableOnly);

    // Calling or constructing AsyncFunction makes a new empty object.
    CScriptRef* function = NewNativeFunction(NewObjectConstructHook, 1, true, "AsyncFunction");
    function->callEntry = NewObjectConstructHook;
    function->PutObjectPropertyByAtom(gAtoms.prototype, prototype, kAttrLocked);
    prototype->PutObjectPropertyByAtom(gAtoms.constructor, function, kAttrHidden);
    if (VXObjectBase* functionConstructor = GlobalFunctionConstructor())
        function->SetPrototypeRaw(BoxObject(functionConstructor));
    gIntrinsics.asyncFunctionPrototype = prototype;
}

void AsyncGeneratorInit() {
    InternGeneratorAtoms();
    InternAsyncAtoms();
    VXObjectBase* prototype = nullptr;
    VXObjectBase* generator = nullptr;
    MakeGeneratorObjects(gIntrinsics.asyncIteratorPrototype, "AsyncGenerator",
                         {AsyncGeneratorMember<GeneratorResume::kNext>, AsyncGeneratorMember<GeneratorResume::kThrow>,
                          AsyncGeneratorMember<GeneratorResume::kReturn>},
                         &prototype, &generator);
    CScriptRef* function =
        MakeGeneratorFunctionConstructor("AsyncGeneratorFunction", GeneratorFunctionCall,
                                         AsyncGeneratorFunctionConstruct, generator, gIntrinsics.functionPrototype);
    gIntrinsics.asyncGeneratorPrototype = prototype;
    gIntrinsics.asyncGeneratorFunctionPrototype = generator;
    gIntrinsics.asyncGeneratorCall = AsyncGeneratorFunctionCall;

    VXObjectBase* global = CurrentThread().globalObject;
    global->PutObjectPropertyByName("%AsyncGenerator%", generator, kAttrHidden);
    global->PutObjectPropertyByName("%AsyncGeneratorPrototype%", prototype, kAttrHidden);
    global->PutObjectPropertyByName("%AsyncGeneratorFunction%", function, kAttrHidden);
}

}  // namespace tw
