/*
 * Tests TCP sockets over loopback, first accepted sockets driven by a plain system client, then
 * clients made by create_tcp_client. The sockets do not block, so helpers retry accept and recv
 * for a limited time, and DriveConnect calls connect when the poll set says it is due. The tests
 * follow bytes through the input and output buffers, and check which errors are raised and which
 * state and poll set they leave.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/HostnameResolver.h"
#include "net/Socket.h"
#include "resolver/DnsResponder.h"

namespace tw::net {
namespace {

// A blocking client for the tests.
int ConnectTo(uint16_t port) {
    // The descriptor is blocking and belongs to the caller, who must close it. A failed connect
    // closes it here and gives -1.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// accept answers null while no client is waiting, so it is tried about once a millisecond. Null
// from this helper means the time ran out.
std::unique_ptr<Socket> AcceptWithin(Server& server, int milliseconds = 2000) {
    for (int i = 0; i < milliseconds; i++) {
        if (auto s = server.accept()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// recv gives null until all n bytes are there. Errors it raises are not caught, so a closed
// connection ends the wait at once.
std::unique_ptr<NetBuffer> RecvWithin(Socket& s, size_t n) {
    for (int i = 0; i < 2000; i++) {
        if (auto b = s.recv(n)) return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

TEST(TcpSocketTest, ListenerOnPortZeroReportsTheChosenPortAndAcceptsWithoutBlocking) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    Address bound = server->get_address();
    EXPECT_EQ(bound.host, "127.0.0.1");
    // Port 0 asks the system for a free port, so get_address must report the one chosen, not the
    // one requested.
    EXPECT_NE(bound.port, 0);
    EXPECT_EQ(server->accept(), nullptr);
}

TEST(TcpSocketTest, AcceptedSocketReceivesExactCountsAcrossPieces) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    ASSERT_GE(client, 0);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_state(), SocketState::Connected);
    // The cast is to a reference, so it throws if the accepted socket is not a TCPSocket.
    EXPECT_EQ(dynamic_cast<TCPSocket&>(*s).get_address().host, "127.0.0.1");

    ASSERT_EQ(write(client, "abc", 3), 3);
    // Gives the three bytes time to arrive, so the null below means too few bytes and not late
    // ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s->recv(4), nullptr);
    ASSERT_EQ(write(client, "de", 2), 2);
    // The three bytes that could not satisfy the earlier recv(4) must have been kept: with "de"
    // added they give "abcd", and "e" remains.
    auto four = RecvWithin(*s, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(Text(*four), "abcd");
    auto rest = s->recv();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(Text(*rest), "e");
    close(client);
}

// Taking small packets off a fast stream must not pull the whole stream into memory: sized reads
// leave what is not needed yet in the system's buffers.
TEST(TcpSocketTest, SizedReadsOfAFloodKeepTheInputBounded) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    ASSERT_GE(client, 0);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    // The client's writes block once the system's buffers are full, so they need a thread of their
    // own while this one reads.
    std::thread writer([client] {
        std::string flood(1 << 20, 'f');
        size_t done = 0;
        while (done < flood.size()) {
            ssize_t n = write(client, flood.data() + done, flood.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    });
    size_t largest = 0;
    // 2000 packets of 13 bytes take only 26000 of the 1048576 bytes sent, so reading ahead without
    // limit would show up in largest.
    for (int i = 0; i < 2000; i++) {
        auto packet = RecvWithin(*s, 13);
        ASSERT_NE(packet, nullptr);
        // The peek shows everything the socket holds beyond the packet just taken, not only the
        // one byte asked for.
        NetBuffer* rest = s->peek(1);
        if (rest) largest = std::max(largest, rest->size());
    }
    EXPECT_LE(largest, size_t(64 * 1024));
    shutdown(client, SHUT_RDWR);
    s.reset();
    writer.join();
    // Closed only after the join, as the writer uses this descriptor until it ends.
    close(client);
}

TEST(TcpSocketTest, BytesBeforeAPeerCloseAreDeliveredThenTheCloseIsRaised) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(write(client, "xy", 2), 2);
    close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto got = RecvWithin(*s, 2);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Text(*got), "xy");
    try {
        // The buffer is empty now, so this read has to report the close, which also moves the
        // socket to Disconnected.
        s->recv(1);
        ADD_FAILURE() << "no error after the close";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connection to 127.0.0.1 closed by remote host");
    }
    EXPECT_EQ(s->get_state(), SocketState::Disconnected);
}

TEST(TcpSocketTest, OutputTheSystemCannotTakeStaysQueuedUntilSendPending) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    const size_t total = 16u << 20;  // more than the socket buffers hold
    // The client has read nothing yet, so the system takes only part of the 16 MiB. False means
    // the rest is still queued in the socket.
    bool done = s->send(NetBuffer::create(total));
    EXPECT_FALSE(done);
    PollSet set = s->get_poll_set();
    ASSERT_EQ(set.count, 1u);
    EXPECT_EQ(set.entries[0].events, kPollRead | kPollWrite);  // the rest waits for writability
    size_t received = 0;
    char chunk[65536];
    // Reading and sending take turns: each read makes room in the system's buffers and
    // send_pending fills it. Without that call the client would end up waiting for bytes still
    // queued here.
    while (received < total) {
        ssize_t got = read(client, chunk, sizeof chunk);
        ASSERT_GT(got, 0);
        received += size_t(got);
        done = s->send_pending();
    }
    // Once the client has received every byte nothing can be left in the queue, so the last
    // send_pending must have answered true.
    EXPECT_TRUE(done);
    close(client);
}

TEST(TcpSocketTest, SendingToAClosedPeerRaisesWithoutASignal) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool raised = false;
    // The first send after the peer has closed may still succeed, because the peer's reset comes
    // only in reply to it. Later sends meet the error.
    for (int i = 0; i < 100 && !raised; i++) {
        try {
            s->send(NetBuffer::create(1024));
        } catch (const std::runtime_error& e) {
            // rfind from position 0 tests for a prefix. The code itself is left open, since it
            // depends on how the closing is noticed.
            raised = std::string(e.what()).rfind("Error sending data to 127.0.0.1 (error code ", 0) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(raised);
}

TEST(TcpSocketTest, BadAddressesAndBusyPortsAreRefused) {
    EXPECT_THROW(create_tcp_server({"not-an-address", 0}), std::invalid_argument);
    auto first = create_tcp_server({"0.0.0.0", 0});
    uint16_t port = first->get_address().port;
    // The dual-stack listener holds the port for IPv4 and IPv6 alike.
    for (const char* host : {"0.0.0.0", "127.0.0.1", "::1"}) {
        try {
            // All three hosts must collide with the first listener, "::1" included. Error 98 is
            // EADDRINUSE on Linux.
            create_tcp_server({host, port});
            ADD_FAILURE() << "a second listener on a busy port for " << host;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unable to set up TCP server on port " + std::to_string(port) + " (error code 98)");
        }
    }
}

// Calls connect as a dispatcher would: at once when the socket asks for it, else only when a
// descriptor of its poll set is ready. Returns when connect returns true or raises.
bool DriveConnect(TCPSocket& s, int milliseconds = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // Read afresh each round, because the set changes as the connect moves on.
        PollSet set = s.get_poll_set();
        bool due = set.served_at_once;
        if (!due) {
            std::vector<pollfd> fds;
            for (uint64_t i = 0; i < set.count; i++) {
                short events = 0;
                // Only read and write are passed on. poll reports errors and hang-ups without
                // being asked, so a failed connect still wakes it.
                if (set.entries[i].events & kPollRead) events |= POLLIN;
                if (set.entries[i].events & kPollWrite) events |= POLLOUT;
                fds.push_back({static_cast<int>(set.entries[i].fd), events, 0});
            }
            // The short wait of 20 ms lets the loop look at its deadline even when nothing becomes
            // ready.
            due = poll(fds.data(), fds.size(), 20) > 0;
        }
        if (due && s.connect()) return true;
    }
    return false;
}

std::string RuntimeError(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        // Only runtime_error becomes text. A logic_error, which marks a wrong call, passes through
        // to the test.
        return e.what();
    }
    return "no error";
}

TEST(TcpSocketTest, ClientResolvesConnectsAndCarriesBytesBothWays) {
    auto server = create_tcp_server({"0.0.0.0", 0});
    // A listener on the IPv4 wildcard is set up as dual-stack, so it reports the IPv6 wildcard.
    EXPECT_EQ(server->get_address().host, "::");
    ASSERT_NE(server->get_address().port, 0);
    // An IPv4 and an IPv6 client reach the same listener.
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto client = create_tcp_client({host, server->get_address().port});
        EXPECT_EQ(client->get_state(), SocketState::Connecting);
        // A new client has no descriptor to wait on, so this flag is what tells a dispatcher to
        // make the first connect call.
        EXPECT_TRUE(client->get_poll_set().served_at_once);
        EXPECT_EQ(client->get_poll_set().count, 0u);
        ASSERT_TRUE(DriveConnect(*client));
        EXPECT_EQ(client->get_state(), SocketState::Connected);
        EXPECT_TRUE(client->connect());  // connected stays connected
        auto accepted = AcceptWithin(*server);
        ASSERT_NE(accepted, nullptr);
        auto& peer = dynamic_cast<TCPSocket&>(*accepted);
        EXPECT_EQ(peer.get_address().host, host);
        Address local = client->get_local_address();
        EXPECT_EQ(local.host, host);
        // The client's own port is the one the server sees as its peer's, which shows that both
        // sockets are ends of one connection.
        EXPECT_EQ(local.port, peer.get_address().port);
        EXPECT_EQ(client->get_address().host, host);

        EXPECT_TRUE(client->send(NetBuffer::create("ping", 4)));
        auto got = RecvWithin(*accepted, 4);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Text(*got), "ping");
        EXPECT_TRUE(accepted->send(NetBuffer::create("pong!", 5)));
        auto back = RecvWithin(*client, 5);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Text(*back), "pong!");
        PollSet set = client->get_poll_set();
        ASSERT_EQ(set.count, 1u);
        EXPECT_EQ(set.entries[0].events, kPollRead);  // nothing queued: no write wait
    }
}

TEST(TcpSocketTest, ConnectingToAClosedPortFailsOnceAndDisconnects) {
    uint16_t port;
    {
        auto gone = create_tcp_server({"127.0.0.1", 0});
        // The listener goes at the end of this block, leaving a port number that was valid a
        // moment ago and now refuses connections.
        port = gone->get_address().port;
    }
    auto client = create_tcp_client({"127.0.0.1", port});
    std::string error = RuntimeError([&] { EXPECT_FALSE(DriveConnect(*client)); });
    // 111 is ECONNREFUSED on Linux.
    EXPECT_EQ(error, "Connection to 127.0.0.1 failed B (error code 111)");
    EXPECT_EQ(client->get_state(), SocketState::Disconnected);
    EXPECT_EQ(client->get_poll_set().count, 0u);
    // With no descriptor and no flag, a dispatcher has no reason to call connect on this socket
    // again.
    EXPECT_FALSE(client->get_poll_set().served_at_once);
    try {
        // This raises a logic_error, which RuntimeError does not catch, so the test catches it
        // here.
        client->connect();
        ADD_FAILURE() << "connect on a failed socket";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid call to tw::net::TCPSocket::connect() on disconnected socket");
    }
}

TEST(TcpSocketTest, ANameThatDoesNotResolveFailsEveryConnectWhileConnecting) {
    DnsResponder responder;  // NXDOMAIN for every name it does not know; no lookup leaves the machine
    resolver_startup();
    ASSERT_TRUE(set_resolver_servers(responder.server()));
    {
        // The inner block destroys the client before the resolver is shut down.
        auto client = create_tcp_client({"no-such-host.invalid", 80});
        std::string expected = "Connection to no-such-host.invalid failed (Domain name not found)";
        EXPECT_EQ(RuntimeError([&] { DriveConnect(*client); }), expected);
        EXPECT_EQ(client->get_state(), SocketState::Connecting);
        // The wake-up stays readable, so a dispatcher keeps hearing of the failure.
        ASSERT_EQ(client->get_poll_set().count, 1u);
        // Unlike a refused connection, this failure leaves the socket Connecting, so each further
        // connect raises the same error. It must come within 200 ms, or DriveConnect returns false
        // and the text is "no error".
        EXPECT_EQ(RuntimeError([&] { DriveConnect(*client, 200); }), expected);
    }
    resolver_shutdown();
}

TEST(TcpSocketTest, OutputQueuedWhileConnectingLeavesOnceConnected) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    auto client = create_tcp_client({"127.0.0.1", server->get_address().port});
    // False means the bytes were accepted but are still queued, as there is no connection yet.
    EXPECT_FALSE(client->send(NetBuffer::create("early", 5)));
    ASSERT_TRUE(DriveConnect(*client));
    PollSet set = client->get_poll_set();
    ASSERT_EQ(set.count, 1u);
    // Connecting alone does not send the queue. The wait for writing tells the dispatcher to call
    // send_pending, which then empties it.
    EXPECT_EQ(set.entries[0].events, kPollRead | kPollWrite);
    EXPECT_TRUE(client->send_pending());
    auto accepted = AcceptWithin(*server);
    ASSERT_NE(accepted, nullptr);
    auto got = RecvWithin(*accepted, 5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Text(*got), "early");
}

TEST(TcpSocketTest, LingerOnResetsTheConnectionWhenTheSocketGoes) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    ASSERT_GE(client, 0);
    auto accepted = AcceptWithin(*server);
    ASSERT_NE(accepted, nullptr);
    dynamic_cast<TCPSocket&>(*accepted).set_linger(true);
    accepted.reset();
    char byte;
    // The limited wait keeps the blocking read below from hanging if no reset arrives.
    pollfd wait{client, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 2000), 1);
    ssize_t got = read(client, &byte, 1);
    // Saved at once, since the checks that follow may change errno.
    int error = errno;
    // An orderly close would make read return 0; a reset makes it fail with ECONNRESET.
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, ECONNRESET);
    close(client);
}

TEST(TcpSocketTest, StreamPeekAndRecvFormsAnswerFromTheBufferBeforeAFailure) {
    auto server = create_tcp_server({"127.0.0.1", 0});
    int client = ConnectTo(server->get_address().port);
    auto s = AcceptWithin(*server);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(write(client, "abc", 3), 3);
    close(client);
    NetBuffer* seen = nullptr;
    // peek gives null until three bytes are buffered. It takes nothing out, so the calls below
    // still find "abc".
    for (int i = 0; i < 2000 && !(seen = s->peek(3)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Text(*seen), "abc");
    std::string closed = "Connection to 127.0.0.1 closed by remote host";
    // Answered from the buffer although the peer has gone; a call the buffer cannot answer raises.
    EXPECT_EQ(Text(*s->peek()), "abc");
    // Three bytes cannot answer a call for four, so the close is raised. The buffered bytes must
    // survive both failures, as the next reads take "a" and then "bc".
    EXPECT_EQ(RuntimeError([&] { s->peek(4); }), closed);
    EXPECT_EQ(RuntimeError([&] { s->recv(4); }), closed);
    EXPECT_EQ(Text(*s->recv(1)), "a");
    EXPECT_EQ(Text(*s->recv()), "bc");
    // With the buffer empty, the forms without a size raise the close as well.
    EXPECT_EQ(RuntimeError([&] { s->recv(); }), closed);
    EXPECT_EQ(RuntimeError([&] { s->peek(); }), closed);
}

}  // namespace
}  // namespace tw::net
