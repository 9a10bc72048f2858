// The members of %Array.prototype% over script arrays and other array-likes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "twvm/Calls.h"
#include "twvm/Descriptor.h"
#include "twvm/JS_Array.h"
#include "twvm/JS_Iterator.h"
#include "twvm/Ordinary.h"

namespace tw::test {
namespace {

// Drives the members of the array prototype through real script calls and checks three things:
// what a call returns, what it leaves in the receiver, and which error it raises. A typical test
// builds a fresh receiver, runs one method through `Method`, and compares the `List` text of the
// result, or the `RaisedError` text, with a literal. Where the arguments or the receiver of a
// callback matter, `Recorder` writes them into a `Calls` that the test reads afterwards. Later
// tests let callbacks, getters and comparators resize, freeze or collect in the middle of a walk,
// then turn to very long array-likes.
class ArrayMethodsTest : public ArrayBuiltinTest {
protected:
    // A callback that records its calls and answers with `answer` (undefined when unset).
    struct Calls {
        // Grows in step with `args`: `self[i]` and `args[i]` belong to the same call.
        std::vector<twval> self;
        // Holds a copy of the argument list, because the `argv` range belongs to the running call
        // and is not to be read after it.
        std::vector<std::vector<twval>> args;
    };
    // The returned function refers to `calls` by reference, so the `Calls` object must outlive
    // each use of the callback. `answer` is copied into the function and may be a temporary. `kel`
    // is handed to `Fn` unchanged.
    twval Recorder(Calls& calls, std::function<twval(twval*)> answer = nullptr, bool kel = false) {
        return Fn(
            [&calls, answer](twval self, int32_t argc, twval* argv) {
                // Recording comes before the answer is worked out, so a call whose `answer` raises
                // an error is still counted.
                calls.self.push_back(self);
                calls.args.emplace_back(argv, argv + argc);
                return answer ? answer(argv) : kUndefined;
            },
            kel);
    }
    static double Num(const twval& v) { return JS_ToNumber(v); }
    // Gives the object form of an array value. Array iterators store this form in
    // [[IteratedArrayLike]], and concat must spread it just as it spreads the bare value.
    static twval Wrapper(const twval& bare) { return BoxObject(ScriptArrayOf(bare)->GetWrapper()); }
};

// ---- sort ----

TEST_F(ArrayMethodsTest, SortWithoutAComparatorIsNumericWithUndefinedLast) {
    // The first case tells number order from text order: as texts, 10 would come before 9. In the
    // second, both undefined values end up behind the 3, although one of them started at index 1.
    struct Case {
        twval array;
        const char* sorted;
    } cases[] = {
        {MakeArray({N(10), N(9), N(1)}), "1,9,10"},
        {MakeArray({N(3), kUndefined, N(1), kUndefined, N(2)}), "1,2,3,undefined,undefined"},
        {MakeArray({S("b"), S("c"), S("a")}), "a,b,c"},
        {MakeArray({N(2), kHole, N(1)}), "1,2,undefined"},  // a hole is written back as undefined
        {MakeArray({}), ""},
        {MakeArray({N(1)}), "1"},
    };
    for (Case& c : cases) {
        Keep(c.array);
        // sort must hand back the receiver itself, not a copy. The next check then reads that same
        // array, which shows that the sorting happened in place.
        EXPECT_EQ(Method("sort", c.array), c.array);
        EXPECT_EQ(List(c.array), c.sorted);
    }
}

TEST_F(ArrayMethodsTest, SortWithAComparator) {
    // For the pair (1, 3) this answers 3 - 1 = 2; a positive answer puts the first argument after
    // the second, so larger numbers come first.
    const twval descending =
        Fn([](twval, int32_t, twval* argv) { return N(JS_ToNumber(argv[1]) - JS_ToNumber(argv[0])); });
    const twval a = KeptArray({N(1), N(3), N(2), N(5), N(4)});
    Method("sort", a, {descending});
    EXPECT_EQ(List(a), "5,4,3,2,1");

    // Booleans, strings and fractions below one count as "equal": the same order as a comparator
    // that always answers 0.
    const twval zero = Fn([](twval, int32_t, twval*) { return N(0); });
    const twval boolean =
        Fn([](twval, int32_t, twval* argv) { return BoxBool(JS_ToNumber(argv[0]) > JS_ToNumber(argv[1])); });
    const twval half = Fn([](twval, int32_t, twval*) { return N(0.5); });
    // 4294967296 is 2^32, whose low 32 bits are all zero. An answer narrowed to 32 bits therefore
    // becomes 0, and the pair counts as equal.
    const twval wrapsToZero = Fn([](twval, int32_t, twval*) { return N(4294967296.0); });
    std::vector<std::string> orders;
    for (twval comparefn : {zero, boolean, half, wrapsToZero}) {
        // Each comparator gets its own array in the same starting order, since sort changes its
        // receiver and the resulting orders are compared with each other.
        const twval b = KeptArray({N(3), N(1), N(2), N(5), N(4)});
        Method("sort", b, {comparefn});
        orders.push_back(List(b));
    }
    // No literal order is expected for elements that all count as equal. The rule tested is only
    // that the four comparators agree, with the one that answers 0 as the reference.
    EXPECT_EQ(orders[1], orders[0]);
    EXPECT_EQ(orders[2], orders[0]);
    EXPECT_EQ(orders[3], orders[0]);
}

TEST_F(ArrayMethodsTest, SortCallsNothingForShortArraysAndRaisesAtTheFirstComparison) {
    Calls calls;
    const twval comparator = Recorder(calls, [](twval*) { return N(0); });
    Method("sort", KeptArray({}), {comparator});
    Method("sort", KeptArray({N(1)}), {comparator});
    // Arrays of length 0 and 1 contain no pair, so the comparator must not have run at all.
    EXPECT_TRUE(calls.args.empty());
    // A comparator that is not a function is only noticed when it is needed.
    EXPECT_EQ(RaisedError([&] { Method("sort", KeptArray({N(1)}), {N(5)}); }), "<no error>");
    // Two elements are the shortest array that needs a comparison, so here the number 5 is really
    // called and the error appears.
    EXPECT_EQ(RaisedError([&] { Method("sort", KeptArray({N(2), N(1)}), {N(5)}); }), "TypeError: Invalid call target");
}

TEST_F(ArrayMethodsTest, SortOfAnArrayLikeGoesThroughItsProperties) {
    // The receiver is a plain object holding 3, 1, 2 under the names "0" to "2". After the sort
    // the smallest value must be readable under "0" and the largest under "2", so the results have
    // to be written back as properties.
    VXObjectBase* like = KeptObject({{"length", N(3)}, {"0", N(3)}, {"1", N(1)}, {"2", N(2)}});
    Method("sort", BoxObject(like));
    EXPECT_EQ(like->OpGetByName("0"), N(1));
    EXPECT_EQ(like->OpGetByName("2"), N(3));
}

// Every comparison answers "less": each partition puts everything on one side, and the sort must
// still end without exhausting the native stack.
TEST_F(ArrayMethodsTest, SortWithAnInconsistentComparatorEnds) {
    const twval lying = Fn([](twval, int32_t, twval*) { return N(-1); });
    constexpr uint64_t kCount = 1000;
    const twval a = Keep(BoxLeaf(VXArray::Create(kCount, kArrayFillZero)));
    // Element i gets the value i, so the array holds 0 to 999 without duplicates and a lost or
    // doubled value would normally show in the sum below.
    for (uint64_t i = 0; i < kCount; i++) ScriptArrayOf(a)->SetElement(i, N(static_cast<double>(i)));
    Method("sort", a, {lying});
    double sum = 0;
    for (uint64_t i = 0; i < kCount; i++) sum += Num(ScriptArrayOf(a)->Get(i));
    // A comparator that contradicts itself defines no order, so only the contents are checked, by
    // a sum that does not depend on order: 1000 * 999 / 2 = 499500.
    EXPECT_EQ(sum, kCount * (kCount - 1) / 2.0);  // still the same values
}

TEST_F(ArrayMethodsTest, SortOfALongSparseArray) {
    // Made long at once, so sparse from the start.
    const twval a = Keep(BoxLeaf(VXArray::Create(5000, kArrayFillUndefined)));
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 5000; i++) {
        // The multiplication wraps modulo 2^32, which is well defined for an unsigned type. The
        // low bits of such a generator repeat after short periods, so the next line drops eight of
        // them; what is left is below 2^24 and fits a double exactly.
        x = x * 1103515245u + 12345u;
        ScriptArrayOf(a)->Set(i, N(static_cast<double>(x >> 8)));
    }
    // Guards the point of the test: if filling the array had made it dense, the sort below would
    // not work on sparse storage at all.
    ASSERT_TRUE(ScriptArrayOf(a)->IsSparse());
    Method("sort", a);
    VXArray* sorted = ScriptArrayOf(a);
    // Starts at 1 because `i - 1` would wrap around for an unsigned 0. Neighbours may be equal, as
    // the generated values can repeat.
    for (uint64_t i = 1; i < sorted->Length(); i++) ASSERT_LE(Num(sorted->Get(i - 1)), Num(sorted->Get(i))) << i;
}

// ---- splice, slice, copyWithin, concat ----

TEST_F(ArrayMethodsTest, Splice) {
    // Arguments are start, delete count, then the values to insert. Without a count everything
    // from start on goes, but without any argument nothing does. Start -1 becomes 3 - 1 = 2 and
    // removes the 3. A count of -5 acts as 0. Start 5 is cut to the length 3, so there is nothing
    // to remove and the 4 is appended.
    struct Case {
        std::vector<twval> args;
        const char* removed;
        const char* left;
    } cases[] = {
        {{N(1)}, "2,3", "1"},
        {{}, "", "1,2,3"},
        {{N(1), N(1), N(10), N(20)}, "2", "1,10,20,3"},
        {{N(-1), N(1)}, "3", "1,2"},
        {{N(0), N(2), N(9)}, "1,2", "9,3"},
        {{N(1), N(-5)}, "", "1,2,3"},
        {{N(5), N(1), N(4)}, "", "1,2,3,4"},
    };
    for (Case& c : cases) {
        // splice changes its receiver, so each case begins with a new 1,2,3.
        const twval a = KeptArray({N(1), N(2), N(3)});
        EXPECT_EQ(List(Method("splice", a, c.args)), c.removed);
        EXPECT_EQ(List(a), c.left);
    }
}

TEST_F(ArrayMethodsTest, Slice) {
    // Negative positions count from the length 4: -2 starts at index 2, and an end of -1 means
    // index 3, which itself is left out, giving 2,3. An end before the start gives an empty array,
    // and an undefined end means the length.
    struct Case {
        std::vector<twval> args;
        const char* expected;
    } cases[] = {
        {{}, "1,2,3,4"},
        {{N(1)}, "2,3,4"},
        {{N(-2)}, "3,4"},
        {{N(1), N(3)}, "2,3"},
        {{N(1), N(-1)}, "2,3"},
        {{N(3), N(1)}, ""},
        {{N(0), kUndefined}, "1,2,3,4"},
    };
    for (Case& c : cases) EXPECT_EQ(List(Method("slice", KeptArray({N(1), N(2), N(3), N(4)}), c.args)), c.expected);
    // A hole is skipped; the result ends at its last stored element.
    EXPECT_EQ(List(Method("slice", KeptArray({N(1), kHole, N(3), kHole}))), "1,undefined,3");
}

TEST_F(ArrayMethodsTest, CopyWithin) {
    // Arguments are target, start and end. With {1, 0, 3} the values 1,2,3 move to indices 1 to 3;
    // copying forwards would read values it had just overwritten and give 1,1,1,1,5. With target
    // -2, which is index 3, only two values fit before the end. An end before the start copies
    // nothing.
    struct Case {
        std::vector<twval> args;
        const char* expected;
    } cases[] = {
        {{N(0), N(3)}, "4,5,3,4,5"},
        {{N(1), N(0), N(3)}, "1,1,2,3,5"},  // overlapping: copied from the end backwards
        {{N(-2), N(0)}, "1,2,3,1,2"},
        {{N(0), N(4), N(2)}, "1,2,3,4,5"},
    };
    for (Case& c : cases) {
        const twval a = KeptArray({N(1), N(2), N(3), N(4), N(5)});
        // The receiver itself comes back, as with sort.
        EXPECT_EQ(Method("copyWithin", a, c.args), a);
        EXPECT_EQ(List(a), c.expected);
    }
}

TEST_F(ArrayMethodsTest, ConcatDropsHolesAndAppendsOtherValues) {
    const twval a = KeptArray({N(1), N(2), N(3)});
    // Removes the 2 but leaves the length at 3, so index 1 becomes a hole. In the result below the
    // 3 moves up next to the 1.
    ScriptArrayOf(a)->DeleteElement(1);
    EXPECT_EQ(List(Method("concat", a, {KeptArray({N(4)})})), "1,3,4");
    // Having a length and an element "0" does not make an object spreadable: it is added as one
    // value, while the wrapper of a real array is opened into 3 and 4.
    VXObjectBase* plain = KeptObject({{"length", N(1)}, {"0", N(9)}});
    EXPECT_EQ(List(Method("concat", KeptArray({N(1)}), {N(2), BoxObject(plain), Wrapper(KeptArray({N(3), N(4)}))})),
              "1,2,[object],3,4");
    // A long sparse array contributes its few elements.
    VXArray* sparse = VXArray::Create(0, kArrayFillUndefined);
    Keep(BoxLeaf(sparse));
    // The elements are stored with the high index first, yet the result must list them by index:
    // the 6 from index 5, then the 7. Their distance is not carried over, so the result has just
    // two elements.
    sparse->Set(4000000000, N(7));
    sparse->Set(5, N(6));
    EXPECT_EQ(List(Method("concat", KeptArray({}), {BoxLeaf(sparse)})), "6,7");
}

TEST_F(ArrayMethodsTest, ConcatReadsAccessorElementsThroughTheirGetter) {
    const twval a = KeptArray({N(1)});
    // The accessor is defined on the wrapper, while concat is called on the bare array value. Both
    // must reach the same element 0, where the getter takes the place of the stored 1.
    VXObjectBase* w = ScriptArrayOf(a)->GetWrapper();
    const twval getter = Fn([](twval, int32_t, twval*) { return N(42); });
    PropertyDescriptor d = NewAccessorDescriptor(kUnset, true, true, true, true, false, false, getter, kUndefined);
    ASSERT_TRUE(JS_DefineOwnProperty(w, InternAtom("0"), d));
    const twval result = Method("concat", a);
    EXPECT_EQ(List(result), "42");
    // The result stores the plain value 42 and not the accessor, so it has no need for sparse
    // storage.
    EXPECT_FALSE(ScriptArrayOf(result)->IsSparse());
}

// ---- searching ----

TEST_F(ArrayMethodsTest, IndexOfLastIndexOfAndIncludes) {
    // Length is 5, with 1 at indices 0 and 3 and a hole at 4. A start of -2 is index 3, so indexOf
    // finds the second 1; for lastIndexOf -3 is index 2, and walking down from there finds index
    // 0. A start of -9 lies before the array, which leaves lastIndexOf nothing to look at. NaN is
    // found by includes only, since indexOf compares with strict equality.
    const twval a = KeptArray({N(1), N(NAN), N(2), N(1), kHole});
    struct Case {
        const char* method;
        std::vector<twval> args;
        twval expected;
    } cases[] = {
        {"indexOf", {N(1)}, N(0)},
        {"indexOf", {N(1), N(1)}, N(3)},
        {"indexOf", {N(1), N(-2)}, N(3)},
        {"indexOf", {N(NAN)}, N(-1)},
        {"indexOf", {kUndefined}, N(-1)},  // a hole is not present
        {"indexOf", {N(1), N(9)}, N(-1)},
        {"lastIndexOf", {N(1)}, N(3)},
        {"lastIndexOf", {N(1), N(2)}, N(0)},
        {"lastIndexOf", {N(1), N(-3)}, N(0)},
        {"lastIndexOf", {N(1), N(-9)}, N(-1)},
        {"includes", {N(NAN)}, kTrue},
        {"includes", {kUndefined}, kTrue},  // every index counts, holes read undefined
        {"includes", {N(2), N(3)}, kFalse},
        {"includes", {S("1")}, kFalse},
    };
    for (Case& c : cases) EXPECT_EQ(Method(c.method, a, c.args), c.expected) << c.method << " " << c.args.size();
    for (const char* m : {"indexOf", "lastIndexOf"}) EXPECT_EQ(Method(m, KeptArray({}), {N(1)}), N(-1));
    // Even undefined is not found in an empty array: a hole reads as undefined, but here there is
    // no index to read.
    EXPECT_EQ(Method("includes", KeptArray({}), {kUndefined}), kFalse);
}

TEST_F(ArrayMethodsTest, FindAndFindIndexVisitHoles) {
    Calls calls;
    const twval isUndefined = Recorder(calls, [](twval* argv) { return BoxBool(argv[0] == kUndefined); });
    const twval a = KeptArray({N(1), kHole, N(3)});
    EXPECT_EQ(Method("find", a, {isUndefined}), kUndefined);
    // find returns undefined both for a matching hole and for no match, so the return value proves
    // nothing here. Two calls do: the walk stopped at the hole at index 1 and never reached the 3.
    EXPECT_EQ(calls.args.size(), 2u);
    EXPECT_EQ(Method("findIndex", a, {isUndefined}), N(1));
    const twval big = Fn([](twval, int32_t, twval* argv) { return BoxBool(JS_ToNumber(argv[0]) > 1); });
    EXPECT_EQ(Method("find", a, {big}), N(3));
    EXPECT_EQ(Method("findIndex", KeptArray({N(1)}), {big}), N(-1));
}

// ---- callbacks ----

TEST_F(ArrayMethodsTest, CallbacksGetElementIndexAndTheArrayAsReceived) {
    Calls calls;
    const twval a = KeptArray({S("x"), kHole, S("z")});
    Method("forEach", a, {Recorder(calls)});
    ASSERT_EQ(calls.args.size(), 2u);  // the hole is skipped
    EXPECT_EQ(std::string(ValueCString(calls.args[1][0])), "z");
    // The index passed is the element's position in the array, 2, and not the number of calls made
    // so far.
    EXPECT_EQ(calls.args[1][1], N(2));
    EXPECT_EQ(calls.args[1][2], a);
}

TEST_F(ArrayMethodsTest, CallbackThisValues) {
    Calls calls;
    const twval callback = Recorder(calls, nullptr, true);
    const twval a = KeptArray({N(1)});
    VXObjectBase* thisArg = KeptObject();
    Method("forEach", a, {callback});
    Method("forEach", a, {callback, kUndefined});
    Method("forEach", a, {callback, BoxObject(thisArg)});
    Method("forEach", a, {callback, a});  // a native value as it is
    // The array has one element, so each of the four forEach calls adds one receiver, and
    // `self[0]` to `self[3]` follow their order.
    ASSERT_EQ(calls.self.size(), 4u);
    // A missing thisArg and an explicit undefined both turn into the global object. The null
    // further down is not treated that way and raises an error.
    EXPECT_EQ(calls.self[0], BoxObject(CurrentThread().globalObject));
    EXPECT_EQ(calls.self[1], BoxObject(CurrentThread().globalObject));
    EXPECT_EQ(calls.self[2], BoxObject(thisArg));
    EXPECT_EQ(calls.self[3], a);
    EXPECT_EQ(RaisedError([&] {
                  Method("forEach", a, {callback, kNull});
              }),
              "TypeError: cannot coerce undefined or null value into object");
    // A primitive becomes its object.
    Method("every", a, {callback, N(5)});
    EXPECT_TRUE(ValueIsObjectTag(calls.self.back()));
}

TEST_F(ArrayMethodsTest, CallbackMethodsRefuseBadThisAndCallbacks) {
    const twval callback = Fn([](twval, int32_t, twval*) { return kTrue; });
    for (const char* m : {"every", "some", "forEach", "map", "filter", "find", "findIndex", "reduce", "reduceRight"}) {
        // The receiver is a good array here, so the error can only come from the callback
        // argument; the next check turns that round with a good callback and a number as receiver.
        EXPECT_EQ(RaisedError([&] { Method(m, KeptArray({N(1)}), {N(3)}); }), "TypeError: expected function") << m;
        EXPECT_EQ(RaisedError([&] { Method(m, N(1), {callback}); }), "Error: expected object") << m;
    }
    // Strings have a length and indices, yet these methods refuse the primitive. push is not in
    // the list because it accepts a primitive receiver, as CollectionsKeepTheObjectOfAPrimitive
    // shows.
    for (const char* m :
         {"join", "pop", "reverse", "shift", "unshift", "slice", "splice", "sort", "indexOf", "lastIndexOf", "includes",
          "copyWithin", "entries", "keys", "values", "fill", "toString", "toLocaleString"})
        EXPECT_EQ(RaisedError([&] { Method(m, S("text")); }), "Error: expected object") << m;
}

TEST_F(ArrayMethodsTest, EverySomeMapFilter) {
    const twval a = KeptArray({N(1), N(2), kHole, N(4)});
    const twval even = Fn([](twval, int32_t, twval* argv) { return BoxBool(std::fmod(JS_ToNumber(argv[0]), 2) == 0); });
    const twval positive = Fn([](twval, int32_t, twval* argv) { return BoxBool(JS_ToNumber(argv[0]) > 0); });
    const twval twice = Fn([](twval, int32_t, twval* argv) { return N(2 * JS_ToNumber(argv[0])); });
    // Also shows that the hole is skipped: undefined > 0 is false, so a visit to index 2 would
    // make the answer false.
    EXPECT_EQ(Method("every", a, {positive}), kTrue);
    EXPECT_EQ(Method("every", a, {even}), kFalse);
    EXPECT_EQ(Method("some", a, {even}), kTrue);
    EXPECT_EQ(Method("some", KeptArray({N(1)}), {even}), kFalse);
    // With no elements the callback has no say: every answers true and some answers false.
    EXPECT_EQ(Method("every", KeptArray({}), {even}), kTrue);
    EXPECT_EQ(Method("some", KeptArray({}), {even}), kFalse);
    // map keeps positions, so the 8 stays at index 3 with an undefined before it, while filter
    // below packs the elements it keeps.
    EXPECT_EQ(List(Method("map", a, {twice})), "2,4,undefined,8");
    EXPECT_EQ(List(Method("filter", a, {even})), "2,4");
    EXPECT_EQ(Method("forEach", a, {twice}), kUndefined);
}

// map and filter results keep the plain element storage of arrays that scripts build, listing
// their elements the same way; below the dense limit they stay dense.
TEST_F(ArrayMethodsTest, MapAndFilterResultsStayDense) {
    const twval identity = Fn([](twval, int32_t, twval* argv) { return argv[0]; });
    const twval a = KeptArray({N(1), N(2), N(3)});
    for (const char* m : {"map", "filter"}) {
        VXArray* result = ScriptArrayOf(Method(m, a, {identity}));
        EXPECT_FALSE(result->IsSparse()) << m;
        EXPECT_EQ(result->GetOwnElement(0).attributes, kArrayElementAttributes) << m;
    }
    // A start of 0 makes slice copy both elements and splice remove both, so each result has
    // contents whose storage can be checked.
    for (const char* m : {"slice", "splice"}) {
        VXArray* result = ScriptArrayOf(Method(m, KeptArray({N(1), N(2)}), {N(0)}));
        EXPECT_FALSE(result->IsSparse()) << m;
    }
}

TEST_F(ArrayMethodsTest, ReduceAndReduceRight) {
    const twval a = KeptArray({S("a"), kHole, S("b"), S("c")});
    Calls calls;
    const twval concat = Recorder(calls, [](twval* argv) {
        return BoxStdString(std::string(JS_ToString(argv[0])->Text()) + JS_ToString(argv[1])->Text());
    });
    EXPECT_EQ(std::string(ValueCString(Method("reduce", a, {concat}))), "abc");
    // "a" serves as the initial value and index 1 is a hole, so the first call receives ("a", "b")
    // with index 2.
    EXPECT_EQ(calls.args[0][2], N(2));  // the walk continues after the initial value
    EXPECT_EQ(calls.args[0][3], a);
    // From the right the walk starts with "c" and appends "b" and then "a".
    EXPECT_EQ(std::string(ValueCString(Method("reduceRight", a, {concat}))), "cba");
    EXPECT_EQ(std::string(ValueCString(Method("reduce", a, {concat, S(">")}))), ">abc");
    EXPECT_EQ(std::string(ValueCString(Method("reduceRight", a, {concat, S(">")}))), ">cba");
    // With an initial value and no elements, that value is returned and no error is raised.
    EXPECT_EQ(Method("reduce", KeptArray({}), {concat, N(7)}), N(7));
}

TEST_F(ArrayMethodsTest, ReduceWithoutAnInitialValue) {
    const twval callback = Fn([](twval, int32_t, twval*) { return kUndefined; });
    for (const char* m : {"reduce", "reduceRight"}) {
        // The expected text names reduce for reduceRight too, as both methods share the message.
        EXPECT_EQ(RaisedError([&] { Method(m, KeptArray({}), {callback}); }),
                  "TypeError: Array.prototype.reduce on array of length 0 with no initial value (15.4.4.21 step 5)");
        // The length is 2, so the check for an empty array passes. The error comes from the search
        // for a first value, which finds holes only.
        EXPECT_EQ(RaisedError([&] {
                      Method(m, KeptArray({kHole, kHole}), {callback});
                  }),
                  "TypeError: Array.prototype.reduce unable to find initial value (15.4.4.21 step 8.c)");
        // One present element is the result by itself. The callback must not run, as its undefined
        // would replace the 5.
        EXPECT_EQ(Method(m, KeptArray({kHole, N(5), kHole}), {callback}), N(5));
    }
}

// ---- the rest ----

TEST_F(ArrayMethodsTest, JoinToStringAndToLocaleString) {
    // Six elements give five separators. null, undefined and the hole contribute no text, but
    // their separators stay.
    const twval a = KeptArray({N(1), kNull, kUndefined, S("x"), kHole, N(2.5)});
    EXPECT_EQ(std::string(ValueCString(Method("join", a))), "1,,,x,,2.5");
    EXPECT_EQ(std::string(ValueCString(Method("join", a, {kUndefined}))), "1,,,x,,2.5");
    EXPECT_EQ(std::string(ValueCString(Method("join", a, {S(" - ")}))), "1 -  -  - x -  - 2.5");
    // The separator 0 is turned into the text "0" and not taken for a missing one, so 1, 0, 2 read
    // "102".
    EXPECT_EQ(std::string(ValueCString(Method("join", KeptArray({N(1), N(2)}), {N(0)}))), "102");
    EXPECT_EQ(std::string(ValueCString(Method("toString", a))), "1,,,x,,2.5");
    EXPECT_EQ(std::string(ValueCString(Method("toString", KeptArray({KeptArray({N(1), N(2)}), N(3)})))), "1,2,3");
    // Without a callable "join", toString is Object.prototype's.
    VXObjectBase* like = KeptObject({{"join", N(1)}});
    EXPECT_EQ(std::string(ValueCString(Method("toString", BoxObject(like)))), "[object Object]");
    // Each element's own toLocaleString; null and undefined give nothing.
    const twval localized = Fn([](twval, int32_t, twval*) { return S("L"); });
    VXObjectBase* element = KeptObject({{"toLocaleString", localized}});
    EXPECT_EQ(
        std::string(ValueCString(Method("toLocaleString", KeptArray({BoxObject(element), kNull, BoxObject(element)})))),
        "L,,L");
}

// An array that holds itself (directly or through another array) joins as "" where it meets
// itself again, in join, toString and toLocaleString alike.
TEST_F(ArrayMethodsTest, AnArrayThatHoldsItselfJoinsItsInnerOccurrenceAsEmpty) {
    const twval a = KeptArray({N(1), N(2)});
    // The array becomes [1, 2, itself], a direct cycle; `b` below meets itself only through the
    // array between.
    Method("push", a, {a});
    const twval b = KeptArray({N(3)});
    Method("push", b, {KeptArray({b})});
    EXPECT_EQ(std::string(ValueCString(Method("join", a))), "1,2,");
    EXPECT_EQ(std::string(ValueCString(Method("toString", a))), "1,2,");
    EXPECT_EQ(std::string(ValueCString(Method("toLocaleString", a))), "1,2,");
    // The inner array's only element is `b`, which is already being joined and so gives "". What
    // remains is the 3 and one separator.
    EXPECT_EQ(std::string(ValueCString(Method("join", b, {S("-")}))), "3-");
    // The guard is left behind when a join ends by an error.
    const twval thrower = Fn([](twval, int32_t, twval*) -> twval { RaiseError("boom"); });
    VXObjectBase* bad = KeptObject({{"toString", thrower}});
    const twval c = KeptArray({BoxObject(bad)});
    EXPECT_EQ(RaisedError([&] { Method("join", c); }), "Error: boom");
    bad->SetPropertyByName("toString", Fn([](twval, int32_t, twval*) { return S("ok"); }));
    // If `c` still counted as being joined after the error, it would be taken for an inner
    // occurrence of itself and give "" here.
    EXPECT_EQ(std::string(ValueCString(Method("join", c))), "ok");
}

// Arrays nested deeper than the native stack allows end in a RangeError, as deep script
// recursion does, instead of a crash.
TEST_F(ArrayMethodsTest, DeeplyNestedArraysEndInARangeError) {
    const twval outer = KeptArray({N(1)});
    twval inner = outer;
    for (int i = 0; i < 200000; i++) {
        const twval next = MakeArray({N(1)});
        // Each new array is attached to the previous one as soon as it is made, so the whole chain
        // hangs from the kept `outer`. The loop builds it without recursion; only the methods
        // below have to descend through the 200000 levels.
        ScriptArrayOf(inner)->Push(next);
        inner = next;
    }
    EXPECT_EQ(RaisedError([&] { Method("join", outer); }), "RangeError: Maximum call stack size exceeded");
    EXPECT_EQ(RaisedError([&] { Method("toLocaleString", outer); }), "RangeError: Maximum call stack size exceeded");
    // Flattening needs an infinite depth to reach the bottom; the default depth would open one
    // level and end normally.
    EXPECT_EQ(RaisedError([&] { Method("flat", outer, {N(INFINITY)}); }),
              "RangeError: Maximum call stack size exceeded");
    // The guards were all left: a short array joins as before.
    EXPECT_EQ(std::string(ValueCString(Method("join", KeptArray({N(1), N(2)})))), "1,2");
}

TEST_F(ArrayMethodsTest, PushPopShiftUnshift) {
    const twval a = KeptArray({N(1), N(2)});
    // push and unshift return the new length, pop and shift the removed value. After the pop and
    // the shift 2,3 remain, and unshift puts 7,8 in front in the order given, which makes the
    // length 4 again.
    EXPECT_EQ(Method("push", a, {N(3), N(4)}), N(4));
    EXPECT_EQ(Method("pop", a), N(4));
    EXPECT_EQ(Method("shift", a), N(1));
    EXPECT_EQ(Method("unshift", a, {N(7), N(8)}), N(4));
    EXPECT_EQ(List(a), "7,8,2,3");
    EXPECT_EQ(List(Method("reverse", a)), "3,2,8,7");

    const twval empty = KeptArray({});
    // Removing from an empty array gives undefined and must leave the length at 0, which the empty
    // list confirms.
    EXPECT_EQ(Method("pop", empty), kUndefined);
    EXPECT_EQ(Method("shift", empty), kUndefined);
    EXPECT_EQ(List(empty), "");

    // Holes move along.
    const twval holes = KeptArray({N(1), kHole, N(3)});
    Method("unshift", holes, {N(0)});
    // "_" marks a hole in the list. It has to move from index 1 to 2 as a hole and must not turn
    // into a stored undefined.
    EXPECT_EQ(List(holes), "0,1,_,3");
    Method("shift", holes);
    EXPECT_EQ(List(holes), "1,_,3");
    Method("reverse", holes);
    EXPECT_EQ(List(holes), "3,_,1");
}

TEST_F(ArrayMethodsTest, ArrayLikesGetTheirLengthWritten) {
    VXObjectBase* like = KeptObject({{"length", N(1)}, {"0", S("a")}});
    const twval self = BoxObject(like);
    EXPECT_EQ(Method("push", self, {S("b")}), N(2));
    EXPECT_EQ(like->OpGetByName("length"), N(2));
    EXPECT_EQ(std::string(ValueCString(Method("pop", self))), "b");
    EXPECT_EQ(like->OpGetByName("length"), N(1));
    // pop has to delete the property as well as lower the length, or the "b" would still be there
    // under "1".
    EXPECT_FALSE(like->OpHasPropertyByName("1"));
    VXObjectBase* empty = KeptObject();
    EXPECT_EQ(Method("pop", BoxObject(empty)), kUndefined);
    // An object without a length counts as empty, and pop still writes a length of 0 to it.
    EXPECT_EQ(empty->OpGetByName("length"), N(0));
    // At this point the object holds only "a", so unshift moves it to "1", stores "z" under "0"
    // and returns the length 2.
    EXPECT_EQ(Method("unshift", self, {S("z")}), N(2));
    EXPECT_EQ(std::string(ValueCString(like->OpGetByName("0"))), "z");
}

TEST_F(ArrayMethodsTest, FillFlatAndFlatMap) {
    // Arguments are value, start and end. In the last of these three checks -3 and -2 become 0 and
    // 1, so only index 0 is filled.
    EXPECT_EQ(List(Method("fill", KeptArray({N(1), N(2), N(3)}), {N(0)})), "0,0,0");
    EXPECT_EQ(List(Method("fill", KeptArray({N(1), N(2), N(3)}), {N(0), N(1)})), "1,0,0");
    EXPECT_EQ(List(Method("fill", KeptArray({N(1), N(2), N(3)}), {N(0), N(-3), N(-2)})), "0,2,3");

    // The first element is [1, [2]], which takes two levels to open fully. The hole at the end is
    // dropped at each depth tried below.
    const twval nested = KeptArray({KeptArray({N(1), KeptArray({N(2)})}), N(3), kHole});
    EXPECT_EQ(List(Method("flat", nested)), "1,[2],3");
    EXPECT_EQ(List(Method("flat", nested, {N(2)})), "1,2,3");
    EXPECT_EQ(List(Method("flat", nested, {kUndefined})), "[1,[2]],3");  // depth 0: a copy
    EXPECT_EQ(List(Method("flat", nested, {N(INFINITY)})), "1,2,3");

    const twval pair = Fn([](twval, int32_t, twval* argv) { return MakeArray({argv[0], argv[1]}); });
    // The callback returns [element, index], and flatMap opens exactly that one level.
    EXPECT_EQ(List(Method("flatMap", KeptArray({S("a"), S("b")}), {pair})), "a,0,b,1");
    EXPECT_EQ(RaisedError([&] { Method("flatMap", KeptArray({N(1)}), {N(1)}); }), "TypeError: ES2020 - 22.1.3.11 - 3");
    EXPECT_EQ(RaisedError([&] { Method("flat", N(1)); }), "Error: expected object");
}

TEST_F(ArrayMethodsTest, FlatteningAnArrayThatHoldsItselfEndsInARangeError) {
    const twval a = KeptArray({N(1)});
    Method("push", a, {a});
    EXPECT_EQ(RaisedError([&] { Method("flat", a, {N(INFINITY)}); }), "RangeError: Maximum call stack size exceeded");
    // Each level contributes a 1 followed by the array again. The outer walk and two opened levels
    // give 1, 1, 1, and the array met at depth 0 is stored unopened, hence length 4 with `a`
    // itself at index 3.
    VXArray* twoDeep = ScriptArrayOf(Method("flat", a, {N(2)}));
    ASSERT_EQ(twoDeep->Length(), 4u);
    EXPECT_EQ(twoDeep->Get(2), N(1));
    EXPECT_EQ(twoDeep->Get(3), a);
}

// What an iterator gives until it is done, as element texts.
std::string Drain(const twval& iterator) {
    VXObjectBase* it = ValueToObjectOrNull(iterator);
    // `next` is read once and then called with the iterator as receiver, the way a for-of loop
    // does it.
    const twval next = it->OpGetByName("next");
    std::string out;
    // Stops after 100 results, so an iterator that never reports done ends in a text with " ..."
    // and a failed comparison instead of a test that hangs.
    for (int guard = 0; guard < 100; guard++) {
        VXObjectBase* result = ValueToObjectOrNull(InvokeFunction(iterator, next, 0, nullptr));
        if (result->OpGetByName("done") == kTrue) return out;
        if (!out.empty()) out += ' ';
        out += ElementText(result->OpGetByName("value"));
    }
    return out + " ...";
}

TEST_F(ArrayMethodsTest, EntriesKeysAndValuesMakeArrayIterators) {
    const twval a = KeptArray({N(1), kHole, N(3)});
    const struct {
        const char* method;
        int32_t kind;
        const char* yields;
    } cases[] = {
        {"entries", kArrayIterationEntries, "[0,1] [1,undefined] [2,3]"},
        {"keys", kArrayIterationKeys, "0 1 2"},
        {"values", kArrayIterationValues, "1 undefined 3"},
    };
    for (const auto& c : cases) {
        const twval iterator = Method(c.method, a);
        VXObjectBase* it = ValueToObjectOrNull(iterator);
        ASSERT_NE(it, nullptr) << c.method;
        EXPECT_EQ(it->prototype, BoxObject(gIntrinsics.arrayIteratorPrototype));
        // The iterator keeps the wrapper of the array, not the bare value. These internal fields
        // are checked before `Drain` runs, because draining advances the iterator and its next
        // index would no longer be 0.
        EXPECT_EQ(it->GetPropertyByName("[[IteratedArrayLike]]"), Wrapper(a)) << c.method;
        EXPECT_EQ(it->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxInt32(0)) << c.method;
        EXPECT_EQ(it->GetPropertyByName("[[ArrayLikeIterationKind]]"), BoxInt32(c.kind)) << c.method;
        // The same object the iteration protocol makes, so its direct path knows it.
        EXPECT_EQ(it->shape, JS_CreateArrayIterator(ScriptArrayOf(a)->GetWrapper(), c.kind)->shape) << c.method;
        EXPECT_EQ(Drain(iterator), c.yields) << c.method;
    }
    // @@iterator is "values"; elements added while iterating are visited.
    const twval iterator = CallMember(ArrayPrototype(), "values", a);
    EXPECT_EQ(ArrayPrototype()->OpGet(gSymbols.iterator), ArrayPrototype()->OpGetByName("values"));
    // The push comes after the iterator was made. The 4 can only appear below if the length is not
    // fixed when the iterator is created.
    Method("push", a, {N(4)});
    EXPECT_EQ(Drain(iterator), "1 undefined 3 4");
    // An array-like is iterated through its properties.
    VXObjectBase* like = KeptObject({{"length", N(2)}, {"0", S("p")}, {"1", S("q")}});
    EXPECT_EQ(Drain(Method("values", BoxObject(like))), "p q");
}

// ---- callbacks that change the array, throw or collect ----

TEST_F(ArrayMethodsTest, CallbacksThatGrowOrShrinkTheArray) {
    // Growing past the dense limit in steps mid-loop moves the array to sparse storage; the walk
    // ends at the length read first.
    const twval grown = KeptArray({N(1), N(2), N(3)});
    int calls = 0;
    const twval grow = Fn([&](twval, int32_t, twval*) {
        calls++;
        VXArray* a = ScriptArrayOf(grown);
        // Each call stores one element 1999 past the current length, so the length goes from 3 to
        // 2003, 4003 and 6003.
        a->Set(static_cast<int64_t>(a->Length()) + 1999, N(calls));
        return kTrue;
    });
    Method("forEach", grown, {grow});
    // Three calls for the three first elements: those added during the walk are not visited.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(ScriptArrayOf(grown)->IsSparse());

    // Emptied at the first element: the rest are no longer present.
    const twval emptied = KeptArray({N(1), N(2), N(3)});
    const twval empty = Fn([&](twval, int32_t, twval*) {
        // Runs inside the first call, so the elements at indices 1 and 2 are gone before the walk
        // gets there. map still returns the length it began with, 3.
        ScriptArrayOf(emptied)->Resize(0);
        return N(9);
    });
    EXPECT_EQ(List(Method("map", emptied, {empty})), "9,undefined,undefined");
    ScriptArrayOf(emptied)->Push(N(1));
    ScriptArrayOf(emptied)->Push(N(2));
    // The 1 is the initial value, and the only call, for the 2, empties the array and returns 9.
    // The find below therefore needs a new element first.
    EXPECT_EQ(Method("reduce", emptied, {empty}), N(9));
    ScriptArrayOf(emptied)->Push(N(1));
    EXPECT_EQ(Method("find", emptied, {Fn([&](twval, int32_t, twval*) {
                         ScriptArrayOf(emptied)->Resize(0);
                         return kFalse;
                     })}),
              kUndefined);
}

TEST_F(ArrayMethodsTest, CallbackThatFreezesTheArray) {
    const twval a = KeptArray({N(1), N(2)});
    const twval freeze = Fn([&](twval, int32_t, twval*) {
        ScriptArrayOf(a)->GetWrapper()->OpPreventExtensions();
        // The array can no longer grow, so this push must neither add the 3 nor raise an error: an
        // error would leave the callback and end the filter.
        Method("push", a, {N(3)});
        return kTrue;
    });
    EXPECT_EQ(List(Method("filter", a, {freeze})), "1,2");
    EXPECT_EQ(List(a), "1,2");
}

TEST_F(ArrayMethodsTest, CallbackThatThrowsLeavesTheWorkDoneSoFar) {
    const twval a = KeptArray({N(1), N(2), N(3)});
    int calls = 0;
    const twval throwing = Fn([&](twval, int32_t, twval* argv) -> twval {
        // The second element raises the error, so the walk ends after one completed call and one
        // failed one.
        if (++calls == 2) RaiseError("stop");
        return argv[0];
    });
    EXPECT_EQ(RaisedError([&] { Method("forEach", a, {throwing}); }), "Error: stop");
    const twval late = Fn([](twval, int32_t, twval* argv) -> twval {
        if (JS_ToNumber(argv[0]) == 3) RaiseError("late");
        return N(0);
    });
    // The order that an interrupted sort leaves behind is not fixed here. That is why the last
    // check of this test counts only the five characters of three digits and two commas.
    EXPECT_EQ(RaisedError([&] { Method("sort", a, {late}); }), "Error: late");
    // For reduce the first argument is the accumulator: the first element, then the 0 returned by
    // the callback. `late` therefore raises only if the 3 stands first.
    EXPECT_EQ(RaisedError([&] { Method("reduce", a, {late}); }), "<no error>");
    // The methods work as before afterwards.
    EXPECT_EQ(List(Method("filter", a, {Fn([](twval, int32_t, twval*) { return kTrue; })})).size(), 5u);
}

TEST_F(ArrayMethodsTest, ComparatorsThatChangeTheArray) {
    const twval a = KeptArray({N(5), N(3), N(8), N(1), N(9), N(2), N(7)});
    int calls = 0;
    const twval meddling = Fn([&](twval, int32_t, twval* argv) {
        VXArray* array = ScriptArrayOf(a);
        // The calls take turns: the first appends a text, the second makes a hole at index 1, the
        // third overwrites index 0, and the fourth halves the length. So the array grows, shrinks
        // and loses elements while it is being sorted.
        switch (++calls % 4) {
            case 0: array->Resize(array->Length() / 2); break;
            case 1: array->Push(S("text")); break;
            case 2: array->DeleteElement(1); break;
            default: array->Set(0, kUndefined); break;
        }
        // The appended text converts to NaN, so the answer can be NaN as well as a positive or
        // negative number. The final order is left unchecked; only the absence of an error counts.
        return N(JS_ToNumber(argv[0]) - JS_ToNumber(argv[1]));
    });
    EXPECT_EQ(RaisedError([&] { Method("sort", a, {meddling}); }), "<no error>");
    // Without a single comparison the array would never have been changed, and the check above
    // would prove nothing.
    EXPECT_GT(calls, 0);
}

TEST_F(ArrayMethodsTest, GettersThatEmptyTheArrayDuringConcatAndJoin) {
    const twval a = KeptArray({N(1), N(2), N(3)});
    VXObjectBase* w = ScriptArrayOf(a)->GetWrapper();
    const twval emptying = Fn([&](twval, int32_t, twval*) {
        // The getter removes every element, its own accessor included, and only then gives its
        // value. The method goes on with 7 in hand and nothing left at indices 1 and 2.
        ScriptArrayOf(a)->Resize(0);
        return N(7);
    });
    PropertyDescriptor d = NewAccessorDescriptor(kUnset, true, true, true, true, false, false, emptying, kUndefined);
    ASSERT_TRUE(JS_DefineOwnProperty(w, InternAtom("0"), d));
    EXPECT_EQ(List(Method("concat", a)), "7");
    // The earlier concat emptied the array and took the accessor with it, so elements and accessor
    // are set up again.
    ScriptArrayOf(a)->Push(N(1));
    ScriptArrayOf(a)->Push(N(2));
    ASSERT_TRUE(JS_DefineOwnProperty(w, InternAtom("0"), d));
    // The length 2 was read before the getter ran, so the separator is still written, while the
    // element at index 1 is gone and gives no text.
    EXPECT_EQ(std::string(ValueCString(Method("join", a))), "7,");
}

// Each callback runs a full collection and hands back a new string that only the method holds.
TEST_F(ArrayMethodsTest, CollectionsInsideCallbacksKeepWhatTheMethodsHold) {
    // One counter runs through the whole test, so the expected texts s0 to s16 also pin how often
    // each method calls back or reads a getter. One more call anywhere shifts all later numbers.
    int serial = 0;
    const twval fresh = Fn([&](twval, int32_t, twval*) {
        // The collection comes before the new string is made, so it puts the strings from earlier
        // calls at risk: those that the method has collected so far.
        GCCollectFull();
        return BoxStdString("s" + std::to_string(serial++));
    });
    const twval a = KeptArray({N(1), N(2), N(3)});
    EXPECT_EQ(List(Method("map", a, {fresh})), "s0,s1,s2");
    EXPECT_EQ(List(Method("flatMap", a, {fresh})), "s3,s4,s5");
    // The source is an object with a length of 2 and no elements, so the mapping function supplies
    // both values of the result.
    EXPECT_EQ(List(Static("from", BoxObject(ArrayConstructor()), {BoxObject(KeptObject({{"length", N(2)}})), fresh})),
              "s6,s7");

    // filter holds the element it tests: elements that only a getter makes.
    VXObjectBase* like = KeptObject({{"length", N(2)}});
    PropertyDescriptor d = NewAccessorDescriptor(kUnset, true, true, true, true, false, false, fresh, kUndefined);
    ASSERT_TRUE(JS_DefineOwnProperty(like, InternAtom("0"), d));
    ASSERT_TRUE(JS_DefineOwnProperty(like, InternAtom("1"), d));
    const twval keepAll = Fn([](twval, int32_t, twval*) {
        GCCollectFull();
        return kTrue;
    });
    // The elements are s8 and s9, so each getter ran once. A second read to fetch the kept element
    // would have used up further numbers.
    EXPECT_EQ(List(Method("filter", BoxObject(like), {keepAll})), "s8,s9");
    // The first element already passes, so only index 0 is read, and the next getter call after it
    // gives s11.
    EXPECT_EQ(std::string(ValueCString(Method("find", BoxObject(like), {keepAll}))), "s10");

    // reduce holds its accumulator while the next element's getter collects.
    const twval append = Fn([](twval, int32_t, twval* argv) {
        return BoxStdString(std::string(JS_ToString(argv[0])->Text()) + JS_ToString(argv[1])->Text());
    });
    EXPECT_EQ(std::string(ValueCString(Method("reduce", BoxObject(like), {append, S(">")}))), ">s11s12");

    // join and toLocaleString hold each element while it turns into text.
    VXObjectBase* text = KeptObject({{"toString", fresh}, {"toLocaleString", fresh}});
    // The same object stands in both places, yet each conversion calls `fresh` again and gives its
    // own string.
    const twval objects = KeptArray({BoxObject(text), BoxObject(text)});
    EXPECT_EQ(std::string(ValueCString(Method("join", objects))), "s13,s14");
    EXPECT_EQ(std::string(ValueCString(Method("toLocaleString", objects))), "s15,s16");

    // sort holds the values it compares and swaps.
    const twval strings = KeptArray({BoxStdString("b"), BoxStdString("c"), BoxStdString("a")});
    const twval collecting = Fn([](twval, int32_t, twval* argv) {
        GCCollectFull();
        // Never answers 0, which does no harm here because the three strings differ.
        return N(std::string(JS_ToString(argv[0])->Text()) < JS_ToString(argv[1])->Text() ? -1 : 1);
    });
    Method("sort", strings, {collecting});
    EXPECT_EQ(List(strings), "a,b,c");
}

// A primitive this (or array-like) gets an object that only the method holds, while getters run
// collections.
TEST_F(ArrayMethodsTest, CollectionsKeepTheObjectOfAPrimitive) {
    // Accessors on the object prototype are inherited by the temporary object made for a number,
    // which is how 5 comes to have a length and an element "0". Other ordinary objects see them
    // too, so they must be removed before the test ends.
    VXObjectBase* objectPrototype = gIntrinsics.objectPrototype;
    const twval collectingLength = Fn([](twval, int32_t, twval*) {
        GCCollectFull();
        return N(1);
    });
    const twval collectingElement = Fn([](twval, int32_t, twval*) {
        GCCollectFull();
        return S("x");
    });
    const twval collectingSetter = Fn([](twval, int32_t, twval*) {
        GCCollectFull();
        return kUndefined;
    });
    auto accessor = [](twval getter, twval setter) {
        return NewAccessorDescriptor(kUnset, false, false, true, true, false, false, getter, setter);
    };
    // The setter is needed because push writes the new length back to the object.
    ASSERT_TRUE(JS_DefineOwnProperty(objectPrototype, gAtomLength, accessor(collectingLength, collectingSetter)));
    ASSERT_TRUE(JS_DefineOwnProperty(objectPrototype, InternAtom("0"), accessor(collectingElement, collectingSetter)));
    // push reads the inherited length 1 and adds one value, so it returns 2. `RaisedError` turns
    // an error into text, so the two deletions below are still reached when a call fails.
    const std::string pushed = RaisedError([&] { EXPECT_EQ(Method("push", N(5), {N(1)}), N(2)); });
    // The number 5 is the array-like here: through the prototype it has length 1 and "x" at index
    // 0.
    const std::string made = RaisedError([&] { EXPECT_EQ(List(Static("from", N(0), {N(5)})), "x"); });
    objectPrototype->DeleteOwnPropertyByAtom(gAtomLength);
    objectPrototype->DeleteOwnPropertyByAtom(InternAtom("0"));
    EXPECT_EQ(pushed, "<no error>");
    EXPECT_EQ(made, "<no error>");
}

// ---- mended faults ----

// Raw pointers are values like any other: an element that holds one is passed on as it is.
TEST_F(ArrayMethodsTest, RawPointerElementsArePassedAsTheyAre) {
    const twval nullPointer = CurrentThread().globalObject->GetPropertyByName("pointer_null");
    const twval invalidPointer = CurrentThread().globalObject->GetPropertyByName("pointer_invalid");
    ASSERT_TRUE(ValueIsPtr(nullPointer));
    Calls calls;
    const twval a = KeptArray({nullPointer, invalidPointer});
    Method("forEach", a, {Recorder(calls)});
    ASSERT_EQ(calls.args.size(), 2u);
    EXPECT_EQ(calls.args[0][0], nullPointer);
    EXPECT_EQ(calls.args[1][0], invalidPointer);
    const twval identity = Fn([](twval, int32_t, twval* argv) { return argv[0]; });
    // `List` writes both pointers as "ptr" and cannot tell them apart; the two comparisons above
    // are what check the exact values.
    EXPECT_EQ(List(Method("map", a, {identity})), "ptr,ptr");
}

// The methods walk every index of an array-like, but only the elements it holds may give the atom
// table a name: the table never shrinks, so an atom per index grew without bound on huge lengths.
TEST_F(ArrayMethodsTest, WalksOverEmptyIndicesInternNoNames) {
    constexpr double kLength = 200000;
    const twval noop = Fn([](twval, int32_t, twval*) { return kUndefined; });
    // The two reductions get an initial value because the object has no elements, and without one
    // they would raise an error instead of finishing the walk.
    struct Case {
        const char* method;
        std::vector<twval> args;
    } cases[] = {
        {"indexOf", {N(1)}},   {"lastIndexOf", {N(1)}},  {"includes", {N(1)}},
        {"every", {noop}},     {"some", {noop}},         {"forEach", {noop}},
        {"map", {noop}},       {"filter", {noop}},       {"find", {noop}},
        {"findIndex", {noop}}, {"reduce", {noop, N(0)}}, {"reduceRight", {noop, N(0)}},
        {"slice", {}},         {"reverse", {}},          {"shift", {}},
        {"join", {}},
    };
    for (Case& c : cases) {
        VXObjectBase* o = KeptObject({{"length", N(kLength)}});
        // Counted after the object is built, so names needed for building it do not matter. A name
        // for each index would raise the count by up to 200000.
        const uint32_t before = CurrentThread().atoms->Count();
        Method(c.method, BoxObject(o), c.args);
        EXPECT_EQ(CurrentThread().atoms->Count(), before) << c.method;
    }
}

// Without interning, elements are still found wherever they are: own properties, an array
// prototype's storage, and an ordinary prototype's property.
TEST_F(ArrayMethodsTest, ElementsOfUninternedIndicesAreFoundAlongTheChain) {
    const twval storage = Keep(MakeArray({}));
    ScriptArrayOf(storage)->Set(150001, S("in array"));
    VXObjectBase* middle = KeptObject();
    middle->OpSet(InternAtom("150002"), S("in object"));
    // The chain runs from `o` over `middle` to the array, so indices 150003, 150002 and 150001 are
    // each found one step further away. The length 150004 covers all three.
    middle->prototype = Wrapper(storage);
    VXObjectBase* o = KeptObject({{"length", N(150004)}, {"150003", S("own")}});
    o->prototype = BoxObject(middle);
    EXPECT_EQ(Method("indexOf", BoxObject(o), {S("in array")}), N(150001));
    EXPECT_EQ(Method("indexOf", BoxObject(o), {S("in object")}), N(150002));
    EXPECT_EQ(Method("includes", BoxObject(o), {S("in array")}), kTrue);
    EXPECT_EQ(Method("lastIndexOf", BoxObject(o), {S("own")}), N(150003));
    EXPECT_EQ(List(Method("slice", BoxObject(o), {N(150001)})), "in array,in object,own");
}

// Indices are counted in 64 bits: array-likes may be longer than 2^32.
TEST_F(ArrayMethodsTest, IndicesPastTwoToTheThirtyTwo) {
    // The length is 2^32 + 2, with elements at the last two indices. Cut to 32 bits, the length
    // would be 2 and the indices 0 and 1, so lost high bits change the results. Each call makes a
    // new object, because splice, fill and copyWithin change theirs.
    auto huge = [&] {
        VXObjectBase* o = KeptObject({{"length", N(4294967298.0)}});
        o->OpSet(InternAtom("4294967296"), S("a"));
        o->OpSet(InternAtom("4294967297"), S("b"));
        return o;
    };
    EXPECT_EQ(List(Method("slice", BoxObject(huge()), {N(4294967296.0)})), "a,b");
    // -2 counts from the full length: 4294967298 - 2 = 4294967296, the index of "a". Starting this
    // close to the end also spares the walk over four billion empty indices.
    EXPECT_EQ(List(Method("slice", BoxObject(huge()), {N(-2)})), "a,b");
    EXPECT_EQ(Method("indexOf", BoxObject(huge()), {S("b"), N(4294967296.0)}), N(4294967297.0));
    EXPECT_EQ(Method("includes", BoxObject(huge()), {S("a"), N(-2)}), kTrue);
    // -1 starts at the last index, which holds "b", and the search goes down one step to "a".
    EXPECT_EQ(Method("lastIndexOf", BoxObject(huge()), {S("a"), N(-1)}), N(4294967296.0));

    VXObjectBase* spliced = huge();
    // Only "a" is removed, so "b" moves down to index 2^32 and the length drops by one to
    // 4294967297.
    EXPECT_EQ(List(Method("splice", BoxObject(spliced), {N(4294967296.0), N(1)})), "a");
    EXPECT_EQ(spliced->OpGetByName("length"), N(4294967297.0));
    EXPECT_EQ(std::string(ValueCString(spliced->OpGetByName("4294967296"))), "b");

    VXObjectBase* filled = huge();
    // -1 is the last index, so the "z" replaces "b" alone and the "a" before it must stay.
    Method("fill", BoxObject(filled), {S("z"), N(-1)});
    EXPECT_EQ(std::string(ValueCString(filled->OpGetByName("4294967297"))), "z");
    EXPECT_EQ(std::string(ValueCString(filled->OpGetByName("4294967296"))), "a");

    VXObjectBase* copied = huge();
    // The source starts at "a" and the target is the last index. Two values could be read but
    // there is room for one, so "a" overwrites "b" and the copy ends at the length.
    Method("copyWithin", BoxObject(copied), {N(-1), N(-2)});
    EXPECT_EQ(std::string(ValueCString(copied->OpGetByName("4294967297"))), "a");
}

}  // namespace
}  // namespace tw::test
