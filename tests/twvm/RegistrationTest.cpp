/*
 * Tests how native functions, constants, accessors and constructors are put on script objects, and
 * how the generated wrappers turn script arguments into C++ parameters. The registration tests
 * define a property and read it back through the object, often with a collection between the two,
 * because function objects are made on first use. The wrapper tests follow one call: the argument
 * count is checked, each argument is converted inside a native frame, the frame is closed, the
 * implementation runs, and its result is boxed. Most properties land on the shared global object,
 * so their names start with "reg_" or "Reg", and tests that replace intrinsics or lookups put them
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Descriptor.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Registration.h"

using namespace tw;

namespace {

VXObjectBase* Global() { return CurrentThread().globalObject; }

// Reads the stored record instead of the value, so the attributes of a built-in can be checked
// before its first read. An absent property fails the test but does not stop it.
uint8_t AttributesOf(VXObjectBase* object, const char* name) {
    PropertyDescriptor d = object->GetOwnPropertyRecord(InternAtom(name));
    EXPECT_FALSE(d.absent) << name;
    return d.attributes;
}

// `args` is taken by value because the call wants a mutable `argv`. An empty list gives a count of
// 0, and the pointer may then be null.
twval Call(twval function, std::vector<twval> args, twval self = kUndefined) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}
twval Call(CScriptRef* function, std::vector<twval> args, twval self = kUndefined) {
    return Call(BoxObject(function), std::move(args), self);
}
// The lookup by name is itself a read, so for a lazily made built-in this can be the step that
// makes its function object.
twval CallGlobal(const char* name, std::vector<twval> args, twval self = kUndefined) {
    return Call(Global()->GetPropertyByName(name), std::move(args), self);
}

// The text of what `f` throws: argument errors throw strings, the converters' own failures error
// objects (which read as "Error: message").
std::string ThrownText(const std::function<void()>& f) {
    // Only script exceptions are caught; another C++ exception goes on to the test framework. The
    // fixed text for a call that returns makes a missing throw show up as a plain text mismatch.
    try {
        f();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "<nothing thrown>";
}

// Copies the bits instead of converting the number, which is the way to get a NaN with a chosen
// payload.
double FromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Returning the count lets a test see how many arguments reached the native code: a call with two
// nulls must give 2.
twval ReturnArgc(twval, twval, int32_t argc, twval*) { return BoxInt32(argc); }
twval ReturnNull(twval, twval, int32_t, twval*) { return kNull; }

// ---- registration calls ----

TEST(Registration, NativeFunctionGoesOnTheGivenObjectOrTheGlobal) {
    // A null object means the global. The 3 here only sets "length"; the call below passes two
    // arguments and the implementation still sees 2.
    CScriptRef* f = DefineNativeFunction(nullptr, InternAtom("reg_fn"), ReturnArgc, 3, "reg_fn", 0);
    EXPECT_EQ(Global()->GetPropertyByName("reg_fn"), BoxObject(f));
    EXPECT_EQ(AttributesOf(Global(), "reg_fn"), 0);
    // "length" is the count given, whatever the implementation reads.
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(3));
    EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), "reg_fn");
    // A plain native function gets no construct hook, unlike one made by `DefineConstructor`.
    EXPECT_EQ(f->constructHook, nullptr);
    EXPECT_EQ(CallGlobal("reg_fn", {kNull, kNull}), BoxInt32(2));

    VXObjectBase* object = NewEmptyObject();
    CScriptRef* method = DefineNativeFunction(object, InternAtom("reg_method"), ReturnArgc, 0, "reg_method", 102);
    EXPECT_EQ(object->GetPropertyByName("reg_method"), BoxObject(method));
    EXPECT_EQ(AttributesOf(object, "reg_method"), 102);
    EXPECT_FALSE(Global()->HasOwnPropertyByName("reg_method"));
}

// Built-ins are registered as records and made into function objects when first read; scripts see
// the property from the start, and one function object from the first read on.
TEST(Registration, NativeFunctionIsMadeOnFirstReadAndKeptFromThen) {
    VXObjectBase* holder = NewEmptyObject();
    // Hangs the holder on the global object so that it is still reachable in the full collections
    // below.
    Global()->PutObjectPropertyByName("reg_lazy_holder", holder, 0);
    holder->PutPropertyByName("before", BoxInt32(1), kAttrDefault);
    DefineNativeFunction(holder, InternAtom("reg_lazy_a"), ReturnArgc, 2, "reg_lazy_a", kAttrHidden);
    DefineNativeFunction(holder, InternAtom("reg_lazy_b"), ReturnNull, 1, "reg_lazy_b", kAttrDefault);
    // Placed after the two built-ins so that the key list can show they hold their places between
    // "before" and "after" although neither has a function object yet.
    holder->PutPropertyByName("after", BoxInt32(2), kAttrDefault);

    // Present, in registration order, with their attributes, before anything reads them.
    EXPECT_TRUE(holder->OpHasPropertyByName("reg_lazy_a"));
    std::vector<twval> keys;
    holder->OpOwnPropertyKeys(keys);
    std::vector<std::string> names;
    for (twval k : keys) names.push_back(ValueCString(k));
    EXPECT_EQ(names, (std::vector<std::string>{"before", "reg_lazy_a", "reg_lazy_b", "after"}));
    EXPECT_EQ(AttributesOf(holder, "reg_lazy_a"), kAttrHidden);

    GCCollectFull();  // the records live in the holder like any value

    twval a = holder->OpGetByName("reg_lazy_a");
    CScriptRef* f = ValueToFunction(a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(2));
    EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), "reg_lazy_a");
    EXPECT_EQ(Call(a, {kNull, kNull, kNull}), BoxInt32(3));
    // The function object now exists, and the holder's property is what keeps it reachable for the
    // second collection.
    GCCollectFull();
    EXPECT_EQ(holder->OpGetByName("reg_lazy_a"), a);  // the same object on every read
    // The stored record now contains the function itself, so the first read replaced the
    // registered form in place.
    EXPECT_EQ(holder->GetOwnPropertyRecord(InternAtom("reg_lazy_a")).value, a);

    // A descriptor read makes it as well, with the registered attributes.
    PropertyDescriptor b = holder->OpGetOwnPropertyByName("reg_lazy_b");
    ASSERT_NE(ValueToFunction(b.value), nullptr);
    EXPECT_EQ(b.attributes, kAttrDefault);
    EXPECT_EQ(holder->GetPropertyByName("reg_lazy_b"), b.value);
}

TEST(Registration, WhatADefinitionGivesBackIsThePropertysFunction) {
    VXObjectBase* holder = NewEmptyObject();
    Global()->PutObjectPropertyByName("reg_lazy_holder", holder, 0);
    // Converting the result to `CScriptRef*` asks for the function here, before the property is
    // read, and the later read has to find that same object.
    CScriptRef* f = DefineNativeFunction(holder, InternAtom("reg_lazy_c"), ReturnArgc, 1, "reg_lazy_c", 0);
    EXPECT_EQ(holder->GetPropertyByName("reg_lazy_c"), BoxObject(f));

    // Replaced or deleted before its first read: the property is what was stored, and the
    // definition's result is still the built-in.
    struct Case {
        const char* name;
        bool deleteIt;
    };
    for (const Case& c : {Case{"reg_lazy_replaced", false}, Case{"reg_lazy_deleted", true}}) {
        SCOPED_TRACE(c.name);
        // Keeps the result as a `BuiltinRef`, so the function is not asked for until the property
        // has been replaced or deleted. Taking a `CScriptRef*` here would ask for it too early and
        // miss the case.
        BuiltinRef made = DefineNativeFunction(holder, InternAtom(c.name), ReturnArgc, 4, c.name, kAttrDefault);
        if (c.deleteIt)
            EXPECT_EQ(holder->OpDeleteByName(c.name), kTrue);
        else
            holder->PutPropertyByName(c.name, BoxInt32(7), kAttrDefault);
        EXPECT_EQ(holder->GetPropertyByName(c.name), c.deleteIt ? kUnset : BoxInt32(7));
        // This conversion asks for the function when the property no longer leads to it. It must
        // still have its name and be callable, and must not disturb what was stored.
        CScriptRef* g = made;
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(ValueCString(g->GetPropertyByName("name")), c.name);
        EXPECT_EQ(Call(g, {kNull}), BoxInt32(1));
    }

    // A non-extensible object refuses the definition.
    VXObjectBase* sealed = NewEmptyObject();
    holder->PutObjectPropertyByName("sealed", sealed, 0);
    sealed->OpPreventExtensions();
    // The refusal does not raise and does not give null: the caller gets a usable function, and
    // only the property is missing.
    CScriptRef* refused = DefineNativeFunction(sealed, InternAtom("reg_lazy_d"), ReturnArgc, 0, "reg_lazy_d", 0);
    EXPECT_FALSE(sealed->HasOwnPropertyByName("reg_lazy_d"));
    EXPECT_NE(refused, nullptr);
}

TEST(Registration, Constants) {
    VXObjectBase* object = NewEmptyObject();
    // 0xfffffffe is 4294967294 unsigned; read as a signed 32-bit number it is 4294967294 -
    // 4294967296 = -2.
    DefineInt32Constant(nullptr, InternAtom("reg_c_int32"), 0xfffffffeu, 0);
    // -(2^40) does not fit in 32 bits, so a constant cut short on the way would not compare equal
    // below.
    DefineInt64Constant(object, InternAtom("reg_c_int64"), -(int64_t{1} << 40), 102);
    DefineStringConstant(nullptr, InternAtom("reg_c_string"), "twelve", 0);
    DefineDoubleConstant(object, InternAtom("reg_c_double"), 0.25, 118);
    DefineDoubleConstant(nullptr, InternAtom("reg_c_nan"), FromBits(0x7ff0000000000123ull), 0);

    twval i32 = Global()->GetPropertyByName("reg_c_int32");
    EXPECT_EQ(i32, BoxInt32(-2));  // the constant's 32 bits
    twval i64 = object->GetPropertyByName("reg_c_int64");
    EXPECT_EQ(ValueKind(i64), kKindInt64);
    EXPECT_EQ(UnboxInt64(i64), -(int64_t{1} << 40));
    twval text = Global()->GetPropertyByName("reg_c_string");
    ASSERT_TRUE(ValueIsString(text));
    EXPECT_STREQ(ValueCString(text), "twelve");
    EXPECT_EQ(object->GetPropertyByName("reg_c_double"), BoxDouble(0.25));
    // A signalling NaN with a payload is stored as the canonical NaN.
    EXPECT_EQ(Global()->GetPropertyByName("reg_c_nan").bits, 0x7ff8000000000000ull);

    EXPECT_EQ(AttributesOf(Global(), "reg_c_int32"), 0);
    EXPECT_EQ(AttributesOf(object, "reg_c_int64"), 102);
    EXPECT_EQ(AttributesOf(Global(), "reg_c_string"), 0);
    EXPECT_EQ(AttributesOf(object, "reg_c_double"), 118);
}

TEST(Registration, AccessorProperties) {
    // The property's value is an accessor record that holds both functions. `GetPropertyByName`
    // hands out that record and does not run the getter, which is why the test can inspect it.
    DefineAccessorProperty(nullptr, InternAtom("reg_x"), ReturnArgc, ReturnNull, "reg_x", 0);
    twval plain = Global()->GetPropertyByName("reg_x");
    VXAccessor* accessor = ValueAs<VXAccessor>(plain);
    ASSERT_NE(accessor, nullptr);
    // The cast tells the two kinds apart: a plain accessor must not pass for an indexed one.
    EXPECT_EQ(ValueAs<VXIndexedAccessor>(plain), nullptr);
    EXPECT_STREQ(accessor->Getter()->name, "get reg_x");
    EXPECT_STREQ(accessor->Setter()->name, "set reg_x");
    // The lengths follow the roles, 0 for a getter and 1 for a setter, whatever the
    // implementations read.
    EXPECT_EQ(accessor->Getter()->GetPropertyByName("length"), BoxInt32(0));
    EXPECT_EQ(accessor->Setter()->GetPropertyByName("length"), BoxInt32(1));
    EXPECT_EQ(accessor->Getter()->code, reinterpret_cast<void*>(ReturnArgc));
    EXPECT_EQ(AttributesOf(Global(), "reg_x"), 0);

    VXObjectBase* object = NewEmptyObject();
    DefineIndexedAccessorProperty(object, InternAtom("reg_alarm"), ReturnArgc, nullptr, "reg_alarm", 102);
    VXIndexedAccessor* indexed = ValueAs<VXIndexedAccessor>(object->GetPropertyByName("reg_alarm"));
    ASSERT_NE(indexed, nullptr);
    EXPECT_STREQ(indexed->Getter()->name, "get reg_alarm");
    // A null setter implementation means there is no setter function, so asking for it gives null.
    EXPECT_EQ(indexed->Setter(), nullptr);
    EXPECT_EQ(AttributesOf(object, "reg_alarm"), 102);
}

// A native accessor's functions are made when first asked for, and are then the same objects on
// every ask, through collections.
TEST(Registration, AccessorFunctionsAreMadeOnFirstAskAndKept) {
    DefineAccessorProperty(nullptr, InternAtom("reg_lazy_x"), ReturnArgc, ReturnNull, "reg_lazy_x", 0);
    VXAccessor* accessor = ValueAs<VXAccessor>(Global()->GetPropertyByName("reg_lazy_x"));
    ASSERT_NE(accessor, nullptr);
    // These queries answer whether a function is there before either one has been asked for.
    EXPECT_TRUE(accessor->HasGetter());
    EXPECT_TRUE(accessor->HasSetter());
    // Collects between definition and first ask, so the accessor must have kept what it needs to
    // make the functions later.
    GCCollectFull();
    CScriptRef* getter = accessor->Getter();
    ASSERT_NE(getter, nullptr);
    EXPECT_STREQ(getter->name, "get reg_lazy_x");
    GCCollectFull();
    EXPECT_EQ(accessor->Getter(), getter);
    EXPECT_EQ(Call(getter, {kNull, kNull}), BoxInt32(2));
    // The descriptor gives the same functions the record holds.
    PropertyDescriptor d = Global()->OpGetOwnPropertyByName("reg_lazy_x");
    twval descriptor = JS_FromPropertyDescriptor(d);
    ASSERT_TRUE(ValueIsObjectTag(descriptor));
    EXPECT_EQ(ValueToObjectOrNull(descriptor)->GetPropertyByName("get"), BoxObject(getter));
    // The setter is first asked for directly here, after the descriptor was built. Equality means
    // the descriptor did not get a separate function of its own.
    EXPECT_EQ(ValueToObjectOrNull(descriptor)->GetPropertyByName("set"), BoxObject(accessor->Setter()));
    EXPECT_STREQ(accessor->Setter()->name, "set reg_lazy_x");
}

// Built-ins and constants registered on the global object (which is in the oldest generation) live
// through young and full collections, and so do the young functions made from them on a later read
// and stored in the old global object and the old accessor record.
TEST(Registration, GlobalRegistrationsSurviveCollections) {
    DefineNativeFunction(nullptr, InternAtom("reg_gc_f"), ReturnArgc, 1, "reg_gc_f", 0);
    DefineAccessorProperty(nullptr, InternAtom("reg_gc_x"), ReturnArgc, nullptr, "reg_gc_x", 0);
    DefineStringConstant(nullptr, InternAtom("reg_gc_s"), "kept", 0);
    DefineInt64Constant(nullptr, InternAtom("reg_gc_i"), int64_t{1} << 40, 0);
    // Repeats the collector's steps with both arguments, so that values are taken through several
    // rounds instead of a single one.
    const auto collect = [] {
        for (int i = 0; i < 3; i++) GCPolicyStep(0);
        GCPolicyStep(1);
        GCPolicyStep(0);
    };
    // Nothing has read the properties yet, so this first round tests the registered forms, before
    // function objects exist.
    collect();
    GCCollectFull();
    collect();
    EXPECT_STREQ(ValueCString(Global()->GetPropertyByName("reg_gc_s")), "kept");
    EXPECT_EQ(UnboxInt64(Global()->GetPropertyByName("reg_gc_i")), int64_t{1} << 40);

    // From here on function objects are made and stored in holders that have already been through
    // collections. The next `collect` tests that such a young function is found through its old
    // holder.
    twval f = Global()->GetPropertyByName("reg_gc_f");
    VXAccessor* accessor = ValueAs<VXAccessor>(Global()->GetPropertyByName("reg_gc_x"));
    ASSERT_NE(accessor, nullptr);
    CScriptRef* getter = accessor->Getter();
    collect();
    EXPECT_EQ(Global()->GetPropertyByName("reg_gc_f"), f);
    EXPECT_EQ(Call(f, {kNull, kNull, kNull}), BoxInt32(3));
    // The getter must be the same object as before the collections, so the accessor may not drop
    // it and make another.
    EXPECT_EQ(accessor->Getter(), getter);
    EXPECT_EQ(Call(getter, {kNull}), BoxInt32(1));
    EXPECT_STREQ(ValueCString(getter->GetPropertyByName("name")), "get reg_gc_x");
    GCCollectFull();
    EXPECT_EQ(Call(Global()->GetPropertyByName("reg_gc_f"), {}), BoxInt32(0));
}

TEST(Registration, RedefinitionReplacesAndANewAttributeByteMovesToTheEnd) {
    VXObjectBase* object = NewEmptyObject();
    uint32_t a = InternAtom("reg_a"), b = InternAtom("reg_b");
    DefineInt32Constant(object, a, 1, 0);
    DefineInt32Constant(object, b, 2, 0);
    // The value changes from 1 to 3 and the attribute byte from 0 to 102. The changed byte takes
    // `a` out of its place, so the order goes from a, b to b, a.
    DefineInt32Constant(object, a, 3, 102);
    EXPECT_EQ(object->GetPropertyByAtom(a), BoxInt32(3));
    EXPECT_EQ(object->OwnAtoms(), (std::vector<uint32_t>{b, a}));
}

// ---- hidden prototypes and constructors ----

TEST(Registration, HiddenPrototypeInheritsFromTheNamedGlobal) {
    VXObjectBase* source = NewEmptyObject();
    Global()->SetObjectPropertyByName("RegSource", source);

    // The first name is looked up on the global object and becomes the prototype; the second is
    // the name under which the new object is stored there.
    VXObjectBase* hidden = MakeHiddenPrototype("RegSource", "[[RegHidden]]", 102);
    EXPECT_EQ(Global()->GetPropertyByName("[[RegHidden]]"), BoxObject(hidden));
    EXPECT_EQ(AttributesOf(Global(), "[[RegHidden]]"), 102);
    EXPECT_EQ(hidden->prototype, BoxObject(source));

    // Reuse is the caller's choice: a second call makes a new object and replaces the first.
    VXObjectBase* again = MakeHiddenPrototype("RegSource", "[[RegHidden]]", 102);
    EXPECT_NE(again, hidden);
    EXPECT_EQ(Global()->GetPropertyByName("[[RegHidden]]"), BoxObject(again));
    // The property exists, so this variant returns the object found instead of making a third one.
    EXPECT_EQ(FindOrMakeHiddenPrototype("RegSource", "[[RegHidden]]", 102), again);

    // Removes the property if an earlier run in the same process left it behind, so that the call
    // below has to take the making path.
    Global()->DeleteOwnPropertyByAtom(InternAtom("[[RegFresh]]"));
    VXObjectBase* fresh = FindOrMakeHiddenPrototype("RegSource", "[[RegFresh]]", 0);
    EXPECT_EQ(Global()->GetPropertyByName("[[RegFresh]]"), BoxObject(fresh));
    EXPECT_EQ(fresh->prototype, BoxObject(source));
}

TEST(Registration, HiddenPrototypeAndConstructorNeedAnObject) {
    // Two ways to have no source object: "RegAbsent" is not defined at all and "RegNumber" holds a
    // number. Both must give the same error.
    Global()->SetPropertyByName("RegNumber", BoxDouble(4));
    for (const char* source : {"RegAbsent", "RegNumber"}) {
        EXPECT_EQ(ThrownText([&] { MakeHiddenPrototype(source, "[[RegNever]]", 0); }), "expected object") << source;
        EXPECT_EQ(ThrownText([&] { DefineConstructor(source, ReturnArgc, nullptr, 0, "RegNever", 0); }),
                  "expected object")
            << source;
    }
    // The source is checked before anything is stored, so a failed call leaves no half-made
    // property on the global.
    EXPECT_FALSE(Global()->HasOwnPropertyByName("[[RegNever]]"));
    EXPECT_FALSE(Global()->HasOwnPropertyByName("RegNever"));
}

// A hook the test can recognise by its address when it checks that `constructHook` was stored.
twval ConstructSeven(twval, twval, int32_t, twval*) { return BoxInt32(7); }

TEST(Registration, ConstructorIsLinkedWithItsPrototype) {
    VXObjectBase* prototype = NewEmptyObject();
    Global()->SetObjectPropertyByName("[[RegThing]]", prototype);

    VXObjectBase* functionPrototype = NewEmptyObject();
    VXObjectBase* saved = gIntrinsics.functionPrototype;
    // Swaps in a known object for just this one call, then restores the intrinsic before the
    // checks, since other code in the process reads it too.
    gIntrinsics.functionPrototype = functionPrototype;
    CScriptRef* f = DefineConstructor("[[RegThing]]", ReturnArgc, ConstructSeven, 2, "RegThing", 0);
    gIntrinsics.functionPrototype = saved;

    // The link goes both ways: the prototype names its constructor and the constructor names its
    // prototype, each with its own attribute byte.
    EXPECT_EQ(prototype->GetPropertyByName("constructor"), BoxObject(f));
    EXPECT_EQ(AttributesOf(prototype, "constructor"), 118);
    EXPECT_EQ(f->GetPropertyByName("prototype"), BoxObject(prototype));
    EXPECT_EQ(AttributesOf(f, "prototype"), 112);
    EXPECT_EQ(f->prototype, BoxObject(functionPrototype));
    EXPECT_EQ(f->constructHook, ConstructSeven);
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(2));
    EXPECT_EQ(Global()->GetPropertyByName("RegThing"), BoxObject(f));
    EXPECT_EQ(AttributesOf(Global(), "RegThing"), 0);

    // Without Function.prototype the link is unset; without a hook the default one makes objects.
    gIntrinsics.functionPrototype = nullptr;
    CScriptRef* plain = DefineConstructor("[[RegThing]]", ReturnArgc, nullptr, 0, "RegPlainThing", 102);
    gIntrinsics.functionPrototype = saved;
    EXPECT_EQ(plain->prototype, kUnset);
    EXPECT_EQ(plain->constructHook, NewObjectConstructHook);
    EXPECT_EQ(AttributesOf(Global(), "RegPlainThing"), 102);
    // The second constructor uses the same prototype object, so it takes over "constructor" from
    // the first. The first function's own "prototype" is not checked again.
    EXPECT_EQ(prototype->GetPropertyByName("constructor"), BoxObject(plain));
}

// ---- helpers ----

TEST(Registration, ArgOrUndefined) {
    twval args[] = {BoxInt32(10), BoxInt32(11)};
    EXPECT_EQ(ArgOrUndefined(2, args, 0), BoxInt32(10));
    EXPECT_EQ(ArgOrUndefined(2, args, 1), BoxInt32(11));
    EXPECT_EQ(ArgOrUndefined(2, args, 2), kUndefined);
    EXPECT_EQ(ArgOrUndefined(1, args, 1), kUndefined);  // the count decides, not the storage
    EXPECT_EQ(ArgOrUndefined(0, nullptr, 0), kUndefined);
    EXPECT_EQ(ArgOrUndefined(2, args, -1), kUndefined);
}

TEST(Registration, ReturnFirstArgumentReturnsTheThisValueAsABuiltin) {
    CScriptRef* f =
        DefineNativeFunction(nullptr, InternAtom("reg_create_realm"), ReturnFirstArgument, 0, "reg_create_realm", 118);
    VXObjectBase* self = NewEmptyObject();
    // The argument 1 must not come back. What is returned is the this value, the first parameter
    // of the native signature and not the first script argument.
    EXPECT_EQ(Call(f, {BoxInt32(1)}, BoxObject(self)), BoxObject(self));
}

// ---- generated wrappers ----

double Impl_point_distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

TEST(Builtin, ConvertsCallsAndBoxes) {
    // The template takes the implementation, the script name and then one name per parameter.
    // Those names appear in the error texts tested further down.
    CScriptRef* f = DefineBuiltin<Impl_point_distance, "reg_point_distance", "x1", "y1", "x2", "y2">();
    EXPECT_EQ(Global()->GetPropertyByName("reg_point_distance"), BoxObject(f));
    EXPECT_EQ(AttributesOf(Global(), "reg_point_distance"), 0);
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(4));
    EXPECT_STREQ(f->name, "reg_point_distance");
    // Mixes kinds on purpose: the string "1" is read as a number, so the distances are 4 - 1 = 3
    // and 5 - 1 = 4, and the result is 5.
    EXPECT_EQ(Call(f, {BoxInt32(1), BoxCString("1"), BoxDouble(4), BoxDouble(5)}), BoxDouble(5));
    // Extra arguments are not looked at.
    EXPECT_EQ(Call(f, {BoxInt32(0), BoxInt32(0), BoxInt32(3), BoxInt32(4), kNull}), BoxDouble(5));

    VXObjectBase* object = NewEmptyObject();
    // The options replace the defaults, which are the global object, attributes 0 and the
    // parameter count. A given length changes only the "length" property: the implementation still
    // takes four parameters.
    DefineBuiltin<Impl_point_distance, "reg_distance_method", "x1", "y1", "x2", "y2">(
        {.object = object, .attributes = 102, .length = 2});
    EXPECT_EQ(AttributesOf(object, "reg_distance_method"), 102);
    EXPECT_EQ(ValueToFunction(object->GetPropertyByName("reg_distance_method"))->GetPropertyByName("length"),
              BoxInt32(2));
}

TEST(Builtin, TooFewArgumentsThrowTheCountText) {
    CScriptRef* f = DefineBuiltin<Impl_point_distance, "reg_point_distance", "x1", "y1", "x2", "y2">();
    // Two of the four arguments are present and valid, so the count alone causes this error.
    EXPECT_EQ(ThrownText([&] {
                  Call(f, {BoxInt32(1), BoxInt32(2)});
              }),
              "at least 4 arguments required in call to 'reg_point_distance', got 2");
    EXPECT_EQ(ThrownText([&] { Call(f, {}); }), "at least 4 arguments required in call to 'reg_point_distance', got 0");
}

// Stands in for the instance lookup, so tests can watch what happens while arguments convert.
struct Probe {
    int32_t calls = 0;
    // Starts at -1, which is not a depth a call could report, so an unused probe can be told from
    // one that ran at depth 0.
    int32_t depthSeen = -1;
    bool fail = false;
    VXObjectBase* found = nullptr;
};
Probe gProbe;

// Runs in the middle of an argument's conversion, which is what lets it record the native depth at
// that moment. It also changes the thread's "other" and can raise, the two things the frame has to
// undo.
VXObjectBase* ProbeLookup(int32_t) {
    gProbe.calls++;
    gProbe.depthSeen = CurrentThread().nativeDepth;
    CurrentThread().other = BoxInt32(-5);  // a conversion may move "other"; the frame restores it
    if (gProbe.fail) RaiseError("no such instance");
    return gProbe.found;
}

// Routes instance lookups to `ProbeLookup` and gives "other" the marker value 77, then restores
// both. The marker differs from the -5 the probe writes, so a missing restore shows at once.
class BuiltinFrame : public ::testing::Test {
protected:
    void SetUp() override {
        savedLookups_ = gConverterLookups;
        savedOther_ = CurrentThread().other;
        gConverterLookups.idToScriptObject = ProbeLookup;
        // The probe is global, so the count and the failure flag of the previous test must be
        // cleared.
        gProbe = Probe{};
        gProbe.found = NewEmptyObject();
        CurrentThread().other = BoxInt32(77);
    }
    void TearDown() override {
        gConverterLookups = savedLookups_;
        CurrentThread().other = savedOther_;
    }

private:
    ConverterLookups savedLookups_;
    twval savedOther_ = kUnset;
};

// Records what the implementation could see when it ran, to be compared with what the probe saw
// during conversion.
struct ImplSeen {
    int32_t depth = -1;
    twval other = kUnset;
    int32_t calls = 0;
};
ImplSeen gSeen;

twval Impl_two_instances(VXObjectBase* a, VXObjectBase* b) {
    // The old count is read while the new value is being built, before the assignment, so the
    // count grows by one while the other two fields are replaced.
    gSeen = {CurrentThread().nativeDepth, CurrentThread().other, gSeen.calls + 1};
    // The probe returns the same object for either id, so a call with two different ids gives
    // true.
    return BoxBool(a == b);
}

TEST_F(BuiltinFrame, CountIsCheckedBeforeAnyConversion) {
    CScriptRef* f = DefineBuiltin<Impl_two_instances, "reg_two_instances", "a", "b">();
    // The one argument given would need a lookup. The probe's count of 0 shows that the wrapper
    // refused the call before converting it.
    EXPECT_EQ(ThrownText([&] { Call(f, {BoxInt32(100001)}); }),
              "at least 2 arguments required in call to 'reg_two_instances', got 1");
    EXPECT_EQ(gProbe.calls, 0);
}

TEST_F(BuiltinFrame, FrameIsOpenOnlyWhileConverting) {
    CScriptRef* f = DefineBuiltin<Impl_two_instances, "reg_two_instances", "a", "b">();
    // Taken before the call as the base for the comparisons: if it is 0, the lookup must see 1,
    // and the implementation must see 0 again.
    int32_t depth = CurrentThread().nativeDepth;
    gSeen = {};
    EXPECT_EQ(Call(f, {BoxInt32(100001), BoxInt32(100002)}), kTrue);
    EXPECT_EQ(gProbe.calls, 2);
    EXPECT_EQ(gProbe.depthSeen, depth + 1);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.depth, depth);
    // Both lookups set "other" to -5, so finding 77 inside the implementation means the frame was
    // closed before the implementation started, not after it returned.
    EXPECT_EQ(gSeen.other, BoxInt32(77));
    EXPECT_EQ(CurrentThread().nativeDepth, depth);
    EXPECT_EQ(CurrentThread().other, BoxInt32(77));
}

TEST_F(BuiltinFrame, FailedConversionNamesTheArgumentAndRestoresTheFrame) {
    CScriptRef* f = DefineBuiltin<Impl_two_instances, "reg_two_instances", "a", "b">();
    int32_t depth = CurrentThread().nativeDepth;
    gSeen = {};
    VXObjectBase* object = NewEmptyObject();
    gProbe.fail = true;
    EXPECT_EQ(ThrownText([&] {
                  // The first argument is already an object and needs no lookup. The single probe
                  // call is therefore for `b`, which is the argument the error has to name.
                  Call(f, {BoxObject(object), BoxInt32(100002)});
              }),
              "argument 'b' was invalid in call to 'reg_two_instances': Error: no such instance");
    EXPECT_EQ(gProbe.calls, 1);
    EXPECT_EQ(gSeen.calls, 0);  // the implementation never ran
    // The raise left the wrapper in the middle of converting, so depth and "other" must be
    // restored on the error path as well as on the normal one.
    EXPECT_EQ(CurrentThread().nativeDepth, depth);
    EXPECT_EQ(CurrentThread().other, BoxInt32(77));
}

twval Impl_throws(double) { RaiseError("from the implementation"); }

TEST(Builtin, ErrorsOfTheImplementationPassThroughUnchanged) {
    CScriptRef* f = DefineBuiltin<Impl_throws, "reg_throws", "x">();
    int32_t depth = CurrentThread().nativeDepth;
    // The conversion of `x` has succeeded by now, so the text must not gain the "argument ... was
    // invalid" prefix that conversion errors get.
    EXPECT_EQ(ThrownText([&] { Call(f, {BoxDouble(1)}); }), "from the implementation");
    EXPECT_EQ(CurrentThread().nativeDepth, depth);
}

// `SelfArg` takes the this value of the call. It is a C++ parameter but has no script argument,
// and so no name in the template list.
double Impl_self_plus(SelfArg self, double add) { return ValueDouble(self.object->GetPropertyByName("v")) + add; }

TEST(Builtin, FailedConversionTexts) {
    CScriptRef* distance = DefineBuiltin<Impl_point_distance, "reg_point_distance", "x1", "y1", "x2", "y2">();
    struct Case {
        std::vector<twval> args;
        const char* expected;
    };
    // The second case has two bad arguments, undefined for `x1` and "abc" for `y1`. The error
    // names `x1`, so conversion goes from left to right and stops at the first failure.
    const Case cases[] = {
        {{BoxInt32(1), BoxCString("abc"), BoxInt32(3), BoxInt32(4)},
         "argument 'y1' was invalid in call to 'reg_point_distance': Error: unable to convert string \"abc\" to number"},
        {{kUndefined, BoxCString("abc"), BoxInt32(3), BoxInt32(4)},
         "argument 'x1' was invalid in call to 'reg_point_distance': Error: REAL argument is undefined"},
        {{BoxInt32(1), BoxInt32(2), BoxInt32(3), kNull},
         "argument 'y2' was invalid in call to 'reg_point_distance': Error: REAL argument is null"},
    };
    for (const Case& c : cases) EXPECT_EQ(ThrownText([&] { Call(distance, c.args); }), c.expected);

    // The calling instance is converted first and is called "self".
    twval arg = BoxCString("abc");
    // Calls the generated function directly to hand it an undefined this. The argument "abc" is no
    // number either, so blaming "self" proves the order.
    EXPECT_EQ(ThrownText([&] { Builtin<Impl_self_plus, "reg_self_plus", "add">(kUndefined, kUndefined, 1, &arg); }),
              "argument 'self' was invalid in call to 'reg_self_plus': ReferenceError: cannot access property of undefined");
}

TEST(Builtin, SelfIsTheThisValueAndTakesNoArgumentSlot) {
    CScriptRef* f = DefineBuiltin<Impl_self_plus, "reg_self_plus", "add">();
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(1));
    VXObjectBase* self = NewEmptyObject();
    self->SetNumberPropertyByName("v", 5);
    // The instance holds v = 5 and the argument is 2, so the result is 7. The first script
    // argument goes to `add`, not to `self`.
    EXPECT_EQ(Call(f, {BoxDouble(2)}, BoxObject(self)), BoxDouble(7));
    // A valid this value does not count as an argument, so an empty list is still one short.
    EXPECT_EQ(ThrownText([&] { Call(f, {}, BoxObject(self)); }),
              "at least 1 argument required in call to 'reg_self_plus', got 0");
}

// This and the variadic version below cover the two ways an implementation can get its this value;
// both must follow the same rule.
VXObjectBase* Impl_self_of(SelfArg self) { return self.object; }
twval Impl_variadic_self(const BuiltinCall& call) { return call.self; }

// A plain call (this the global scope) acts on the thread's current self while one is set; a this
// the caller gave is kept, and so is every this outside instance code.
TEST(Builtin, PlainCallsActOnTheCurrentSelf) {
    CScriptRef* fixed = DefineBuiltin<Impl_self_of, "reg_self_of">();
    CScriptRef* variadic = DefineVariadicBuiltin<Impl_variadic_self, "reg_variadic_self", 0>();
    const twval outer = BoxObject(NewEmptyObject());
    const twval inner = BoxObject(NewEmptyObject());
    const twval given = BoxObject(NewEmptyObject());
    const twval global = BoxObject(Global());
    for (CScriptRef* f : {fixed, variadic}) {
        // Without a scope there is no current self to put in place, so the global object passes
        // through as given.
        EXPECT_EQ(Call(f, {}, global), global);
        EXPECT_EQ(Call(f, {}, given), given);
        {
            // The scope object sets the current self for as long as it lives; the surrounding
            // braces decide where that ends.
            CurrentSelfScope outerScope(outer);
            EXPECT_EQ(Call(f, {}, global), outer);
            // An undefined this counts as a plain call as well, not only the global object.
            EXPECT_EQ(Call(f, {}, kUndefined), outer);
            EXPECT_EQ(Call(f, {}, given), given);
            {
                CurrentSelfScope innerScope(inner);
                EXPECT_EQ(Call(f, {}, global), inner);
            }
            // When the inner scope ends the outer self must be back, not cleared; only the end of
            // the outer scope returns to having none.
            EXPECT_EQ(Call(f, {}, global), outer);
        }
        EXPECT_EQ(Call(f, {}, global), global);
    }
}

struct EveryType {
    double d;
    float f;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    bool b;
    // Copies the characters, so the later check does not depend on how long the pointer given to
    // the implementation stays valid.
    std::string text;
    VXString* string;
    VXObjectBase* object;
    twval value;
};
EveryType gEvery;

// Has one parameter for each argument type under test and stores what arrived, so a single call
// checks all the conversions.
void Impl_every_type(double d, float f, int32_t i32, uint32_t u32, int64_t i64, bool b, const char* text,
                     VXString* string, VXObjectBase* object, twval value) {
    gEvery = {d, f, i32, u32, i64, b, text, string, object, value};
}

TEST(Builtin, EachParameterTypeHasItsConverter) {
    CScriptRef* f = DefineBuiltin<Impl_every_type, "reg_every_type", "d", "f", "i32", "u32", "i64", "b", "text",
                                  "string", "object", "value">();
    twval string = BoxCString("leaf");
    VXObjectBase* object = NewEmptyObject();
    // Most arguments need real conversion: -3.99 is cut towards zero to -3, -1 as unsigned becomes
    // 4294967296 - 1 = 4294967295, "TRUE" is read as a boolean without regard to this spelling's
    // capitals, and the number 7 becomes the text "7".
    EXPECT_EQ(Call(f, {BoxCString("2.5"), BoxDouble(0.1), BoxDouble(-3.99), BoxInt32(-1), BoxInt64(int64_t{1} << 40),
                       BoxCString("TRUE"), BoxInt32(7), string, BoxObject(object), kNull}),
              kUndefined);
    EXPECT_EQ(gEvery.d, 2.5);
    // 0.1 has no exact form, and the float nearest to it differs from the double, so the
    // comparison is with 0.1f.
    EXPECT_EQ(gEvery.f, 0.1f);
    EXPECT_EQ(gEvery.i32, -3);
    EXPECT_EQ(gEvery.u32, 4294967295u);
    EXPECT_EQ(gEvery.i64, int64_t{1} << 40);
    EXPECT_TRUE(gEvery.b);
    EXPECT_EQ(gEvery.text, "7");
    EXPECT_EQ(gEvery.string, ValueToStringLeaf(string));  // the string itself, not a copy
    EXPECT_EQ(gEvery.object, object);
    EXPECT_EQ(gEvery.value, kNull);
}

// Arguments already of their parameter's kind skip the converters: whatever path a value takes, the
// implementation must receive what the converter gives (the same bits), or the call must raise when
// the converter does.
template <class T>
T gKept{};
// Stores its argument in the `gKept` of its own type, so each instantiation has a separate place
// for the result.
template <class T>
void Impl_keep(T v) {
    gKept<T> = v;
}

// Turns a value into text for comparison. Floating-point values are shown by their bits: a NaN
// does not equal itself, and `std::to_string` prints six decimals, so 0.5 and 0.5000000001 would
// look alike.
template <class T>
std::string Describe(T v) {
    if constexpr (std::is_same_v<T, double>) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return "double " + std::to_string(bits);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return "float " + std::to_string(bits);
    } else if constexpr (std::is_same_v<T, VXString*>) {
        // Strings are compared by their characters and objects only by whether one is there.
        // Identity is checked separately at the end of the test that uses this.
        return v ? std::string("string ") + v->Text() : "null";
    } else if constexpr (std::is_same_v<T, VXObjectBase*>) {
        return v ? "object" : "null";
    } else {
        return std::to_string(v);
    }
}

// The general routine behind each converter, which reads every kind of value the long way.
template <class T>
T General(const twval& v) {
    // Types without a separate slow routine in this list fall back to the converter itself, so for
    // them the comparison in `ThroughConverter` is of the converter with itself.
    if constexpr (std::is_same_v<T, double>) return ArgToRealSlow(v);
    else if constexpr (std::is_same_v<T, int32_t>) return ArgToInt32Slow(v);
    else if constexpr (std::is_same_v<T, int64_t>) return ArgToInt64Slow(v);
    else return ArgumentConverter<T>::Convert(v);
}

// Treats a raise as a result like any other, so that two paths which both refuse a value agree.
// The error text is not compared.
template <class T>
std::string Through(T (*convert)(const twval&), twval v) {
    try {
        return Describe(convert(v));
    } catch (const ScriptException&) {
        return "raised";
    }
}
template <class T>
std::string ThroughConverter(twval v) {
    // The converter's inline part agrees with the general routine too.
    const std::string general = Through<T>(General<T>, v);
    // `T` is written out so that the captureless lambda can convert to the function pointer
    // parameter; it could not be deduced from a lambda.
    EXPECT_EQ(Through<T>([](const twval& x) { return ArgumentConverter<T>::Convert(x); }, v), general);
    return general;
}

template <class T>
std::string ThroughWrapper(NativeFunction f, twval v) {
    // Clears what the previous case left, so that a wrapper which never reached the implementation
    // cannot pass on an old value.
    gKept<T> = T{};
    try {
        f(kUndefined, kUndefined, 1, &v);
    } catch (const ScriptException&) {
        return "raised";
    }
    return Describe(gKept<T>);
}

TEST(Builtin, ArgumentsReadWithoutConversionMatchTheConverters) {
    VXObjectBase* object = NewEmptyObject();
    // The values sit on both sides of each type's limits. For int32, 2147483647.9 is cut to the
    // largest value while 2147483648.0 is just past it; 9223372036854774784 is the last double
    // below 2^63. 3.4028234663852886e38 is the largest float, and 3.4028235677973366e38 lies
    // halfway to the next step, where rounding gives infinity. 1e-320 is a subnormal double that
    // becomes zero as a float.
    const double values[] = {0.0, -0.0, 0.5, 0.5000000001, 1.5, -1.5, -0.9, 2147483647.9, 2147483648.0,
                             -2147483648.9, -2147483649.0, 4294967295.5, 4294967296.0, -4294967296.0,
                             9223372036854774784.0, 9223372036854775808.0, -9223372036854775808.0, 1e300,
                             3.4028234663852886e38, 3.4028235e38, 3.4028235677973366e38, -3.4028234663852886e38,
                             std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 1e-320};
    std::vector<twval> cases;
    for (double d : values) cases.push_back(BoxDouble(d));
    // The same numbers also come boxed as integers, a different kind of value, which a wrapper for
    // a floating-point parameter has to tell apart from a double.
    for (int32_t i : {0, -1, 1, INT32_MIN, INT32_MAX}) cases.push_back(BoxInt32(i));
    for (twval v : {kTrue, kFalse, kUndefined, kNull, kUnset, BoxCString("12.5"), BoxCString("abc"),
                    BoxInt64(int64_t{1} << 40), BoxObject(object), twval{0x7fff000000000001ull}})
        cases.push_back(v);

    // The index is printed on failure and tells which entry of `cases` was at fault: the doubles
    // come first, then the integers, then the rest.
    for (size_t i = 0; i < cases.size(); i++) {
        const twval v = cases[i];
        // Each pair below sends the same value through the whole wrapper and through the converter
        // for one type. Passing means the same description, or a raise on both sides.
        EXPECT_EQ(ThroughWrapper<double>(Builtin<Impl_keep<double>, "reg_keep_double", "v">, v),
                  ThroughConverter<double>(v)) << i;
        EXPECT_EQ(ThroughWrapper<float>(Builtin<Impl_keep<float>, "reg_keep_float", "v">, v),
                  ThroughConverter<float>(v)) << i;
        EXPECT_EQ(ThroughWrapper<int32_t>(Builtin<Impl_keep<int32_t>, "reg_keep_int32", "v">, v),
                  ThroughConverter<int32_t>(v)) << i;
        EXPECT_EQ(ThroughWrapper<uint32_t>(Builtin<Impl_keep<uint32_t>, "reg_keep_uint32", "v">, v),
                  ThroughConverter<uint32_t>(v)) << i;
        EXPECT_EQ(ThroughWrapper<int64_t>(Builtin<Impl_keep<int64_t>, "reg_keep_int64", "v">, v),
                  ThroughConverter<int64_t>(v)) << i;
        EXPECT_EQ(ThroughWrapper<bool>(Builtin<Impl_keep<bool>, "reg_keep_bool", "v">, v), ThroughConverter<bool>(v))
            << i;
        EXPECT_EQ(ThroughWrapper<VXString*>(Builtin<Impl_keep<VXString*>, "reg_keep_string", "v">, v),
                  ThroughConverter<VXString*>(v)) << i;
        EXPECT_EQ(ThroughWrapper<VXObjectBase*>(Builtin<Impl_keep<VXObjectBase*>, "reg_keep_object", "v">, v),
                  ThroughConverter<VXObjectBase*>(v)) << i;
    }
    // A string and an object arrive as themselves, not as copies or wrappers.
    const twval text = BoxCString("leaf");
    Builtin<Impl_keep<VXString*>, "reg_keep_string", "v">(kUndefined, kUndefined, 1, const_cast<twval*>(&text));
    // `Describe` would accept an equal copy, so this compares pointers.
    EXPECT_EQ(gKept<VXString*>, ValueToStringLeaf(text));
    twval objectValue = BoxObject(object);
    Builtin<Impl_keep<VXObjectBase*>, "reg_keep_object", "v">(kUndefined, kUndefined, 1, &objectValue);
    EXPECT_EQ(gKept<VXObjectBase*>, object);
}

std::string gOptionalSeen;

// Writes what it received as text. A letter means the argument was present and "-" that it was
// not; `b` shows its value or the default 10, and `c` shows "u" for undefined or "v" for another
// value.
void Impl_optional(double a, Optional<double> b, Optional<twval> c) {
    gOptionalSeen = std::to_string(static_cast<int>(a)) + " " + (b.present ? "b" : "-") +
                    std::to_string(static_cast<int>(b.Or(10))) + " " + (c.present ? "c" : "-") +
                    (c.value == kUndefined ? "u" : "v");
}

TEST(Builtin, OptionalArgumentsTakeTheirDefaults) {
    CScriptRef* f = DefineBuiltin<Impl_optional, "reg_optional", "a", "b", "c">();
    // "length" counts the optional parameters too, so it is 3 although one argument is enough for
    // a call.
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(3));
    struct Case {
        std::vector<twval> args;
        const char* seen;
    };
    // In the first case only `a` is given: "1", then "-10" for the absent `b` with its default,
    // then "-u" for the absent `c`. The last case has the same value in `c` but was passed, which
    // the letter in "cu" shows.
    const Case cases[] = {
        {{BoxInt32(1)}, "1 -10 -u"},
        {{BoxInt32(1), BoxInt32(2)}, "1 b2 -u"},
        {{BoxInt32(1), BoxInt32(2), BoxInt32(3)}, "1 b2 cv"},
        {{BoxInt32(1), BoxInt32(2), kUndefined}, "1 b2 cu"},  // passed, so present
    };
    for (const Case& c : cases) {
        // Emptied first, so that a call which does not reach the implementation cannot match the
        // text of the case before.
        gOptionalSeen.clear();
        EXPECT_EQ(Call(f, c.args), kUndefined);
        EXPECT_EQ(gOptionalSeen, c.seen);
    }
    EXPECT_EQ(ThrownText([&] { Call(f, {}); }), "at least 1 argument required in call to 'reg_optional', got 0");
    // A passed optional argument is converted like any other.
    EXPECT_EQ(ThrownText([&] {
                  // An explicit undefined for `b` is a passed argument and does not select the
                  // default, so it fails as it would for a required number.
                  Call(f, {BoxInt32(1), kUndefined});
              }),
              "argument 'b' was invalid in call to 'reg_optional': Error: REAL argument is undefined");
}

// One implementation per result type.
VXObjectBase* gResultObject;
VXString* gResultString;
CScriptRef* gResultFunction;

void Impl_void() {}
double Impl_double() { return 2.5; }
// A NaN with the sign bit set and a payload. The expected result keeps the sign but loses the
// payload: 0xfff0000000000042 becomes 0xfff8000000000000.
double Impl_nan() { return FromBits(0xfff0000000000042ull); }
float Impl_float() { return 0.5f; }
bool Impl_bool() { return true; }
int32_t Impl_int32() { return -7; }
// Needs more than 32 bits, so an int64 result that was cut to int32 on the way would be noticed.
int64_t Impl_int64() { return -(int64_t{1} << 50); }
VXString* Impl_string() { return gResultString; }
VXObjectBase* Impl_object() { return gResultObject; }
// A null object pointer comes back to the script as undefined, not as null.
VXObjectBase* Impl_null_object() { return nullptr; }
CScriptRef* Impl_function() { return gResultFunction; }
twval Impl_value() { return kNull; }

TEST(Builtin, ResultsAreBoxedByType) {
    // These must be set before the table is built, because its expected values box the pointers at
    // that moment.
    gResultObject = NewEmptyObject();
    gResultString = VXString::FromCString("result");
    gResultFunction = NewNativeFunction(ReturnArgc, 0, false, "f");
    struct Case {
        const char* what;
        NativeFunction builtin;
        twval expected;
    };
    const Case cases[] = {
        {"void", Builtin<Impl_void, "reg_void">, kUndefined},
        {"double", Builtin<Impl_double, "reg_double">, BoxDouble(2.5)},
        {"NaN", Builtin<Impl_nan, "reg_nan">, twval{0xfff8000000000000ull}},
        {"float", Builtin<Impl_float, "reg_float">, BoxDouble(0.5)},
        {"bool", Builtin<Impl_bool, "reg_bool">, kTrue},
        {"int32", Builtin<Impl_int32, "reg_int32">, BoxInt32(-7)},
        {"string", Builtin<Impl_string, "reg_string">, BoxLeaf(gResultString)},
        {"object", Builtin<Impl_object, "reg_object">, BoxObject(gResultObject)},
        {"null object", Builtin<Impl_null_object, "reg_null_object">, kUndefined},
        {"function", Builtin<Impl_function, "reg_function">, BoxObject(gResultFunction)},
        {"value", Builtin<Impl_value, "reg_value">, kNull},
    };
    // Calls the wrappers directly with no arguments and a null `argv`, which must not matter when
    // there is nothing to convert.
    for (const Case& c : cases) EXPECT_EQ(c.builtin(kUndefined, kUndefined, 0, nullptr), c.expected) << c.what;

    twval i64 = Builtin<Impl_int64, "reg_int64">(kUndefined, kUndefined, 0, nullptr);
    // Checked outside the table by kind and by number, so the result must really be an int64 and
    // not merely a number of equal value.
    EXPECT_EQ(ValueKind(i64), kKindInt64);
    EXPECT_EQ(UnboxInt64(i64), -(int64_t{1} << 50));
}

TEST(Builtin, SharedImplementationKeepsEachRegistrationsNames) {
    // Both registrations share one implementation, but the names are template arguments, so each
    // gets its own wrapper and its own error texts.
    CScriptRef* visible = DefineBuiltin<NoOp<bool>, "reg_window_set_visible", "show">();
    CScriptRef* sizeable = DefineBuiltin<NoOp<bool>, "reg_window_set_sizeable", "sizeable">();
    EXPECT_EQ(Call(visible, {kTrue}), kUndefined);
    EXPECT_EQ(ThrownText([&] { Call(sizeable, {}); }),
              "at least 1 argument required in call to 'reg_window_set_sizeable', got 0");
    EXPECT_EQ(ThrownText([&] { Call(visible, {kNull}); }),
              "argument 'show' was invalid in call to 'reg_window_set_visible': "
              "Error: incorrect type (null) expecting a boolean");
    // A copy of the function object has no name of its own; its errors still name the built-in.
    CScriptRef* copy = CScriptRef::Clone(sizeable);
    // With no name on the function object, the name in the error below can only come from the
    // wrapper itself.
    ASSERT_EQ(copy->name, nullptr);
    EXPECT_EQ(ThrownText([&] { Call(copy, {kNull}); }),
              "argument 'sizeable' was invalid in call to 'reg_window_set_sizeable': "
              "Error: incorrect type (null) expecting a boolean");
}

// A variadic implementation receives the raw call and converts each argument itself, giving the
// name to use in errors. All the values here go by "value".
double Impl_sum(const BuiltinCall& call) {
    double sum = 0;
    for (int32_t i = 0; i < call.argc; i++) sum += call.Convert<double>(i, "value");
    // Index `argc` is one past the last argument, so the optional is absent and adds its default
    // of 0.5.
    return sum + call.Convert<Optional<double>>(call.argc, "unused").Or(0.5);
}

TEST(Builtin, VariadicBuiltins) {
    // The 2 is the least number of arguments and also becomes "length"; further arguments reach
    // the implementation through `call.argc`.
    CScriptRef* f = DefineVariadicBuiltin<Impl_sum, "reg_sum", 2>();
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(2));
    // 1 + 2 + 3 is 6, and the absent optional adds 0.5.
    EXPECT_EQ(Call(f, {BoxInt32(1), BoxCString("2"), BoxDouble(3)}), BoxDouble(6.5));
    EXPECT_EQ(ThrownText([&] { Call(f, {BoxInt32(1)}); }), "at least 2 arguments required in call to 'reg_sum', got 1");

    int32_t depth = CurrentThread().nativeDepth;
    EXPECT_EQ(ThrownText([&] {
                  // The first two arguments convert and the third fails while the implementation
                  // is already running. The error still has the usual form, and the depth must
                  // return to its starting value.
                  Call(f, {BoxInt32(1), BoxInt32(2), BoxCString("x")});
              }),
              "argument 'value' was invalid in call to 'reg_sum': Error: unable to convert string \"x\" to number");
    EXPECT_EQ(CurrentThread().nativeDepth, depth);
}

}  // namespace
