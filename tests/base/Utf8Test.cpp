/*
 * Pins down how UTF-8 text is decoded, encoded, measured, compared and searched, with malformed
 * input given as much weight as good input. The functions take plain terminated pointers and no
 * length, so the terminator is the only thing that stops them. Each text under test is therefore
 * placed in a heap block of its exact size. Tables hold the expected results, and several
 * functions are run on the same entry to prove that they agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/Utf8.h"

namespace {

using namespace tw;

// The bytes plus their terminator in a heap block of exactly that size, so that
// AddressSanitizer reports any read past the terminator (or before the start).
class ExactText {
public:
    explicit ExactText(const std::string& bytes) : size_(bytes.size() + 1), data_(new char[size_]) {
        // The size includes the terminator, which c_str guarantees to be there.
        std::memcpy(data_.get(), bytes.c_str(), size_);
    }
    const char* get() const { return data_.get(); }
    const char* end() const { return data_.get() + size_ - 1; }  // the terminator

private:
    // Must stay declared before the pointer: members are initialised in this order, and the
    // allocation uses the size.
    size_t size_;
    std::unique_ptr<char[]> data_;
};

std::string Encode(uint32_t codePoint) {
    // Four bytes hold the longest form. The encoder moves the cursor and adds no terminator, so
    // the string is built from the range, which also keeps code point zero as one byte.
    char buffer[4];
    char* cursor = buffer;
    Utf8EncodeNext(cursor, codePoint);
    return std::string(buffer, cursor);
}

struct DecodeCase {
    const char* bytes;
    uint32_t codePoint;
    // How many bytes a walker moves forward, which for a cut sequence is fewer than its first byte
    // announces.
    int length;
};

// Payload bits are taken without checking the marker bits. For E2 41 42 the parts are 2, 1 and 2,
// and 2 << 12 | 1 << 6 | 2 gives 0x2042. The empty text decodes as 0 with length 1, so a walker
// steps over the terminator if asked to.
TEST(Utf8, DecodingAgreesAcrossTheFourWalkers) {
    // Some literals are split because a hex escape takes in every hex digit that follows, so a
    // letter such as A would become part of it.
    const DecodeCase cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"", 0, 1},
        // Continuation bytes are not checked: the rule's bits are taken as they are.
        {"\xC0\xAF", 0x2F, 2},
        {"\xE2\x41\x42", 0x2042, 3},
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
        // Bytes that cannot lead a sequence span one byte.
        {"\x80"
         "A",
         kUtf8Replacement, 1},
        {"\xBF\xBF", kUtf8Replacement, 1},
        {"\xF8\x80\x80\x80", kUtf8Replacement, 1},
        {"\xFF", kUtf8Replacement, 1},
        // Sequences cut short by the terminator end on it.
        {"\xC3", kUtf8Replacement, 1},
        {"\xE2", kUtf8Replacement, 1},
        {"\xE2\x82", kUtf8Replacement, 2},
        {"\xF0\x9F\x98", kUtf8Replacement, 3},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const ExactText text(c.bytes);
        EXPECT_EQ(Utf8DecodeAt(text.get()), c.codePoint);
        EXPECT_EQ(Utf8SequenceLength(text.get()), c.length);

        const char* cursor = text.get();
        EXPECT_EQ(Utf8DecodeNext(cursor), c.codePoint);
        EXPECT_EQ(cursor - text.get(), c.length);

        const char* advanced = text.get();
        Utf8Advance(advanced);
        // Decoding and plain advancing must land on the same byte, or loops that mix them would
        // drift apart.
        EXPECT_EQ(advanced, cursor);
    }
}

TEST(Utf8, WalkingMalformedTextStopsOnTheTerminator) {
    const char* texts[] = {"ab\xE2", "ab\xF0\x9F", "\x80\x81\x82", "x\xC3", "\xFF\xFE", "\xE2\x82\xAC\xF0"};
    for (const char* bytes : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        const ExactText text(bytes);
        const char* cursor = text.get();
        int steps = 0;
        // A sequence cut short yields the replacement value, which is not zero, and leaves the
        // cursor on the terminator. The next step then reads zero and ends the loop.
        while (Utf8DecodeNext(cursor) != 0) {
            ASSERT_LE(cursor, text.end());
            // Bounds the loop if a walker ever stops moving forward.
            ASSERT_LT(++steps, 16);
        }
        EXPECT_EQ(cursor, text.end() + 1);  // just past the terminator, as for any text
    }
}

struct EncodeCase {
    uint32_t codePoint;
    const char* bytes;
};

TEST(Utf8, EncodingWritesThePatternForEachLength) {
    // The pairs 0x7F and 0x80, 0x7FF and 0x800, and 0xFFFF and 0x10000 sit on both sides of each
    // change in length. For 0x80 the upper bits give 2 and the lower six give 0, so the bytes are
    // C2 80.
    const EncodeCase cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // surrogates are not refused
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.codePoint);
        const std::string expected(c.bytes);
        EXPECT_EQ(Utf8EncodedLength(c.codePoint), static_cast<int>(expected.size()));
        EXPECT_EQ(Encode(c.codePoint), expected);
        EXPECT_EQ(Utf8DecodeAt(expected.c_str()), c.codePoint);
    }
    // Only bits 0 to 20 fit the four-byte form.
    EXPECT_EQ(Encode(0x20FFFF), "\xF0\x8F\xBF\xBF");
}

// Stray continuation bytes add to the byte count but not to the length, so three of them measure 0
// and 3. The mixed text has seven code points in 1 + 2 + 3 + 1 + 4 = 11 bytes.
TEST(Utf8, LengthCountsNonContinuationBytes) {
    const struct {
        const char* text;
        int32_t length;
        size_t bytes;
    } cases[] = {
        {"", 0, 0},
        {"\xC3\xA9", 1, 2},
        {"\x80\x81\x82", 0, 3},
        {"h\xC3\xA9llo \xF0\x9F\x98\x80", 7, 11},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 36, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ExactText text(c.text);
        EXPECT_EQ(Utf8Length(text.get()), c.length);
        // A wrong starting value shows that the byte count is assigned and not added to.
        size_t bytes = 99;
        EXPECT_EQ(Utf8LengthAndBytes(text.get(), bytes), c.length);
        EXPECT_EQ(bytes, c.bytes);
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    // Counts code points, not bytes. The caseless comparison takes no count, so its table leaves
    // this at zero.
    int32_t n;
    int32_t result;
};

// The result is the difference of the first unequal code points, and the end of a text counts as
// 0, so \"ab\" against \"abc\" gives -'c'. With the euro sign in front, a limit of 1 stops before
// the differing letters and a limit of 2 reaches them.
TEST(Utf8, CompareNStopsAfterNCodePointsOrAtTheEnd) {
    const CompareCase cases[] = {
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, 'c' - 'd'},
        {"abc", "abc", 10, 0},
        {"ab", "abc", 3, -'c'},
        {"abc", "ab", 3, 'c'},
        {"abc", "xyz", 0, 0},
        {"abc", "xyz", -1, 0},
        {"\xC3\xA9", "e", 1, 0xE9 - 'e'},
        {"\xE2\x82\xAC"
         "a",
         "\xE2\x82\xAC"
         "b",
         1, 0},
        {"\xE2\x82\xAC"
         "a",
         "\xE2\x82\xAC"
         "b",
         2, 'a' - 'b'},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " / " + std::to_string(c.n));
        const ExactText a(c.a);
        const ExactText b(c.b);
        EXPECT_EQ(Utf8CompareN(a.get(), b.get(), c.n), c.result);
    }
}

// Folding decides only whether two characters match; the difference uses them as written. So
// \"abc\" against \"ABD\" gives 'c' - 'D' = 31, while \"abd\" gives -1. The sign can therefore
// change with the case of the input, which matters to code that sorts by it.
TEST(Utf8, CompareCaselessFoldsButReportsRawCodePoints) {
    const CompareCase cases[] = {
        {"ABC", "abc", 0, 0},
        {"abc", "abd", 0, 'c' - 'd'},
        {"abc", "ABD", 0, 'c' - 'D'},
        {"\xC3\x89"
         "COLE",
         "\xC3\xA9"
         "cole",
         0, 0},                                          // É / é
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", 0, 0},  // ΣΑ / σα
        {"ab", "ABC", 0, -'C'},
        {"abc", "AB", 0, 'c'},
        {"", "", 0, 0},
        {"\xF7\xBF\xBF\xBF", "\xF7\xBF\xBF\xBF", 0, 0},  // beyond Unicode: itself
        {"a\xE2", "A\xE2", 0, 0},                        // truncated alike
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const ExactText a(c.a);
        const ExactText b(c.b);
        EXPECT_EQ(Utf8CompareCaseless(a.get(), b.get()), c.result);
    }
}

// The result points at a byte, so \"llo\" is found at 3 behind the two-byte letter. An empty
// needle matches at the start, except in an empty haystack, where the result is null.
TEST(Utf8, FindReturnsTheFirstCodePointPosition) {
    const struct {
        const char* haystack;
        const char* needle;
        ptrdiff_t offset;  // -1: not found
    } cases[] = {
        {"h\xC3\xA9llo", "llo", 3},
        {"h\xC3\xA9llo", "\xC3\xA9", 1},
        {"h\xC3\xA9llo", "", 0},
        {"abcabc", "ca", 2},
        {"abcabc", "abcd", -1},
        {"", "", -1},
        {"", "a", -1},
        {"abc\xE2", "\xE2\x82\xAC", -1},  // a truncated haystack is walked to its end
        {"ab", "a\x80", -1},              // the stray byte is part of the needle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        const ExactText haystack(c.haystack);
        const ExactText needle(c.needle);
        const char* found = Utf8Find(haystack.get(), needle.get());
        // Not found is checked on its own, as adding -1 to the haystack would form a pointer
        // before the block.
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, haystack.get() + c.offset);
        }
    }
}

// Either character may match, and the later match wins. The terminator is part of the scan, so
// searching for a zero byte finds the end of the text.
TEST(Utf8, FindLastOfScansBackFromTheTerminator) {
    const struct {
        const char* text;
        char c1;
        char c2;
        ptrdiff_t offset;  // -1: not found
    } cases[] = {
        {"a/b\\c", '\\', '/', 3},
        {"a\\b/c", '\\', '/', 3},
        {"dir.d/file.txt", '.', '.', 10},
        {"abc", '\\', '/', -1},
        {"", '\\', '/', -1},
        {"abc", '\0', '/', 3},
        {"\xC3\xA9/\xC3\xA9", '/', '/', 2},
        {"\xC0\xAF", '/', '/', -1},  // over-long form of '/'
        {"\x80\xAF\xBF", '/', '/', -1},
        {"/\xAF", '/', '/', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ExactText text(c.text);
        // Matching is on whole sequences by their written bytes: C0 AF decodes to a slash but is
        // not accepted as one. Text made only of continuation bytes offers no sequence start, so
        // the backward scan must stop at the first byte.
        const char* found = Utf8FindLastOf(text.get(), c.c1, c.c2);
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, text.get() + c.offset);
        }
    }
}

TEST(Utf8, IsSpaceMatchesTheWhiteSpaceSet) {
    // Wider than Unicode's own White_Space property: it includes zero-width characters such as
    // 0x200B and 0x2060, and the byte order mark 0xFEFF.
    const uint32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x180E, 0x2000,
                               0x2005, 0x200B, 0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    // Many of these are direct neighbours of a listed space, to catch ranges that reach one too
    // far.
    const uint32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   'a',    0x84,   0xA1,   0x167F, 0x180D,
                               0x1FFF, 0x200E, 0x2027, 0x202A, 0x2061, 0x3001, 0xFEFE, 0xFFFD, 0x1F600};
    for (uint32_t c : spaces) {
        SCOPED_TRACE(c);
        const ExactText text(Encode(c));
        EXPECT_TRUE(Utf8IsSpace(text.get()));
    }
    for (uint32_t c : others) {
        SCOPED_TRACE(c);
        const ExactText text(Encode(c));
        EXPECT_FALSE(Utf8IsSpace(text.get()));
    }
    // A stray byte is not read as the Latin-1 character of the same value.
    EXPECT_FALSE(Utf8IsSpace(ExactText("\x85").get()));
    // A lone continuation byte decodes to the replacement character, which is no space. The
    // temporary text lives until the whole expression ends, so the pointer stays valid during the
    // call.
    EXPECT_FALSE(Utf8IsSpace(ExactText("\xA0").get()));
}

}  // namespace
