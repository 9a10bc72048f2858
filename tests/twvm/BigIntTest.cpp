/*
 * Checks BigInt arithmetic and conversions against fixed answers. Big turns decimal text into a
 * BigIntValue and Text turns a result back, so many checks compare text, while the limb checks
 * look at the stored form: base 1000000000 digits, lowest first, with sign 0 for a negative value.
 * A table of cases runs through Evaluate one row at a time. Errors surface in two ways: some
 * functions write a report to stderr and still return a value, so the tests capture stderr, and
 * others raise, which Raised turns into the message to compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/JS_BigInt.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;
using tw::test::Raised;

namespace {

BigIntValue Big(const std::string& text) { return BigIntParseDecimal(text.data(), text.size()); }
std::string Text(const BigIntValue& v) { return BigIntToDecimalText(v); }
// The kind is tested before unboxing, so an unexpected result, such as the NaN of a failed string
// conversion, shows up as a readable mismatch.
std::string Text(const twval& v) { return ValueKind(v) == kKindBigInt ? Text(UnboxBigInt(v)) : "<not a BigInt>"; }

// Every line of the table is "<op> <x> <y> <expected>", written by tools/bigint-oracle.js from
// the reference engine's BigInt.
std::string Evaluate(const std::string& op, const std::string& x, const std::string& y) {
    if (op == "add") return Text(BigIntAdd(Big(x), Big(y)));
    if (op == "sub") return Text(BigIntSubtract(Big(x), Big(y)));
    if (op == "mul") return Text(BigIntMultiply(Big(x), Big(y)));
    if (op == "div") return Text(BigIntDivide(Big(x), Big(y)));
    if (op == "rem") return Text(BigIntRemainder(Big(x), Big(y)));
    if (op == "and") return Text(BigIntBitwiseOp(kBigIntAnd, Big(x), Big(y)));
    if (op == "or") return Text(BigIntBitwiseOp(kBigIntOr, Big(x), Big(y)));
    if (op == "xor") return Text(BigIntBitwiseOp(kBigIntXor, Big(x), Big(y)));
    // The count is read as signed because a negative count shifts right.
    if (op == "shl") return Text(BigIntShiftLeft(Big(x), std::stoll(y)));
    // For asIntN, asUintN and toString the first operand is the bit count or radix and the second
    // is the value, the reverse of the shift above.
    if (op == "asIntN") return Text(BigIntAsIntN(std::stoull(x), Big(y)));
    if (op == "asUintN") return Text(BigIntAsUintN(std::stoull(x), Big(y)));
    if (op == "toString") return BigIntToRadixText(Big(y), std::stoi(x));
    // The 64-bit conversions use x alone, but a row still needs some word in the y column. Without
    // it the expected text would be read into y and expected would stay empty.
    if (op == "int64") return std::to_string(Int64KindValue(JS_ToBigInt64(BoxBigInt(Big(x)))));
    if (op == "uint64")
        return std::to_string(static_cast<uint64_t>(Int64KindValue(JS_ToBigUint64(BoxBigInt(Big(x))))));
    // This text contains spaces and a field read with >> cannot, so a row with an unknown op is
    // certain to count as a failure.
    return "<unknown op " + op + ">";
}

TEST(BigIntArithmetic, MatchesTheOracleTable) {
    std::ifstream in(TWVM_TEST_DATA "/bigint-oracle.txt");
    // This check returns from the test on failure, so it comes before the capture starts. A
    // capture left open would break the next test that starts one.
    ASSERT_TRUE(in.is_open()) << "missing " << TWVM_TEST_DATA << "/bigint-oracle.txt";
    // One capture spans the whole table. A row that divides by zero would therefore fail the
    // stderr check below even if its result matched.
    testing::internal::CaptureStderr();
    std::string line;
    int lines = 0;
    int failures = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string op, x, y, expected;
        fields >> op >> x >> y >> expected;
        lines++;
        std::string got = Evaluate(op, x, y);
        // The counter moves only on a mismatch, and it keeps counting after the tenth. The first
        // ten bad rows are printed and the total is still checked at the end.
        if (got != expected && ++failures <= 10) ADD_FAILURE() << line << "\n  got " << got;
    }
    // The 64-bit conversions bring their value into range first, so none reports.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // An empty table would otherwise pass without testing anything.
    EXPECT_GT(lines, 0);
    EXPECT_EQ(failures, 0);
}

TEST(BigIntArithmetic, LimbCarriesAndSigns) {
    // A limb holds at most 999999999, so adding 1 carries: {0, 1} is 0 + 1 * 1000000000. The
    // subtraction below borrows back, and the emptied top limb is dropped rather than kept as a
    // leading zero.
    EXPECT_EQ(BigIntAdd(Big("999999999"), Big("1")).limbs, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(BigIntSubtract(Big("1000000000"), Big("1")).limbs, (std::vector<int32_t>{999999999}));
    // 5 - 7 stores the magnitude 2 in the limbs and the direction in sign, where 0 means negative.
    BigIntValue minusTwo = BigIntSubtract(Big("5"), Big("7"));
    EXPECT_EQ(minusTwo.sign, 0);
    EXPECT_EQ(minusTwo.limbs, (std::vector<int32_t>{2}));
    // No negative zero, whichever way zero is reached.
    for (const BigIntValue& zero : {BigIntAdd(Big("-5"), Big("5")), BigIntMultiply(Big("0"), Big("-4")),
                                    BigIntDivide(Big("-3"), Big("4")), BigIntRemainder(Big("-8"), Big("4")),
                                    BigIntShiftLeft(Big("-1"), -1), Big("-0"), Big("-000000000000")})
        EXPECT_EQ(zero, BigIntValue{});
    EXPECT_EQ(Text(BigIntMultiplySmall(Big("-3"), 4)), "-12");
    // The product 2999999997 no longer fits one limb, so the small multiplication has to carry,
    // and two negative signs have to cancel.
    EXPECT_EQ(Text(BigIntMultiplySmall(Big("-3"), -999999999)), "2999999997");
    // 100 / 7 is 14 with 2 left over. The function returns the quotient alone.
    EXPECT_EQ(BigIntQuotientDigit(Big("100"), Big("7")), 14);
}

// A zero divisor does not raise: each call writes one line to stderr and returns the default
// value, which is zero. The two identical lines show that quotient and remainder report
// separately.
TEST(BigIntArithmetic, DivisionByZeroReportsAndGivesZero) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(BigIntDivide(Big("12"), Big("0")), BigIntValue{});
    EXPECT_EQ(BigIntRemainder(Big("-12"), Big("0")), BigIntValue{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Division by zero!\nDivision by zero!\n");
}

// An out-of-range value is reported and then wrapped to the target width, not clamped.
// 9223372036854775808 is 2^63 and wraps to INT64_MIN; -18446744073709551617 is -(2^64 + 1) and
// wraps to -1. Both ends of the range convert without a report.
TEST(BigIntArithmetic, IntegerConversionsReportOutOfRange) {
    struct Case {
        const char* value;
        int64_t expected;
        const char* report;
    };
    const Case cases[] = {
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", INT64_MIN, "Out of LLONG bounds: 9223372036854775808\n"},
        {"-18446744073709551617", -1, "Out of LLONG bounds: -18446744073709551617\n"},
    };
    for (const Case& c : cases) {
        // Each case has its own capture, so a report is matched to the value that caused it and a
        // silent case is seen to be silent.
        testing::internal::CaptureStderr();
        EXPECT_EQ(BigIntToInt64(Big(c.value)), c.expected) << c.value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.value;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(BigIntToInt32(Big("-2147483648")), INT32_MIN);
    // 4294967297 is 2^32 + 1, so its low 32 bits give 1. The INT32_MIN conversion before it adds
    // nothing to the captured text.
    EXPECT_EQ(BigIntToInt32(Big("4294967297")), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Out of INT bounds: 4294967297\n");
}

TEST(BigIntArithmetic, ParseDecimalReadsNineDigitsPerLimb) {
    BigIntValue v = Big("123456789012345678901234567890");
    // Groups of nine digits are cut from the right end, so the 30 digits give three full limbs and
    // a top limb of 123.
    EXPECT_EQ(v.limbs, (std::vector<int32_t>{234567890, 345678901, 456789012, 123}));
    EXPECT_EQ(Big("-123456789").sign, 0);
    EXPECT_EQ(Text(Big("-12345678")), "-12345678");
    EXPECT_EQ(Text(Big("+1000000000")), "1000000000");
    // Empty text parses as zero instead of failing, and a leading plus sign is accepted.
    EXPECT_EQ(Text(Big("")), "0");
}

TEST(BigIntArithmetic, DoublesConvertExactly) {
    struct Case {
        double value;
        const char* expected;
    };
    // The fraction is cut toward zero, so -7.9 gives -7. The literal 9007199254740993.0 is 2^53 +
    // 1, which a double cannot hold; it is already 9007199254740992 before the conversion. The
    // values at and past 2^63 cannot go through int64_t, and 1.5e300 must print each digit of the
    // stored binary value.
    const Case cases[] = {
        {-0.0, "0"},
        {-7.9, "-7"},
        {9007199254740993.0, "9007199254740992"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775808"},
        {1e20, "100000000000000000000"},
        {-18446744073709551616.0, "-18446744073709551616"},
        {1.5e300,
         "1500000000000000078757140382806630373056702871662238732373781173267703686983362293679557062620671796065556"
         "665749325817265413784853040645863467188277180060474272580801389863705606745350692182135089053429852456199917"
         "621678558451461320111979114170213741868888183230085264257173504208294580298189100810240"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(BigIntFromDouble(c.value)), c.expected) << c.value;
    EXPECT_EQ(Text(NumberToBigInt(BoxDouble(1e20))), "100000000000000000000");
    EXPECT_EQ(Text(BigIntFromValue(BoxDouble(-1e19))), "-10000000000000000000");
}

TEST(BigIntConversions, StringsFollowTheLiteralGrammar) {
    struct Case {
        std::string text;
        const char* expected;  // nullptr: not a BigInt literal
    };
    // Surrounding whitespace is skipped, including the UTF-8 no-break space and line separator,
    // and blank text is 0. A radix prefix needs at least one digit and takes no sign, and 007 is
    // decimal. The literal is split before the 5 because a hex escape would otherwise swallow that
    // digit. The string with a zero byte needs its explicit length, and the 24 hex digits at the
    // end make 2^96 - 1.
    const Case cases[] = {
        {"0x1F", "31"},     {"0X1f", "31"},   {"0b101", "5"},        {"0o17", "15"},       {"-12", "-12"},
        {"+0", "0"},        {"-0", "0"},      {"007", "7"},          {"", "0"},            {" \t\n", "0"},
        {" 12 ", "12"},     {"\xC2\xA0" "5\xE2\x80\xA8", "5"},       {"0b", nullptr},      {"0x", nullptr},
        {"0xg", nullptr},   {"12.5", nullptr}, {"1e3", nullptr},     {"-0x1", nullptr},    {"1n", nullptr},
        {"-", nullptr},     {"+", nullptr},   {"1 2", nullptr},      {std::string("1\0", 2), nullptr},
        {"0xffffffffffffffffffffffff", "79228162514264337593543950335"},
    };
    for (const Case& c : cases) {
        // Text that is no BigInt literal does not raise here. It returns a NaN number, while
        // JS_ToBigInt raises for the same text.
        twval r = StringToBigInt(BoxStdString(std::string(c.text)));
        if (c.expected)
            EXPECT_EQ(Text(r), c.expected) << c.text;
        else
            EXPECT_TRUE(ValueKind(r) == kKindNumber && std::isnan(ValueDouble(r))) << c.text;
    }
}

TEST(BigIntConversions, ToBigIntRaisesForWhatDoesNotConvert) {
    EXPECT_EQ(Text(JS_ToBigInt(kTrue)), "1");
    EXPECT_EQ(Text(JS_ToBigInt(BoxCString(""))), "0");
    struct Case {
        twval value;
        const char* error;
    };
    // JS_ToBigInt refuses numbers, even the whole number 1, and its message says Number for
    // undefined and null too.
    const Case cases[] = {
        {BoxCString("0x"), "Cannot convert String to BigInt"},
        {BoxCString("1n"), "Cannot convert String to BigInt"},
        {kUndefined, "Cannot convert Number to BigInt"},
        {kNull, "Cannot convert Number to BigInt"},
        {BoxInt32(1), "Cannot convert Number to BigInt"},
        {BoxSymbol(InternAtom("bigint-test"), "s"), "Cannot convert Symbol to BigInt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised([&] { JS_ToBigInt(c.value); }), c.error);
    // NumberToBigInt is the explicit conversion: it takes whole numbers and raises for a fraction,
    // where BigIntFromDouble cuts it off.
    EXPECT_EQ(Raised([] { NumberToBigInt(BoxDouble(0.5)); }), "ES2020 20.2.1.1.1 - Input is not an integer value");
    EXPECT_EQ(Raised([] { NumberToBigInt(BoxDouble(INFINITY)); }), "ES2020 20.2.1.1.1 - Input is not an integer value");
    EXPECT_EQ(Text(NumberToBigInt(BoxDouble(-0.0))), "0");
}

// These wrap modulo 2^64 like BigIntToInt64 but must write nothing to stderr. For example, 2^64 -
// 1 becomes -1, and -2^63 - 1 becomes INT64_MAX.
TEST(BigIntConversions, SixtyFourBitConversionsWrapSilently) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Int64KindValue(JS_ToBigInt64(BoxBigInt(Big("18446744073709551615")))), -1);
    EXPECT_EQ(Int64KindValue(JS_ToBigInt64(BoxBigInt(Big("9223372036854775808")))), INT64_MIN);
    EXPECT_EQ(Int64KindValue(JS_ToBigInt64(BoxBigInt(Big("-9223372036854775809")))), INT64_MAX);
    // Int64KindValue yields a signed number, so the unsigned result is cast back before it is
    // compared.
    EXPECT_EQ(static_cast<uint64_t>(Int64KindValue(JS_ToBigUint64(BoxBigInt(Big("-1"))))), UINT64_MAX);
    EXPECT_EQ(static_cast<uint64_t>(Int64KindValue(JS_ToBigUint64(BoxCString("9223372036854775808")))),
              uint64_t{1} << 63);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BigIntConversions, NumericOperationsRefuseMixedKinds) {
    twval one = BoxBigInt(Big("1"));
    EXPECT_EQ(ValueCString(NumericAdd(BoxCString("a"), BoxInt32(1))), std::string("a1"));
    EXPECT_EQ(ValueDouble(NumericAdd(kTrue, BoxInt32(1))), 2.0);
    EXPECT_EQ(ValueDouble(NumericSubtract(BoxInt32(1), BoxDouble(3.5))), -2.5);
    EXPECT_EQ(ValueDouble(NumericBitwiseXor(BoxInt32(6), BoxDouble(3.0))), 5.0);
    // A BigInt wrapper object is unwrapped first, so 1 + 41 counts as two BigInts and not as a
    // mix.
    EXPECT_EQ(Text(NumericAdd(one, BoxObject(BigIntObjectCreate(BoxBigInt(Big("41")))))), "42");
    // Negative operands act as two's complement with endless sign bits: ...1110 and ...1101 give
    // ...1100, which is -4.
    EXPECT_EQ(Text(NumericBitwiseAnd(BoxBigInt(Big("-2")), BoxBigInt(Big("-3")))), "-4");
    EXPECT_EQ(Text(NumericBitwiseOr(BoxBigInt(Big("-3")), one)), "-3");
    EXPECT_EQ(Text(NumericSubtract(one, BoxBigInt(Big("3")))), "-2");
    // Each operation is tried with the BigInt on the left and on the right, since either side may
    // be the one that makes the mix.
    for (auto op : {NumericAdd, NumericSubtract, NumericBitwiseAnd, NumericBitwiseOr, NumericBitwiseXor}) {
        EXPECT_EQ(Raised([&] { op(one, BoxInt32(1)); }), "Cannot mix BigInt and other types, use explicit conversions");
        EXPECT_EQ(Raised([&] { op(BoxCString("1"), one); }),
                  "Cannot mix BigInt and other types, use explicit conversions");
    }
    EXPECT_TRUE(ES_IsBigInt(one));
    EXPECT_FALSE(ES_IsBigInt(BoxInt32(1)));
}

// Sizes that would take quadratic time, or 2^bits, must not.
TEST(BigIntConversions, HugeInputsEndPromptly) {
    // The minus sign replaces the first digit, leaving 999999 sevens, or 111111 full limbs. Both
    // parsing and printing have to cope with that length.
    std::string digits(1000000, '7');
    digits[0] = '-';
    twval big = StringToBigInt(BoxStdString(std::string(digits)));
    EXPECT_EQ(BigIntToDecimalText(UnboxBigInt(big)), digits);

    constexpr uint64_t kMaxBits = (uint64_t{1} << 53) - 1;
    // The value already fits in this many bits, so it comes back unchanged without a number of
    // that width being built.
    EXPECT_EQ(Text(BigIntAsIntN(kMaxBits, Big("-1"))), "-1");
    EXPECT_EQ(Text(BigIntAsIntN(kMaxBits, UnboxBigInt(big))), digits);
    EXPECT_EQ(Text(BigIntAsUintN(64, UnboxBigInt(big))), "16397105843297379215");
    EXPECT_EQ(Text(BigIntAsIntN(40, UnboxBigInt(big))), "-122167958641");
    EXPECT_EQ(Text(BigIntAsUintN(kMaxBits, Big("5"))), "5");
    // Wrapping -1 to this width would need a number of 2^53 - 1 one bits, so it raises. The 5
    // above is already in range and passes through.
    EXPECT_EQ(Raised([&] { BigIntAsUintN(kMaxBits, Big("-1")); }), "Maximum BigInt size exceeded");
    EXPECT_EQ(Raised([&] { BigIntShiftLeft(Big("1"), INT64_MAX); }), "Maximum BigInt size exceeded");
    // INT64_MIN has no positive counterpart in int64_t, so the shift cannot simply negate its
    // count. Shifting right this far leaves zero, even for a negative value.
    EXPECT_EQ(Text(BigIntShiftLeft(Big("-5"), INT64_MIN)), "0");
}

}  // namespace
