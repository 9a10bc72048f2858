/*
 * Checks the hex text form of ds values in both directions. DsTextWriter turns a header and values
 * into little-endian bytes shown as hex digits, and DsTextReader walks such a text with a cursor,
 * so each read depends on how many bytes the reads before it used up. The value mode, chosen from
 * the header by DsModeForHeader, decides which kinds have a payload that is read. Broken or short
 * input gives zeros, undefined or shorter text rather than an error, and LogCapture shows which
 * kinds are reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/DsText.h"
#include "LogCapture.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

// The header is an int32, four bytes or eight hex digits, so the cut leaves a text that starts
// with the kind code.
std::string HexOf(const twval& value) {
    DsTextWriter writer(302);
    writer.Value(value);
    return writer.Hex().substr(8);  // past the header
}

TEST(DsText, WritesTheListExampleByteForByte) {
    DsTextWriter writer(302);
    writer.Int32(2);
    writer.Value(BoxDouble(1));
    writer.Value(BoxCString("ab"));
    // In order: 302 is 0x12E and gives 2E010000, the count 2 gives 02000000, the number is code 1
    // with eight bytes of 1.0, and the string is code 2, length 2 and the bytes 61 62.
    EXPECT_EQ(writer.Hex(), "2E0100000200000001000000000000000000F03F02000000020000006162");
    EXPECT_STREQ(ValueCString(writer.Text()), writer.Hex().c_str());
}

TEST(DsText, WritesEachKindWithItsPayload) {
    struct Case {
        const char* what;
        twval value;
        const char* hex;
    };
    // Every kind starts with a four-byte code, and payloads are stored low byte first: -255 is
    // 0xFFFFFFFFFFFFFF01, so its first byte is 01.
    const Case cases[] = {
        {"number", BoxDouble(-2), "0100000000000000000000C0"},
        {"empty string", BoxCString(""), "0200000000000000"},
        {"int32", BoxInt32(-1), "04000000FFFFFFFF"},
        {"int64", BoxInt64(-255), "0700000001FFFFFFFFFFFFFF"},
        {"undefined", kUndefined, "05000000"},
        {"true as a real", kTrue, "09000000000000000000F03F"},
        {"false as a real", kFalse, "090000000000000000000000"},
        {"null: its code alone", kNull, "08000000"},
        {"unset: its code alone", kUnset, "0A000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexOf(c.value), c.hex) << c.what;
}

TEST(DsText, UnsupportedKindsAreLoggedAtTheDetailLevel) {
    test::LogCapture log;
    // The text is dropped on purpose; only the log line counts. Null still gets its code written,
    // as the case table above shows.
    HexOf(kNull);
    EXPECT_EQ(log.Take(), "Attempting to WriteValue for unsupported type 8\n");
    DsTextReader reader("0B000000");
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);
    EXPECT_EQ(log.Take(), "Attempting to ReadValue for unsupported type 11\n");
}

TEST(DsText, ReadsBackEachKind) {
    // Values of every kind in one stream; addresses read as undefined but their payload is
    // skipped, so the value after them still reads right.
    DsTextWriter writer(0);
    const twval object = BoxObject(NewEmptyObject());
    const twval values[] = {BoxDouble(2.5), BoxCString("text"), BoxInt32(7),     BoxInt64(1ll << 40), kTrue,
                            object,         BoxPtr(&writer),    kNull,           kUndefined,          BoxCString("")};
    for (const twval& v : values) writer.Value(v);
    // This last number is the check on all payload lengths: one byte too many or too few skipped
    // earlier would spoil it.
    writer.Value(BoxDouble(9));

    DsTextReader reader(writer.Hex().c_str());
    EXPECT_EQ(reader.Int32(), 0);
    EXPECT_EQ(ValueDouble(reader.Value(DsValueMode::kCurrent)), 2.5);
    EXPECT_STREQ(ValueCString(reader.Value(DsValueMode::kCurrent)), "text");
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), BoxInt32(7));
    const twval int64 = reader.Value(DsValueMode::kCurrent);
    ASSERT_EQ(ValueKind(int64), kKindInt64);
    EXPECT_EQ(Int64KindValue(int64), 1ll << 40);
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), BoxDouble(1));  // a boolean comes back a number
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);    // object
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);    // raw pointer
    // Null does not survive the round trip: its code is written, but it is read as undefined.
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);    // null
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);
    const twval empty = reader.Value(DsValueMode::kCurrent);
    ASSERT_TRUE(ValueIsString(empty));
    EXPECT_STREQ(ValueCString(empty), "");
    EXPECT_EQ(ValueDouble(reader.Value(DsValueMode::kCurrent)), 9.0);
    EXPECT_EQ(reader.BytesLeft(), 0);
}

TEST(DsText, AnyNaNReadsAsTheCanonicalNaN) {
    DsTextReader reader("01000000010000000000F0FF");  // a signalling NaN with its sign set
    const twval value = reader.Value(DsValueMode::kCurrent);
    ASSERT_TRUE(ValueIsDouble(value));
    EXPECT_TRUE(std::isnan(ValueDouble(value)));
    // NaN never equals NaN as a double, so this passes only because twval equality treats the two
    // boxed values as the same.
    EXPECT_EQ(value, BoxDouble(std::nan("")));
}

TEST(DsText, AStringIsTakenUpToItsFirstZeroByte) {
    // The length 3 covers the bytes 61 00 62; the text ends at the zero, giving "a" and not "ab".
    DsTextReader reader("02000000030000006100620000000000");
    EXPECT_STREQ(ValueCString(reader.Value(DsValueMode::kCurrent)), "a");
}

TEST(DsText, LegacyModeReadsNumbersAndStringsAndNoPayloadOfOtherKinds) {
    // An int32 of 5 in the old mode: its code gives undefined and the payload is not skipped, so
    // the next read takes the payload as a kind code.
    test::LogCapture log;
    // Read as codes: 4 gives undefined, its payload 5 is taken as the next code and gives
    // undefined, then code 1 reads the eight bytes of 3.0.
    DsTextReader reader("0400000005000000010000000000000000000840");
    EXPECT_EQ(reader.Value(DsValueMode::kLegacy), kUndefined);
    EXPECT_EQ(reader.Value(DsValueMode::kLegacy), kUndefined);  // code 5
    EXPECT_EQ(ValueDouble(reader.Value(DsValueMode::kLegacy)), 3.0);
    // The legacy mode stays silent about the kinds it does not read, unlike the current mode.
    EXPECT_EQ(log.Text(), "");
}

TEST(DsText, HexIsReadInEitherCaseUpToTheFirstBrokenPair) {
    struct Case {
        const char* text;
        int64_t bytes;
        int32_t first;
    };
    // A space or a lone last digit ends the reading but keeps the bytes before it. With the first
    // pair broken there are no bytes, and Int32 then gives 0.
    const Case cases[] = {
        {"2e010000", 4, 302}, {"2E010000", 4, 302}, {"2E010000 02000000", 4, 302},
        {"2E0100000", 4, 302}, {"", 0, 0},          {"2G010000", 0, 0},
    };
    for (const Case& c : cases) {
        DsTextReader reader(c.text);
        EXPECT_EQ(reader.BytesLeft(), c.bytes) << c.text;
        EXPECT_EQ(reader.Int32(), c.first) << c.text;
    }
}

TEST(DsText, ReadsPastTheEndGiveZerosEmptyTextsAndUndefined) {
    // The length says 5 but only the byte 61 is there, so the text is cut to what is left and the
    // cursor stands at the end.
    DsTextReader reader("020000000500000061");  // a five-byte string with one byte left
    EXPECT_STREQ(ValueCString(reader.Value(DsValueMode::kCurrent)), "a");
    EXPECT_EQ(reader.Int32(), 0);
    test::LogCapture log;
    EXPECT_EQ(reader.Value(DsValueMode::kCurrent), kUndefined);
    // Past the end the kind code itself reads as 0, which is why the log names type 0.
    EXPECT_EQ(log.Take(), "Attempting to ReadValue for unsupported type 0\n");
}

TEST(DsText, CountsAreCutToWhatTheTextCouldHold) {
    DsTextReader small("0100000000000000000000000000000000000000");  // 20 bytes
    EXPECT_EQ(small.Count(-5), 0);
    EXPECT_EQ(small.Count(3), 3);  // a text cut short still gives its lost values as undefined
    EXPECT_EQ(small.Count(INT32_MAX), DsTextReader::kMissingValuesKept);
    const std::string big(2 * 4 * 100000, '0');
    DsTextReader large(big.c_str());
    // The text holds 400,000 bytes, and a value takes at least four for its code, so no more than
    // 100,000 values could be in it.
    EXPECT_EQ(large.Count(INT32_MAX), 100000);
}

TEST(DsText, HeadersChooseTheValueMode) {
    DsValueMode mode = DsValueMode::kCurrent;
    // The first number is the header found, the next two are the current and the legacy header. A
    // header that matches neither is refused.
    EXPECT_TRUE(DsModeForHeader(301, 302, 301, mode));
    EXPECT_EQ(mode, DsValueMode::kLegacy);
    EXPECT_TRUE(DsModeForHeader(302, 302, 301, mode));
    EXPECT_EQ(mode, DsValueMode::kCurrent);
    EXPECT_FALSE(DsModeForHeader(102, 302, 301, mode));
}

}  // namespace
