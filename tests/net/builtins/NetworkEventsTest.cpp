// The networking events (68) of live sockets on 127.0.0.1: accepted connections and their
// losses, data, non-blocking connects, UDP datagrams and the framing of their payloads, the
// server's client limit, and servers taking their connections with them.
#include "NetBuiltinSupport.h"
// (keep the order)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/TwkTransport.h"

namespace tw::nettest {
namespace {

using test::LogCapture;

// The static_cast is unchecked, so the id must name a UDP socket that already has its link. The
// tests bind to port 0 and learn here which port the system chose.
uint16_t UdpPort(int32_t id) { return static_cast<net::UDPSocket*>(net::GetSocket(id)->link.get())->get_address().port; }
// Gives the client's own end of the connection, the port the server side must report as the
// peer's. The socket must be a connected TCP one: without a link, or with another kind of link,
// the cast gives null and is then dereferenced.
uint16_t LocalPort(int32_t client) {
    return dynamic_cast<net::TCPSocket*>(net::GetSocket(client)->link.get())->get_local_address().port;
}

// Builds one framed packet as raw bytes, so a raw send can put a frame on the wire by hand. The
// payload goes in first because the header is put in front of a buffer that is already filled; an
// empty payload gives the header alone.
std::string Packet(const std::string& payload) {
    net::NetBuffer buffer;
    buffer.append(payload.data(), payload.size());
    net::TWK_Transport::prepend_header(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.bytes()), buffer.size());
}

// The bytes of every data event of a socket id, joined.
std::string DataOf(int32_t id) {
    // TCP keeps no message borders, so ten sent bytes may arrive in several events. The tests
    // therefore wait for a joined length and not for a number of events.
    std::string bytes;
    for (const Event& e : Events())
        if (e.number == 68 && e.Type() == 3 && e.Number("id") == id) bytes += e.bytes;
    return bytes;
}

class NetworkEventsTest : public NetBuiltinTest {};

TEST_F(NetworkEventsTest, ARawServerAnnouncesInTheAcceptingPassAndDataFlowsBothWays) {
    LogCapture log;
    // Port 0 lets the system choose, which keeps the test clear of ports in use. The fixture
    // starts with an empty table, so the server gets id 0 and the client below id 1.
    const int32_t server = CallInt("network_create_server_raw", {I(0), I(0), I(4)});
    ASSERT_GE(server, 0);
    const uint16_t port = ServerPort(server);
    const int32_t client = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect_raw", {I(client), Str("127.0.0.1"), I(port)}), 0);
    EXPECT_TRUE(Events().empty());  // a blocking connect posts nothing

    // The pass that accepts the connection posts its announcement.
    for (int i = 0; i < 10000 && net::GetSocket(server)->server->count == 0; ++i) net::ProcessNetwork();
    // The loop above also ends after 10000 passes without a connection, so the count has to be
    // checked here before its event is expected.
    ASSERT_EQ(net::GetSocket(server)->server->count, 1);
    // ProcessNetwork was called directly, so nothing has been delivered yet. Emptying the queue
    // without another network pass proves that the announcement was posted by the pass that
    // accepted.
    GetAsyncEventQueue()->Process(Record);
    ASSERT_EQ(Events().size(), 1u);
    // This is a copy, because later frames append to Events() and a reference into the vector
    // could then dangle.
    const Event connected = Events()[0];
    // A script sees keys in the map's walk order, which is compared with a map made with the same
    // size hint and filled in the same order. Changing either one in the code that posts can break
    // this line.
    EXPECT_EQ(connected.keys, WalkOrder(5, {"type", "id", "ip", "port", "socket"}));
    EXPECT_EQ(connected.Type(), 1);
    EXPECT_EQ(connected.Number("id"), server);
    EXPECT_EQ(connected.Text("ip"), "127.0.0.1");
    EXPECT_EQ(connected.Number("port"), LocalPort(client));
    const int32_t accepted = connected.Number("socket");
    // The accepted connection takes the next place in the same table: 0 is the server, 1 the
    // client, 2 this one.
    EXPECT_EQ(accepted, 2);

    const int32_t out = Buffer("0123456789");
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(out), I(10)}), 10);
    ASSERT_TRUE(PumpUntil([&] { return DataOf(accepted).size() >= 10; }));
    EXPECT_EQ(DataOf(accepted), "0123456789");
    // The reference holds only until the next delivered event, so each check on it comes before
    // the next PumpUntil.
    const Event& data = *FirstOf(3);
    EXPECT_EQ(data.keys, WalkOrder(7, {"type", "id", "buffer", "size", "ip", "port"}));
    EXPECT_TRUE(data.bufferAlive);
    EXPECT_EQ(data.Text("ip"), "127.0.0.1");
    EXPECT_TRUE(data.IsString("ip"));
    EXPECT_FALSE(data.IsString("port"));
    EXPECT_EQ(data.Number("port"), LocalPort(client));

    // Only the first 4 of the buffer's 10 bytes are sent, hence "0123" at the other end.
    EXPECT_EQ(CallInt("network_send_raw", {I(accepted), I(out), I(4)}), 4);
    ASSERT_TRUE(PumpUntil([&] { return DataOf(client).size() >= 4; }));
    EXPECT_EQ(DataOf(client), "0123");
    for (const Event& e : Events())
        if (e.Type() == 3 && e.Number("id") == client) {
            EXPECT_EQ(e.Text("ip"), "127.0.0.1");
            // Seen from the client, the peer's port is the one the server listens on, not a new
            // one for the accepted connection.
            EXPECT_EQ(e.Number("port"), port);
        }

    // The server goes with its connection; the client loses its link without an event.
    const size_t before = Events().size();
    CallGlobal("network_destroy", {I(server)});
    EXPECT_EQ(net::GetSocket(accepted), nullptr);
    // Only the link goes. The client's record stays in the table, and the script still has to
    // destroy it.
    ASSERT_TRUE(PumpUntil([&] { return net::GetSocket(client)->link == nullptr; }));
    EXPECT_EQ(Events().size(), before);
    EXPECT_NE(log.Text().find(fmt::format("Error on socket {}: ", client)), std::string::npos) << log.Text();
    // Sends on the record without a link only log.
    LogCapture after;
    // The answer is the requested size, 3, although nothing can be sent. The logged line names
    // network_send_packet() even for the raw built-in.
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(out), I(3)}), 3);
    EXPECT_EQ(after.Text(), "network_send_packet() called on disconnected socket\n");
}

TEST_F(NetworkEventsTest, AFullServerRefusesClientsUntilOneLeaves) {
    LogCapture log;
    // The third argument is the client limit, here a single connection.
    const int32_t server = CallInt("network_create_server_raw", {I(0), I(0), I(1)});
    const uint16_t port = ServerPort(server);
    const int32_t first = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect_raw", {I(first), Str("127.0.0.1"), I(port)}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    const int32_t firstAccepted = FirstOf(1)->Number("socket");

    const int32_t second = CallInt("network_create_socket", {I(0)});
    // The connect still succeeds with a full server, as the system completes the handshake before
    // the server looks at the connection. The refusal shows only in later frames, when the link
    // disappears.
    ASSERT_EQ(CallInt("network_connect_raw", {I(second), Str("127.0.0.1"), I(port)}), 0);
    ASSERT_TRUE(PumpUntil([&] { return net::GetSocket(second)->link == nullptr; }));
    EXPECT_NE(log.Text().find("Client Refused: 127.0.0.1\n"), std::string::npos) << log.Text();
    // A refused client is never announced and never counted, so both numbers still describe the
    // first client alone.
    EXPECT_EQ(CountOf(1), 1u);
    EXPECT_EQ(net::GetSocket(server)->server->count, 1);

    // The first leaves: its server loses it (type 2, slot freed), and a new client is taken.
    CallGlobal("network_destroy", {I(first)});
    ASSERT_TRUE(PumpUntil([] { return CountOf(2) == 1; }));
    const Event& lost = *FirstOf(2);
    EXPECT_EQ(lost.keys, WalkOrder(5, {"type", "id", "ip", "port", "socket"}));
    // The loss is reported under the server's id; the lost connection's own id is in "socket", and
    // its slot is already free when the script could look it up.
    EXPECT_EQ(lost.Number("id"), server);
    EXPECT_EQ(lost.Number("socket"), firstAccepted);
    EXPECT_EQ(lost.Text("ip"), "127.0.0.1");
    EXPECT_EQ(net::GetSocket(firstAccepted), nullptr);
    EXPECT_EQ(net::GetSocket(server)->server->count, 0);

    // The refused record is used again without being destroyed, so losing a link leaves a socket
    // fit for another connect.
    ASSERT_EQ(CallInt("network_connect_raw", {I(second), Str("127.0.0.1"), I(port)}), 0);
    // Events() is not cleared in this test, so the count of 2 is the first client's announcement
    // plus this one.
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 2; }));
    EXPECT_EQ(net::GetSocket(server)->server->count, 1);
}

TEST_F(NetworkEventsTest, NonBlockingConnectsPostExactlyOneOutcome) {
    const int32_t server = CallInt("network_create_server_raw", {I(0), I(0), I(4)});
    const uint16_t port = ServerPort(server);
    const uint16_t closed = ClosedPort();
    const int32_t good = CallInt("network_create_socket", {I(0)});
    const int32_t bad = CallInt("network_create_socket", {I(0)});
    LogCapture log;
    // The configuration makes the plain connect return at once as well.
    CallGlobal("network_set_config", {I(1), I(1)});
    // Here 0 means only that the connect has begun. The link exists at once but stays in
    // Connecting until a frame finds the outcome.
    EXPECT_EQ(CallInt("network_connect_raw", {I(good), Str("127.0.0.1"), I(port)}), 0);
    EXPECT_EQ(net::GetSocket(good)->link->get_state(), net::SocketState::Connecting);
    EXPECT_EQ(CallInt("network_connect_raw_async", {I(bad), Str("127.0.0.1"), I(closed)}), 0);
    // The two type 4 events are the outcomes for good and bad; the type 1 event is the server
    // announcing good. They may come in any order.
    ASSERT_TRUE(PumpUntil([] { return CountOf(4) == 2 && CountOf(1) == 1; }));
    // Twenty more frames give a repeated outcome the chance to show up before the count is checked
    // again.
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(CountOf(4), 2u);
    for (const Event& e : Events()) {
        if (e.Type() != 4) continue;
        if (e.Number("id") == good) {
            // Success and failure fill their maps in different orders, "succeeded" before the
            // address here and after it below, so each needs its own expected walk.
            EXPECT_EQ(e.keys, WalkOrder(5, {"type", "id", "succeeded", "ip", "port"}));
            EXPECT_EQ(e.Number("succeeded"), 1);
            EXPECT_EQ(e.Number("port"), port);
        } else {
            EXPECT_EQ(e.keys, WalkOrder(5, {"type", "id", "ip", "port", "succeeded"}));
            EXPECT_EQ(e.Number("id"), bad);
            EXPECT_EQ(e.Number("succeeded"), 0);
            EXPECT_EQ(e.Number("port"), closed);
        }
        EXPECT_EQ(e.Text("ip"), "127.0.0.1");
    }
    // 111 is Linux's number for a refused connection, so this text is tied to that platform.
    EXPECT_NE(log.Text().find(fmt::format("Error on socket {}: Connection to 127.0.0.1 failed B (error code 111)\n", bad)),
              std::string::npos)
        << log.Text();
    // Blocking, the same port gives -1 and no event.
    CallGlobal("network_set_config", {I(1), I(0)});
    const size_t before = Events().size();
    EXPECT_EQ(CallInt("network_connect_raw", {I(bad), Str("127.0.0.1"), I(closed)}), -1);
    Frame();
    EXPECT_EQ(Events().size(), before);
}

TEST_F(NetworkEventsTest, DatagramsArriveWithTheirSenderAndWithoutAWholePacketsHeader) {
    LogCapture log;
    const int32_t a = CallInt("network_create_socket", {I(1)});
    // Type 1 makes a plain UDP socket even through the server built-in, so there is no listener
    // and ServerPort cannot be used on it.
    const int32_t b = CallInt("network_create_server", {I(1), I(0), I(0)});  // a UDP socket too
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(net::GetSocket(b)->kind, net::SocketKind::UDP);
    const uint16_t to = UdpPort(b);
    EXPECT_EQ(CallInt("network_connect", {I(a), Str("127.0.0.1"), I(to)}), -1);
    EXPECT_EQ(log.Take(), "network_connect() called on a UDP socket - unsupported\n");

    struct Case {
        const char* builtin;
        std::string sent;
        std::string arrives;
    };
    // The header is removed only when the datagram is exactly one packet. Packet("abc") arrives as
    // "abc" and Packet("") as an empty event of size 0, while one extra byte after the packet
    // makes the whole datagram arrive untouched, header included.
    const std::vector<Case> cases = {
        {"network_send_udp", "hello", "hello"},
        {"network_send_udp_raw", Packet("abc"), "abc"},
        {"network_send_udp_raw", Packet(""), ""},
        {"network_send_udp", "", ""},
        {"network_send_udp_raw", "plain", "plain"},
        {"network_send_udp_raw", Packet("abc") + "x", Packet("abc") + "x"},
    };
    for (const Case& c : cases) {
        // Clearing first makes the wait for one data event below refer to this case and not to an
        // earlier one.
        Events().clear();
        const int32_t buffer = Buffer(c.sent);
        EXPECT_EQ(CallInt(c.builtin, {I(a), Str("127.0.0.1"), I(to), I(buffer), I(static_cast<int32_t>(c.sent.size()))}),
                  static_cast<int32_t>(c.sent.size()));
        ASSERT_TRUE(PumpUntil([] { return CountOf(3) == 1; })) << c.builtin;
        const Event& e = *FirstOf(3);
        EXPECT_EQ(e.keys, WalkOrder(7, {"type", "id", "buffer", "size", "ip", "port"}));
        EXPECT_EQ(e.Number("id"), b);
        EXPECT_EQ(e.bytes, c.arrives);
        EXPECT_EQ(e.Number("size"), static_cast<int>(c.arrives.size()));
        EXPECT_EQ(e.Text("ip"), "127.0.0.1");
        EXPECT_EQ(e.Number("port"), UdpPort(a));
        // The event took its buffer with it.
        EXPECT_TRUE(e.bufferAlive);
        // The bytes compared above were copied by Record during delivery. Afterwards the id in the
        // event no longer names a buffer, so a script must not keep it.
        EXPECT_EQ(GetBuffer(e.Number("buffer")), nullptr);
    }
    const int32_t buffer = Buffer("x");
    log.Take();
    // The stream sends log their refusal on a UDP socket but still answer with the size, 1.
    EXPECT_EQ(CallInt("network_send_packet", {I(a), I(buffer), I(1)}), 1);
    EXPECT_EQ(CallInt("network_send_raw", {I(a), I(buffer), I(1)}), 1);
    EXPECT_EQ(log.Take(), "network_send_packet() called on UDP socket - unsupported\n"
                          "network_send_raw() called on UDP socket - unsupported\n");
}

// The poll is sized to the table: every slot's socket is watched, the last one too.
TEST_F(NetworkEventsTest, EverySlotOfTheTableCanHoldAWatchedSocket) {
    LogCapture log;
    // Ids are given in order from 0, so the last socket sits in slot 1023 and the next request
    // finds no place.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(CallInt("network_create_socket", {I(1)}), i) << log.Text();
    EXPECT_EQ(CallInt("network_create_socket", {I(1)}), -1);
    const int32_t buffer = Buffer("last");
    // The first slot sends to the last one, so the test fails if the poll stops short of the
    // table's end.
    EXPECT_EQ(CallInt("network_send_udp", {I(0), Str("127.0.0.1"), I(UdpPort(1023)), I(buffer), I(4)}), 4);
    ASSERT_TRUE(PumpUntil([] { return CountOf(3) == 1; }));
    EXPECT_EQ(FirstOf(3)->Number("id"), 1023);
    EXPECT_EQ(FirstOf(3)->bytes, "last");
}

TEST_F(NetworkEventsTest, ServerOptionsAndAPortInUse) {
    test::RecordErrors errors;
    LogCapture log;
    const int32_t ws = CallInt("network_create_server_raw", {I(6), I(0), I(2)});
    ASSERT_GE(ws, 0);
    // The protocol argument is present, so the error comes from the socket being a server and not
    // from a missing argument.
    EXPECT_NE(test::RaisedBy([&] { CallGlobal("network_set_config", {I(5), I(ws), Str("chat")}); })
                  .find("Attempt to set WebSocket protocol on a WebSocket server"),
              std::string::npos);
    // A second listener on a taken port is logged and refused; the table keeps nothing of it.
    EXPECT_EQ(CallInt("network_create_server", {I(0), I(ServerPort(ws)), I(2)}), -1);
    EXPECT_NE(log.Take().find("Error creating TCP server: "), std::string::npos);
    // The refused server would have taken the slot right after ws, which must still be empty.
    EXPECT_EQ(net::GetSocket(ws + 1), nullptr);

    const int32_t server = CallInt("network_create_server_raw", {I(0), I(0), I(2)});
    const int32_t client = CallInt("network_create_socket", {I(0)});
    ASSERT_EQ(CallInt("network_connect_raw", {I(client), Str("127.0.0.1"), I(ServerPort(server))}), 0);
    ASSERT_TRUE(PumpUntil([] { return CountOf(1) == 1; }));
    const int32_t accepted = FirstOf(1)->Number("socket");
    log.Take();
    // Option 4 is accepted without a line for a connection the server took in, and refused with a
    // logged line for the client's own end.
    CallGlobal("network_set_config", {I(4), I(accepted)});
    EXPECT_EQ(log.Take(), "");
    CallGlobal("network_set_config", {I(4), I(client)});
    EXPECT_EQ(log.Take(), fmt::format("Invalid use of network_config_avoid_time_wait on socket {}\n", client));
    // Framed sends on a raw link are refused with a warning but answered with the size.
    const int32_t buffer = Buffer("abcdef");
    EXPECT_EQ(CallInt("network_send_packet", {I(client), I(buffer), I(6)}), 6);
    EXPECT_EQ(log.Take(), "network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.");
    // The script letting an accepted connection go gives its place back.
    EXPECT_EQ(net::GetSocket(server)->server->count, 1);
    CallGlobal("network_destroy", {I(accepted)});
    // The count drops inside the destroy call itself, with no frame run in between, so a full
    // server has room again at once.
    EXPECT_EQ(net::GetSocket(server)->server->count, 0);
}

}  // namespace
}  // namespace tw::nettest
