/*
 * Runs DebuggerConnection against real loopback sockets and follows a debugging client from
 * handshake through framed requests and stop events to its loss or refusal. A test writes on the
 * client's side, calls Service until the effect shows in FakeTarget or in the connection, and then
 * reads the reply. Standard output is captured around those calls because connecting, refusing and
 * dropping a client are each reported there. Fixture owns the server side and Client the other
 * end, each test building fresh ones.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "FakeTarget.h"
#include "debugger/DebuggerConnection.h"
#include "net/TwkTransport.h"

namespace tw::net {
namespace {

using testing::FakeTarget;

// A blocking client that speaks the protocol.
class Client {
public:
    // The connect succeeds before Service has run, since the system completes connections to a
    // listening socket by itself. EXPECT is used because ASSERT returns from the function, which a
    // constructor does not allow.
    explicit Client(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    }
    ~Client() { Close(); }
    // May run twice, once from a test and again from the destructor. Setting fd to -1 keeps the
    // second call from closing a descriptor number that has since been given to something else.
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // A short write counts as a failure. The ASSERT leaves only this function, so the calling test
    // carries on after it.
    void Write(const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // The record goes out as bare bytes, without the header that Frame puts before requests.
    void Handshake() { Write(std::string(reinterpret_cast<const char*>(kDebuggerHandshake), sizeof kDebuggerHandshake)); }
    // Takes the header from the transport's own prepend_header, so the client needs no second copy
    // of the layout.
    static std::string Frame(const std::string& payload) {
        NetBuffer b;
        b.append(payload.data(), payload.size());
        TWK_Transport::prepend_header(b);
        return std::string(b.data.begin(), b.data.end());
    }
    void Request(const std::string& json) { Write(Frame(json)); }
    // The next packet's payload, or "" when none comes within the time or the server closed.
    std::string Next(int milliseconds = 2000) {
        // One read may bring part of a packet or several at once, so bytes collect in buffered and
        // only a complete packet is taken out. For a payload of 35 bytes that means waiting for 12
        // + 35 = 47. The time limit applies to each wait, not to the whole call.
        while (true) {
            if (buffered.size() >= 12) {
                // The payload length is in bytes 8 to 11 of the header. It is copied out because
                // the string's data at that place need not be aligned for a uint32_t.
                uint32_t length;
                std::memcpy(&length, buffered.data() + 8, 4);
                if (buffered.size() >= 12 + length) {
                    std::string payload = buffered.substr(12, length);
                    buffered.erase(0, 12 + length);
                    return payload;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, milliseconds) <= 0) return "";
            char chunk[4096];
            ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) return "";
            buffered.append(chunk, size_t(got));
        }
    }
    // True when the server has closed the connection.
    bool ClosedByServer(int milliseconds = 2000) {
        // A closed connection also polls as readable, and the read then returns 0 or an error. An
        // unread byte makes this return false, so expected packets must be fetched with Next
        // first.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return false;
        char c;
        return read(fd, &c, 1) <= 0;
    }

    int fd = -1;
    std::string buffered;
};

struct Fixture {
    // Port 0 lets the system pick a free port, and the listener is then asked which one it got, so
    // tests running side by side do not collide.
    explicit Fixture(std::chrono::milliseconds handshakeTimeout = kHandshakeTimeout)
        : connection(create_tcp_server({"127.0.0.1", 0}), handshakeTimeout) {
        port = connection.Listener()->get_address().port;
    }
    // Services until the condition holds (or a time limit passes).
    template <typename Condition>
    bool ServiceUntil(Condition done, int rounds = 200) {
        // The condition is checked after each Service call. 200 rounds with 5 ms pauses make about
        // a second; a condition that is never true with 20 rounds just runs the server for about
        // 100 ms.
        for (int i = 0; i < rounds; i++) {
            connection.Service(target);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    FakeTarget target;
    DebuggerConnection connection;
    uint16_t port;
};

TEST(DebuggerConnectionTest, ClientAtTheStartWaitSetsABreakpointAndContinues) {
    Fixture f;
    f.target.paused = f.target.atStart = true;
    Client c(f.port);
    // The record arrives in two pieces; the service waits for it inside the call.
    std::thread late([&] {
        // Sent from a second thread because Service blocks the test's thread until the rest of the
        // record arrives.
        std::string record(reinterpret_cast<const char*>(kDebuggerHandshake), sizeof kDebuggerHandshake);
        c.Write(record.substr(0, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.Write(record.substr(7));
    });
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(f.ServiceUntil([&] { return f.connection.HasClient(); }));
    late.join();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Connected to debugger!\n");
    EXPECT_EQ(c.Next(), R"({"event":"stopped","reason":"start"})");

    // Two requests in one write, the second split from a third.
    std::string both = Client::Frame(R"({"id":1,"request":"setBreakpoint","file":"game.js","line":3})") +
                       Client::Frame(R"({"id":2,"request":"continue"})") + Client::Frame(R"({"id":3,"request":"stack"})");
    // Holds back the last five bytes of the third frame. The server has to answer the two complete
    // requests and keep the fragment until its end arrives.
    c.Write(both.substr(0, both.size() - 5));
    ASSERT_TRUE(f.ServiceUntil([&] { return !f.target.paused; }));
    EXPECT_EQ(c.Next(), R"({"reply":"setBreakpoint","id":1,"ok":true,"breakpoint":1})");
    EXPECT_EQ(c.Next(), R"({"reply":"continue","id":2,"ok":true})");
    c.Write(both.substr(both.size() - 5));
    // Asking for the stack changes nothing in the target that could be waited for, so the server
    // is simply run for a fixed number of rounds. The frames are empty because "continue" has
    // already resumed the scripts.
    f.ServiceUntil([] { return false; }, 20);
    EXPECT_EQ(c.Next(), R"({"reply":"stack","id":3,"ok":true,"frames":[]})");

    f.target.StopAt(1);
    // StopAt changes only the fake target. Stopped is what sends the event, with no Service call
    // needed before the client can read it.
    f.connection.Stopped(f.target);
    EXPECT_EQ(c.Next(), R"({"event":"stopped","reason":"breakpoint","breakpoint":1,"function":"update","file":"game.js","line":3})");
}

TEST(DebuggerConnectionTest, SecondClientIsRefusedAndTheFirstStays) {
    Fixture f;
    Client first(f.port);
    // A request right behind the record, in the same write, waits for its turn.
    first.Write(std::string(reinterpret_cast<const char*>(kDebuggerHandshake), sizeof kDebuggerHandshake) +
                Client::Frame(R"({"id":7,"request":"pause"})"));
    // The pause flag can be set only after the record and the request behind it have both been
    // handled, so it serves as the signal for the two.
    ASSERT_TRUE(f.ServiceUntil([&] { return f.target.pauseRequested; }));
    EXPECT_EQ(first.Next(), R"({"reply":"pause","id":7,"ok":true})");
    Client second(f.port);
    ::testing::internal::CaptureStdout();
    f.ServiceUntil([&] { return false; }, 20);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Korvel Debugger: already have client; discarding incoming connection\n");
    EXPECT_TRUE(second.ClosedByServer());
    first.Request(R"({"id":1,"request":"stack"})");
    f.ServiceUntil([&] { return false; }, 20);
    EXPECT_EQ(first.Next(), R"({"reply":"stack","id":1,"ok":true,"frames":[]})");
}

TEST(DebuggerConnectionTest, MalformedHandshakeIsDroppedAndTheStartWaitGoesOn) {
    Fixture f;
    f.target.paused = f.target.atStart = true;
    // Entered before any client exists, so that its removal shows that the failed handshake
    // cleared the target. The wait below uses it as its signal.
    f.target.breakpoints[4] = 3;
    Client c(f.port);
    std::string record(reinterpret_cast<const char*>(kDebuggerHandshake), sizeof kDebuggerHandshake);
    // Flips a single bit and keeps the length, so the refusal must come from comparing the
    // contents.
    record[9] ^= 0x01;
    c.Write(record);
    ::testing::internal::CaptureStdout();
    f.ServiceUntil([&] { return f.target.breakpoints.empty(); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Korvel Debugger disconnected: Malformed handshake packet\n");
    EXPECT_FALSE(f.connection.HasClient());
    EXPECT_TRUE(f.target.breakpoints.empty());
    EXPECT_TRUE(f.target.paused);  // still waiting for a debugger
    EXPECT_TRUE(c.ClosedByServer());

    Client good(f.port);
    good.Handshake();
    EXPECT_TRUE(f.ServiceUntil([&] { return f.connection.HasClient(); }));
}

// A connection that sends nothing, or only part of the record, holds the frame only until the
// time-out; then it is dropped like a bad record, and the next client is served.
TEST(DebuggerConnectionTest, SilentOrPartialHandshakeTimesOut) {
    struct Case {
        const char* what;
        size_t bytesSent;
    };
    for (const Case& c : {Case{"nothing", 0}, Case{"seven bytes", 7}, Case{"fifteen bytes", 15}}) {
        SCOPED_TRACE(c.what);
        Fixture f(std::chrono::milliseconds(150));
        f.target.paused = f.target.atStart = true;
        f.target.breakpoints[2] = 5;
        Client silent(f.port);
        if (c.bytesSent) silent.Write(std::string(reinterpret_cast<const char*>(kDebuggerHandshake), c.bytesSent));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the connection is queued
        ::testing::internal::CaptureStdout();
        auto before = std::chrono::steady_clock::now();
        // A single call has to accept the connection, wait out the time limit and drop the client.
        f.connection.Service(f.target);
        auto waited = std::chrono::steady_clock::now() - before;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Korvel Debugger disconnected: Handshake timed out\n");
        // The lower bound shows that the full limit was granted; the upper one is wide so that a
        // slow machine does not fail the test.
        EXPECT_GE(waited, std::chrono::milliseconds(150));
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_FALSE(f.connection.HasClient());
        EXPECT_TRUE(f.target.breakpoints.empty());
        EXPECT_TRUE(f.target.paused);  // the start wait goes on for a real debugger
        EXPECT_TRUE(silent.ClosedByServer());

        Client good(f.port);
        good.Handshake();
        ASSERT_TRUE(f.ServiceUntil([&] { return f.connection.HasClient(); }));
        EXPECT_EQ(good.Next(), R"({"event":"stopped","reason":"start"})");
    }
}

TEST(DebuggerConnectionTest, ClientLostWhileStoppedResumesTheScriptsWithoutBreakpoints) {
    Fixture f;
    Client c(f.port);
    c.Handshake();
    ASSERT_TRUE(f.ServiceUntil([&] { return f.connection.HasClient(); }));
    // Sent without an "id", which the reply gives back as null.
    c.Request(R"({"request":"setBreakpoint","file":"game.js","line":5})");
    f.ServiceUntil([&] { return !f.target.breakpoints.empty(); });
    EXPECT_EQ(c.Next(), R"({"reply":"setBreakpoint","id":null,"ok":true,"breakpoint":1})");
    f.target.StopAt(1);
    c.Close();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(f.ServiceUntil([&] { return !f.connection.HasClient(); }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Korvel Debugger disconnected: Connection to 127.0.0.1 closed by remote host\n");
    // With the client gone nobody could send "continue", so the current stop must end and the
    // breakpoints that would cause another must go.
    EXPECT_FALSE(f.target.paused);
    EXPECT_TRUE(f.target.breakpoints.empty());
}

TEST(DebuggerConnectionTest, BadFramesDropTheClientButBrokenJsonIsAnswered) {
    struct Case {
        std::string bytes;
        const char* log;
    };
    // The length 14 is given because the text contains zero bytes, at which a plain C string would
    // end: 12 bytes of header and "{}". The length field says 2 and fits the payload, so it gives
    // no ground for refusal.
    std::string badMagic("\x01\x02\x03\x04\x0c\0\0\0\x02\0\0\0{}", 14);
    // Keeps the first eight bytes of a real header and replaces only the length, low byte first:
    // 01 00 10 00 is 0x00100001, or 1048577.
    std::string huge = Client::Frame("").substr(0, 8) + std::string("\x01\x00\x10\x00", 4);  // 1 MiB + 1
    // As a signed 32-bit number this length is -1, and it is reported as invalid data, not as a
    // packet over the limit.
    std::string negative = Client::Frame("").substr(0, 8) + std::string("\xff\xff\xff\xff", 4);
    for (const Case& c : {Case{badMagic, "Korvel Debugger disconnected: Received invalid data from client\n"},
                          Case{negative, "Korvel Debugger disconnected: Received invalid data from client\n"},
                          Case{huge, "Korvel Debugger disconnected: Packet of 1048577 bytes exceeds the limit of 1048576 bytes\n"}}) {
        Fixture f;
        Client client(f.port);
        client.Handshake();
        ASSERT_TRUE(f.ServiceUntil([&] { return f.connection.HasClient(); }));
        // Broken JSON inside a sound frame costs the client only an error reply, since the end of
        // the packet is still known. The same client is then used to send the bad header.
        client.Request("{not json");
        f.ServiceUntil([] { return false; }, 20);
        EXPECT_NE(client.Next().find(R"("ok":false,"error":"malformed request)"), std::string::npos);
        client.Write(c.bytes);
        ::testing::internal::CaptureStdout();
        f.ServiceUntil([&] { return !f.connection.HasClient(); });
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.log);
        EXPECT_TRUE(client.ClosedByServer());
    }
}

}  // namespace
}  // namespace tw::net
