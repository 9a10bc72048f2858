/*
 * Checks the Boolean built-in: conversion when called, object creation when constructed, the
 * prototype's toString and valueOf, and the attribute byte of its properties. Functions are
 * fetched from the global object or from gIntrinsics.booleanPrototype and run through
 * InvokeFunction, while construction goes straight to the constructor's constructHook. Errors come
 * back from Raised as text to compare. The runtime must have filled the global object and
 * gIntrinsics before a test starts, because the fixture is a plain gtest one that sets up nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Boolean.h"
#include "twvm/JS_Error.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

using BooleanBuiltin = ::testing::Test;

CScriptRef* BooleanConstructor() { return ValueToFunction(CurrentThread().globalObject->GetPropertyByName("Boolean")); }

twval Call(twval function, twval self, std::vector<twval> args = {}) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}

twval Method(const char* name) { return gIntrinsics.booleanPrototype->GetPropertyByName(name); }

// A thrown error as "<name>: <message>", a thrown string as it is.
std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        VXObjectBase* o = ValueToObjectOrNull(e.value);
        // A primitive gives a null object here, so this branch has to come before the property
        // reads below. A thrown value that is neither object nor string becomes a marker that
        // matches no expected text.
        if (!o) return ValueIsString(e.value) ? ValueCString(e.value) : "<odd throw>";
        return std::string(ValueCString(o->GetPropertyByName("name"))) + ": " +
               ValueCString(o->GetPropertyByName("message"));
    }
    return "<no error>";
}

TEST_F(BooleanBuiltin, CalledAsFunctionConverts) {
    twval boolean = BoxObject(BooleanConstructor());
    struct Case {
        twval v;
        twval expected;
    };
    // The string "0" is true although the number 0 is false, because a string is judged by whether
    // it is empty and not by its numeric value. An object is true even without properties.
    const Case cases[] = {
        {BoxInt32(0), kFalse},    {BoxDouble(2), kTrue}, {BoxCString(""), kFalse},
        {BoxCString("0"), kTrue}, {kNull, kFalse},       {BoxObject(VXObjectBase::Create()), kTrue},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(boolean, kUndefined, {c.v}), c.expected);
    // A missing argument counts as undefined, so the result is false and not an error.
    EXPECT_EQ(Call(boolean, kUndefined), kFalse);
}

TEST_F(BooleanBuiltin, NewMakesBooleanObject) {
    CScriptRef* ctor = BooleanConstructor();
    twval arg = BoxInt32(0);
    // The constructor is passed both as the function and as the new target, which is what a plain
    // new expression does.
    twval made = ctor->constructHook(BoxObject(ctor), BoxObject(ctor), 1, &arg);
    VXObjectBase* o = ValueToObjectOrNull(made);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->prototype, BoxObject(gIntrinsics.booleanPrototype));
    // The slot holds the converted bool, not the 0 that was passed in.
    EXPECT_EQ(o->GetPropertyByName("[[BooleanData]]"), kFalse);
    EXPECT_EQ(o->GetOwnPropertyRecord(InternAtom("[[BooleanData]]")).attributes, 0x77);
    EXPECT_EQ(Call(Method("valueOf"), made), kFalse);
    EXPECT_STREQ(ValueCString(Call(Method("toString"), made)), "false");
    // ToObject of a bool goes through the same maker.
    VXObjectBase* wrapped = F_JS_ToObject(kTrue);
    EXPECT_EQ(wrapped->prototype, BoxObject(gIntrinsics.booleanPrototype));
    EXPECT_EQ(wrapped->GetPropertyByName("[[BooleanData]]"), kTrue);
}

TEST_F(BooleanBuiltin, PrototypeMethods) {
    EXPECT_STREQ(ValueCString(Call(Method("toString"), kTrue)), "true");
    EXPECT_EQ(Call(Method("valueOf"), kFalse), kFalse);
    // The prototype carries a [[BooleanData]] slot of its own holding false, so valueOf accepts it
    // as a Boolean object.
    EXPECT_EQ(Call(Method("valueOf"), BoxObject(gIntrinsics.booleanPrototype)), kFalse);

    // toString reads the slot's truth; valueOf wants a bool there.
    VXObjectBase* odd = VXObjectBase::Create();
    odd->PutPropertyByName("[[BooleanData]]", BoxInt32(1), 0x77);
    EXPECT_STREQ(ValueCString(Call(Method("toString"), BoxObject(odd))), "true");
    EXPECT_EQ(Raised([&] { Call(Method("valueOf"), BoxObject(odd)); }),
              "TypeError: Boolean.valueOf : object is not a Boolean");
    EXPECT_EQ(Raised([&] { Call(Method("valueOf"), BoxObject(VXObjectBase::Create())); }),
              "TypeError: Boolean.valueOf : object is not a Boolean");
    // A primitive number is turned away by the object check, so the result is a plain Error and
    // not the TypeError above.
    for (const char* method : {"toString", "valueOf"})
        EXPECT_EQ(Raised([&] { Call(Method(method), BoxInt32(1)); }), "Error: expected object") << method;
}

TEST_F(BooleanBuiltin, Layout) {
    CScriptRef* ctor = BooleanConstructor();
    ASSERT_NE(ctor, nullptr);
    VXObjectBase* proto = gIntrinsics.booleanPrototype;
    EXPECT_EQ(ctor->argumentCount, 1u);
    EXPECT_EQ(proto->GetPropertyByName("constructor"), BoxObject(ctor));
    // Without Object.prototype at the time Boolean was made, it has no prototype yet.
    if (gIntrinsics.objectPrototype && proto->prototype != kUnset) {
        EXPECT_EQ(proto->prototype, BoxObject(gIntrinsics.objectPrototype));
    }
    struct Attr {
        VXObjectBase* holder;
        const char* name;
        uint8_t attributes;
    };
    const Attr attrs[] = {
        {ctor, "prototype", 0x70},    {proto, "toString", 0x76},        {proto, "valueOf", 0x76},
        {proto, "constructor", 0x76}, {proto, "[[BooleanData]]", 0x77}, {CurrentThread().globalObject, "Boolean", 0x76},
    };
    // The own record is read, so a property that the holder merely inherits would not satisfy a
    // row.
    for (const Attr& a : attrs)
        EXPECT_EQ(a.holder->GetOwnPropertyRecord(InternAtom(a.name)).attributes, a.attributes) << a.name;
}

}  // namespace
