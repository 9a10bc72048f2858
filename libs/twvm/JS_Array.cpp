/*
 * Gives arrays their JavaScript behaviour: the operation table for property access on array
 * objects, the Array constructor with isArray, from and of, and the setup of constructor and
 * prototype. The table functions first find the native VXArray behind the object, then split keys
 * three ways: "length" and element keys are handled for that storage, with the deletion of
 * "length" as an exception, and other keys go to the ordinary object functions. Array.from and
 * Array.of fill a target through ArrayElements, so it may be an array or another constructed
 * object. ArrayInit ties table, prototype and constructor together and publishes them.
 */
#include "twvm/JS_Array.h"

#include <cmath>
#include <optional>

#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/HeldValues.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_ArrayPrototype.h"
#include "twvm/JS_Iterator.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Writable but neither enumerable nor configurable; the three present bits say that each of these
// attributes is stated, the false ones too.
constexpr uint8_t kAttrLengthWritable =
    kAttrWritable | kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent;  // 116
constexpr int64_t kMaxSafeIndex = (int64_t{1} << 53) - 1;

// ---- the Array object table ----

VXArray* TableArray(VXObjectBase* o) {
    VXArray* a = ScriptArrayOf(BoxObject(o));
    if (!a) RaiseScriptError(kTypeError, "type error");
    return a;
}

// Keys whose text starts with a base-10 integer name elements: "12" and "12abc" are element 12,
// "-1" is element -1, which no position matches.
std::optional<int64_t> ElementIndex(uint32_t atom) { return AtomToIndex(atom); }

twval ArrayGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    VXArray* a = TableArray(o);
    // A double, because a length may be as large as 4294967295, which int32 cannot hold.
    if (atom == gAtomLength) return BoxDouble(static_cast<double>(a->Length()));
    if (std::optional<int64_t> index = ElementIndex(atom))
        return *index < 0 ? kUndefined : a->Get(static_cast<uint64_t>(*index));
    // A named key is an ordinary property of the array object: the read site may remember where
    // the prototype holds it (push, map, ...).
    return OrdinaryGetOwnOrdinary(o, atom, receiver, cache);
}

bool ArraySet(VXObjectBase* o, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache*) {
    VXArray* a = TableArray(o);
    if (atom == gAtomLength) return a->SetLengthFromValue(value);
    // Element stores go straight to the storage without regard to the receiver; only named keys
    // pass it on.
    if (std::optional<int64_t> index = ElementIndex(atom)) return a->Set(*index, value);
    return OrdinarySet(o, value, atom, receiver, nullptr);
}

PropertyDescriptor* ArrayGetOwnProperty(PropertyDescriptor* out, VXObjectBase* o, uint32_t atom, PropertySlotCache*) {
    VXArray* a = TableArray(o);
    if (atom == gAtomLength) {
        // A frozen length reports itself as not writable.
        *out = PropertyDescriptor::Data(BoxDouble(static_cast<double>(a->Length())),
                                        a->lengthWritable ? kAttrLengthWritable : kAttrLocked);
    } else if (std::optional<int64_t> index = ElementIndex(atom)) {
        *out = *index < 0 ? PropertyDescriptor::Absent() : a->GetOwnElement(static_cast<uint64_t>(*index));
    } else {
        OrdinaryGetOwnProperty(out, o, atom, nullptr);
    }
    return out;
}

twval ArrayDelete(VXObjectBase* o, uint32_t atom) {
    VXArray* a = TableArray(o);
    // A negative index matches no element, so deleting it succeeds without touching the storage.
    // "length" skips this branch and is left to the ordinary delete.
    if (atom != gAtomLength) {
        if (std::optional<int64_t> index = ElementIndex(atom))
            return BoxBool(*index < 0 || DeleteArrayElement(a, static_cast<uint64_t>(*index)));
    }
    return OrdinaryDelete(o, atom);
}

bool DefineLength(VXArray* a, PropertyDescriptor desc) {
    if (JS_IsAccessorDescriptor(desc)) return false;
    // Both bits are needed: a descriptor that does not mention "writable" must not count as a wish
    // to unlock a frozen length.
    const bool makesWritable = (desc.attributes & kAttrWritablePresent) && (desc.attributes & kAttrWritable);
    if (makesWritable && !a->lengthWritable) return false;
    // Without a value (only "writable: false", say) the length stays as it is.
    const bool result = desc.HasValue() ? a->SetLengthFromValue(desc.value) : true;
    // Locked only after the value is stored: {value: 2, writable: false} on a length of 5 first
    // sets 2 and then freezes it. The lock is applied even if the store reported failure, and that
    // failure is still returned.
    if ((desc.attributes & kAttrWritablePresent) && !(desc.attributes & kAttrWritable)) a->lengthWritable = false;
    return result;
}

bool ArrayDefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc) {
    VXArray* a = TableArray(o);
    if (atom == gAtomLength) return DefineLength(a, desc);
    if (std::optional<int64_t> index = ElementIndex(atom)) return a->DefineOwnElement(*index, desc);
    return OrdinaryDefineOwnProperty(o, atom, desc);
}

// ---- the constructor and its members ----

[[noreturn]] void ThrowBadLength() { JS_ThrowRangeError("NoMessage"); }

twval ArrayIsArray(twval, twval, int32_t argc, twval* argv) { return BoxBool(argc > 0 && JS_IsArray(argv[0])); }

twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }

// The object Array.from and Array.of fill: a new object of the constructor C, or a new array.
VXObjectBase* NewTargetArray(const twval& c) {
    if (JS_IsConstructor(c)) {
        const twval made = JS_Construct(c, kUnset, 0, nullptr);
        // A constructor may give back a plain object or a bare array value; the Array function
        // here returns the latter, whose wrapper is then the object to fill.
        if (VXObjectBase* o = ValueToObjectOrNull(made)) return o;
        if (VXArray* a = ScriptArrayOf(made)) return a->GetWrapper();
        RaiseError("expected object");
    }
    return VXArray::Create(0, kArrayFillUndefined)->GetWrapper();
}

twval MapFromValue(const twval& mapfn, const twval& thisValue, twval value, int64_t k, bool collecting) {
    twval args[2] = {value, BoxDouble(static_cast<double>(k))};
    return InvokeFunctionCollecting(thisValue, mapfn, 2, args, collecting);
}

}  // namespace

const ObjectOps kArrayObjectOps = {
    ArrayGet,
    ArraySet,
    ArrayGetOwnProperty,
    ArrayDelete,
    ArrayDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    OrdinaryOwnPropertyKeys,
    OrdinaryHasProperty,
    OrdinaryIsExtensible,
    OrdinaryPreventExtensions,
};

VXObjectBase* ObjectOrArrayWrapper(const twval& value) {
    if (VXObjectBase* o = ValueToObjectOrNull(value)) return o;
    VXArray* a = ValueAs<VXArray>(value);
    return a ? a->GetWrapper() : nullptr;
}

VXObjectBase* ExpectObjectOrArray(const twval& value) {
    VXObjectBase* o = ObjectOrArrayWrapper(value);
    if (!o) RaiseError("expected object");
    return o;
}

bool JS_IsArray(const twval& value) {
    if (ScriptArrayOf(value)) return true;
    // An object standing for an array it does not keep alive.
    VXObjectBase* o = ValueToObjectOrNull(value);
    return o && !ValueIsLeafTag(o->nativeSlot) && o->IsOfType(VXArray::StaticTypeId());
}

twval F_Array(twval, twval, int32_t argc, twval* argv) {
    // A lone number is a length, everything else is an element list: Array(3) has length 3, while
    // Array("3") and Array(3, 4) hold their arguments.
    if (argc == 1) {
        const twval v = argv[0];
        if (ValueIsDouble(v)) {
            const double d = ValueDouble(v);
            // NaN fails the range test.
            if (!(d >= 0 && d <= 4294967295.0) || d != std::trunc(d)) ThrowBadLength();
            return BoxLeaf(VXArray::Create(static_cast<int64_t>(d), kArrayFillUndefined));
        }
        const uint8_t kind = ValueKind(v);
        if (kind == kKindInt32 || kind == kKindInt64) {
            const int64_t n = ES_ToInteger(v);
            // The unsigned comparison catches both ends at once: -1 turns into
            // 18446744073709551615, which is above the limit of 2^32 - 1.
            if (static_cast<uint64_t>(n) > 4294967295u) ThrowBadLength();
            return BoxLeaf(VXArray::Create(n, kArrayFillUndefined));
        }
    }
    return BoxLeaf(NewArrayFromValueList(argv, argc, kArrayFillUndefined));
}

twval ArrayConstructHook(twval function, twval, int32_t argc, twval* argv) {
    return F_Array(kUndefined, function, argc, argv);
}

// Has two routes: with an iterator method it steps a record, otherwise it treats the items as
// array-like and copies by index. The iterator method is fetched before the target is made, so an
// error there builds nothing.
twval F_ArrayFrom(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    const twval items = ArgOrUndefined(argc, argv, 0);
    const twval mapfn = argc >= 2 ? argv[1] : kUndefined;
    // Only undefined means no mapping; null goes on to the check below and raises.
    const bool mapping = mapfn != kUndefined;
    if (mapping && !JS_IsCallable(mapfn)) JS_ThrowTypeError("ES2020 - 22.1.2.1 - 3.a");
    const twval usingIterator = JS_GetMethod(items, gSymbols.iterator);

    // Held across the iterator's, the mapping function's and the target's script code.
    twval held[6] = {self, items, mapfn, kUndefined, kUndefined, kUndefined};
    // Registers the array itself, so slots filled in later are covered too: 3 holds the target, 4
    // the iterator record and 5 the object made from array-like items.
    HeldValues hold(held, std::size(held));
    VXObjectBase* target = NewTargetArray(self);
    held[3] = BoxObject(target);
    ArrayElements out(target);

    if (usingIterator == kUndefined) {
        // A primitive's object is new: only this call holds it.
        VXObjectBase* itemsObject = ES_ToObject(items);
        held[5] = BoxObject(itemsObject);
        ArrayElements source(itemsObject);
        // Read once: elements that the mapping function appends to the source are not visited.
        const int64_t length = source.Length();
        for (int64_t k = 0; k < length; k++) {
            twval v = source.Get(static_cast<uint64_t>(k));
            if (mapping) v = MapFromValue(mapfn, self, v, k, call.Collecting());
            out.Set(static_cast<uint64_t>(k), v);
        }
        return BoxObject(target);
    }

    ExpectFunction(usingIterator, "expected function");
    VXObjectBase* record = JS_GetIterator(BoxObject(ES_ToObject(items)), kIteratorHintSync, usingIterator);
    held[4] = BoxObject(record);
    for (int64_t k = 0;; k++) {
        if (k >= kMaxSafeIndex) {
            constexpr const char* kTooLong = "ES2020 - 22.1.2.1 - 5.e.i.2";
            // Closing with a throw completion either throws that error or returns it unthrown, so
            // the next line has to raise it in the second case.
            JS_IteratorClose(record, NewTypeErrorThrowCompletion(kTooLong));
            JS_ThrowTypeError(kTooLong);
        }
        const twval next = JS_IteratorNext(record, kUndefined, call.Collecting());
        if (JS_IteratorComplete(next)) break;
        twval v = JS_IteratorValue(next);
        // A mapping or a store that fails closes the iterator before the error goes on.
        try {
            if (mapping) v = MapFromValue(mapfn, self, v, k, call.Collecting());
            out.Set(static_cast<uint64_t>(k), v);
        } catch (const ScriptException& e) {
            // If calling "return" fails as well, this throws e.value itself; otherwise it comes
            // back and the rethrow passes the same error on.
            JS_IteratorClose(record, NewThrowCompletion(e.value));
            throw;
        }
    }
    return BoxObject(target);
}

twval F_ArrayOf(twval self, twval, int32_t argc, twval* argv) {
    twval held[1] = {self};
    HeldValues hold(held, std::size(held));
    VXObjectBase* target = NewTargetArray(self);
    held[0] = BoxObject(target);
    ArrayElements out(target);
    for (int32_t i = 0; i < argc; i++) out.Set(static_cast<uint64_t>(i), argv[i]);
    return BoxObject(target);
}

int32_t EncodeUtf16CodePoint(uint32_t codePoint, uint16_t* first, uint16_t* second) {
    // For U+1F600, 0xF600 >> 10 is 0x3D, which gives 0xD83D, and the low ten bits 0x200 give
    // 0xDE00. The second half needs no subtraction because the low ten bits of 0x10000 are zero.
    // For a code point up to 0xFFFF, second is left untouched, so callers must go by the returned
    // count.
    if (codePoint > 0xFFFF) {
        *first = static_cast<uint16_t>((((codePoint - 0x10000) >> 10) & 0x3FF) | 0xD800);
        *second = static_cast<uint16_t>((codePoint & 0x3FF) | 0xDC00);
        return 2;
    }
    *first = static_cast<uint16_t>(codePoint);
    return 1;
}

void ArrayInit() {
    ArrayIteratorPrototypeInit();

    // %Array.prototype% is itself an (empty) array.
    VXObjectBase* prototype = OrdinaryObjectCreate();
    VXArray* storage = VXArray::CreateWithWrapper(prototype, kArrayFillZero);
    GCAddPermanentRoot(storage);
    GCAddPermanentRoot(prototype);
    prototype->extensible = 1;
    prototype->PutOwnProperty(gAtomLength, BoxInt64(0), kAttrLengthWritable);

    CScriptRef* values = DefineArrayPrototypeMembers(prototype);
    // The iterator method is the very function returned as values, so script sees one function
    // under both names.
    prototype->PutObjectPropertyByAtom(gSymbols.iterator, values, kAttrHidden);

    // A with statement skips the names listed here, so variables called "keys" or "values" are
    // still found outside the array.
    VXObjectBase* unscopables = OrdinaryObjectCreate();
    for (const char* name :
         {"copyWithin", "entries", "fill", "find", "findIndex", "flat", "flatMap", "includes", "keys", "values"})
        unscopables->PutOwnProperty(InternAtom(name), kTrue, kAttrDefault);
    prototype->PutObjectPropertyByAtom(gSymbols.unscopables, unscopables, kAttrConfigurableOnly);
    prototype->ops = &kArrayObjectOps;

    CScriptRef* array = NewNativeFunction(F_Array, 1, true, "");
    GCAddPermanentRoot(array);
    array->constructHook = ArrayConstructHook;
    DefineNativeFunction(array, InternAtom("isArray"), ArrayIsArray, 1, "", kAttrDefault);
    DefineNativeFunction(array, InternAtom("from"), F_ArrayFrom, 1, "", kAttrDefault);
    DefineNativeFunction(array, InternAtom("of"), F_ArrayOf, 1, "", kAttrDefault);
    DefineAccessorProperty(array, gSymbols.species, ReturnThis, nullptr, "[Symbol.species]", kAttrDefault);

    prototype->PutObjectPropertyByName("constructor", array, kAttrHidden);
    array->PutObjectPropertyByName("prototype", prototype, kAttrLocked);
    if (gIntrinsics.functionPrototype) array->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    CurrentThread().globalObject->PutObjectPropertyByName("Array", array, kAttrDefault);

    gIntrinsics.arrayPrototype = prototype;
    // Set at the end, so that the table is published together with a prototype that is fully
    // populated.
    gArrayWrapperClass = ArrayWrapperClass{&kArrayObjectOps, prototype};
}

}  // namespace tw
