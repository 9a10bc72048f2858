// Array objects, the Array constructor with its members, and %Array.prototype% as the VM start
// leaves it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "IterationFixtures.h"
#include "twvm/Accessor.h"
#include "twvm/Calls.h"
#include "twvm/Descriptor.h"
#include "twvm/JS_Array.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"

namespace tw::test {
namespace {

// Gives the tests two views of one array. The bare value goes to List and Method, while its
// wrapper object takes the Op calls that dispatch through the object table. Both reach the same
// elements, so a store through the wrapper shows up when the bare value is listed.
class JsArrayTest : public ArrayBuiltinTest {
protected:
    // The value must already hold a script array, because the result of ScriptArrayOf is
    // dereferenced without a check.
    static VXObjectBase* Wrap(const twval& bare) { return ScriptArrayOf(bare)->GetWrapper(); }
    // Even an index travels as the atom of its text here, so "1" exercises the key parsing of the
    // array table rather than a direct element read.
    static twval Get(VXObjectBase* o, const char* key) { return o->OpGet(InternAtom(key)); }
};

// ---- the Array object table ----

TEST_F(JsArrayTest, WrappersGetTheArrayTableAndPrototype) {
    VXObjectBase* w = Wrap(KeptArray({N(1)}));
    EXPECT_EQ(w->ops, &kArrayObjectOps);
    EXPECT_EQ(w->prototype, BoxObject(ArrayPrototype()));
    EXPECT_TRUE(w->IsExtensible());
}

// With elements 10, 20 and 30, "1abc" parses to 1 and gives 20, and "  2" skips its blanks and
// gives 30. Both -1 and 3 fall outside 0..2 and give undefined, while "length" is answered with
// the count.
TEST_F(JsArrayTest, ElementReadsTakeTheLeadingIntegerOfTheKey) {
    VXObjectBase* w = Wrap(KeptArray({N(10), N(20), N(30)}));
    const struct {
        const char* key;
        twval expected;
    } cases[] = {
        {"1", N(20)}, {"1abc", N(20)}, {"  2", N(30)}, {"-1", kUndefined}, {"3", kUndefined}, {"length", N(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(w, c.key), c.expected) << c.key;
}

TEST_F(JsArrayTest, MissingElementsNeverReadFromPrototypes) {
    // Sets up two kinds of missing element: index 1 is a hole inside the length of 2, and index 5
    // lies past the end.
    VXObjectBase* w = Wrap(KeptArray({N(1), kHole}));
    ArrayPrototype()->OpSet(InternAtom("5"), N(99));  // %Array.prototype% keeps it as its own element 5
    gIntrinsics.objectPrototype->SetPropertyByName("1", N(98));
    EXPECT_EQ(Get(w, "5"), kUndefined);
    EXPECT_EQ(Get(w, "1"), kUndefined);
    // [[HasProperty]] does look along the chain.
    EXPECT_TRUE(w->OpHasProperty(InternAtom("5")));
    EXPECT_TRUE(w->OpHasProperty(InternAtom("1")));
    // Takes both planted values out of the prototypes again. Resize(0) is enough for the array
    // prototype because "5" was stored there as an element, whereas the "1" on the object
    // prototype is a named property and has to be deleted.
    ScriptArrayOf(BoxObject(ArrayPrototype()))->Resize(0);
    gIntrinsics.objectPrototype->DeleteOwnPropertyByAtom(InternAtom("1"));
    EXPECT_FALSE(w->OpHasProperty(InternAtom("5")));
}

// A negative key is refused by a false result, not by an error, and leaves the elements as they
// were. Index 4 on an array of length 2 raises the length to 5, and the skipped indexes 2 and 3
// list as undefined.
TEST_F(JsArrayTest, StoresGrowTheArrayAndRefuseNegativeKeys) {
    const twval a = KeptArray({N(1), N(2)});
    VXObjectBase* w = Wrap(a);
    EXPECT_FALSE(w->OpSet(InternAtom("-1"), N(5)));
    EXPECT_EQ(List(a), "1,2");
    EXPECT_TRUE(w->OpSet(InternAtom("4"), N(5)));
    EXPECT_EQ(List(a), "1,2,undefined,undefined,5");
    // Named keys are ordinary properties.
    EXPECT_TRUE(w->OpSet(InternAtom("tag"), S("x")));
    EXPECT_EQ(std::string(ValueCString(Get(w, "tag"))), "x");
    EXPECT_EQ(List(a), "1,2,undefined,undefined,5");
}

// A fractional or negative length raises instead of being rounded or ignored. A valid smaller
// length cuts the array: storing 1 drops the elements 2 and 3.
TEST_F(JsArrayTest, LengthStores) {
    const twval a = KeptArray({N(1), N(2), N(3)});
    VXObjectBase* w = Wrap(a);
    EXPECT_EQ(RaisedError([&] { w->OpSet(gAtomLength, N(3.5)); }),
              "RangeError: ES2020 - 9.4.2.4 - 5 - Invalid array length");
    EXPECT_EQ(RaisedError([&] { w->OpSet(gAtomLength, N(-1)); }),
              "RangeError: ES2020 - 9.4.2.4 - 5 - Invalid array length");
    EXPECT_TRUE(w->OpSet(gAtomLength, N(1)));
    EXPECT_EQ(List(a), "1");
}

TEST_F(JsArrayTest, LengthDescriptorFollowsItsWritableFlag) {
    VXObjectBase* w = Wrap(KeptArray({N(1), N(2)}));
    PropertyDescriptor d = w->OpGetOwnProperty(gAtomLength);
    EXPECT_EQ(d.value, N(2));
    EXPECT_EQ(d.attributes, 116);
    // Only the "writable is present" bit is passed, without the writable bit itself, which means
    // writable: false. The value 2 equals the current length, so nothing but the flag changes.
    EXPECT_TRUE(w->OpDefineOwnProperty(gAtomLength, N(2), kAttrWritablePresent));
    // The change is visible in the descriptor read back, so the flag is kept with the array and
    // not just checked at the moment of definition.
    EXPECT_EQ(w->OpGetOwnProperty(gAtomLength).attributes, kAttrLocked);
}

TEST_F(JsArrayTest, NonWritableLengthStopsGrowth) {
    const twval a = KeptArray({N(1), N(2)});
    VXObjectBase* w = Wrap(a);
    // writable: false without a value keeps the length.
    const PropertyDescriptor frozen{kUndefined, kAttrWritablePresent, kDescResolved, 0};
    EXPECT_TRUE(JS_DefineOwnProperty(w, gAtomLength, frozen));
    EXPECT_EQ(Get(w, "length"), N(2));
    // Index 5 would need a length of 6, which the locked length of 2 forbids. The store answers
    // false and does not raise.
    EXPECT_FALSE(w->OpSet(InternAtom("5"), N(1)));
    EXPECT_FALSE(w->OpSet(gAtomLength, N(5)));
    // The result of push is dropped; what counts is that the contents listed next are still the
    // two original elements.
    Method("push", a, {N(3)});
    EXPECT_EQ(List(a), "1,2");
    // Making it writable again is refused.
    const PropertyDescriptor writable{kUndefined, kAttrWritablePresent | kAttrWritable, kDescResolved, 0};
    // This descriptor differs from the first one only by the writable bit, so the refusal comes
    // from trying to turn that bit back on.
    EXPECT_FALSE(JS_DefineOwnProperty(w, gAtomLength, writable));
}

// Deleting an element does not move the later ones or shorten the array: 1,2,3 becomes 1,_,3,
// where List prints a hole as an underscore. That differs from the undefined printed for the gaps
// that growth leaves.
TEST_F(JsArrayTest, DeleteLeavesAHole) {
    const twval a = KeptArray({N(1), N(2), N(3)});
    VXObjectBase* w = Wrap(a);
    EXPECT_EQ(w->OpDelete(InternAtom("1")), kTrue);
    EXPECT_TRUE(w->OpGetOwnProperty(InternAtom("1")).absent);
    EXPECT_EQ(List(a), "1,_,3");
    // No element can live under a negative key, so there is nothing to remove and the delete
    // counts as successful.
    EXPECT_EQ(w->OpDelete(InternAtom("-1")), kTrue);
}

TEST_F(JsArrayTest, NonConfigurableElementsAreNotDeleted) {
    const twval a = KeptArray({N(1), N(2)});
    VXObjectBase* w = Wrap(a);
    // Defining index 0 replaces the value 1 with 7 and locks the element in a single step.
    EXPECT_TRUE(w->OpDefineOwnProperty(InternAtom("0"), N(7), kAttrLocked));
    // The refusal is a false result rather than an error, and the locked 7 stays in place.
    EXPECT_EQ(w->OpDelete(InternAtom("0")), kFalse);
    EXPECT_EQ(List(a), "7,2");
}

// The kUnset passed as the first descriptor argument stands for a missing value. A definition that
// changes only enumerable must not overwrite what is stored, neither for an element nor for a
// named property.
TEST_F(JsArrayTest, DefinitionsWithoutAValueKeepTheValue) {
    const twval a = KeptArray({N(1), N(2)});
    VXObjectBase* w = Wrap(a);
    w->OpSet(InternAtom("tag"), S("kept"));
    // enumerable: false, nothing else.
    PropertyDescriptor d =
        NewAccessorDescriptor(kUnset, true, false, false, false, false, false, kUndefined, kUndefined);
    EXPECT_TRUE(JS_DefineOwnProperty(w, InternAtom("0"), d));
    EXPECT_TRUE(JS_DefineOwnProperty(w, InternAtom("tag"), d));
    EXPECT_EQ(List(a), "1,2");
    EXPECT_EQ(std::string(ValueCString(Get(w, "tag"))), "kept");
}

TEST_F(JsArrayTest, ElementDefinitions) {
    const twval a = KeptArray({N(1)});
    VXObjectBase* w = Wrap(a);
    // A definition past the end grows the array just as a store does: index 2 on a length of 1
    // makes the length 3, and index 1 lists as undefined.
    EXPECT_TRUE(w->OpDefineOwnProperty(InternAtom("2"), N(3), kAttrDefault));
    EXPECT_EQ(List(a), "1,undefined,3");
    EXPECT_EQ(w->OpGetOwnProperty(InternAtom("2")).attributes, kAttrDefault);
    EXPECT_FALSE(w->OpDefineOwnProperty(InternAtom("-1"), N(3), kAttrDefault));
}

// Gives the odd constructor in FromErrors a body to be created with. The construct hook set there
// supplies the result of construction, so this return value does not matter to that test.
twval NotAnArrayNative(twval, twval, int32_t, twval*) { return kUndefined; }

TEST_F(JsArrayTest, ArrayObjectWithoutAnArrayRaisesTypeErrors) {
    VXObjectBase* o = KeptObject();
    // Puts the array table on an ordinary object that has no array behind it. Each operation has
    // to notice this and raise, for named keys such as "x" as well as for elements and length.
    o->ops = &kArrayObjectOps;
    EXPECT_EQ(RaisedError([&] { Get(o, "0"); }), "TypeError: type error");
    EXPECT_EQ(RaisedError([&] { o->OpSet(InternAtom("x"), N(1)); }), "TypeError: type error");
    EXPECT_EQ(RaisedError([&] { o->OpGetOwnProperty(gAtomLength); }), "TypeError: type error");
    EXPECT_EQ(RaisedError([&] { o->OpDelete(InternAtom("x")); }), "TypeError: type error");
    EXPECT_EQ(RaisedError([&] { o->OpDefineOwnProperty(InternAtom("x"), N(1), kAttrDefault); }),
              "TypeError: type error");
    // Restores the ordinary table, so that whatever touches the object after this test does not
    // run array operations on it.
    o->ops = &kOrdinaryObjectOps;
}

TEST_F(JsArrayTest, AccessorElementsReadThroughTheirGetter) {
    const twval a = KeptArray({N(1)});
    VXObjectBase* w = Wrap(a);
    // The getter returns its own this value, so the read below reveals which receiver it was
    // given.
    const twval getter = Fn([](twval self, int32_t, twval*) { return self; }, true);
    PropertyDescriptor d = NewAccessorDescriptor(kUnset, true, true, true, true, false, false, getter, kUndefined);
    EXPECT_TRUE(JS_DefineOwnProperty(w, InternAtom("0"), d));
    // The getter sees the wrapper object on which the read was made, not the bare array value.
    EXPECT_EQ(Get(w, "0"), BoxObject(w));
}

// ---- the constructor ----

TEST_F(JsArrayTest, ArrayCalledOrConstructed) {
    // Each argument list is run both as a plain call and as a construction, and both must give the
    // same elements. A single number is a length, so 3 gives three undefined elements, in double
    // or int32 form alike. A single string is an element, so "3" gives one entry, and two numbers
    // are two elements.
    struct Case {
        std::vector<twval> args;
        const char* expected;
    } cases[] = {
        {{}, ""},        {{N(3)}, "undefined,undefined,undefined"},
        {{N(0)}, ""},    {{BoxInt32(2)}, "undefined,undefined"},
        {{S("3")}, "3"}, {{N(1), N(2)}, "1,2"},
    };
    for (Case& c : cases) {
        const twval called = F_Array(kUndefined, kUndefined, static_cast<int32_t>(c.args.size()), c.args.data());
        // A plain call answers the bare array value rather than its wrapper object.
        EXPECT_TRUE(ValueIsLeafTag(called));
        EXPECT_EQ(List(called), c.expected);
        const twval built =
            JS_Construct(BoxObject(ArrayConstructor()), kUnset, static_cast<int32_t>(c.args.size()), c.args.data());
        EXPECT_EQ(List(built), c.expected);
    }
    // Long arrays are sparse and hold no elements.
    twval big = N(100000);
    VXArray* a = ScriptArrayOf(F_Array(kUndefined, kUndefined, 1, &big));
    EXPECT_EQ(a->Length(), 100000u);
    EXPECT_TRUE(a->IsSparse());
}

// The limit is 2^32 - 1. 4294967296 is one too many and raises, while 4294967295 is accepted
// below. The bad values come as doubles, int32 and int64, because each representation has to be
// range-checked.
TEST_F(JsArrayTest, BadLengthsRaiseRangeErrors) {
    for (twval v : {N(-1), N(1.5), N(NAN), N(4294967296.0), N(INFINITY), BoxInt32(-1), BoxInt64(4294967296)}) {
        EXPECT_EQ(RaisedError([&] { F_Array(kUndefined, kUndefined, 1, &v); }), "RangeError: NoMessage")
            << ElementText(v);
    }
    twval largest = N(4294967295.0);
    EXPECT_EQ(ScriptArrayOf(F_Array(kUndefined, kUndefined, 1, &largest))->Length(), 4294967295u);
}

// Both forms of an array count, the bare value and its wrapper, and so does the array prototype.
// An object with just a length property does not, and a call without arguments answers false.
TEST_F(JsArrayTest, IsArray) {
    const twval a = KeptArray({N(1)});
    VXObjectBase* plain = KeptObject({{"length", N(0)}});
    struct Case {
        std::vector<twval> args;
        bool expected;
    } cases[] = {
        {{a}, true},
        {{BoxObject(Wrap(a))}, true},
        {{BoxObject(ArrayPrototype())}, true},
        {{BoxObject(plain)}, false},
        {{N(1)}, false},
        {{}, false},
    };
    for (Case& c : cases) EXPECT_EQ(Static("isArray", kUndefined, c.args), BoxBool(c.expected));
    EXPECT_TRUE(JS_IsArray(a));
}

TEST_F(JsArrayTest, FromAnArrayLike) {
    // This object has no iterator of its own, so from falls back to reading "length" and then the
    // keys "0" and "1".
    VXObjectBase* like = KeptObject({{"length", N(2)}, {"0", N(10)}, {"1", N(20)}});
    const twval array = BoxObject(ArrayConstructor());
    const twval made = Static("from", array, {BoxObject(like)});
    EXPECT_TRUE(ValueIsObjectTag(made));  // the array's object
    EXPECT_EQ(List(made), "10,20");

    // The mapping function gets (value, index) and the this value of from.
    std::vector<twval> seen;
    const twval map = Fn(
        [&](twval self, int32_t argc, twval* argv) {
            seen.push_back(self);
            // The 100 would show up in the result if the index were not passed. With it, 10 + 0
            // and 20 + 1 give the expected 10,21.
            return N(JS_ToNumber(argv[0]) + (argc > 1 ? JS_ToNumber(argv[1]) : 100));
        },
        true);
    EXPECT_EQ(List(Static("from", array, {BoxObject(like), map, N(7)})), "10,21");
    // This has to be an ASSERT: if the mapping function never ran, reading seen[0] would go past
    // the end of an empty vector.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], array);
}

TEST_F(JsArrayTest, FromErrors) {
    // The length is 1 but there is no "0" property, so a successful from yields a single undefined
    // element.
    VXObjectBase* like = KeptObject({{"length", N(1)}});
    const twval array = BoxObject(ArrayConstructor());
    EXPECT_EQ(RaisedError([&] {
                  Static("from", array, {BoxObject(like), N(5)});
              }),
              "TypeError: ES2020 - 22.1.2.1 - 3.a");
    // An explicit undefined maps nothing.
    EXPECT_EQ(List(Static("from", array, {BoxObject(like), kUndefined})), "undefined");
    // A constructor that makes neither an object nor an array.
    CScriptRef* odd = NewNativeFunction(NotAnArrayNative, 0, true, "odd");
    Keep(BoxObject(odd));
    // Construction now answers the number 1. from cannot store elements into that, so it raises
    // instead of quietly making an array of its own.
    odd->constructHook = [](twval, twval, int32_t, twval*) { return N(1); };
    EXPECT_EQ(RaisedError([&] { Static("from", BoxObject(odd), {BoxObject(like)}); }), "Error: expected object");
}

TEST_F(JsArrayTest, FromAndOfFillWhatTheirThisConstructs) {
    // Any other this makes a new array.
    EXPECT_EQ(List(Static("of", N(1), {N(1), N(2)})), "1,2");
    EXPECT_EQ(List(Static("of", BoxObject(ArrayConstructor()), {N(1), N(2)})), "1,2");
    // A constructor of plain objects gets the elements and no "length" of its own.
    const twval plainConstructor = CurrentThread().globalObject->GetPropertyByName("Object");
    VXObjectBase* made = ValueToObjectOrNull(Static("of", plainConstructor, {N(5)}));
    // Stops the test on null, since the next checks dereference the pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->OpGetByName("0"), N(5));
    EXPECT_EQ(made->OpGetByName("length"), kUndefined);
}

TEST_F(JsArrayTest, FromAnIterable) {
    const twval array = BoxObject(ArrayConstructor());
    // A script array is read through its iterator: a hole gives undefined.
    EXPECT_EQ(List(Static("from", array, {KeptArray({N(1), kHole, N(3)})})), "1,undefined,3");
    ScriptedIterable letters = MakeValues({S("a"), S("b")});
    Keep(BoxObject(letters.iterable));
    EXPECT_EQ(List(Static("from", array, {BoxObject(letters.iterable)})), "a,b");
    ScriptedIterable numbers = MakeValues({N(5), N(6)});
    Keep(BoxObject(numbers.iterable));
    const twval addIndex =
        Fn([](twval, int32_t, twval* argv) { return N(JS_ToNumber(argv[0]) + JS_ToNumber(argv[1])); });
    // The index is added to each value: 5 + 0 and 6 + 1 give 5,7. A fresh iterable is used because
    // the letters have already been walked to their end.
    EXPECT_EQ(List(Static("from", array, {BoxObject(numbers.iterable), addIndex})), "5,7");
}

TEST_F(JsArrayTest, FromClosesTheIteratorWhenMappingFails) {
    ScriptedIterable values = MakeValues({N(1), N(2), N(3)});
    Keep(BoxObject(values.iterable));
    // Gives the iterator a return method that answers an object. The calls to it are counted,
    // which is how closing is observed.
    values.SetReturn(BoxObject(KeptObject()));
    const twval failing = Fn([](twval, int32_t, twval* argv) -> twval {
        // Fails on the second of the three values, so the iterator is still unfinished when the
        // error leaves the loop.
        if (JS_ToNumber(argv[0]) == 2) RaiseError("map failed");
        return argv[0];
    });
    EXPECT_EQ(RaisedError([&] {
                  Static("from", BoxObject(ArrayConstructor()), {BoxObject(values.iterable), failing});
              }),
              "Error: map failed");
    // The iterator is closed exactly once, and the caller still gets the error of the mapping
    // function. Position 2 shows that the third value was never fetched.
    EXPECT_EQ(values.ReturnCalls(), 1);
    EXPECT_EQ(values.Position(), 2);
}

TEST_F(JsArrayTest, FromRefusesAnIteratorMethodThatIsNotAFunction) {
    VXObjectBase* odd = KeptObject();
    // The iterator property exists but holds a number. from must raise here and not treat the
    // object as an array-like with no iterator.
    odd->PutOwnProperty(gSymbols.iterator, N(5), kAttrDefault);
    EXPECT_EQ(RaisedError([&] { Static("from", BoxObject(ArrayConstructor()), {BoxObject(odd)}); }),
              "TypeError: ES2020 - 7.3.10 - Function not a callable value");
}

// ---- what the start-up installs ----

TEST_F(JsArrayTest, ArrayPrototypeIsAnEmptyArrayObject) {
    VXObjectBase* p = ArrayPrototype();
    EXPECT_EQ(p->ops, &kArrayObjectOps);
    EXPECT_EQ(p->prototype, BoxObject(gIntrinsics.objectPrototype));
    // This holds only while no element is left on the prototype, which is why a test that stores
    // one there has to empty it again.
    EXPECT_EQ(p->OpGet(gAtomLength), N(0));
    EXPECT_EQ(p->GetOwnPropertyRecord(gAtomLength).attributes, 116);  // hidden by the array's own length
    EXPECT_EQ(ScriptArrayOf(BoxObject(p))->fillMode, kArrayFillZero);
    EXPECT_EQ(p->OpGetByName("constructor"), BoxObject(ArrayConstructor()));
}

TEST_F(JsArrayTest, PrototypeMembersAndTheirLengths) {
    const struct {
        const char* name;
        int32_t length;
    } members[] = {
        {"toString", 0}, {"toLocaleString", 0}, {"concat", 1},      {"join", 1},       {"pop", 0},     {"push", 1},
        {"reverse", 0},  {"shift", 0},          {"slice", 2},       {"sort", 1},       {"splice", 2},  {"unshift", 1},
        {"indexOf", 1},  {"lastIndexOf", 1},    {"every", 1},       {"some", 1},       {"forEach", 1}, {"map", 1},
        {"filter", 1},   {"reduce", 1},         {"reduceRight", 1}, {"copyWithin", 2}, {"entries", 0}, {"keys", 0},
        {"values", 0},   {"fill", 1},           {"find", 1},        {"findIndex", 1},  {"flat", 0},    {"flatMap", 1},
        {"includes", 1},
    };
    for (const auto& m : members) {
        // Reads the own record, so a member of the same name inherited from the object prototype,
        // such as toString, would not satisfy the check.
        PropertyDescriptor d = ArrayPrototype()->GetOwnPropertyRecord(InternAtom(m.name));
        // A missing member ends the whole test here, because the value examined next would not be
        // a function object.
        ASSERT_FALSE(d.absent) << m.name;
        EXPECT_EQ(d.attributes, kAttrHidden) << m.name;
        VXObjectBase* f = ValueToObjectOrNull(d.value);
        ASSERT_NE(f, nullptr) << m.name;
        EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(m.length)) << m.name;
        EXPECT_EQ(std::string(ValueCString(f->GetPropertyByName("name"))), m.name);
    }
}

TEST_F(JsArrayTest, IteratorIsValuesAndUnscopablesListTheNewerMembers) {
    VXObjectBase* p = ArrayPrototype();
    // Both keys must hold the very same function object, not two functions that behave alike.
    EXPECT_EQ(p->OpGet(gSymbols.iterator), p->OpGetByName("values"));
    EXPECT_EQ(p->GetOwnPropertyRecord(gSymbols.iterator).attributes, kAttrHidden);
    PropertyDescriptor u = p->GetOwnPropertyRecord(gSymbols.unscopables);
    EXPECT_EQ(u.attributes, kAttrConfigurableOnly);
    VXObjectBase* unscopables = ValueToObjectOrNull(u.value);
    ASSERT_NE(unscopables, nullptr);
    EXPECT_EQ(unscopables->OpGetByName("flat"), kTrue);
    EXPECT_EQ(unscopables->OpGetByName("includes"), kTrue);
    // map is not in the list, so looking it up there gives undefined rather than false.
    EXPECT_EQ(unscopables->OpGetByName("map"), kUndefined);
}

TEST_F(JsArrayTest, TheConstructorObject) {
    VXObjectBase* array = ArrayConstructor();
    EXPECT_EQ(CurrentThread().globalObject->GetOwnPropertyRecord(InternAtom("Array")).attributes, kAttrDefault);
    EXPECT_EQ(array->GetOwnPropertyRecord(InternAtom("prototype")).attributes, kAttrLocked);
    EXPECT_EQ(array->prototype, BoxObject(gIntrinsics.functionPrototype));
    EXPECT_EQ(array->GetPropertyByName("length"), BoxInt32(1));
    for (const char* name : {"isArray", "from", "of"}) {
        PropertyDescriptor d = array->GetOwnPropertyRecord(InternAtom(name));
        EXPECT_EQ(d.attributes, kAttrDefault) << name;
        EXPECT_EQ(ValueToObjectOrNull(d.value)->GetPropertyByName("length"), BoxInt32(1)) << name;
    }
    // @@species answers the this value it is read on.
    VXObjectBase* derived = KeptObject();
    // Makes the object inherit from Array without being a constructor itself. The species getter
    // is then found on Array but runs with the derived object as its this value, so it answers the
    // derived object.
    derived->SetPrototypeRaw(BoxObject(array));
    EXPECT_EQ(derived->OpGet(gSymbols.species), BoxObject(derived));
    EXPECT_EQ(array->OpGet(gSymbols.species), BoxObject(array));
}

// Both intrinsics take the same values and list alike at first. Storing at index 3 of a
// two-element array leaves index 2 as a gap, and only there do they differ: one fills it with
// undefined, the other with 0.
TEST_F(JsArrayTest, ArrayLiteralIntrinsicsFillByMode) {
    VXObjectBase* global = CurrentThread().globalObject;
    twval values[2] = {N(1), S("b")};
    const twval es = CallMember(global, "@@NewArray@@", kUndefined, {values[0], values[1]});
    const twval kel = CallMember(global, "@@NewArrayKelv2@@", kUndefined, {values[0], values[1]});
    EXPECT_EQ(List(es), "1,b");
    EXPECT_EQ(List(kel), "1,b");
    ScriptArrayOf(es)->Set(3, N(4));
    ScriptArrayOf(kel)->Set(3, N(4));
    EXPECT_EQ(List(es), "1,b,undefined,4");
    EXPECT_EQ(List(kel), "1,b,0,4");
}

// The result is the number of units written. 0xFFFF is the last code point that fits one unit. For
// 0x1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and
// its lower ten, 0x200, to 0xDC00. 0x10FFFF fills both halves with 0x3FF and so reaches the last
// unit of each range.
TEST(EncodeUtf16CodePoint, OneUnitOrASurrogatePair) {
    uint16_t first = 0, second = 0;
    EXPECT_EQ(EncodeUtf16CodePoint(0x41, &first, &second), 1);
    EXPECT_EQ(first, 0x41);
    EXPECT_EQ(EncodeUtf16CodePoint(0xFFFF, &first, &second), 1);
    EXPECT_EQ(first, 0xFFFF);
    EXPECT_EQ(EncodeUtf16CodePoint(0x1F600, &first, &second), 2);
    EXPECT_EQ(first, 0xD83D);
    EXPECT_EQ(second, 0xDE00);
    EXPECT_EQ(EncodeUtf16CodePoint(0x10FFFF, &first, &second), 2);
    EXPECT_EQ(first, 0xDBFF);
    EXPECT_EQ(second, 0xDFFF);
}

}  // namespace
}  // namespace tw::test
