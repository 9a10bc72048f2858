/*
 * Checks the operations that look up, call and construct functions, and those that read array-like
 * objects into lists. The natives ReturnThis and ReturnNewTarget hand back what they were given,
 * so a call's result shows which this or new target reached the function. ObjectWith builds the
 * small objects whose properties steer each case. Failures are compared by message through Raised.
 * One test swaps a hook in the shared gIntrinsics and puts it back, and another roots a list
 * across a collection.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"

using namespace tw;
using tw::test::Raised;

namespace {

twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }
// The second parameter carries the new target when this runs as a constructHook, which is how the
// construct test installs it.
twval ReturnNewTarget(twval, twval newTarget, int32_t, twval*) { return newTarget; }

// Properties are assigned in the order given. Array elements are passed under their index as text,
// such as "0".
VXObjectBase* ObjectWith(std::initializer_list<std::pair<const char*, twval>> properties) {
    VXObjectBase* o = NewEmptyObject();
    for (const auto& [name, value] : properties) o->SetPropertyByName(name, value);
    return o;
}

// A Kel function sees its this as passed.
CScriptRef* ThisReturner() {
    CScriptRef* f = NewNativeFunction(ReturnThis, 0, false, "m");
    // Later tests compare the result with a bare number passed as this, so the function must not
    // receive a converted one.
    f->flags |= kFunctionKel;
    return f;
}

// A missing property and a null one both come back as undefined, so a caller has one value to test
// for. A property that is present but not callable raises instead.
TEST(Calls, GetMethod) {
    CScriptRef* f = ThisReturner();
    VXObjectBase* o = ObjectWith({{"f", BoxObject(f)}, {"n", BoxInt32(1)}, {"z", kNull}});
    EXPECT_EQ(JS_GetMethod(BoxObject(o), InternAtom("f")), BoxObject(f));
    EXPECT_EQ(JS_GetMethod(BoxObject(o), InternAtom("missing")), kUndefined);
    EXPECT_EQ(JS_GetMethod(BoxObject(o), InternAtom("z")), kUndefined);
    EXPECT_EQ(Raised([&] { JS_GetMethod(BoxObject(o), InternAtom("n")); }),
              "ES2020 - 7.3.10 - Function not a callable value");
}

TEST(Calls, InvokePassesTheValueNotItsWrapper) {
    CScriptRef* method = ThisReturner();
    VXObjectBase* o = ObjectWith({{"m", BoxObject(method)}});
    EXPECT_EQ(JS_Invoke(BoxObject(o), InternAtom("m"), 0, nullptr), BoxObject(o));

    // A number's wrapper finds the method; this is still the number.
    static VXObjectBase* wrapperWithMethod = nullptr;
    // The lambda below captures nothing, so it reaches the object through this static. Assigning
    // it here, apart from its declaration, points it at the current object each time the test
    // runs, since a static's initializer runs only once.
    wrapperWithMethod = o;
    auto saved = gIntrinsics.numberObjectCreate;
    gIntrinsics.numberObjectCreate = [](const twval&) { return wrapperWithMethod; };
    twval result = JS_Invoke(BoxInt32(5), InternAtom("m"), 0, nullptr);
    // The hook is shared by the whole process, so it goes back before anything else runs. Later
    // code that wraps a number would otherwise get this test's object.
    gIntrinsics.numberObjectCreate = saved;
    EXPECT_EQ(result, BoxInt32(5));

    // JS_GetMethod answers undefined for a missing name, but invoking one raises.
    EXPECT_EQ(Raised([&] { JS_Invoke(BoxObject(o), InternAtom("missing"), 0, nullptr); }), "Invalid call target");
}

TEST(Calls, IsNumberAndIsConstructor) {
    EXPECT_TRUE(JS_IsNumber(BoxInt32(1)));
    EXPECT_TRUE(JS_IsNumber(BoxDouble(1.5)));
    // 2^40 does not fit in 32 bits, so this covers the third way a number is stored. The string
    // "1" is not a number here, as no conversion is tried.
    EXPECT_TRUE(JS_IsNumber(BoxInt64(int64_t{1} << 40)));
    EXPECT_FALSE(JS_IsNumber(BoxCString("1")));
    EXPECT_FALSE(JS_IsNumber(kUndefined));

    // The third argument of NewNativeFunction decides the answer: the same native counts as a
    // constructor with true and not with false.
    EXPECT_TRUE(JS_IsConstructor(BoxObject(NewNativeFunction(ReturnThis, 0, true, "c"))));
    EXPECT_FALSE(JS_IsConstructor(BoxObject(NewNativeFunction(ReturnThis, 0, false, "c"))));
    EXPECT_FALSE(JS_IsConstructor(BoxObject(NewEmptyObject())));
    EXPECT_FALSE(JS_IsConstructor(BoxInt32(1)));
}

TEST(Calls, ConstructDefaultsTheNewTargetToTheFunction) {
    CScriptRef* f = NewNativeFunction(ReturnThis, 0, true, "c");
    // With this hook, the result of JS_Construct is the new target itself. Passing undefined
    // yields the function, and passing an object yields that object.
    f->constructHook = ReturnNewTarget;
    EXPECT_EQ(JS_Construct(BoxObject(f), kUndefined, 0, nullptr), BoxObject(f));
    twval other = BoxObject(NewEmptyObject());
    EXPECT_EQ(JS_Construct(BoxObject(f), other, 0, nullptr), other);
}

TEST(Calls, SpeciesConstructor) {
    twval fallback = BoxObject(NewNativeFunction(ReturnThis, 0, true, "D"));
    CScriptRef* species = NewNativeFunction(ReturnThis, 0, true, "S");

    // Builds the two steps the lookup follows: the object's constructor property leads to c, and c
    // holds the species under a symbol. The plain object c is not itself a constructor; being an
    // object is enough to get as far as the species.
    auto withSpecies = [](twval s) {
        VXObjectBase* c = NewEmptyObject();
        c->PutOwnProperty(gSymbols.species, s, kAttrDefault);
        return ObjectWith({{"constructor", BoxObject(c)}});
    };
    struct Case {
        const char* what;
        VXObjectBase* o;
        twval expected;  // unset: raises
        const char* error;
    };
    // An undefined constructor and an undefined or null species select the fallback. The two
    // messages tell the failures apart: the one ending in 4 is for a constructor that is not an
    // object, and the one ending in 8 is for a species that cannot construct, whether a plain
    // object or a plain function.
    const Case cases[] = {
        {"no constructor", NewEmptyObject(), fallback, ""},
        {"undefined constructor", ObjectWith({{"constructor", kUndefined}}), fallback, ""},
        {"constructor 5", ObjectWith({{"constructor", BoxInt32(5)}}), kUnset, "ES2020 - 7.3.22 - 4"},
        {"no species", withSpecies(kUndefined), fallback, ""},
        {"null species", withSpecies(kNull), fallback, ""},
        {"object species", withSpecies(BoxObject(NewEmptyObject())), kUnset, "ES2020 - 7.3.22 - 8"},
        {"plain function species", withSpecies(BoxObject(NewNativeFunction(ReturnThis, 0, false, "p"))), kUnset,
         "ES2020 - 7.3.22 - 8"},
        {"constructor species", withSpecies(BoxObject(species)), BoxObject(species), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // kUnset marks the cases that must raise, so error is compared only for those.
        if (c.expected == kUnset)
            EXPECT_EQ(Raised([&] { JS_SpeciesConstructor(c.o, fallback); }), c.error);
        else
            EXPECT_EQ(JS_SpeciesConstructor(c.o, fallback), c.expected);
    }
}

TEST(Calls, OrdinaryCreateFromConstructorDefinesSlots) {
    VXObjectBase* fallback = NewEmptyObject();
    VXObjectBase* own = NewEmptyObject();
    struct Case {
        twval prototype;
        VXObjectBase* expected;
    };
    // The new object's prototype comes from the constructor's prototype property if that is an
    // object. The number 3 is not, so the fallback is used without an error.
    for (const Case& c : {Case{BoxInt32(3), fallback}, Case{BoxObject(own), own}}) {
        VXObjectBase* constructor = ObjectWith({{"prototype", c.prototype}});
        VXObjectBase* o = OrdinaryCreateFromConstructor(BoxObject(constructor), fallback, {"[[A]]", "[[B]]"});
        EXPECT_EQ(o->prototype, BoxObject(c.expected));
        // The size has to hold before the elements are indexed. It also shows that the slots are
        // the object's only own properties, kept in the order they were listed.
        ASSERT_EQ(o->OwnAtoms().size(), 2u);
        EXPECT_EQ(o->OwnAtoms()[0], InternAtom("[[A]]"));
        EXPECT_EQ(o->OwnAtoms()[1], InternAtom("[[B]]"));
        PropertyDescriptor slot = o->GetOwnPropertyRecord(InternAtom("[[B]]"));
        EXPECT_EQ(slot.value, kUndefined);
        EXPECT_EQ(slot.attributes, kAttrDefault);
    }
    // Not an object at all: the default.
    EXPECT_EQ(OrdinaryCreateFromConstructor(kUndefined, fallback, {})->prototype, BoxObject(fallback));
    // With a null prototype argument the object's prototype is not an object at all, and no
    // default is filled in.
    EXPECT_FALSE(ValueToObjectOrNull(ObjectCreateWithSlots(nullptr, {"[[X]]"})->prototype));
}

// Binding makes a new function and leaves the first as it was. Called with 1 as this, the bound
// one still returns self, while the unbound one returns 1.
TEST(Calls, BoundMethodAlwaysUsesItsThis) {
    CScriptRef* f = ThisReturner();
    twval self = BoxObject(NewEmptyObject());
    CScriptRef* bound = NewBoundMethod(self, f);
    EXPECT_NE(bound, f);
    EXPECT_EQ(InvokeFunction(BoxInt32(1), BoxObject(bound), 0, nullptr), self);
    EXPECT_EQ(InvokeFunction(BoxInt32(1), BoxObject(f), 0, nullptr), BoxInt32(1));
}

TEST(Calls, SetFunctionName) {
    struct Case {
        twval key;
        const char* prefix;
        const char* expected;
    };
    // The prefix goes directly in front of the key's text, so it must bring its own space. A
    // symbol's description is put in brackets, even an empty one, but a symbol with no description
    // adds nothing, which leaves "set " with its trailing space.
    const Case cases[] = {
        {BoxInt32(42), "get ", "get 42"},
        {BoxCString("run"), "", "run"},
        {BoxSymbol(NewSymbolAtom(), "it"), "", "[it]"},
        {BoxSymbol(NewSymbolAtom(), ""), "", "[]"},
        {BoxSymbol(NewSymbolAtom(), nullptr), "set ", "set "},
    };
    for (const Case& c : cases) {
        // Each case starts from a function already named "old", so the check shows that an
        // existing name is replaced, not merely added when absent.
        CScriptRef* f = NewNativeFunction(ReturnThis, 0, false, "old");
        SetFunctionName(f, c.key, c.prefix);
        EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), c.expected);
        EXPECT_EQ(f->GetOwnPropertyRecord(InternAtom("name")).attributes, kAttrConfigurableOnly);
    }
}

TEST(Calls, LengthOfArrayLikeIsClamped) {
    struct Case {
        twval length;
        int64_t expected;
    };
    // The length is converted to a whole number and then held between 0 and 2^53 - 1. So -3 gives
    // 0, 2.7 gives 2, 2^60 gives the upper limit, and the string "4" counts as 4.
    const Case cases[] = {
        {BoxInt32(-3), 0}, {BoxDouble(2.7), 2},  {BoxDouble(1152921504606846976.0), (int64_t{1} << 53) - 1},  // 2^60
        {kUndefined, 0},   {BoxCString("4"), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JS_LengthOfArrayLike(BoxObject(ObjectWith({{"length", c.length}}))), c.expected);
}

TEST(Calls, CreateListFromArrayLike) {
    // The list starts with a stale 99 to show that the call replaces its contents instead of
    // appending. Index 1 lies within the length but has no property, so it reads as undefined.
    std::vector<twval> out{BoxInt32(99)};
    JS_CreateListFromArrayLike(out, BoxObject(ObjectWith({{"length", BoxInt32(2)}, {"0", BoxInt32(1)}})));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], BoxInt32(1));
    EXPECT_EQ(out[1], kUndefined);

    JS_CreateListFromArrayLike(out, BoxObject(ObjectWith({{"length", BoxInt32(-1)}})));
    EXPECT_TRUE(out.empty());

    // Script arrays are read directly, holes as undefined; the length still comes from [[Get]], so
    // the wrapper is given one here whatever its class provides.
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    array->Set(0, BoxCString("a"));
    // Skipping index 1 leaves a hole between the two strings.
    array->Set(2, BoxCString("c"));
    array->GetWrapper()->PutOwnProperty(gAtomLength, BoxInt32(3), kAttrHidden);
    JS_CreateListFromArrayLike(out, BoxLeaf(array));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_STREQ(ValueCString(out[2]), "c");
    EXPECT_EQ(out[1], kUndefined);

    EXPECT_EQ(Raised([&] { JS_CreateListFromArrayLike(out, BoxInt32(3)); }), "ES2020 - 7.3.19 - 2");
    // A string is refused like a number: the argument must be an object, even though text has a
    // length.
    EXPECT_EQ(Raised([&] { JS_CreateListFromArrayLike(out, BoxCString("ab")); }), "ES2020 - 7.3.19 - 2");

    // The optional list names the kinds an element may have. Element 1 of mixed is a number, so
    // the conversion raises.
    const std::vector<uint8_t> stringsAndObjects{kKindString, kKindObject};
    VXObjectBase* mixed = ObjectWith({{"length", BoxInt32(2)}, {"0", BoxCString("s")}, {"1", BoxInt32(1)}});
    EXPECT_EQ(Raised([&] { JS_CreateListFromArrayLike(out, BoxObject(mixed), &stringsAndObjects); }),
              "ES2020 - 7.3.19 - 6.c");
    // With the length cut to 1, the number at index 1 is out of reach and is not checked, so the
    // same object now passes.
    mixed->SetPropertyByName("length", BoxInt32(1));
    JS_CreateListFromArrayLike(out, BoxObject(mixed), &stringsAndObjects);
    EXPECT_EQ(out.size(), 1u);
}

TEST(Calls, ListsBecomeArrays) {
    ECMAList* list = ECMAList::Create();
    // Only a local pointer refers to the list, and the collector is told about it here. The root
    // has to be in place before the full collection, which would otherwise be free to reclaim the
    // list and its string.
    GCAddRoot(list);
    list->values = {BoxInt32(1), BoxCString("two")};
    GCCollectFull();  // the list keeps its values alive
    VXArray* array = ValueAs<VXArray>(ECMAList::CreateArrayFromList(list));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Length(), 2u);
    EXPECT_EQ(array->Get(0), BoxInt32(1));
    EXPECT_STREQ(ValueCString(array->Get(1)), "two");
    GCReleaseRoot(list);

    // An empty list gives a real array of length 0, not a null or undefined result.
    EXPECT_EQ(ValueAs<VXArray>(CreateArrayFromList({}))->Length(), 0u);
}

}  // namespace
