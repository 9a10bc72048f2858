/*
 * Exercises the Number constructor, its prototype methods, static functions and constants through
 * the thread's global object and the intrinsics table. Functions are fetched by property name and,
 * apart from the construct hook, run through InvokeFunction, so lookup, argument passing and
 * result boxing are covered together. Several tests walk a table of cases; where an error may come
 * back, the call is wrapped in Outcome, which turns a string result or a thrown error into text
 * that one comparison can check. Nothing here installs the builtin, so Number must already be on
 * the global object when a test starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Error.h"
#include "twvm/JS_Number.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

using NumberBuiltin = ::testing::Test;

// Looks the constructor up afresh on each use, so the result is whatever "Number" is on the
// current thread's global object at that moment.
CScriptRef* NumberConstructor() { return ValueToFunction(CurrentThread().globalObject->GetPropertyByName("Number")); }

// The receiver comes second here but first in InvokeFunction. The by-value vector gives the callee
// writable argument storage that lasts for the whole call.
twval Call(twval function, twval self, std::vector<twval> args) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}

// The method comes back unbound: the caller supplies the receiver through Call, which lets one
// method be tried on numbers, strings and plain objects.
twval Method(const char* name) { return gIntrinsics.numberPrototype->GetPropertyByName(name); }
twval Static(const char* name) { return NumberConstructor()->GetPropertyByName(name); }

// A string result as it is, a thrown error as "<name>: <message>".
std::string Outcome(const std::function<twval()>& f) {
    try {
        twval v = f();
        // A result of the wrong kind becomes a marker text, so the comparison fails readably
        // instead of treating a non-string as a C string.
        return ValueIsString(v) ? ValueCString(v) : "<not a string>";
    } catch (const ScriptException& e) {
        // Script code can throw any value: a bare string is reported without a name, and other
        // non-objects become "<odd throw>".
        VXObjectBase* o = ValueToObjectOrNull(e.value);
        if (!o) return ValueIsString(e.value) ? ValueCString(e.value) : "<odd throw>";
        return std::string(ValueCString(o->GetPropertyByName("name"))) + ": " +
               ValueCString(o->GetPropertyByName("message"));
    }
}

TEST_F(NumberBuiltin, CalledAsFunctionConverts) {
    twval number = BoxObject(NumberConstructor());
    // No argument and an explicit undefined differ: the first gives 0, the second NaN, so the
    // conversion depends on the argument count.
    EXPECT_EQ(Call(number, kUndefined, {}), BoxDouble(0.0));
    EXPECT_EQ(Call(number, kUndefined, {BoxCString("0x10")}), BoxDouble(16));
    EXPECT_TRUE(std::isnan(ValueDouble(Call(number, kUndefined, {kUndefined}))));
    EXPECT_EQ(Call(number, kUndefined, {kNull}), BoxDouble(0.0));
    // An int32 argument comes back as a double, unlike the BigInt cases below.
    EXPECT_EQ(Call(number, kUndefined, {BoxInt32(7)}), BoxDouble(7));

    // BigInts become int32 values, wrapping outside the 32-bit range.
    struct Case {
        BigIntValue big;
        int32_t expected;
    };
    // The limbs are base 10^9 with the lowest first, and the second field is 1 for positive and 0
    // for negative. So {294967301, 4} is 4 * 10^9 + 294967301 = 4294967301, and dropping 2^32
    // leaves 5.
    const Case cases[] = {
        {BigIntValue{{5}, 1}, 5},
        {BigIntValue{{5}, 0}, -5},
        {BigIntValue{{294967301, 4}, 1}, 5},          // 2^32 + 5
        {BigIntValue{{147483648, 2}, 0}, INT32_MIN},  // -2^31, in range
        {BigIntValue{{147483648, 2}, 1}, INT32_MIN},  // 2^31 wraps
    };
    for (const Case& c : cases) EXPECT_EQ(Call(number, kUndefined, {BoxBigInt(c.big)}), BoxInt32(c.expected));
}

TEST_F(NumberBuiltin, NewMakesNumberObject) {
    CScriptRef* ctor = NumberConstructor();
    twval arg = BoxCString("5");
    // Uses the construct hook, with the constructor in both leading slots, because a plain call
    // would give a primitive number instead of an object.
    twval made = ctor->constructHook(BoxObject(ctor), BoxObject(ctor), 1, &arg);
    VXObjectBase* o = ValueToObjectOrNull(made);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->prototype, BoxObject(gIntrinsics.numberPrototype));
    EXPECT_TRUE(o->IsExtensible());
    EXPECT_EQ(Call(Method("valueOf"), made, {}), BoxDouble(5));
    // ToObject of a number goes through the same maker.
    VXObjectBase* wrapped = F_JS_ToObject(BoxDouble(2.5));
    EXPECT_EQ(wrapped->prototype, BoxObject(gIntrinsics.numberPrototype));
    // The wrapped number is readable as a property whose name is the bracketed text itself.
    EXPECT_EQ(wrapped->GetPropertyByName("[[NumberData]]"), BoxDouble(2.5));
}

TEST_F(NumberBuiltin, PrototypeMethods) {
    const twval undef = kUndefined;
    struct Case {
        double x;
        const char* method;
        std::vector<twval> args;
        const char* expected;
    };
    // The rows also fix the order of checks. toFixed tests its digits before it looks for NaN, so
    // NaN with 101 digits throws, while toExponential answers for the infinities, and toPrecision
    // for NaN, before the range matters. 1.005 gives "1.00" because the nearest double lies
    // slightly below 1.005. 1.5 without digits uses 0 places and rounds up to "2", and 1e21 keeps
    // its exponent form.
    const Case cases[] = {
        {255, "toString", {BoxInt32(16)}, "ff"},
        {255, "toString", {BoxInt32(10)}, "255"},
        {255, "toString", {}, "255"},
        {255, "toString", {undef}, "255"},
        {0.5, "toString", {BoxInt32(2)}, "0.1"},
        {NAN, "toString", {BoxInt32(2)}, "NaN"},
        {255,
         "toString",
         {BoxInt32(1)},
         "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {255,
         "toString",
         {BoxInt32(37)},
         "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {1.5, "toLocaleString", {}, "1.5"},
        {1.005, "toFixed", {BoxInt32(2)}, "1.00"},
        {1e21, "toFixed", {BoxInt32(2)}, "1e+21"},
        {NAN, "toFixed", {BoxInt32(2)}, "NaN"},
        {1.5, "toFixed", {}, "2"},
        {1,
         "toFixed",
         {BoxInt32(101)},
         "RangeError: Number.prototype.toFixed fraction digits should be >= 0 and <= 100"},
        {1,
         "toFixed",
         {BoxInt32(-1)},
         "RangeError: Number.prototype.toFixed fraction digits should be >= 0 and <= 100"},
        {NAN,
         "toFixed",
         {BoxInt32(101)},
         "RangeError: Number.prototype.toFixed fraction digits should be >= 0 and <= 100"},
        {123.456, "toExponential", {BoxInt32(2)}, "1.23e+2"},
        {INFINITY, "toExponential", {BoxInt32(-1)}, "Infinity"},
        {-INFINITY, "toExponential", {BoxInt32(101)}, "-Infinity"},
        {NAN, "toExponential", {}, "NaN"},
        {1,
         "toExponential",
         {BoxInt32(101)},
         "RangeError: Number.prototype.toExponential fraction digits should be >= 0 and <= 100"},
        {123.456, "toPrecision", {}, "123.456"},
        {123.456, "toPrecision", {BoxInt32(4)}, "123.5"},
        {NAN, "toPrecision", {BoxInt32(0)}, "NaN"},
        {123.456,
         "toPrecision",
         {BoxInt32(0)},
         "RangeError: Number.prototype.toPrecision fraction digits should be >= 1 and <= 100"},
        {123.456,
         "toPrecision",
         {BoxInt32(101)},
         "RangeError: Number.prototype.toPrecision fraction digits should be >= 1 and <= 100"},
    };
    for (const Case& c : cases) {
        std::vector<twval> args = c.args;
        EXPECT_EQ(Outcome([&] { return Call(Method(c.method), BoxDouble(c.x), args); }), c.expected)
            << c.x << "." << c.method;
    }
}

TEST_F(NumberBuiltin, ThisMustBeANumber) {
    for (const char* method : {"toString", "toLocaleString", "valueOf", "toFixed", "toExponential", "toPrecision"}) {
        // The method name is part of the text, so each method has to report itself even where the
        // check is shared.
        std::string expected = std::string("TypeError: Cannot use Number.prototype.") + method +
                               " on an object which is not of type Number.";
        // The string "5" is refused as a receiver, although Number converts strings passed as
        // arguments.
        EXPECT_EQ(Outcome([&] { return Call(Method(method), BoxCString("5"), {}); }), expected);
        EXPECT_EQ(Outcome([&] { return Call(Method(method), BoxObject(VXObjectBase::Create()), {}); }), expected);
    }
    twval valueOf = Method("valueOf");
    EXPECT_EQ(Call(valueOf, BoxObject(gIntrinsics.numberPrototype), {}), BoxDouble(0.0));
    // The heir gets no number of its own, yet valueOf accepts it and gives the prototype's 0, so
    // an inherited number is enough to pass the check.
    VXObjectBase* heir = VXObjectBase::Create();
    heir->SetPrototypeRaw(BoxObject(gIntrinsics.numberPrototype));
    EXPECT_EQ(Call(valueOf, BoxObject(heir), {}), BoxDouble(0.0));
    // Integer kinds come back as they are.
    EXPECT_EQ(Call(valueOf, BoxInt32(3), {}), BoxInt32(3));
    // Compares the kind, since the point is that an int64 is not turned into a double on the way.
    EXPECT_EQ(ValueKind(Call(valueOf, BoxInt64(1), {})), kKindInt64);
}

TEST_F(NumberBuiltin, Statics) {
    struct Case {
        const char* function;
        twval v;
        bool expected;
    };
    // The predicates do not convert their argument: "5" is not finite and "NaN" is not NaN,
    // because both are strings. The safe range ends at 2^53 - 1 = 9007199254740991. 2^53 is
    // outside it, since 2^53 + 1 rounds to the same double.
    const Case cases[] = {
        {"isFinite", BoxDouble(1), true},
        {"isFinite", BoxInt32(1), true},
        {"isFinite", BoxCString("5"), false},
        {"isFinite", BoxDouble(INFINITY), false},
        {"isFinite", kUndefined, false},
        {"isInteger", BoxDouble(5.0), true},
        {"isInteger", BoxDouble(5.5), false},
        {"isNaN", BoxDouble(NAN), true},
        {"isNaN", BoxCString("NaN"), false},
        {"isSafeInteger", BoxDouble(9007199254740991.0), true},
        {"isSafeInteger", BoxDouble(9007199254740992.0), false},
        {"isSafeInteger", BoxDouble(-9007199254740991.0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(Static(c.function), kUndefined, {c.v}), BoxBool(c.expected)) << c.function;
    // A missing argument is not treated as NaN, even though undefined converts to NaN.
    EXPECT_EQ(Call(Static("isNaN"), kUndefined, {}), kFalse);
    EXPECT_EQ(Call(Static("parseInt"), kUndefined, {BoxCString("ff"), BoxInt32(16)}), BoxDouble(255));
    // Parsing stops at the first character that does not fit: "2.5e1" gives 25 and the "x" is
    // ignored.
    EXPECT_EQ(Call(Static("parseFloat"), kUndefined, {BoxCString("2.5e1x")}), BoxDouble(25));
}

TEST_F(NumberBuiltin, ConstantsAndAttributes) {
    CScriptRef* ctor = NumberConstructor();
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(ValueDouble(ctor->GetPropertyByName("MIN_VALUE")), 5e-324);
    // 2^-52 is the distance from 1 to the next larger double.
    EXPECT_EQ(ValueDouble(ctor->GetPropertyByName("EPSILON")), std::ldexp(1.0, -52));
    EXPECT_EQ(ValueDouble(ctor->GetPropertyByName("MAX_VALUE")), 1.7976931348623157e308);
    EXPECT_EQ(ValueDouble(ctor->GetPropertyByName("MIN_SAFE_INTEGER")), -9007199254740991.0);
    EXPECT_TRUE(std::isnan(ValueDouble(ctor->GetPropertyByName("NaN"))));
    EXPECT_EQ(ValueDouble(ctor->GetPropertyByName("NEGATIVE_INFINITY")), -INFINITY);

    struct Attr {
        VXObjectBase* holder;
        const char* name;
        uint8_t attributes;
    };
    VXObjectBase* proto = gIntrinsics.numberPrototype;
    // Constants and the constructor's "prototype" share one attribute value; functions,
    // "constructor" and the global "Number" share another.
    const Attr attrs[] = {
        {ctor, "MAX_SAFE_INTEGER", 112}, {ctor, "prototype", 112},    {ctor, "isNaN", 118},
        {proto, "toFixed", 118},         {proto, "constructor", 118}, {CurrentThread().globalObject, "Number", 118},
    };
    // Reads own records, so a property that is merely inherited by the holder would not satisfy a
    // row.
    for (const Attr& a : attrs)
        EXPECT_EQ(a.holder->GetOwnPropertyRecord(InternAtom(a.name)).attributes, a.attributes) << a.name;
    EXPECT_EQ(proto->GetPropertyByName("constructor"), BoxObject(ctor));
    EXPECT_EQ(ctor->GetPropertyByName("prototype"), BoxObject(proto));
    EXPECT_EQ(ctor->argumentCount, 1u);
    EXPECT_EQ(ValueToFunction(Method("toString"))->argumentCount, 1u);
    EXPECT_EQ(ValueToFunction(Method("valueOf"))->argumentCount, 0u);
}

}  // namespace
