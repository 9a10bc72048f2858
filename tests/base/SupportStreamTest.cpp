/*
 * Exercises a growable byte stream through its public fields as well as its calls, so exact
 * capacities and positions are part of what is pinned down. Reads and writes share one position,
 * and the capacity marks the end of the content, since no separate length is kept. Most tests
 * write, seek back and read again. Later ones cover hex text, borrowed memory, zlib blocks and
 * random input. Text returned by the stream belongs to the caller and goes back through TW_FREE.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/MemoryManager.h"
#include "base/Support_Stream.h"

namespace {

using namespace tw;

// Frees the stream's block at the end of a test.
struct Stream : SupportStream {
    explicit Stream(int32_t capacity = 0) { Init(capacity); }
    ~Stream() { Free(); }
};

// Copies the text before freeing it, and turns null into a visible marker so that a null result
// can be told from an empty one. The marker keeps the two apart in every string comparison below.
std::string Take(char* text) {
    std::string s = text ? text : "<null>";
    TW_FREE(text);
    return s;
}

std::vector<unsigned char> Compress(const std::string& data) {
    // compressBound gives the worst-case size. compress then overwrites length with the size
    // really used, and the vector is trimmed to that.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::vector<unsigned char> out(length);
    EXPECT_EQ(compress(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())), Z_OK);
    out.resize(length);
    return out;
}

// The new capacity is the larger of twice the old one and the end of the write. From 5, the first
// four bytes fit; eight more end at 12, which beats the doubled 10, so the capacity becomes 12.
TEST(SupportStream, GrowthDoublesOrFitsTheWrite) {
    const struct {
        int32_t initial;
        int32_t firstWrite;  // bytes of the first typed write
        int64_t capacityAfterFirst;
        int64_t capacityAfterSecond;  // after 8 more bytes
    } cases[] = {
        {0, 4, 4, 12},   // max(8, 12)
        {4, 4, 4, 12},   // full: max(8, 12)
        {12, 4, 12, 12}, // fits
        {5, 4, 5, 12},   // max(10, 12)
        {13, 4, 13, 13},
        {8, 8, 8, 16},   // max(16, 16)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        Stream s(c.initial);
        EXPECT_EQ(s.GetCapacity(), c.initial);
        if (c.firstWrite == 4) {
            s.WriteInt32(-2);
        } else {
            s.WriteInt64(-2);
        }
        EXPECT_EQ(s.capacity, c.capacityAfterFirst);
        s.WriteDouble(1.5);
        EXPECT_EQ(s.capacity, c.capacityAfterSecond);
        EXPECT_EQ(s.position, c.firstWrite + 8);
        s.Seek(0, 0);
        // The conditional widens the 32-bit result to 64 bits with its sign, so both branches
        // compare with -2.
        EXPECT_EQ(c.firstWrite == 4 ? s.ReadInt32() : s.ReadInt64(), -2);
        EXPECT_EQ(s.ReadDouble(), 1.5);
    }
}

TEST(SupportStream, ValuesAreLittleEndianAndGrowthIsZeroFilled) {
    Stream s(0);
    s.WriteInt32(0x01020304);
    s.WriteInt64(0x1122334455667788);
    const unsigned char expected[] = {4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    ASSERT_GE(s.capacity, 12);
    EXPECT_EQ(std::memcmp(s.bytes, expected, sizeof expected), 0);
    // A write past the end leaves zeros in the gap.
    s.Seek(20, 0);
    // The write ends at 24, twice the old capacity of 12. Bytes 12 to 19 come from growth alone
    // and were never written.
    s.WriteInt32(7);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(s.bytes[i], 0) << i;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the capacity, so -4 from
// the end of 10 gives 6. An unknown origin leaves the position alone and returns it.
TEST(SupportStream, SeekOrigins) {
    Stream s(10);
    EXPECT_EQ(s.Seek(3, 0), 3);
    EXPECT_EQ(s.Seek(2, 1), 5);
    EXPECT_EQ(s.Seek(-4, 2), 6);
    EXPECT_EQ(s.Seek(1, 7), 6);
}

TEST(SupportStream, ReadsAtTheEndGiveZeroAndStay) {
    Stream s(0);
    s.WriteInt32(5);
    // The write left the position at 4, which is also the capacity, so no bytes remain for any of
    // these reads.
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.position, 4);
    unsigned char byte = 0;
    EXPECT_EQ(s.ReadBytes(&byte, 1), 0);
    EXPECT_EQ(s.ReadBytes(nullptr, 1), 0);
}

TEST(SupportStream, TypedReadsAcrossTheCapacityTakeTheBytesLeft) {
    Stream s(0);
    const unsigned char data[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    s.WriteBytes(data, sizeof data);
    // Growth from nothing is exact, so the capacity ends right after the data and the short reads
    // below meet a real end.
    ASSERT_EQ(s.capacity, 10);
    s.Seek(8, 0);
    // Two bytes remain, 0x08 and 0x09. They fill the low end of the value and the missing high
    // bytes count as zero, giving 0x0908.
    EXPECT_EQ(s.ReadInt32(), 0x0908);
    EXPECT_EQ(s.position, 10);
    s.Seek(7, 0);
    EXPECT_EQ(s.ReadInt64(), 0x090807);
    EXPECT_EQ(s.position, 10);
    s.Seek(9, 0);
    double d = s.ReadDouble();
    uint64_t bits;
    // The bits are compared as an integer because a double with only its lowest byte set is too
    // tiny to check sensibly by value.
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, 0x09u);
    EXPECT_EQ(s.position, 10);
}

TEST(SupportStream, NegativePositionsNeitherReadNorWrite) {
    Stream s(8);
    // Seek stores a negative position as it is rather than clamping it to zero. The reads and
    // writes have to refuse it, and must leave both position and capacity unchanged.
    s.Seek(-3, 0);
    EXPECT_EQ(s.ReadInt32(), 0);
    s.WriteInt32(99);
    EXPECT_EQ(s.WriteBytes("ab", 2), 0);
    EXPECT_EQ(s.position, -3);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(Take(s.ToHexString()), "<null>");
}

TEST(SupportStream, BytesCopyWhatIsLeft) {
    Stream s(0);
    EXPECT_EQ(s.WriteBytes(nullptr, 4), 0);
    EXPECT_EQ(s.WriteBytes("abc", 0), 0);
    EXPECT_EQ(s.WriteBytes("abcdef", 6), 6);
    s.Seek(4, 0);
    // Zero-filled so that the two bytes copied below are followed by a terminator for the string
    // comparison.
    char out[8] = {};
    EXPECT_EQ(s.ReadBytes(out, 8), 2);
    EXPECT_STREQ(out, "ef");
    EXPECT_EQ(s.position, 6);
}

TEST(SupportStream, Strings) {
    Stream s(0);
    s.WriteString("hello");
    s.WriteString("");
    s.WriteString(nullptr);
    // A string is a four-byte length followed by its bytes without a terminator. Empty and null
    // text both write just a zero length, so they cannot be told apart when read back.
    EXPECT_EQ(s.position, 4 + 5 + 4 + 4);
    s.Seek(0, 0);
    EXPECT_EQ(Take(s.ReadString()), "hello");
    // A stored length of zero reads back as null, even where empty text was written.
    EXPECT_EQ(Take(s.ReadString()), "<null>");
    EXPECT_EQ(Take(s.ReadString()), "<null>");
    // Growth left a zero byte past the written extent: one byte of length, 0.
    ASSERT_EQ(s.capacity, 18);
    // Position 17 has one byte left before the capacity of 18. It is taken as a short length, and
    // being zero it gives null.
    EXPECT_EQ(Take(s.ReadString()), "<null>");
    EXPECT_EQ(s.position, 18);
    // Nothing left for the length: the empty text.
    EXPECT_EQ(Take(s.ReadString()), "");
}

TEST(SupportStream, StringLengthsAreCappedAtTheBytesLeft) {
    const struct {
        std::vector<unsigned char> bytes;
        std::string text;
        int64_t endPosition;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, "ab", 6},  // 0xFFFFFFFF + 1 must not wrap to 0
        {{0x10, 0, 0, 0, 'x', 'y', 'z'}, "xyz", 7},
        {{0x05, 0, 0, 0}, "", 4},                       // no text bytes at all
        {{0x02, 0}, "", 2},                              // a two-byte length; nothing follows
        {{0x03, 0, 0, 0, 'a', 0, 'b'}, std::string("a\0b", 3), 7},
    };
    for (const auto& c : cases) {
        Stream s(0);
        // The first write into an empty stream allocates exactly its size, so the capacity is the
        // end of the case's bytes.
        s.WriteBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        s.Seek(0, 0);
        char* text = s.ReadString();
        // A nonzero length gives allocated text even when no text bytes follow; null is kept for a
        // length of zero.
        ASSERT_NE(text, nullptr);
        // Compared by size rather than as a C string, because one case holds a zero byte in the
        // middle.
        EXPECT_EQ(std::string(text, c.text.size()), c.text);
        EXPECT_EQ(text[c.text.size()], '\0');
        TW_FREE(text);
        EXPECT_EQ(s.position, c.endPosition);
    }
}

TEST(SupportStream, HexTextRoundTrip) {
    Stream s(0);
    s.WriteInt32(-1);
    s.WriteDouble(0.1);
    s.WriteString("Az");
    const std::string hex = Take(s.ToHexString());
    // The text ends at the position, not at the capacity: 4 + 8 + 4 + 2 bytes give 36 digits,
    // though growth has already taken the capacity to 24. Each number appears lowest byte first.
    EXPECT_EQ(hex, "FFFFFFFF9A9999999999B93F02000000417A");

    Stream back(3);
    back.FromHexString(hex.c_str());
    // The old capacity of 3 is replaced by exactly the number of decoded bytes, and reading starts
    // again from the front.
    EXPECT_EQ(back.capacity, 18);
    EXPECT_EQ(back.position, 0);
    EXPECT_EQ(back.ReadInt32(), -1);
    EXPECT_EQ(back.ReadDouble(), 0.1);
    EXPECT_EQ(Take(back.ReadString()), "Az");

    Stream empty(4);
    EXPECT_EQ(Take(empty.ToHexString()), "<null>");
    // A position sought past the end covers only the bytes that exist.
    Stream shortStream(2);
    shortStream.WriteBytes("\x01\x02", 2);
    shortStream.Seek(100, 0);
    EXPECT_EQ(Take(shortStream.ToHexString()), "0102");
}

TEST(SupportStream, FromHexStringKeepsTheLeadingCompletePairs) {
    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0aFf", {0x0A, 0xFF}},
        {"0a1bZ3c4", {0x0A, 0x1B}},  // fifth character not a hex digit
        {"0a1b2", {0x0A, 0x1B}},     // a single trailing character
        {"0a1", {0x0A}},
        {"G0", {}},
        {"0G12", {}},
        {"0a 1b", {0x0A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Stream s(0);
        // Eight bytes of 0xFF are present beforehand, so leftovers would show up in the capacity
        // or in the bytes.
        s.WriteInt64(-1);
        s.FromHexString(c.text);
        // Stops the test on a mismatch, since the loop below indexes the stream's bytes by the
        // expected count. Decoding ends at the first bad or incomplete pair and does not resume
        // after it, so \"0a 1b\" yields one byte.
        ASSERT_EQ(s.capacity, static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(s.position, 0);
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(s.bytes[i], c.bytes[i]);
    }
    // The empty text changes nothing.
    Stream s(0);
    s.WriteInt32(1);
    s.FromHexString("");
    EXPECT_EQ(s.capacity, 4);
    EXPECT_EQ(s.position, 4);
}

TEST(SupportStream, ExternalBytesAreNeverFreedOrResized) {
    unsigned char mine[4] = {1, 2, 3, 4};
    // A plain SupportStream is used instead of the wrapper above, so each part calls Free itself.
    SupportStream s;
    s.external = true;
    s.bytes = mine;
    s.capacity = 4;
    // The position moves to the end of the borrowed four bytes, so the next write cannot fit in
    // them.
    s.Seek(0, 2);
    s.WriteInt32(5);  // needs room: the stream takes a block of its own
    EXPECT_FALSE(s.external);
    EXPECT_NE(s.bytes, mine);
    // The borrowed content is copied into the new block before the write lands at offset 4.
    EXPECT_EQ(s.bytes[0], 1);
    EXPECT_EQ(s.bytes[4], 5);
    s.Free();

    SupportStream t;
    t.external = true;
    t.bytes = mine;
    t.capacity = 4;
    t.FromHexString("AB");
    // Loading hex text replaces the buffer, so the first borrowed byte must still hold its old
    // value.
    EXPECT_EQ(mine[0], 1);
    EXPECT_EQ(t.bytes[0], 0xAB);
    t.Free();

    SupportStream u;
    u.external = true;
    u.bytes = mine;
    u.capacity = 4;
    // The array lives on this function's stack. Passing it to the allocator would be invalid, so
    // Free has to leave it alone.
    u.Free();
    EXPECT_EQ(mine[3], 4);
}

TEST(SupportStream, DecompressLeavesThePositionAfterItsBlock) {
    const std::string text(40000, 'k');  // more than two inflate windows
    const auto block = Compress(text + "end");
    Stream source(0);
    source.WriteInt32(777);
    source.WriteInt32(static_cast<int32_t>(block.size()));
    source.WriteBytes(block.data(), static_cast<int32_t>(block.size()));
    source.WriteInt32(12345);
    // Skips the leading number and stops on the length field, where Decompress begins to read.
    source.Seek(4, 0);

    SupportStream* out = SupportStream::Decompress(source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->position, 0);
    // The output's capacity may exceed the unpacked size, so the content is compared by its known
    // length.
    ASSERT_GE(out->capacity, static_cast<int64_t>(text.size() + 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->bytes), text.size() + 3), text + "end");
    SupportStream::Delete(out);
    // Four bytes of leading number, four of length, then the block. The number read next proves
    // that the position stopped exactly there.
    EXPECT_EQ(source.position, static_cast<int64_t>(8 + block.size()));
    EXPECT_EQ(source.ReadInt32(), 12345);
}

TEST(SupportStream, DecompressOfLengthZeroTakesTheWholeContent) {
    const auto block = Compress("whole");
    Stream source(0);
    source.WriteBytes(block.data(), static_cast<int32_t>(block.size()));
    // A read at the end gives zero without failing, and a zero length selects all bytes from the
    // start instead of none.
    source.Seek(0, 2);  // at the end: the length reads as 0
    SupportStream* out = SupportStream::Decompress(source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->bytes), 5), "whole");
    EXPECT_EQ(source.position, source.capacity);
    SupportStream::Delete(out);
}

TEST(SupportStream, DecompressErrorsGiveNull) {
    const auto good = Compress("some text to squeeze");
    // A zlib stream ends in a four-byte checksum, so dropping six bytes also cuts into the
    // compressed data.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 6);
    std::vector<unsigned char> corrupt = good;
    corrupt[0] = 0x00;  // not a zlib header
    const std::vector<unsigned char> cases[] = {truncated, corrupt, {}};
    for (const auto& c : cases) {
        Stream source(0);
        // For the empty case the length is zero, so the whole content is tried: the four zero
        // bytes of the length itself, which are no zlib header either.
        source.WriteInt32(static_cast<int32_t>(c.size()));
        source.WriteBytes(c.data(), static_cast<int32_t>(c.size()));
        source.Seek(0, 0);
        EXPECT_EQ(SupportStream::Decompress(source), nullptr);
        EXPECT_NE(source.bytes, nullptr) << "the source keeps its bytes";
    }
    // A length that claims more than is left takes what is left.
    Stream source(0);
    // The claimed length is cut to the bytes left, and those hold the complete block, so unpacking
    // succeeds.
    source.WriteInt32(0x7FFFFFFF);
    source.WriteBytes(good.data(), static_cast<int32_t>(good.size()));
    source.Seek(0, 0);
    SupportStream* out = SupportStream::Decompress(source);
    ASSERT_NE(out, nullptr);
    SupportStream::Delete(out);
    EXPECT_EQ(source.position, source.capacity);
}

// Bad input: random and mutated texts and blocks must give results, never out-of-bounds access.
TEST(SupportStream, FuzzedInputs) {
    // The fixed seed makes a failing round repeat exactly on the next run.
    std::mt19937 random(20261214);
    const auto good = Compress(std::string(5000, 'q') + "tail");
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes(random() % 48);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        if (round % 3 == 0) {
            // Mutations of a real block behind its length.
            bytes.assign(4, 0);
            // About one round in four of this kind gets a random length; the others keep the true
            // one, even when the block below is cut short.
            const uint32_t length = (random() % 4 == 0) ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(good.size());
            std::memcpy(bytes.data(), &length, 4);
            // The added one lets the prefix be anything from empty to the complete block.
            bytes.insert(bytes.end(), good.begin(), good.begin() + static_cast<long>(random() % (good.size() + 1)));
            // Up to three single-bit flips, all behind the four length bytes. The size check also
            // keeps the remainder from dividing by zero when no block bytes follow.
            for (int flips = random() % 4; flips > 0 && bytes.size() > 4; --flips)
                bytes[4 + random() % (bytes.size() - 4)] ^= static_cast<unsigned char>(1u << (random() % 8));
        }
        Stream s(0);
        s.WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        s.Seek(0, 0);
        // Many of these blocks fail to unpack, so Delete regularly receives null here.
        SupportStream::Delete(SupportStream::Decompress(s));

        // May land past the end when the random content is shorter than the offset.
        s.Seek(static_cast<int32_t>(random() % 8), 0);
        for (int i = 0; i < 4; ++i) TW_FREE(s.ReadString());

        std::string text(bytes.begin(), bytes.end());
        text = text.c_str();  // up to the first zero byte
        // Twenty-two of the 26 characters are hex digits, so texts often decode for a while before
        // a bad character stops them.
        for (auto& ch : text) ch = "0123456789abcdefABCDEFxZ \n"[static_cast<unsigned char>(ch) % 26];
        s.FromHexString(text.c_str());
        // Empty text leaves the stream as it was, so the bound of two characters per byte holds
        // only for the others.
        if (!text.empty()) {
            ASSERT_LE(2 * s.capacity, static_cast<int64_t>(text.size()));
        }
        // ToHexString covers the bytes before the position, so moving to the end makes it walk the
        // whole content.
        s.Seek(0, 2);
        TW_FREE(s.ToHexString());
    }
}

}  // namespace
