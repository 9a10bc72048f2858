/*
 * Checks typed access to buffers: values converted from numbers and texts, then written, read,
 * peeked, poked and filled at the edges of each buffer type. Most tests are tables that build a
 * fresh buffer for each row, fill it with a marker byte and compare the whole storage as hex
 * afterwards. In the largest table a row is a list of steps run on one buffer, and RunStep turns
 * each result into text so that status codes, numbers and strings share one column. Write and Read
 * align and move the cursor, while Peek, Poke and Fill take an offset and leave it alone.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/buffer/IBuffer.h"

namespace tw {
namespace {

// Covers the full size rather than the used size, so that stray writes show up.
std::string Hex(const IBuffer& b) {
    std::string hex;
    for (int32_t i = 0; i < b.size; ++i) hex += fmt::format("{:02x}", b.data[i]);
    return hex;
}

// What a read gives, as text: "fail -3", "'text'", or the number.
std::string Show(const BufferValue& v) {
    // Failure has to be asked about first: the checks below take the value to be real text or a
    // real number.
    if (v.Failed()) return fmt::format("fail {}", v.FailureCode());
    if (v.type == kBufferString || v.type == kBufferText) return "'" + v.text.value_or("<none>") + "'";
    // Real numbers print as the shortest decimal that reads back the same, which is what the
    // expected texts hold.
    if (v.type == kBufferF16 || v.type == kBufferF32 || v.type == kBufferF64) return fmt::format("{}", BufferValueReal(v));
    return fmt::format("{}", BufferValueInteger(v));
}

// One step on a buffer: a write, a read, a peek, a poke or a fill.
enum class Op { Write, WriteInt64, WriteText, Read, Peek, Poke, Fill, Resize };

// The number is a double for 64-bit writes too, which is exact for the whole numbers used here.
// For a resize, the offset holds the new size.
struct Step {
    Op op;
    uint32_t dataType = kBufferU8;
    double number = 0;
    const char* text = nullptr;
    int32_t offset = 0;  // peek, poke, fill, resize
    int32_t length = 0;  // fill
};

// Runs one step and returns its outcome as text, or an empty text for Poke and Fill, which report
// nothing.
std::string RunStep(IBuffer& b, const Step& s) {
    // The value is built for every step, though reads and resizes ignore it. A text wins over the
    // number. The 64-bit path matters for large u32 values: 3000000000 keeps its bits as b2d05e00
    // there, while a double beyond the signed 32-bit range is stored as 80000000.
    const BufferValue value = s.op == Op::WriteText || s.text != nullptr
                                  ? BufferValueOfText(s.dataType, s.text)
                              : s.op == Op::WriteInt64 ? BufferValueOfInt64(s.dataType, static_cast<int64_t>(s.number))
                                                       : BufferValueOfNumber(s.dataType, s.number);
    switch (s.op) {
        case Op::Write:
        case Op::WriteInt64:
        case Op::WriteText: return fmt::format("{}", b.Write(value));
        case Op::Read: return Show(b.Read(s.dataType));
        case Op::Peek: return Show(b.Peek(s.offset, s.dataType));
        case Op::Poke: b.Poke(s.offset, value); return "";
        // A stride of -1 packs the elements as closely as the alignment allows, and true zeroes
        // the gaps between them.
        case Op::Fill: b.Fill(s.offset, s.length, value, -1, true); return "";
        case Op::Resize: return fmt::format("{}", b.Resize(s.offset));
    }
    return "";
}

// The typed operations at the edges: alignment, growth, wrapping round the end with its phase,
// refusals, value conversions and reads past the end. Buffers start filled with 0xee unless they
// are grow buffers (whose new bytes are zero).
TEST(BufferTyped, EdgeCases) {
    const struct {
        const char* name;
        uint32_t type;
        // Growth doubles the size until the aligned value fits. With size 3, alignment 4 and
        // cursor 5, a u32 goes to 8 and ends at 12, so the size goes 3, 6, 12. An empty buffer
        // gets 4 bytes for a u32.
        int32_t size, alignment, cursor;
        // In a wrap buffer the stream position is aligned, not the byte index. With size 6 and
        // alignment 4, cursor 5 moves to stream position 8, which is byte 2 with phase 6 % 4 = 2;
        // the next value goes to position 12, which is byte 0 with phase 0.
        std::vector<Step> steps;
        // For writes this is the status: 0 when done, -1 for an unknown data type, -2 for no room.
        // Reads that fail show their code, such as -3 past the end.
        const char* outcome;  // of the last step
        // A string with no zero byte reads to the end and still steps over the missing terminator,
        // so from 1 in 3 bytes the cursor ends at 4 and the next read fails.
        int32_t cursorAfter, sizeAfter, phaseAfter;
        // Numbers are stored lowest byte first, so 0x01020304 shows as 04030201. A fill over
        // stream positions 4 to 8 of a 6-byte wrap buffer at alignment 2 puts elements at bytes 4,
        // 0 and 2, zeroes 5 and 1, and leaves byte 3 as ee.
        const char* bytes;
    } cases[] = {
        {"grow of 0 takes a u32 in 4 bytes", kBufferGrow, 0, 1, 0, {{Op::Write, kBufferU32, 0x01020304}},
         "0", 4, 4, 0, "04030201"},
        {"grow of 3 doubles once", kBufferGrow, 3, 1, 2, {{Op::Write, kBufferU32, -1}}, "0", 6, 6, 0, "0000ffffffff"},
        {"grow aligns the cursor, then grows", kBufferGrow, 3, 4, 5, {{Op::Write, kBufferU32, 7}}, "0", 12, 12, 0,
         "000000000000000007000000"},
        {"grow of 4, alignment 8, cursor 4", kBufferGrow, 4, 8, 4, {{Op::Write, kBufferU8, 9}}, "0", 9, 16, 0,
         "00000000000000000900000000000000"},
        {"alignment leaves the skipped bytes alone", kBufferFixed, 8, 4, 0,
         {{Op::Write, kBufferU8, 1}, {Op::Write, kBufferU32, 2}}, "0", 8, 8, 0, "01eeeeee02000000"},
        {"fixed refuses what does not fit", kBufferFixed, 6, 1, 0,
         {{Op::Write, kBufferU32, 1}, {Op::Write, kBufferU32, 2}}, "-2", 4, 6, 0, "01000000eeee"},
        {"wrap continues at byte 0", kBufferWrap, 8, 1, 6, {{Op::Write, kBufferU32, 0x04030201}}, "0", 2, 8, 0,
         "0304eeeeeeee0102"},
        {"wrap aligns past the end to byte 0", kBufferWrap, 8, 4, 6, {{Op::Write, kBufferU32, 0x04030201}}, "0", 4, 8,
         0, "01020304eeeeeeee"},
        {"wrap carries the phase", kBufferWrap, 6, 4, 5, {{Op::Write, kBufferU8, 1}}, "0", 3, 6, 2, "eeee01eeeeee"},
        {"wrap phase comes back to 0", kBufferWrap, 6, 4, 5, {{Op::Write, kBufferU8, 1}, {Op::Write, kBufferU8, 2}},
         "0", 1, 6, 0, "02ee01eeeeee"},
        {"wrap of no bytes refuses", kBufferWrap, 0, 4, 0, {{Op::Write, kBufferU8, 1}}, "-2", 0, 0, 0, ""},
        {"text has no zero byte", kBufferFixed, 4, 1, 0, {{Op::WriteText, kBufferText, 0, "ab"}}, "0", 2, 4, 0,
         "6162eeee"},
        {"string has one", kBufferFixed, 4, 1, 0, {{Op::WriteText, kBufferString, 0, "ab"}}, "0", 3, 4, 0,
         "616200ee"},
        {"string without a zero reads to the end", kBufferFixed, 3, 1, 1, {{Op::Read, kBufferString}}, "'\xee\xee'",
         4, 3, 0, "eeeeee"},
        {"and the next read fails", kBufferFixed, 3, 1, 1, {{Op::Read, kBufferString}, {Op::Read, kBufferU8}},
         "fail -3", 4, 3, 0, "eeeeee"},
        {"u32 of 4294967295", kBufferFixed, 4, 1, 0, {{Op::Write, kBufferU32, 4294967295.0}}, "0", 4, 4, 0,
         "00000080"},
        {"u32 of a 64-bit 3000000000", kBufferFixed, 4, 1, 0, {{Op::WriteInt64, kBufferU32, 3000000000.0}}, "0", 4, 4,
         0, "005ed0b2"},
        {"u32 reads back unsigned", kBufferFixed, 4, 1, 0, {{Op::Write, kBufferS32, -1}, {Op::Peek, kBufferU32}},
         "4294967295", 4, 4, 0, "ffffffff"},
        {"s16 reads back signed", kBufferFixed, 2, 1, 0, {{Op::Write, kBufferU16, 65535}, {Op::Peek, kBufferS16}},
         "-1", 2, 2, 0, "ffff"},
        {"bool stores 1", kBufferFixed, 1, 1, 0, {{Op::Write, kBufferBool, 1}}, "0", 1, 1, 0, "01"},
        {"a stored 5 reads back as 5", kBufferFixed, 1, 1, 0, {{Op::Poke, kBufferU8, 5}, {Op::Read, kBufferBool}},
         "5", 1, 1, 0, "05"},
        {"f16 of 2^-24 reads back", kBufferFixed, 2, 1, 0, {{Op::Poke, kBufferU16, 1}, {Op::Read, kBufferF16}},
         "5.960464477539063e-08", 2, 2, 0, "0100"},
        {"peek at the end: empty text", kBufferFixed, 10, 1, 0, {{Op::Peek, kBufferText, 0, nullptr, 10}}, "''", 0,
         10, 0, "eeeeeeeeeeeeeeeeeeee"},
        {"peek at the end: no u8", kBufferFixed, 10, 1, 0, {{Op::Peek, kBufferU8, 0, nullptr, 10}}, "fail -3", 0, 10,
         0, "eeeeeeeeeeeeeeeeeeee"},
        {"peek of a u32 at 7 fails", kBufferFixed, 10, 1, 0, {{Op::Peek, kBufferU32, 0, nullptr, 7}}, "fail -3", 0,
         10, 0, "eeeeeeeeeeeeeeeeeeee"},
        {"peek of a u32 at 6", kBufferFixed, 10, 1, 0, {{Op::Peek, kBufferU32, 0, nullptr, 6}}, "4008636142", 0, 10, 0,
         "eeeeeeeeeeeeeeeeeeee"},
        {"peek at a negative offset", kBufferFixed, 4, 1, 0, {{Op::Peek, kBufferU8, 0, nullptr, -1}}, "fail -1", 0, 4,
         0, "eeeeeeee"},
        {"wrap peek continues at 0", kBufferWrap, 4, 1, 0,
         {{Op::Poke, kBufferU16, 0x0201, nullptr, 3}, {Op::Peek, kBufferU16, 0, nullptr, 7}}, "513", 0, 4, 0,
         "02eeee01"},
        {"fixed poke past the end does nothing", kBufferFixed, 4, 1, 0, {{Op::Poke, kBufferU32, 1, nullptr, 1}}, "",
         0, 4, 0, "eeeeeeee"},
        {"resize below the cursor", kBufferFixed, 8, 1, 6, {{Op::Resize, 0, 0, nullptr, 6}}, "6", 0, 6, 0,
         "eeeeeeeeeeee"},
        {"fill of u8 at alignment 4", kBufferFixed, 10, 4, 0, {{Op::Fill, kBufferU8, 7, nullptr, 0, 10}}, "", 0, 10, 0,
         "07000000070000000700"},
        {"fill runs round a wrap buffer", kBufferWrap, 6, 2, 0, {{Op::Fill, kBufferU8, 7, nullptr, 4, 5}}, "", 0, 6, 0,
         "070007ee0700"},
        {"unknown data type", kBufferFixed, 4, 1, 0, {{Op::Write, 15, 1}}, "-1", 0, 4, 0, "eeeeeeee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.size, c.type, c.alignment);
        if (c.type != kBufferGrow) std::memset(b.data, 0xee, static_cast<size_t>(c.size));
        // Set directly, so a row can start beyond the size, as the one with cursor 5 in 3 bytes
        // does.
        b.cursor = c.cursor;
        std::string outcome;
        // Only the last outcome is kept; earlier steps show through the bytes, the cursor and the
        // phase.
        for (const Step& s : c.steps) outcome = RunStep(b, s);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(b.cursor, c.cursorAfter);
        EXPECT_EQ(b.size, c.sizeAfter);
        EXPECT_EQ(b.wrapPhase, c.phaseAfter);
        EXPECT_EQ(Hex(b), c.bytes);
        // Holds for every row: the used size never passes the size, even where the cursor does.
        EXPECT_LE(b.usedSize, b.size);
    }
}

TEST(BufferTyped, HalfFloats) {
    const double nan = -std::numeric_limits<double>::quiet_NaN();  // scripts hold NaN with the sign bit set
    // The rows sit at the limits of the format. 65504 is the largest finite half, and 65520,
    // halfway to 65536, already rounds to infinity. 2^-24 is the smallest half above 0, and 1e-8
    // is less than half of that, so it becomes 0. The sign is kept even for zero.
    const struct {
        double number;
        uint16_t half;
    } cases[] = {
        {1.0, 0x3C00},   {65504, 0x7BFF}, {65520, 0x7C00},   {70000, 0x7C00},   {1e-8, 0},
        {-0.0, 0x8000},  {nan, 0xFE00},   {-2.5, 0xC100},    {1e300, 0x7C00},   {6.103515625e-05, 0x0400},
        {std::ldexp(1.0, -24), 0x0001},   {std::ldexp(1.0, -15), 0x0200},       {1.0009765625, 0x3C01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(BufferValueOfNumber(kBufferF16, c.number).payload, c.half);
    }
    // Widening is exact for every half that is not a NaN, and NaNs stay NaNs.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = HalfToFloat(static_cast<uint16_t>(h));
        uint32_t bits;
        // Copies the bits out, because FloatToHalf takes the float's bit pattern and not the
        // float.
        std::memcpy(&bits, &f, sizeof bits);
        if (std::isnan(f)) {
            // Only an exponent of all ones with a nonzero fraction may widen to a NaN. Such halves
            // skip the comparison below, as their exact bits need not come back.
            ASSERT_TRUE((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) << h;
            continue;
        }
        ASSERT_EQ(FloatToHalf(bits), h) << h;
    }
}

TEST(BufferTyped, NumberConversions) {
    const struct {
        uint32_t type;
        double number;
        // The payload is 64 bits wide and can hold more than the type stores. -7.9 is cut towards
        // zero to -7 and kept as 32 bits with zeros above. Out of range, s32 gives 0x80000000 and
        // u64 gives 2^63, but infinity and NaN become 0 for s32.
        uint64_t payload;
    } cases[] = {
        {kBufferU8, 300, 300},  // the low byte is what is stored
        {kBufferS32, -7.9, static_cast<uint32_t>(-7)},
        {kBufferS32, 3e9, 0x80000000u},
        {kBufferS32, std::numeric_limits<double>::infinity(), 0},
        {kBufferS32, std::nan(""), 0},
        {kBufferF32, 1e300, 0x7F800000u},
        {kBufferF32, -3.4028235e38, 0xFF7FFFFFu},  // above the largest float, rounds to it
        {kBufferBool, 0.5, 0},  // the runtime's boolean conversion: above one half
        {kBufferBool, 0.75, 1},
        {kBufferBool, std::nan(""), 0},
        {kBufferU64, -1, ~uint64_t{0}},
        {kBufferU64, 1e30, uint64_t{1} << 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("type {} of {}", c.type, c.number));
        EXPECT_EQ(BufferValueOfNumber(c.type, c.number).payload, c.payload);
    }
    Buffer_Standard b(2, kBufferFixed, 1);
    ASSERT_EQ(b.Write(BufferValueOfNumber(kBufferU8, 300)), 0);
    // 300 is 0x12c, and its low byte 0x2c is 44. The zero in the next byte shows that the rest of
    // the payload was not stored.
    EXPECT_EQ(b.data[0], 44);
    EXPECT_EQ(b.data[1], 0);
}

// Positions are 64-bit: cursors near INT32_MAX with large alignments neither wrap round nor write
// outside the block, and growth stops at what a buffer can hold.
TEST(BufferTyped, CursorsNearTheLimit) {
    Buffer_Standard fixed(16, kBufferFixed, 512);
    fixed.Seek(kBufferSeekStart, INT32_MAX);
    // Aligned to 512, the cursor 2147483647 becomes 2147483648, which no longer fits in an
    // int32_t. A position that wrapped to a negative number would pass a simple check against the
    // size.
    EXPECT_EQ(fixed.Write(BufferValueOfNumber(kBufferU32, 1)), kBufferWriteNoRoom);
    EXPECT_EQ(fixed.Read(kBufferU32).FailureCode(), kBufferReadPastEnd);
    // The refused calls must not leave an overflowed cursor behind.
    EXPECT_GE(fixed.cursor, 0);

    Buffer_Standard grow(16, kBufferGrow, 1);
    grow.Seek(kBufferSeekStart, INT32_MAX - 2);
    // The value would end at 2147483645 + 4 = 2147483649, beyond the largest size, so the write is
    // refused and the storage stays at 16 bytes.
    EXPECT_EQ(grow.Write(BufferValueOfNumber(kBufferU32, 1)), kBufferWriteNoRoom);
    EXPECT_EQ(grow.WriteBytes(kBufferU8, "abcd", 4), kBufferWriteNoRoom);
    EXPECT_EQ(grow.size, 16);

    // The alignment of a wrap buffer's stream far from the start.
    Buffer_Standard wrap(6, kBufferWrap, 512);
    wrap.Seek(kBufferSeekStart, INT32_MAX);
    EXPECT_EQ(wrap.Write(BufferValueOfNumber(kBufferU8, 5)), 0);
    // Wherever the far position lands, the cursor must come back inside the 6 bytes, and the phase
    // must stay below the alignment.
    EXPECT_LT(wrap.cursor, 6);
    EXPECT_LT(wrap.wrapPhase, 512);

    Buffer_Standard empty(0, kBufferWrap, 4);
    // A wrap buffer of size 0 has no byte to continue at, so reads and peeks fail, while Poke and
    // Fill do nothing.
    EXPECT_TRUE(empty.Read(kBufferU8).Failed());
    EXPECT_TRUE(empty.Peek(3, kBufferU8).Failed());
    empty.Poke(3, BufferValueOfNumber(kBufferU8, 1));
    empty.Fill(0, 10, BufferValueOfNumber(kBufferU8, 1), -1, true);
    EXPECT_EQ(empty.usedSize, 0);
}

// A default buffer has no storage until something is written.
TEST(BufferTyped, BufferWithoutStorage) {
    IBuffer b;
    // Offset 0 is the end of a buffer of size 0, and text peeked at the end is empty rather than a
    // failure.
    EXPECT_EQ(Show(b.Peek(0, kBufferText)), "''");
    // An unknown data type comes back as the type of the value.
    EXPECT_EQ(b.Peek(0, 15).type, 15u);
    EXPECT_TRUE(b.Read(kBufferU8).Failed());
    EXPECT_EQ(b.EncodeBase64(0, -1), "");
    EXPECT_EQ(b.CRC32(0, -1), 0xFFFFFFFFu);
    EXPECT_EQ(b.Write(BufferValueOfText(kBufferString, "hi")), 0);
    // "hi" and its zero byte take 3 bytes, yet the storage grows to 4; the used size counts the 3.
    EXPECT_EQ(b.size, 4);
    EXPECT_EQ(b.usedSize, 3);
    EXPECT_EQ(Show(b.Peek(0, kBufferString)), "'hi'");
}

// Unlike Write, this does not align the cursor, goes round no wrap buffer, and grows to twice the
// size or to what is needed, whichever is larger. Cursor 6 in 2 bytes needs 10, so the size
// becomes 10 and not 16.
TEST(BufferTyped, WriteBytes) {
    const struct {
        uint32_t type;
        int32_t size, cursor;
        int32_t result, cursorAfter, sizeAfter;
    } cases[] = {
        {kBufferFixed, 8, 2, 0, 6, 8},
        {kBufferFixed, 8, 6, -2, 6, 8},
        {kBufferWrap, 8, 6, -2, 6, 8},
        {kBufferGrow, 8, 6, 0, 10, 16},   // twice the size
        {kBufferGrow, 2, 6, 0, 10, 10},   // or what it takes
        {kBufferGrow, 0, 0, 0, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("type {} size {} cursor {}", c.type, c.size, c.cursor));
        // An alignment of 4 with a cursor of 2 or 6 would show up as a moved write if the cursor
        // were aligned.
        Buffer_Standard b(c.size, c.type, 4);
        b.cursor = c.cursor;
        EXPECT_EQ(b.WriteBytes(kBufferU8, "wxyz", 4), c.result);
        EXPECT_EQ(b.cursor, c.cursorAfter);
        EXPECT_EQ(b.size, c.sizeAfter);
        if (c.result == 0) {
            // The bytes must start exactly at the old cursor.
            EXPECT_EQ(std::memcmp(b.data + c.cursor, "wxyz", 4), 0);
            EXPECT_EQ(b.usedSize, c.cursorAfter);
        }
    }
    Buffer_Standard b(8, kBufferGrow, 1);
    // The type has to be u8: even s8, also one byte wide, is refused.
    EXPECT_EQ(b.WriteBytes(kBufferS8, "w", 1), kBufferWriteNotByte);
}

TEST(BufferTyped, FillStridesAndGaps) {
    const struct {
        const char* name;
        uint32_t type;
        // A length of -1 fills to the end of the buffer. A stride of -1 follows the value's own
        // size, while a stride of 3 puts elements at 0, 3 and 6 of 8 bytes.
        int32_t size, alignment, offset, length, stride;
        // Controls the bytes that no element covers, including those before the first one: offset
        // 2 at alignment 4 zeroes bytes 2 and 3 and starts at 4. The tail left by an element that
        // does not fit keeps its bytes either way.
        bool zeroGaps;
        BufferValue value;
        // The long wrap fill shows its last round. With stride 2, even stream positions hold 9 and
        // odd ones 0; the last five, 999998 to 1000002, fall on bytes 3, 4, 0, 1 and 2, which
        // gives 09 00 09 09 00.
        const char* bytes;
    } cases[] = {
        {"packed u16", kBufferFixed, 7, 1, 1, -1, -1, true, BufferValueOfNumber(kBufferU16, 0x0201), "ee010201020102"},
        {"unaligned offset opens with a gap", kBufferFixed, 8, 4, 2, -1, -1, true, BufferValueOfNumber(kBufferU8, 7),
         "eeee000007000000"},
        {"an element that does not fit is left out", kBufferFixed, 10, 4, 0, 10, -1, true,
         BufferValueOfNumber(kBufferU32, -1), "ffffffffffffffffeeee"},
        {"a stride places elements apart", kBufferFixed, 8, 1, 0, -1, 3, true, BufferValueOfNumber(kBufferU8, 7),
         "0700000700000700"},
        {"gaps keep their bytes without zeroing", kBufferFixed, 8, 1, 0, -1, 3, false,
         BufferValueOfNumber(kBufferU8, 7), "07eeee07eeee07ee"},
        {"a stride shorter than the value stores its first bytes", kBufferFixed, 6, 1, 0, -1, 2, true,
         BufferValueOfNumber(kBufferU32, 0x04030201), "010201020102"},
        {"texts repeat", kBufferFixed, 7, 1, 0, -1, -1, true, BufferValueOfText(kBufferString, "ab"), "616200616200ee"},
        {"an empty text fills nothing", kBufferFixed, 3, 1, 0, -1, -1, true, BufferValueOfText(kBufferText, ""),
         "eeeeee"},
        {"a negative offset on fixed does nothing", kBufferFixed, 3, 1, -1, -1, -1, true,
         BufferValueOfNumber(kBufferU8, 1), "eeeeee"},
        {"a negative offset on wrap counts from the end", kBufferWrap, 4, 1, -1, 2, -1, true,
         BufferValueOfNumber(kBufferU8, 1), "01eeee01"},
        {"a wrap fill many times round", kBufferWrap, 5, 1, 0, 1000003, 2, true, BufferValueOfNumber(kBufferU8, 9),
         "0900090900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.size, c.type, c.alignment);
        // No row uses a grow buffer, so all of them can take the marker byte.
        std::memset(b.data, 0xee, static_cast<size_t>(c.size));
        b.Fill(c.offset, c.length, c.value, c.stride, c.zeroGaps);
        EXPECT_EQ(Hex(b), c.bytes);
    }
}

TEST(BufferTyped, FastBuffersTakeBytesOnly) {
    Buffer_Fast b(2, kBufferFast, 1);
    EXPECT_EQ(b.Write(BufferValueOfNumber(kBufferS8, 1)), kBufferWriteNotByte);
    // 258 is 0x102, so the byte stored is 2, as the read further down shows.
    EXPECT_EQ(b.Write(BufferValueOfNumber(kBufferU8, 258)), 0);
    EXPECT_EQ(b.Write(BufferValueOfNumber(kBufferU8, 3)), 0);
    EXPECT_EQ(b.Write(BufferValueOfNumber(kBufferU8, 4)), kBufferWriteNoRoom);
    // Two bytes fill the buffer; the refused third write must not raise the used size.
    EXPECT_EQ(b.usedSize, 2);
    b.Seek(kBufferSeekStart, 0);
    // A read of the wrong type fails without moving the cursor, so the next read still gives the
    // first byte.
    EXPECT_EQ(b.Read(kBufferS8).FailureCode(), kBufferReadNotByte);
    EXPECT_EQ(Show(b.Read(kBufferU8)), "2");
    EXPECT_EQ(Show(b.Read(kBufferU8)), "3");
    EXPECT_EQ(b.Read(kBufferU8).FailureCode(), kBufferReadPastFastEnd);
    // A failed peek reads as the number 0.
    const BufferValue past = b.Peek(2, kBufferU8);
    EXPECT_FALSE(past.Failed());
    EXPECT_EQ(past.type, kBufferF64);
    EXPECT_EQ(BufferValueReal(past), 0.0);
    // Asking for a type other than u8 gives the same kind of numeric value, even at an offset
    // inside the buffer.
    EXPECT_EQ(b.Peek(0, kBufferU16).type, kBufferF64);
    b.Poke(1, BufferValueOfNumber(kBufferU8, 9));
    // One past the last byte: the poke is ignored, and the peek checks that the byte before it
    // still holds 9.
    b.Poke(2, BufferValueOfNumber(kBufferU8, 9));
    EXPECT_EQ(Show(b.Peek(1, kBufferU8)), "9");
}

}  // namespace
}  // namespace tw
