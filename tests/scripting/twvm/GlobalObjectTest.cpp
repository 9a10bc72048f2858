/*
 * Calls the script global object's built-ins by looking each up as a property of the current
 * thread's global object and invoking it with boxed arguments. Results are compared as boxed
 * values or text, and thrown script errors are turned into text so that the exact message can be
 * checked. The tests need a thread whose VM context is already set up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

twval Global(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

twval CallGlobal(const char* name, std::initializer_list<twval> args, twval self = kUndefined) {
    // The elements of an initializer list are const; the copy gives a writable argument array that
    // lives until the call returns.
    std::vector<twval> v(args);
    return InvokeFunction(self, Global(name), static_cast<int32_t>(v.size()), v.data());
}

// Returns the text of the script exception that f throws. A fixed text stands for no exception, so
// a missing error fails the comparison instead of passing unnoticed.
std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "<no error>";
}

twval Nothing(twval, twval, int32_t, twval*) { return kUndefined; }

TEST(GlobalObject, TypeOf) {
    struct Case {
        twval v;
        const char* name;
    };
    // Null shares its answer with plain objects, functions have their own, and the unset value
    // reads like undefined.
    const Case cases[] = {
        {kNull, "object"},
        {BoxObject(NewNativeFunction(Nothing, 0, false, "f")), "function"},
        {BoxObject(VXObjectBase::Create()), "object"},
        {BoxInt32(1), "number"},
        {BoxInt64(1), "number"},
        {BoxDouble(1.5), "number"},
        {BoxPtr(nullptr), "[[unknown]]"},
        {kUnset, "undefined"},
        {kUndefined, "undefined"},
        {kTrue, "boolean"},
        {BoxCString("s"), "string"},
        {BoxBigInt(BigIntValue{}), "bigint"},
        {BoxSymbol(NewSymbolAtom(), nullptr), "symbol"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ValueCString(CallGlobal("@@typeof@@", {c.v})), c.name) << c.name;
}

TEST(GlobalObject, IsFiniteAndIsNaN) {
    for (double d : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(CallGlobal("isFinite", {BoxDouble(d)}), kFalse);
    // Strings are converted to numbers before the check: "12" becomes 12, which is finite, and
    // "abc" becomes NaN.
    EXPECT_EQ(CallGlobal("isFinite", {BoxCString("12")}), kTrue);
    EXPECT_EQ(CallGlobal("isNaN", {BoxCString("abc")}), kTrue);
}

TEST(GlobalObject, Delete) {
    // With a single argument there is no property to remove, and the answer depends on the value
    // itself: false for NaN, true for 5.
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxDouble(NAN)}), kFalse);
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxDouble(5)}), kTrue);
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxInt32(1));
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxObject(o), BoxCString("x")}), kTrue);
    EXPECT_FALSE(o->HasOwnPropertyByName("x"));
    EXPECT_EQ(Raised([] { CallGlobal("@@delete@@", {BoxInt32(1), BoxCString("x")}); }), "expected object");
}

TEST(GlobalObject, NewAndInstanceOf) {
    // Being a function is not enough for @@new@@: this one, made with kFunctionNoPrototype, must
    // be refused, while the native one below yields an object.
    CScriptRef* arrow = NewScriptFunction("arrow", nullptr, 0, nullptr, kFunctionNoPrototype, 0);
    EXPECT_EQ(Raised([&] { CallGlobal("@@new@@", {BoxObject(arrow)}); }),
              "Trying to construct something that does not have a constructor");
    CScriptRef* ctor = NewNativeFunction(Nothing, 0, true, "C");
    EXPECT_TRUE(ValueToObjectOrNull(CallGlobal("@@new@@", {BoxObject(ctor)})));
    // The second argument is the one checked, in two stages with separate messages: a number is
    // not an object at all, and a plain object is not a function.
    EXPECT_EQ(Raised([] {
                  CallGlobal("@@instanceof@@", {kUndefined, BoxInt32(1)});
              }),
              "Trying to look for instances of something which isn't an object");
    EXPECT_EQ(Raised([] {
                  CallGlobal("@@instanceof@@", {kUndefined, BoxObject(VXObjectBase::Create())});
              }),
              "Trying to find instances of something which isn't a function (2)");
}

TEST(GlobalObject, NewObjectAndArray) {
    // Arguments are read as name and value pairs, so "a" gets 1 and "b" is left without a partner.
    twval o = CallGlobal("@@NewObject@@", {BoxCString("a"), BoxInt32(1), BoxCString("b")});
    VXObjectBase* obj = ValueToObjectOrNull(o);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetPropertyByName("a"), BoxInt32(1));
    EXPECT_EQ(obj->OwnAtoms().size(), 1u);  // the odd third argument is ignored
    twval a = CallGlobal("@@NewArray@@", {BoxInt32(7), BoxInt32(8)});
    VXArray* array = ValueAs<VXArray>(a);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->length, 2u);
}

TEST(GlobalObject, FixedValues) {
    VXObjectBase* global = CurrentThread().globalObject;
    EXPECT_EQ(Global("globalThis"), BoxObject(global));
    EXPECT_EQ(Global("$MAX_ITERATIONS"), BoxInt32(65535));
    for (const char* name : {"undefined", "NaN", "Infinity"}) {
        twval before = Global(name);
        // A refused store or delete answers false rather than throwing.
        EXPECT_FALSE(global->OpSet(InternAtom(name), BoxInt32(1))) << name;
        EXPECT_EQ(global->OpDelete(InternAtom(name)), kFalse) << name;
        // NaN is unequal to itself as a number, so the raw bits are compared to show that the
        // value has not changed.
        EXPECT_EQ(Global(name).bits, before.bits) << name;
    }
}

TEST(GlobalObject, SimpleBindAndThis) {
    VXObjectBase* self = VXObjectBase::Create();
    twval bound = CallGlobal("@@SimpleBind@@", {BoxObject(self), Global("@@This@@")});
    // The receiver given at the call, 3, must lose to the bound one; @@This@@ returns the receiver
    // it was given, which makes the winner visible.
    EXPECT_EQ(InvokeFunction(BoxInt32(3), bound, 0, nullptr), BoxObject(self));
    EXPECT_EQ(Raised([] { CallGlobal("@@SimpleBind@@", {kUndefined, BoxInt32(1)}); }), "expected function");
}

}  // namespace
