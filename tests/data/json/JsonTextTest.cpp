/*
 * Checks the JSON writer and reader at the level of single calls and exact bytes. Writer tests
 * issue start, key, value and end calls in document order, then compare the whole buffer. Reader
 * tests wrap a text in a VXString and parse it through one shared PlainJsonConverter, looking at
 * both the value and the validity flag. The round trip of doubles joins the two halves by feeding
 * the writer's output to the reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/JsonText.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

std::string Text(JsonOutput& buffer) { return std::string(buffer.GetString(), buffer.GetSize()); }

// {"a":[1,2],"b":"x"} through the writer.
std::string WriteSample(unsigned indent, const char* indentString = nullptr) {
    JsonOutput buffer;
    // Without an indent string the count of spaces applies. The length is measured only when there
    // is a string, since strlen must not be given null.
    ExtendedPrettyWriter w(buffer, indent, indentString, indentString ? std::strlen(indentString) : 0);
    w.StartObject();
    w.Key("a", 1);
    w.StartArray();
    w.Int(1);
    w.Int(2);
    w.EndArray();
    w.Key("b", 1);
    w.String("x", 1);
    w.EndObject();
    // Holds only once the outermost object is closed, so a missing end call would show here.
    EXPECT_TRUE(w.IsComplete());
    return Text(buffer);
}

TEST(JsonWriter, CompactAndIndentedLayouts) {
    // An indent of 0 drops the line breaks and also the space after each colon.
    EXPECT_EQ(WriteSample(0), "{\"a\":[1,2],\"b\":\"x\"}");
    EXPECT_EQ(WriteSample(2), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": \"x\"\n}");
    // An indent string replaces the count's spaces, once per level.
    EXPECT_EQ(WriteSample(4, "--"), "{\n--\"a\": [\n----1,\n----2\n--],\n--\"b\": \"x\"\n}");
}

TEST(JsonWriter, EmptyContainersStayOnOneLine) {
    JsonOutput buffer;
    ExtendedPrettyWriter w(buffer, 2);
    w.StartArray();
    // As elements, the empty containers still get their own line, indent and comma; only the space
    // between their brackets stays unbroken.
    w.StartObject();
    w.EndObject();
    w.StartArray();
    w.EndArray();
    w.EndArray();
    EXPECT_EQ(Text(buffer), "[\n  {},\n  []\n]");
}

TEST(JsonWriter, DoublesTakeTheShortestTextAndKeepAPoint) {
    // Whole numbers keep ".0" because the reader turns a bare 1 into an integer. Both sides of the
    // switch to exponents are covered: 0.000001 is written plainly and 1e-7 is not. Negative zero
    // keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},   {1, "1.0"},           {100, "100.0"},   {1e21, "1e21"},  {1e-7, "1e-7"},
        {-0.0, "-0.0"}, {0.000001, "0.000001"}, {123.456, "123.456"}, {-1.5e-7, "-1.5e-7"}, {0, "0.0"},
    };
    for (const auto& c : cases) {
        JsonOutput buffer;
        ExtendedPrettyWriter w(buffer, 0);
        EXPECT_TRUE(w.Double(c.value));
        EXPECT_EQ(Text(buffer), c.text) << c.value;
    }
    // Non-finite values write nothing, not even a separator.
    JsonOutput buffer;
    ExtendedPrettyWriter w(buffer, 0);
    w.StartArray();
    EXPECT_FALSE(w.Double(std::nan("")));
    EXPECT_FALSE(w.Double(INFINITY));
    // This becomes the first element, so a comma left by the refused doubles would show in front
    // of it.
    w.Int64(-5000000000);
    w.EndArray();
    EXPECT_EQ(Text(buffer), "[-5000000000]");
}

TEST(JsonWriter, EscapesControlBytesAndLeavesTheRestAlone) {
    JsonOutput buffer;
    ExtendedPrettyWriter w(buffer, 0);
    // The literal's 13 bytes and the added zero make 14. Only the size passed to String carries
    // that zero, which must come out as an escape and not end the text. The two UTF-8 bytes, the
    // slash and 0x7f pass unchanged.
    const std::string s = std::string("\x01\xc3\xa9\"\\/\x7f\b\t\n\f\r\x1f", 13) + std::string(1, '\0');
    w.String(s.data(), s.size());
    EXPECT_EQ(Text(buffer), "\"\\u0001\xc3\xa9\\\"\\\\/\x7f\\b\\t\\n\\f\\r\\u001F\\u0000\"");
}

TEST(JsonWriter, LongStringsAreEscapedWhole) {
    // Longer than the pieces the writer escapes at a time, with escapes across their edges.
    std::string text, expected = "\"";
    for (int i = 0; i < 50000; i++) {
        // Escapes of two and six bytes fall at steps of 7 and 11, so they meet piece edges at
        // varying offsets. Where both steps agree, as at 77, the newline wins.
        const char c = i % 7 == 0 ? '\n' : i % 11 == 0 ? '\x02' : static_cast<char>('a' + i % 26);
        text += c;
        expected += c == '\n' ? "\\n" : c == '\x02' ? "\\u0002" : std::string(1, c);
    }
    expected += "\"";
    JsonOutput buffer;
    ExtendedPrettyWriter w(buffer, 0);
    w.String(text.data(), text.size());
    EXPECT_EQ(Text(buffer), expected);
}

// ---- reader ----

PlainJsonConverter gPlain;

// Hands over the full size, so a zero byte inside the text reaches the reader.
twval Parse(const std::string& text, bool* valid) { return ParseJsonText(VXString::FromView(text), gPlain, valid); }

TEST(JsonReader, InvalidTextsReachTheConverterAsNull) {
    for (const char* text : {"", "   ", "[1,2,]", "{\"a\":1,}", "NaN", "/* c */ 1", "[1] [2]", "'a'", "01", "[", "{\"a\"}"}) {
        bool valid = true;
        EXPECT_EQ(Parse(text, &valid), kNull) << text;
        EXPECT_FALSE(valid) << text;
    }
}

TEST(JsonReader, NumbersBecomeInt32Int64OrDoubles) {
    bool valid = false;
    // The largest int32 stays an int32 and one more becomes an int64. The last number, 2^64 - 1,
    // is too big for int64 and becomes a double, rounded to 2^64.
    EXPECT_EQ(Parse("2147483647", &valid), BoxInt32(2147483647));
    EXPECT_TRUE(valid);
    EXPECT_EQ(UnboxInt64(Parse("2147483648", &valid)), 2147483648);
    EXPECT_EQ(UnboxInt64(Parse("-2147483649", &valid)), -2147483649);
    const twval huge = Parse("18446744073709551615", &valid);
    ASSERT_TRUE(ValueIsDouble(huge));
    EXPECT_EQ(ValueDouble(huge), 18446744073709551615.0);
    // A point or an exponent alone makes a double, even when the value is whole.
    for (const char* text : {"1.0", "1e2"}) EXPECT_TRUE(ValueIsDouble(Parse(text, &valid))) << text;
}

TEST(JsonReader, AnEmbeddedNulEndsTheText) {
    bool valid = false;
    // The count of 13 is 5 bytes of array, the zero and 7 of garbage; without it the std::string
    // would already end at the zero.
    const twval v = Parse(std::string("[1,2]\0garbage", 13), &valid);
    EXPECT_TRUE(valid);
    VXArray* array = ValueAs<VXArray>(v);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Length(), 2u);
}

TEST(JsonReader, DuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
    bool valid = false;
    VXObjectBase* o = ValueToObjectOrNull(Parse("{\"a\":1,\"b\":2,\"a\":3}", &valid));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetPropertyByName("a"), BoxInt32(3));
    // The third member overwrites the 1 under "a" and adds no key, so two remain, with "a" still
    // ahead of "b".
    ASSERT_EQ(o->OwnAtoms().size(), 2u);
    EXPECT_STREQ(AtomName(o->OwnAtoms()[0]), "a");
}

// Every double written reads back as the same bits (the default fast path of the library misreads
// about one in seven in [0, 1000)).
TEST(JsonReader, WrittenDoublesReadBackExactly) {
    std::mt19937_64 random(54);
    std::uniform_real_distribution<double> hundreds(0, 1000);
    // Includes the smallest subnormal, the largest finite and the smallest normal double.
    std::vector<double> values = {903.6040261939943, 5e-324, 1.7976931348623157e308, 0.1, 2.2250738585072014e-308};
    for (int i = 0; i < 20000; i++) values.push_back(hundreds(random));
    for (int i = 0; i < 2000; i++) {
        double d;
        uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
        // Random bits reach every exponent, but they can also form NaN or infinity, which the
        // writer refuses.
        if (std::isfinite(d)) values.push_back(d);
    }
    int failures = 0;
    for (double d : values) {
        JsonOutput buffer;
        ExtendedPrettyWriter w(buffer, 0);
        w.Double(d);
        bool valid = false;
        const twval back = Parse(Text(buffer), &valid);
        // A result that is not a double becomes NaN, which cannot match a finite value and so
        // counts as a failure.
        const double read = ValueIsDouble(back) ? ValueDouble(back) : std::nan("");
        // Comparing bytes tells -0.0 from 0.0, which == would not. Every mismatch is counted, but
        // only the first five are printed.
        if (std::memcmp(&read, &d, sizeof d) != 0 && failures++ < 5) ADD_FAILURE() << Text(buffer);
    }
    EXPECT_EQ(failures, 0);
}

TEST(JsonReader, NestingTooDeepIsInvalidText) {
    bool valid = true;
    EXPECT_EQ(Parse(std::string(1000000, '['), &valid), kNull);
    EXPECT_FALSE(valid);
    // Balanced, unlike the text above, so its depth is the only reason to refuse it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(Parse(deep, &valid), kNull);
    EXPECT_FALSE(valid);
    // Brackets inside strings do not count.
    const std::string quoted = "[\"" + std::string(100000, '[') + "\\\"\"]";
    Parse(quoted, &valid);
    EXPECT_TRUE(valid);
    // The limit itself is still accepted.
    const std::string fits = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    Parse(fits, &valid);
    EXPECT_TRUE(valid);
}

}  // namespace
