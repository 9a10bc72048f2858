/*
 * Checks the untyped base of a buffer: construction and alignment, seeking, resizing, and reading
 * and writing raw blocks. The tests put the cursor, the phase or the bytes straight into the
 * public fields to reach an edge, make a call, and then compare its result with the fields it
 * left. The cursor may stand beyond the size, so each operation has to deal with that by buffer
 * type: fixed stops, grow enlarges, wrap reduces the position by the size.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/buffer/IBuffer.h"

namespace {

using namespace tw;

// The range runs from `from` up to but not including `to`, and must lie within the storage, as
// nothing checks it.
std::string Bytes(const IBuffer& b, int32_t from, int32_t to) {
    return std::string(reinterpret_cast<const char*>(b.data) + from, static_cast<size_t>(to - from));
}

// A request is rounded up to a power of two, so 5 gives 8 and 257 gives 512. Requests of 512 and
// above give 1, while -1 gives 512.
TEST(Buffer, AlignmentRule) {
    const struct {
        int32_t requested, alignment;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {200, 256},
                 {256, 256}, {257, 512}, {300, 512}, {511, 512}, {512, 1}, {1024, 1}, {-1, 512}};
    for (const auto& c : cases) EXPECT_EQ(BufferAlignment(c.requested), c.alignment) << c.requested;
}

TEST(Buffer, SizedConstructorAlignsZeroFilledData) {
    // 300 is not a power of two, so the storage must follow the rounded value, 512, rather than
    // the request.
    for (int32_t alignment : {1, 4, 64, 300}) {
        Buffer_Standard b(10, kBufferGrow, alignment);
        const int32_t expected = BufferAlignment(alignment);
        EXPECT_EQ(b.alignment, expected);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % static_cast<uintptr_t>(expected), 0u);
        // The block has room for moving the start to an aligned address: 10 bytes at alignment 4
        // take 14.
        EXPECT_EQ(b.blockSize, 10u + static_cast<uint32_t>(expected));
        EXPECT_EQ(b.size, 10);
        EXPECT_EQ(b.cursor, 0);
        EXPECT_EQ(b.usedSize, 0);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(b.data[i], 0);
    }
    Buffer_Standard empty(0, kBufferGrow, 1);
    EXPECT_EQ(empty.size, 0);
    // Even a buffer of no bytes has a block, because the alignment is added to the size.
    EXPECT_NE(empty.data, nullptr);
}

TEST(Buffer, SeekKinds) {
    const struct {
        uint32_t type;
        // An offset from the end is subtracted: 2 gives 10 - 2 = 8, and -2 would give 12 but stops
        // at 10. An unknown kind leaves the cursor at 3. Only the wrap rows go round: 3 - 5 = -2
        // becomes 8.
        int32_t start, kind, offset, cursor;
    } cases[] = {
        {kBufferFixed, 3, kBufferSeekStart, 50, 50},   // no upper bound
        {kBufferFixed, 3, kBufferSeekStart, -5, 0},
        {kBufferFixed, 3, kBufferSeekRelative, -9, 0},
        {kBufferFixed, 3, kBufferSeekRelative, 40, 43},
        {kBufferFixed, 3, kBufferSeekEnd, 2, 8},
        {kBufferFixed, 3, kBufferSeekEnd, -2, 10},
        {kBufferFixed, 3, kBufferSeekEnd, 99, 0},
        {kBufferFixed, 3, 7, 5, 3},
        {kBufferWrap, 3, kBufferSeekRelative, 9, 2},
        {kBufferWrap, 3, kBufferSeekRelative, -5, 8},
        {kBufferWrap, 3, kBufferSeekRelative, -2000000000, 3 + 10 * 200000000 - 2000000000},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(10, c.type, 1);
        b.cursor = c.start;
        EXPECT_EQ(b.Seek(c.kind, c.offset), c.cursor) << c.type << " " << c.kind << " " << c.offset;
        EXPECT_EQ(b.cursor, c.cursor);
    }
    // A relative seek far past the end must neither overflow nor loop.
    Buffer_Standard b(10, kBufferFixed, 1);
    b.cursor = 2000000000;
    // The sum, 4000000000, does not fit in an int32_t, so the cursor stops at the largest value.
    EXPECT_EQ(b.Seek(kBufferSeekRelative, 2000000000), INT32_MAX);
    Buffer_Standard empty(0, kBufferWrap, 4);
    // With a size of 0 there is no position to wrap to, and the cursor stays at 0.
    EXPECT_EQ(empty.Seek(kBufferSeekRelative, -7), 0);
}

TEST(Buffer, RelativeSeekRoundAWrapBufferCarriesThePhase) {
    // Size 6, alignment 4: each trip forward adds 6 mod 4 = 2 to the phase.
    Buffer_Standard b(6, kBufferWrap, 4);
    b.cursor = 5;
    // 5 + 3 = 8 is byte 2 after one trip. Byte 2 plus phase 2 is 4, a multiple of 4 just as 8 is,
    // so alignment still follows the unbroken stream.
    EXPECT_EQ(b.Seek(kBufferSeekRelative, 3), 2);
    EXPECT_EQ(b.wrapPhase, 2);
    // 2 + 13 = 15 is byte 3 after two trips, and the phase is (2 + 2 * 2) % 4 = 2.
    EXPECT_EQ(b.Seek(kBufferSeekRelative, 13), 3);  // two trips
    EXPECT_EQ(b.wrapPhase, 2);
    EXPECT_EQ(b.Seek(kBufferSeekRelative, -4), 5);  // one trip back
    EXPECT_EQ(b.wrapPhase, 0);
    b.Seek(kBufferSeekStart, 1);
    EXPECT_EQ(b.wrapPhase, 0);
}

TEST(Buffer, ResizeKeepsThePrefixZeroesTheRestAndResetsACursorBeyondIt) {
    Buffer_Standard b(4, kBufferFixed, 8);
    b.WriteBlock("abcd", 1, 4);
    b.Resize(6);
    EXPECT_EQ(Bytes(b, 0, 6), std::string("abcd\0\0", 6));
    EXPECT_EQ(b.cursor, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 8, 0u);
    // 6 bytes plus the alignment of 8.
    EXPECT_EQ(b.blockSize, 14u);
    // Set by hand, so that the resize can be seen to clear it.
    b.wrapPhase = 3;
    b.Resize(3);
    EXPECT_EQ(b.size, 3);
    // The cursor was at 4, beyond the new size of 3, so it goes back to 0 instead of stopping at
    // the end; the used size is cut to 3.
    EXPECT_EQ(b.cursor, 0);
    EXPECT_EQ(b.wrapPhase, 0);
    EXPECT_EQ(b.usedSize, 3);
    EXPECT_EQ(Bytes(b, 0, 3), "abc");
}

TEST(Buffer, WriteBlockByType) {
    const struct {
        uint32_t type;
        int32_t size, cursor;
        // A wrap write that passes the end makes the whole size used. From cursor 7 in 3 bytes, W
        // goes to 1, X to 2, Y to 0 and Z over W at 1.
        int32_t written, cursorAfter, sizeAfter, usedAfter;
        const char* content;
    } cases[] = {
        {kBufferFixed, 10, 8, 2, 10, 10, 10, "........WX"},
        {kBufferGrow, 10, 8, 4, 12, 12, 12, "........WXYZ"},
        {kBufferWrap, 10, 8, 4, 2, 10, 10, "YZ......WX"},
        {kBufferFixed, 10, 10, 0, 10, 10, 0, ".........."},
        {kBufferGrow, 0, 0, 4, 4, 4, 4, "WXYZ"},
        {kBufferWrap, 3, 7, 4, 2, 3, 3, "YZX"},  // cursor 7 is 1 round the end
        {kBufferVBuffer, 10, 9, 1, 10, 10, 10, ".........W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("type {} size {} cursor {}", c.type, c.size, c.cursor));
        Buffer_Standard b(c.size, c.type, 1);
        std::memset(b.data, '.', static_cast<size_t>(c.size));
        b.cursor = c.cursor;
        // Two elements of 2 bytes make 4, and the result counts bytes, not elements.
        EXPECT_EQ(b.WriteBlock("WXYZ", 2, 2), c.written);
        EXPECT_EQ(b.cursor, c.cursorAfter);
        EXPECT_EQ(b.size, c.sizeAfter);
        EXPECT_EQ(b.usedSize, c.usedAfter);
        EXPECT_EQ(Bytes(b, 0, b.size), c.content);
    }
}

TEST(Buffer, WriteBlockWithNothingToWrite) {
    Buffer_Standard b(10, kBufferFixed, 1);
    b.cursor = 6;
    // A count of 0 writes nothing but still raises the used size to the cursor; a null source and
    // a negative element size also return 0.
    EXPECT_EQ(b.WriteBlock("ab", 1, 0), 0);
    EXPECT_EQ(b.usedSize, 6);  // only the used-size update
    EXPECT_EQ(b.WriteBlock(nullptr, 1, 2), 0);
    EXPECT_EQ(b.WriteBlock("ab", -1, 2), 0);
    Buffer_Standard wrap(0, kBufferWrap, 1);
    EXPECT_EQ(wrap.WriteBlock("ab", 1, 2), 0);
}

TEST(Buffer, BlockSizesBeyondThirtyTwoBitsDoNotWrap) {
    // 65536 x 65536 is 0 in 32-bit arithmetic: it must stay a large count, cut at the size.
    std::vector<char> source(16, 'q');
    Buffer_Standard fixed(10, kBufferFixed, 1);
    EXPECT_EQ(fixed.WriteBlock(source.data(), 65536, 65536), 10);
    fixed.Seek(kBufferSeekStart, 0);
    EXPECT_EQ(fixed.ReadBlock(source.data(), 65536, 65536), 10);
    // A grow buffer cannot hold more than 2^31 - 1 bytes: nothing is written.
    Buffer_Standard grow(4, kBufferGrow, 1);
    EXPECT_EQ(grow.WriteBlock(source.data(), 65536, 65536), 0);
    EXPECT_EQ(grow.size, 4);
}

TEST(Buffer, ReadBlockReadsUpToTheSize) {
    Buffer_Standard b(6, kBufferFixed, 1);
    // Written straight into the storage, so the used size stays 0.
    std::memcpy(b.data, "abcdef", 6);
    char out[16] = {};
    b.cursor = 4;
    EXPECT_EQ(b.ReadBlock(out, 1, 8), 2);  // the used size (0) does not limit it
    EXPECT_STREQ(out, "ef");
    EXPECT_EQ(b.cursor, 6);
    EXPECT_EQ(b.ReadBlock(out, 1, 1), 0);
    EXPECT_EQ(b.ReadBlock(nullptr, 1, 1), 0);

    Buffer_Standard w(6, kBufferWrap, 1);
    std::memcpy(w.data, "abcdef", 6);
    w.cursor = 10;
    std::memset(out, 0, sizeof out);
    // Cursor 10 is byte 4. Nine bytes run from there round the end, and (4 + 9) % 6 = 1 is the new
    // cursor.
    EXPECT_EQ(w.ReadBlock(out, 3, 3), 9);
    EXPECT_STREQ(out, "efabcdefa");
    EXPECT_EQ(w.cursor, 1);
    Buffer_Standard emptyWrap(0, kBufferWrap, 1);
    EXPECT_EQ(emptyWrap.ReadBlock(out, 1, 4), 0);
}

TEST(Buffer, WrappingConstructorTakesTheBytesAsTheyAre) {
    // These bytes live on the stack, so the buffer must be told with the last argument not to free
    // them.
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    {
        Buffer_Standard b(bytes, 5, kBufferFixed, 16, false);
        // The alignment is recorded and counted in the block size, 5 + 16 = 21, but the bytes are
        // not moved to meet it.
        EXPECT_EQ(b.data, bytes);
        EXPECT_EQ(b.alignment, 16);
        EXPECT_EQ(b.blockSize, 21u);
        char out[5];
        EXPECT_EQ(b.ReadBlock(out, 1, 5), 5);
    }
    EXPECT_EQ(bytes[4], 5);  // not freed
}

}  // namespace
