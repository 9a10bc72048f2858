/*
 * Compares MD5, SHA-1 and Base64 with published vectors, then probes their edge cases. Md5Hex and
 * Sha1Hex take a context from reset through input to result, feeding the text in pieces, since the
 * digest must not depend on how the input is split. Encode and Decode size their buffers exactly
 * and check the terminator themselves, so tests that use them cover that as well. Where stray
 * writes matter, buffers are filled with 0xAA beforehand.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Md5.h"
#include "base/Sha1.h"

namespace {

using namespace tw;

// Hashes the text in pieces of the given size, which must be above 0 or the loop would not
// advance. An empty text makes no MD5_Update call at all.
std::string Md5Hex(const std::string& text, size_t piece) {
    MD5Context context;
    MD5_Init(&context);
    for (size_t at = 0; at < text.size(); at += piece) {
        // The last piece may be shorter: 80 bytes in pieces of 7 give 11 full ones and one of 3.
        const size_t n = std::min(piece, text.size() - at);
        MD5_Update(&context, text.data() + at, static_cast<uint32_t>(n));
    }
    MD5_Final(&context);
    std::string hex;
    for (unsigned char byte : context.digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// Prints each word as eight digits, highest first, which is the usual written form of the digest.
// Without the zero padding, a word with leading zeros would shorten the text.
std::string Sha1Words(const SHA1Context& context) {
    std::string hex;
    for (uint32_t word : context.intermediateHash) hex += fmt::format("{:08x}", word);
    return hex;
}

// Repeats go into the same context with no reset between them, so "a" with repeat 1000000 hashes
// as one message of a million bytes.
std::string Sha1Hex(const std::string& text, size_t piece, int repeat = 1) {
    SHA1Context context;
    SHA1_Reset(&context);
    for (int r = 0; r < repeat; ++r) {
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t n = std::min(piece, text.size() - at);
            SHA1_Input(&context, text.data() + at, static_cast<int32_t>(n));
        }
    }
    // This has to come before the words are read: until then they hold only the state after the
    // last full block, without padding and length.
    EXPECT_TRUE(SHA1_Result(&context));
    return Sha1Words(context);
}

TEST(Md5, TestSuiteOfTheStandard) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Whole, byte by byte and in pieces that straddle the 64-byte blocks.
    for (size_t piece : {size_t{1000}, size_t{1}, size_t{7}, size_t{63}}) {
        // The longest text has 80 bytes, so a piece size of 1000 passes it whole, while 63 splits
        // it into 63 and 17, with the second piece crossing the block end.
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("'{}' in pieces of {}", c.text, piece));
            EXPECT_EQ(Md5Hex(c.text, piece), c.digest);
        }
    }
}

TEST(Md5, PaddingAroundTheLengthBoundary) {
    // 55, 56 and 64 bytes put the length in the same block, force a second block, or follow a full one.
    EXPECT_EQ(Md5Hex(std::string(55, 'a'), 64), "ef1772b6dff9a122358552954ad0df65");
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fits, while 56 makes
    // 65 and spills over.
    EXPECT_EQ(Md5Hex(std::string(56, 'a'), 64), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
}

TEST(Sha1, TestsOfTheReferenceInterface) {
    const struct {
        const char* text;
        int repeat;
        const char* digest;
    } cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"0123456701234567012345670123456701234567012345670123456701234567", 10,
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row's text reaches 1000 bytes, so each repeat is a single SHA1_Input call.
        EXPECT_EQ(Sha1Hex(c.text, 1000, c.repeat), c.digest);
    }
    // A million "a" fed as one block and in odd pieces.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha1Hex(million, million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // 61 and 64 share no factor, so the block ends fall at ever different places within the
    // pieces.
    EXPECT_EQ(Sha1Hex(million, 61), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, InputAfterTheResultCorruptsTheContext) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&context));
    // A second result changes nothing.
    ASSERT_TRUE(SHA1_Result(&context));
    EXPECT_EQ(Sha1Words(context), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The result closes the message, so one more byte marks the context as corrupted, and asking
    // again then fails instead of returning the old digest.
    SHA1_Input(&context, "d", 1);
    EXPECT_TRUE(context.corrupted);
    EXPECT_FALSE(SHA1_Result(&context));
}

TEST(Sha1, EmptyInputLeavesTheContextAlone) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, "ab", 2);
    SHA1Context before = context;
    SHA1_Input(&context, "xyz", 0);
    // Compares the whole context, so the length counters and the pending block must be unchanged
    // too, not just the hash words.
    EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
    // Also after the result: a length of 0 is no input at all.
    ASSERT_TRUE(SHA1_Result(&context));
    SHA1_Input(&context, "xyz", 0);
    EXPECT_FALSE(context.corrupted);
}

TEST(Sha1, MessageLongerThanTheLengthFieldCorrupts) {
    SHA1Context context;
    SHA1_Reset(&context);
    // The length is counted in bits over two 32-bit fields. This sets it to 2^64 - 8, so one more
    // byte wraps it to 0; reaching that point by real input would take far too long.
    context.lengthLow = 0xFFFFFFF8u;
    context.lengthHigh = 0xFFFFFFFFu;
    SHA1_Input(&context, "a", 1);
    EXPECT_TRUE(context.corrupted);
    EXPECT_FALSE(SHA1_Result(&context));
}

std::string Encode(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 4 *
    // 2 + 1 = 9. The 'X' filling proves that the encoder wrote the final zero itself.
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, 'X');
    Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()), out.data());
    EXPECT_EQ(out.back(), '\0');
    return out.data();
}

// Base64DecodedLength sets the buffer size, so the two functions must agree on the length. The
// string is built with that length because decoded data may contain zero bytes.
std::string Decode(const std::string& text) {
    const int32_t length = Base64DecodedLength(text.c_str());
    std::vector<unsigned char> out(static_cast<size_t>(length) + 1, 0xAA);
    Base64Decode(text.c_str(), out.size(), out.data(), true);
    EXPECT_EQ(out[static_cast<size_t>(length)], 0) << "terminator after exactly the decoded length";
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
}

// The rows pass through each padding form: one leftover byte gives "==", two give "=", and none
// gives no padding.
TEST(Base64, TestVectorsOfTheStandard) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
        EXPECT_EQ(Base64DecodedLength(c.text), static_cast<int32_t>(std::strlen(c.bytes)));
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // These sizes leave 2, 0 and 1 bytes after the full groups of three, so each form of ending
    // meets the full range of byte values.
    for (size_t n : {size_t{254}, size_t{255}, size_t{256}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Decode(Encode(bytes.substr(0, n))), bytes.substr(0, n));
    }
}

// Padding does not change the length: "Zm9vYg" is 3 bytes from the first four characters and 1
// from the last two. A single leftover character holds only 6 bits, too few for a byte, so "Zm9vY"
// gives 3.
TEST(Base64, DecodedLengthWithAndWithoutPadding) {
    const struct {
        const char* text;
        int32_t length;
    } cases[] = {
        {"", 0},       {"Zm9v", 3},     {"Zm9vYg==", 4}, {"Zm9vYg", 4},
        {"Zm9vYmE=", 5}, {"Zm9vYmE", 5}, {"Zm9vY", 3},     {"Z", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64DecodedLength(c.text), c.length);
    }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Zm9v YmFy", "foo"},
        {"Zm9v\nYmFy", "foo"},
        {"Zm9vYg==YmFy", "foob"},
        {"Zm9vY", "foo"},  // a lone final character gives nothing
        {"Zm9\xC3\xA9", "fo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[32];
        // With no zeros in the buffer, EXPECT_STREQ matches only if the decoder puts its
        // terminator right after the last decoded byte.
        std::memset(out, 0xAA, sizeof out);
        Base64Decode(c.text, sizeof out, out, true);
        EXPECT_STREQ(reinterpret_cast<const char*>(out), c.bytes);
    }
}

TEST(Base64, DecodeNeverWritesAtOrPastItsCapacity) {
    const std::string text = "Zm9vYmFyYmF6cXV4";  // "foobarbazqux"
    const std::string bytes = "foobarbazqux";
    // The decoded text has 12 bytes. Capacities below that cut it short, 12 holds it with no room
    // for a terminator, and 13 is the first to take one.
    for (size_t capacity = 0; capacity <= 14; ++capacity) {
        for (bool terminate : {false, true}) {
            SCOPED_TRACE(fmt::format("capacity {} terminate {}", capacity, terminate));
            // The 8 extra bytes lie beyond the capacity passed to the decoder and must keep their
            // 0xAA.
            std::vector<unsigned char> out(capacity + 8, 0xAA);
            Base64Decode(text.c_str(), capacity, out.data(), terminate);
            const size_t decoded = std::min(capacity, bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), decoded), bytes.substr(0, decoded));
            if (terminate && decoded < capacity) {
                EXPECT_EQ(out[decoded], 0);
            }
            for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << "byte " << i;
        }
    }
}

// Bad input: random texts and capacities never make the decoder write outside its output.
TEST(Base64, FuzzedTextsStayInsideTheCapacity) {
    // The fixed seed makes each run use the same texts, so a failure can be repeated.
    std::mt19937 random(4648);
    const char alphabet[] = "ABCxyz019+/=- \n\x80\xFF";
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 40, 'A');
        // The - 1 leaves out the literal's own terminator, which would otherwise end some texts
        // early.
        for (auto& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
        const size_t capacity = random() % 32;
        std::vector<unsigned char> out(capacity + 4, 0xAA);
        Base64Decode(text.c_str(), capacity, out.data(), random() % 2 == 0);
        for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << text;
        // The limit is 3 bytes for each started group of four characters, so 5 characters allow at
        // most 6.
        ASSERT_LE(Base64DecodedLength(text.c_str()), static_cast<int32_t>(3 * ((text.size() + 3) / 4)));
    }
}

}  // namespace
