// Truncated, bit-flipped and random text for the address parsers and the URL parser: each either
// gives a value or raises bad_address, never anything else, and never reads past its text (the
// texts are copied into buffers of their exact size, so ASan sees any overrun).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "net/Address.h"

using namespace tw::net;

namespace {

const char* const kSeeds[] = {
    "192.168.1.10", "0.0.0.0", "255.255.255.255", "::", "::1", "1::", "fe80::1%12", "1:2:3:4:5:6:7:8",
    "abcd:ef::ffff:a00", "ws://[::1]:8080/chat?x=1", "wss://example.org", "example.org:9000", "ws://h:65535/",
};

// Runs every parser on the exact bytes; a parsed address must print and parse back to itself.
void Feed(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    std::string_view view(exact.get(), text.size());
    try {
        IPv4Address v4 = IPv4Address::parse(view);
        ASSERT_EQ(IPv4Address::parse(v4.to_string()).bytes, v4.bytes);
    } catch (const bad_address&) {
    }
    try {
        IPv6Address v6 = IPv6Address::parse(view);
        ASSERT_EQ(IPv6Address::parse(v6.to_string()), v6) << text;
    } catch (const bad_address&) {
    }
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        try {
            Address address = Address::from_url(view, scheme);
            ASSERT_FALSE(address.host.empty());
            ASSERT_FALSE(address.path.empty());
            ASSERT_EQ(address.path[0], '/');
        } catch (const bad_address&) {
        }
    }
}

}  // namespace

TEST(AddressFuzzTest, TruncatedFlippedAndRandomText) {
    std::mt19937 random(2262);
    const std::string alphabet = "0123456789abcdefABCDEF:.%[]/?#wsx \t-+";
    for (const char* seed : kSeeds) {
        std::string text = seed;
        for (size_t n = 0; n <= text.size(); ++n) Feed(text.substr(0, n));
        for (size_t i = 0; i < text.size(); ++i)
            for (int bit = 0; bit < 8; ++bit) {
                std::string flipped = text;
                flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
                Feed(flipped);
            }
        for (int round = 0; round < 2000; ++round) {
            std::string mutated = text;
            int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                size_t at = mutated.empty() ? 0 : random() % (mutated.size() + 1);
                char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                    case 0: mutated.insert(mutated.begin() + static_cast<long>(at), c); break;
                    case 1: if (at < mutated.size()) mutated.erase(at, 1); break;
                    default: if (at < mutated.size()) mutated[at] = c; break;
                }
            }
            Feed(mutated);
        }
    }
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 48, ' ');
        for (char& c : text)
            c = random() % 8 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        Feed(text);
    }
}
