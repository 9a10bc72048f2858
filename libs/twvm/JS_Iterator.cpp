#include "twvm/JS_Iterator.h"

#include <optional>
#include <string>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/PromiseOps.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kExpectedObject = "expected object";

// The names this file reads and writes, interned once by the iterator prototypes' init.
struct IteratorAtoms {
    uint32_t iteratedArrayLike;   // "[[IteratedArrayLike]]"
    uint32_t nextIndex;           // "[[ArrayLikeNextIndex]]"
    uint32_t kind;                // "[[ArrayLikeIterationKind]]"
    uint32_t typedArrayName;      // "[[TypedArrayName]]"
    uint32_t arrayLength;         // "[[ArrayLength]]"
    uint32_t viewedArrayBuffer;   // "[[ViewedArrayBuffer]]"
    uint32_t promise;             // "[[Promise]]"
    uint32_t resolve;             // "[[Resolve]]"
    uint32_t reject;              // "[[Reject]]"
    uint32_t promiseConstructor;  // "Promise"
};
IteratorAtoms gAtoms;
// The shape JS_CreateArrayIterator gives: the three slots in the order above.
ObjectShape* gArrayIteratorShape = nullptr;
constexpr int32_t kIteratedSlot = 0, kIndexSlot = 1, kKindSlot = 2;

// The original %ArrayIteratorPrototype%.next; kept alive for good, so no other object can take
// its address.
CScriptRef* gArrayIteratorNext = nullptr;

void InitAtoms() {
    gAtoms.iteratedArrayLike = InternAtom("[[IteratedArrayLike]]");
    gAtoms.nextIndex = InternAtom("[[ArrayLikeNextIndex]]");
    gAtoms.kind = InternAtom("[[ArrayLikeIterationKind]]");
    gAtoms.typedArrayName = InternAtom("[[TypedArrayName]]");
    gAtoms.arrayLength = InternAtom("[[ArrayLength]]");
    gAtoms.viewedArrayBuffer = InternAtom("[[ViewedArrayBuffer]]");
    gAtoms.promise = InternAtom("[[Promise]]");
    gAtoms.resolve = InternAtom("[[Resolve]]");
    gAtoms.reject = InternAtom("[[Reject]]");
    gAtoms.promiseConstructor = InternAtom("Promise");
    gArrayIteratorShape = ShapeOfPlainProperties({gAtoms.iteratedArrayLike, gAtoms.nextIndex, gAtoms.kind});
}

// An own property of an Array Iterator: by slot while it has the shape it was made with.
twval ReadIteratorSlot(VXObjectBase* iterator, int32_t slot, uint32_t atom) {
    return iterator->shape == gArrayIteratorShape ? iterator->slots[slot] : iterator->GetPropertyByAtom(atom);
}

// Stores the index or the end mark, which are never traced values, so no barrier is due. The
// bracketed properties are the iterator's own state: an iterator whose extensions a script
// stopped, or that it froze, still advances (a refused store would make it yield its first
// element forever).
void WriteIteratorSlot(VXObjectBase* iterator, int32_t slot, uint32_t atom, twval value) {
    if (iterator->shape == gArrayIteratorShape) {
        iterator->slots[slot] = value;
        return;
    }
    const uint8_t extensible = iterator->extensible;
    iterator->extensible = 1;
    iterator->SetPropertyByAtom(atom, value);
    iterator->extensible = extensible;
}

VXObjectBase* NewPrototype(VXObjectBase* prototype) {
    VXObjectBase* o = NewEmptyObject();
    o->SetPrototypeRaw(prototype ? BoxObject(prototype) : kUnset);
    GCAddPermanentRoot(o);
    return o;
}

twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }

twval IndexValue(int64_t index) {
    if (index >= INT32_MIN && index <= INT32_MAX) return BoxInt32(static_cast<int32_t>(index));
    return BoxDouble(static_cast<double>(index));
}

// A buffer whose data was taken away (detaching clears the native slot); a shared buffer keeps
// its data for good.
bool IsDetachedBuffer(const twval& buffer) {
    VXObjectBase* o = ValueToObjectOrNull(buffer);
    return o && !NativeSlotObject(o->nativeSlot);
}

// Whether every object on the chain reads properties the ordinary way: then a name that was never
// interned names no property, and asking for it would only fill the atom table.
bool ReadsOnlyInternedNames(VXObjectBase* o) {
    for (; o; o = ValueToObjectOrNull(o->prototype))
        if (o->ops->get != OrdinaryGet || o->ops->getOwnProperty != OrdinaryGetOwnProperty) return false;
    return true;
}

// Element `index` of an array-like that is not a script array, read by its decimal name.
twval ReadIndexedProperty(VXObjectBase* o, int64_t index) {
    const std::string name = std::to_string(index);
    std::optional<uint32_t> atom = LookupAtom(name.c_str());
    if (!atom) {
        if (ReadsOnlyInternedNames(o)) return kUndefined;
        atom = InternAtom(name.c_str());
    }
    return UnsetToUndefined(o->OpGet(*atom));
}

twval ArrayIteratorNext(twval self, twval, int32_t, twval*) {
    twval value = kUndefined;
    bool done = ArrayIteratorStep(self, &value);
    return CreateIterResultObject(value, done);
}

// ---- promises, through %Promise% ----

twval PromiseIntrinsic() {
    return UnsetToUndefined(CurrentThread().globalObject->GetPropertyByAtom(gAtoms.promiseConstructor));
}

twval CapabilityPromise(const twval& capability) {
    return UnsetToUndefined(ExpectObject(capability, kExpectedObject)->GetPropertyByAtom(gAtoms.promise));
}

// Settles the capability's promise through its "[[Resolve]]" or "[[Reject]]" and returns the promise.
twval SettleCapability(const twval& capability, uint32_t settler, const twval& value) {
    VXObjectBase* record = ExpectObject(capability, kExpectedObject);
    twval argument = value;
    InvokeFunction(kNull, record->GetPropertyByAtom(settler), 1, &argument);
    return CapabilityPromise(capability);
}

twval RejectCapability(const twval& capability, const twval& reason) {
    return SettleCapability(capability, gAtoms.reject, reason);
}

// A TypeError made by the TypeError constructor without arguments.
twval NewTypeErrorWithoutMessage() {
    VXObjectBase* constructor = gIntrinsics.errorConstructors[kTypeError];
    if (!constructor) return NewErrorValue(kTypeError, "");
    return InvokeFunction(kUndefined, BoxObject(constructor), 0, nullptr);
}

twval AsyncFromSyncIteratorContinuation(const twval& result, const twval& capability) {
    bool done = false;
    twval valueWrapper = kUndefined;
    try {
        done = JS_IteratorComplete(result);
        twval value = UnsetToUndefined(JS_IteratorValue(result));
        valueWrapper = PromiseResolve(PromiseIntrinsic(), value);
    } catch (const ScriptException& e) {
        return RejectCapability(capability, e.value);
    }
    CScriptRef* onFulfilled = CreateAsyncFromSyncValueUnwrap(done);
    PerformPromiseThen(valueWrapper, BoxObject(onFulfilled), kUndefined, capability);
    return CapabilityPromise(capability);
}

VXObjectBase* SyncIteratorRecord(VXObjectBase* asyncIterator) {
    return ExpectObject(asyncIterator->GetPropertyByAtom(gIterationAtoms.syncIteratorRecord), kExpectedObject);
}

twval AsyncFromSyncNext(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = ExpectObject(self, kExpectedObject);
    // The synchronous iterator's next may be script code that collects: the capability and the
    // record are held across it.
    const twval& capability = call.Handles().Hold(JS_NewPromiseCapability(PromiseIntrinsic()));
    VXObjectBase* record = SyncIteratorRecord(o);
    call.Handles().HoldObject(record);
    twval result = kUndefined;
    try {
        result = JS_IteratorNext(record, ArgOrUndefined(argc, argv, 0), call.Collecting());
    } catch (const ScriptException& e) {
        result = NewThrowCompletion(e.value);
    }
    if (JS_IsAbruptCompletion(result)) {
        VXObjectBase* completion = ValueToObjectOrNull(result);
        return RejectCapability(capability, UnsetToUndefined(completion->GetPropertyByAtom(gIterationAtoms.value)));
    }
    return AsyncFromSyncIteratorContinuation(result, capability);
}

// return(value) and throw(value): the synchronous iterator's method of that name, or, when it has
// none, a promise settled at once (fulfilled with a done result for return, rejected for throw).
template <bool IsReturn>
twval AsyncFromSyncReturnOrThrow(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = ExpectObject(self, kExpectedObject);
    twval capability = JS_NewPromiseCapability(PromiseIntrinsic());
    VXObjectBase* record = SyncIteratorRecord(o);
    twval syncIterator = UnsetToUndefined(record->GetPropertyByAtom(gIterationAtoms.iterator));
    twval value = ArgOrUndefined(argc, argv, 0);
    const uint32_t name = IsReturn ? gIterationAtoms.returnName : gIterationAtoms.throwName;
    twval result = kUndefined;
    try {
        twval method = JS_GetMethod(syncIterator, name);
        if (method == kUndefined) {
            if (IsReturn) return SettleCapability(capability, gAtoms.resolve, CreateIterResultObject(value, true));
            return RejectCapability(capability, value);
        }
        result = InvokeFunction(syncIterator, method, 1, &value);
    } catch (const ScriptException& e) {
        return RejectCapability(capability, e.value);
    }
    if (!JS_IsObject(result)) return RejectCapability(capability, NewTypeErrorWithoutMessage());
    return AsyncFromSyncIteratorContinuation(result, capability);
}

twval AsyncFromSyncValueUnwrap(twval, twval callee, int32_t argc, twval* argv) {
    VXObjectBase* f = ExpectObject(callee, kExpectedObject);
    return CreateIterResultObject(ArgOrUndefined(argc, argv, 0),
                                  ES_ToBoolean(f->GetPropertyByAtom(gIterationAtoms.done)));
}

}  // namespace

void IteratorPrototypesInit() {
    InitIterationAtoms();
    InitAtoms();

    VXObjectBase* iterator = NewPrototype(gIntrinsics.objectPrototype);
    DefineNativeFunction(iterator, gSymbols.iterator, ReturnThis, 0, "", kAttrHidden);
    gIntrinsics.iteratorPrototype = iterator;

    VXObjectBase* asyncIterator = NewPrototype(gIntrinsics.objectPrototype);
    DefineNativeFunction(asyncIterator, gSymbols.asyncIterator, ReturnThis, 0, "", kAttrHidden);
    gIntrinsics.asyncIteratorPrototype = asyncIterator;

    VXObjectBase* asyncFromSync = NewPrototype(asyncIterator);
    DefineNativeFunction(asyncFromSync, gIterationAtoms.next, AsyncFromSyncNext, 0, "", kAttrHidden);
    DefineNativeFunction(asyncFromSync, gIterationAtoms.returnName, AsyncFromSyncReturnOrThrow<true>, 0, "",
                         kAttrHidden);
    DefineNativeFunction(asyncFromSync, gIterationAtoms.throwName, AsyncFromSyncReturnOrThrow<false>, 0, "",
                         kAttrHidden);
    gIntrinsics.asyncFromSyncIteratorPrototype = asyncFromSync;
}

void ArrayIteratorPrototypeInit() {
    if (gIntrinsics.arrayIteratorPrototype) return;
    VXObjectBase* prototype = NewPrototype(gIntrinsics.iteratorPrototype);
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString("Array Iterator"), kAttrDefault);
    gArrayIteratorNext = DefineNativeFunction(prototype, gIterationAtoms.next, ArrayIteratorNext, 0, "", kAttrDefault);
    GCAddPermanentRoot(gArrayIteratorNext);
    gIntrinsics.arrayIteratorPrototype = prototype;
}

VXObjectBase* JS_CreateArrayIterator(VXObjectBase* object, int32_t kind) {
    VXObjectBase* iterator = NewEmptyObject();
    VXObjectBase* prototype = gIntrinsics.arrayIteratorPrototype;
    iterator->SetPrototypeRaw(prototype ? BoxObject(prototype) : kUnset);
    iterator->SetPropertyByAtom(gAtoms.iteratedArrayLike, BoxObject(object));
    iterator->SetPropertyByAtom(gAtoms.nextIndex, BoxInt32(0));
    iterator->SetPropertyByAtom(gAtoms.kind, BoxInt32(kind));
    return iterator;
}

bool IsArrayIteratorNext(const twval& f) { return gArrayIteratorNext && ValueToObjectOrNull(f) == gArrayIteratorNext; }

bool ArrayIteratorStep(const twval& self, twval* value) {
    *value = kUndefined;
    VXObjectBase* iterator = ExpectObject(self, kExpectedObject);
    const twval a = ReadIteratorSlot(iterator, kIteratedSlot, gAtoms.iteratedArrayLike);
    if (a == kUndefined || a == kUnset) return true;  // exhausted, or never an Array Iterator

    const twval storedIndex = ReadIteratorSlot(iterator, kIndexSlot, gAtoms.nextIndex);
    const int64_t index = ValueIsInt32(storedIndex) ? ValueInt32(storedIndex) : ES_ToInteger(storedIndex);
    // The kind is read through [[Get]]; an own int32 is what that would give.
    twval kindValue = ReadIteratorSlot(iterator, kKindSlot, gAtoms.kind);
    if (!ValueIsInt32(kindValue)) kindValue = iterator->OpGet(gAtoms.kind);
    const int32_t kind =
        ValueIsInt32(kindValue) ? ValueInt32(kindValue) : static_cast<int32_t>(ES_ToInt32Trunc(kindValue));

    // Script arrays are read from their storage, length included: no atom per index, and no
    // wrapper made for a bare array value.
    VXObjectBase* object = ValueToObjectOrNull(a);
    VXArray* array = ValueAs<VXArray>(a);
    int64_t length;
    if (object && object->HasOwnPropertyByAtom(gAtoms.typedArrayName)) {
        if (IsDetachedBuffer(object->GetPropertyByAtom(gAtoms.viewedArrayBuffer)))
            JS_ThrowTypeError("ES2020 - 22.1.5.2.1 - 8.a");
        length = ES_ToInteger(object->GetPropertyByAtom(gAtoms.arrayLength));
    } else if (array) {
        length = array->Length() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(array->Length());
    } else {
        length = JS_LengthOfArrayLike(a);
    }

    if (index >= length) {
        WriteIteratorSlot(iterator, kIteratedSlot, gAtoms.iteratedArrayLike, kUndefined);
        return true;
    }
    WriteIteratorSlot(iterator, kIndexSlot, gAtoms.nextIndex, IndexValue(index + 1));

    twval element;
    if (array) {
        element = index < 0 ? kUndefined : array->Get(static_cast<uint64_t>(index));
    } else if (object && object->ops == gIndexedElementHooks.ops && index >= 0) {
        // Typed array elements by index: no name is made for each position.
        element = gIndexedElementHooks.get(object, static_cast<uint64_t>(index));
    } else {
        element = ReadIndexedProperty(object ? object : ES_ToObject(a), index);
    }
    if (kind == kArrayIterationValues) {
        *value = element;
    } else if (kind == kArrayIterationKeys) {
        *value = storedIndex;
    } else {
        twval pair[2] = {IndexValue(index), element};
        *value = CreateArrayFromValues(2, pair);
    }
    return false;
}

CScriptRef* CreateAsyncFromSyncValueUnwrap(bool done) {
    CScriptRef* f = NewNativeFunction(AsyncFromSyncValueUnwrap, 1, false, "");
    f->SetPropertyByAtom(gIterationAtoms.done, BoxBool(done));
    return f;
}

}  // namespace tw
