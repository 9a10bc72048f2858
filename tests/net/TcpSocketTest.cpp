#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/Socket.h"

namespace tw::net {
namespace {

// A blocking client for the tests.
int ConnectTo(uint16_t port) {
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

std::unique_ptr<Socket> AcceptWithin(Server& server, int milliseconds = 2000) {
    for (int i = 0; i < milliseconds; i++) {
        if (auto s = server.accept()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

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
    EXPECT_EQ(dynamic_cast<TCPSocket&>(*s).get_address().host, "127.0.0.1");

    ASSERT_EQ(write(client, "abc", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s->recv(4), nullptr);
    ASSERT_EQ(write(client, "de", 2), 2);
    auto four = RecvWithin(*s, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(Text(*four), "abcd");
    auto rest = s->recv();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(Text(*rest), "e");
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
    bool done = s->send(NetBuffer::create(total));
    EXPECT_FALSE(done);
    size_t received = 0;
    char chunk[65536];
    while (received < total) {
        ssize_t got = read(client, chunk, sizeof chunk);
        ASSERT_GT(got, 0);
        received += size_t(got);
        done = s->send_pending();
    }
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
    for (int i = 0; i < 100 && !raised; i++) {
        try {
            s->send(NetBuffer::create(1024));
        } catch (const std::runtime_error& e) {
            raised = std::string(e.what()).rfind("Error sending data to 127.0.0.1 (error code ", 0) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(raised);
}

TEST(TcpSocketTest, BadAddressesAndBusyPortsAreRefused) {
    EXPECT_THROW(create_tcp_server({"not-an-address", 0}), std::invalid_argument);
    auto first = create_tcp_server({"127.0.0.1", 0});
    uint16_t port = first->get_address().port;
    try {
        create_tcp_server({"127.0.0.1", port});
        ADD_FAILURE() << "a second listener on a busy port";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to set up TCP server on port " + std::to_string(port), 0), 0u);
    }
}

}  // namespace
}  // namespace tw::net
