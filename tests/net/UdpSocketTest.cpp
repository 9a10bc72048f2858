/*
 * Exercises the UDP socket on the local machine: binding, exchanging datagrams, sized reads,
 * failed name lookups and multicast membership. Since sending may be queued and receiving doesn't
 * block, tests go through DrainWithin and ReceiveWithin, which retry while waiting on the socket's
 * own poll set. The lookup tests point the resolver at a local responder, and the multicast tests
 * replace the interface query with a list they control. Much of the behaviour is checked through
 * captured log text, so the wording and number of log lines are part of what is tested.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "net/HostnameResolver.h"
#include "net/Multicast.h"
#include "net/Socket.h"
#include "resolver/DnsResponder.h"

namespace tw::net::udp_test {

// Takes the next datagram, waiting on the socket's poll set between tries; null when nothing came
// within the time.
std::unique_ptr<NetBuffer> ReceiveWithin(UDPSocket& s, int milliseconds = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Tries at least once, whatever the time limit. Each wait is cut at 20 ms, so a wake-up that
    // doesn't come costs a short delay and the deadline is still noticed.
    do {
        if (auto got = s.recv()) return got;
        PollSet set = s.get_poll_set();
        pollfd wait{static_cast<int>(set.entries[0].fd), POLLIN, 0};
        poll(&wait, 1, 20);
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Serves the send queue until it is empty, waiting between tries for what the poll set names: the
// socket's writability once a lookup has ended, else the wake-up of the lookups.
bool DrainWithin(UDPSocket& s, int milliseconds = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        if (s.send_pending()) return true;
        PollSet set = s.get_poll_set();
        std::vector<pollfd> fds;
        // Entry 0 is the socket itself. Without the write flag it is left out, because an incoming
        // datagram would end the wait without helping the send queue. The later entries are the
        // wake-ups of lookups and are waited on for reading.
        for (uint64_t i = 0; i < set.count; i++) {
            if (set.entries[i].events & kPollWrite)
                fds.push_back({static_cast<int>(set.entries[i].fd), POLLOUT, 0});
            else if (i > 0)
                fds.push_back({static_cast<int>(set.entries[i].fd), POLLIN, 0});
        }
        // Recorded without stopping: poll with no descriptors then just sleeps 20 ms, and the loop
        // goes on until the queue is empty or the time is up.
        EXPECT_FALSE(fds.empty()) << "a queue with nothing to wait for";
        poll(fds.data(), fds.size(), 20);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

// Catches every std::exception, so one helper serves both misuse errors and run-time failures. A
// call that returns normally gives "no error", which can't match an expected message.
std::string ErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST(UdpSocketTest, BoundDualStackAndExchangingDatagramsWithTheirSenders) {
    auto any = create_udp_socket({"0.0.0.0", 0});
    EXPECT_EQ(any->get_address().host, "::");
    EXPECT_NE(any->get_address().port, 0);
    EXPECT_EQ(any->get_state(), SocketState::Connected);

    auto a = create_udp_socket({"127.0.0.1", 0});
    auto b = create_udp_socket({"::1", 0});
    EXPECT_EQ(a->get_address().host, "127.0.0.1");
    EXPECT_EQ(b->get_address().host, "::1");
    // sendto returns true when the datagram has left at once; otherwise it is queued, and
    // DrainWithin gives it time to go.
    ASSERT_TRUE(a->sendto(NetBuffer::create("hello", 5), {"127.0.0.1", any->get_address().port}) ||
                DrainWithin(*a));
    auto got = ReceiveWithin(*any);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Text(*got), "hello");
    EXPECT_EQ(got->source.host, "127.0.0.1");
    EXPECT_EQ(got->source.port, a->get_address().port);

    // A zero-length datagram is one datagram, not nothing; the IPv6 literal needs no lookup.
    EXPECT_TRUE(b->sendto(NetBuffer::create(0), {"::1", any->get_address().port}));
    auto empty = ReceiveWithin(*any);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->source.host, "::1");
    EXPECT_EQ(any->recv(), nullptr);

    // A datagram to a port nobody listens on is refused; the sender reads on without an error.
    uint16_t closed;
    {
        // The inner scope destroys this socket, so its port was valid a moment ago and now has no
        // listener. The number has to be read before that.
        auto gone = create_udp_socket({"::1", 0});
        closed = gone->get_address().port;
    }
    EXPECT_TRUE(b->sendto(NetBuffer::create("x", 1), {"::1", closed}));
    // A plain 20 ms pause that gives the refusal time to come back before the reads that must not
    // raise it.
    poll(nullptr, 0, 20);
    EXPECT_EQ(b->recv(), nullptr);
    EXPECT_EQ(b->peek(), nullptr);
}

TEST(UdpSocketTest, SizedCallsLeaveAMismatchedDatagramQueued) {
    auto receiver = create_udp_socket({"::1", 0});
    auto sender = create_udp_socket({"::1", 0});
    ASSERT_TRUE(sender->sendto(NetBuffer::create("12345", 5), receiver->get_address()));
    ASSERT_NE(receiver->get_poll_set().count, 0u);
    NetBuffer* seen = nullptr;
    // Up to 200 waits of 10 ms, about two seconds in all. peek leaves the datagram in place, so
    // the sized calls below all work on the same one.
    for (int i = 0; i < 200 && !(seen = receiver->peek()); i++) {
        pollfd wait{static_cast<int>(receiver->get_poll_set().entries[0].fd), POLLIN, 0};
        poll(&wait, 1, 10);
    }
    ASSERT_NE(seen, nullptr);
    // A size mismatch must not discard the datagram: after both errors it can still be peeked at
    // and then taken with its exact size.
    EXPECT_EQ(ErrorText([&] { receiver->recv(4); }), "Packet size mismatch in tw::net::UDPSocket::recv(size_t)");
    EXPECT_EQ(ErrorText([&] { receiver->peek(6); }), "Packet size mismatch in tw::net::UDPSocket::peek(size_t)");
    EXPECT_EQ(Text(*receiver->peek(4)), "12345");  // peek asks for at least n
    auto taken = receiver->recv(5);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Text(*taken), "12345");
    // With nothing queued, a sized call returns null and doesn't count as a mismatch.
    EXPECT_EQ(receiver->peek(1), nullptr);
}

TEST(UdpSocketTest, UnsupportedCallsAndBadSetUp) {
    auto s = create_udp_socket({"127.0.0.1", 0});
    EXPECT_EQ(ErrorText([&] { s->connect(); }), "Invalid call to tw::net::UDPSocket::connect()");
    EXPECT_EQ(ErrorText([&] { s->send(NetBuffer::create(1)); }), "Invalid call to tw::net::UDPSocket::send()");
    EXPECT_THROW(create_udp_socket({"not-an-address", 0}), std::invalid_argument);
    std::string port = std::to_string(s->get_address().port);
    // The port is already held by `s` on the loopback address, so binding the wildcard to the same
    // port has to fail even though the hosts differ.
    EXPECT_EQ(ErrorText([&] { create_udp_socket({"0.0.0.0", s->get_address().port}); }),
              "Unable to set up UDP socket on port " + port + " (error code 98)");
}

// Lookups go to a responder of the test's own, which knows no names.
class UdpLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resolver must be running before its servers can be set. If setting them fails, the
        // ASSERT keeps the test body from running with other servers.
        resolver_startup();
        ASSERT_TRUE(set_resolver_servers(responder_.server()));
    }
    void TearDown() override { resolver_shutdown(); }
    // As a member it is destroyed after TearDown has shut the resolver down, so lookups don't
    // outlive the responder they ask.
    DnsResponder responder_;
};

TEST_F(UdpLookupTest, AFailedLookupIsLoggedOnceAndDatagramsAfterItStillLeave) {
    auto receiver = create_udp_socket({"127.0.0.1", 0});
    auto sender = create_udp_socket({"127.0.0.1", 0});
    test::LogCapture log(log::kError);
    sender->sendto(NetBuffer::create("lost", 4), {"no-such-host.invalid", receiver->get_address().port});
    // Queued while the lookup before it may still be pending. Its failure must drop that one
    // datagram and leave the rest of the queue going.
    sender->sendto(NetBuffer::create("kept", 4), receiver->get_address());
    ASSERT_TRUE(DrainWithin(*sender));
    EXPECT_EQ(log.Text(), "Address resolution of no-such-host.invalid failed (Domain name not found)\n");
    auto got = ReceiveWithin(*receiver);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Text(*got), "kept");
    // Nothing more within 50 ms shows that "lost" wasn't sent anywhere this receiver could see.
    EXPECT_EQ(ReceiveWithin(*receiver, 50), nullptr);
    EXPECT_TRUE(sender->send_pending());  // nothing queued, nothing logged again
    EXPECT_EQ(Count(log.Text(), "Address resolution"), 1u);
}

// The multicast groups come from interfaces the test names: two real interfaces, each given a
// link-local address, so that joining them succeeds.
std::vector<InterfaceAddress> gFakeInterfaces;
// A plain function has no object to keep the list in, so it reads the global that SetInterfaces
// fills.
int FakeInterfaceQuery(std::vector<InterfaceAddress>& out) {
    out = gFakeInterfaces;
    return 0;
}

class UdpMulticastTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct if_nameindex* names = if_nameindex();
        // The system's list ends with an entry whose index is 0. At most two indices are
        // collected, and the list is then given back with if_freenameindex.
        for (struct if_nameindex* n = names; n && n->if_index != 0 && indices_.size() < 2; n++) indices_.push_back(n->if_index);
        if (names) if_freenameindex(names);
        // The tests compare the joins and leaves in ascending order of the index, so indices_[0]
        // must be the smaller one.
        std::sort(indices_.begin(), indices_.end());
        if (indices_.size() < 2) GTEST_SKIP() << "needs two network interfaces";
        // Installed before SetInterfaces, which makes the code enumerate the interfaces again.
        set_interface_query(FakeInterfaceQuery);
        SetInterfaces(indices_);
    }
    void TearDown() override {
        // The empty list has to be announced while the fake query is still in place; after the
        // next line the global is no longer consulted.
        SetInterfaces({});
        set_interface_query(nullptr);
    }
    static void SetInterfaces(const std::vector<uint32_t>& indices) {
        gFakeInterfaces.clear();
        for (uint32_t index : indices) {
            InterfaceAddress local;
            local.interface_index = index;
            // Both interfaces get the same address, which is possible because a link-local address
            // has a meaning only together with its interface index.
            local.bytes = IPv6Address::parse("fe80::1234").bytes;
            gFakeInterfaces.push_back(local);
        }
        // The tests read the log right after SetInterfaces returns, so joining and leaving must be
        // finished by the end of these two calls.
        interface_change_callback();
        multicast_frame();
    }
    // The zone after the percent sign is the numeric index: interface 2 gives "ff02::1%2".
    static std::string Group(uint32_t index) { return "ff02::1%" + std::to_string(index); }
    std::vector<uint32_t> indices_;
};

TEST_F(UdpMulticastTest, JoinsFollowTheEnumeratorAndAreLeftWhenTurnedOff) {
    auto s = create_udp_socket({"::", 0});
    test::LogCapture log(log::kDetail);
    s->enable_multicast(true);
    s->enable_multicast(true);  // once is enough
    std::string joins = "Joining multicast group " + Group(indices_[0]) + "\nJoining multicast group " +
                        Group(indices_[1]) + "\n";
    // Compares the whole text, so a second join caused by the repeated call would fail. Take also
    // empties the capture, and the later checks then see just the lines logged since.
    ASSERT_EQ(log.Take(), joins);

    SetInterfaces({indices_[1]});  // the first interface goes away
    EXPECT_EQ(Count(log.Take(), "Leaving multicast group " + Group(indices_[0]) + "\n"), 1u);
    SetInterfaces(indices_);  // and comes back
    EXPECT_EQ(Count(log.Take(), "Joining multicast group " + Group(indices_[0]) + "\n"), 1u);

    s->enable_multicast(false);
    s->enable_multicast(false);
    EXPECT_EQ(log.Take(), "Leaving multicast group " + Group(indices_[0]) + "\nLeaving multicast group " +
                              Group(indices_[1]) + "\n");
    SetInterfaces({indices_[0]});  // no longer listening
    EXPECT_EQ(Count(log.Take(), "multicast group"), 0u);
}

// Bound to the loopback address, the copies for the groups cannot leave the machine (the system
// refuses them, which is logged) and the IPv4 broadcast goes out on the loopback interface only;
// every queued datagram is either received here or logged as failed.
TEST_F(UdpMulticastTest, TheBroadcastHostReachesTheIPv4BroadcastAndEveryJoinedGroup) {
    auto receiver = create_udp_socket({"0.0.0.0", 0});
    uint16_t port = receiver->get_address().port;
    // Bound to loopback, unlike the receiver, which is on the wildcard and so can get the
    // broadcast.
    auto sender = create_udp_socket({"127.0.0.1", 0});
    for (bool multicast : {false, true}) {
        SCOPED_TRACE(multicast ? "multicast on" : "multicast off");
        sender->enable_multicast(multicast);
        test::LogCapture log(log::kError);
        sender->sendto(NetBuffer::create("all", 3), {kBroadcastHost, port});
        ASSERT_TRUE(DrainWithin(*sender));
        size_t received = 0;
        // Reads until 300 ms pass without a datagram. That also empties the receiver, so copies
        // from the first round aren't counted in the second.
        while (auto got = ReceiveWithin(*receiver, 300)) {
            EXPECT_EQ(Text(*got), "all");
            received++;
        }
        std::string failures = log.Text();
        size_t failed = Count(failures, "Sending UDP packet to ");
        // One copy for the IPv4 broadcast and one for each of the two joined groups: 1 with
        // multicast off, 1 + 2 = 3 with it on. If the broadcast arrives and both group copies are
        // refused, that is 1 received plus 2 failed.
        EXPECT_EQ(received + failed, multicast ? 3u : 1u) << failures;
        // The sum alone would accept one destination failing twice while another is silently
        // dropped, so each destination may fail at most once.
        EXPECT_LE(Count(failures, "Sending UDP packet to 255.255.255.255 failed"), 1u);
        if (multicast) {
            for (uint32_t index : indices_) EXPECT_LE(Count(failures, "Sending UDP packet to " + Group(index) + " failed"), 1u);
        }
    }
    sender->enable_multicast(false);
}

}  // namespace tw::net::udp_test
