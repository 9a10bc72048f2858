/*
 * Checks how NetBuffer splits, joins and searches bytes. Contents are compared as strings, and one
 * test compares storage pointers to see which part of a split was copied. Tables of sizes cover
 * both sides of the halfway point and the limits of a search.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "net/NetBuffer.h"

namespace tw::net {
namespace {

std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

TEST(NetBufferTest, SplitFrontKeepsTheRestWhicheverPartIsCopied) {
    struct Case {
        size_t n;
        const char* front;
        const char* rest;
    };
    // Of five bytes, 2 and 3 fall on either side of the half; 0 and 5 leave one part empty.
    for (const Case& c : {Case{0, "", "abcde"}, Case{2, "ab", "cde"}, Case{3, "abc", "de"}, Case{5, "abcde", ""}}) {
        auto b = NetBuffer::create("abcde", 5);
        auto front = b->split_front(c.n);
        EXPECT_EQ(Text(*front), c.front) << c.n;
        EXPECT_EQ(Text(*b), c.rest) << c.n;
    }
}

TEST(NetBufferTest, SizesBeyondTheBufferAreRefusedAndLeaveItAlone) {
    auto b = NetBuffer::create("abc", 3);
    EXPECT_THROW(b->split_front(4), std::invalid_argument);
    EXPECT_THROW(b->discard_front(4), std::invalid_argument);
    EXPECT_EQ(Text(*b), "abc");
    b->discard_front(1);
    EXPECT_EQ(Text(*b), "bc");
}

TEST(NetBufferTest, AppendPrependAndFind) {
    auto b = NetBuffer::create(0);
    b->append(NetBuffer::create("xyz", 3));
    EXPECT_EQ(Text(*b), "xyz");
    b->prepend("ab", 2);
    b->append("!", 1);
    EXPECT_EQ(Text(*b), "abxyz!");
    EXPECT_EQ(b->find("yz", 2, 0), 3u);
    // From position 4 only "z!" is left, so the search misses and answers the size, 6.
    EXPECT_EQ(b->find("yz", 2, 4), b->size());
    EXPECT_EQ(b->find("abxyz!!", 7, 0), b->size());
}

TEST(NetBufferTest, SplitFrontCopiesOnlyTheSmallerPartAndLeavesTheTagsBehind) {
    for (size_t n : {size_t{1}, size_t{4}}) {
        auto b = NetBuffer::create("abcde", 5);
        b->message_type = MessageType::Text;
        // Taken before the split: with n = 1 the remainder should keep this pointer, with n = 4
        // the front should.
        const uint8_t* storage = b->bytes();
        auto front = b->split_front(n);
        // The larger part keeps the original storage, wherever it ends up.
        EXPECT_EQ(n > 2 ? front->bytes() : b->bytes(), storage) << n;
        EXPECT_EQ(b->message_type, MessageType::Text);
        EXPECT_FALSE(front->message_type.has_value());
    }
}

TEST(NetBufferTest, FindNeverReadsPastTheData) {
    auto b = NetBuffer::create("abcabc", 6);
    struct Case {
        const char* pattern;
        size_t len, from, found;
    };
    // A miss answers 6, the size. The huge lengths catch a bounds check that adds: SIZE_MAX - 2
    // plus 3 wraps to 0 and would seem to fit.
    for (const Case& c : {Case{"bc", 2, 0, 1}, Case{"bc", 2, 2, 4}, Case{"bc", 2, 5, 6}, Case{"bc", 2, 99, 6},
                          Case{"", 0, 3, 3}, Case{"", 0, 7, 6}, Case{"abcabc", 6, 0, 0}, Case{"abcabc", 6, 1, 6},
                          Case{"x", SIZE_MAX, 0, 6}, Case{"x", SIZE_MAX - 2, 3, 6}})
        EXPECT_EQ(b->find(c.pattern, c.len, c.from), c.found) << c.pattern << " " << c.len << " " << c.from;
}

TEST(NetBufferTest, AppendingAndPrependingItsOwnBytes) {
    auto b = NetBuffer::create("abc", 3);
    b->data.shrink_to_fit();  // the next insertion must move the storage
    // The source lies in the storage being grown, so its pointer goes stale if the bytes move
    // before they are copied.
    b->append(b->bytes(), b->size());
    EXPECT_EQ(Text(*b), "abcabc");
    b->data.shrink_to_fit();
    // Offset 4 of "abcabc" is the last "bc", which must be read as it was before the insertion
    // shifts it.
    b->prepend(b->bytes() + 4, 2);
    EXPECT_EQ(Text(*b), "bcabcabc");
    b->append(nullptr, 0);
    b->prepend(nullptr, 0);
    EXPECT_EQ(Text(*b), "bcabcabc");
}

}  // namespace
}  // namespace tw::net
