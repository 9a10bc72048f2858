// The accessors and methods of the prototype all typed arrays share. Elements are read and written
// by index straight from the view (no property name per index); the generic methods also accept
// other objects, which have no elements to them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "es/BinaryData.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Iterator.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/QuickSort.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// ---- taking this ----

// The generic methods name themselves after Object.prototype when this is undefined or null.
VXObjectBase* GenericSelf(const twval& self, const char* method) {
    // An unset value is reported as UNDEFINED like undefined itself; only a real null prints NULL.
    // All three stop here, so the conversion below sees none of them.
    if (self == kUndefined || self == kUnset || self == kNull) {
        char message[160];
        std::snprintf(message, sizeof message, "Object.prototype.%s could not convert %s to an Object", method,
                      self == kNull ? "NULL" : "UNDEFINED");
        JS_ThrowTypeError(message);
    }
    return ES_ToObject(self);
}

// The elements a method walks: those of a typed array, or none for other objects (their length
// is read from a hidden property they do not have).
struct Elements {
    VXObjectBase* object;
    // Null when the object is not a typed array. Length, Get and Set test it to choose between
    // direct element access and property access on the object.
    VXTypedArray* view;

    // Read afresh on each call, not cached, so a walk that asks again after a callback sees the
    // current length. A missing length property counts as 0.
    int64_t Length() const {
        if (view) return view->length;
        const twval v = object->GetPropertyByAtom(gBinaryAtoms.arrayLength);
        return v == kUnset ? 0 : JS_ToInteger(v);
    }
    // Calls Length again, which makes it a live bounds check. Loops that run script use it to skip
    // indexes that have gone out of range since their length was taken.
    bool Has(int64_t k) const { return k >= 0 && k < Length(); }
    twval Get(int64_t k) const {
        // No range check is made here; callers bound k through Has or a length they have already
        // read.
        if (view) return TypedArrayGetElement(view, k);
        return UnsetToUndefined(object->OpGet(InternAtomFromValue(k)));
    }
    void Set(int64_t k, const twval& v) const {
        if (view)
            TypedArraySetElement(view, k, v);
        else
            object->OpSet(InternAtomFromValue(k), v);
    }
};

// Keeps both the plain object and its typed array view, so the generic methods can run one loop
// for either sort of receiver.
Elements ElementsOf(VXObjectBase* o) { return Elements{o, AsTypedArray(BoxObject(o))}; }

// Chooses the receiver for callbacks: undefined becomes the global object, an object passes
// through unchanged, and other values go through ES_ToObject. Callers do this once, before their
// loop, so the callbacks share one receiver.
twval CallbackThis(const twval& thisArg) {
    if (thisArg == kUndefined) return BoxObject(CurrentThread().globalObject);
    if (ValueToObjectOrNull(thisArg)) return thisArg;
    return BoxObject(ES_ToObject(thisArg));
}

// Turns a relative index into a position from 0 to length, counting negatives from the end. With
// length 10, -3 gives 7, -12 gives 0 and 15 gives 10. The result may equal length, so it suits
// range ends and loop starts, not direct element access.
int64_t Clamp(int64_t relative, int64_t length) {
    return relative < 0 ? std::max<int64_t>(length + relative, 0) : std::min<int64_t>(relative, length);
}

// Boxes as a 32-bit integer when the value fits and as a double otherwise, so 2147483648 becomes a
// double instead of wrapping.
twval IndexNumber(int64_t k) {
    return k >= INT32_MIN && k <= INT32_MAX ? BoxInt32(static_cast<int32_t>(k)) : BoxDouble(static_cast<double>(k));
}

// ---- accessors ----

twval LengthGetter(twval self, twval, int32_t, twval*) {
    VXTypedArray* o = AsTypedArray(self);
    // A receiver that is not a typed array, or a view whose bytes are gone, answers 0 and raises
    // no error.
    if (!o || !o->Bytes()) return BoxInt32(0);
    return BoxInt32(static_cast<int32_t>(o->length));
}

twval ToStringTagGetter(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ValueToObjectOrNull(self);
    if (!o) return kUndefined;
    // The tag comes from the hidden name property. Objects without it and non-objects both yield
    // undefined, so reading the tag on an unrelated receiver does not throw.
    const twval name = o->GetPropertyByAtom(gBinaryAtoms.typedArrayName);
    return name == kUnset ? kUndefined : name;
}

// One getter body serves buffer, byteLength and byteOffset. The member pointer is fixed at compile
// time, but the atom it selects is read from gBinaryAtoms at call time.
template <uint32_t BinaryAtoms::*Slot>
twval SlotGetter(twval self, twval, int32_t, twval*) {
    // This check has to come first: the next line uses the object pointer without testing it for
    // null.
    JS_RequireInternalSlot(self, gBinaryAtoms.*Slot);
    return UnsetToUndefined(ValueToObjectOrNull(self)->GetPropertyByAtom(gBinaryAtoms.*Slot));
}

// ---- iterators ----

template <int32_t Kind>
twval Iterate(twval self, twval, int32_t, twval*) {
    const char* name = Kind == kArrayIterationKeys ? "keys" : Kind == kArrayIterationEntries ? "entries" : "values";
    VXObjectBase* o = MethodSelf(self, name);
    // Validation happens when the iterator is created, so a bad receiver fails at this call and
    // not at the first step of the iteration.
    ValidateTypedArray(BoxObject(o));
    return BoxObject(JS_CreateArrayIterator(o, Kind));
}

// Gives the same iterator as the values method, but stays a separate function so that it passes
// "@@iterator" as the method name to MethodSelf.
twval IterateDefault(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = MethodSelf(self, "@@iterator");
    ValidateTypedArray(BoxObject(o));
    return BoxObject(JS_CreateArrayIterator(o, kArrayIterationValues));
}

// ---- the generic walks ----

enum class Walk { Every, Some, ForEach };

// One loop serves three methods. Every stops at the first falsy result and Some at the first
// truthy one, while ForEach ignores results and runs to the end. The parameter is a compile-time
// constant, so it also selects the name used in messages.
template <Walk W>
twval GenericWalk(twval self, twval callee, int32_t argc, twval* argv) {
    constexpr const char* name = W == Walk::Every ? "every" : W == Walk::Some ? "some" : "forEach";
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = GenericSelf(self, name);
    // Registered before the callbacks can run script, because o is still needed for the arguments
    // of later rounds.
    call.Handles().HoldObject(o);
    const Elements e = ElementsOf(o);
    // The length is taken once, so elements that appear during the walk are not visited. Has
    // covers the opposite case, where the range shrinks.
    const int64_t length = e.Length();
    const twval callback = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsCallable(callback)) {
        char message[96];
        std::snprintf(message, sizeof message, "Could not call comparison function from Array.prototype.%s", name);
        JS_ThrowTypeError(message);
    }
    // Resolved after the callable check, so a bad callback is reported before the receiver is
    // converted.
    const twval thisArg = call.Handles().Hold(CallbackThis(ArgOrUndefined(argc, argv, 1)));
    for (int64_t k = 0; k < length; k++) {
        // An index that an earlier callback put out of range is skipped; the callback is not
        // called with undefined for it.
        if (!e.Has(k)) continue;
        twval args[3] = {e.Get(k), IndexNumber(k), BoxObject(o)};
        const bool result = JS_ToBoolean(InvokeFunctionCollecting(thisArg, callback, 3, args, call.Collecting()));
        if (W == Walk::Every && !result) return kFalse;
        if (W == Walk::Some && result) return kTrue;
    }
    // Reached when nothing stopped the loop, which includes length 0: every answers true, some
    // answers false and forEach answers undefined.
    return W == Walk::Every ? kTrue : W == Walk::Some ? kFalse : kUndefined;
}

twval Includes(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = GenericSelf(self, "includes");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    // An empty receiver answers before the start index is converted, so script attached to that
    // conversion does not run.
    if (length == 0) return kFalse;
    int64_t k = argc >= 2 ? JS_ToInteger(argv[1]) : 0;
    // A negative start counts from the end and stops at 0: with length 5, -2 starts at 3 and -9 at
    // 0. A start at or past the length leaves the loop with nothing to do, and the answer is
    // false.
    if (k < 0) k = std::max<int64_t>(length + k, 0);
    const twval search = ArgOrUndefined(argc, argv, 0);
    // Uses the same-value comparison, so a NaN element can be found. IndexOf and LastIndexOf use
    // strict equality, under which NaN matches nothing.
    for (; k < length; k++)
        if (e.Has(k) && JS_SameValue(e.Get(k), search, 1)) return kTrue;
    return kFalse;
}

twval IndexOf(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = GenericSelf(self, "indexOf");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    // As in Includes, this comes before the conversion of the start index, which may run script.
    if (length == 0) return BoxInt32(-1);
    const twval from = ArgOrUndefined(argc, argv, 1);
    int64_t k = from == kUndefined ? 0 : JS_ToInteger(from);
    if (k < 0) k = std::max<int64_t>(length + k, 0);
    const twval search = ArgOrUndefined(argc, argv, 0);
    // Has is asked again for each index because converting the start index may have changed the
    // view after length was read.
    for (; k < length; k++)
        if (e.Has(k) && JS_IsStrictlyEqual(e.Get(k), search)) return IndexNumber(k);
    return BoxInt32(-1);
}

twval LastIndexOf(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = GenericSelf(self, "lastIndexOf");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    if (length == 0) return BoxInt32(-1);
    const twval from = ArgOrUndefined(argc, argv, 1);
    // Without a start index the search begins at the last element.
    int64_t k = length - 1;
    if (from != kUndefined) {
        const int64_t n = JS_ToInteger(from);
        // For length 5, -1 gives 4, -2 gives 3, and -7 gives -2, so the loop does not run; a
        // positive 10 is cut to 4. Adding 1 before negating keeps the smallest 64-bit integer from
        // overflowing, and the cap leaves room for the subtractions that follow.
        k = n < 0 ? length - std::min<int64_t>(-(n + 1), INT64_MAX - 1) - 1 : std::min(n, length - 1);
    }
    const twval search = ArgOrUndefined(argc, argv, 0);
    for (; k >= 0; k--)
        if (e.Has(k) && JS_IsStrictlyEqual(e.Get(k), search)) return IndexNumber(k);
    return BoxInt32(-1);
}

// Serves both directions: Right only changes the start index, the step and the name in messages.
template <bool Right>
twval Reduce(twval self, twval callee, int32_t argc, twval* argv) {
    constexpr const char* name = Right ? "reduceRight" : "reduce";
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = GenericSelf(self, name);
    call.Handles().HoldObject(o);
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    const twval callback = ArgOrUndefined(argc, argv, 0);
    // A first argument that was passed but is unset gets a ReferenceError. The test must precede
    // the callable check, which would otherwise report it as a TypeError.
    if (argc >= 1 && callback == kUnset) {
        char message[96];
        std::snprintf(message, sizeof message, "Could not find comparison function from Array.prototype.%s", name);
        JS_ThrowReferenceError(message);
    }
    if (!JS_IsCallable(callback)) {
        char message[96];
        std::snprintf(message, sizeof message, "Could not call comparison function from Array.prototype.%s", name);
        JS_ThrowTypeError(message);
    }
    // This is a reference to the held slot, not a copy. Assignments in the loops below therefore
    // update the held value, keeping the newest result registered while the next callback runs.
    twval& accumulator = call.Handles().Hold(ArgOrUndefined(argc, argv, 1));
    const bool hasInitial = accumulator != kUndefined;
    if (length == 0 && !hasInitial)
        JS_ThrowTypeError("Array.prototype.reduce on array of length 0 with no initial value (15.4.4.21 step 5)");
    // The loops test both ends of the range, so the same condition ends a walk in either
    // direction. For length 5, reduceRight starts at 4 and stops when k reaches -1.
    int64_t k = Right ? length - 1 : 0;
    const int64_t step = Right ? -1 : 1;
    if (!hasInitial) {
        bool found = false;
        // Takes the first element present as the starting value. The step still runs after found
        // is set, so the main loop begins at the next index: for elements 3 and 4, reduce starts
        // with 3 and k is 1. With a single element the callback is not called and that element is
        // the result.
        for (; !found && k >= 0 && k < length; k += step) {
            if (!e.Has(k)) continue;
            accumulator = e.Get(k);
            found = true;
        }
        if (!found) JS_ThrowTypeError("Array.prototype.reduce unable to find initial value (15.4.4.21 step 8.c)");
    }
    for (; k >= 0 && k < length; k += step) {
        if (!e.Has(k)) continue;
        twval args[4] = {accumulator, e.Get(k), IndexNumber(k), BoxObject(o)};
        // The callback gets undefined as its receiver directly, without the switch to the global
        // object that CallbackThis makes for the other walks.
        accumulator = InvokeFunctionCollecting(kUndefined, callback, 4, args, call.Collecting());
    }
    return accumulator;
}

// ---- methods without validation ----

template <bool Index>
twval Find(twval self, twval callee, int32_t argc, twval* argv) {
    constexpr const char* name = Index ? "findIndex" : "find";
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = MethodSelf(self, name);
    call.Handles().HoldObject(o);
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    const twval predicate = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsCallable(predicate))
        JS_ThrowTypeError(Index ? "ES2020 - 22.1.3.9 - 3 (Array.prototype.findIndex)"
                                : "Could not call comparison function from TypedArray.prototype.find");
    const twval thisArg = call.Handles().Hold(CallbackThis(ArgOrUndefined(argc, argv, 1)));
    for (int64_t k = 0; k < length; k++) {
        if (!e.Has(k)) continue;
        // Held because the value is needed after the predicate returns. Find hands back what was
        // read before the call, even if the predicate has since overwritten the element.
        const twval& value = call.Handles().Hold(e.Get(k));
        twval args[3] = {value, IndexNumber(k), BoxObject(o)};
        if (JS_ToBoolean(InvokeFunctionCollecting(thisArg, predicate, 3, args, call.Collecting())))
            return Index ? BoxInt32(static_cast<int32_t>(k)) : value;
    }
    return Index ? BoxInt32(-1) : kUndefined;
}

// Gives empty text for undefined, null and unset, so Join leaves an empty place between separators
// for them.
std::string ElementText(const twval& v) {
    if (v == kUndefined || v == kNull || v == kUnset) return {};
    return JS_ToString(v)->Text();
}

twval Join(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = MethodSelf(self, "join");
    const Elements e = ElementsOf(o);
    const twval separatorValue = ArgOrUndefined(argc, argv, 0);
    // The separator is converted before the length is read, because the conversion can run script
    // that changes the view. Only undefined selects the comma; null becomes the text "null".
    const std::string separator = separatorValue == kUndefined ? "," : JS_ToString(separatorValue)->Text();
    const int64_t length = e.Length();
    std::string out;
    for (int64_t k = 0; k < length; k++) {
        // Added before each element but the first, so there is no trailing separator and a single
        // element is returned without one.
        if (k > 0) out += separator;
        out += ElementText(e.Get(k));
    }
    return BoxStdString(std::move(out));
}

twval ToLocaleString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = MethodSelf(self, "toLocaleString");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    const uint32_t method = InternAtom("toLocaleString");
    std::string out;
    for (int64_t k = 0; k < length; k++) {
        if (k > 0) out += ",";
        const twval v = e.Get(k);
        // The comma has already been added, so a skipped element still keeps its place in the
        // output.
        if (v == kUndefined || v == kNull) continue;
        // The method is looked up on the object form of the element, but the call below passes the
        // original value v as the receiver.
        VXObjectBase* element = ES_ToObject(v);
        const twval f = UnsetToUndefined(element->OpGet(method));
        // An element whose toLocaleString is not callable adds no text, and the walk goes on.
        if (JS_IsCallable(f)) out += JS_ToString(CallFromNative(v, f, 0, nullptr))->Text();
    }
    return BoxStdString(std::move(out));
}

twval ToString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = MethodSelf(self, "toString");
    // Looked up as an ordinary property, so a join replaced by script is the one that runs. If it
    // is not callable, the toString of Object.prototype is used instead.
    const twval join = UnsetToUndefined(o->OpGet(InternAtom("join")));
    twval result;
    if (JS_IsCallable(join)) {
        result = CallFromNative(self, join, 0, nullptr);
    } else {
        const twval f = UnsetToUndefined(gIntrinsics.objectPrototype->OpGet(InternAtom("toString")));
        result = CallFromNative(self, f, 0, nullptr);
    }
    // A replaced join may return something other than a string; the caller then gets an empty
    // string.
    return ValueIsString(result) ? result : BoxCString("");
}

twval Reverse(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = MethodSelf(self, "reverse");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    // Swaps pairs from the outside inwards, reading both values before writing either. Length 5
    // swaps 0 with 4 and 1 with 3, and leaves 2 in place. Lengths 0 and 1 do no work.
    for (int64_t lower = 0, upper = length - 1; lower < upper; lower++, upper--) {
        const twval a = e.Get(lower), b = e.Get(upper);
        e.Set(lower, b);
        e.Set(upper, a);
    }
    return self;
}

// The script comparator, called with this null; its result's sign decides.
class ComparatorOrder final : public ElementOrder {
public:
    explicit ComparatorOrder(twval f) : f_(f) {}
    int32_t Compare(twval x, twval y) override {
        twval args[2] = {x, y};
        return ComparatorResultSign(CallFromNative(kNull, f_, 2, args));
    }

private:
    twval f_;
};

twval Sort(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = MethodSelf(self, "sort");
    const twval comparefn = ArgOrUndefined(argc, argv, 0);
    // Undefined is allowed and means the default order. Other values that cannot be called are
    // refused before an element is read.
    if (comparefn != kUndefined && !JS_IsCallable(comparefn))
        JS_ThrowTypeError(
            "ES2020 - 22.2.3.26 - 1 - Could not call comparison function from TypedArray.prototype.sort");
    const Elements e = ElementsOf(o);
    const int64_t length = e.Length();
    // The elements are sorted in a script array by the quicksort the Array built-ins use, then
    // written back.
    std::vector<twval> values;
    // The floor of 0 keeps a negative length from turning into a huge unsigned size.
    values.reserve(static_cast<size_t>(std::max<int64_t>(length, 0)));
    // Sorting works on this copy, so the comparator sees the view unsorted throughout, and what it
    // writes there is replaced when the result is written back.
    for (int64_t k = 0; k < length; k++) values.push_back(e.Get(k));
    const twval& list = call.Handles().Hold(CreateArrayFromList(values));
    VXObjectBase* wrapper = ES_ToObject(list);
    call.Handles().HoldObject(wrapper);
    ArrayElements sorted(wrapper);
    DefaultElementOrder byValue;
    // Built even when no comparator was given. The next line then selects byValue, so the
    // undefined function is not called.
    ComparatorOrder byComparator(comparefn);
    ElementOrder& order = comparefn == kUndefined ? static_cast<ElementOrder&>(byValue) : byComparator;
    // Both bounds are inclusive, which is why the last index is length - 1; an empty view passes 0
    // and -1.
    QuickSortElements(sorted, order).Sort(0, length - 1);
    for (int64_t k = 0; k < length; k++) e.Set(k, sorted.Get(static_cast<uint64_t>(k)));
    return self;
}

twval Subarray(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* object = MethodSelf(self, "subarray");
    VXTypedArray* o = AsTypedArray(BoxObject(object));
    if (!o) JS_ThrowTypeError("ES2020 - 22.2.3.5.1 - 4");
    const int64_t srcLength = o->length;
    // For length 10, begin -4 and end 8 resolve to 6 and 8, giving a new length of 2. An end
    // before the begin gives length 0, not an error.
    const int64_t begin = Clamp(JS_ToInteger(ArgOrUndefined(argc, argv, 0)), srcLength);
    const twval endValue = ArgOrUndefined(argc, argv, 1);
    const int64_t end = endValue == kUndefined ? srcLength : Clamp(JS_ToInteger(endValue), srcLength);
    const int64_t newLength = std::max<int64_t>(end - begin, 0);
    // The offset counts from the start of the buffer, so the view's own offset is added. With
    // 4-byte elements, byteOffset 8 and begin 6, it is 8 + 24 = 32.
    const int64_t beginByteOffset = o->byteOffset + begin * o->kind->size;
    // The new view is built over the same buffer, so no elements are copied. A view without a
    // buffer passes undefined in its place.
    twval args[3] = {o->buffer ? BoxObject(o->buffer) : kUndefined, IndexNumber(beginByteOffset),
                     IndexNumber(newLength)};
    return BoxObject(TypedArraySpeciesCreate(o, 3, args));
}

// ---- validated methods ----

VXTypedArray* ValidatedSelf(const twval& self, const char* method) {
    // Combines the receiver check with typed array validation and returns the typed view, so its
    // callers can use the view's fields directly.
    return ValidateTypedArray(BoxObject(MethodSelf(self, method)));
}

twval Fill(twval self, twval, int32_t argc, twval* argv) {
    VXTypedArray* o = ValidatedSelf(self, "fill");
    twval value = ArgOrUndefined(argc, argv, 0);
    // For BigInt kinds the value is converted once, before the range arguments and before any
    // write, so a failed conversion leaves the elements untouched.
    if (o->kind->IsBigInt()) value = JS_ToBigInt(value);
    const int64_t length = o->length;
    int64_t k = Clamp(JS_ToInteger(ArgOrUndefined(argc, argv, 1)), length);
    const twval endValue = ArgOrUndefined(argc, argv, 2);
    // A missing end means the whole length. If the start is at or past the end, the loop writes
    // nothing.
    const int64_t final = endValue == kUndefined ? length : Clamp(JS_ToInteger(endValue), length);
    for (; k < final; k++) TypedArraySetElement(o, k, value);
    return self;
}

twval Filter(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXTypedArray* o = ValidatedSelf(self, "filter");
    const int64_t length = o->length;
    const twval callback = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsCallable(callback)) JS_ThrowTypeError("ES2020 - 22.2.3.9 - 4");
    const twval thisArg = call.Handles().Hold(CallbackThis(ArgOrUndefined(argc, argv, 1)));
    std::vector<twval> kept;
    // Registered while still empty, so that values added during the loop are covered while later
    // callbacks run.
    call.Handles().HoldVector(kept);
    for (int64_t k = 0; k < length; k++) {
        twval args[3] = {TypedArrayGetElement(o, k), IndexNumber(k), BoxObject(o)};
        // Copied out before the call, because the callback is handed the args array itself; the
        // value kept is the one that was read.
        const twval value = args[0];
        if (JS_ToBoolean(InvokeFunctionCollecting(thisArg, callback, 3, args, call.Collecting()))) kept.push_back(value);
    }
    twval count = IndexNumber(static_cast<int64_t>(kept.size()));
    // The result can be created only now, since its length is the number of values kept. For 5, 8,
    // 2 and a test of greater than 3, the count is 2, and 5 and 8 go to indexes 0 and 1.
    VXTypedArray* a = TypedArraySpeciesCreate(o, 1, &count);
    for (size_t n = 0; n < kept.size(); n++) TypedArraySetElement(a, static_cast<int64_t>(n), kept[n]);
    return BoxObject(a);
}

twval Map(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXTypedArray* o = ValidatedSelf(self, "map");
    const int64_t length = o->length;
    const twval callback = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsCallable(callback)) JS_ThrowTypeError("ES2020 - 22.2.3.19 - 4");
    const twval thisArg = call.Handles().Hold(CallbackThis(ArgOrUndefined(argc, argv, 1)));
    twval count = IndexNumber(length);
    // The length is known in advance, so the result exists before the first callback, unlike in
    // Filter. It is held because callbacks run between the writes into it.
    VXTypedArray* a = TypedArraySpeciesCreate(o, 1, &count);
    call.Handles().HoldObject(a);
    for (int64_t k = 0; k < length; k++) {
        twval args[3] = {TypedArrayGetElement(o, k), IndexNumber(k), BoxObject(o)};
        TypedArraySetElement(a, k, InvokeFunctionCollecting(thisArg, callback, 3, args, call.Collecting()));
    }
    return BoxObject(a);
}

// Copies bytes one at a time, each inside its buffer, in the given direction.
void CopyBytes(const IBuffer* from, int64_t fromByte, IBuffer* to, int64_t toByte, int64_t count, int64_t direction) {
    for (; count > 0; count--, fromByte += direction, toByte += direction) {
        // A position outside either buffer is skipped, but both positions still advance, so later
        // bytes keep their alignment. With direction -1 the caller must pass the last byte of each
        // range.
        if (fromByte < 0 || fromByte >= from->size || toByte < 0 || toByte >= to->size) continue;
        to->data[toByte] = from->data[fromByte];
    }
}

twval Slice(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXTypedArray* o = ValidatedSelf(self, "slice");
    const int64_t length = o->length;
    const int64_t k = Clamp(JS_ToInteger(ArgOrUndefined(argc, argv, 0)), length);
    const twval endValue = ArgOrUndefined(argc, argv, 1);
    const int64_t final = endValue == kUndefined ? length : Clamp(JS_ToInteger(endValue), length);
    const int64_t count = std::max<int64_t>(final - k, 0);
    twval countValue = IndexNumber(count);
    VXTypedArray* a = TypedArraySpeciesCreate(o, 1, &countValue);
    // The result is created even for an empty range; returning here avoids asking for the bytes of
    // either buffer.
    if (count <= 0) return BoxObject(a);
    // Equal kinds share one descriptor, so comparing pointers is enough. Their bytes are copied
    // unchanged; differing kinds go through element reads and writes, which convert the values.
    if (a->kind == o->kind) {
        // Fetched after the result is created, because that step can run a script constructor that
        // takes the bytes away from the source.
        const IBuffer* from = o->Bytes();
        if (!from) JS_ThrowTypeError("ES2020 - 22.2.3.24 - 15.b");
        IBuffer* to = a->Bytes();
        if (!to) JS_ThrowTypeError("ES2020 - 22.2.3.5.1 - 4");
        const int64_t size = o->kind->size;
        // With k 2, 4-byte elements, byteOffset 8 and count 3, this copies 12 bytes starting at
        // byte 16 of the source buffer.
        CopyBytes(from, k * size + o->byteOffset, to, a->byteOffset, count * size, 1);
    } else {
        for (int64_t n = 0; n < count; n++) TypedArraySetElement(a, n, TypedArrayGetElement(o, k + n));
    }
    return BoxObject(a);
}

twval CopyWithin(twval self, twval, int32_t argc, twval* argv) {
    VXTypedArray* o = ValidatedSelf(self, "copyWithin");
    const int64_t length = o->length;
    const int64_t to = Clamp(JS_ToInteger(ArgOrUndefined(argc, argv, 0)), length);
    const int64_t from = Clamp(JS_ToInteger(ArgOrUndefined(argc, argv, 1)), length);
    const twval endValue = ArgOrUndefined(argc, argv, 2);
    const int64_t final = endValue == kUndefined ? length : Clamp(JS_ToInteger(endValue), length);
    // Limited by both the source range and the room after the target. For length 10, copyWithin(6,
    // 2) has 8 elements to copy but room for 4, so it copies 4. A reversed range gives a negative
    // count and changes nothing.
    const int64_t count = std::min(final - from, length - to);
    if (count <= 0) return self;
    // Asked for after the argument conversions, which can run script and leave the view without
    // bytes.
    IBuffer* bytes = o->Bytes();
    if (!bytes) JS_ThrowTypeError("ES2020 - 22.2.3.5 - 11.c");
    const int64_t size = o->kind->size;
    const int64_t countBytes = count * size;
    int64_t toByte = to * size + o->byteOffset, fromByte = from * size + o->byteOffset;
    int64_t direction = 1;
    // When the target starts inside the source range, a forward copy would overwrite bytes not yet
    // read, so it runs from the last byte backwards. With 1-byte elements, from 0, to 2 and count
    // 4, it starts at bytes 3 and 5. In other cases the forward order is kept.
    if (fromByte < toByte && toByte < fromByte + countBytes) {
        direction = -1;
        fromByte += countBytes - 1;
        toByte += countBytes - 1;
    }
    CopyBytes(bytes, fromByte, bytes, toByte, countBytes, direction);
    return self;
}

twval Set(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* object = MethodSelf(self, "set");
    VXObjectBase* source;
    // A failed conversion of the source is caught and reported as an invalid argument of set, with
    // the original thrown value passed along.
    try {
        source = ES_ToObject(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("set", "arrayOrTypedArray", e.value);
    }
    call.Handles().HoldObject(source);
    const twval offsetValue = ArgOrUndefined(argc, argv, 1);
    // Limiting the offset to the 32-bit range keeps the later 64-bit sums and the multiplication
    // by the element size from overflowing.
    const int64_t offset = offsetValue == kUndefined ? 0 : static_cast<int32_t>(std::clamp<int64_t>(
                                                               JS_ToInteger(offsetValue), INT32_MIN, INT32_MAX));
    VXTypedArray* target = AsTypedArray(BoxObject(object));
    const int64_t targetLength = target ? target->length : 0;
    // A missing target is tolerated here so that a negative offset is reported first. The fallback
    // kind only gives the reference something to bind to: both paths below throw for a missing
    // target before they write.
    const ElementKind& targetKind = target ? *target->kind : kElementKinds[0];
    const int64_t targetSize = targetKind.size;
    const int64_t targetByteOffset = target ? target->byteOffset : 0;

    if (ScriptArrayOf(BoxObject(source))) {
        if (offset < 0) JS_ThrowRangeError("ES2020 - 22.2.3.23.1 - 6");
        if (!target || !target->Bytes()) JS_ThrowTypeError("ES2020 - 22.2.3.23.1 - 8");
        const int64_t srcLength = JS_LengthOfArrayLike(BoxObject(source));
        // Checked before the first write: a target of length 8 with offset 6 cannot take 3
        // elements, since 9 is more than 8, and is left unchanged.
        if (srcLength + offset > targetLength) JS_ThrowRangeError("ES2020 - 22.2.3.23.1 - 16");
        int64_t targetByte = offset * targetSize + targetByteOffset;
        for (int64_t k = 0; k < srcLength; k++, targetByte += targetSize) {
            // Reading and converting an element can run script, so the buffer is fetched and
            // tested again after it. If a later element fails, those already written stay written.
            const twval value = ToElementNumeric(targetKind, UnsetToUndefined(source->OpGet(InternAtomFromValue(k))));
            IBuffer* bytes = target->Bytes();
            if (!bytes) JS_ThrowTypeError("ES2020 - 22.2.3.23.1 - 8");
            WriteElement(bytes, targetByte, targetKind, value, true);
        }
        return kUndefined;
    }

    // From here on the source must itself be a typed array with bytes. The checks run in a fixed
    // order, which decides the error reported when several apply.
    if (offset < 0) JS_ThrowRangeError("ES2020 - 22.2.3.23.2 - 6");
    if (!target || !target->Bytes()) JS_ThrowTypeError("ES2020 - 22.2.3.23.2 - 8");
    VXTypedArray* src = AsTypedArray(BoxObject(source));
    if (!src || !src->Bytes()) JS_ThrowTypeError("ES2020 - 22.2.3.23.2 - 11");
    const int64_t srcLength = src->length;
    if (srcLength + offset > targetLength) JS_ThrowRangeError("ES2020 - 22.2.3.23.2 - 21");
    // BigInt and number elements do not convert into one another, so mixing the two is refused
    // before anything is written.
    if (src->kind->IsBigInt() != targetKind.IsBigInt()) JS_ThrowTypeError("ES2020 - 22.2.3.23.2 - 22");
    const IBuffer* srcBytes = src->Bytes();
    int64_t srcByte = src->byteOffset;
    std::vector<uint8_t> copy;
    // A source over the same bytes is copied out first, so the writes cannot overrun what is read.
    if (srcBytes == target->Bytes()) {
        // Starts zero-filled, so bytes of the view that lie outside the buffer are copied as
        // zeros.
        copy.assign(static_cast<size_t>(std::max<int64_t>(src->byteLength, 0)), 0);
        for (int64_t i = 0; i < src->byteLength; i++) {
            const int64_t at = src->byteOffset + i;
            if (at >= 0 && at < srcBytes->size) copy[static_cast<size_t>(i)] = srcBytes->data[at];
        }
        // The copy begins at the view's first byte, so the view's offset no longer applies.
        srcByte = 0;
    }
    // Declared outside the branch because srcBytes may point to it until the loops below have
    // finished. When there is nothing to copy it stays empty and the source buffer is read
    // directly.
    Buffer_Standard clone(copy.empty() ? 0 : static_cast<int32_t>(copy.size()), kBufferGrow, 1);
    if (!copy.empty()) {
        std::copy(copy.begin(), copy.end(), clone.data);
        srcBytes = &clone;
    }
    IBuffer* targetBytes = target->Bytes();
    int64_t targetByte = targetByteOffset + offset * targetSize;
    // The first byte after the written range. For offset 2, 4-byte elements, three of them and a
    // view at byte 0, writing runs from byte 8 up to but not including 20.
    const int64_t limit = targetByte + targetSize * srcLength;
    if (src->kind == target->kind) {
        CopyBytes(srcBytes, srcByte, targetBytes, targetByte, limit - targetByte, 1);
    } else {
        // The two positions advance by their own element sizes, since the kinds may differ in
        // width: from 1-byte to 8-byte elements the source moves by 1 and the target by 8.
        for (; targetByte < limit; srcByte += src->kind->size, targetByte += targetSize)
            WriteElement(targetBytes, targetByte, targetKind, ReadElement(srcBytes, srcByte, *src->kind, true), true);
    }
    return kUndefined;
}

}  // namespace

void InstallTypedArrayPrototypeMembers(VXObjectBase* prototype) {
    // The accessors are defined with a null setter. The length getter is separate from the slot
    // getters because it answers 0 where they require the slot.
    DefineAccessorProperty(prototype, InternAtom("length"), LengthGetter, nullptr, "length", kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, gSymbols.toStringTag, ToStringTagGetter, nullptr, "[Symbol.toStringTag]",
                           kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("buffer"), SlotGetter<&BinaryAtoms::viewedArrayBuffer>, nullptr,
                           "buffer", kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("byteLength"), SlotGetter<&BinaryAtoms::byteLength>, nullptr,
                           "byteLength", kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("byteOffset"), SlotGetter<&BinaryAtoms::byteOffset>, nullptr,
                           "byteOffset", kAttrBuiltinAccessor);
    // The templates are instantiated here, so several names share one body: every, some and
    // forEach, for example, are all GenericWalk. A new method needs only a row in this table.
    static const NativeMember kMethods[] = {
        {"values", Iterate<kArrayIterationValues>, 0},
        {"keys", Iterate<kArrayIterationKeys>, 0},
        {"entries", Iterate<kArrayIterationEntries>, 0},
        {"every", GenericWalk<Walk::Every>, 2},
        {"fill", Fill, 3},
        {"filter", Filter, 2},
        {"find", Find<false>, 2},
        {"findIndex", Find<true>, 2},
        {"forEach", GenericWalk<Walk::ForEach>, 2},
        {"includes", Includes, 2},
        {"indexOf", IndexOf, 2},
        {"join", Join, 1},
        {"lastIndexOf", LastIndexOf, 2},
        {"map", Map, 2},
        {"reduce", Reduce<false>, 2},
        {"reduceRight", Reduce<true>, 2},
        {"reverse", Reverse, 0},
        {"set", Set, 2},
        {"slice", Slice, 2},
        {"some", GenericWalk<Walk::Some>, 2},
        {"sort", Sort, 1},
        {"subarray", Subarray, 2},
        {"copyWithin", CopyWithin, 3},
        {"toLocaleString", ToLocaleString, 2},
        {"toString", ToString, 0},
    };
    DefineNativeMembers(prototype, kMethods, kAttrBuiltinMethod);
    // Defined apart from the table because its key is a symbol, while the table's rows are keyed
    // by plain names.
    DefineNativeFunction(prototype, gSymbols.iterator, IterateDefault, 0, "[Symbol.iterator]", kAttrBuiltinMethod);
}

}  // namespace tw
