#include "twvm/JS_Generator.h"

#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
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
twval RunBody(VXObjectBase* g, int32_t argc, twval* argv, bool collecting = false) {
    twval context = GeneratorData(g, kContext);
    twval self = ValueToObjectOrNull(context) ? context : BoxObject(g);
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

template <GeneratorResume Kind>
twval AsyncGeneratorMember(twval self, twval, int32_t argc, twval* argv) {
    return JS_PromiseResolve(IterResult(ResumeGenerator(self, Kind, argc, argv)));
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
    twval result = RunBody(g, argc, argc ? argv : nullptr, collecting);
    return {UnsetToUndefined(result), IsCompleted(s)};
}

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
    };
    for (const NativeMember& i : kIntrinsics) {
        CScriptRef* f = DefineNativeFunction(global, InternAtom(i.name), i.function, i.length, i.name, kAttrDefault);
        // Called directly: they ignore this, and only "@@GeneratorYieldStar@@" calls out, where the
        // current function matters to what it calls.
        if (i.function != GeneratorYieldStar) f->callEntry = i.function;
    }
}

void GeneratorInit() {
    InternGeneratorAtoms();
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
