/*
 * Checks the BigInt built-in as scripts reach it: the function is looked up on the global object,
 * its static members on that function and its methods on the BigInt prototype. Tests build
 * operands from decimal text, run them through one call helper and compare results as text, so
 * values wider than 64 bits need no special handling. Failures are compared by the exact message
 * of the raised error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_BigInt.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;

namespace {

twval BigIntFunction() { return CurrentThread().globalObject->GetPropertyByName("BigInt"); }

// Takes decimal digits with an optional minus sign, which allows operands of any size.
twval Big(const std::string& text) { return BoxBigInt(BigIntParseDecimal(text.data(), text.size())); }

// The "n" suffix keeps a BigInt 12 apart from the string "12", so a result of the wrong type fails
// the comparison. Other kinds become a marker that no test expects.
std::string Text(const twval& v) {
    if (ValueKind(v) == kKindBigInt) return BigIntToDecimalText(UnboxBigInt(v)) + "n";
    if (ValueIsString(v)) return ValueCString(v);
    return "<other>";
}

// InvokeFunction takes the this value before the function, the reverse of the order here. The
// arguments are copied in because the callee receives a mutable pointer to them.
twval Call(twval function, twval self, std::vector<twval> args = {}) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}

// The global BigInt must be an object, as the pointer is used without a null check.
twval Static(const char* name) { return ValueToObjectOrNull(BigIntFunction())->GetPropertyByName(name); }
twval Method(const char* name) { return gIntrinsics.bigIntPrototype->GetPropertyByName(name); }

TEST(BigIntBuiltin, CalledAsFunctionConverts) {
    struct Case {
        twval argument;
        const char* expected;
    };
    // Negative zero loses its sign, and 1e20 converts exactly although it exceeds 64 bits. The
    // magnitude of INT64_MIN does not fit a signed 64-bit integer, so its sign needs care. Strings
    // may carry blanks and a hex prefix.
    const Case cases[] = {
        {BoxInt32(12), "12n"},
        {BoxDouble(-0.0), "0n"},
        {kTrue, "1n"},
        {BoxDouble(1e20), "100000000000000000000n"},
        {BoxInt64(INT64_MIN), "-9223372036854775808n"},
        {BoxCString("123456789012345678901234567890"), "123456789012345678901234567890n"},
        {BoxCString(" 0xff "), "255n"},
        {Big("-5"), "-5n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Call(BigIntFunction(), kUndefined, {c.argument})), c.expected);

    struct Failure {
        twval argument;
        const char* error;
    };
    // A hex prefix without digits is no number. undefined is refused with the same message as a
    // Number that may not be converted.
    const Failure failures[] = {
        {BoxDouble(1.5), "ES2020 20.2.1.1.1 - Input is not an integer value"},
        {BoxDouble(NAN), "ES2020 20.2.1.1.1 - Input is not an integer value"},
        {BoxCString("0x"), "Cannot convert String to BigInt"},
        {kUndefined, "Cannot convert Number to BigInt"},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(Raised([&] { Call(BigIntFunction(), kUndefined, {f.argument}); }), f.error);
}

TEST(BigIntBuiltin, IsNotAConstructor) {
    twval one = BoxInt32(1);
    twval f = BigIntFunction();
    // The argument 1 is one that a plain call could convert, so the error can only come from
    // constructing.
    EXPECT_EQ(Raised([&] { JS_Construct(f, f, 1, &one); }), "cannot use BigInt as a constructor");
}

TEST(BigIntBuiltin, ToStringInEveryRadix) {
    EXPECT_EQ(Text(Call(Method("toString"), Big("255"), {BoxInt32(16)})), "ff");
    // The minus sign stands before the digits of the magnitude: 255 is eight ones in binary, with
    // no two's complement form.
    EXPECT_EQ(Text(Call(Method("toString"), Big("-255"), {BoxInt32(2)})), "-11111111");
    EXPECT_EQ(Text(Call(Method("toString"), Big("0"), {BoxInt32(36)})), "0");
    EXPECT_EQ(Text(Call(Method("toString"), Big("-1000000000"), {})), "-1000000000");
    EXPECT_EQ(Text(Call(Method("toString"), Big("1000000000"), {BoxInt32(10)})), "1000000000");
    // toLocaleString ignores the radix argument; in base 16 this would read -2a.
    EXPECT_EQ(Text(Call(Method("toLocaleString"), Big("-42"), {BoxInt32(16)})), "-42");
    // 1 and 37 lie just outside the range, and 0 is refused rather than taken as a request for the
    // default.
    for (int radix : {1, 37, 0})
        EXPECT_EQ(Raised([&] { Call(Method("toString"), Big("1"), {BoxInt32(radix)}); }),
                  "radix argument must be in the range 2..36 inclusive");
}

TEST(BigIntBuiltin, WrapperObjectsAndThisValue) {
    VXObjectBase* wrapper = F_JS_ToObject(Big("7"));
    EXPECT_EQ(wrapper->prototype, BoxObject(gIntrinsics.bigIntPrototype));
    EXPECT_EQ(Text(wrapper->GetPropertyByName("[[BigIntData]]")), "7n");
    EXPECT_EQ(Text(Call(Method("valueOf"), BoxObject(wrapper))), "7n");
    EXPECT_EQ(Text(Call(Method("toString"), BoxObject(wrapper), {BoxInt32(2)})), "111");
    EXPECT_TRUE(IsBigIntOrBigIntObject(BoxObject(wrapper)));

    twval plain = BoxObject(OrdinaryObjectCreate());
    EXPECT_FALSE(IsBigIntOrBigIntObject(plain));
    EXPECT_EQ(Raised([&] { Call(Method("valueOf"), plain); }), "BigIntData not found");
    // The this value is not converted: a plain number is refused although BigInt(3) would accept
    // it.
    EXPECT_EQ(Raised([&] { Call(Method("toString"), BoxInt32(3)); }), "BigIntData not found");
    EXPECT_EQ(gIntrinsics.bigIntPrototype->GetPropertyByName("constructor"), BigIntFunction());
}

TEST(BigIntBuiltin, AsIntNAndAsUintN) {
    struct Case {
        const char* function;
        double bits;
        const char* value;
        const char* expected;
    };
    // The value is reduced modulo 2^bits, and asIntN then subtracts 2^bits from anything at or
    // above half of it. With 8 bits, 128 becomes 128 - 256 = -128, and -129 wraps to 127. Zero
    // bits leave only 0.
    const Case cases[] = {
        {"asIntN", 8, "255", "-1n"},
        {"asIntN", 8, "128", "-128n"},
        {"asIntN", 8, "-129", "127n"},
        {"asIntN", 0, "5", "0n"},
        {"asIntN", 64, "9223372036854775808", "-9223372036854775808n"},
        {"asIntN", 9007199254740991.0, "-1", "-1n"},
        {"asUintN", 8, "-1", "255n"},
        {"asUintN", 64, "-1", "18446744073709551615n"},
        {"asUintN", 0, "-1", "0n"},
        {"asUintN", 9007199254740991.0, "12", "12n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Call(Static(c.function), kUndefined, {BoxDouble(c.bits), Big(c.value)})), c.expected)
            << c.function << "(" << c.bits << ", " << c.value << ")";

    EXPECT_EQ(Raised([] { Call(Static("asIntN"), kUndefined, {BoxInt32(-1), Big("1")}); }), "ES2020 7.1.22.2.b");
    // 2^53 is one above the largest accepted bit count, 2^53 - 1.
    EXPECT_EQ(Raised([] { Call(Static("asUintN"), kUndefined, {BoxDouble(9007199254740992.0), Big("1")}); }),
              "ES2020 7.1.22.2.d");
    // The bit count itself is valid, as the case with 12 shows, but wrapping -1 would need a
    // result of 2^53 - 1 one bits.
    EXPECT_EQ(Raised([] { Call(Static("asUintN"), kUndefined, {BoxDouble(9007199254740991.0), Big("-1")}); }),
              "Maximum BigInt size exceeded");
    // Unlike a call of BigInt itself, the value argument is not converted from a Number.
    EXPECT_EQ(Raised([] { Call(Static("asIntN"), kUndefined, {BoxInt32(8), BoxInt32(1)}); }),
              "Cannot convert Number to BigInt");
}

}  // namespace
