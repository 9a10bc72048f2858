// Networking events over the framed and WebSocket transports: announcements after the handshake,
// one data event per packet or message, message types, handshakes that never finish, and a flood
// of tiny packets against the frame's processing cap.
#include "NetBuiltinSupport.h"
// (keep the order)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/NetSettings.h"
#include "net/TwkTransport.h"

namespace tw::nettest {
namespace {

using test::LogCapture;

// A client that connects and never says a word.
int SilentClient(uint16_t port, bool blocking) {
    // With blocking false, connect() returns at once instead of waiting for the peer, which lets
    // FloodWithSilence open a hundred sockets in a row. Its result is not looked at, and the
    // caller owns the descriptor and closes it.
    const int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// Walks the whole socket table, so the listening server counts too: a lone server gives 1, and a
// server with its 8 places taken gives 9.
int OccupiedSlots() {
    int n = 0;
    for (int32_t id = 0; id < static_cast<int32_t>(net::kSocketTableSize); ++id) n += net::GetSocket(id) != nullptr;
    return n;
}

// Handshake time-out tests shorten a setting that all sockets share, so this fixture puts it back
// after each test. Without that, later tests would run their handshakes against a deadline of a
// few milliseconds.
class TransportEventsTest : public NetBuiltinTest {
protected:
    void TearDown() override {
        net::net_settings().handshake_timeout_ms = savedTimeout_;
        NetBuiltinTest::TearDown();
    }
    // Runs when the fixture is constructed, before the test body can change the setting. Tests
    // also read it to restore the time-out halfway, before a client that is meant to succeed.
    uint32_t savedTimeout_ = net::net_settings().handshake_timeout_ms;
};

TEST_F(TransportEventsTest, AFramedServerAnnouncesOnlyAfterTheHandshakeAndDeliversWholePackets) {
    LogCapture log;
    const int32_t server = CallInt("network_create_server", {I(0), I(0), I(4)});
    const uint16_t port = ServerPort(server);
    // A peer that never answers the greeting is counted but never announced, and leaves no trace.
    const int silent = SilentClient(port, true);
    // The silent peer takes one of the server's places as soon as it is accepted, although no
    // event tells the script.
    ASSERT_TRUE(PumpUntil([&] { return net::GetSocket(server)->server->count == 1; }));
    // These frames give an announcement made too early the time to show up before the queue is
    // checked.
    for (int i = 0; i < 50; ++i) Frame();
    EXPECT_TRUE(Events().empty());
    close(silent);
    ASSERT_TRUE(PumpUntil([&] { return net::GetSocket(server)->server->count == 0; }));
    // The one slot left is the server's own, so the record of the dropped peer is gone from the
    // table.
    EXPECT_EQ(OccupiedSlots(), 1);
    EXPECT_TRUE(Events().empty());

    const int32_t client = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect", {I(client), Str("127.0.0.1"), I(port)}), 0);
    // Type 1 is the server's announcement of a finished connection. Its "socket" entry holds the
    // id of the accepted side, which the script needs to answer the client.
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    const int32_t accepted = FirstOf(1)->Number("socket");

    // One buffer serves both directions. The sizes differ, 10 to the server and 3 to the client,
    // so the two data events cannot be confused.
    const int32_t packet = Buffer("ten bytes!");
    EXPECT_EQ(CallInt("network_send_packet", {I(client), I(packet), I(10)}), 10);
    EXPECT_EQ(CallInt("network_send_packet", {I(accepted), I(packet), I(3)}), 3);
    ASSERT_TRUE(PumpUntil([] { return CountOf(3) == 2; }));
    // Both packets have arrived; a few more frames would reveal one that was split or delivered
    // twice.
    for (int i = 0; i < 10; ++i) Frame();
    ASSERT_EQ(CountOf(3), 2u);
    for (const Event& e : Events()) {
        if (e.Type() != 3) continue;
        // The "id" of a data event is the socket that received it, so this branch holds what the
        // client sent. In the other branch the client is the receiver, and "port" is the server's
        // port.
        if (e.Number("id") == accepted) {
            EXPECT_EQ(e.Number("size"), 10);
            EXPECT_EQ(e.bytes, "ten bytes!");
        } else {
            EXPECT_EQ(e.Number("id"), client);
            EXPECT_EQ(e.bytes, "ten");
            EXPECT_EQ(e.Number("port"), port);
        }
    }
    // Raw and framed calls do not mix.
    LogCapture mixing;
    // The wrong call still returns its 2 bytes and raises nothing; the mix-up shows only in the
    // log. A second capture starts just before it, so the whole text can be compared.
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(packet), I(2)}), 2);
    EXPECT_EQ(mixing.Text(), "network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.");
}

TEST_F(TransportEventsTest, AFramedAsyncConnectToAClosedPortFailsOnce) {
    LogCapture log;
    const uint16_t closed = ClosedPort();
    const int32_t client = CallInt("network_create_socket", {I(0)});
    // Returns 0 although nobody listens there: the call only starts the attempt, and the failure
    // comes later as a type 4 event.
    EXPECT_EQ(CallInt("network_connect_async", {I(client), Str("127.0.0.1"), I(closed)}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(4) == 1; }));
    // More frames after the first report, to catch a second one for the same failure.
    for (int i = 0; i < 10; ++i) Frame();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].Number("succeeded"), 0);
    EXPECT_EQ(Events()[0].Number("port"), closed);
    // The transport is dropped after the failure, but the script's socket id still finds its
    // record.
    EXPECT_EQ(net::GetSocket(client)->link, nullptr);
    EXPECT_NE(log.Text().find(fmt::format("Error on socket {}: ", client)), std::string::npos);
}

// A listener that takes connections and never says a word.
struct MuteListener {
    // Members are initialised before the constructor body runs, so the descriptor exists by the
    // time bind() needs it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    uint16_t port = 0;
    MuteListener() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        // The kernel completes TCP connections into the backlog without any accept(). A client
        // therefore gets connected and then waits for a greeting that never comes.
        listen(fd, 4);
        socklen_t size = sizeof at;
        // The address was bound with port 0, which makes the system pick a free one; this reads
        // back which.
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        port = ntohs(at.sin_port);
    }
    ~MuteListener() { close(fd); }
};

// A blocking connect to a peer that never answers the greeting gives up at the handshake time-out.
TEST_F(TransportEventsTest, ABlockingConnectToAMutePeerEndsAtTheHandshakeTimeOut) {
    LogCapture log(log::kError);
    MuteListener mute;
    // Must be set before the connect, which blocks the test for as long as the handshake may take.
    net::net_settings().handshake_timeout_ms = 50;
    const int32_t client = CallInt("network_create_socket", {I(0)});
    EXPECT_LT(CallInt("network_connect", {I(client), Str("127.0.0.1"), I(mute.port)}), 0);
    EXPECT_EQ(net::GetSocket(client)->link, nullptr);
    EXPECT_NE(log.Text().find("Connection handshake timed out"), std::string::npos);
}

// Ten thousand connections that never finish their handshake, in waves that stay until their
// deadline has passed and then hang up, against a server of 8 places. Returns the server's id.
int32_t FloodWithSilence(int32_t type, bool raw) {
    // Stays at 20 ms when the function returns. Callers restore the saved value before they
    // connect a client that should finish its handshake.
    net::net_settings().handshake_timeout_ms = 20;
    const int32_t server = CallInt(raw ? "network_create_server_raw" : "network_create_server", {I(type), I(0), I(8)});
    const uint16_t port = ServerPort(server);
    int most = 0;
    for (int wave = 0; wave < 100; ++wave) {
        std::vector<int> fds;
        // A hundred attempts compete for 8 places, so most of them cannot be given one.
        for (int i = 0; i < 100; ++i) fds.push_back(SilentClient(port, false));
        // The first two frames take connections in. The 25 ms pause after the second outlasts the
        // 20 ms deadline, so the third frame meets handshakes that have run out while their peers
        // are still connected.
        for (int i = 0; i < 3; ++i) {
            Frame();
            most = std::max(most, net::GetSocket(server)->server->count);
            // Nine is the 8 places plus the server's own slot; a higher number would mean that
            // refused or expired connections keep records.
            EXPECT_LE(OccupiedSlots(), 9);
            if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        for (int fd : fds) close(fd);
    }
    // Shows that the flood really filled the server; had it stayed below 8, the checks around it
    // would prove little.
    EXPECT_EQ(most, 8);
    // Lets the deadline of the last accepted connections pass too, before the server is expected
    // to be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(PumpUntil([&] { return net::GetSocket(server)->server->count == 0; }));
    EXPECT_EQ(OccupiedSlots(), 1);
    EXPECT_TRUE(Events().empty());
    return server;
}

TEST_F(TransportEventsTest, SilentConnectionsCannotHoldAFramedServersPlaces) {
    LogCapture log(log::kError);
    const int32_t server = FloodWithSilence(0, false);
    EXPECT_NE(log.Text().find("Connection handshake timed out"), std::string::npos);
    // The server still takes a client that speaks.
    net::net_settings().handshake_timeout_ms = savedTimeout_;
    // Works only if the expired connections gave their places back, since the flood had filled all
    // 8.
    const int32_t client = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect", {I(client), Str("127.0.0.1"), I(ServerPort(server))}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
}

TEST_F(TransportEventsTest, SilentUpgradesCannotHoldAWebSocketServersPlaces) {
    LogCapture log(log::kError);
    const int32_t server = FloodWithSilence(6, true);
    EXPECT_NE(log.Text().find("Connection handshake timed out"), std::string::npos);
    // An upgrade that arrives in time is announced.
    net::net_settings().handshake_timeout_ms = savedTimeout_;
    // The same bare socket as in the flood, but this one sends its upgrade request by hand, so
    // only the server's side of the handshake is under test.
    const int fd = SilentClient(ServerPort(server), true);
    const std::string request = "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    close(fd);
}

TEST_F(TransportEventsTest, AFloodOfTinyPacketsIsCutByTheFramesCap) {
    const int32_t server = CallInt("network_create_server", {I(0), I(0), I(4)});
    const int32_t client = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect", {I(client), Str("127.0.0.1"), I(ServerPort(server))}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    // A million one-byte packets, handed to the client's stream in one piece.
    constexpr int kPackets = 1000000;
    // Builds one complete packet, header and single byte, to be copied a million times.
    net::NetBuffer one;
    one.append("x", 1);
    net::TWK_Transport::prepend_header(one);
    auto flood = std::make_unique<net::NetBuffer>();
    // Reserves the full size up front, so a million appends do not keep moving the data.
    flood->data.reserve(one.size() * kPackets);
    for (int i = 0; i < kPackets; ++i) flood->append(one.bytes(), one.size());
    // The cast holds because this socket was created with type 0 and so has the framed transport
    // as its link.
    auto& framed = static_cast<net::TWK_Transport&>(*net::GetSocket(client)->link);
    // Goes to the inner stream because the packets already carry their headers; sending through
    // the framed transport would wrap the whole block as one packet. The buffer is moved away and
    // must not be used afterwards.
    if (!framed.inner().send(std::move(flood))) net::NetworkDispatcher().signal_socket(&framed);

    // Static so that the lambda below can count without capturing anything. A static keeps its
    // value between runs of the test, hence the reset on the next line.
    static size_t delivered;
    delivered = 0;
    LogCapture log;
    int capped = 0;
    // Stops at the third frame that was cut short; 200 frames bound the loop if the cap never
    // strikes.
    for (int frame = 0; frame < 200 && capped < 3; ++frame) {
        // Network processing and event delivery are called one after the other here, so the log is
        // read between them and the events are only counted.
        net::ProcessNetwork();
        if (log.Take().find("Warning: vxSocket network processing is taking too long, interrupting!\n") != std::string::npos)
            capped++;
        GetAsyncEventQueue()->Process([](int32_t) { delivered++; });
    }
    EXPECT_EQ(capped, 3);
    EXPECT_GT(delivered, 0u);
    // Three interrupted frames must leave packets over; if all million had come through, the cap
    // would not have limited anything.
    EXPECT_LT(delivered, size_t(kPackets));
}

TEST_F(TransportEventsTest, WebSocketMessagesCarryTheirTypeToAClient) {
    const int32_t server = CallInt("network_create_server_raw", {I(6), I(0), I(4)});
    const int32_t client = CallInt("network_create_socket", {I(6)});
    const std::string url = fmt::format("ws://127.0.0.1:{}/chat", ServerPort(server));
    // The port argument is 0 because the URL already carries the port.
    ASSERT_EQ(CallInt("network_connect_raw", {I(client), Str(url.c_str()), I(0)}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    const int32_t accepted = FirstOf(1)->Number("socket");
    EXPECT_EQ(net::GetSocket(accepted)->kind, net::SocketKind::TCP);

    const int32_t text = Buffer("hi there");
    // The fourth argument is the message type, 2 for text and 1 for binary.
    EXPECT_EQ(CallInt("network_send_raw", {I(accepted), I(text), I(8), I(2)}), 8);
    EXPECT_EQ(CallInt("network_send_raw", {I(accepted), I(text), I(2), I(1)}), 2);
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(text), I(5), I(2)}), 5);
    ASSERT_TRUE(PumpUntil([] { return CountOf(3) == 3; }));
    // Points into the collected events, which holds because no frame runs between here and the
    // checks that read them.
    std::vector<const Event*> atClient;
    for (const Event& e : Events()) {
        if (e.Type() != 3) continue;
        if (e.Number("id") == client) {
            atClient.push_back(&e);
            // Keys are compared in the map's walking order, which depends on its size hint as well
            // as on the keys. Both kinds of event use the hint 7, although the accepted side's has
            // only six keys.
            EXPECT_EQ(e.keys, WalkOrder(7, {"type", "id", "buffer", "size", "message_type", "ip", "port"}));
            EXPECT_EQ(e.Text("ip"), "");
            EXPECT_EQ(e.Number("port"), 0);
        } else {
            // Accepted connections are TCP records: no message type.
            EXPECT_EQ(e.keys, WalkOrder(7, {"type", "id", "buffer", "size", "ip", "port"}));
            EXPECT_EQ(e.bytes, "hi th");
        }
    }
    // Messages keep the order they were sent in: the 8-byte text first, then the 2-byte binary
    // one.
    ASSERT_EQ(atClient.size(), 2u);
    EXPECT_EQ(atClient[0]->bytes, "hi there");
    EXPECT_EQ(atClient[0]->Number("message_type"), 2);
    EXPECT_EQ(atClient[1]->bytes, "hi");
    EXPECT_EQ(atClient[1]->Number("message_type"), 1);
}

TEST_F(TransportEventsTest, AnAsyncWebSocketConnectReportsWithoutAddress) {
    const int32_t server = CallInt("network_create_server_raw", {I(6), I(0), I(4)});
    const int32_t client = CallInt("network_create_socket", {I(6)});
    const std::string url = fmt::format("ws://127.0.0.1:{}/", ServerPort(server));
    ASSERT_EQ(CallInt("network_connect_raw_async", {I(client), Str(url.c_str()), I(0)}), 0);
    // Waits for both ends: type 4 tells the client how its attempt went, type 1 tells the server
    // about the new connection.
    ASSERT_TRUE(PumpUntil([] { return CountOf(4) == 1 && CountOf(1) == 1; }));
    const Event& e = *FirstOf(4);
    EXPECT_EQ(e.keys, WalkOrder(5, {"type", "id", "succeeded", "ip", "port"}));
    EXPECT_EQ(e.Number("succeeded"), 1);
    EXPECT_EQ(e.Text("ip"), "");
    EXPECT_EQ(e.Number("port"), 0);
    // The protocol cannot change once the connection has started.
    test::RecordErrors errors;
    // Option 5 sets the WebSocket protocol. It raises a script error on a client that has a
    // connection under way, and a different one on a server.
    EXPECT_NE(test::RaisedBy([&] { CallGlobal("network_set_config", {I(5), I(client), Str("chat")}); })
                  .find("Attempt to set WebSocket protocol after starting WebSocket connection"),
              std::string::npos);
    EXPECT_NE(test::RaisedBy([&] { CallGlobal("network_set_config", {I(5), I(server), Str("chat")}); })
                  .find("Attempt to set WebSocket protocol on a WebSocket server"),
              std::string::npos);
}

}  // namespace
}  // namespace tw::nettest
