#include <gtest/gtest.h>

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
    EXPECT_EQ(b->find("yz", 2, 4), b->size());
    EXPECT_EQ(b->find("abxyz!!", 7, 0), b->size());
}

}  // namespace
}  // namespace tw::net
