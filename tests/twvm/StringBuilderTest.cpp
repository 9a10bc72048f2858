/*
 * Checks a growable text buffer through its public fields as well as its calls: how far capacity
 * jumps, where the closing zero sits, and what remains after a reset, a free or a handover to a
 * script string. Every test calls Init with the growth minimum before anything else. Text then
 * goes in through the appends, or by Reserve, a direct write and SetLength. It is read back as a C
 * string or turned into a script value, which also gives up the buffer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "twvm/Leaves.h"
#include "twvm/StringBuilder.h"

using namespace tw;

namespace {

// Goes by length, not by the closing zero, so a zero byte inside the text would show up in a
// comparison.
std::string Text(const StringBuilder& sb) { return std::string(sb.CStr(), static_cast<size_t>(sb.length)); }

TEST(StringBuilder, CapacityFollowsTheGrowthRule) {
    struct Case {
        const char* name;
        void (*fill)(StringBuilder&);
        int32_t capacity;
    };
    // The closing zero counts as needed room for appends: 20 bytes need 21, and half again,
    // rounded down, is 31. With 16 already there, 1 + 40 + 1 = 42 is more than the 24 that half
    // again would give, so 42 itself grows to 63. Reserve(100) gives 150, so there the zero is not
    // part of the sum.
    const Case cases[] = {
        {"one char", [](StringBuilder& sb) { sb.AppendChar('x'); }, 16},
        {"one byte", [](StringBuilder& sb) { sb.Append("x"); }, 16},
        {"20 bytes", [](StringBuilder& sb) { sb.Append(std::string(20, 'b').c_str()); }, 31},
        // 5 bytes into the last 5 free bytes still grows, by half again.
        {"exact fit grows", [](StringBuilder& sb) { sb.Append("0123456789").Append("12345"); }, 24},
        // When half again is too little: half again of what is needed.
        {"large append", [](StringBuilder& sb) { sb.Append("a").Append(std::string(40, 'b').c_str()); }, 63},
        {"14 chars fit",
         [](StringBuilder& sb) {
             for (int i = 0; i < 14; i++) sb.AppendChar('c');
         },
         16},
        {"15th char grows",
         [](StringBuilder& sb) {
             // 15 characters and the zero would fill all 16 bytes; an append grows at that point
             // instead of using the last byte.
             for (int i = 0; i < 15; i++) sb.AppendChar('c');
         },
         24},
        {"reserve", [](StringBuilder& sb) { sb.Reserve(100); }, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuilder sb;
        sb.Init(16);
        c.fill(sb);
        EXPECT_EQ(sb.capacity, c.capacity);
        ASSERT_NE(sb.data, nullptr);
        EXPECT_EQ(sb.data[sb.length], 0);
        sb.Free();
    }
}

TEST(StringBuilder, TextSurvivesGrowth) {
    StringBuilder sb;
    sb.Init(16);
    std::string expected;
    // The numbers and commas come to 690 bytes, so the buffer is replaced several times on the way
    // up from 16.
    for (int i = 0; i < 200; i++) {
        sb.AppendInt(i).AppendChar(',');
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(Text(sb), expected);
    EXPECT_EQ(std::strlen(sb.CStr()), expected.size());
    sb.Free();
}

TEST(StringBuilder, AppendNStopsAtLimitOrZero) {
    StringBuilder sb;
    sb.Init(512);
    sb.AppendN("name.txt", 4).Append(".png");
    EXPECT_STREQ(sb.CStr(), "name.png");
    EXPECT_EQ(sb.length, 8);
    sb.Clear();
    // The limit of 10 reaches past the text, so the copy ends at its zero; null sources and a
    // limit of 0 add nothing.
    sb.AppendN("ab", 10).AppendN(nullptr, 3).Append(nullptr).AppendN("xyz", 0);
    EXPECT_STREQ(sb.CStr(), "ab");
    EXPECT_EQ(sb.length, 2);
    sb.Free();
}

TEST(StringBuilder, AppendIntWritesDecimal) {
    // INT32_MIN has no positive counterpart in 32 bits, so negating it before taking digits would
    // overflow.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        StringBuilder sb;
        sb.Init(16);
        sb.AppendInt(value);
        EXPECT_STREQ(sb.CStr(), text);
        sb.Free();
    }
}

TEST(StringBuilder, EmptyTextAndResets) {
    StringBuilder sb;
    sb.Init(16);
    ASSERT_NE(sb.CStr(), nullptr);
    EXPECT_STREQ(sb.CStr(), "");

    sb.Append("first");
    // The old text is still readable through the returned pointer although length is already 0.
    // Compare it before the next call, since CStr then reads empty.
    EXPECT_STREQ(sb.ResetCStr(), "first");
    EXPECT_EQ(sb.length, 0);
    EXPECT_STREQ(sb.CStr(), "");
    sb.Append("second");
    EXPECT_STREQ(sb.CStr(), "second");

    sb.Clear();
    EXPECT_EQ(sb.length, 0);
    EXPECT_STREQ(sb.CStr(), "");
    // Reads the field directly: Clear itself leaves a zero at the front, without help from CStr.
    EXPECT_STREQ(sb.data, "");

    sb.Free();
    EXPECT_EQ(sb.data, nullptr);
    EXPECT_EQ(sb.capacity, 0);
    EXPECT_EQ(sb.length, 0);
    sb.Free();  // a second free is harmless
}

TEST(StringBuilder, ToStringValueTakesTheTextAndFreesTheBuffer) {
    StringBuilder sb;
    sb.Init(16);
    EXPECT_EQ(sb.ToStringValue(), BoxLeaf(VXString::Empty()));

    // AppendBytes goes by its count, so the zero byte becomes part of the text, five bytes in all.
    sb.Append("abc").AppendBytes("\0d", 2);
    twval s = sb.ToStringValue();
    ASSERT_TRUE(ValueIsString(s));
    EXPECT_EQ(ValueToStringLeaf(s)->View(), std::string("abc\0d", 5));
    // The buffer is gone, yet the builder takes the next append without a second Init.
    EXPECT_EQ(sb.data, nullptr);
    EXPECT_EQ(sb.length, 0);

    // Appending after a reset of the text leaves nothing of the old text in the string.
    sb.Append("old");
    sb.ResetCStr();
    EXPECT_EQ(sb.ToStringValue(), BoxLeaf(VXString::Empty()));
}

TEST(StringBuilder, AppendsItsOwnTextAcrossGrowth) {
    StringBuilder sb;
    sb.Init(16);
    sb.Append("0123456789");
    sb.Append(sb.CStr());  // the source buffer is replaced while appending
    EXPECT_STREQ(sb.CStr(), "01234567890123456789");
    sb.AppendN(sb.CStr() + 5, 3);
    EXPECT_STREQ(sb.CStr(), "01234567890123456789567");
    sb.Free();
}

TEST(StringBuilder, ReservedRoomKeepsSpaceForTheTerminator) {
    struct Case {
        int32_t minGrowth;
        const char* prefix;
        size_t reserve;
    };
    // Growth that lands exactly on text plus reserved bytes must still leave one byte for the zero.
    const Case cases[] = {{16, "0123456789", 14}, {0, "", 1}, {0, "", 0}, {16, "", 3}};
    // In the first case half again of 16 is 24, exactly 10 + 14, so capacity has to end up above
    // that. A growth minimum of 0 must still yield a buffer, even for 0 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reserve);
        StringBuilder sb;
        sb.Init(c.minGrowth);
        sb.Append(c.prefix);
        char* at = sb.Reserve(c.reserve);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at, sb.data + sb.length);
        EXPECT_GT(sb.capacity, sb.length + static_cast<int32_t>(c.reserve));
        std::memset(at, 'r', c.reserve);
        // Reserve leaves length alone; SetLength makes the written bytes part of the text and puts
        // the zero after them, which the strlen check relies on.
        sb.SetLength(sb.length + static_cast<int32_t>(c.reserve));
        EXPECT_EQ(Text(sb), std::string(c.prefix) + std::string(c.reserve, 'r'));
        EXPECT_EQ(std::strlen(sb.data), static_cast<size_t>(sb.length));
        sb.Free();
    }
}

// Reserve accepts the exact fit that makes an append grow: 2 + 13 + 1 is 16 and the block stays.
TEST(StringBuilder, ReserveWithinRoomDoesNotMove) {
    StringBuilder sb;
    sb.Init(16);
    sb.Append("ab");
    char* before = sb.data;
    char* at = sb.Reserve(13);  // 13 bytes and the zero fit in the 16
    EXPECT_EQ(sb.data, before);
    EXPECT_EQ(at, before + 2);
    EXPECT_EQ(sb.capacity, 16);
    sb.Free();
}

}  // namespace
