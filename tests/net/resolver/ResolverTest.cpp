#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DnsResponder.h"
#include "net/HostnameResolver.h"
#include "netsys/WinSock.h"

using namespace tw::net;

// The run's channel pointed at a responder of the test's own; no lookup leaves the machine.
class ResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        resolver_startup();
        ASSERT_TRUE(set_resolver_servers(responder_.server()));
    }
    void TearDown() override { resolver_shutdown(); }

    std::string LogicError(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "no error";
    }

    DnsResponder responder_;
};

TEST_F(ResolverTest, IPv6LiteralEndsBeforeCreateReturns) {
    int calls = 0;
    HostnameResolver* seen = nullptr;
    auto resolver = create_resolver("fe80::1%3", [&](HostnameResolver* r) {
        ++calls;
        seen = r;
        EXPECT_EQ(r->get_family(), 6);  // the getters work inside the callback
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, resolver.get());
    EXPECT_TRUE(resolver->is_complete());
    EXPECT_TRUE(resolver->succeeded());
    EXPECT_EQ(resolver->result_ipv6().to_string(), "fe80::1%3");
    EXPECT_EQ(resolver->result_ipv6_mapped().to_string(), "fe80::1%3");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv4(); }),
              "tw::net::HostnameResolver::result_ipv4() called for an IPv6 result");
    resolver->wait();  // ended: returns at once
    EXPECT_EQ(create_resolver("::1", nullptr)->get_family(), 6);
    EXPECT_EQ(responder_.queries(), 0);
}

TEST_F(ResolverTest, IPv4LiteralIsAnsweredByCares) {
    auto resolver = create_resolver("127.0.0.1", nullptr);
    resolver->wait();
    ASSERT_EQ(resolver->get_family(), 4);
    EXPECT_EQ(resolver->result_ipv4(), htonl(INADDR_LOOPBACK));
    IPv6Address mapped = resolver->result_ipv6_mapped();
    EXPECT_EQ(mapped.to_string(), "::ffff:7f00:1");
    EXPECT_EQ(get_ipv4_mapped(mapped).to_string(), "127.0.0.1");
    EXPECT_EQ(mapped.scope_id, 0u);
    EXPECT_EQ(LogicError([&] { resolver->result_ipv6(); }),
              "tw::net::HostnameResolver::result_ipv6() called for an IPv4 result");
}

TEST_F(ResolverTest, NamesGoToTheServer) {
    std::atomic<int> calls{0};
    auto v4 = create_resolver("game.test", [&](HostnameResolver* r) {
        EXPECT_TRUE(r->is_complete());
        ++calls;
    });
    auto v6 = create_resolver("v6.test", nullptr);
    v4->wait();
    v6->wait();
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(v4->get_family(), 4) << v4->get_error();
    EXPECT_EQ(v4->result_ipv6_mapped().to_string(), "::ffff:a01:203");
    ASSERT_EQ(v6->get_family(), 6) << v6->get_error();
    EXPECT_EQ(v6->result_ipv6().to_string(), "2001:db8::7");
    EXPECT_TRUE(v6->get_error().empty());
    EXPECT_GE(responder_.queries(), 2);
}

TEST_F(ResolverTest, UnknownNameFailsWithTheLibrarysText) {
    auto resolver = create_resolver("no-such-host.invalid", nullptr);
    resolver->wait();
    EXPECT_TRUE(resolver->is_complete());
    EXPECT_FALSE(resolver->succeeded());
    EXPECT_EQ(resolver->get_family(), 0);
    EXPECT_EQ(resolver->get_error(), "Domain name not found");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv4(); }),
              "tw::net::HostnameResolver::result_ipv4() called for a failed request");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv6(); }),
              "tw::net::HostnameResolver::result_ipv6() called for a failed request");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv6_mapped(); }),
              "tw::net::HostnameResolver::result_ipv6_mapped() called for a failed request");
}

TEST_F(ResolverTest, PendingLookup) {
    auto resolver = create_resolver("slow.test", nullptr);
    EXPECT_FALSE(resolver->is_complete());
    EXPECT_EQ(LogicError([&] { resolver->result_ipv6_mapped(); }),
              "tw::net::HostnameResolver::result_ipv6_mapped() called for a pending request");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv4(); }),
              "tw::net::HostnameResolver::result_ipv4() called for an incomplete request");
    EXPECT_EQ(LogicError([&] { resolver->result_ipv6(); }),
              "tw::net::HostnameResolver::result_ipv6() called for an incomplete request");
    resolver->wait();
    EXPECT_EQ(resolver->get_family(), 4);
}

// The destruction neither waits for the lookup nor lets its callback run later.
TEST_F(ResolverTest, DestroyedMidLookupNeverCallsBack) {
    std::atomic<int> calls{0};
    auto started = std::chrono::steady_clock::now();
    create_resolver("slow.test", [&](HostnameResolver*) { ++calls; }).reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(DnsResponder::kSlowMilliseconds));
    // Wait until the slow answers have come and been read: a later lookup on the same channel
    // ends after them.
    while (responder_.slow_answers() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto after = create_resolver("game.test", nullptr);
    after->wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 0);
}

// Lookups end on the channel's thread while others are made, queried and destroyed here.
TEST_F(ResolverTest, ManyLookupsAtOnce) {
    std::atomic<int> calls{0};
    std::vector<std::unique_ptr<HostnameResolver>> kept;
    for (int i = 0; i < 40; ++i) {
        auto resolver = create_resolver(i % 2 ? "game.test" : "no-such-host.invalid", [&](HostnameResolver* r) {
            r->get_error();
            ++calls;
        });
        if (i % 4 == 3)
            resolver.reset();  // gone mid-lookup
        else
            kept.push_back(std::move(resolver));
    }
    for (auto& resolver : kept) {
        resolver->wait();
        EXPECT_TRUE(resolver->is_complete());
    }
    EXPECT_GE(calls.load(), static_cast<int>(kept.size()));
}

TEST(ResolverChannelTest, UsesAreGivenBack) {
    int32_t users = winsock_user_count();
    EXPECT_FALSE(set_resolver_servers("127.0.0.1:1"));  // no channel without a user
    {
        auto resolver = create_resolver("::1", nullptr);
        EXPECT_EQ(winsock_user_count(), users + 1);
        EXPECT_TRUE(set_resolver_servers("127.0.0.1:1"));
    }
    EXPECT_EQ(winsock_user_count(), users);
    EXPECT_FALSE(set_resolver_servers("127.0.0.1:1"));
    resolver_shutdown();  // without a start-up use: nothing to give back
    EXPECT_EQ(winsock_user_count(), users);
}

TEST(ResolverChannelTest, StartUpMakesNoChannelUntilItIsUsed) {
    const int32_t users = winsock_user_count();
    resolver_startup();
    EXPECT_EQ(winsock_user_count(), users);  // no channel, no thread yet
    // A setting made before any lookup still finds the run's channel, made now with the run's use.
    DnsResponder responder;
    EXPECT_TRUE(set_resolver_servers(responder.server()));
    EXPECT_EQ(winsock_user_count(), users + 1);
    {
        auto resolver = create_resolver("::1", nullptr);
        EXPECT_EQ(winsock_user_count(), users + 2);
    }
    // The run's use keeps the channel, and its setting, past the lookup.
    EXPECT_EQ(winsock_user_count(), users + 1);
    EXPECT_TRUE(set_resolver_servers(responder.server()));
    resolver_shutdown();
    EXPECT_EQ(winsock_user_count(), users);
    EXPECT_FALSE(set_resolver_servers(responder.server()));

    // A lookup is the first use: it takes the run's use along with its own.
    resolver_startup();
    {
        auto resolver = create_resolver("::1", nullptr);
        EXPECT_EQ(winsock_user_count(), users + 2);
    }
    EXPECT_EQ(winsock_user_count(), users + 1);
    resolver_shutdown();
    EXPECT_EQ(winsock_user_count(), users);

    // A start-up while a lookup holds the channel takes the run's use of it at once.
    {
        auto resolver = create_resolver("::1", nullptr);
        resolver_startup();
        EXPECT_EQ(winsock_user_count(), users + 2);
    }
    EXPECT_TRUE(set_resolver_servers(responder.server()));
    resolver_shutdown();
    EXPECT_EQ(winsock_user_count(), users);
}
