/*
 * Checks the stream that create_tls_client() puts over a TCP socket: the handshake, certificate
 * verification, reads by byte count and the close. A test typically points net_settings().ca_file
 * at an authority, wraps a TCP connection for a host name, queues bytes and lets Serve() drive
 * connect, send and receive until its condition holds or an error text ends the loop. The setting
 * has to be in place before the client is created, because an unreadable file is reported at that
 * point. One python3 echo server and one set of certificates serve the whole process, while the
 * last test plays the peer itself over a plain listener.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "TlsPeers.h"
#include "net/NetSettings.h"
#include "net/WebSocketClient.h"

namespace tw::net {
namespace {

using namespace tlstest;

std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

// The settings' authorities for one test.
class AuthorityFile {
public:
    // Copies the current setting before the body overwrites it. The setting outlives the test, so
    // without the restore in the destructor later tests would verify against this file.
    explicit AuthorityFile(std::string file) : saved_(net_settings().ca_file) {
        net_settings().ca_file = std::move(file);
    }
    ~AuthorityFile() { net_settings().ca_file = saved_; }

private:
    std::string saved_;
};

class TlsSocketTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can count on the
    // certificates and a started server. Port 0 means that the server printed no port line.
    void SetUp() override {
        ASSERT_TRUE(TestCertificates::Get().ok()) << "the openssl command line could not make the test authority";
        ASSERT_NE(Server().port(), 0) << "the python3 TLS server did not start";
    }
    static PythonPeer& Server() {
        // Started on first use and then shared. Its arguments complete TestCertificates::Get()
        // first, and statics are destroyed in reverse order, so the server goes before the
        // certificate folder is removed.
        static PythonPeer server("tls_echo_server.py", {TestCertificates::Get().cert(), TestCertificates::Get().key()});
        return server;
    }
    static std::unique_ptr<StreamSocket> Client(const std::string& host) {
        auto tcp = ConnectedTcp(Server().port());
        if (!tcp) return nullptr;
        return create_tls_client(std::move(tcp), host);
    }
};

// The certificate names "localhost" and 127.0.0.1: both pass; bytes queued before the handshake
// ended go out after it, and 200 KB in pieces come back whole and in order.
TEST_F(TlsSocketTest, TheRightNameConnectsAndEchoes) {
    AuthorityFile authority(TestCertificates::Get().ca());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        auto client = Client(host);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->get_state(), SocketState::Connecting);
        // The fixed seed gives the same bytes on each run. Four pieces of 50,000 make 200,000
        // bytes, all queued before the test has driven connect() for the first time.
        std::mt19937 rng(7);
        std::string sent;
        for (int piece = 0; piece < 4; piece++) {
            std::string bytes(50000, '\0');
            for (char& c : bytes) c = char(rng());
            sent += bytes;
            client->send(NetBuffer::create(bytes.data(), bytes.size()));
        }
        std::string received;
        // With >= the loop also ends when too many bytes come back, and the comparison below then
        // fails at once instead of after the 20 second limit.
        Outcome o = Serve(
            *client, [&](std::unique_ptr<NetBuffer> b) { received += Text(*b); },
            [&] { return received.size() >= sent.size(); });
        EXPECT_TRUE(o.done) << host << ": " << o.error;
        EXPECT_EQ(client->get_state(), SocketState::Connected);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 200,000-byte strings.
        EXPECT_TRUE(received == sent) << host;
    }
}

TEST_F(TlsSocketTest, StreamCallsTakeByteCounts) {
    AuthorityFile authority(TestCertificates::Get().ca());
    auto client = Client("localhost");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->recv(), nullptr);  // nothing before the handshake
    client->send(NetBuffer::create("abcdefgh", 8));
    // The condition calls send_pending() itself, so the loop succeeds only once the client is
    // connected and that call returns true.
    Outcome o = Serve(
        *client, [](std::unique_ptr<NetBuffer>) { ADD_FAILURE() << "recv() is not called here"; },
        [&] { return client->get_state() == SocketState::Connected && client->send_pending(); });
    ASSERT_TRUE(o.done) << o.error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // peek(8) takes nothing out, so it can be repeated until the whole echo is there. The reads
    // below then have fixed results: taking 3 of the 8 bytes leaves 5.
    while (!client->peek(8) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto first = client->recv(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(*first), "abc");
    ASSERT_NE(client->peek(), nullptr);
    EXPECT_EQ(Text(*client->peek()), "defgh");
    // Six bytes are asked for while five are buffered: the answer is null and the five stay, as
    // recv(5) shows next.
    EXPECT_EQ(client->recv(6), nullptr);
    auto rest = client->recv(5);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(Text(*rest), "defgh");
    EXPECT_EQ(client->recv(), nullptr);
}

// The way wss connects: the TCP client makes the connection (stage by stage) under the TLS stream.
TEST_F(TlsSocketTest, OverTheTcpClient) {
    AuthorityFile authority(TestCertificates::Get().ca());
    std::unique_ptr<TCPSocket> tcp;
    try {
        tcp = create_tcp_client(Address("127.0.0.1", Server().port()));
    } catch (const std::logic_error& e) {
        // Only this exact text skips the test; another logic_error is thrown on and fails it.
        if (std::string(e.what()) != "not built yet") throw;
        GTEST_SKIP() << "the TCP client is not built yet";
    }
    auto client = create_tls_client(std::move(tcp), "localhost");
    client->send(NetBuffer::create("over the client", 15));
    std::string received;
    Outcome o = Serve(
        *client, [&](std::unique_ptr<NetBuffer> b) { received += Text(*b); }, [&] { return received.size() >= 15; });
    EXPECT_TRUE(o.done) << o.error;
    EXPECT_EQ(received, "over the client");
}

// A certificate that does not name the host, or one from an authority the client does not know,
// fails the handshake with the cause in the text; the socket is finished then.
TEST_F(TlsSocketTest, VerificationFailuresNameTheirCause) {
    struct Case {
        const char* host;
        bool testAuthority;
        const char* error;
    };
    // Each case has one thing wrong: the first two know the authority but ask for a name or
    // address that the certificate lacks, the third asks for the right name without the test
    // authority.
    for (const Case& c :
         {Case{"elsewhere.invalid", true,
               "TLS certificate verification failed for elsewhere.invalid (hostname mismatch)"},
          Case{"127.0.0.2", true, "TLS certificate verification failed for 127.0.0.2 (IP address mismatch)"},
          Case{"localhost", false,
               "TLS certificate verification failed for localhost (unable to get local issuer certificate)"}}) {
        AuthorityFile authority(c.testAuthority ? TestCertificates::Get().ca() : "");
        auto client = Client(c.host);
        ASSERT_NE(client, nullptr);
        // The condition never holds, so the loop can end only by an error, a disconnect or the
        // time limit, and o.error tells which.
        Outcome o = Serve(
            *client, [](std::unique_ptr<NetBuffer>) {}, [] { return false; });
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(client->get_state(), SocketState::Disconnected);
        // Connecting a finished socket counts as misuse and raises logic_error, which Serve()
        // would let through because it catches only runtime_error.
        EXPECT_THROW(client->connect(), std::logic_error);
    }
}

TEST_F(TlsSocketTest, AnUnreadableAuthorityFileIsRefused) {
    AuthorityFile authority("/nonexistent/korvel-ca.pem");
    try {
        Client("localhost");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind(text, 0) == 0 means "starts with"; the cause inside the parentheses is left open.
        EXPECT_EQ(
            std::string(e.what()).rfind("Unable to load certificate authorities from /nonexistent/korvel-ca.pem (", 0),
            0u)
            << e.what();
    }
    EXPECT_THROW(create_tls_client(ConnectedTcp(Server().port()), ""), std::invalid_argument);
}

// The server ends the session cleanly right after echoing: the echoed bytes are all delivered, then
// the close is raised.
TEST_F(TlsSocketTest, CleanCloseComesAfterTheBufferedBytes) {
    AuthorityFile authority(TestCertificates::Get().ca());
    auto client = Client("localhost");
    ASSERT_NE(client, nullptr);
    const std::string words = "last words BYE\n";
    client->send(NetBuffer::create(words.data(), words.size()));
    std::string received;
    // The loop runs on past the echo until the close is raised. A close raised ahead of the
    // buffered bytes would end it with received too short.
    Outcome o = Serve(
        *client, [&](std::unique_ptr<NetBuffer> b) { received += Text(*b); }, [] { return false; });
    EXPECT_EQ(received, words);
    EXPECT_EQ(o.error, "Connection to localhost closed by remote host");
    EXPECT_EQ(client->get_state(), SocketState::Disconnected);
}

// A peer that answers the client's hello with plain text and closes: a failed handshake, no crash.
TEST_F(TlsSocketTest, APeerThatDoesNotSpeakTlsFailsTheHandshake) {
    AuthorityFile authority(TestCertificates::Get().ca());
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    // sin_port is still 0, so the kernel picks a free port, which getsockname() then reads back
    // into `at`.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    // The blocking connect in ConnectedTcp() completes through the listen backlog before accept()
    // is called, so one thread can play both ends.
    auto client = create_tls_client(ConnectedTcp(ntohs(at.sin_port)), "localhost");
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(client->connect());  // the hello goes out
    // Read all of it first: closing over unread bytes would reset the connection instead.
    pollfd readable{peer, POLLIN, 0};
    char hello[4096];
    while (poll(&readable, 1, 200) == 1 && read(peer, hello, sizeof hello) > 0) {
    }
    const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
    ASSERT_EQ(write(peer, answer, sizeof answer - 1), ssize_t(sizeof answer - 1));
    close(peer);
    close(listener);
    Outcome o = Serve(
        *client, [](std::unique_ptr<NetBuffer>) {}, [] { return false; });
    EXPECT_EQ(o.error.rfind("TLS handshake with localhost failed (", 0), 0u) << o.error;
    EXPECT_EQ(client->get_state(), SocketState::Disconnected);
}

}  // namespace
}  // namespace tw::net
