/*
 * Checks the buffer operations that work on an offset and a count: digests, copies, base64, zlib
 * compression, and saving and loading files. Expected digests come from feeding the expected
 * bytes, written out in order, to the MD5 and SHA-1 contexts directly, so the checks show which
 * range a buffer picked. Store fills the storage and sets the used size, and Content reads back
 * the full size, so bytes that an operation must leave alone are compared too. What happens at the
 * end of the storage depends on the buffer type: fixed cuts, grow enlarges, wrap goes on at byte
 * 0.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Md5.h"
#include "base/MemoryManager.h"
#include "base/Sha1.h"
#include "base/buffer/IBuffer.h"
#include "LogCapture.h"
#include "SaveAreaFixture.h"

namespace tw {
namespace {

// Each digest byte takes two lowercase digits with its leading zero, so 0x0a becomes "0a"; this is
// the form the buffer's MD5 is compared in.
std::string Md5Of(const std::string& bytes) {
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
    MD5_Final(&context);
    std::string hex;
    for (unsigned char byte : context.digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The hash is held in 32-bit words, so each gives eight digits. Without the zero padding, a word
// below 0x10000000 would shorten the text and no longer match.
std::string Sha1Of(const std::string& bytes) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, bytes.data(), static_cast<int32_t>(bytes.size()));
    SHA1_Result(&context);
    std::string hex;
    for (uint32_t word : context.intermediateHash) hex += fmt::format("{:08x}", word);
    return hex;
}

// The length is passed along, so zero bytes in the storage do not end the string.
std::string Content(const IBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.size); }

// A buffer holding `bytes`, all of them used.
void Store(IBuffer& b, const std::string& bytes) {
    // The bytes must fit in b.size, for a grow buffer as well: the copy goes straight into the
    // storage and nothing here enlarges it.
    std::memcpy(b.data, bytes.data(), bytes.size());
    b.UpdateUsedSize(static_cast<int64_t>(bytes.size()));
}

TEST(BufferRanges, DigestsOfWholeRanges) {
    Buffer_Standard wrap(10, kBufferWrap, 1);
    Buffer_Standard fixed(10, kBufferFixed, 1);
    Store(wrap, "0123456789");
    Store(fixed, "0123456789");
    // Round the end of a wrap buffer, cut at the end of the others.
    EXPECT_EQ(wrap.MD5(6, 8), Md5Of("67890123"));
    // Positions 6 to 9 are the last four bytes, so 4 of the 8 bytes asked for are digested, where
    // the wrap buffer goes on with 0123.
    EXPECT_EQ(fixed.MD5(6, 8), Md5Of("6789"));
    // Here -3 means 10 - 3 = 7, and the five bytes are 7, 8, 9, 0 and 1.
    EXPECT_EQ(wrap.SHA1(-3, 5), Sha1Of("78901"));  // negative offsets count back from the end
    // Without wrapping, a negative offset becomes 0, so the five bytes are the first five.
    EXPECT_EQ(fixed.SHA1(-3, 5), Sha1Of("01234"));
    // Offset 20 becomes 9, and a count of -1 takes the rest from there, which is one byte.
    EXPECT_EQ(fixed.CRC32(20, -1), fixed.CRC32(9, 1));  // the offset stops at the last byte
    // Many times round a small wrap buffer.
    Buffer_Standard small(3, kBufferWrap, 1);
    Store(small, "abc");
    std::string expected;
    // Byte i of the range sits at (1 + i) % 3, so the text starts "bca". As 200003 is 3 * 66667 +
    // 2, the range also ends partway through a round.
    for (int i = 0; i < 200003; ++i) expected += "abc"[(1 + i) % 3];
    EXPECT_EQ(small.MD5(1, 200003), Md5Of(expected));
    EXPECT_EQ(small.SHA1(1, 200003), Sha1Of(expected));

    Buffer_Standard abc(3, kBufferFixed, 1);
    Store(abc, "abc");
    // This is 0xcadbbe3d, the complement of the usual CRC-32 of "abc", 0x352441c2: the final
    // inversion is left out.
    EXPECT_EQ(abc.CRC32(0, -1), 3403398717u);
    // Literal digests check the hash code itself, which a comparison with Md5Of or Sha1Of cannot
    // do because both sides would share it.
    EXPECT_EQ(abc.MD5(0, -1), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(abc.SHA1(0, -1), "a9993e364706816aba3e25717850c26c9cd0d89d");

    Buffer_Standard empty(0, kBufferWrap, 1);
    // With no bytes at all the three differ: MD5 gives an empty string, SHA1 the digest of an
    // empty message, and CRC32 its starting value with all bits set.
    EXPECT_EQ(empty.MD5(0, 10), "");
    EXPECT_EQ(empty.SHA1(0, 10), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(empty.CRC32(5, 10), 4294967295u);
    // A count of 0 really is an empty range; -1 is the value that means the rest.
    EXPECT_EQ(abc.CRC32(0, 0), 4294967295u);
}

// The result is the offset just after the last byte written, or -1 when the copy is refused. Round
// a wrapping destination it is reduced by the size: three bytes at offset 6 of 4 go to 2, 3 and 0,
// and the result is 1.
TEST(BufferRanges, CopyIntoBuffer) {
    const struct {
        const char* name;
        uint32_t type;
        int32_t size;
        const char* source;
        // A count of -1 takes the whole source from sourceOffset on. Without wrapping, the source
        // offset stops at the last byte, so offset 9 in "abcd" copies "d".
        int32_t sourceOffset, count, destinationOffset;
        // The flags, not the buffer's type, are what the call is given for growing and wrapping.
        // When both sides wrap, "ab" from 1 for 7 bytes is "bababab"; in 3 bytes the later ones
        // overwrite the earlier and leave "bba".
        bool mayGrow, destinationWraps, sourceWraps;
        int32_t result;
        std::string content;
        // Once a copy has passed the end of a wrap buffer, the whole size counts as used, even
        // though the result is small again.
        int32_t used;
    } cases[] = {
        {"plain", kBufferFixed, 6, "abcd", 1, 2, 3, false, false, false, 5, "...bc.", 5},
        {"count defaults to all", kBufferFixed, 6, "abcd", 0, -1, 1, false, false, false, 5, ".abcd.", 5},
        {"cut at the destination's end", kBufferFixed, 6, "abcd", 0, -1, 4, false, false, false, 6, "....ab", 6},
        {"offset past the end", kBufferFixed, 6, "abcd", 0, -1, 6, false, false, false, -1, "......", 0},
        {"no destination bytes", kBufferFixed, 0, "abcd", 0, -1, 0, false, false, false, -1, "", 0},
        {"grows to fit exactly", kBufferGrow, 0, "abcd", 1, -1, 2, true, false, false, 5, std::string("\0\0bcd", 5), 5},
        {"source offset stops at its last byte", kBufferFixed, 3, "abcd", 9, -1, 0, false, false, false, 1, "d..",
         1},
        {"source wraps", kBufferFixed, 6, "abcd", 2, 5, 0, false, false, true, 5, "cdabc.", 5},
        {"source wraps many times", kBufferGrow, 0, "ab", -1, 9, 0, true, false, true, 9, "babababab", 9},
        {"destination wraps", kBufferWrap, 4, "abcdef", 0, 3, 6, false, true, false, 1, "c.ab", 4},
        {"only the last round stays", kBufferWrap, 4, "abcdefghij", 0, -1, 1, false, true, false, 3, "hijg", 4},
        {"both wrap", kBufferWrap, 3, "ab", 1, 7, 0, false, true, true, 1, "bba", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.size, c.type, 1);
        // Dots show which bytes the copy left alone. The grow rows start with no bytes, and the
        // gap before their destination offset must come out as zeros.
        if (c.type != kBufferGrow) std::memset(b.data, '.', static_cast<size_t>(c.size));
        const auto length = static_cast<int32_t>(std::strlen(c.source));
        EXPECT_EQ(CopyIntoBuffer(&b, c.source, length, c.sourceOffset, c.count, c.destinationOffset, c.mayGrow,
                                 c.destinationWraps, c.sourceWraps),
                  c.result);
        EXPECT_EQ(Content(b), c.content);
        EXPECT_EQ(b.usedSize, c.used);
        // The copy goes by offsets alone and must not move the cursor.
        EXPECT_EQ(b.cursor, 0);
    }
    Buffer_Standard b(4, kBufferGrow, 1);
    // An empty source and a missing destination are both refused with -1.
    EXPECT_EQ(CopyIntoBuffer(&b, "ab", 0, 0, -1, 0, true, false, false), -1);
    EXPECT_EQ(CopyIntoBuffer(nullptr, "ab", 2, 0, -1, 0, true, false, false), -1);
    EXPECT_EQ(CopyIntoBuffer(&b, "ab", 2, 0, -1, INT32_MAX - 1, true, false, false), -1);  // past what a buffer holds
    // The last copy would end at 2147483646 + 2 = 2147483648, one more than an int32_t holds. It
    // must be refused before the storage is resized.
    EXPECT_EQ(b.size, 4);

    // The fifth byte is the terminator that EXPECT_STREQ needs; the calls are told of 4 bytes, so
    // it must survive.
    char memory[5] = "....";
    EXPECT_EQ(CopyIntoMemory(memory, 4, "abc", 3, 0, -1, 2, true, false), 1);
    EXPECT_STREQ(memory, "c.ab");
    // Without wrapping, an offset equal to the size leaves no room for even one byte.
    EXPECT_EQ(CopyIntoMemory(memory, 4, "abc", 3, 0, -1, 4, false, false), -1);
}

TEST(BufferRanges, CopyToTakesTheSourcesWrap) {
    Buffer_Standard source(8, kBufferWrap, 1);
    Store(source, "01234567");
    Buffer_Standard destination(4, kBufferFixed, 1);
    // No wrap flag is passed: the source is a wrap buffer, so the range runs over bytes 6, 7, 0
    // and 1.
    source.CopyTo(6, 4, &destination, 0);
    EXPECT_EQ(Content(destination), "6701");
    // A destination of no bytes grows, whatever its type.
    Buffer_Standard empty(0, kBufferGrow, 1);
    source.CopyTo(2, 3, &empty, 1);
    // The literal is split because "\0234" would be read as the octal escape \023 followed by "4".
    EXPECT_EQ(Content(empty), std::string("\0" "234", 4));
    // Nothing to compare here: the call just has to return when there is no destination.
    source.CopyTo(0, 4, nullptr, 0);
}

TEST(BufferRanges, Base64OfTheUsedRange) {
    Buffer_Standard b(16, kBufferGrow, 1);
    Store(b, "hello");
    // The count of -1 stops at the used size, so the 11 unused bytes of the 16 are not encoded.
    EXPECT_EQ(b.EncodeBase64(0, -1), "aGVsbG8=");
    EXPECT_EQ(b.EncodeBase64(1, 2), "ZWw=");
    EXPECT_EQ(b.EncodeBase64(3, 10), "bG8=");  // cut at the used size
    Buffer_Standard unused(16, kBufferGrow, 1);
    EXPECT_EQ(unused.EncodeBase64(0, -1), "");

    const struct {
        const char* name;
        uint32_t type;
        int32_t size;
        const char* text;
        // The count limits decoded bytes, not characters: 2 stores "he" out of "hello". On the
        // wrap row, "hello" from offset 2 of 4 ends with "o" over "h", giving "lloe".
        int32_t offset, count;
        // False means that not one byte was decoded. Text that breaks off after some bytes still
        // succeeds with those; a lone last character carries 6 bits, too few for a byte.
        bool ok;
        std::string content;
    } cases[] = {
        {"into a grow buffer of no bytes", kBufferGrow, 0, "aGVsbG8=", 0, -1, true, "hello"},
        {"stops at a space", kBufferGrow, 0, "aGVs bG8=", 0, -1, true, "hel"},
        {"a lone last character gives nothing", kBufferGrow, 0, "aGVsb", 0, -1, true, "hel"},
        {"count and offset", kBufferFixed, 4, "aGVsbG8=", 1, 2, true, std::string("\0he\0", 4)},
        {"wrapping", kBufferWrap, 4, "aGVsbG8=", 2, -1, true, "lloe"},
        {"nothing to decode", kBufferGrow, 0, "*aGVs", 0, -1, false, ""},
        {"empty text", kBufferGrow, 0, "", 0, -1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard d(c.size, c.type, 1);
        EXPECT_EQ(d.DecodeBase64(c.text, c.offset, c.count), c.ok);
        EXPECT_EQ(Content(d), c.content);
    }
    Buffer_Standard d(4, kBufferGrow, 1);
    EXPECT_FALSE(d.DecodeBase64(nullptr, 0, -1));
}

TEST(BufferRanges, CompressAndDecompress) {
    Buffer_Standard b(64, kBufferGrow, 1);
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>('a' + i % 3);
    Store(b, text);
    int32_t length = 0;
    unsigned char* packed = b.Compress(4, 30, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed[0], 0x78);  // a zlib stream's header
    // The last argument hands the block to the buffer, so packed is not freed here.
    Buffer_Standard stream(packed, length, kBufferGrow, 1, true);
    // Decompress takes no range of its own, so the used size has to be set to the stream's length
    // first.
    stream.usedSize = length;
    int32_t unpackedLength = 0;
    unsigned char* unpacked = stream.Decompress(&unpackedLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), static_cast<size_t>(unpackedLength)), text.substr(4, 30));
    // The block that Decompress returns belongs to the caller.
    TW_FREE(unpacked);

    // More than the first block of output: 2 MiB of zeros from a few KiB of stream.
    Buffer_Standard zeros(2 << 20, kBufferFixed, 1);
    // The constructor has already zeroed the storage, so marking all of it as used is enough to
    // make the input.
    zeros.usedSize = zeros.size;
    packed = zeros.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    Buffer_Standard small(packed, length, kBufferFixed, 1, true);
    small.usedSize = length;
    unpacked = small.Decompress(&unpackedLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(unpackedLength, 2 << 20);
    EXPECT_EQ(std::count(unpacked, unpacked + unpackedLength, 0), unpackedLength);
    TW_FREE(unpacked);

    Buffer_Standard unused(16, kBufferGrow, 1);
    // The size is 16 but the used size is 0, and both directions return null for that.
    EXPECT_EQ(unused.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(unused.Decompress(&length), nullptr);
}

TEST(BufferRanges, DecompressFailuresAreLogged) {
    test::LogCapture log;
    Buffer_Standard b(8, kBufferFixed, 1);
    Store(b, "not zlib");
    // A starting value that is neither 0 nor a real length shows that a failure resets the length.
    int32_t length = -5;
    EXPECT_EQ(b.Decompress(&length), nullptr);
    EXPECT_EQ(length, 0);
    // A zlib header's first two bytes, read as one number, must divide by 31. Here "no" is 0x6e6f
    // = 28271, which leaves 30.
    EXPECT_EQ(log.Take(), "inflate failed with: -3, incorrect header check\n");

    // A stream cut short ends with zlib's buffer error.
    Buffer_Standard full(64, kBufferFixed, 1);
    Store(full, std::string(64, 'x'));
    unsigned char* packed = full.Compress(0, -1, &length);
    // A zlib stream ends with a four-byte checksum, so dropping three bytes leaves the data whole
    // but the stream unfinished.
    Buffer_Standard cut(packed, length - 3, kBufferFixed, 1, true);
    cut.usedSize = length - 3;
    EXPECT_EQ(cut.Decompress(&length), nullptr);
    EXPECT_EQ(log.Take(), "inflate failed with: -5, \n");
}

// Bad input: truncated and bit-flipped streams fail or inflate, and never read or write outside.
TEST(BufferRanges, DamagedStreamsNeverTouchOtherMemory) {
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(130);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(random() % 7 == 0 ? random() : 'a' + i % 5);
    Buffer_Standard source(static_cast<int32_t>(bytes.size()), kBufferFixed, 1);
    Store(source, bytes);
    int32_t length = 0;
    unsigned char* packed = source.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    test::LogCapture log;
    for (int round = 0; round < 400; ++round) {
        // Even rounds cut the stream to between 0 and length - 1 bytes; odd rounds keep its full
        // length.
        const int32_t n = round % 2 == 0 ? static_cast<int32_t>(random() % static_cast<uint32_t>(length)) : length;
        // The block is exactly as long as the stream, so a read past the end leaves the
        // allocation. A stream of 0 bytes still gets one byte.
        auto* damaged = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(std::max(n, 1)), false));
        std::memcpy(damaged, packed, static_cast<size_t>(n));
        // Rounds flip 0 to 3 bits by round % 4, so every fourth round is cut but not flipped. The
        // test of n also keeps the remainder from dividing by 0.
        for (int flips = round % 4; flips > 0 && n > 0; --flips) damaged[random() % n] ^= 1u << (random() % 8);
        Buffer_Standard b(damaged, n, kBufferFixed, 1, true);
        b.usedSize = n;
        int32_t out = 0;
        unsigned char* result = b.Decompress(&out);
        // Either outcome is allowed, since some damage still inflates; a result has to be freed in
        // each round.
        if (result != nullptr) {
            EXPECT_GE(out, 0);
            TW_FREE(result);
        }
    }
    // The rounds worked on copies, so the original stream was never handed to a buffer and is
    // freed here.
    TW_FREE(packed);
}

using BufferFiles = testing::SaveAreaTest;

TEST_F(BufferFiles, SaveWritesTheUsedRange) {
    Buffer_Standard b(16, kBufferGrow, 1);
    Store(b, "hello");
    // Five bytes must reach the file, not the 16 of the storage.
    ASSERT_TRUE(b.Save("out/all.bin", 0, -1));
    EXPECT_EQ(Saved("out/all.bin"), "hello");
    ASSERT_TRUE(b.Save("part.bin", 1, 3));
    EXPECT_EQ(Saved("part.bin"), "ell");
}

TEST_F(BufferFiles, LoadCopiesAFileRange) {
    PutSave("save.bin", "abcdef");
    // The same name exists in both places with different bytes; loading "bcd" below shows that the
    // save area comes before the bundle.
    PutBundle("save.bin", "shadowed");
    PutBundle("bundle.bin", "xyz");
    Buffer_Standard grow;
    // The arguments are the file offset, the count and the buffer offset: "bcd" goes to offset 2,
    // so the buffer grows to 5 bytes with two zeros in front.
    EXPECT_TRUE(grow.Load("save.bin", 1, 3, 2));
    EXPECT_EQ(Content(grow), std::string("\0\0bcd", 5));
    EXPECT_EQ(grow.cursor, 0);
    EXPECT_TRUE(grow.Load("bundle.bin", 0, -1, 0));
    // A shorter load does not shrink the buffer, so "cd" from the first load stays behind "xyz".
    EXPECT_EQ(Content(grow), "xyzcd");

    Buffer_Standard fixed(4, kBufferFixed, 1);
    EXPECT_TRUE(fixed.Load("save.bin", 0, -1, 9));  // nothing fits, yet the load succeeds
    EXPECT_EQ(fixed.usedSize, 0);
    Buffer_Standard wrap(4, kBufferWrap, 1);
    EXPECT_TRUE(wrap.Load("save.bin", 0, -1, 2));
    // Six bytes from offset 2 of 4 go to 2, 3, 0, 1, 2 and 3, so "ef" replaces "ab".
    EXPECT_EQ(Content(wrap), "cdef");

    EXPECT_FALSE(grow.Load("missing.bin", 0, -1, 0));
    // Names with a web scheme fail just like a missing file.
    EXPECT_FALSE(grow.Load("https://example.com/save.bin", 0, -1, 0));
    EXPECT_FALSE(grow.Load("http://example.com/save.bin", 0, -1, 0));
}

}  // namespace
}  // namespace tw
