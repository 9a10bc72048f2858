/*
 * Tests the script engine's array storage, VXArray, and the SparseElements container that holds
 * entries once an array is sparse. The array tests run in a fixture that swaps in a collector, a
 * global object and text-producing error makers, then puts the saved process-wide state back, so a
 * raised error can be compared as a string. Several behaviours are run on dense and on sparse
 * storage with the same expectations, since scripts must not see a difference. Accessor calls are
 * recorded in gLog and probe destructions in gFreed, which have to be reset before a test relies
 * on them. Two tests drive the storage with seeded random operations and compare it with a
 * std::map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

// Errors come back as "<kind>:<message>" strings, so tests can check both: plain errors through
// the thread's error factory, RangeErrors through a stand-in RangeError constructor.
twval TextErrorFactory(int32_t kind, const char* message) { return BoxStdString(std::to_string(kind) + ":" + message); }

// Returns a string instead of an error object, and that string becomes the thrown value, as in
// "RangeError:too many arguments". With no arguments the result is the bare prefix and argv is not
// read.
twval TextRangeError(twval, twval, int32_t argc, twval* argv) {
    return BoxStdString(std::string("RangeError:") + (argc > 0 ? ValueCString(argv[0]) : ""));
}

// Each test runs against a collector of its own, which frees whatever the test made.
class ArrayTest : public ::testing::Test {
protected:
    // The new collector goes in before the global object is created, so that the object belongs to
    // the test's heap and goes away with it in TearDown. The old values are saved before they are
    // overwritten.
    void SetUp() override {
        savedHeap_ = gGCHeap;
        gGCHeap = new GCHeap;
        ThreadContext& t = CurrentThread();
        savedFactory_ = t.errorFactory;
        savedGlobal_ = t.globalObject;
        t.errorFactory = TextErrorFactory;
        t.globalObject = VXObjectBase::Create();
        // Rooted because several tests trigger collections while the thread context still points
        // at this object.
        GCAddRoot(t.globalObject);
        t.globalObject->SetPropertyByName("RangeError",
                                          BoxObject(NewNativeFunction(TextRangeError, 1, false, "RangeError")));
        // The storage is tested on its own: wrappers start as plain objects, as before the Array
        // built-in exists.
        savedClass_ = std::exchange(gArrayWrapperClass, ArrayWrapperClass{});
        // The stand-in constructor on the test's own global object makes the errors.
        std::copy(std::begin(gIntrinsics.errorConstructors), std::end(gIntrinsics.errorConstructors),
                  std::begin(savedErrors_));
        // With these entries empty, an error cannot be built by a constructor left over from
        // another heap, and the RangeError property set above is used.
        std::fill(std::begin(gIntrinsics.errorConstructors), std::end(gIntrinsics.errorConstructors), nullptr);
    }
    // The global pointers are restored first, so none of them is left pointing at an object the
    // final collection frees. gGCHeap itself changes back last, because FinalCollect and the
    // delete still go through it.
    void TearDown() override {
        std::copy(std::begin(savedErrors_), std::end(savedErrors_), std::begin(gIntrinsics.errorConstructors));
        gArrayWrapperClass = savedClass_;
        CurrentThread().errorFactory = savedFactory_;
        CurrentThread().globalObject = savedGlobal_;
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = savedHeap_;
    }

private:
    GCHeap* savedHeap_ = nullptr;
    ErrorFactory savedFactory_ = nullptr;
    VXObjectBase* savedGlobal_ = nullptr;
    // Must have at least as many entries as gIntrinsics.errorConstructors: the copy in SetUp
    // writes the whole of that array here and does not check this size.
    VXObjectBase* savedErrors_[7] = {};
    ArrayWrapperClass savedClass_;
};

// The error text that running `f` raises, or "" when it returns normally.
template <class F>
std::string RaisedText(F&& f) {
    // Script errors are the one kind caught here; another C++ exception passes through to the test
    // framework and fails the test.
    try {
        f();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "";
}

const twval kZero = BoxDouble(0.0);
twval Num(double d) { return BoxDouble(d); }

// The fill mode does not affect the given values. It matters when the array grows later, as when
// ResizeDense shrinks an array to 1 and regrows it to 3.
VXArray* ArrayOf(std::initializer_list<double> values, int32_t fillMode = kArrayFillUndefined) {
    return NewArrayFromDoubles(std::vector<double>(values), fillMode);
}

// An array made sparse while keeping its elements.
VXArray* SparseArrayOf(std::initializer_list<double> values) {
    // VXArray::Create picks sparse storage from length 4096 on, so converting a short array is
    // what lets the same small cases run against both forms.
    VXArray* a = ArrayOf(values);
    a->ConvertToSparse();
    return a;
}

// ---- accessor fixtures ----

struct AccessorLog {
    // The vectors grow by one entry a call, so their sizes double as call counts. The setter's two
    // vectors run in step: entry i of both belongs to the same call.
    std::vector<twval> getterThis;
    std::vector<twval> setterThis;
    std::vector<twval> setterValues;
};
AccessorLog gLog;

// The fixed 42 differs from the elements the accessor tests store, so a read that yields it must
// have run the getter.
twval LoggingGetter(twval self, twval, int32_t, twval*) {
    gLog.getterThis.push_back(self);
    return Num(42);
}

twval LoggingSetter(twval self, twval, int32_t argc, twval* argv) {
    gLog.setterThis.push_back(self);
    // kUnset marks a call that came without an argument, which keeps it apart from a script
    // passing undefined.
    gLog.setterValues.push_back(argc > 0 ? argv[0] : kUnset);
    return kUndefined;
}

// Clears the log as well, so gLog covers the calls made since the latest accessor was created. A
// test that makes a second accessor loses the records of the first. A false flag leaves that half
// of the accessor null.
twval NewAccessor(bool getter, bool setter) {
    gLog = AccessorLog{};
    return NewAccessorValue(getter ? LoggingGetter : nullptr, setter ? LoggingSetter : nullptr, "element", false);
}

// ---- creation ----

TEST_F(ArrayTest, CreationFillsByModeAndGoesSparseAboveTheDenseLimit) {
    // `reads` is what Get returns at the first and last index, and `present` tells whether an own
    // element exists there. Both are needed because a hole and a stored undefined read alike:
    // length 3 filled with undefined has elements, length 5000 has none.
    struct Case {
        int64_t length;
        int32_t fillMode;
        bool sparse;
        twval reads;
        bool present;
    };
    // The pair 4095 and 4096 pins the limit: 4095 is the longest array created dense, and 4096
    // starts out sparse. A sparse array begins with no entries, so even the zero fill mode reads
    // as undefined there.
    const Case cases[] = {
        {3, kArrayFillZero, false, kZero, true},
        {3, kArrayFillUndefined, false, kUndefined, true},
        {3, 1, false, kUndefined, true},  // any mode but 0 fills with undefined
        {4095, kArrayFillZero, false, kZero, true},
        {4096, kArrayFillZero, true, kUndefined, false},
        {5000, kArrayFillZero, true, kUndefined, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " fill " + std::to_string(c.fillMode));
        VXArray* a = VXArray::Create(c.length, c.fillMode);
        EXPECT_EQ(a->Length(), static_cast<uint64_t>(c.length));
        EXPECT_EQ(a->IsSparse(), c.sparse);
        for (uint64_t i : {uint64_t{0}, uint64_t(c.length - 1)}) {
            EXPECT_EQ(a->Get(i).bits, c.reads.bits);
            PropertyDescriptor d = a->GetOwnElement(i);
            EXPECT_EQ(d.absent, !c.present);
            if (c.present) {
                EXPECT_EQ(d.attributes, kArrayElementAttributes);
            }
        }
        // An index equal to the length is already outside: it reads as undefined and has no own
        // element, whichever storage is in use.
        EXPECT_EQ(a->Get(c.length), kUndefined);
        EXPECT_TRUE(a->GetOwnElement(c.length).absent);
    }
}

TEST_F(ArrayTest, NegativeLengthIsAPlainError) {
    // The leading "0:" is the error kind added by TextErrorFactory, which shows that this error
    // comes from the thread's factory and not from the RangeError constructor.
    EXPECT_EQ(RaisedText([] { VXArray::Create(-1, 0); }), "0:Can't create array of negative size");
    EXPECT_NE(VXArray::Create(0, 0), nullptr);
}

TEST_F(ArrayTest, IsANativeObjectOfTypeArray) {
    VXArray* a = VXArray::Create(0);
    EXPECT_STREQ(TypeName(a->typeId), "Array");
    EXPECT_STREQ(TypeEntryOf(a->typeId)->parent->name, "RuntimeObject");
    EXPECT_EQ(a->kind, kTracedNativeData);
    EXPECT_EQ(ValueAs<VXArray>(BoxLeaf(a)), a);
    EXPECT_EQ(ValueKind(BoxLeaf(a)), kKindNativeClass);
}

TEST_F(ArrayTest, NewArrayHelpersFillInOrder) {
    const twval values[] = {Num(1), BoxCString("two"), kNull};
    // The first helper takes the element count from the type of `values`, so its 2 is no count,
    // and the length comes out as 3. The second gets a pointer and needs the count 3 spelled out.
    for (VXArray* a : {NewArrayFromValues(values, 2), NewArrayFromValueList(values, 3, 2)}) {
        ASSERT_EQ(a->Length(), 3u);
        EXPECT_EQ(a->Get(0), values[0]);
        EXPECT_EQ(a->Get(1), values[1]);
        EXPECT_EQ(a->Get(2), kNull);
    }
    EXPECT_EQ(NewArrayFromValueList(nullptr, 0, 2)->Length(), 0u);

    // A NaN with payload bits is stored as the quiet NaN of its sign.
    double payloadNaN, negativeNaN;
    // The bits are copied in with memcpy, as no literal gives this exact NaN. The exponent is all
    // ones and the payload 0x123, and it has to read back as 0x7ff8000000000000. The second value
    // has the sign bit set and keeps that sign. The checks compare raw bits because a NaN never
    // equals itself as a double.
    uint64_t bits = 0x7ff0000000000123ull;
    std::memcpy(&payloadNaN, &bits, sizeof bits);
    bits = 0xfff8000000000042ull;
    std::memcpy(&negativeNaN, &bits, sizeof bits);
    VXArray* d = NewArrayFromDoubles({1.5, payloadNaN, negativeNaN}, 0);
    EXPECT_EQ(d->Get(0), Num(1.5));
    EXPECT_EQ(d->Get(1).bits, 0x7ff8000000000000ull);
    EXPECT_EQ(d->Get(2).bits, 0xfff8000000000000ull);
}

// ---- the wrapper ----

TEST_F(ArrayTest, WrapperIsMadeOnceWithTheInstalledTableAndPrototype) {
    // A copy of the ordinary table has its own address, so the pointer comparison below proves
    // that the installed table was used. It is static because the wrapper keeps pointing at it
    // until the collection in TearDown, after this function has returned.
    static const ObjectOps kTestOps = kOrdinaryObjectOps;
    VXObjectBase* proto = VXObjectBase::Create();
    gArrayWrapperClass = ArrayWrapperClass{&kTestOps, proto};

    VXArray* a = VXArray::Create(2);
    // The wrapper is made on demand: creating an array leaves it null, the first GetWrapper makes
    // it, and later calls must return the same object or script identity comparisons would break.
    EXPECT_EQ(a->wrapper, nullptr);
    VXObjectBase* w = a->GetWrapper();
    EXPECT_EQ(a->GetWrapper(), w);
    EXPECT_EQ(w->ops, &kTestOps);
    EXPECT_EQ(w->prototype, BoxObject(proto));
    EXPECT_TRUE(w->IsExtensible());
    EXPECT_EQ(ValueAs<VXArray>(BoxObject(w)), a);
    EXPECT_EQ(w->nativeSlot.Tag(), kTagLeaf);
}

TEST_F(ArrayTest, WrapperWithoutAnArrayPrototypeHasNone) {
    // SetUp installed an empty ArrayWrapperClass, which is why the wrapper falls back to the
    // ordinary table. Its missing prototype is kUnset, not a script null.
    VXObjectBase* w = VXArray::Create(0)->GetWrapper();
    EXPECT_EQ(w->prototype, kUnset);
    EXPECT_EQ(w->ops, &kOrdinaryObjectOps);
}

TEST_F(ArrayTest, CreateWithWrapperAttachesToAnExistingObject) {
    VXObjectBase* w = VXObjectBase::Create();
    // Links both directions at once: the array knows its wrapper without a GetWrapper call, and
    // the wrapper's value unboxes to the array.
    VXArray* a = VXArray::CreateWithWrapper(w, kArrayFillZero);
    EXPECT_EQ(a->Length(), 0u);
    EXPECT_EQ(a->wrapper, w);
    EXPECT_EQ(a->GetWrapper(), w);
    EXPECT_EQ(ValueAs<VXArray>(BoxObject(w)), a);
    // Its fill mode applies to growth.
    EXPECT_TRUE(a->Set(2, Num(7)));
    // The store at 2 grew the array from length 0 to 3, so positions 0 and 1 were filled, with
    // zero because of the mode passed to CreateWithWrapper.
    EXPECT_EQ(a->Get(0), kZero);
}

// ---- Set, Push and growth ----

TEST_F(ArrayTest, SetPastTheEndGrowsAndFillsByMode) {
    struct Case {
        int32_t fillMode;
        twval gap;
    };
    for (const Case& c : {Case{kArrayFillZero, kZero}, Case{kArrayFillUndefined, kUndefined}}) {
        SCOPED_TRACE(c.fillMode);
        VXArray* a = VXArray::Create(0, c.fillMode);
        // The length becomes index + 1, here 11, well under the dense limit. Positions 0 to 9 are
        // therefore real elements holding the fill value, not holes.
        EXPECT_TRUE(a->Set(10, Num(5)));
        EXPECT_EQ(a->Length(), 11u);
        EXPECT_FALSE(a->IsSparse());
        for (uint64_t i = 0; i < 10; i++) {
            EXPECT_EQ(a->Get(i), c.gap) << i;
            PropertyDescriptor d = a->GetOwnElement(i);
            EXPECT_FALSE(d.absent) << i;
            EXPECT_EQ(d.attributes, kArrayElementAttributes) << i;
        }
        EXPECT_EQ(a->Get(10), Num(5));
    }
}

TEST_F(ArrayTest, SetRefusals) {
    VXArray* a = ArrayOf({1, 2});
    // Set takes a signed index, so a negative one arrives as such and is refused with false,
    // without raising an error or changing the length.
    EXPECT_FALSE(a->Set(-1, Num(9)));
    EXPECT_FALSE(a->Set(std::numeric_limits<int64_t>::min(), Num(9)));
    EXPECT_EQ(a->Length(), 2u);

    // A non-extensible wrapper stops growth but not stores inside the array.
    a->GetWrapper()->OpPreventExtensions();
    // Extensibility belongs to the wrapper, which is why the line above has to create one first.
    // Index 2 equals the length, so a store there would add an element, while index 1 already
    // exists and may be changed.
    EXPECT_FALSE(a->Set(2, Num(9)));
    EXPECT_FALSE(a->Push(Num(9)));
    EXPECT_EQ(a->Length(), 2u);
    EXPECT_TRUE(a->Set(1, Num(9)));
    EXPECT_EQ(a->Get(1), Num(9));

    // So does a frozen length.
    VXArray* b = ArrayOf({1, 2});
    // This flag sits on the array itself, so no wrapper is needed for it to take effect.
    b->lengthWritable = false;
    EXPECT_FALSE(b->Set(5, Num(9)));
    EXPECT_FALSE(b->Push(Num(9)));
    EXPECT_EQ(b->Length(), 2u);
    EXPECT_TRUE(b->Set(0, Num(9)));
}

TEST_F(ArrayTest, GrowthAtTheEndStaysDensePastTheLimit) {
    for (int32_t mode : {kArrayFillZero, kArrayFillUndefined}) {
        SCOPED_TRACE(mode);
        VXArray* a = VXArray::Create(0, mode);
        // One element is added at a time, so the storage passes length 4095 without a gap. The
        // limit matters when an array is created long or when a store jumps past the end.
        for (int32_t i = 0; i < 10000; i++) ASSERT_TRUE(a->Push(Num(i)));
        EXPECT_TRUE(a->Set(10000, Num(-1)));  // a store at the length
        EXPECT_FALSE(a->IsSparse());
        EXPECT_EQ(a->Length(), 10001u);
        EXPECT_EQ(a->Get(4096), Num(4096));
        EXPECT_EQ(a->Pop(), Num(-1));
        a->DeleteElement(5000);  // a hole in dense storage
        EXPECT_TRUE(a->GetOwnElement(5000).absent);
        EXPECT_FALSE(a->IsSparse());

        // A step of more than one element past the end leaves holes: sparse, as before.
        EXPECT_TRUE(a->Set(10010, Num(7)));
        // The Pop above left the length at 10000, so the store at 10010 skips positions 10000 to
        // 10009 and sets the length to 10011. The earlier elements and the hole at 5000 must come
        // through the conversion unchanged.
        ASSERT_TRUE(a->IsSparse());
        EXPECT_EQ(a->Length(), 10011u);
        EXPECT_EQ(a->Get(9999), Num(9999));
        EXPECT_TRUE(a->GetOwnElement(5000).absent);
        EXPECT_TRUE(a->GetOwnElement(10005).absent);
        EXPECT_EQ(a->Get(10010), Num(7));
    }
}

TEST_F(ArrayTest, GrowthPastTheDenseLimitKeepsElementsAndHoles) {
    VXArray* a = ArrayOf({1, 2, 3}, kArrayFillZero);
    a->DeleteElement(1);
    EXPECT_TRUE(a->Set(4095, Num(9)));  // length 4096
    ASSERT_TRUE(a->IsSparse());
    EXPECT_EQ(a->Length(), 4096u);
    EXPECT_EQ(a->Get(0), Num(1));
    EXPECT_TRUE(a->GetOwnElement(1).absent);
    EXPECT_EQ(a->Get(2), Num(3));
    EXPECT_EQ(a->Get(4095), Num(9));
    // Positions between the old end and the new element are holes, whatever the fill mode.
    EXPECT_TRUE(a->GetOwnElement(100).absent);
    EXPECT_EQ(a->Get(100), kUndefined);
    // The entries are at 0, 2 and 4095. The deleted index 1 and the gap from 3 to 4094 take no
    // storage.
    EXPECT_EQ(a->sparse.Count(), 3u);

    // Far indices stay cheap.
    EXPECT_TRUE(a->Set(int64_t{1} << 40, Num(1)));
    EXPECT_EQ(a->Length(), (uint64_t{1} << 40) + 1);
    // One far store adds one entry although the length passes 2^40: the cost follows the number of
    // entries, not the length.
    EXPECT_EQ(a->sparse.Count(), 4u);
}

TEST_F(ArrayTest, PushAppends) {
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        // Both forms start with one element, so the pushes land at 1 and 2 and must raise the
        // length to 3 either way.
        VXArray* a = sparse ? SparseArrayOf({1}) : ArrayOf({1});
        EXPECT_TRUE(a->Push(Num(2)));
        EXPECT_TRUE(a->Push(Num(3)));
        EXPECT_EQ(a->Length(), 3u);
        EXPECT_EQ(a->Get(2), Num(3));
    }
}

// ---- Pop and DeleteElement ----

TEST_F(ArrayTest, Pop) {
    VXArray* empty = VXArray::Create(0);
    // Length is unsigned, so popping an empty array must leave it at 0; a decrement would wrap to
    // a huge length.
    EXPECT_EQ(empty->Pop(), kUndefined);
    EXPECT_EQ(empty->Length(), 0u);

    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        VXArray* a = sparse ? SparseArrayOf({1, 2, 3}) : ArrayOf({1, 2, 3});
        a->DeleteElement(1);
        a->lengthWritable = false;  // Pop ignores it
        // After the deletion the array is 1, hole, 3. A hole takes up a position, so it uses up
        // one Pop and returns undefined, and three calls are needed to reach length 0.
        EXPECT_EQ(a->Pop(), Num(3));
        EXPECT_EQ(a->Length(), 2u);
        EXPECT_EQ(a->Pop(), kUndefined);  // the hole
        EXPECT_EQ(a->Pop(), Num(1));
        EXPECT_EQ(a->Length(), 0u);
        EXPECT_EQ(a->Pop(), kUndefined);
        EXPECT_EQ(a->Length(), 0u);
        // The storage itself must be empty too. An entry left behind past the length would show up
        // again once the array grew over it.
        if (sparse)
            EXPECT_TRUE(a->sparse.Empty());
        else
            EXPECT_TRUE(a->dense.empty());
    }
}

TEST_F(ArrayTest, DeleteLeavesAHoleAndKeepsTheLength) {
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        VXArray* a = sparse ? SparseArrayOf({1, 2, 3}) : ArrayOf({1, 2, 3});
        // Deleting does not shift later elements down: index 2 still holds 3 afterwards.
        a->DeleteElement(1);
        a->DeleteElement(7);  // past the end: nothing
        EXPECT_EQ(a->Length(), 3u);
        EXPECT_EQ(a->Get(1), kUndefined);
        EXPECT_TRUE(a->GetOwnElement(1).absent);
        EXPECT_EQ(a->Get(0), Num(1));
        EXPECT_EQ(a->Get(2), Num(3));
        // The hole can be filled again.
        EXPECT_TRUE(a->Set(1, Num(5)));
        EXPECT_EQ(a->Get(1), Num(5));
    }
}

// ---- Resize and ConvertToSparse ----

TEST_F(ArrayTest, ResizeDense) {
    VXArray* a = ArrayOf({1, 2, 3}, kArrayFillZero);
    EXPECT_TRUE(a->Resize(1));
    EXPECT_EQ(a->Length(), 1u);
    // The vector shrinks along with the length, so the old values at 1 and 2 are gone and cannot
    // return when the array grows back to 3.
    EXPECT_EQ(a->dense.size(), 1u);
    EXPECT_EQ(a->Get(1), kUndefined);
    EXPECT_TRUE(a->Resize(3));
    EXPECT_EQ(a->Get(2), kZero);  // regrown positions take the fill, not the old values

    a->lengthWritable = false;
    // A frozen length refuses changes in both directions, to 10 and to 0, and stays at 3.
    EXPECT_FALSE(a->Resize(10));
    EXPECT_FALSE(a->Resize(0));
    EXPECT_EQ(a->Length(), 3u);
}

TEST_F(ArrayTest, SparseStorageNeverReturnsToDense) {
    VXArray* a = VXArray::Create(5000, kArrayFillZero);
    EXPECT_TRUE(a->Resize(2));
    EXPECT_TRUE(a->IsSparse());
    EXPECT_EQ(a->Length(), 2u);
    // The array was created with the zero fill mode, yet this reads undefined: positions without
    // an entry in sparse storage are holes, and the fill mode is not consulted for them.
    EXPECT_EQ(a->Get(0), kUndefined);
    EXPECT_TRUE(a->Resize(0));
    EXPECT_TRUE(a->Push(Num(1)));
    EXPECT_TRUE(a->IsSparse());
    EXPECT_EQ(a->Get(0), Num(1));
}

TEST_F(ArrayTest, SparseShrinkStopsAtANonConfigurableElement) {
    VXArray* a = SparseArrayOf({0, 1, 2, 3, 4});
    a->DeleteElement(3);
    // The attributes are changed directly on the stored entry, which leaves the other elements as
    // they were and sets up one element that cannot be removed.
    a->sparse.Find(1)->attributes = kAttrLocked;
    // Shrinking removes entries from the top: 4 goes, 3 is already a hole, 2 goes, and 1 is
    // locked. The length stops at 1 + 1 = 2 with entries 0 and 1 left. A false result can
    // therefore still mean that the array got shorter.
    EXPECT_FALSE(a->Resize(0));
    EXPECT_EQ(a->Length(), 2u);
    EXPECT_EQ(a->sparse.Count(), 2u);
    EXPECT_EQ(a->Get(1), Num(1));
    EXPECT_EQ(a->Get(0), Num(0));

    // Shrinking to just above it succeeds.
    VXArray* b = SparseArrayOf({0, 1, 2});
    b->sparse.Find(0)->attributes = kAttrLocked;
    EXPECT_TRUE(b->Resize(1));
    EXPECT_EQ(b->Length(), 1u);
}

TEST_F(ArrayTest, ConvertToSparseKeepsValuesAndSkipsHoles) {
    VXArray* a = ArrayOf({1, 2, 3});
    a->DeleteElement(0);
    a->ConvertToSparse();
    ASSERT_TRUE(a->IsSparse());
    EXPECT_TRUE(a->dense.empty());
    ASSERT_EQ(a->sparse.Count(), 2u);
    EXPECT_EQ(a->sparse.Find(0), nullptr);
    EXPECT_EQ(a->sparse.Find(1)->value, Num(2));
    EXPECT_EQ(a->sparse.Find(2)->attributes, kArrayElementAttributes);
    EXPECT_EQ(a->Length(), 3u);
    // Converting an array that is already sparse changes nothing, so callers need not check first.
    a->ConvertToSparse();
    EXPECT_EQ(a->sparse.Count(), 2u);
}

// ---- DefineOwnElement ----

TEST_F(ArrayTest, LockedElementMakesTheArraySparseAndRefusesStores) {
    VXArray* a = ArrayOf({1, 2});
    // Elements in dense storage report kArrayElementAttributes, so an element with other
    // attributes forces the whole array into sparse storage, however short it is.
    EXPECT_TRUE(a->DefineOwnElement(0, Num(7), kAttrLocked));
    ASSERT_TRUE(a->IsSparse());
    EXPECT_EQ(a->GetOwnElement(0).attributes, kAttrLocked);
    EXPECT_EQ(a->Get(0), Num(7));
    EXPECT_FALSE(a->Set(0, Num(8)));
    EXPECT_EQ(a->Get(0), Num(7));
    // Index 1 is removed and the locked index 0 stops the shrink, which leaves length 1 and a
    // result of false.
    EXPECT_FALSE(a->Resize(0));
    EXPECT_EQ(a->Length(), 1u);
    // A locked element keeps its value and attributes against a different definition.
    EXPECT_FALSE(a->DefineOwnElement(0, Num(8), kArrayElementAttributes));
    EXPECT_TRUE(a->DefineOwnElement(0, Num(7), kAttrLocked));  // nothing to change
    EXPECT_EQ(a->GetOwnElement(0).attributes, kAttrLocked);
}

TEST_F(ArrayTest, DefineOwnElementStorage) {
    struct Case {
        const char* what;
        int64_t index;
        uint8_t attributes;
        bool sparse;
        uint64_t length;
    };
    // Two things decide the storage: attributes other than kArrayElementAttributes make the array
    // sparse even at index 1, and so does an index far past the dense limit. The length grows to
    // index + 1 when the index is past the end, so defining 5 gives 6 while defining 1 leaves 3.
    const Case cases[] = {
        {"plain element in place", 1, kArrayElementAttributes, false, 3},
        {"plain element past the end", 5, kArrayElementAttributes, false, 6},
        {"enumerable element", 1, kAttrDefault, true, 3},
        {"enumerable element past the end", 4, kAttrDefault, true, 5},
        {"plain element beyond the dense limit", 5000, kArrayElementAttributes, true, 5001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXArray* a = ArrayOf({1, 2, 3});
        EXPECT_TRUE(a->DefineOwnElement(c.index, Num(9), c.attributes));
        EXPECT_EQ(a->IsSparse(), c.sparse);
        EXPECT_EQ(a->Length(), c.length);
        EXPECT_EQ(a->Get(c.index), Num(9));
        EXPECT_EQ(a->GetOwnElement(c.index).attributes, c.attributes);
        EXPECT_EQ(a->Get(0), Num(1));
    }
}

TEST_F(ArrayTest, DefineOwnElementRefusals) {
    VXArray* a = ArrayOf({1, 2});
    EXPECT_FALSE(a->DefineOwnElement(-1, Num(9), kArrayElementAttributes));

    // Defining at index 2 would have to raise the length and is refused; defining at index 1
    // leaves the length alone and goes through. The non-extensible wrapper further down draws the
    // same line.
    a->lengthWritable = false;
    EXPECT_FALSE(a->DefineOwnElement(2, Num(9), kArrayElementAttributes));
    EXPECT_TRUE(a->DefineOwnElement(1, Num(9), kArrayElementAttributes));  // inside: allowed
    EXPECT_EQ(a->Length(), 2u);

    VXArray* b = ArrayOf({1, 2});
    b->GetWrapper()->OpPreventExtensions();
    EXPECT_FALSE(b->DefineOwnElement(2, Num(9), kArrayElementAttributes));
    EXPECT_EQ(b->Length(), 2u);
    EXPECT_TRUE(b->DefineOwnElement(0, Num(9), kArrayElementAttributes));
    EXPECT_EQ(b->Get(0), Num(9));
}

TEST_F(ArrayTest, DefineOwnElementMergesWithTheCurrentAttributes) {
    // A definition that only gives a value keeps the element writable and the array dense.
    VXArray* a = ArrayOf({1, 2});
    // Attributes of 0 carry none of the Present bits, so the definition says nothing about them
    // and the current ones stay. Treating 0 as "all off" would make the element read-only and turn
    // the array sparse.
    EXPECT_TRUE(a->DefineOwnElement(0, Num(5), 0));
    EXPECT_FALSE(a->IsSparse());
    EXPECT_EQ(a->Get(0), Num(5));
    EXPECT_TRUE(a->Set(0, Num(6)));

    // A configurable, read-only element can be made writable again.
    VXArray* b = ArrayOf({1, 2});
    // The Present bits tell which attributes a definition speaks about. All three are given here:
    // configurable is on, while enumerable and writable are off because their own bits are
    // missing.
    const uint8_t readOnly =
        kAttrConfigurable | kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent;
    EXPECT_TRUE(b->DefineOwnElement(0, Num(1), readOnly));
    EXPECT_FALSE(b->Set(0, Num(2)));
    // Allowed because the element is still configurable. A kAttrLocked element refuses the same
    // kind of change.
    EXPECT_TRUE(b->DefineOwnElement(0, Num(3), kArrayElementAttributes));
    EXPECT_EQ(b->Get(0), Num(3));
    EXPECT_EQ(b->GetOwnElement(0).attributes, kArrayElementAttributes);
    EXPECT_TRUE(b->Set(0, Num(4)));
    EXPECT_EQ(b->Get(0), Num(4));
}

TEST_F(ArrayTest, DefiningDataOverAnAccessorReplacesIt) {
    VXArray* a = ArrayOf({1, 2});
    twval accessor = NewAccessor(true, true);
    a->SetElement(0, accessor);
    // A definition replaces the element and must not run the setter, unlike Set, which would call
    // it and leave the accessor in place. The empty setter log proves the difference.
    EXPECT_TRUE(a->DefineOwnElement(0, Num(5), kArrayElementAttributes));
    EXPECT_TRUE(gLog.setterValues.empty());
    EXPECT_EQ(a->GetOwnElement(0).value, Num(5));
    EXPECT_EQ(a->Get(0), Num(5));
}

// ---- accessor elements ----

TEST_F(ArrayTest, AccessorElementsCallTheirFunctionsWithTheWrapperAsThis) {
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        VXArray* a = sparse ? SparseArrayOf({1, 2}) : ArrayOf({1, 2});
        twval accessor = NewAccessor(true, true);
        // An accessor value passed to SetElement is installed as the element itself, because the
        // element it replaces is plain data with no setter to call.
        EXPECT_TRUE(a->SetElement(1, accessor));
        EXPECT_EQ(a->Get(1), Num(42));
        ASSERT_EQ(gLog.getterThis.size(), 1u);
        // Functions receive the wrapper as `this`, never the bare array. A new array has no
        // wrapper, so Get had to create one before calling the getter.
        EXPECT_EQ(gLog.getterThis[0], BoxObject(a->wrapper));
        // The own element is the accessor itself; no getter runs.
        EXPECT_EQ(a->GetOwnElement(1).value, accessor);
        EXPECT_EQ(gLog.getterThis.size(), 1u);

        EXPECT_TRUE(a->Set(1, Num(7)));
        ASSERT_EQ(gLog.setterValues.size(), 1u);
        EXPECT_EQ(gLog.setterValues[0], Num(7));
        EXPECT_EQ(gLog.setterThis[0], BoxObject(a->wrapper));
        EXPECT_EQ(a->GetOwnElement(1).value, accessor);  // the setter did not replace it
    }
}

TEST_F(ArrayTest, AccessorWithoutGetterOrSetter) {
    VXArray* a = ArrayOf({1});
    twval setterOnly = NewAccessor(false, true);
    a->SetElement(0, setterOnly);
    // No function runs, so no `this` is needed, and the wrapper stays null.
    EXPECT_EQ(a->Get(0), setterOnly);  // no getter: the element itself
    EXPECT_EQ(a->wrapper, nullptr);

    twval getterOnly = NewAccessor(true, false);
    a->SetElement(0, setterOnly);  // through the setter: the element stays
    EXPECT_EQ(a->GetOwnElement(0).value, setterOnly);
    // The accessor with the setter has to be deleted first: while it is in place, SetElement calls
    // its setter and does not store the new accessor.
    a->DeleteElement(0);
    a->SetElement(0, getterOnly);
    EXPECT_TRUE(a->SetElement(0, Num(3)));  // no setter: stored over it
    EXPECT_EQ(a->Get(0), Num(3));
}

// ---- SetLengthFromValue ----

TEST_F(ArrayTest, SetLengthFromValue) {
    const std::string invalid = "RangeError:ES2020 - 9.4.2.4 - 5 - Invalid array length";
    struct Case {
        const char* what;
        twval value;
        bool ok;
        uint64_t length;
    };
    // The accepted range is the whole numbers from 0 to 4294967295, so 2^32 is the first too
    // large. Text is converted to a number first, hence "2" works and "abc" raises. A fraction is
    // refused, not rounded: 3.5 leaves the length at 3.
    const Case cases[] = {
        {"shorter", Num(1), true, 1},
        {"zero", Num(0), true, 0},
        {"longer", Num(4), true, 4},
        {"int32", BoxInt32(2), true, 2},
        {"numeric text", BoxCString("2"), true, 2},
        {"largest length", Num(4294967295.0), true, 4294967295ull},
        {"fraction", Num(3.5), false, 3},
        {"negative", Num(-1), false, 3},
        {"2^32", Num(4294967296.0), false, 3},
        {"NaN", Num(std::nan("")), false, 3},
        {"infinity", Num(INFINITY), false, 3},
        {"undefined", kUndefined, false, 3},
        {"text", BoxCString("abc"), false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXArray* a = ArrayOf({1, 2, 3});
        // The inner check is reached when nothing is raised, so valid cases prove a true result as
        // well as the absence of an error. For invalid ones the length must still be 3 afterwards.
        std::string raised = RaisedText([&] { EXPECT_TRUE(a->SetLengthFromValue(c.value)); });
        EXPECT_EQ(raised, c.ok ? "" : invalid);
        EXPECT_EQ(a->Length(), c.length);
    }

    VXArray* frozen = ArrayOf({1, 2, 3});
    frozen->lengthWritable = false;
    // A frozen length is reported by a false result, without raising; the value 1 is a valid
    // length in itself.
    EXPECT_FALSE(frozen->SetLengthFromValue(Num(1)));
    EXPECT_EQ(frozen->Length(), 3u);
}

// ---- AppendToArgs ----

TEST_F(ArrayTest, AppendToArgsStaysInlineUntilItOutgrowsTenValues) {
    ArgumentList args;
    // A value already in the list shows that appending starts at args.count and keeps what came
    // before, also when the values move to another block.
    args.values[args.count++] = Num(-1);
    VXArray* small = ArrayOf({0, 1, 2});
    small->DeleteElement(1);
    small->AppendToArgs(args);
    EXPECT_TRUE(args.IsInline());
    ASSERT_EQ(args.count, 4);
    EXPECT_EQ(args.values[0], Num(-1));
    // A hole is passed as undefined and still takes its slot; skipping it would shift the later
    // arguments down by one.
    EXPECT_EQ(args.values[2], kUndefined);  // the hole
    EXPECT_EQ(args.values[3], Num(2));

    VXArray* more = VXArray::Create(7, kArrayFillZero);
    more->AppendToArgs(args);
    // 4 values plus 7 make 11, one more than the ten that fit inline, so the list moves to a heap
    // block and the earlier values must be copied along.
    EXPECT_FALSE(args.IsInline());
    ASSERT_EQ(args.count, 11);
    EXPECT_EQ(args.values[0], Num(-1));
    EXPECT_EQ(args.values[3], Num(2));
    EXPECT_EQ(args.values[10], kZero);

    // Already on the heap: moved to a bigger block again.
    VXArray* accessor = VXArray::Create(1);
    accessor->SetElement(0, NewAccessor(true, false));
    accessor->AppendToArgs(args);
    ASSERT_EQ(args.count, 12);
    // The argument is the getter's result, not the accessor stored in the element.
    EXPECT_EQ(args.values[11], Num(42));
    EXPECT_EQ(args.values[0], Num(-1));

    VXArray::Create(0)->AppendToArgs(args);
    EXPECT_EQ(args.count, 12);
}

TEST_F(ArrayTest, AppendToArgsOfASparseArray) {
    ArgumentList args;
    VXArray* a = VXArray::Create(5000);
    a->Set(4999, Num(1));
    a->AppendToArgs(args);
    // The array has a single entry, yet all 5000 positions become arguments, with undefined for
    // those that have no entry.
    ASSERT_EQ(args.count, 5000);
    EXPECT_EQ(args.values[0], kUndefined);
    EXPECT_EQ(args.values[4999], Num(1));
}

TEST_F(ArrayTest, AppendToArgsRefusesMoreThanTheArgumentLimit) {
    // 2^31 is one more than an int32_t argument count can hold, and the other length is just over
    // the limit. Both arrays are sparse, so creating them costs little. The refusal has to come
    // before the list is touched, as the unchanged count shows.
    for (int64_t length : {int64_t{1} << 31, kMaxArgumentListLength + 1}) {
        ArgumentList args;
        VXArray* huge = VXArray::Create(length);
        EXPECT_EQ(RaisedText([&] { huge->AppendToArgs(args); }), "RangeError:too many arguments");
        EXPECT_EQ(args.count, 0);
        EXPECT_TRUE(args.IsInline());
    }
}

// ---- ParseArrayIndex ----

TEST(ParseArrayIndex, OnlyCanonicalIndicesBelowTheLastAreValid) {
    struct Case {
        const char* text;
        bool valid;
        int64_t index;
    };
    // The largest index is 4294967294, one below the largest length 4294967295. Text counts as an
    // index when it is exactly how the number would be printed, so "007" and "+1" are ordinary
    // property names. The 20-digit case exceeds 64 bits and must not wrap to a valid index.
    const Case cases[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"4294967294", true, 4294967294},
        {"4294967295", false, 0},
        {"4294967296", false, 0},
        {"007", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 7", false, 0},
        {"12abc", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ArrayIndex r = ParseArrayIndex(c.text);
        EXPECT_EQ(r.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(r.index, c.index);
        }
    }
}

// ---- the collector ----

std::set<int> gFreed;

// An object that reports its own destruction by adding its id to gFreed. The set outlives a test,
// and the collection in TearDown adds to it too, so a test has to clear it before comparing.
class Probe : public TaggedInherit<Probe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "ArrayTestProbe";
    explicit Probe(int i) : id(i) {}
    ~Probe() override { gFreed.insert(id); }
    int id;
};

TEST_F(ArrayTest, RootedArrayKeepsItsElementsAlive) {
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        gFreed.clear();
        VXArray* a = VXArray::Create(sparse ? 5000 : 3);
        a->Set(0, BoxObject(new Probe(1)));
        a->Set(2, BoxObject(new Probe(2)));
        // Nothing refers to this probe, so its destruction shows that the collection really ran;
        // without it, an idle collector would pass as well.
        new Probe(3);
        std::set<int> elements = {1, 2};
        if (sparse) {
            // Far past the entries at the start: held apart from them.
            a->Set(4000, BoxObject(new Probe(4)));
            // Proves that index 4000 lies outside the front vector, so tracing has to visit the
            // map as well as the front to keep probe 4 alive.
            ASSERT_LE(a->sparse.FrontSize(), 4000u);
            elements.insert(4);
        }
        GCAddRoot(a);
        // Runs twice so that the elements have to survive a repeated collection and not just their
        // first one.
        for (int i = 0; i < 2; i++) GCPolicyStep(0);
        EXPECT_EQ(gFreed, std::set<int>{3});
        GCReleaseRoot(a);
        GCPolicyStep(0);
        // gFreed still holds probe 3 from the first half, so it joins the elements expected after
        // the root is released.
        elements.insert(3);
        EXPECT_EQ(gFreed, elements);
    }
}

TEST_F(ArrayTest, WrapperAndArrayKeepEachOtherAlive) {
    gFreed.clear();
    VXArray* a = VXArray::Create(1);
    a->Set(0, BoxObject(new Probe(1)));
    auto* holder = new Probe(0);
    GCAddRoot(holder);
    // The chain is holder, wrapper, array, probe 1, with a root on the holder alone. Probe 1
    // surviving shows that the wrapper keeps its array alive.
    holder->SetPropertyByName("array", BoxObject(a->GetWrapper()));
    GCPolicyStep(0);
    EXPECT_TRUE(gFreed.empty());
    // Cuts the chain. The wrapper and the array still refer to each other, but a cycle that no
    // root reaches is freed; probe 0 stays because it is rooted.
    holder->SetPropertyByName("array", kUndefined);
    GCPolicyStep(0);
    EXPECT_EQ(gFreed, std::set<int>{1});
}

TEST_F(ArrayTest, StoresIntoAnOldArrayPassTheWriteBarrier) {
    gFreed.clear();
    // Unreachable but old: only what its stores recorded keeps the young elements through a
    // collection of generation 0.
    VXArray* a = VXArray::Create(2);
    // Puts the array in generation 3 directly instead of ageing it through collections. The call
    // below makes that generation's bookkeeping cover the array's index, which has to match its
    // new place.
    gGCHeap->SetGeneration(a, 3);
    GCHeapTestPeer(gGCHeap).generations()[3].NoteIndex(a->objectIndex);
    // Three ways to store are covered: Set inside the array, Push, and a definition past the end.
    // That last one also turns the array sparse because of its attributes, so the barrier has to
    // work in both forms.
    a->Set(0, BoxObject(new Probe(1)));
    a->Push(BoxObject(new Probe(2)));
    a->DefineOwnElement(5, BoxObject(new Probe(3)), kAttrDefault);
    new Probe(4);
    GCPolicyStep(0);
    // Probe 4 is referenced by nothing and shows that the collection took place; a missing barrier
    // on one of the stores would add that store's id here.
    EXPECT_EQ(gFreed, std::set<int>{4});
    EXPECT_EQ(static_cast<Probe*>(ValueToObjectOrNull(a->Get(5)))->id, 3);
}

// Sparse lookups start from recently found entries. A seeded mix of walks, jumps, stores,
// deletions, pops and truncations is checked against a plain map of the same elements; a lookup
// that started from a removed entry would read freed memory.
TEST_F(ArrayTest, SparseLookupsAgreeWithAPlainMapThroughRemovals) {
    VXArray* a = VXArray::Create(5000, kArrayFillUndefined);
    ASSERT_TRUE(a->IsSparse());
    std::map<uint64_t, double> model;
    uint32_t seed = 7;
    auto next = [&](uint32_t bound) {
        // A linear congruential generator with a fixed seed, so a failing step can be repeated.
        // The multiplication wraps as unsigned arithmetic does, and the low 8 bits are dropped
        // because they vary least.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    uint64_t cursor = 0;
    for (int step = 0; step < 20000; step++) {
        const uint64_t length = a->Length();
        const uint32_t op = next(10);
        // An empty array always takes this branch, since the modulo and next(length) below would
        // divide by zero. Stores here reach index 5999, which lets the array grow again after pops
        // and truncations.
        if (length == 0 || op == 0) {
            const uint64_t i = next(6000);
            ASSERT_TRUE(a->Set(static_cast<int64_t>(i), Num(step)));
            model[i] = step;
            continue;
        }
        // Operations 1 to 5 step one position onward and wrap at the end, which favours lookups
        // near the last one found. Operations 6 to 9 jump to a random position.
        cursor = op < 6 ? (cursor + 1) % length : next(static_cast<uint32_t>(length));
        switch (op) {
            case 1:
            case 2:
            case 3: {
                const auto found = model.find(cursor);
                const twval expected = found == model.end() ? kUndefined : Num(found->second);
                ASSERT_EQ(a->Get(cursor).bits, expected.bits) << "step " << step << " index " << cursor;
                ASSERT_EQ(a->GetOwnElement(cursor).absent, found == model.end());
                break;
            }
            case 4:
            case 6:
                a->SetElement(cursor, Num(-step));
                model[cursor] = -step;
                break;
            case 5:
            case 7:
                a->DeleteElement(cursor);
                model.erase(cursor);
                break;
            // Pop removes the last position whether or not it has an entry, so a hole there is
            // expected to give undefined and the model then has nothing to erase.
            case 8: {
                const auto found = model.find(length - 1);
                const twval expected = found == model.end() ? kUndefined : Num(found->second);
                ASSERT_EQ(a->Pop().bits, expected.bits);
                if (found != model.end()) model.erase(found);
                break;
            }
            default:
                // Cuts an eighth off the length, for example 800 to 700; below 8 the division
                // gives 0 and nothing changes. The model then drops its entries from the new
                // length on.
                ASSERT_TRUE(a->Resize(length - length / 8));
                model.erase(model.lower_bound(a->Length()), model.end());
                break;
        }
    }
    // Whatever is left reads the same, and the storage holds exactly the model's entries.
    ASSERT_EQ(a->sparse.Count(), model.size());
    for (const auto& [index, value] : model) ASSERT_EQ(a->Get(index), Num(value)) << index;
}

// ---- sparse entries ----

// What SparseElements must behave as.
using EntryModel = std::map<uint64_t, SparseElement>;

// The storage's entries, walked in index order, against the model's; and the front stays in
// proportion to the entries.
void ExpectSameEntries(SparseElements& entries, const EntryModel& model) {
    // The assertions in here end just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_EQ(entries.Count(), model.size());
    // With 100 entries the front may cover at most 656 positions, which keeps memory tied to what
    // is stored and not to the highest index.
    ASSERT_LE(entries.FrontSize(), 4 * entries.Count() + 256);
    uint64_t from = 0;
    uint64_t index = 0;
    for (const auto& [expectedIndex, expected] : model) {
        SparseElement* e = entries.NextAtOrAbove(from, &index);
        ASSERT_NE(e, nullptr) << "walk from " << from;
        ASSERT_EQ(index, expectedIndex);
        ASSERT_EQ(e->value, expected.value) << index;
        ASSERT_EQ(e->attributes, expected.attributes) << index;
        // Continuing one past the entry just found makes the next call move on. After the last
        // entry the walk must return null, which rules out extra entries in the storage.
        from = index + 1;
    }
    ASSERT_EQ(entries.NextAtOrAbove(from, &index), nullptr);
}

}  // namespace

// A seeded mix of stores, lookups, removals and walks, most of them around the end of the front
// vector, where entries move between it and the map, checked against a plain ordered map.
TEST(SparseElements, AgreeWithAnOrderedMap) {
    SparseElements entries;
    EntryModel model;
    uint32_t seed = 11;
    auto next = [&](uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // Indices around the end of the front, inside it, a little past it, very far, or a walk that
    // steps through the map.
    uint64_t walk = 0;
    // Relates most picks to the current front size, so the operations keep hitting the boundary as
    // it moves. The + 1 in the first cases keeps the bound above zero when the front is empty.
    auto pickIndex = [&]() -> uint64_t {
        const uint64_t front = entries.FrontSize();
        switch (next(10)) {
            case 0:
            case 1: return next(static_cast<uint32_t>(front + 1));
            case 2: return next(20000);
            case 3: return (uint64_t{1} << 40) + next(50);
            case 4:
            case 5: return walk = (walk + 1 + next(3)) % 20000;
            // Spans 20 positions before the front's end to 79 after it: a front of 100 gives 80 to
            // 179. With a front of 5 the subtraction is capped at 5, giving 0 to 99, so the
            // unsigned result cannot wrap.
            default: return front + next(100) - std::min<uint64_t>(front, 20);
        }
    };
    for (int step = 0; step < 60000; step++) {
        const uint64_t i = pickIndex();
        const uint32_t op = next(1000);
        if (op == 0) {
            // A run of removals from inside the front thins it out.
            const uint64_t from = next(static_cast<uint32_t>(entries.FrontSize() + 1));
            const uint64_t to = from + next(4000);
            for (uint64_t k = from; k < to; k++) {
                // About three in four positions in the run are erased, so the front is left thin
                // instead of being cut cleanly.
                if (next(4) != 0) {
                    ASSERT_EQ(entries.Erase(k), model.erase(k) > 0) << "step " << step << " index " << k;
                }
            }
        } else if (op == 1) {
            // Truncation: the highest entries down to the index go.
            uint64_t index = 0;
            while (entries.HighestAtOrAbove(i, &index)) {
                ASSERT_FALSE(model.empty());
                // The storage must hand out the same highest entry as the model in each round. The
                // check above comes first because std::prev on an empty map's end is undefined.
                ASSERT_EQ(index, std::prev(model.end())->first);
                entries.Erase(index);
                model.erase(index);
            }
            ASSERT_TRUE(model.empty() || std::prev(model.end())->first < i) << "step " << step;
        } else if (op < 450) {
            // On an index without an entry this makes one, which must match the default
            // SparseElement that try_emplace creates in the model. The reference is written before
            // the next call on the storage, since later calls may move entries.
            SparseElement& e = entries.GetOrCreate(i);
            auto [it, made] = model.try_emplace(i);
            ASSERT_EQ(e.value, it->second.value) << "step " << step << " index " << i;
            ASSERT_EQ(e.attributes, it->second.attributes);
            // Random attributes make sure they travel with the value when an entry moves between
            // the front and the map.
            const SparseElement stored{BoxDouble(step), next(2) ? kArrayElementAttributes : kAttrLocked};
            e = stored;
            it->second = stored;
        } else if (op < 650) {
            const SparseElement* e = entries.Find(i);
            const auto it = model.find(i);
            ASSERT_EQ(e != nullptr, it != model.end()) << "step " << step << " index " << i;
            if (e) {
                ASSERT_EQ(e->value, it->second.value);
            }
        } else if (op < 850) {
            ASSERT_EQ(entries.Erase(i), model.erase(i) > 0) << "step " << step << " index " << i;
        } else {
            uint64_t index = 0;
            const SparseElement* e = entries.NextAtOrAbove(i, &index);
            // lower_bound gives the first model entry at or above i, which is what NextAtOrAbove
            // has to find, or null when there is none.
            const auto it = model.lower_bound(i);
            ASSERT_EQ(e != nullptr, it != model.end()) << "step " << step << " from " << i;
            if (e) {
                ASSERT_EQ(index, it->first);
            }
        }
        // The full walk visits every entry, so it runs once in 1000 steps and once more after the
        // loop.
        if (step % 1000 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model)) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model));
    entries.Clear();
    EXPECT_TRUE(entries.Empty());
    EXPECT_EQ(entries.FrontSize(), 0u);
    // And it is as good as new.
    EXPECT_EQ(entries.Find(30000), nullptr);
    entries.GetOrCreate(30000).value = BoxDouble(1);
    ASSERT_NE(entries.Find(30000), nullptr);
    EXPECT_EQ(entries.Find(30000)->value, BoxDouble(1));
    EXPECT_EQ(entries.Count(), 1u);
}

TEST(SparseElements, EntriesMoveBetweenTheFrontAndTheMap) {
    SparseElements entries;
    EntryModel model;
    // Sets just the value, while the model expects kArrayElementAttributes: a new entry must
    // therefore get those attributes from GetOrCreate.
    auto store = [&](uint64_t i) {
        entries.GetOrCreate(i).value = BoxDouble(static_cast<double>(i));
        model[i] = SparseElement{BoxDouble(static_cast<double>(i)), kArrayElementAttributes};
    };
    auto erase = [&](uint64_t i) {
        entries.Erase(i);
        model.erase(i);
    };

    // Filled from the top down, the entries start out far from the front; once it reaches them
    // they all join it.
    for (uint64_t i = 10000; i-- > 0;) store(i);
    EXPECT_EQ(entries.FrontSize(), 10000u);
    ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model));

    // Thinned to every 16th, the front gives its tail back to the map, which keeps the entries.
    for (uint64_t i = 0; i < 10000; i++) {
        if (i % 16 != 0) erase(i);
    }
    // 625 entries remain, from 0 to 9984 in steps of 16. A front still covering them would be
    // nearly 10000 long, so a size below 1000 shows that it was cut back.
    EXPECT_LT(entries.FrontSize(), 1000u);
    ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model));

    // Filling the gaps brings them back, and the front covers everything again.
    for (uint64_t i = 0; i < 10000; i++) store(i);
    EXPECT_EQ(entries.FrontSize(), 10000u);
    ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model));

    // A far index stays out of the front, and the front does not reach for it.
    store(uint64_t{1} << 40);
    EXPECT_EQ(entries.FrontSize(), 10000u);
    uint64_t index = 0;
    // Nothing else is stored at or above 20000, so the search has to look past the front and find
    // the far entry in the map.
    ASSERT_NE(entries.HighestAtOrAbove(20000, &index), nullptr);
    EXPECT_EQ(index, uint64_t{1} << 40);
    ASSERT_NO_FATAL_FAILURE(ExpectSameEntries(entries, model));

    // Emptied from the top, as truncation does.
    while (entries.HighestAtOrAbove(0, &index)) erase(index);
    // The loop above takes out the far entry first and then the front from its end down, after
    // which no front may remain allocated to positions without entries.
    EXPECT_TRUE(entries.Empty());
    EXPECT_EQ(entries.FrontSize(), 0u);
}
