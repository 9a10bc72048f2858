/*
 * Checks the conversions between Address and the system's socket addresses, first each way alone
 * and then as a round trip. The flag given to sockaddr_from_address chooses whether IPv4 hosts are
 * written as IPv6 addresses. The last test is separate and checks the use counting of WinSockUser.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "net/SockAddr.h"
#include "netsys/WinSock.h"

using namespace tw::net;

namespace {

// Formats only the 16 address bytes. The scope is not part of the text, so tests check
// sin6_scope_id on its own.
std::string Text6(const SockAddr& address) {
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

TEST(SockAddrTest, FromAddress) {
    SockAddr mapped = sockaddr_from_address({"192.168.1.5", 8080}, true);
    // 28 is the size of sockaddr_in6 on Linux, and 16 that of sockaddr_in, so the length alone
    // tells which form was chosen.
    ASSERT_EQ(mapped.length, 28);
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(mapped.storage);
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(Text6(mapped), "::ffff:192.168.1.5");
    EXPECT_EQ(in6.sin6_port, htons(8080));
    EXPECT_EQ(in6.sin6_flowinfo, 0u);
    EXPECT_EQ(in6.sin6_scope_id, 0u);

    SockAddr plain = sockaddr_from_address({"192.168.1.5", 8080}, false);
    ASSERT_EQ(plain.length, 16);
    const auto& in = reinterpret_cast<const sockaddr_in&>(plain.storage);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(in.sin_addr.s_addr, inet_addr("192.168.1.5"));
    EXPECT_EQ(in.sin_port, htons(8080));

    SockAddr any = sockaddr_from_address({"0.0.0.0", 1}, true);
    EXPECT_EQ(any.length, 28);
    EXPECT_EQ(Text6(any), "::");

    // The flag concerns IPv4 hosts only, so a scoped IPv6 host must give the same result with
    // either value.
    for (bool map : {false, true}) {
        SockAddr scoped = sockaddr_from_address({"fe80::1%3", 9}, map);
        EXPECT_EQ(scoped.length, 28);
        EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(scoped.storage).sin6_scope_id, 3u);
        EXPECT_EQ(Text6(scoped), "fe80::1");
    }

    try {
        sockaddr_from_address({"example.org", 80}, true);
        FAIL() << "a host name was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid IP address (example.org) in tw::net::Address object");
    }
}

TEST(SockAddrTest, ToAddress) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(4000);
    // A mapped address must come back as plain dotted IPv4, without the "::ffff:" prefix.
    inet_pton(AF_INET6, "::ffff:10.0.0.2", &in6.sin6_addr);
    Address peer = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&in6));
    EXPECT_EQ(peer.host, "10.0.0.2");
    EXPECT_EQ(peer.port, 4000);
    EXPECT_EQ(peer.scheme, 0u);
    EXPECT_TRUE(peer.path.empty());

    inet_pton(AF_INET6, "::1", &in6.sin6_addr);
    EXPECT_EQ(address_from_sockaddr(reinterpret_cast<const sockaddr*>(&in6)).host, "::1");
    inet_pton(AF_INET6, "fe80::2", &in6.sin6_addr);
    // The scope was zero for "::1" above and gave no suffix; a scope of 7 must appear as "%7".
    in6.sin6_scope_id = 7;
    EXPECT_EQ(address_from_sockaddr(reinterpret_cast<const sockaddr*>(&in6)).host, "fe80::2%7");

    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(53);
    in.sin_addr.s_addr = inet_addr("127.0.0.1");
    Address v4 = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&in));
    EXPECT_EQ(v4.host, "127.0.0.1");
    EXPECT_EQ(v4.port, 53);

    sockaddr_storage other{};
    other.ss_family = 17;
    try {
        address_from_sockaddr(reinterpret_cast<const sockaddr*>(&other));
        FAIL() << "family 17 was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown sa_family in sockaddr (17");
    }
}

// Both directions agree on every address the conversion is given.
TEST(SockAddrTest, RoundTrip) {
    for (const char* host : {"127.0.0.1", "::1", "fe80::1%3", "2001:db8::8:800:200c:417a", "0.0.0.0"}) {
        for (bool map : {false, true}) {
            SCOPED_TRACE(host);
            // The temporary SockAddr lives until the whole expression ends, so the pointer from
            // get() can still be read by the outer call.
            Address back = address_from_sockaddr(sockaddr_from_address({host, 1234}, map).get());
            EXPECT_EQ(back.port, 1234);
            if (map && std::string(host) == "0.0.0.0")
                EXPECT_EQ(back.host, "::");
            else
                EXPECT_EQ(back.host, host);
        }
    }
}

TEST(SockAddrTest, WinSockUsesAreCounted) {
    // Other code in the process may hold uses too, so the test compares with these starting counts
    // instead of with zero.
    int32_t users = winsock_user_count();
    int32_t startups = winsock_startup_count();
    {
        auto first = std::make_unique<WinSockUser>();
        {
            // This use overlaps the first, so it raises the user count without causing another
            // startup.
            WinSockUser second;
            EXPECT_EQ(winsock_user_count(), users + 2);
        }
        EXPECT_EQ(winsock_user_count(), users + 1);
    }
    EXPECT_EQ(winsock_user_count(), users);
    // Started once for the pair, when nothing else held a use.
    EXPECT_EQ(winsock_startup_count(), startups + (users == 0 ? 1 : 0));
}
