/*
 * Drives a WebSocket transport in both roles over an in-memory socket and compares the exact
 * bytes, states, error texts and log lines that come out. A typical test gets a transport from
 * Server() or Client(), hands it peer bytes with Arrive(), calls connect() or recv(), and then
 * reads the wire with Sent(). The free helpers write frames, requests and replies by hand, so the
 * expected bytes do not come from the transport's own framing code. The fixture keeps one
 * transport at a time, with mem_ pointing at the socket inside it, so references and mem_ go stale
 * as soon as the next one is built. The logger, the network settings and the random seed are
 * process-wide: SetUp saves or sets them and TearDown puts the first two back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "MemorySocket.h"
#include "base/Base64.h"
#include "base/Log.h"
#include "base/Well512.h"
#include "net/NetSettings.h"
#include "net/WebSocketTransport.h"

namespace tw::net::wstest {
namespace {

using testing::MemorySocket;

std::string Bytes(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }
// Takes ints so that values above 127 such as 0x81 can be listed without a narrowing error; each
// is cut to its low 8 bits.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int v : list) s += char(v);
    return s;
}

// A frame as a peer writes it; `key` masks it when given.
std::string Frame(int byte0, const std::string& payload, const uint8_t* key = nullptr) {
    // The first byte is taken whole, flags and opcode together, so illegal frames can be built
    // too: 0x81 is a final text frame, 0x01 a text frame with more to follow, 0xC1 a final text
    // frame with a reserved bit set.
    std::string f(1, char(byte0));
    const int mask = key ? 0x80 : 0;
    const size_t n = payload.size();
    // The shortest length form is used: up to 125 sits in the second byte, 126 there announces two
    // more bytes, 127 announces eight, high byte first. A payload of 300 gives 126, 0x01, 0x2C.
    if (n <= 125) {
        f += char(mask | int(n));
    } else if (n <= 65535) {
        f += char(mask | 126);
        f += char(n >> 8);
        f += char(n & 0xFF);
    } else {
        f += char(mask | 127);
        // The cast to 64 bits comes before the shift because i = 7 shifts by 56, which would be
        // undefined on a 32-bit size_t.
        for (int i = 7; i >= 0; --i) f += char(uint64_t(n) >> (8 * i));
    }
    std::string body = payload;
    if (key) {
        f.append(reinterpret_cast<const char*>(key), 4);
        // The four key bytes repeat over the payload. With kKey, 'H' (0x48) becomes 0x48 ^ 0x37 =
        // 0x7F, and the fifth byte uses 0x37 again.
        for (size_t i = 0; i < n; ++i) body[i] = char(body[i] ^ key[i % 4]);
    }
    return f + body;
}

constexpr uint8_t kKey[4] = {0x37, 0xFA, 0x21, 0x3D};  // RFC 6455 section 5.7's masking key
std::string ClientFrame(int byte0, const std::string& payload) { return Frame(byte0, payload, kKey); }

// Each line in `headers` has to bring its own line end, because the last one added here is the
// blank line that ends the request.
std::string Request(const std::string& headers, const std::string& line = "GET /chat HTTP/1.1") {
    return line + "\r\nHost: server.example.test\r\n" + headers + "\r\n";
}
// This key and the accept value in kSwitching belong together; changing one without the other
// breaks the server tests.
const std::string kGoodHeaders =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
const std::string kSwitching =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// Content-Length counts the body alone, which carries no line end: "Request too large" gives 17.
std::string ErrorReply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Log lines that pass a threshold.
struct CapturedLog : log::Sink {
    // The text is copied by its length, and the line end stays in, so expected lines in the tests
    // end with a newline.
    void Write(const char* text, size_t length) override { lines.emplace_back(text, length); }
    void Flush() override {}
    std::vector<std::string> lines;
};

// Leaves what was sent in `out` when the transport destroys it.
struct KeptSocket : MemorySocket {
    explicit KeptSocket(std::string& out) : out(out) {}
    // The transport may still write a close frame while it is being destroyed, so the copy is made
    // here, at the last moment the bytes exist.
    ~KeptSocket() override { out = Bytes(sent); }
    std::string& out;
};

// Test fixture that owns the current transport and the captured log. The tests talk to the
// transport through its public calls and to its peer side through mem_.
class WebSocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = log::GetLoggerRegistry().defaultLogger;
        Threshold(log::kDetail);
        savedSettings_ = net_settings();
        // A fixed seed makes the client's keys and masks the same in each run; the test of the
        // client's request recomputes the key from this same 7.
        seed_websocket_random(7);
    }
    void TearDown() override {
        // The transport goes first, so that its closing still runs under the test's own logger and
        // settings.
        ws_.reset();
        log::GetLoggerRegistry().defaultLogger = saved_;
        net_settings() = savedSettings_;
    }
    // Only lines at this level or more important are kept from now on.
    void Threshold(int level) {
        // A new sink drops the lines captured so far. Tests that compare lines call this after the
        // upgrade, so that the handshake cannot add to them.
        captured_ = std::make_shared<CapturedLog>();
        auto logger = std::make_shared<log::Logger>("", std::vector<std::shared_ptr<log::Sink>>{captured_});
        logger->SetLevel(level);
        log::GetLoggerRegistry().defaultLogger = logger;
    }
    const std::vector<std::string>& Lines() const { return captured_->lines; }

    // A server-role transport over memory; `open` completes the upgrade first.
    WebSocket_Transport& Server(bool open = true) {
        // The old transport is destroyed before the new socket is made, since both sockets write
        // to lastSent_ when they go. References returned by earlier calls are dead from here on.
        ws_.reset();
        auto socket = std::make_unique<KeptSocket>(lastSent_);
        // The raw pointer has to be taken before the move, which leaves `socket` null.
        mem_ = socket.get();
        ws_ = std::make_unique<WebSocket_Transport>(std::move(socket));
        if (open) {
            mem_->Arrive(Request(kGoodHeaders));
            EXPECT_TRUE(ws_->connect());
            // The 101 answer is dropped, so the next Sent() begins with the first frame.
            mem_->sent.data.clear();
        }
        return *ws_;
    }
    // A client-role transport for ws://example.test/chat; `open` completes the upgrade first.
    WebSocket_Transport& Client(bool open = true, HeaderList extra = {}) {
        ws_.reset();
        auto socket = std::make_unique<KeptSocket>(lastSent_);
        mem_ = socket.get();
        // Passing an address is what selects the client role; Server() hands over the socket
        // alone.
        ws_ = std::make_unique<WebSocket_Transport>(std::move(socket), Address("example.test", 80), std::move(extra));
        // The first call writes the request and finds no answer yet, hence false. It has to come
        // before the answer is built, because the answer depends on the key in that request.
        EXPECT_FALSE(ws_->connect());
        if (open) {
            mem_->Arrive(SwitchingFor(Bytes(mem_->sent)));
            EXPECT_TRUE(ws_->connect());
            mem_->sent.data.clear();
        }
        return *ws_;
    }
    // The right 101 answer to a request text.
    static std::string SwitchingFor(const std::string& request) {
        // 19 is the length of "Sec-WebSocket-Key: ", so `at` lands on the key itself. The request
        // must contain that header, as the result of the search is not tested.
        size_t at = request.find("Sec-WebSocket-Key: ") + 19;
        std::string key = request.substr(at, request.find("\r\n", at) - at);
        // The accept value comes from the library's own function, which the RFC example test
        // checks separately against a literal.
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\nSec-WebSocket-Accept: " +
               websocket_accept_key(key) + "\r\n\r\n";
    }
    // Reading also empties the record, so a later call returns just what was written since. That
    // is how tests show that nothing more was sent.
    std::string Sent() {
        std::string s = Bytes(mem_->sent);
        mem_->sent.data.clear();
        return s;
    }
    // The payload of the one frame on the wire, unmasked; checks its first byte and its mask bit.
    static std::string Unframe(const std::string& frame, int byte0, bool masked) {
        // These are EXPECT and not ASSERT because an ASSERT can only stand in a function that
        // returns void.
        EXPECT_GE(frame.size(), 2u);
        EXPECT_EQ(uint8_t(frame[0]), byte0);
        EXPECT_EQ((uint8_t(frame[1]) & 0x80) != 0, masked);
        size_t len = uint8_t(frame[1]) & 0x7F, at = 2;
        if (len == 126) len = (size_t(uint8_t(frame[2])) << 8) | uint8_t(frame[3]), at = 4;
        if (len == 127) {
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(frame[2 + i]);
            at = 10;
        }
        std::string key = masked ? frame.substr(at, 4) : std::string(4, '\0');
        if (masked) at += 4;
        // The frame has to end exactly where its length says, so a second frame behind it fails
        // here. Tests rely on this to prove that one close or pong was sent and no more.
        EXPECT_EQ(frame.size(), at + len);
        std::string payload = frame.substr(at);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ key[i % 4]);
        return payload;
    }
    // Returns an empty string when nothing was thrown, so comparing with a real message also
    // proves that the call threw. Both runtime and logic errors are caught through their common
    // base.
    static std::string What(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::string lastSent_;  // what the last destroyed socket had been sent
    // Points into the socket owned by the transport under test, and is not cleared when that
    // transport is destroyed.
    MemorySocket* mem_ = nullptr;
    // Declared after lastSent_ and therefore destroyed before it, which matters because
    // KeptSocket's destructor writes into that string.
    std::unique_ptr<WebSocket_Transport> ws_;

private:
    std::shared_ptr<log::Logger> saved_;
    std::shared_ptr<CapturedLog> captured_;
    NetSettings savedSettings_;
};

TEST_F(WebSocketTransportTest, AcceptKeyOfTheRfcExample) {
    EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(WebSocketTransportTest, ServerAnswersEachRequest) {
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string getOnly = "This service can only respond to HTTP/1.1 GET requests";
    const std::string needsWs = "This service requires the use of the WebSocket protocol";
    struct Case {
        std::string request;
        std::string reply;  // the whole answer on the wire
    };
    // The server takes header names in any case and skips spaces before a value, but compares the
    // values themselves strictly: "WebSocket" or "keep-alive, Upgrade" earns a 426. The client is
    // more lenient with answers, as its own table further down shows. An empty key is treated like
    // a missing one.
    const Case cases[] = {
        {Request(kGoodHeaders), kSwitching},
        {Request(kGoodHeaders, "GET / HTTP/1.1"), kSwitching},  // 14 characters
        {Request("upgrade: websocket\r\nCONNECTION: Upgrade\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
         kSwitching},
        {Request("Upgrade:    websocket\r\nConnection: Upgrade\r\n" + key), kSwitching},
        {Request(kGoodHeaders, "GET / HTTP/1.0"), ErrorReply("400 Bad Request", getOnly)},
        {Request(kGoodHeaders, "GET  HTTP/1.1"), ErrorReply("400 Bad Request", getOnly)},  // 13 characters
        {Request(kGoodHeaders, "POST / HTTP/1.1"), ErrorReply("400 Bad Request", getOnly)},
        {Request("Upgrade: WebSocket\r\nConnection: Upgrade\r\n" + key), ErrorReply("426 Upgrade Required", needsWs)},
        {Request("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key),
         ErrorReply("426 Upgrade Required", needsWs)},
        {Request("Connection: Upgrade\r\n" + key), ErrorReply("426 Upgrade Required", needsWs)},
        {Request("Upgrade: websocket\r\nConnection: Upgrade\r\n"),
         ErrorReply("400 Bad Request", "Sec-WebSocket-Key header missing in request")},
        {Request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: \r\n"),
         ErrorReply("400 Bad Request", "Sec-WebSocket-Key header missing in request")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A failed handshake is final, so each case needs a new transport.
        WebSocket_Transport& ws = Server(false);
        mem_->Arrive(c.request);
        if (c.reply == kSwitching) {
            EXPECT_TRUE(ws.connect());
            EXPECT_EQ(ws.handshake_state(), HandshakeState::Open);
            EXPECT_EQ(ws.get_state(), SocketState::Connected);
            EXPECT_EQ(mem_->input.size(), 0u);  // the request was taken
        } else {
            // A refusal does two things: the peer gets an HTTP error reply and the caller gets
            // this exception. The second call below raises a different text, because by then the
            // state is Failed.
            EXPECT_EQ(What([&] { ws.connect(); }), "WebSocket client sent an invalid connection request");
            EXPECT_EQ(ws.handshake_state(), HandshakeState::Failed);
            EXPECT_EQ(ws.get_state(), SocketState::Disconnected);
            EXPECT_EQ(What([&] { ws.connect(); }),
                      "Call to tw::net::WebSocket_Transport::connect() when handshake has already failed");
        }
        // Checked after both connect() calls of a refused case, so it also shows that the second
        // one wrote nothing.
        EXPECT_EQ(Sent(), c.reply);
    }
}

TEST_F(WebSocketTransportTest, ServerWaitsForTheRequestInPieces) {
    WebSocket_Transport& ws = Server(false);
    const std::string request = Request(kGoodHeaders);
    // Of the four bytes that end the request only the first has arrived, so a search for the blank
    // line must fail now and succeed across the join later.
    const size_t cut = request.size() - 3;  // inside the terminator
    mem_->Arrive(request.substr(0, cut));
    EXPECT_FALSE(ws.connect());
    EXPECT_EQ(ws.get_state(), SocketState::Connecting);
    EXPECT_EQ(ws.recv(), nullptr);  // no frames before the upgrade
    // The frame comes in the same read as the end of the request. connect() must take just the
    // request and leave the rest for recv().
    mem_->Arrive(request.substr(cut) + ClientFrame(0x81, "early"));
    EXPECT_TRUE(ws.connect());
    EXPECT_EQ(Sent(), kSwitching);
    auto message = ws.recv();  // sent in the same read as the request
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Bytes(*message), "early");
}

TEST_F(WebSocketTransportTest, OversizedRequestGets413AndSlowlorisStaysBounded) {
    const std::string reply = ErrorReply("413 Entity Too Large", "Request too large");
    // At once: 8,191 bytes wait, the 8,192nd is refused.
    WebSocket_Transport& ws = Server(false);
    // The bytes hold no line end at all, so the limit works on the amount waiting and not on
    // anything parsed.
    mem_->Arrive(std::string(8191, 'a'));
    EXPECT_FALSE(ws.connect());
    EXPECT_EQ(Sent(), "");
    mem_->Arrive("a");
    EXPECT_EQ(What([&] { ws.connect(); }), "WebSocket client sent an invalid connection request");
    EXPECT_EQ(Sent(), reply);

    // One byte per call, a terminator never coming: the same end, and nothing held beyond the limit.
    WebSocket_Transport& slow = Server(false);
    const std::string dribble = "GET / HTTP/1.1\r\nX: ";
    // Each step adds one byte and must still be answered with "wait". A dribbling peer should meet
    // the same limit as one that sends everything at once.
    for (size_t i = 0; i < 8191; ++i) {
        mem_->Arrive(std::string(1, i < dribble.size() ? dribble[i] : 'x'));
        ASSERT_FALSE(slow.connect());
    }
    // The unfinished request waits in the socket's own input, whose size is exactly the number of
    // bytes that arrived.
    EXPECT_EQ(mem_->input.size(), 8191u);
    mem_->Arrive("x");
    EXPECT_THROW(slow.connect(), std::runtime_error);
    EXPECT_EQ(Sent(), reply);
}

TEST_F(WebSocketTransportTest, RfcExampleFramesByteForByte) {
    // Server role: the unmasked "Hello" out, the masked "Hello" in, a masked ping answered unmasked.
    WebSocket_Transport& server = Server();
    auto hello = NetBuffer::create("Hello", 5);
    hello->message_type = MessageType::Text;
    EXPECT_TRUE(server.send(std::move(hello)));
    EXPECT_EQ(Sent(), Bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
    // Masked with 37 fa 21 3d: 0x7f ^ 0x37 = 0x48 'H', and the fifth byte wraps to the first key
    // byte, 0x58 ^ 0x37 = 0x6f 'o'.
    mem_->Arrive(Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    auto in = server.recv();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(Bytes(*in), "Hello");
    EXPECT_EQ(in->message_type, MessageType::Text);
    mem_->Arrive(Bytes({0x89, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    // A ping is handled inside recv() and is not a message, so the caller sees null while the pong
    // is already on the wire.
    EXPECT_EQ(server.recv(), nullptr);
    EXPECT_EQ(Sent(), Bytes({0x8a, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
    // 256 and 65,536 binary bytes.
    server.send(NetBuffer::create(256));
    // 256 no longer fits the 7-bit form, so 0x7E and two length bytes follow. 65,536 is one more
    // than two bytes can hold, so the next frame uses 0x7F and eight.
    EXPECT_EQ(Sent().substr(0, 4), Bytes({0x82, 0x7E, 0x01, 0x00}));
    server.send(NetBuffer::create(65536));
    EXPECT_EQ(Sent().substr(0, 10), Bytes({0x82, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));

    // Client role: the fragmented unmasked "Hel" + "lo", an unmasked ping answered by a masked pong.
    WebSocket_Transport& client = Client();
    mem_->Arrive(Bytes({0x01, 0x03, 0x48, 0x65, 0x6c}));
    EXPECT_EQ(client.recv(), nullptr);
    // 0x80 is a final continuation frame. It carries no type of its own, so the joined message is
    // text because its first frame, 0x01, said so.
    mem_->Arrive(Bytes({0x80, 0x02, 0x6c, 0x6f}));
    auto joined = client.recv();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(Bytes(*joined), "Hello");
    EXPECT_EQ(joined->message_type, MessageType::Text);
    mem_->Arrive(Bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
    EXPECT_EQ(client.recv(), nullptr);
    EXPECT_EQ(Unframe(Sent(), 0x8a, true), "Hello");
}

TEST_F(WebSocketTransportTest, HeaderSizesByLengthAndRole) {
    struct Case {
        size_t payload;
        size_t header;
    };
    for (bool server : {true, false}) {
        // The sizes sit on both sides of the two borders where the length field grows, 125/126 and
        // 65,535/65,536.
        for (const Case& c : {Case{125, 2}, Case{126, 4}, Case{65535, 4}, Case{65536, 10}}) {
            SCOPED_TRACE(std::to_string(c.payload) + (server ? " server" : " client"));
            WebSocket_Transport& ws = server ? Server() : Client();
            auto buffer = NetBuffer::create(c.payload);
            // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or
            // wrongly unmasked payload does not compare equal.
            for (size_t i = 0; i < c.payload; ++i) buffer->data[i] = uint8_t(i * 7);
            // Copied first, because send() takes the buffer away.
            const std::string original = Bytes(*buffer);
            ws.send(std::move(buffer));  // no message type: binary
            const std::string frame = Sent();
            // A client frame carries four mask bytes on top: 126 bytes of payload make 126 + 4 + 4
            // = 134 on the wire.
            EXPECT_EQ(frame.size(), c.payload + c.header + (server ? 0 : 4));
            EXPECT_EQ(Unframe(frame, 0x82, !server), original);
        }
    }
}

TEST_F(WebSocketTransportTest, FragmentsAroundAPingGiveOnePongAndOneTextMessage) {
    WebSocket_Transport& ws = Server();
    mem_->Arrive(ClientFrame(0x01, "frag") + ClientFrame(0x89, "p!") + ClientFrame(0x80, "ment"));
    // One call works through all three frames. The ping between the fragments is answered at once
    // and must not end or disturb the message being put together.
    auto message = ws.recv();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Bytes(*message), "fragment");
    EXPECT_EQ(message->message_type, MessageType::Text);
    EXPECT_EQ(Sent(), Frame(0x8A, "p!"));  // one pong, echoing the ping's payload
    EXPECT_EQ(ws.recv(), nullptr);
}

TEST_F(WebSocketTransportTest, MessagesWaitUntilTakenAndPartialHeadersStay) {
    WebSocket_Transport& ws = Server();
    const std::string big = ClientFrame(0x82, std::string(300, 'z'));
    // The large frame has an 8-byte header, 2 + 2 for the length and 4 for the key, and just 3
    // bytes of it come along behind the first message.
    mem_->Arrive(ClientFrame(0x82, "12345") + big.substr(0, 3));
    // A wrong size raises an error but leaves the message in place, as the peek and the plain
    // recv() below show.
    EXPECT_EQ(What([&] { ws.recv(4); }), "Packet size mismatch in tw::net::WebSocket_Transport::recv(size_t)");
    EXPECT_EQ(What([&] { ws.peek(6); }), "Packet size mismatch in tw::net::WebSocket_Transport::peek(size_t)");
    ASSERT_NE(ws.peek(5), nullptr);
    auto five = ws.recv();
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(Bytes(*five), "12345");
    EXPECT_EQ(five->message_type, MessageType::Binary);
    EXPECT_EQ(ws.recv(), nullptr);  // 126 announced, 3 header bytes here
    mem_->Arrive(big.substr(3));
    auto whole = ws.recv(300);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Bytes(*whole), std::string(300, 'z'));
}

TEST_F(WebSocketTransportTest, CloseIsAnsweredAndLogged) {
    struct Case {
        bool server;
        std::string payload;
        int level;
        std::string line;
        std::string error;
    };
    // Even a normal close with code 1000 (0x03E8) is logged at error level; only a close without a
    // code goes out as information.
    const Case cases[] = {
        {true, Bytes({0x03, 0xE8}), log::kError, "WebSocket connection closed, error code 1000\n",
         "WebSocket connection closed"},
        {true, "", log::kInfo, "WebSocket connection closed, no error.\n", "WebSocket connection closed"},
        {false, Bytes({0x03, 0xE9}) + "bye", log::kError, "WebSocket connection closed, error code 1001\n",
         "Connection closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WebSocket_Transport& ws = c.server ? Server() : Client();
        // The threshold is the level the line is expected at, so a line logged at a less important
        // level would be missing from the capture.
        Threshold(c.level);
        mem_->Arrive(c.server ? ClientFrame(0x88, c.payload) : Frame(0x88, c.payload));
        EXPECT_EQ(What([&] { ws.recv(); }), c.error);
        EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        // The close is answered with the same code, once.
        EXPECT_EQ(Unframe(Sent(), 0x88, !c.server), c.payload.substr(0, 2));
        // The closed state lasts: reading again raises the same error, sending is refused, and
        // neither puts anything more on the wire.
        EXPECT_EQ(What([&] { ws.recv(); }), c.error);
        EXPECT_EQ(What([&] { ws.send(NetBuffer::create(1)); }), "Attempted to send data on a closed connection");
        EXPECT_EQ(Sent(), "");
        ws_.reset();
    }
    // A level-4 line does not pass a level-3 threshold.
    Server();
    Threshold(log::kWarning);
    mem_->Arrive(ClientFrame(0x88, ""));
    EXPECT_THROW(ws_->recv(), std::runtime_error);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(WebSocketTransportTest, ProtocolFaultsSendTheirCloseThenRaise) {
    // A low limit lets the size cases use small payloads. TearDown restores the old value.
    net_settings().max_message = 1000;
    struct Case {
        bool server;
        std::string input;
        uint16_t code;
        std::string error;
    };
    // 0xFF in the second byte means masked with an eight-byte length, and the leading 0x80 sets
    // the top bit of that length, which RFC 6455 forbids.
    std::string longLength = Bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}) + std::string((const char*)kKey, 4);
    // Some cases are about when a fault is noticed. The 1001-byte frame is cut to its 8-byte
    // header, so the announced length alone must be refused. 600 + 401 = 1001 passes the limit
    // only when the fragments are added up. ED A0 80 is a surrogate that shows itself only once
    // both frames are joined, and F4 90 80 80 lies just above U+10FFFF. 1005 (0x03ED) is a code
    // that may not appear on the wire.
    const Case cases[] = {
        {true, Frame(0x81, "plain"), 1002, "WebSocket protocol error (unmasked frame from client)"},
        {false, ClientFrame(0x81, "masked"), 1002, "WebSocket protocol error (masked frame from server)"},
        {true, ClientFrame(0xC1, "rsv1"), 1002, "WebSocket protocol error (reserved bits set)"},
        {true, ClientFrame(0x83, ""), 1002, "WebSocket protocol error (unknown opcode 3)"},
        {true, ClientFrame(0x8B, ""), 1002, "WebSocket protocol error (unknown opcode 11)"},
        {true, ClientFrame(0x09, "p"), 1002, "WebSocket protocol error (fragmented control frame)"},
        {true, ClientFrame(0x89, std::string(126, 'p')), 1002,
         "WebSocket protocol error (control frame over 125 bytes)"},
        {true, ClientFrame(0x80, "x"), 1002, "WebSocket protocol error (continuation frame without a message)"},
        {true, ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), 1002,
         "WebSocket protocol error (new message inside a fragmented message)"},
        {true, ClientFrame(0x81, "\xC0\xAF"), 1007, "WebSocket text message is not valid UTF-8"},  // overlong '/'
        {true, ClientFrame(0x01, "ok \xED") + ClientFrame(0x80, "\xA0\x80"), 1007,
         "WebSocket text message is not valid UTF-8"},  // a surrogate across two frames
        {false, Frame(0x81, "\xF4\x90\x80\x80"), 1007, "WebSocket text message is not valid UTF-8"},
        {true, ClientFrame(0x82, std::string(1001, 'b')).substr(0, 8), 1009, "WebSocket message too large"},
        {true, ClientFrame(0x02, std::string(600, 'b')) + ClientFrame(0x80, std::string(401, 'b')), 1009,
         "WebSocket message too large"},
        {true, longLength, 1002, "WebSocket protocol error (frame length out of range)"},
        {true, ClientFrame(0x88, "\x03"), 1002, "WebSocket protocol error (close frame of 1 byte)"},
        {true, ClientFrame(0x88, Bytes({0x03, 0xED})), 1002, "WebSocket protocol error (close code 1005)"},
        {true, ClientFrame(0x88, Bytes({0x03, 0xE8}) + "\xFF"), 1007, "WebSocket close reason is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        WebSocket_Transport& ws = c.server ? Server() : Client();
        mem_->Arrive(c.input);
        EXPECT_EQ(What([&] { ws.recv(); }), c.error);
        // The code goes out high byte first, so 1002 is 0x03 0xEA. The payload must be just those
        // two bytes: no reason text is sent along.
        EXPECT_EQ(Unframe(Sent(), 0x88, !c.server), Bytes({c.code >> 8, c.code & 0xFF}));
        EXPECT_EQ(What([&] { ws.recv(); }), c.error);  // finished for good, no second close
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(What([&] { ws.send(NetBuffer::create(1)); }), "Attempted to send data on a closed connection");
    }
}

TEST_F(WebSocketTransportTest, UnknownOpcodeKeepsItsLogLine) {
    Server();
    Threshold(log::kWarning);
    mem_->Arrive(ClientFrame(0x83, "abc"));
    EXPECT_THROW(ws_->recv(), std::runtime_error);
    // "header is 131" is the whole first byte in decimal: 0x83, the final flag plus opcode 3.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Unknown WebSocket opcode 3 (header is 131, length is 3)\n"});
}

TEST_F(WebSocketTransportTest, ValidUtf8AcrossFragmentsPasses) {
    WebSocket_Transport& ws = Server();
    const std::string text = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";
    // The first cut falls inside a character: the fragment ends with 0xC3 and the next begins with
    // 0xBC. Checking each fragment on its own would wrongly refuse this text, so the check has to
    // carry over.
    mem_->Arrive(ClientFrame(0x01, text.substr(0, 3)) + ClientFrame(0x00, text.substr(3, 7)) +
                 ClientFrame(0x80, text.substr(10)));
    auto message = ws.recv();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Bytes(*message), text);
}

TEST_F(WebSocketTransportTest, HalfAFrameThenAResetRaisesTheInnerError) {
    WebSocket_Transport& ws = Server();
    // The full frame would be 2 + 4 + 50 = 56 bytes. With 20 of them the header is complete but
    // the payload is not, so recv() waits.
    mem_->Arrive(ClientFrame(0x82, std::string(50, 'h')).substr(0, 20));
    EXPECT_EQ(ws.recv(), nullptr);
    mem_->closed = true;
    // The socket's own error reaches the caller unchanged, without a WebSocket text around it.
    EXPECT_EQ(What([&] { ws.recv(); }), "Connection to memory closed by remote host");
    mem_->sent.data.clear();
    ws_.reset();  // no close frame into a connection that is gone
    EXPECT_EQ(lastSent_, "");
}

TEST_F(WebSocketTransportTest, ClientRequestAndPollSet) {
    // Repeats the generator from the seed given in SetUp. The match holds only if the transport's
    // key takes the first four numbers drawn after seeding.
    Well512State expected;
    Well512Seed(expected, 7);
    uint8_t keyBytes[16];
    for (int i = 0; i < 4; ++i) {
        uint32_t v = Well512Random(expected);
        // Each 32-bit number is laid out low byte first: 0x11223344 becomes 44 33 22 11.
        for (int b = 0; b < 4; ++b) keyBytes[4 * i + b] = uint8_t(v >> (8 * b));
    }
    const std::string key = Base64Text(std::string_view(reinterpret_cast<const char*>(keyBytes), 16));

    auto socket = std::make_unique<MemorySocket>();
    mem_ = socket.get();
    Address address = Address::from_url("ws://example.test:8080/chat?room=1", 1);
    // Built by hand, because Client() already makes the first connect() call and the state before
    // that call is what is looked at here. mem_ still points at the socket, so Sent() works as
    // usual.
    WebSocket_Transport ws(std::move(socket), address, {{"Sec-WebSocket-Protocol", "chat, superchat"}});
    PollSet set = ws.get_poll_set();
    // Before the first connect() the request is still to be written, which needs no event from the
    // peer, so the transport asks to be served without waiting. Once the request is out it has to
    // wait for the answer, and the flag drops.
    EXPECT_TRUE(set.served_at_once);
    EXPECT_EQ(set.count, 0u);
    EXPECT_EQ(ws.get_state(), SocketState::Connecting);
    EXPECT_EQ(What([&] { ws.send(NetBuffer::create(1)); }), "Attempted to send data on a closed connection");
    EXPECT_FALSE(ws.connect());
    EXPECT_EQ(ws.handshake_state(), HandshakeState::AwaitingResponse);
    EXPECT_EQ(Sent(),
              "GET /chat?room=1 HTTP/1.1\r\nHost: example.test:8080\r\nUser-Agent: Tarnwick\r\n"
              "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                  key + "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: chat, superchat\r\n\r\n");
    EXPECT_FALSE(ws.get_poll_set().served_at_once);

    // Port 80 is left out of the Host header; an IPv6 literal is bracketed.
    for (auto [host, port, line] :
         {std::tuple<const char*, uint16_t, const char*>{"example.test", 80, "Host: example.test\r\n"},
          {"::1", 9000, "Host: [::1]:9000\r\n"}}) {
        auto inner = std::make_unique<MemorySocket>();
        MemorySocket* raw = inner.get();
        WebSocket_Transport other(std::move(inner), Address(host, port), {});
        other.connect();
        EXPECT_NE(Bytes(raw->sent).find(line), std::string::npos) << line;
    }
}

TEST_F(WebSocketTransportTest, ClientChecksTheUpgradeAnswer) {
    struct Case {
        std::string answer;  // "{accept}" stands for the right value
        HeaderList extra;
        std::string error;  // empty: the upgrade stands
    };
    // Ends without the blank line, so a case can add headers and has to close the block itself.
    const std::string base = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string prefix = "WebSocket connection to example.test failed";
    // The accept value in the first failing case is correct for the RFC's key but not for the
    // random one this client sent. An extension or subprotocol that was not asked for is refused
    // even when the accept value is right. The last case is not HTTP at all and fails without
    // waiting for a blank line.
    const Case cases[] = {
        {base + "Sec-WebSocket-Accept: {accept}\r\n\r\n", {}, ""},
        {"HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\nSec-WebSocket-Accept: "
         "{accept}\r\n\r\n",
         {},
         ""},
        {base + "Sec-WebSocket-Accept: {accept}\r\nSec-WebSocket-Protocol: chat\r\n\r\n",
         {{"Sec-WebSocket-Protocol", "chat"}},
         ""},
        {base + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         {},
         prefix + " (wrong Sec-WebSocket-Accept)"},
        {base + "\r\n", {}, prefix + " (wrong Sec-WebSocket-Accept)"},
        {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n",
         {},
         prefix + " (no upgrade to WebSocket in the response)"},
        {base + "Sec-WebSocket-Accept: {accept}\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
         {},
         prefix + " (unrequested extension permessage-deflate)"},
        {base + "Sec-WebSocket-Accept: {accept}\r\nSec-WebSocket-Protocol: other\r\n\r\n",
         {{"Sec-WebSocket-Protocol", "chat"}},
         prefix + " (unrequested subprotocol other)"},
        {"SSH-2.0-x\r\n", {}, prefix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        WebSocket_Transport& ws = Client(false, c.extra);
        std::string answer = c.answer;
        std::string right = SwitchingFor(Sent());
        // 8 is the length of "Accept: ", and the placeholder replaced below is 8 characters long
        // as well.
        size_t at = right.find("Accept: ") + 8;
        if (size_t p = answer.find("{accept}"); p != std::string::npos)
            answer.replace(p, 8, right.substr(at, right.find("\r\n", at) - at));
        // In the cases that succeed this frame must survive the parsing of the answer and come out
        // of the first recv().
        mem_->Arrive(answer + Frame(0x81, "x"));  // a frame right behind the answer
        if (c.error.empty()) {
            EXPECT_TRUE(ws.connect());
            auto first = ws.recv();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(Bytes(*first), "x");
        } else {
            EXPECT_EQ(What([&] { ws.connect(); }), c.error);
            EXPECT_EQ(ws.handshake_state(), HandshakeState::Failed);
            EXPECT_EQ(ws.get_state(), SocketState::Disconnected);
        }
    }
}

TEST_F(WebSocketTransportTest, RefusedUpgradeLogsTheBody) {
    struct Case {
        std::string answer;
        bool closeAfter;  // the body ends with the connection
        std::string error;
        std::vector<std::string> lines;
    };
    const std::string head = "WebSocket connection to example.test failed, response body follows:\n";
    // The body is logged line by line, split at either kind of line end, with "> " in front, and a
    // last line without an end gets one. The first body counts 9 + 5 + 2 = 16 bytes, matching its
    // Content-Length. The third answer gives no length, so its body lasts until the connection
    // closes.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 16\r\n\r\nno such\r\nroom\nok",
         false,
         "Bad HTTP response code from server (404)",
         {head, "> no such\n", "> room\n", "> ok\n"}},
        {"HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", false, "Bad HTTP response code from server (200)", {head}},
        {"HTTP/1.0 503 Busy\r\nServer: x\r\n\r\ntry later\r\n",
         true,
         "Bad HTTP response code from server (503)",
         {head, "> try later\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        WebSocket_Transport& ws = Client(false);
        Threshold(log::kError);
        // The body arrives in two pieces: the first never completes the answer.
        mem_->Arrive(c.answer.substr(0, c.answer.size() - 2));
        // The two bytes held back are the end of the body in the first and third cases and the end
        // of the blank line in the second, where the body is empty.
        EXPECT_FALSE(ws.connect());
        mem_->Arrive(c.answer.substr(c.answer.size() - 2));
        if (c.closeAfter) {
            // Without a length the client cannot know that the text is complete and keeps waiting.
            // When the connection then closes, the HTTP error is raised and not the socket's own.
            EXPECT_FALSE(ws.connect());
            mem_->closed = true;
        }
        EXPECT_EQ(What([&] { ws.connect(); }), c.error);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(ws.handshake_state(), HandshakeState::Failed);
    }
    // A connection that ends before any answer passes the inner error on.
    WebSocket_Transport& ws = Client(false);
    mem_->closed = true;
    EXPECT_EQ(What([&] { ws.connect(); }), "Connection to memory closed by remote host");
}

TEST_F(WebSocketTransportTest, ClientMessagesAndClose) {
    WebSocket_Transport& ws = Client();
    EXPECT_EQ(ws.get_state(), SocketState::Connected);
    auto text = NetBuffer::create("hi", 2);
    text->message_type = MessageType::Text;
    ws.send(std::move(text));
    EXPECT_EQ(Unframe(Sent(), 0x81, true), "hi");
    // Two messages in one arrival are handed out one per recv(), in order, each with the type of
    // its own opcode.
    mem_->Arrive(Frame(0x82, "\x01\x02") + Frame(0x81, "caf\xC3\xA9"));
    auto binary = ws.recv();
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->message_type, MessageType::Binary);
    auto utf8 = ws.recv();
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(utf8->message_type, MessageType::Text);
    EXPECT_EQ(Bytes(*utf8), "caf\xC3\xA9");
    // Going away on our side says so.
    std::string last;
    struct Keeper : MemorySocket {
        explicit Keeper(std::string& out) : out(out) {}
        ~Keeper() override { out = Bytes(sent); }
        // Refers to the local `last`, while ws_ is a fixture member that outlives it, so the
        // transport has to be destroyed before the test returns.
        std::string& out;
    };
    // The assignment destroys the client made above, and mem_ with it; from here on the socket is
    // reached through `keeper`.
    ws_ = std::make_unique<WebSocket_Transport>(std::make_unique<Keeper>(last), Address("example.test", 80),
                                                HeaderList{});
    ws_->connect();
    // The cast is valid because the socket handed over two statements earlier is a Keeper, which
    // derives from MemorySocket.
    auto* keeper = static_cast<MemorySocket*>(&ws_->inner());
    keeper->Arrive(SwitchingFor(Bytes(keeper->sent)));
    ASSERT_TRUE(ws_->connect());
    // Drops the request, so that `last` ends up holding the close frame and nothing else.
    keeper->sent.data.clear();
    ws_.reset();
    EXPECT_EQ(Unframe(last, 0x88, true), Bytes({0x03, 0xE8}));
    EXPECT_EQ(
        What([] { WebSocket_Transport(std::make_unique<MemorySocket>()).sendto(NetBuffer::create(1), Address()); }),
        "Invalid call to tw::net::WebSocket_Transport::sendto() - this isn't a UDP socket");
}

// Backed-up output: a flood of pings leaves one answer, for the latest, until the output drains.
class StuckSocket : public MemorySocket {
public:
    // The bytes are still recorded; only the result says that the output has not drained. Anything
    // the transport writes while stuck would therefore show up in Sent().
    bool send(std::unique_ptr<NetBuffer> buffer) override {
        MemorySocket::send(std::move(buffer));
        return !stuck;
    }
    bool send_pending() override { return !stuck; }
    bool stuck = false;
};

TEST_F(WebSocketTransportTest, PingFloodWhileOutputIsBackedUp) {
    auto socket = std::make_unique<StuckSocket>();
    StuckSocket* raw = socket.get();
    mem_ = raw;
    WebSocket_Transport ws(std::move(socket));
    raw->Arrive(Request(kGoodHeaders));
    ASSERT_TRUE(ws.connect());
    raw->sent.data.clear();
    raw->stuck = true;
    std::string flood;
    // Each ping carries its own number as payload, which later tells which of them was answered.
    for (int i = 0; i < 5000; ++i) flood += ClientFrame(0x89, std::to_string(i));
    raw->Arrive(flood);
    EXPECT_EQ(ws.recv(), nullptr);
    EXPECT_TRUE(ws.get_poll_set().served_at_once);  // stopped at its frame limit with more buffered
    while (ws.get_poll_set().served_at_once) EXPECT_EQ(ws.recv(), nullptr);
    // Not even the first pong was written: while the output is stuck the answer is held back, and
    // each newer ping replaces it.
    EXPECT_EQ(Sent(), "");
    raw->stuck = false;
    // Draining the output releases the one pong that was kept, for the last of the pings 0 to
    // 4999. Memory use thus does not grow with the length of the flood.
    EXPECT_TRUE(ws.send_pending());
    EXPECT_EQ(Sent(), Frame(0x8A, "4999"));
}

// Truncated and bit-flipped input over a fixed seed: every outcome is an answer, a wait or a
// runtime error, never a crash, and nothing is kept beyond the message limit.
TEST_F(WebSocketTransportTest, FuzzedFramesAndUpgrades) {
    net_settings().max_message = 4096;
    // Keeps the log lines of many broken rounds out of the capture.
    Threshold(log::kFatal);
    std::mt19937 random(1234);
    const std::string serverStream = ClientFrame(0x01, "frag") + ClientFrame(0x89, "ping") + ClientFrame(0x80, "ment") +
                                     ClientFrame(0x82, std::string(300, 'b')) + ClientFrame(0x81, "\xE2\x82\xAC") +
                                     ClientFrame(0x88, Bytes({0x03, 0xE8}));
    // 70000 % 4000 is 2000, so with the "ab" before it the message has 2002 bytes and fits the
    // limit until a mutation changes it.
    const std::string clientStream = Frame(0x02, "ab") + Frame(0x8A, "") + Frame(0x80, std::string(70000 % 4000, 'c')) +
                                     Frame(0x81, "ok") + Frame(0x88, "");
    const std::string request = Request(kGoodHeaders);
    auto mutate = [&](std::string s) {
        // About one input in three is cut. The + 1 allows the full length as well as zero, and an
        // empty string then skips the flips, which would otherwise divide by its size of zero.
        if (random() % 3 == 0) s.resize(random() % (s.size() + 1));
        int flips = int(random() % 4);
        for (int i = 0; i < flips && !s.empty(); ++i) s[random() % s.size()] ^= char(1u << (random() % 8));
        return s;
    };
    for (int round = 0; round < 1500; ++round) {
        const bool server = round % 2 == 0;
        WebSocket_Transport& ws = server ? Server() : Client();
        const std::string input = mutate(server ? serverStream : clientStream);
        // Arrive in random pieces, reading after each.
        size_t at = 0;
        // Runtime errors are an accepted end of a round. An exception of another type leaves this
        // block and fails the test.
        try {
            while (at < input.size()) {
                // Pieces of 1 to 64 bytes split headers, keys and payloads at changing places;
                // substr() shortens the last piece to what is left.
                size_t n = 1 + random() % 64;
                mem_->Arrive(input.substr(at, n));
                at += n;
                while (auto m = ws.recv()) EXPECT_LE(m->size(), 4096u);
            }
            // Closing the socket puts an unfinished frame in front of a dead connection, which
            // must end in an error or null and not in a wait.
            mem_->closed = true;
            while (ws.recv()) {
            }
        } catch (const std::runtime_error&) {
        }
    }
    for (int round = 0; round < 1500; ++round) {
        const bool server = round % 2 == 0;
        WebSocket_Transport& ws = server ? Server(false) : Client(false);
        // A client round takes the correct answer to the key just sent and puts a second HTTP
        // response behind it, so damage may hit the upgrade itself or the bytes that follow.
        const std::string input = mutate(server ? request : SwitchingFor(Sent()) + "HTTP/1.1 404 x\r\n\r\nbody");
        try {
            mem_->Arrive(input);
            ws.connect();
            mem_->closed = true;
            // Reached only when the first call did not throw, so it meets the closed connection
            // with the upgrade either complete or still waiting for more.
            ws.connect();
        } catch (const std::runtime_error&) {
        } catch (const std::logic_error&) {
        }
    }
}

}  // namespace
}  // namespace tw::net::wstest
