/*
 * Steps JavaScript iterators for the VM and for the for-in, for-of and rest intrinsics of compiled
 * code. JS_GetIterator finds and calls the iterator method and stores the iterator with its "next"
 * in a record; JS_IteratorNext calls through that record, and JS_IteratorComplete and
 * JS_IteratorValue read the results. A consumer that stops early passes a completion to
 * JS_IteratorClose, which settles whose error reaches the caller. For-in instead runs over
 * JSIteratorObjectData, which yields keys and has no record. InitIterationAtoms must run first,
 * because the atoms and the two shared shapes are read without checks.
 */
#include "twvm/Iteration.h"

#include <cstdint>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Iterator.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"

namespace tw {

IterationAtoms gIterationAtoms;
ObjectShape* gIteratorRecordShape = nullptr;
// The shape of iterator results: "done", then "value".
ObjectShape* gIterResultShape = nullptr;

ObjectShape* ShapeOfPlainProperties(std::initializer_list<uint32_t> atoms) {
    ObjectShape* shape = ObjectShape::Root();
    for (uint32_t atom : atoms) shape = shape->AddProperty(atom, kAttrDefault);
    return shape;
}

// Pairs values with properties by position, so the list must follow the order in which the shape
// was built. On the slower path, values beyond the shape's atoms are dropped.
VXObjectBase* NewObjectOfPlainShape(ObjectShape* shape, std::initializer_list<twval> values) {
    VXObjectBase* o = NewEmptyObject();
    const auto count = static_cast<uint32_t>(values.size());
    uint32_t i = 0;
    // Only a tree shape can be shared, and only values that fit the inline slots go in directly;
    // anything else is stored property by property.
    if (!shape->IsCacheable() || shape->PropertyCount() != count || count > o->slotCapacity) {
        const std::vector<uint32_t> atoms = shape->OwnAtoms();
        for (const twval& v : values)
            if (i < atoms.size()) o->SetPropertyByAtom(atoms[i++], v);
        return o;
    }
    for (const twval& v : values) {
        WriteBarrierValue(o, v);
        o->slots[i++] = v;
    }
    o->slotCount = count;
    o->shape = shape;
    return o;
}

void InitIterationAtoms() {
    IterationAtoms& a = gIterationAtoms;
    a.iterator = InternAtom("[[Iterator]]");
    a.nextMethod = InternAtom("[[NextMethod]]");
    a.done = InternAtom("[[Done]]");
    a.type = InternAtom("[[Type]]");
    a.value = InternAtom("[[Value]]");
    a.target = InternAtom("[[Target]]");
    a.syncIteratorRecord = InternAtom("[[SyncIteratorRecord]]");
    a.resultDone = InternAtom("done");
    a.resultValue = InternAtom("value");
    a.next = InternAtom("next");
    a.returnName = InternAtom("return");
    a.throwName = InternAtom("throw");
    // Built after the interning, since the shapes are made of the atoms. The order here is a
    // contract: ForOfIteratorGetNext reads slot 0 as the iterator and slot 1 as its "next", and
    // writes the flag to slot 2.
    gIteratorRecordShape = ShapeOfPlainProperties({a.iterator, a.nextMethod, a.done});
    gIterResultShape = ShapeOfPlainProperties({a.resultDone, a.resultValue});
}

namespace {

// A reference, not a copy, so code here sees the atoms that InitIterationAtoms stores later.
const IterationAtoms& kAtoms = gIterationAtoms;

// The object of an object value, or the wrapper a native-data value already has: reading a
// property must not make one.
VXObjectBase* ObjectOrExistingWrapper(const twval& v) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return o;
    if (auto* data = ValueAs<OwnedData>(v)) return data->wrapper;
    return nullptr;
}

twval OwnProperty(const twval& v, uint32_t atom) {
    VXObjectBase* o = ObjectOrExistingWrapper(v);
    return o ? o->GetPropertyByAtom(atom) : kUnset;
}

// The [[Type]] of a completion record; values that are no record read as normal (0).
int32_t CompletionType(VXObjectBase* o) {
    if (!o) return 0;
    twval type = o->GetPropertyByAtom(kAtoms.type);
    if (ValueIsInt32(type)) return ValueInt32(type);
    if (!JS_IsNumber(type)) return 0;
    return static_cast<int32_t>(JS_ToInt32Trunc(type));
}

int32_t CompletionType(const twval& v) { return CompletionType(ObjectOrExistingWrapper(v)); }

twval CompletionValue(const twval& v) { return UnsetToUndefined(OwnProperty(v, kAtoms.value)); }

VXObjectBase* NewIteratorRecord(const twval& iterator, const twval& next) {
    VXObjectBase* record = NewEmptyObject();
    record->SetPropertyByAtom(kAtoms.iterator, iterator);
    record->SetPropertyByAtom(kAtoms.nextMethod, next);
    record->SetPropertyByAtom(kAtoms.done, kFalse);
    return record;
}

// Element "0" or "1" of an entry; a throw becomes a throw completion.
twval EntryPart(const twval& item, const char* name) {
    // The conversion and the read are both inside the try, since either may throw;
    // JS_AddEntriesFromIterable needs the error as a value so that it can close the iterator
    // first.
    try {
        return UnsetToUndefined(JS_GetByName(ES_ToObject(item), name));
    } catch (const ScriptException& e) {
        return NewThrowCompletion(e.value);
    }
}

twval IndexResult(int64_t index) {
    // An index of 4 is boxed as int32, while 2147483648 no longer fits and becomes a double.
    if (index >= INT32_MIN && index <= INT32_MAX) return BoxInt32(static_cast<int32_t>(index));
    return BoxDouble(static_cast<double>(index));
}

// ---- the intrinsics ----

twval ForInIterator(twval, twval, int32_t argc, twval* argv) {
    twval v = ArgOrUndefined(argc, argv, 0);
    if (ValueIsNullish(v) || v == kUnset) return kUndefined;
    auto* data = new JSIteratorObjectData(F_JS_ToObject(v));
    data->state.walkPrototypes = 1;
    return BoxObject(data->GetWrapper());
}

twval ForInIteratorGetNext(twval, twval, int32_t argc, twval* argv) {
    JSIteratorObjectData* data = ValueToIteratorData(ArgOrUndefined(argc, argv, 0));
    if (!data) RaiseScriptError(kTypeError, "type error");
    twval key;
    return data->state.Next(&key) ? key : kUndefined;
}

template <int32_t Hint>
twval ForOfIterator(twval, twval, int32_t argc, twval* argv) {
    twval v = ArgOrUndefined(argc, argv, 0);
    // A nullish operand raises nothing here; it yields undefined, and the error comes at the first
    // ForOfIteratorGetNext, whose check that its argument is an object fails.
    if (ValueIsNullish(v) || v == kUnset) return kUndefined;
    return BoxObject(JS_GetIterator(BoxObject(F_JS_ToObject(v)), Hint));
}

// Returns the step's value and leaves its done flag in the record's "[[Done]]", which compiled
// loops read after each call. A record whose "[[NextMethod]]" is the original Array Iterator
// "next" is stepped without the call and the result object; the outcome is the same.
template <NameLiteral Message>
twval ForOfIteratorGetNext(twval self, twval callee, int32_t argc, twval* argv) {
    // The record is the argument, so it stays held while "next" runs and collects.
    NativeCallScope call(self, callee, argc, argv);
    twval r = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsObject(r)) JS_ThrowTypeError(Message.text);
    VXObjectBase* record = ES_ToObject(r);
    // Records as JS_GetIterator makes them are read by slot.
    const bool laidOut = record->shape == gIteratorRecordShape;
    const twval next = laidOut ? record->slots[1] : record->GetPropertyByAtom(kAtoms.nextMethod);
    twval value = kUndefined;
    bool done = true;
    if (IsArrayIteratorNext(next)) {
        done = ArrayIteratorStep(laidOut ? record->slots[0] : record->GetPropertyByAtom(kAtoms.iterator), &value);
    } else {
        twval result = JS_IteratorNext(record, kUndefined, call.Collecting());
        // The value is read before the flag and also on the last step, so a final result of {done:
        // true, value: 7} returns 7 while "[[Done]]" becomes true.
        value = JS_IteratorValue(result);
        done = JS_IteratorComplete(result);
    }
    // The step may have run script that reshaped the record. A boolean needs no barrier, and a
    // record that is no longer extensible keeps its old flag, as every store would.
    if (record->shape == gIteratorRecordShape) {
        if (record->extensible) record->slots[2] = BoxBool(done);
    } else {
        record->SetPropertyByAtom(kAtoms.done, BoxBool(done));
    }
    return UnsetToUndefined(value);
}

// Drains the record for a rest element and returns the last index written. With a target of length
// 2 and three more values, start is 2, the values go to 2, 3 and 4, and the result is 2 + 3 - 1 =
// 4. Without a target array start is 0, so an iterator that is already finished gives -1.
twval IteratorRest(twval self, twval callee, int32_t argc, twval* argv) {
    // The record and the target are the arguments, held while "next" runs and collects.
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* record = ExpectObject(ArgOrUndefined(argc, argv, 0), "expected object");
    const twval target = ArgOrUndefined(argc, argv, 1);
    // Values go after the elements of a target array; without one they are read and dropped.
    VXArray* array = ValueAs<VXArray>(target);
    // Remembered once: if the target was an array at the start, it must still be one at every
    // later store, otherwise the loop raises instead of quietly dropping values.
    const bool intoTarget = array != nullptr;
    const int64_t start = array ? static_cast<int64_t>(array->Length()) : 0;
    int64_t count = 0;
    for (;;) {
        twval step = JS_IteratorNext(record, kUndefined, call.Collecting());
        if (JS_IteratorComplete(step)) return IndexResult(start + count - 1);
        twval value = UnsetToUndefined(JS_IteratorValue(step));
        if (intoTarget) {
            // The iterator may have run script that changed what the target holds.
            array = ValueAs<VXArray>(target);
            if (!array) RaiseScriptError(kTypeError, "type error");
            array->Set(start + count, value);
        }
        count++;
    }
}

// Collects what is left for an object rest pattern: the iterator state goes on from where earlier
// steps stopped, so keys already taken from it are not copied.
twval ObjectIteratorRest(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* target = ExpectObject(ArgOrUndefined(argc, argv, 1), "expected object");
    JSIteratorObjectData* data = ValueToIteratorData(ArgOrUndefined(argc, argv, 0));
    if (!data) RaiseScriptError(kTypeError, "type error");
    twval key;
    while (data->state.Next(&key)) {
        uint32_t atom = ValueToAtom(key);
        twval value = data->state.object->OpGet(atom);
        target->OpSetFull(atom, value, target, nullptr);
    }
    return kUndefined;
}

}  // namespace

// ---- the iteration protocol ----

VXObjectBase* JS_GetIterator(const twval& object, int32_t hint, const twval& method) {
    twval m = method;
    if (m == kUnset || m == kUndefined) {
        if (hint == kIteratorHintAsync) {
            m = JS_GetMethod(object, gSymbols.asyncIterator);
            // Without an async method the sync iterator is opened and wrapped, so the caller still
            // steps one record. If both are missing, m stays undefined and falls to the type error
            // below.
            if (m == kUndefined) {
                twval sync = JS_GetMethod(object, gSymbols.iterator);
                if (sync != kUndefined)
                    return CreateAsyncFromSyncIterator(JS_GetIterator(object, kIteratorHintSync, sync));
            }
        } else {
            m = JS_GetMethod(object, gSymbols.iterator);
        }
        if (m == kUndefined) JS_ThrowTypeError("value is not iterable");
    }
    twval iterator = InvokeFunction(object, m, 0, nullptr);
    if (!JS_IsObject(iterator)) JS_ThrowTypeError("value is not iterable");
    // "next" is read once and kept in the record, so replacing it on the iterator later does not
    // change a running loop. It is not checked for being callable here.
    twval next = UnsetToUndefined(ES_ToObject(iterator)->OpGet(kAtoms.next));
    return NewIteratorRecord(iterator, next);
}

twval JS_IteratorNext(VXObjectBase* record, const twval& value, bool collecting) {
    twval iterator = record->GetPropertyByAtom(kAtoms.iterator);
    twval next = record->GetPropertyByAtom(kAtoms.nextMethod);
    // An explicit undefined cannot be passed: it means no argument.
    twval argument = value;
    twval result = (value == kUndefined || value == kUnset)
                       ? InvokeFunctionCollecting(iterator, next, 0, nullptr, collecting)
                       : InvokeFunctionCollecting(iterator, next, 1, &argument, collecting);
    if (!JS_IsObject(result)) JS_ThrowTypeError("iterator next value is not an object");
    return result;
}

twval JS_IteratorStep(VXObjectBase* record) {
    twval result = JS_IteratorNext(record);
    // False cannot be mistaken for a result, because JS_IteratorNext returns objects only.
    return JS_IteratorComplete(result) ? kFalse : result;
}

twval JS_IteratorValue(const twval& result) { return OwnProperty(result, kAtoms.resultValue); }

bool JS_IteratorComplete(const twval& result) { return JS_ToBoolean(OwnProperty(result, kAtoms.resultDone)); }

void JS_IterableToList(std::vector<twval>& out, const twval& object, const twval& method, bool collecting) {
    // The caller holds the object and the method; the record and the values so far are held here.
    HandleScope handles;
    handles.HoldVector(out);
    VXObjectBase* record = JS_GetIterator(object, kIteratorHintSync, method);
    handles.HoldObject(record);
    for (;;) {
        // An error from "next" leaves without JS_IteratorClose: the iterator itself failed, and
        // closing is for a consumer that stops early.
        twval result = JS_IteratorNext(record, kUndefined, collecting);
        if (JS_IteratorComplete(result)) return;
        out.push_back(UnsetToUndefined(JS_IteratorValue(result)));
    }
}

twval JS_IteratorClose(VXObjectBase* record, const twval& completion) {
    twval iterator = record->GetPropertyByAtom(kAtoms.iterator);
    // Reading "return" and checking that it is callable happen outside the try, so an error from
    // either goes straight to the caller and replaces even a throw completion.
    twval method = UnsetToUndefined(ES_ToObject(iterator)->OpGet(kAtoms.returnName));
    if (ValueIsNullish(method)) return completion;
    if (!ValueIsFunction(method)) JS_ThrowTypeError("ES2020 - 7.3.10 - Function not a callable value");
    twval inner = kUndefined;
    try {
        inner = InvokeFunction(iterator, method, 0, nullptr);
        if (!JS_IsObject(inner)) RaiseError("expected object");
    } catch (const ScriptException& e) {
        inner = NewThrowCompletion(e.value);
    }
    if (JS_IsAbruptCompletion(inner)) {
        // The completion the caller brings wins over the one of closing.
        if (CompletionType(completion) == kCompletionThrow) JS_Throw(CompletionValue(completion));
        if (CompletionType(inner) == kCompletionThrow) JS_Throw(CompletionValue(inner));
    }
    // A throw completion is handed back, not thrown, so the caller has to throw it afterwards.
    return completion;
}

// A failure in handling an entry becomes a throw completion and breaks out of the loop, so there
// is one place that closes and throws. Running to the end returns from inside the loop and closes
// nothing.
twval JS_AddEntriesFromIterable(VXObjectBase* target, const twval& iterable, const twval& adder, bool collecting) {
    // Checked before the iterator is opened, so a bad adder leaves nothing to close.
    if (!ValueIsFunction(adder)) JS_ThrowTypeError("adder must be callable");
    // The caller holds the target, the iterable and the adder; "next" may collect.
    HandleScope handles;
    VXObjectBase* record = JS_GetIterator(BoxObject(F_JS_ToObject(iterable)), kIteratorHintSync);
    handles.HoldObject(record);
    twval completion = kUndefined;
    for (;;) {
        twval step = JS_IteratorNext(record, kUndefined, collecting);
        if (JS_IteratorComplete(step)) return BoxObject(target);
        twval item = JS_IteratorValue(step);
        if (!JS_IsObject(item)) {
            completion = NewTypeErrorThrowCompletion("ES2020 - 23.1.1.2 - 4.d.ii - Item was not an object");
            break;
        }
        twval k = EntryPart(item, "0");
        if (JS_IsAbruptCompletion(k)) {
            completion = k;
            break;
        }
        twval v = EntryPart(item, "1");
        if (JS_IsAbruptCompletion(v)) {
            completion = v;
            break;
        }
        twval args[2] = {k, v};
        twval added = kUndefined;
        try {
            added = InvokeFunction(BoxObject(target), adder, 2, args);
        } catch (const ScriptException& e) {
            added = NewThrowCompletion(e.value);
        }
        if (JS_IsAbruptCompletion(added)) {
            completion = added;
            break;
        }
    }
    // JS_IteratorClose either throws the entry's error itself, when "return" fails too, or hands
    // the completion back, and then the next line throws it.
    twval closed = JS_IteratorClose(record, completion);
    if (JS_IsAbruptCompletion(closed)) JS_Throw(CompletionValue(closed));
    return BoxObject(target);
}

// Makes an object that carries the sync record and inherits from the intrinsic prototype, then
// gives it a record of its own, so stepping code needs no special case.
VXObjectBase* CreateAsyncFromSyncIterator(VXObjectBase* syncRecord) {
    VXObjectBase* iterator = NewEmptyObject();
    VXObjectBase* prototype = gIntrinsics.asyncFromSyncIteratorPrototype;
    iterator->SetPrototypeRaw(prototype ? BoxObject(prototype) : kUnset);
    iterator->SetPropertyByAtom(kAtoms.syncIteratorRecord, BoxObject(syncRecord));
    // The new object has no "next" of its own, so the prototype has to be set before this read can
    // find one.
    twval next = UnsetToUndefined(iterator->OpGet(kAtoms.next));
    return NewIteratorRecord(BoxObject(iterator), next);
}

twval CreateIterResultObject(const twval& value, bool done) {
    // The flag comes first because the shape was built from "done" and then "value"; swapped
    // arguments would put each under the other's name.
    return BoxObject(NewObjectOfPlainShape(gIterResultShape, {BoxBool(done), value}));
}

// ---- completion records ----

twval NewThrowCompletion(const twval& thrown) {
    VXObjectBase* completion = NewEmptyObject();
    completion->SetPropertyByAtom(kAtoms.type, BoxInt32(kCompletionThrow));
    completion->SetPropertyByAtom(kAtoms.value, thrown);
    completion->SetPropertyByAtom(kAtoms.target, kNull);
    return BoxObject(completion);
}

twval NewTypeErrorThrowCompletion(const char* message) {
    return NewThrowCompletion(NewErrorValue(kTypeError, message));
}

bool JS_IsAbruptCompletion(const twval& value) { return IsAbruptCompletionObject(ObjectOrExistingWrapper(value)); }

bool IsAbruptCompletionObject(VXObjectBase* object) {
    // The type has to be an own property, so an inherited one does not count. A type that is not a
    // number reads as 0 and is not abrupt.
    if (!object || !object->HasOwnPropertyByAtom(kAtoms.type)) return false;
    int32_t type = CompletionType(object);
    return type != 0 && type != 3;
}

bool JS_IsObject(const twval& value) { return ValueIsObjectTag(value) || ValueIsNativeLeaf(value); }

void RegisterIterationIntrinsics(VXObjectBase* global) {
    // The sync and async entries share their templates: the hint picks the iterator lookup, and
    // the message is what a step raises when its argument is not an object.
    static const NativeMember kIntrinsics[] = {
        {"@@ForInIterator@@", ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", ForInIteratorGetNext, 0},
        {"@@ForOfIterator@@", ForOfIterator<kIteratorHintSync>, 0},
        {"@@ForOfIteratorGetNext@@", ForOfIteratorGetNext<"expected iterator">, 0},
        {"@@ForAsyncOfIterator@@", ForOfIterator<kIteratorHintAsync>, 0},
        {"@@ForAsyncOfIteratorGetNext@@", ForOfIteratorGetNext<"expected async iterator">, 0},
        {"@@IteratorRest@@", IteratorRest, 1},
        {"@@ObjectIteratorRest@@", ObjectIteratorRest, 2},
    };
    DefineNativeMembers(global, kIntrinsics, kAttrDefault);
}

}  // namespace tw
