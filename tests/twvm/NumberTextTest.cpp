#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "twvm/Leaves.h"
#include "twvm/NumberText.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinSubnormal = 4.9406564584124654e-324;
constexpr double kMaxDouble = 1.7976931348623157e308;

double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string TextOf(twval v) {
    EXPECT_TRUE(ValueIsString(v));
    return ValueCString(v);
}

// Same double, telling -0 from +0 and accepting NaN for NaN.
::testing::AssertionResult SameDouble(double expected, double actual) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    if (expected == actual && std::signbit(expected) == std::signbit(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << (std::signbit(expected) ? " (negative)" : "")
                                         << ", got " << actual << (std::signbit(actual) ? " (negative)" : "");
}

// ---- the decimal form ----

// The table pairs doubles with the texts Python's repr gives them, less a trailing ".0"
// (tools/gen-shortest-doubles): the same shortest digits and layout as {fmt}'s "{}", from an
// independent implementation. Random bit patterns, integers, powers of ten, subnormals and the
// neighbours of the layout thresholds.
TEST(NumberText, DecimalFormMatchesTheShortestDigitsTable) {
    std::ifstream in(TWVM_TEST_DATA "/shortest-doubles.txt");
    ASSERT_TRUE(in.is_open()) << "missing " << TWVM_TEST_DATA << "/shortest-doubles.txt";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hex, expected;
        fields >> hex >> expected;
        double x = FromBits(std::stoull(hex, nullptr, 16));
        char text[kDecimalTextCapacity];
        size_t length = FormatDecimal(x, text);
        ASSERT_EQ(std::string(text, length), expected) << "bits " << hex;
        ASSERT_EQ(std::strlen(text), length);
        checked++;
    }
    EXPECT_GT(checked, 0);
}

TEST(NumberText, DecimalFormOfSpecialValues) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {kNaN, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {0.0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        // Plain digits for exponents -4 to 15, the exponent form outside.
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998"},
        {1e15, "1000000000000000"},
        {1.5e16, "1.5e+16"},
        {0.0001, "0.0001"},
        {0.00009, "9e-05"},
        {1e-5, "1e-05"},
        {0.000001, "1e-06"},
        {9007199254740993.0, "9007199254740992"},
        {-1.5e300, "-1.5e+300"},
        {kMinSubnormal, "5e-324"},
        // The widest texts fit the documented capacity.
        {-0.00012345678901234567, "-0.00012345678901234567"},
        {-kMaxDouble, "-1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberToDecimalText(c.x), c.text);
        EXPECT_LT(std::strlen(c.text), kDecimalTextCapacity);
    }
}

// ---- the radix form ----

TEST(NumberText, RadixForm) {
    struct Case {
        double x;
        int radix;
        const char* text;
    };
    const Case cases[] = {
        {255, 16, "ff"},
        {-255, 16, "-ff"},
        {0.5, 2, "0.1"},
        {-0.5, 2, "-0.1"},
        {-1.5, 2, "-1.1"},
        {0, 2, "0"},
        {-0.0, 2, "0"},
        {36, 36, "10"},
        {-255.5, 16, "-ff.8"},
        {3.5, 8, "3.4"},
        {kNaN, 2, "NaN"},
        {kInf, 16, "Infinity"},
        {-kInf, 3, "-Infinity"},
        // Integers are written exactly, also beyond 2^53.
        {18446744073709551616.0, 16, "10000000000000000"},
        {9007199254740994.0, 7, "5350140446150306056"},
        {1e21, 36, "5v1j4f4ds79m9s"},
        {1e21, 3, "100010202110111202020110202012022202010121001"},
        // Power-of-two radices give the exact binary fraction.
        {0.1, 2, "0.0001100110011001100110011001100110011001100110011001101"},
        {0.1, 16, "0.1999999999999a"},
        // Other radices stop at the fewest digits that still read back as the same double.
        {0.5, 3, "0.1111111111111111111111111111111112"},
        {1.0 / 3, 3, "0.1"},
        {-1.0 / 3, 3, "-0.1"},
        {0.1, 3, "0.0022002200220022002200220022002201"},
        {0.5, 11, "0.5555555555555555"},
        {0.7, 5, "0.32222222222222222222222"},
        {0.9999999999999999, 3, "0.2222222222222222222222222222222221"},
        {123.456, 36, "3f.gez4w97ry"},
        {1e-7, 36, "0.000061oezo085tj"},
        {4503599627370495.5, 3, "210212120220220211102011121012020.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " in radix " << c.radix);
        EXPECT_EQ(FormatRadix(c.x, c.radix), c.text);
    }
}

TEST(NumberText, RadixFormOfExtremeValues) {
    // The largest double: 53 one bits and 971 zeros.
    EXPECT_EQ(FormatRadix(kMaxDouble, 2), std::string(53, '1') + std::string(971, '0'));
    // The smallest one, the longest text of all.
    EXPECT_EQ(FormatRadix(-kMinSubnormal, 2), "-0." + std::string(1073, '0') + "1");
    EXPECT_EQ(FormatRadix(kMinSubnormal, 36), "0." + std::string(207, '0') + "3");
    EXPECT_EQ(FormatRadix(kMinSubnormal, 3), "0." + std::string(677, '0') + "2");
}

// Every radix over values whose fractions never end in most radices: the text stays bounded,
// uses only the radix's digits, and its integer part reads back exactly.
TEST(NumberText, RadixFormStaysBoundedAndWellFormed) {
    const double values[] = {
        0.5,     1.0 / 3, 0.1,         -2.0 / 3,           kMinSubnormal,      1e-300, 2.2250738585072014e-308,
        123.456, 1e21,    -kMaxDouble, 4503599627370495.5, 0.9999999999999999, 1e300,  7.0 / 9,
        1e-7};
    for (double x : values) {
        for (int radix = 2; radix <= 36; radix++) {
            SCOPED_TRACE(::testing::Message() << x << " in radix " << radix);
            std::string text = FormatRadix(x, radix);
            ASSERT_LE(text.size(), 1077u);
            size_t start = text[0] == '-' ? 1 : 0;
            EXPECT_EQ(text[0] == '-', x < 0);
            size_t point = text.find('.');
            for (size_t i = start; i < text.size(); i++) {
                if (i == point) continue;
                ASSERT_GE(RadixDigitValue(static_cast<unsigned char>(text[i]), radix), 0) << text;
            }
            EXPECT_NE(text.back(), '.');
            std::string integerPart = text.substr(0, point);
            EXPECT_TRUE(SameDouble(std::trunc(x), ParseIntText(integerPart, radix))) << text;
        }
    }
}

TEST(NumberText, RadixOutsideTheRangeIsClamped) {
    EXPECT_EQ(FormatRadix(255, 1), "11111111");
    EXPECT_EQ(FormatRadix(71, 99), "1z");
}

// ---- toFixed, toExponential, toPrecision ----

TEST(NumberText, FixedForm) {
    struct Case {
        double x;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {1e21, 2, "1e+21"},
        {-1e21, 2, "-1e+21"},
        {1.005, 2, "1.00"},  // the double is just below 1.005
        {8.345, 2, "8.35"},  // and this one just above 8.345
        {1.5, 0, "2"},
        // Exact ties go to the even digit.
        {2.5, 0, "2"},
        {0.5, 0, "0"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {1.25, 1, "1.2"},
        {0.375, 2, "0.38"},
        {1.45, 1, "1.4"},  // below the tie in binary
        {kNaN, 2, "NaN"},
        {kInf, 2, "Infinity"},
        {-kInf, 0, "-Infinity"},
        // -0 and negative values that round to zero keep their sign.
        {-0.0, 2, "-0.00"},
        {-0.0, 0, "-0"},
        {-0.0001, 2, "-0.00"},
        {0, 0, "0"},
        {123.456, 0, "123"},
        {0.000001, 7, "0.0000010"},
        {99.995, 2, "100.00"},  // above the tie in binary; the carry runs into a new digit
        {9.96, 1, "10.0"},
        {1e20, 2, "100000000000000000000.00"},
        {-999999999999999900000.0, 0, "-999999999999999868928"},
        {0.1, 20, "0.10000000000000000555"},
        {kMinSubnormal, 3, "0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " with " << c.digits << " digits");
        EXPECT_EQ(FormatFixed(c.x, c.digits), c.text);
    }
    EXPECT_EQ(FormatFixed(1, 100), "1." + std::string(100, '0'));
    EXPECT_EQ(FormatFixed(0.1, 100),
              "0.1000000000000000055511151231257827021181583404541015625" + std::string(45, '0'));
    EXPECT_EQ(FormatFixed(-9.999999999999999e20, 100).size(), 1 + 21 + 1 + 100u);
}

// The fixed form is the C library's "%.*f" in the "C" locale (the locale tests run in), over
// doubles of every size below 1e21 and every digit count.
TEST(NumberText, FixedFormMatchesPrintf) {
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 3000; i++) {
        // Random mantissa and sign, exponents from 2^-80 to 2^68, plus exact ties of small values.
        uint64_t bits = next();
        double x = i % 3 == 0 ? std::ldexp(static_cast<double>(bits % 20001) - 10000, -static_cast<int>(bits % 5))
                              : FromBits((bits & 0x800FFFFFFFFFFFFFu) | (uint64_t{943 + (bits >> 52) % 149} << 52));
        int digits = static_cast<int>(next() % (i % 3 == 0 ? 5 : 101));
        char expected[256];
        std::snprintf(expected, sizeof expected, "%.*f", digits, x);
        ASSERT_EQ(FormatFixed(x, digits), expected) << x << " with " << digits << " digits";
    }
}

TEST(NumberText, ExponentialForm) {
    struct Case {
        double x;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {123.456, 2, "1.23e+2"},
        {0.00015, 1, "1.5e-4"},
        {kMinSubnormal, 2, "4.94e-324"},
        // Without a count: six fraction digits.
        {123.456, kNoFractionDigits, "1.234560e+2"},
        {1, kNoFractionDigits, "1.000000e+0"},
        {-1.5e-7, kNoFractionDigits, "-1.500000e-7"},
        {0.1 + 0.2, kNoFractionDigits, "3.000000e-1"},
        {1234567.5, kNoFractionDigits, "1.234568e+6"},
        {kMaxDouble, kNoFractionDigits, "1.797693e+308"},
        // Zeros have no sign.
        {-0.0, kNoFractionDigits, "0.000000e+0"},
        {-0.0, 2, "0.00e+0"},
        {0, 0, "0e+0"},
        // Exact ties go to the even digit.
        {1.25, 1, "1.2e+0"},
        {1.75, 1, "1.8e+0"},
        {-2.5, 0, "-2e+0"},
        {9.99, 1, "1.0e+1"},
        {1e21, 2, "1.00e+21"},
        {kMaxDouble, 0, "2e+308"},
        {-1.5e-7, 3, "-1.500e-7"},
        {kNaN, 2, "NaN"},
        {kInf, kNoFractionDigits, "Infinity"},
        {-kInf, 0, "-Infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " with " << c.digits << " digits");
        EXPECT_EQ(FormatExponential(c.x, c.digits), c.text);
    }
    EXPECT_EQ(FormatExponential(1, 100), "1." + std::string(100, '0') + "e+0");
}

TEST(NumberText, PrecisionForm) {
    struct Case {
        double x;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {12345, 2, "1.2e+4"},
        {0.000123, 2, "0.00012"},
        {1e21, 3, "1.00e+21"},
        {1.23456, 3, "1.23"},
        // Fewer digits than asked for are completed with zeros.
        {1.5, 5, "1.5000"},
        {100, 5, "100.00"},
        {0.5, 3, "0.500"},
        {-1.5, 3, "-1.50"},
        {1e-7, 3, "1.00e-7"},
        {0, 5, "0.0000"},
        {0, 1, "0"},
        {-0.0, 3, "0.00"},
        {123.456, 3, "123"},
        {123.456, 2, "1.2e+2"},
        {123456, 6, "123456"},
        {123456, 3, "1.23e+5"},
        {999.99, 3, "1.00e+3"},
        // The exponent form starts below 1e-4.
        {0.0001, 1, "0.0001"},
        {0.00001, 1, "1e-5"},
        {1.5e-6, 2, "1.5e-6"},
        {1e-7, 1, "1e-7"},
        // Exact ties go to the even digit.
        {2.5, 1, "2"},
        {0.125, 2, "0.12"},
        {-3.5, 1, "-4"},
        {kMinSubnormal, 3, "4.94e-324"},
        {kNaN, 3, "NaN"},
        {-kInf, 3, "-Infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " with precision " << c.precision);
        EXPECT_EQ(FormatPrecision(c.x, c.precision), c.text);
    }
    EXPECT_EQ(FormatPrecision(1, 100), "1." + std::string(99, '0'));
    EXPECT_EQ(FormatPrecision(0, 100), "0." + std::string(99, '0'));
    // 2^-40 has 28 significant digits.
    EXPECT_EQ(FormatPrecision(std::ldexp(1, -40), 100),
              "9.094947017729282379150390625" + std::string(72, '0') + "e-13");
}

// Whatever layout {fmt} picks and however many zeros it dropped, the text shows exactly the
// precision's number of significant digits and reads back as x rounded to them.
TEST(NumberText, PrecisionFormShowsThatManyDigits) {
    uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 3000; i++) {
        uint64_t bits = next();
        // Short decimal values (many dropped zeros, zero too) and finite doubles of every size.
        double x = i % 2 == 0
                       ? (static_cast<double>(bits % 2000) - 1000) * std::pow(10.0, static_cast<int>(bits % 41) - 20)
                       : FromBits(bits);
        if (!std::isfinite(x)) continue;
        int precision = 1 + static_cast<int>(next() % (i % 4 == 0 ? 100 : 20));
        std::string text = FormatPrecision(x, precision);
        SCOPED_TRACE(::testing::Message() << x << " with precision " << precision << ": " << text);
        int significant = 0;
        bool leading = true;
        for (char c : text.substr(0, text.find('e'))) {
            if (c < '0' || c > '9') continue;
            if (c != '0') leading = false;
            if (!leading || x == 0) significant++;
        }
        ASSERT_EQ(significant, precision);
        char expected[256];
        std::snprintf(expected, sizeof expected, "%.*e", precision - 1, x);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(expected, nullptr));
    }
}

TEST(NumberText, TrimExponentZeros) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"1e+02", "1e+2"},       {"1e+00", "1e+0"}, {"1e-07", "1e-7"}, {"1e+100", "1e+100"},
        {"1.5e+021", "1.5e+21"}, {"100", "100"},    {"10.5", "10.5"},  {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        TrimExponentZeros(text);
        EXPECT_EQ(text, c.after);
    }
}

TEST(NumberText, FormsAsStringValues) {
    EXPECT_EQ(TextOf(NumberToRadixText(255, 16)), "ff");
    EXPECT_EQ(TextOf(NumberToFixedText(1.005, 2)), "1.00");
    EXPECT_EQ(TextOf(NumberToExponentialText(123.456, 2)), "1.23e+2");
    EXPECT_EQ(TextOf(NumberToExponentialText(123.456, kNoFractionDigits)), "1.234560e+2");
    EXPECT_EQ(TextOf(NumberToFixedText(-0.0, 2)), "-0.00");
    EXPECT_EQ(TextOf(NumberToPrecisionText(1.5, 5)), "1.5000");
}

// ---- parseInt and parseFloat ----

TEST(NumberText, ParseIntText) {
    struct Case {
        std::string text;
        int32_t radix;  // 0: none given
        double value;
    };
    const Case cases[] = {
        {"0x1A", 0, 26},
        {"0X1a", 0, 26},
        {"0x1A", 10, 0},  // the x ends the digits
        {"0x1A", 16, 26},
        {"0x10", 8, 0},
        {"-0x10", 0, -16},
        {"12px", 0, 12},
        {"1e3", 0, 1},
        {"-0", 0, -0.0},
        {"10", 37, kNaN},
        {"10", 1, kNaN},
        {"10", -16, kNaN},
        {"", 0, kNaN},
        {"-", 0, kNaN},
        {"0x", 0, kNaN},
        {"0xg", 16, kNaN},
        {"+ 5", 0, kNaN},
        {"  \t\n\v\f\r42", 0, 42},
        {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\xEF\xBB\xBF-7", 0, -7},  // no-break, line separator, ideographic, BOM
        {std::string("\xE2\x80\x8B") + "7", 0, kNaN},               // a zero-width space is not white space
        {"zZ", 36, 35 * 36 + 35},
        {"101", 2, 5},
        {"2", 2, kNaN},
        {"-ff", 16, -255},
        // Long digit strings are rounded once, to the nearest double.
        {"1000000000000088", 16, 1152921504606847232.0},  // 2^60 + 256
        {"123456789012345678901234567890", 10, 1.2345678901234568e29},
        {"9007199254740993", 0, 9007199254740992.0},
        {"9007199254740995", 0, 9007199254740996.0},
        {"1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781715404589"
         "5351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586850845513394230458"
         "3236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
         0, kMaxDouble},
        {std::string(400, '9'), 10, kInf},
        {"-" + std::string(5000, '1'), 2, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text.substr(0, 40) << "\" radix " << c.radix);
        EXPECT_TRUE(SameDouble(c.value, ParseIntText(c.text, c.radix)));
    }
}

TEST(NumberText, ParseFloatText) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"3.14abc", 3.14},
        {".5", 0.5},
        {"-.5", -0.5},
        {"+.5", 0.5},
        {"5.", 5},
        {"-0", -0.0},
        {"00012", 12},
        {"1_000", 1},
        {"  -1.5e-3xyz", -0.0015},
        {"1.5E2", 150},
        {"1e", 1},
        {"1e+", 1},
        {".", kNaN},
        {"", kNaN},
        {"   ", kNaN},
        {"e5", kNaN},
        {"- 5", kNaN},
        // Reading stops at the first x of either case: no hexadecimal literals.
        {"0x10", 0},
        {"-0X1p3", -0.0},
        {"1e+x5", 1},
        {"12.5e1x", 125},
        {"x1", kNaN},
        // Beyond the largest double is not a number; below the smallest rounds.
        {"1e400", kNaN},
        {"-1e400", kNaN},
        {"1.7976931348623159e308", kNaN},
        {"1.7976931348623157e308", kMaxDouble},
        {"1e-400", 0},
        {"-1e-400", -0.0},
        {"2.4703282292062328e-324", kMinSubnormal},  // just above half the smallest: rounds up to it
        {"1e-320", 1e-320},
        // The words: infinities unless the text starts with a lower-case i.
        {"Infinity", kInf},
        {"-Infinity", -kInf},
        {"+Infinity", kInf},
        {"Infinityx", kInf},
        {"Inf", kInf},
        {"INFINITY", kInf},
        {"-inf", -kInf},
        {"+infinity", kInf},
        {"Infinit", kInf},  // the longest word read is "Inf"
        {"infinity", kNaN},
        {"inf", kNaN},
        {"iNF", kNaN},
        {"nan", kNaN},
        {"NaN", kNaN},
        {"-nan(0)", kNaN},
        {std::string("\xC2\xA0\xE2\x80\x83") + "inf", kNaN},  // after white space, still a lower-case i
        {std::string("\xC2\xA0\xE2\x80\x83") + "2", 2},
        {std::string{'4', '\0', '5'}, 4},  // a zero byte ends the literal
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"1" + std::string(400, '0') + "e-400", 1},
        {"0." + std::string(400, '0') + "1e400", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text.substr(0, 40) << '"');
        EXPECT_TRUE(SameDouble(c.value, ParseFloatText(c.text)));
    }
}

TEST(NumberText, ParseIntRadixArgument) {
    struct Case {
        const char* text;
        twval radix;
        double value;
    };
    const Case cases[] = {
        {"ff", BoxCString("16"), 255},
        {"0x1f", BoxInt32(16), 31},
        {"0x1f", BoxInt32(10), 0},
        // ToNumber first: NaN, zeros and the infinities leave the default, prefix included.
        {"0x10", kUndefined, 16},
        {"0x10", BoxDouble(kNaN), 16},
        {"0x10", BoxDouble(-0.0), 16},
        {"10", BoxInt32(0), 10},
        {"0x10", BoxDouble(kInf), 16},
        {"0x10", BoxDouble(-kInf), 16},
        {"0x10", BoxCString("abc"), 16},
        // Then ToInt32: a fraction truncates, 0.5 becomes 0 and keeps the default too; 2^32 + 16 is 16.
        {"0x10", BoxDouble(0.5), 16},
        {"17", BoxDouble(8.9), 15},
        {"ff", BoxDouble(4294967312.0), 255},
        {"10", BoxInt32(37), kNaN},
        {"10", BoxInt32(1), kNaN},
        {"10", BoxDouble(-16), kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\", case " << (&c - cases));
        twval args[] = {BoxCString(c.text), c.radix};
        EXPECT_TRUE(SameDouble(c.value, ValueDouble(JS_ParseInt(2, args))));
    }
}

TEST(NumberText, ParseFunctionsConvertTheirArguments) {
    twval hex = BoxCString("0x1f");
    EXPECT_TRUE(SameDouble(31, ValueDouble(JS_ParseInt(1, &hex))));
    // Numbers go through their text: 0.0000005 is "5e-07".
    twval small = BoxDouble(0.0000005);
    EXPECT_TRUE(SameDouble(5, ValueDouble(JS_ParseInt(1, &small))));
    twval large = BoxDouble(1.5e16);
    EXPECT_TRUE(SameDouble(1, ValueDouble(JS_ParseInt(1, &large))));
    EXPECT_TRUE(std::isnan(ValueDouble(JS_ParseInt(0, nullptr))));

    twval text = BoxCString("  2.5e3px");
    EXPECT_TRUE(SameDouble(2500, ValueDouble(JS_ParseFloat(1, &text))));
    twval number = BoxDouble(-1.5e300);
    EXPECT_TRUE(SameDouble(-1.5e300, ValueDouble(JS_ParseFloat(1, &number))));
    twval infinity = BoxDouble(-kInf);
    EXPECT_TRUE(SameDouble(-kInf, ValueDouble(JS_ParseFloat(1, &infinity))));
    twval boolean = kTrue;
    EXPECT_TRUE(std::isnan(ValueDouble(JS_ParseFloat(1, &boolean))));
    EXPECT_TRUE(std::isnan(ValueDouble(JS_ParseFloat(0, nullptr))));
}

// ---- percent-encoding ----

TEST(NumberText, PercentEncode) {
    struct Case {
        std::string text;
        const char* allowed;
        const char* encoded;
    };
    const Case cases[] = {
        {" ", kUriUnescaped, "%20"},
        {"\xC3\xA9", kUriUnescaped, "%C3%A9"},
        {"\xE2\x82\xAC", kUriUnescapedWithReserved, "%E2%82%AC"},
        {"aZ09-_.!~*'()", kUriUnescaped, "aZ09-_.!~*'()"},
        {";/?:@&=+$,#", kUriUnescapedWithReserved, ";/?:@&=+$,#"},
        {";/?:@&=+$,#", kUriUnescaped, "%3B%2F%3F%3A%40%26%3D%2B%24%2C%23"},
        {"100%", kUriUnescaped, "100%25"},
        {std::string("a\0b", 3), kUriUnescaped, "a%00b"},
        {"\xFF\x7F", kUriUnescaped, "%FF%7F"},
        {"", kUriUnescaped, ""},
        {"ab", nullptr, "%61%62"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncodeText(c.text, c.allowed), c.encoded);
    }
    EXPECT_EQ(TextOf(PercentEncode("a b", kUriUnescaped)), "a%20b");
}

}  // namespace
