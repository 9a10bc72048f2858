/*
 * Checks how IPv4 and IPv6 addresses are read and printed, and how a URL is split into scheme,
 * host, port and path. Tables pair a text with the value it must give or with the bad_address it
 * must throw, and a random loop prints addresses and reads them back. Groups builds the expected
 * IPv6 values straight from numbers, so the parser is not measured against itself. SCOPED_TRACE
 * names the table row in a failure, which the shared assertion inside a loop could not do.
 */
#include <gtest/gtest.h>

#include <random>

#include "net/Address.h"

using namespace tw::net;

namespace {

// Stores each group high byte first, in network order: 0xfe80 becomes the bytes 0xfe, 0x80. The
// index is not checked against the array, so a caller must pass no more than eight groups.
IPv6Address Groups(std::initializer_list<uint16_t> groups, uint32_t scope = 0) {
    IPv6Address address;
    int i = 0;
    for (uint16_t group : groups) {
        address.bytes[i++] = static_cast<uint8_t>(group >> 8);
        address.bytes[i++] = static_cast<uint8_t>(group);
    }
    address.scope_id = scope;
    return address;
}

}  // namespace

TEST(AddressTest, IPv4TextBothWays) {
    // A leading zero does not switch to octal: "010" is ten, not eight, and printing drops the
    // padding.
    EXPECT_EQ(IPv4Address::parse("192.168.001.010").to_string(), "192.168.1.10");
    EXPECT_EQ(IPv4Address::parse("0.0.0.0").to_string(), "0.0.0.0");
    EXPECT_EQ(IPv4Address::parse("255.255.255.255").bytes, (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // Covers too few and too many parts, empty parts, 256 as the first value past a byte, and
    // spaces or a sign, which the usual C number functions would accept.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..2.3", "1.2.3.4.5", " 1.2.3.4", "1.2.3.+4",
                            "1.2.3.4 ", "a.b.c.d", ".1.2.3", "1.2.3."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(IPv4Address::parse(bad), bad_address);
    }
}

// A run too long for any integer is a malformed address, not an escaping out-of-range error.
TEST(AddressTest, OverLongNumbersAreBadAddresses) {
    const std::string huge(40, '9');
    // 4294967296 is 2 to the power 32. Summed up in 32 bits it would wrap to 0 and pass for a
    // valid last part, so the range has to be checked while reading.
    for (const std::string& text : std::vector<std::string>{huge + ".1.1.1", "1.1.1." + huge, "1.1.1.4294967296"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(IPv4Address::parse(text), bad_address);
    }
    for (const std::string& text : std::vector<std::string>{"fe80::1%" + huge, "fe80::1%4294967296", huge.substr(0, 30) + "::1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(IPv6Address::parse(text), bad_address);
    }
    EXPECT_THROW(Address::from_url("ws://host:" + huge + "/", 0), bad_address);
    // Leading zeros are only digits: a long run of them still reads its value.
    EXPECT_EQ(IPv4Address::parse("000000000000000000001.2.3.4").to_string(), "1.2.3.4");
    // The largest 32-bit scope is still accepted; the refused 4294967296 above is just one more.
    EXPECT_EQ(IPv6Address::parse("fe80::1%4294967295").scope_id, 4294967295u);
}

TEST(AddressTest, IPv6ParseAcceptsAndRefuses) {
    struct Case {
        const char* text;
        IPv6Address expected;
    };
    // "::" stands for as many zero groups as are needed to reach eight, four of them in
    // "1:2::7:8". Hex digits may be of either case, and a "%" with nothing after it means scope 0.
    const Case good[] = {
        {"::", Groups({0, 0, 0, 0, 0, 0, 0, 0})},
        {"::1", Groups({0, 0, 0, 0, 0, 0, 0, 1})},
        {"1::", Groups({1, 0, 0, 0, 0, 0, 0, 0})},
        {"1:2:3:4:5:6:7:8", Groups({1, 2, 3, 4, 5, 6, 7, 8})},
        {"FFFF:abcd:0:0:0:0:0:1", Groups({0xffff, 0xabcd, 0, 0, 0, 0, 0, 1})},
        {"fe80::1%12", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12)},
        {"fe80::1%", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 0)},
        {"1:2::7:8", Groups({1, 2, 0, 0, 0, 0, 7, 8})},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPv6Address::parse(c.text), c.expected);
    }
    // With eight groups written out, "::" has nothing left to stand for and is refused at either
    // end. The scope takes decimal digits only, a dotted IPv4 tail is not read, and brackets
    // belong to URLs, not to the address itself.
    for (const char* bad : {"", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", "::1::", "::1:2:3:4:5:6:7:8",
                            "12345::1", "1:2:3:4:5:6:7:8::", "1:2:3:4:5:6:7:", "fe80::1%ab", "::ffff:1.2.3.4",
                            ":1::", "1:::2", "[::1]", "g::1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(IPv6Address::parse(bad), bad_address);
    }
}

TEST(AddressTest, IPv6TextCompressesTheFirstLongestRun) {
    struct Case {
        IPv6Address address;
        const char* text;
    };
    // Groups print in lower case without leading zeros, and the scope appears only when it is not
    // 0.
    const Case cases[] = {
        {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {Groups({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3"},
        {Groups({0, 1, 2, 3, 4, 5, 6, 7}), "::1:2:3:4:5:6:7"},  // one leading zero group counts
        {Groups({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7"},  // one inner zero group does not
        {Groups({1, 2, 3, 4, 5, 6, 0, 0}), "1:2:3:4:5:6::"},
        {Groups({1, 0, 0, 2, 3, 0, 0, 4}), "1::2:3:0:0:4"},  // equal runs: the first wins
        {Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12), "fe80::1%12"},
        {Groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {Groups({0xABCD, 0x00ef, 0, 0, 0, 0, 0xffff, 0x0a00}), "abcd:ef::ffff:a00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.address.to_string(), c.text);
    }
}

// Random addresses, zero groups made likely so that every run shape comes up.
TEST(AddressTest, PrintThenParseIsTheIdentity) {
    // The fixed seed gives the same addresses on each run, so a failure can be repeated.
    std::mt19937 random(62);
    for (int round = 0; round < 20000; ++round) {
        IPv6Address address;
        for (int g = 0; g < 8; ++g) {
            // The first draw decides whether the group is filled at all, about one time in three;
            // the second supplies its low 16 bits.
            uint16_t group = random() % 3 == 0 ? static_cast<uint16_t>(random()) : 0;
            address.bytes[2 * g] = static_cast<uint8_t>(group >> 8);
            address.bytes[2 * g + 1] = static_cast<uint8_t>(group);
        }
        address.scope_id = random() % 4 == 0 ? static_cast<uint32_t>(random()) : 0;
        std::string text = address.to_string();
        ASSERT_EQ(IPv6Address::parse(text), address) << text;

        IPv4Address v4;
        for (auto& b : v4.bytes) b = static_cast<uint8_t>(random());
        ASSERT_EQ(IPv4Address::parse(v4.to_string()).bytes, v4.bytes);
    }
}

TEST(AddressTest, MappedAndLinkLocal) {
    // A mapped address is ten zero bytes, two bytes of 0xff and then the IPv4 bytes: 0x0a00 and
    // 0x0001 hold 10, 0, 0, 1.
    IPv6Address mapped = Groups({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001});
    EXPECT_TRUE(mapped.is_ipv4_mapped());
    EXPECT_EQ(get_ipv4_mapped(mapped).to_string(), "10.0.0.1");
    IPv6Address loopback = IPv6Address::parse("::1");
    EXPECT_FALSE(loopback.is_ipv4_mapped());
    // Caught by hand because the message is compared too, including the address it quotes. FAIL is
    // reached only if nothing was thrown.
    try {
        get_ipv4_mapped(loopback);
        FAIL() << "no logic error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "tw::net::IPv6Address::get_ipv4_mapped() called for non-IPv4-mapped address (::1)");
    }
    // Link-local means that the top ten bits equal those of fe80. Masked with 0xffc0, febf gives
    // fe80 and still belongs, while fec0 stays fec0 and does not.
    EXPECT_TRUE(IPv6Address::parse("fe80::1").is_link_local());
    EXPECT_TRUE(IPv6Address::parse("febf::1").is_link_local());
    EXPECT_FALSE(IPv6Address::parse("fec0::1").is_link_local());
    EXPECT_FALSE(IPv6Address::parse("ff02::1").is_link_local());
}

TEST(AddressTest, BadAddressText) {
    EXPECT_STREQ(bad_address().what(), "Badly formatted IP address");
    try {
        IPv4Address::parse("x");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Badly formatted IP address");
    }
}

TEST(AddressTest, FromUrlTable) {
    struct Case {
        const char* url;
        uint32_t defaultScheme;
        uint32_t scheme;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Case good[] = {
        {"ws://[::1]:8080/chat?x=1", 0, 1, "::1", 8080, "/chat?x=1"},
        {"wss://example.org", 0, 2, "example.org", 443, "/"},
        {"ws://example.org", 2, 1, "example.org", 80, "/"},
        {"example.org:9000", 1, 1, "example.org", 9000, "/"},
        {"example.org", 2, 2, "example.org", 443, "/"},
        {"ws://host?x=1", 0, 1, "host?x=1", 80, "/"},  // only ":" and "/" end the host
        {"ws:///host/a#f", 0, 1, "host", 80, "/a#f"},
        {"ws://h:0", 0, 1, "h", 0, "/"},
        {"ws://h:65535/", 0, 1, "h", 65535, "/"},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.url);
        Address address = Address::from_url(c.url, c.defaultScheme);
        EXPECT_EQ(address.scheme, c.scheme);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.path, c.path);
    }
    struct Bad {
        const char* url;
        uint32_t defaultScheme;
    };
    // A default scheme of 0 means there is none, so a bare "host" fails. An empty host or port,
    // characters after the port digits or after "]", and a scheme in capitals are refused as well.
    const Bad bad[] = {
        {"http://host/", 1}, {"://host", 1},     {"ws://", 0},        {"ws:///", 0},       {"ws://host:/x", 0},
        {"ws://host:70000", 0}, {"host", 0},     {"", 1},             {"ws://[::1", 0},    {"ws://[]:80", 0},
        {"ws://:80/", 0},    {"ws://host:80x", 0}, {"WS://host", 0},  {"ws://[::1]x", 0},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.url);
        EXPECT_THROW(Address::from_url(c.url, c.defaultScheme), bad_address);
    }
}
