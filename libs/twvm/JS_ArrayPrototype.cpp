/*
 * Implements the native functions of the Array prototype and, at the end, the table that installs
 * them on it. Most functions wrap their this in an ArrayElements, read the length once and then
 * walk indices up to it, so the same loops serve script arrays and array-like objects. Callback
 * methods share CallbackMethod for their setup and PreparedCall for the calls themselves. Values
 * that must outlive a call into script sit in small held arrays registered with HeldValues, which
 * covers later assignments to their slots too. Joins share a per-thread list of running objects
 * that stops self-containing arrays from recursing.
 */
#include "twvm/JS_ArrayPrototype.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HeldValues.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Array.h"
#include "twvm/JS_Iterator.h"
#include "twvm/JS_Object.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/QuickSort.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kExpectedObject = "expected object";
constexpr const char* kExpectedFunction = "expected function";
// 2^53 - 1, the largest integer below which every integer has an exact double; FlattenIntoArray
// keeps its target indices under it.
constexpr int64_t kMaxSafeInteger = (int64_t{1} << 53) - 1;

twval Arg(int32_t argc, const twval* argv, int32_t i) { return i < argc ? argv[i] : kUndefined; }
// Indices and lengths go to scripts as doubles, which is exact up to 2^53.
twval Number(int64_t n) { return BoxDouble(static_cast<double>(n)); }
uint64_t Index(int64_t k) { return static_cast<uint64_t>(k); }

// start, end and fromIndex: counted from the end when negative, clamped to 0 ... len.
int64_t RelativeIndex(const twval& v, int64_t len) {
    // The conversion can run script when the argument is an object, so callers read the length
    // first and pass it in; a change the script makes to the array does not move the bounds.
    const int64_t r = JS_ToInteger(v);
    // With len 5, -2 gives 3 and -9 gives max(-4, 0) = 0; on the other side 7 gives min(7, 5) = 5,
    // one past the last element, which makes a forward loop run zero times.
    if (r < 0) return std::max<int64_t>(len + r, 0);
    return std::min(r, len);
}

// The objects whose join (or toString, or toLocaleString) is running: an array that holds itself
// joins as "" where it meets itself again.
thread_local std::vector<VXObjectBase*> tJoining;

// Marks an object as being joined for as long as the scope lives. Scopes nest like the native
// calls that own them, so the last entry is the scope's own and pop_back removes the right one.
// Running must be asked before the scope is built, because afterwards it finds the object's own
// entry and the outermost join would come out empty.
class JoinScope {
public:
    explicit JoinScope(VXObjectBase* o) { tJoining.push_back(o); }
    ~JoinScope() { tJoining.pop_back(); }
    JoinScope(const JoinScope&) = delete;
    JoinScope& operator=(const JoinScope&) = delete;

    // A linear search is enough: the list is only as long as the current nesting of joins on this
    // thread.
    static bool Running(VXObjectBase* o) { return std::find(tJoining.begin(), tJoining.end(), o) != tJoining.end(); }
};

// ---- callbacks ----

// A function called once per element: looked up once, then called straight through its record
// when it is a script function, as InvokeFunction would end up doing.
// With `collecting`, the collector may run inside the calls: the method holds its values in handles.
class PreparedCall {
public:
    explicit PreparedCall(twval function = kUndefined, bool collecting = false)
        : function_(function), record_(ValueToFunction(function)), collecting_(collecting) {
        // Only records entered through CallScriptFunction may take the direct path. For other
        // functions, and for values that are no function, the record is cleared and operator()
        // falls back to InvokeFunctionCollecting, which gets the original value.
        if (record_ && record_->callEntry != CallScriptFunction) record_ = nullptr;
    }
    twval operator()(twval self, int32_t argc, twval* argv) const {
        if (record_) return CallFunctionRecord(record_, self, function_, argc, argv, collecting_);
        return InvokeFunctionCollecting(self, function_, argc, argv, collecting_);
    }

private:
    twval function_;
    CScriptRef* record_;
    bool collecting_;
};

// The this of a callback: objects and native values as they are, undefined the global object, any
// other value its object (null raises).
twval CallbackThis(const twval& thisArg) {
    if (ValueIsObjectTag(thisArg) || ValueIsNativeLeaf(thisArg)) return thisArg;
    // An omitted thisArg arrives here as undefined too, since the caller reads it with Arg, so
    // callbacks without one run with the global object as this.
    if (thisArg == kUndefined) return BoxObject(CurrentThread().globalObject);
    return BoxObject(F_JS_ToObject(thisArg));
}

// A callback of every, some, forEach, map, filter, find and findIndex, called with (element,
// index, the array as the method received it).
struct Callback {
    PreparedCall function;
    twval thisArg;
    twval array;

    twval Call(twval element, int64_t k) const {
        // The argument array is built anew for each call, so nothing a callee does to its argument
        // slots carries over to the next element.
        twval args[3] = {element, Number(k), array};
        return function(thisArg, 3, args);
    }
    bool Test(twval element, int64_t k) const { return ES_ToBoolean(Call(element, k)); }
};

// What the callback methods share, read in their order: the object, the callback, its this, the length.
class CallbackMethod {
public:
    // The order of the steps is visible to scripts: a bad this raises before a bad callback, and
    // both before the length is read, which can run a getter. The members are initialised before
    // this body runs, so hold_ already covers held_ when the callback and its this are stored
    // there.
    CallbackMethod(twval self, twval callee, int32_t argc, twval* argv)
        : call_(self, callee, argc, argv), elements(ExpectObjectOrArray(self)) {
        held_[0] = Arg(argc, argv, 0);
        ExpectFunction(held_[0], kExpectedFunction);
        held_[1] = CallbackThis(Arg(argc, argv, 1));
        callback = Callback{PreparedCall(held_[0], call_.Collecting()), held_[1], self};
        // Read once, before the first callback. Elements that a callback appends are therefore not
        // visited, and loops using GetIfPresent skip those it has removed.
        length = elements.Length();
    }

private:
    NativeCallScope call_;  // first: it takes the call's permission to collect before anything runs

public:
    ArrayElements elements;
    Callback callback{PreparedCall(), kUndefined, kUndefined};
    int64_t length = 0;

private:
    twval held_[2] = {kUndefined, kUndefined};  // the callback and its this
    // Declared after held_ so that the slots exist before they are registered and are still there
    // when the registration ends; members are destroyed in reverse order.
    HeldValues hold_{held_, std::size(held_)};
};

// ---- toString, toLocaleString, join ----

twval ArrayToString(twval self, twval callee, int32_t argc, twval* argv) {
    // Passes its permission to collect on to "join".
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = ExpectObjectOrArray(self);
    call.Handles().HoldObject(o);
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    // Looked up as an ordinary property, so a join that a script has replaced decides the text.
    // Where it is not callable, the Object prototype's toString supplies the result instead.
    const twval join = o->OpGet(InternAtom("join"));
    held[0] = JS_IsCallable(join) ? InvokeFunctionCollecting(self, join, 0, nullptr, call.Collecting())
                                  : F_ObjectPrototypeToString(BoxObject(o), kUndefined, 0, nullptr);
    // The join may return something other than a string; the result stays in held[0] while
    // ES_ToString converts it, as that can run script again.
    return BoxLeaf(ES_ToString(held[0]));
}

twval ArrayToLocaleString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ExpectObjectOrArray(self);
    // Shares its list with join, so a cycle that passes through both methods also ends here. The
    // test has to come before the scope adds the object.
    if (JoinScope::Running(o)) return BoxLeaf(VXString::Empty());
    CheckNativeStack();
    JoinScope scope(o);
    ArrayElements elements(o);
    twval held[2] = {kUndefined, kUndefined};
    HeldValues hold(held, std::size(held));
    const uint32_t toLocaleString = InternAtom("toLocaleString");
    const int64_t length = elements.Length();
    std::string text;
    bool afterUnset = false;
    for (int64_t k = 0; k < length; k++) {
        if (k > 0 && !afterUnset) text += ',';
        held[0] = elements.Get(Index(k));
        afterUnset = held[0] == kUnset;
        if (ValueIsNullish(held[0]) || afterUnset) continue;
        VXObjectBase* element = F_JS_ToObject(held[0]);
        // The element's object may have been created just now for a primitive, so it is held
        // during the lookup and the call. The slot then takes the call's result, which must
        // survive its own conversion to a string.
        held[1] = BoxObject(element);
        const twval f = element->OpGet(toLocaleString);
        if (!JS_IsCallable(f)) continue;
        held[1] = InvokeFunction(held[1], f, 0, nullptr);
        const VXString* piece = ES_ToString(held[1]);
        text.append(piece->Text(), piece->Length());
    }
    return BoxStdString(std::move(text));
}

twval ArrayJoin(twval self, twval callee, int32_t argc, twval* argv) {
    // The elements' toString and valueOf may collect: this and each element are held.
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = ExpectObjectOrArray(self);
    call.Handles().HoldObject(o);
    // For an array a = [1, a], the outer join reaches a at index 1, the nested call finds it in
    // the list and returns the empty string, and the result is "1,".
    if (JoinScope::Running(o)) return BoxLeaf(VXString::Empty());
    CheckNativeStack();
    JoinScope scope(o);
    ArrayElements elements(o);
    // Read before the separator is converted, so a separator whose toString changes the array does
    // not alter how many elements are joined.
    const int64_t length = elements.Length();
    const twval separatorArg = Arg(argc, argv, 0);
    std::string separator = ",";
    if (separatorArg != kUndefined) {
        const VXString* s = JS_ToString(separatorArg);
        // The text is copied out, so the separator's string need not be kept alive while the
        // elements' conversions run and may collect.
        separator.assign(s->Text(), s->Length());
    }
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    std::string text;
    for (int64_t k = 0; k < length; k++) {
        if (k > 0) text += separator;
        held[0] = elements.Get(Index(k));
        // Null, undefined and holes add no text, but their separator has already been written: [1,
        // null, 3] joined with "-" gives "1--3".
        if (ValueIsNullish(held[0]) || held[0] == kUnset) continue;
        // Strings are taken as they are; other values go through a conversion that may run script
        // and, if this call was given the permission, collect.
        const VXString* piece =
            ValueIsString(held[0]) ? ValueToStringLeaf(held[0]) : JS_ToStringCollecting(held[0], call.Collecting());
        text.append(piece->Text(), piece->Length());
    }
    return BoxStdString(std::move(text));
}

// ---- concat, push, pop, shift, unshift ----

// The present elements of a script array, in order, holes left out. Sparse storage skips its
// holes at once; a getter that changes the array is seen at the next element.
void AppendPresentElements(VXArray* result, VXArray* source) {
    // The length is read again at every step because a getter run below can shrink or extend the
    // source.
    for (uint64_t k = 0; k < source->Length(); k++) {
        if (source->IsSparse()) {
            // Moves k itself forward to the next stored index, so the cost follows the number of
            // stored elements and not the length. The length test covers an index found beyond the
            // end.
            if (!source->sparse.NextAtOrAbove(k, &k) || k >= source->Length()) break;
        }
        PropertyDescriptor d = source->GetOwnElement(k);
        // Skipping without a Push closes the gap, so later elements move down: [1, hole, 3]
        // contributes 1 and 3 at neighbouring indices.
        if (d.absent) continue;
        // An accessor element contributes what its getter gives, not the accessor itself.
        result->Push(DescriptorAccessor(d.value) ? source->Get(k) : d.value);
    }
}

twval ArrayConcat(twval self, twval, int32_t argc, twval* argv) {
    VXArray* result = VXArray::Create(0, kArrayFillUndefined);
    twval held[1] = {BoxLeaf(result)};
    HeldValues hold(held, std::size(held));
    // Index -1 stands for this, which goes first and by the same rule as the arguments. For
    // [1].concat([2, 3], 4) the passes append 1, then 2 and 3, then push 4. Only script arrays are
    // spread; other objects, array-likes included, are added as one element.
    for (int32_t i = -1; i < argc; i++) {
        const twval v = i < 0 ? self : argv[i];
        if (VXArray* source = ScriptArrayOf(v))
            AppendPresentElements(result, source);
        else
            result->Push(v);
    }
    return BoxLeaf(result);
}

twval ArrayPush(twval self, twval, int32_t argc, twval* argv) {
    if (VXArray* a = ScriptArrayOf(self)) {
        // The array grows with every store; no "length" is written.
        const uint64_t length = a->Length();
        // Indices count from the length taken before the first store, so each argument lands at a
        // fixed place even if a store has side effects on the length.
        for (int32_t i = 0; i < argc; i++) a->Set(static_cast<int64_t>(length) + i, argv[i]);
        return Number(static_cast<int64_t>(length) + argc);
    }
    // A primitive this gets an object of its own, which only this call holds.
    twval held[1] = {BoxObject(ES_ToObject(self))};
    HeldValues hold(held, std::size(held));
    ArrayElements elements(ValueToObjectOrNull(held[0]));
    const int64_t length = elements.Length();
    for (int32_t i = 0; i < argc; i++) elements.Set(Index(length + i), argv[i]);
    // Array-like objects do not grow by themselves, so the new length is written explicitly, and
    // also when there are no arguments.
    elements.SetLength(Index(length + argc));
    return Number(length + argc);
}

twval ArrayPop(twval self, twval, int32_t, twval*) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    if (length == 0) {
        // The length is written even though it reads as 0: on an array-like object the property
        // may be missing or hold something that merely converts to 0.
        elements.SetLength(0);
        return kUndefined;
    }
    twval held[1] = {elements.Get(Index(length - 1))};
    if (held[0] == kUnset) return kUndefined;
    HeldValues hold(held, std::size(held));
    // Once the element is deleted the array no longer refers to it, so held[0] keeps the value
    // alive until it is returned.
    elements.Delete(Index(length - 1));
    elements.SetLength(Index(length - 1));
    return held[0];
}

twval ArrayShift(twval self, twval, int32_t, twval*) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    if (length == 0) {
        elements.SetLength(0);
        return kUndefined;
    }
    twval held[2] = {elements.Get(0), kUndefined};
    HeldValues hold(held, std::size(held));
    // Walks upwards so that each slot is read before it is overwritten. Holes move along with the
    // values: for [a, hole, c], index 0 is deleted, c is stored at 1, and the old last index 2 is
    // deleted after the loop.
    for (int64_t k = 1; k < length; k++) {
        if (elements.GetIfPresent(Index(k), &held[1])) {
            elements.Set(Index(k - 1), held[1]);
        } else {
            elements.Delete(Index(k - 1));
        }
    }
    elements.Delete(Index(length - 1));
    elements.SetLength(Index(length - 1));
    return UnsetToUndefined(held[0]);
}

twval ArrayUnshift(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    const int64_t n = argc;
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    // Walks downwards because the targets lie above the sources; going up would overwrite elements
    // not yet moved. With length 3 and two arguments, 2 goes to 4, 1 to 3 and 0 to 2, which leaves
    // 0 and 1 for the arguments.
    for (int64_t k = length; k >= 1; k--) {
        if (elements.GetIfPresent(Index(k - 1), &held[0])) {
            elements.Set(Index(k + n - 1), held[0]);
        } else {
            elements.Delete(Index(k + n - 1));
        }
    }
    for (int32_t i = 0; i < argc; i++) elements.Set(Index(i), argv[i]);
    elements.SetLength(Index(length + n));
    return Number(length + n);
}

// ---- reverse, slice, splice ----

twval ArrayReverse(twval self, twval, int32_t, twval*) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    twval held[2] = {kUndefined, kUndefined};
    HeldValues hold(held, std::size(held));
    twval& lowerValue = held[0];
    twval& upperValue = held[1];
    // Each pass swaps one pair, so half the length suffices; with length 5 the pairs are 0 and 4,
    // 1 and 3, and the middle index 2 stays.
    for (int64_t lower = 0; lower < length / 2; lower++) {
        const uint64_t upper = Index(length - 1 - lower);
        lowerValue = elements.Get(Index(lower));
        upperValue = elements.Get(upper);
        const bool lowerExists = elements.Has(Index(lower));
        const bool upperExists = elements.Has(upper);
        if (lowerExists && upperExists) {
            elements.Set(upper, lowerValue);
            elements.Set(Index(lower), upperValue);
        } else if (upperExists) {
            // When only one side of the pair exists, the value moves across and its old place is
            // deleted, so the hole changes sides instead of turning into a stored undefined. A
            // pair of two holes needs nothing.
            elements.Set(Index(lower), upperValue);
            elements.Delete(upper);
        } else if (lowerExists) {
            elements.Set(upper, lowerValue);
            elements.Delete(Index(lower));
        }
    }
    return self;
}

// Result elements are stored as plain elements, so a result stays in the storage of an array
// that scripts built element by element (a different attribute byte would make it sparse).
twval ArraySlice(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    const int64_t k = RelativeIndex(Arg(argc, argv, 0), length);
    const twval end = Arg(argc, argv, 1);
    const int64_t final = end == kUndefined ? length : RelativeIndex(end, length);
    VXArray* result = VXArray::Create(0, kArrayFillUndefined);
    twval held[1] = {BoxLeaf(result)};
    HeldValues hold(held, std::size(held));
    twval value = kUndefined;
    // For length 5, slice(-3, -1) gives k = 2 and final = 4 and copies indices 2 and 3 to 0 and 1.
    // An end at or before the start leaves the result empty.
    for (int64_t i = 0; k + i < final; i++) {
        if (elements.GetIfPresent(Index(k + i), &value)) result->Set(i, value);
    }
    return BoxLeaf(result);
}

twval ArraySplice(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    VXArray* removed = VXArray::Create(0, kArrayFillUndefined);
    twval held[2] = {BoxLeaf(removed), kUndefined};
    HeldValues hold(held, std::size(held));
    twval& moving = held[1];

    const int64_t start = RelativeIndex(Arg(argc, argv, 0), length);
    const int64_t itemCount = argc > 2 ? argc - 2 : 0;
    int64_t deleteCount = 0;
    // The number of arguments matters, not just their values: a start alone removes everything
    // from there on, while no arguments at all remove nothing.
    if (argc == 1) {
        deleteCount = length - start;
    } else if (argc >= 2) {
        // Clamped to the elements that exist from start on, so the moves below never read past the
        // old length.
        deleteCount = std::min(std::max<int64_t>(JS_ToInteger(argv[1]), 0), length - start);
    }

    for (int64_t k = 0; k < deleteCount; k++) {
        // Holes in the removed range are not stored in the result, but the elements after them
        // keep their relative index.
        if (elements.GetIfPresent(Index(start + k), &moving)) removed->Set(k, moving);
    }
    // Moves one element of the tail, or carries a hole over by deleting the target.
    auto moveOrDelete = [&](int64_t from, int64_t to) {
        if (elements.GetIfPresent(Index(from), &moving)) {
            elements.Set(Index(to), moving);
        } else {
            elements.Delete(Index(to));
        }
    };
    if (itemCount < deleteCount) {
        // The tail moves down, so it is walked upwards. With length 5, start 1, two removed and
        // one inserted, 3 goes to 2 and 4 to 3; the next loop deletes the leftover index 4, and
        // the final length is 4.
        for (int64_t k = start; k < length - deleteCount; k++) moveOrDelete(k + deleteCount, k + itemCount);
        for (int64_t k = length - 1; k >= length - deleteCount + itemCount; k--) elements.Delete(Index(k));
    } else if (itemCount > deleteCount) {
        // The tail moves up, so it is walked downwards to keep unread elements intact. With length
        // 4, start 1, one removed and three inserted, 3 goes to 5 and 2 to 4, which frees 1 to 3
        // for the items. Equal counts need no move at all.
        for (int64_t k = length - deleteCount; k > start; k--) moveOrDelete(k + deleteCount - 1, k + itemCount - 1);
    }
    for (int64_t i = 0; i < itemCount; i++) elements.Set(Index(start + i), argv[i + 2]);
    elements.SetLength(Index(length - deleteCount + itemCount));
    return BoxLeaf(removed);
}

// ---- sort ----

// The order of a comparefn: called with undefined as this.
class ComparefnOrder final : public ElementOrder {
public:
    ComparefnOrder(twval comparefn, bool collecting) : compare_(comparefn, collecting) { held_[0] = comparefn; }

    int32_t Compare(twval x, twval y) override {
        twval args[2] = {x, y};
        // The comparefn may return values other than -1, 0 and 1; ComparatorResultSign reduces the
        // result to the int32_t the sorter works with.
        return ComparatorResultSign(compare_(kNull, 2, args));
    }

private:
    PreparedCall compare_;
    twval held_[1] = {kUndefined};
    HeldValues hold_{held_, std::size(held_)};
};

twval ArraySort(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    const twval comparefn = Arg(argc, argv, 0);
    DefaultElementOrder byValue;
    // Built in either case, but its Compare is reached only when a comparefn was given, since
    // order refers to byValue otherwise.
    ComparefnOrder byFunction(comparefn, call.Collecting());
    ElementOrder& order = comparefn == kUndefined ? static_cast<ElementOrder&>(byValue) : byFunction;
    QuickSortElements sorter(elements, order);
    // Both bounds are inclusive, so an empty array passes 0 and -1. The sorter works on the
    // elements in place, and the method returns this itself.
    sorter.Sort(0, length - 1);
    return self;
}

// ---- searching ----

twval ArrayIndexOf(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    // Returns before fromIndex is converted, so for an empty array no script runs on its behalf.
    if (length == 0) return Number(-1);
    const int64_t n = argc >= 2 ? RelativeIndex(argv[1], length) : 0;
    const twval search = Arg(argc, argv, 0);
    twval element = kUndefined;
    for (int64_t k = n; k < length; k++) {
        // Holes are skipped even when searching for undefined, and strict equality means that NaN
        // is never found.
        if (elements.GetIfPresent(Index(k), &element) && JS_IsStrictlyEqual(search, element)) return Number(k);
    }
    return Number(-1);
}

twval ArrayLastIndexOf(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    if (length == 0) return Number(-1);
    int64_t n = length - 1;
    if (argc >= 2) {
        const int64_t r = JS_ToInteger(argv[1]);
        // RelativeIndex does not fit here: its clamp to 0 would make a start before the array
        // still test index 0. With length 5, -2 starts at 3, 9 starts at 4, and -7 gives -2, so
        // the loop does not run and the result is -1.
        n = r < 0 ? length + r : std::min(r, length - 1);
    }
    const twval search = Arg(argc, argv, 0);
    twval element = kUndefined;
    for (int64_t k = n; k >= 0; k--) {
        if (elements.GetIfPresent(Index(k), &element) && JS_IsStrictlyEqual(search, element)) return Number(k);
    }
    return Number(-1);
}

twval ArrayIncludes(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    if (length == 0) return kFalse;
    const int64_t n = argc >= 2 ? RelativeIndex(argv[1], length) : 0;
    const twval search = Arg(argc, argv, 0);
    for (int64_t k = n; k < length; k++) {
        // Reads with Get and no presence test, so unlike indexOf it also looks at holes. The
        // comparison is JS_SameValue and not strict equality.
        if (JS_SameValue(search, elements.Get(Index(k)), 1)) return kTrue;
    }
    return kFalse;
}

twval ArrayFind(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    for (int64_t k = 0; k < m.length; k++) {
        // Find visits every index below the length, holes included. The element is held so that
        // the value tested is also the value returned, even if the callback replaces it in the
        // array.
        held[0] = m.elements.Get(Index(k));
        if (m.callback.Test(held[0], k)) return held[0];
    }
    return kUndefined;
}

twval ArrayFindIndex(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    for (int64_t k = 0; k < m.length; k++) {
        if (m.callback.Test(m.elements.Get(Index(k)), k)) return Number(k);
    }
    return Number(-1);
}

// ---- every, some, forEach, map, filter ----

twval ArrayEvery(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    twval element = kUndefined;
    for (int64_t k = 0; k < m.length; k++) {
        // Stops at the first failing element and skips holes, so an array that is empty or has
        // only holes gives true; some gives false for the same input.
        if (m.elements.GetIfPresent(Index(k), &element) && !m.callback.Test(element, k)) return kFalse;
    }
    return kTrue;
}

twval ArraySome(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    twval element = kUndefined;
    for (int64_t k = 0; k < m.length; k++) {
        if (m.elements.GetIfPresent(Index(k), &element) && m.callback.Test(element, k)) return kTrue;
    }
    return kFalse;
}

twval ArrayForEach(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    twval element = kUndefined;
    for (int64_t k = 0; k < m.length; k++) {
        if (m.elements.GetIfPresent(Index(k), &element)) m.callback.Call(element, k);
    }
    return kUndefined;
}

// map and filter store their results as plain elements (see ArraySlice).
twval ArrayMap(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    // Created with the source's length, since results go to the index of their element and skipped
    // holes store nothing. Filter instead starts at 0 and grows with each element kept.
    VXArray* result = VXArray::Create(m.length, kArrayFillUndefined);
    twval held[1] = {BoxLeaf(result)};
    HeldValues hold(held, std::size(held));
    twval element = kUndefined;
    for (int64_t k = 0; k < m.length; k++) {
        if (m.elements.GetIfPresent(Index(k), &element)) result->Set(k, m.callback.Call(element, k));
    }
    return BoxLeaf(result);
}

twval ArrayFilter(twval self, twval callee, int32_t argc, twval* argv) {
    CallbackMethod m(self, callee, argc, argv);
    VXArray* result = VXArray::Create(0, kArrayFillUndefined);
    twval held[2] = {BoxLeaf(result), kUndefined};
    HeldValues hold(held, std::size(held));
    int64_t next = 0;
    for (int64_t k = 0; k < m.length; k++) {
        // Kept elements are packed: filtering [5, 8, 2, 9] for values above 4 stores 5, 8 and 9 at
        // 0, 1 and 2. The element is held across the test, because the callback may take it out of
        // the source before it is stored.
        if (m.elements.GetIfPresent(Index(k), &held[1]) && m.callback.Test(held[1], k)) result->Set(next++, held[1]);
    }
    return BoxLeaf(result);
}

// ---- reduce, reduceRight ----

twval ArrayReduce(twval self, twval callee, int32_t argc, twval* argv, bool descending) {
    NativeCallScope scope(self, callee, argc, argv);
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    const twval callback = Arg(argc, argv, 0);
    ExpectFunction(callback, kExpectedFunction);
    const PreparedCall call(callback, scope.Collecting());
    const int64_t step = descending ? -1 : 1;
    int64_t k = descending ? length - 1 : 0;
    // Checks both ends so that one condition serves both directions; for an empty array neither
    // start index, 0 or -1, is in range.
    auto inRange = [&] { return k >= 0 && k < length; };

    twval held[2] = {kUndefined, kUndefined};
    HeldValues hold(held, std::size(held));
    twval& accumulator = held[0];
    // Decided by the number of arguments, so an undefined passed explicitly counts as an initial
    // value.
    if (argc >= 2) {
        accumulator = argv[1];
    } else {
        if (length == 0)
            JS_ThrowTypeError("Array.prototype.reduce on array of length 0 with no initial value (15.4.4.21 step 5)");
        bool found = false;
        // The step also runs after the element is found, which leaves k at the first index still
        // to be combined. For [hole, 4, 5] the accumulator becomes 4 at index 1 and the loop below
        // starts at 2.
        for (; inRange() && !found; k += step) found = elements.GetIfPresent(Index(k), &accumulator);
        if (!found) JS_ThrowTypeError("Array.prototype.reduce unable to find initial value (15.4.4.21 step 8.c)");
    }
    for (; inRange(); k += step) {
        if (!elements.GetIfPresent(Index(k), &held[1])) continue;
        twval args[4] = {accumulator, held[1], Number(k), self};
        // The accumulator is a held slot, so each intermediate result stays alive through the next
        // callback, and a sole element is returned without any call.
        accumulator = call(kNull, 4, args);
    }
    return accumulator;
}

twval ArrayReduceLeft(twval self, twval callee, int32_t argc, twval* argv) {
    return ArrayReduce(self, callee, argc, argv, false);
}
twval ArrayReduceRight(twval self, twval callee, int32_t argc, twval* argv) {
    return ArrayReduce(self, callee, argc, argv, true);
}

// ---- copyWithin, fill ----

twval ArrayCopyWithin(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const twval target = Arg(argc, argv, 0), start = Arg(argc, argv, 1), end = Arg(argc, argv, 2);
    const int64_t length = elements.Length();
    int64_t to = RelativeIndex(target, length);
    int64_t from = RelativeIndex(start, length);
    const int64_t final = end == kUndefined ? length : RelativeIndex(end, length);
    // Limited by both the source range and the room after the target, so copying never extends the
    // array. A start past the end makes the count zero or negative, and nothing happens.
    int64_t count = std::min(final - from, length - to);
    if (count <= 0) return self;
    int64_t direction = 1;
    // When the target begins inside the source range, copying upwards would overwrite elements
    // before they are read. With length 5, from 0 and to 1, count is 4, so both indices start at
    // their last position and 3 goes to 4, 2 to 3, 1 to 2 and 0 to 1.
    if (from < to && to < from + count) {
        direction = -1;
        from += count - 1;
        to += count - 1;
    }
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    for (; count > 0; count--, from += direction, to += direction) {
        held[0] = elements.Get(Index(from));
        elements.Set(Index(to), held[0]);
    }
    return self;
}

twval ArrayFill(twval self, twval, int32_t argc, twval* argv) {
    ArrayElements elements(ExpectObjectOrArray(self));
    const int64_t length = elements.Length();
    const twval value = Arg(argc, argv, 0), start = Arg(argc, argv, 1), end = Arg(argc, argv, 2);
    const int64_t k = start == kUndefined ? 0 : RelativeIndex(start, length);
    const int64_t final = end == kUndefined ? length : RelativeIndex(end, length);
    // Every index in the range is stored, so holes are filled too; the range ends at the old
    // length at most, and an empty or reversed range stores nothing.
    for (int64_t i = k; i < final; i++) elements.Set(Index(i), value);
    return self;
}

// ---- entries, keys, values ----

twval NewArrayIterator(twval self, int32_t kind) {
    // The iterator keeps the object, not a copy of the elements; for a bare array value that is
    // its Array object.
    VXObjectBase* o = ExpectObjectOrArray(self);
    VXObjectBase* iterator = OrdinaryObjectCreate();
    if (gIntrinsics.arrayIteratorPrototype) iterator->SetPrototypeRaw(BoxObject(gIntrinsics.arrayIteratorPrototype));
    // The three properties in this order and with the plain attributes give the shape that
    // iteration recognises Array Iterators by.
    iterator->SetPropertyByAtom(InternAtom("[[IteratedArrayLike]]"), BoxObject(o));
    iterator->SetPropertyByAtom(InternAtom("[[ArrayLikeNextIndex]]"), BoxInt32(0));
    iterator->SetPropertyByAtom(InternAtom("[[ArrayLikeIterationKind]]"), BoxInt32(kind));
    return BoxObject(iterator);
}

twval ArrayEntries(twval self, twval, int32_t, twval*) { return NewArrayIterator(self, kArrayIterationEntries); }
twval ArrayKeys(twval self, twval, int32_t, twval*) { return NewArrayIterator(self, kArrayIterationKeys); }
twval ArrayValues(twval self, twval, int32_t, twval*) { return NewArrayIterator(self, kArrayIterationValues); }

// ---- flat, flatMap ----

// Copies the source's present elements into the target from `targetIndex` on, flattening script
// arrays `depth` levels deep; returns the next target index.
int64_t FlattenIntoArray(VXArray* target, const twval& source, int64_t sourceLength, int64_t targetIndex, int64_t depth,
                         const twval& mapper, const twval& mapperThis) {
    if (!ValueIsObjectTag(source) && !ScriptArrayOf(source)) RaiseError(kExpectedObject);
    if (sourceLength <= 0) return targetIndex;
    // Nesting depth is under the script's control, and an array that contains itself recurses
    // until depth runs out, so the native stack is checked at each level.
    CheckNativeStack();
    ArrayElements elements(ExpectObjectOrArray(source));
    twval held[1] = {kUndefined};
    HeldValues hold(held, std::size(held));
    twval& element = held[0];
    const PreparedCall map(mapper);
    for (int64_t i = 0; i < sourceLength; i++) {
        if (!elements.GetIfPresent(Index(i), &element)) continue;
        if (mapper != kUndefined) {
            twval args[3] = {element, Number(i), source};
            // The mapped value replaces the element before the test for arrays below, so it is the
            // callback's result that gets flattened.
            element = map(mapperThis, 3, args);
        }
        // Flattening [1, [2, [3]]] with depth 1 stores 1 at 0, enters the inner array with depth
        // 0, stores 2 at 1 and the array [3] itself at 2, then returns 3 as the next index. No
        // mapper is passed down, so it runs on the outermost elements only. The held slot keeps
        // the nested array alive during the recursion.
        if (depth > 0 && ScriptArrayOf(element)) {
            targetIndex = FlattenIntoArray(target, element, JS_LengthOfArrayLike(element), targetIndex, depth - 1,
                                           kUndefined, kUndefined);
            continue;
        }
        if (targetIndex > kMaxSafeInteger - 1) JS_ThrowTypeError("ES2020 - 22.1.3.10.1 - 9.c.vi.1");
        // The index advances only on a store, so holes in the source leave no gaps in the target.
        target->Set(targetIndex++, element);
    }
    return targetIndex;
}

twval ArrayFlat(twval self, twval, int32_t argc, twval* argv) {
    const int64_t length = JS_LengthOfArrayLike(self);
    const int64_t depth = argc == 0 ? 1 : JS_ToInteger(argv[0]);
    VXArray* result = VXArray::Create(0, kArrayFillUndefined);
    twval held[1] = {BoxLeaf(result)};
    HeldValues hold(held, std::size(held));
    FlattenIntoArray(result, self, length, 0, depth, kUndefined, kUndefined);
    return BoxLeaf(result);
}

twval ArrayFlatMap(twval self, twval, int32_t argc, twval* argv) {
    const int64_t length = JS_LengthOfArrayLike(self);
    VXArray* result = VXArray::Create(0, kArrayFillUndefined);
    twval held[1] = {BoxLeaf(result)};
    HeldValues hold(held, std::size(held));
    const twval mapper = Arg(argc, argv, 0);
    // Tested after the length is read, so a length getter runs even when the mapper turns out not
    // to be callable.
    if (!JS_IsCallable(mapper)) JS_ThrowTypeError("ES2020 - 22.1.3.11 - 3");
    FlattenIntoArray(result, self, length, 0, 1, mapper, Arg(argc, argv, 1));
    return BoxLeaf(result);
}

}  // namespace

// Installs the table's functions on the prototype in table order and returns the record created
// for "values", so that the caller can refer to that same function object.
CScriptRef* DefineArrayPrototypeMembers(VXObjectBase* prototype) {
    static const NativeMember kMembers[] = {
        {"toString", ArrayToString, 0},
        {"toLocaleString", ArrayToLocaleString, 0},
        {"concat", ArrayConcat, 1},
        {"join", ArrayJoin, 1},
        {"pop", ArrayPop, 0},
        {"push", ArrayPush, 1},
        {"reverse", ArrayReverse, 0},
        {"shift", ArrayShift, 0},
        {"slice", ArraySlice, 2},
        {"sort", ArraySort, 1},
        {"splice", ArraySplice, 2},
        {"unshift", ArrayUnshift, 1},
        {"indexOf", ArrayIndexOf, 1},
        {"lastIndexOf", ArrayLastIndexOf, 1},
        {"every", ArrayEvery, 1},
        {"some", ArraySome, 1},
        {"forEach", ArrayForEach, 1},
        {"map", ArrayMap, 1},
        {"filter", ArrayFilter, 1},
        {"reduce", ArrayReduceLeft, 1},
        {"reduceRight", ArrayReduceRight, 1},
        {"copyWithin", ArrayCopyWithin, 2},
        {"entries", ArrayEntries, 0},
        {"keys", ArrayKeys, 0},
        {"values", ArrayValues, 0},
        {"fill", ArrayFill, 1},
        {"find", ArrayFind, 1},
        {"findIndex", ArrayFindIndex, 1},
        {"flat", ArrayFlat, 0},
        {"flatMap", ArrayFlatMap, 1},
        {"includes", ArrayIncludes, 1},
    };
    CScriptRef* values = nullptr;
    for (const NativeMember& m : kMembers) {
        CScriptRef* f = DefineNativeFunction(prototype, InternAtom(m.name), m.function, m.length, m.name, kAttrHidden);
        // Recognised by its native function, not by its name or position, so entries can be
        // reordered freely.
        if (m.function == ArrayValues) values = f;
    }
    return values;
}

}  // namespace tw
