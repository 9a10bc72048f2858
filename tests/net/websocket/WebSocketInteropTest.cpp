// The WebSocket transport in both roles against python3-websockets over loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Log.h"
#include "ChildProcess.h"
#include "net/WebSocketTransport.h"

extern char** environ;

namespace tw::net::wsinterop {
namespace {

using Clock = std::chrono::steady_clock;

// A connected non-blocking descriptor with the stream semantics of the library's sockets.
class FdStream : public StreamSocket {
public:
    // Takes ownership of the descriptor. Non-blocking mode is essential: Fill() reads until the
    // kernel has no more, and on a blocking descriptor that last read would hang.
    explicit FdStream(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
    ~FdStream() override { close(fd_); }

    bool connect() override { return true; }
    // All or nothing: with 3 bytes buffered, recv(5) returns null and leaves them in place. Bytes
    // that arrived before the end of the stream can still be taken; the error comes only when the
    // buffer cannot meet the request.
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        Fill();
        if (input_.size() < n) return FailOrNull();
        return input_.split_front(n);
    }
    std::unique_ptr<NetBuffer> recv() override {
        Fill();
        if (input_.size() == 0) return FailOrNull();
        auto taken = std::make_unique<NetBuffer>();
        // The swap hands over the buffered storage without copying it.
        taken->data.swap(input_.data);
        return taken;
    }
    // The pointer refers to input_, which the stream keeps, so a later read can change what it
    // shows. The second test makes peek(0) on an empty buffer return null too. release() only
    // turns the null unique_ptr into a raw null pointer.
    NetBuffer* peek(size_t n) override {
        Fill();
        if (input_.size() < n || input_.size() == 0) return FailOrNull().release();
        return &input_;
    }
    NetBuffer* peek() override { return peek(1); }
    // Queues behind what is already waiting, which keeps the order, and tries to write at once.
    // False means that bytes are still queued, not that they are lost.
    bool send(std::unique_ptr<NetBuffer> buffer) override {
        output_.append(std::move(buffer));
        return send_pending();
    }
    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override {
        throw std::logic_error("not a datagram socket");
    }
    bool send_pending() override {
        while (output_.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error code; without it SIGPIPE
            // could end the test process. A short write drops only the bytes sent, and the loop
            // goes on with the rest.
            ssize_t n = ::send(fd_, output_.bytes(), output_.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            if (n < 0) throw std::runtime_error("send failed (error code " + std::to_string(errno) + ")");
            output_.discard_front(size_t(n));
        }
        return true;
    }
    PollSet get_poll_set() const override {
        PollSet set;
        // Write readiness is asked for only while output is queued. An idle socket is nearly
        // always writable, so asking each time would make poll() return at once and the loop spin.
        set.add(Descriptor(fd_), kPollRead | (output_.size() ? kPollWrite : 0));
        return set;
    }
    // The descriptor comes in connected, so there is no connecting stage. The end of the stream
    // shows as an exception from the read calls, not as a state.
    SocketState get_state() const override { return SocketState::Connected; }

private:
    // Drains the kernel's buffer into input_. The end of the stream, or an error other than "would
    // block", is only noted in ended_, so that the caller can first hand out what was read before
    // it.
    void Fill() {
        uint8_t chunk[65536];
        while (!ended_) {
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                input_.append(chunk, size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            ended_ = true;
        }
    }
    // Reached when the buffer cannot meet a request: null means "try again later", the exception
    // means that no more bytes will come.
    std::unique_ptr<NetBuffer> FailOrNull() {
        if (ended_) throw std::runtime_error("Connection to 127.0.0.1 closed by remote host");
        return nullptr;
    }

    int fd_;
    bool ended_ = false;
    NetBuffer input_;
    NetBuffer output_;
};

// The python peer as a child process; its standard output is read line by line.
class Peer : public tw::testing::ChildProcess {
public:
    explicit Peer(std::vector<std::string> args) : ChildProcess(WithPeer(std::move(args))) {}

private:
    static std::vector<std::string> WithPeer(std::vector<std::string> args) {
        // The interpreter and the script go in front: {"server"} becomes {WS_PYTHON, WS_PEER,
        // "server"}.
        args.insert(args.begin(), {WS_PYTHON, WS_PEER});
        return args;
    }
};

struct CapturedLog : log::Sink {
    // The text is taken by its length and keeps its newline, which is why the lines given to
    // Logged() end in \n.
    void Write(const char* text, size_t length) override { lines.emplace_back(text, length); }
    void Flush() override {}
    std::vector<std::string> lines;
};

class WebSocketInteropTest : public ::testing::Test {
protected:
    // Puts a capturing logger in place of the process-wide default, so that tests can check the
    // logged close codes. TearDown() must restore the old one, or later tests would log into this
    // sink.
    void SetUp() override {
        saved_ = log::GetLoggerRegistry().defaultLogger;
        captured_ = std::make_shared<CapturedLog>();
        auto logger = std::make_shared<log::Logger>("", std::vector<std::shared_ptr<log::Sink>>{captured_});
        logger->SetLevel(log::kDetail);
        log::GetLoggerRegistry().defaultLogger = logger;
    }
    void TearDown() override { log::GetLoggerRegistry().defaultLogger = saved_; }
    bool Logged(const std::string& line) const {
        for (const std::string& l : captured_->lines)
            if (l == line) return true;
        return false;
    }

    // Serves the transport as the dispatcher would until `done` holds, the link fails (its text in
    // `error`) or 10 s pass. Every whole message goes to `received`.
    bool Pump(WebSocket_Transport& ws, const std::function<bool()>& done, int limitMs = 10000) {
        // Returns true only when `done` holds. On false, a non-empty `error` means that the link
        // failed and an empty one that the time ran out.
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            PollSet set = ws.get_poll_set();
            std::vector<pollfd> fds;
            for (uint64_t i = 0; i < set.count; ++i)
                fds.push_back({int(set.entries[i].fd),
                               short(((set.entries[i].events & kPollRead) ? POLLIN : 0) |
                                     ((set.entries[i].events & kPollWrite) ? POLLOUT : 0)),
                               0});
            // served_at_once means there is work that no descriptor will announce, so poll() must
            // not wait. Otherwise 20 ms caps the wait, so conditions that depend on the clock are
            // looked at again soon.
            poll(fds.data(), fds.size(), set.served_at_once ? 0 : 20);
            try {
                // Until the upgrade is through, a pass ends here; sending and receiving start only
                // once connect() returns true.
                if (ws.get_state() == SocketState::Connecting && !ws.connect()) continue;
                ws.send_pending();
                while (auto message = ws.recv()) received.push_back(std::move(message));
            } catch (const std::runtime_error& e) {
                // Messages received earlier in the same pass are already in `received`, so the
                // condition is asked once more: it may hold although the link failed.
                error = e.what();
                return done();
            }
        }
        return true;
    }
    // Idles for a while, answering whatever arrives.
    void Idle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // The limit is a second longer than the idle time, so the condition normally ends the
        // loop: Idle(1500) stops after about 1500 ms, well before the 2500 ms limit. An error ends
        // it early.
        Pump(
            *ws_, [&] { return Clock::now() > until || !error.empty(); }, ms + 1000);
    }

    static std::unique_ptr<NetBuffer> Message(const std::string& bytes, std::optional<MessageType> type) {
        auto b = NetBuffer::create(bytes.data(), bytes.size());
        b->message_type = type;
        return b;
    }
    static std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

    std::unique_ptr<WebSocket_Transport> ws_;
    std::vector<std::unique_ptr<NetBuffer>> received;
    std::string error;

private:
    std::shared_ptr<log::Logger> saved_;
    std::shared_ptr<CapturedLog> captured_;
};

// Connects while the descriptor is still blocking, so the result is final on return. The caller
// owns the descriptor and passes it to an FdStream; -1 means failure.
int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The python server for every test of the process.
Peer& PythonServer(int* port) {
    // One child serves all callers, and its port line is read once, when serverPort is
    // initialized: "port 8765" gives 8765, another line gives -1. Later lines report closed
    // connections, so each test has to read the line that its own connection causes, or the next
    // test would get it.
    static Peer server({"server"});
    static int serverPort = [] {
        std::string line = server.ReadLine();
        return line.rfind("port ", 0) == 0 ? std::stoi(line.substr(5)) : -1;
    }();
    *port = serverPort;
    return server;
}

TEST_F(WebSocketInteropTest, ClientAgainstPythonServer) {
    int port = 0;
    Peer& server = PythonServer(&port);
    ASSERT_GT(port, 0) << "the python3-websockets server did not start";
    int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    Address address("127.0.0.1", uint16_t(port));
    address.path = "/echo";
    ws_ = std::make_unique<WebSocket_Transport>(std::make_unique<FdStream>(fd), address, HeaderList{});
    ASSERT_TRUE(Pump(*ws_, [&] { return ws_->handshake_state() == HandshakeState::Open; })) << error;

    // Text and binary echo with their types.
    const std::string binary(100000, '\x5A');
    ws_->send(Message("gr\xC3\xBC\xC3\x9F", MessageType::Text));
    // Sent without a type, the message is expected back as Binary. Its 100,000 bytes exceed
    // 65,535, so the frame needs the 64-bit length form, and they do not fit into one 65,536-byte
    // read of Fill().
    ws_->send(Message(binary, std::nullopt));
    ASSERT_TRUE(Pump(*ws_, [&] { return received.size() == 2; })) << error;
    EXPECT_EQ(Text(*received[0]), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(received[0]->message_type, MessageType::Text);
    EXPECT_EQ(Text(*received[1]), binary);
    EXPECT_EQ(received[1]->message_type, MessageType::Binary);

    // The server pings every 0.2 s and drops a peer that stays silent for 1 s: answered pings
    // keep the link.
    Idle(1500);
    // The 1500 ms exceed the server's 1 s limit and span about seven pings, so a missing pong
    // would have shown up as an error by now.
    EXPECT_EQ(error, "");
    ws_->send(Message("still here", MessageType::Text));
    // `received` is never cleared, so the count includes the two earlier echoes.
    ASSERT_TRUE(Pump(*ws_, [&] { return received.size() == 3; })) << error;
    EXPECT_EQ(Text(*received[2]), "still here");

    // The server's close 1000 is answered and ends the link.
    ws_->send(Message("bye", MessageType::Text));
    // Here the failure is the expected end, so the result is not used; the text and the log line
    // below tell whether it was the right one.
    Pump(*ws_, [&] { return !error.empty(); });
    EXPECT_EQ(error, "Connection closed");
    EXPECT_TRUE(Logged("WebSocket connection closed, error code 1000\n"));
    ws_.reset();  // as the owner does after the error: the connection ends
    EXPECT_EQ(server.ReadLine(), "closed 1000");
}

TEST_F(WebSocketInteropTest, DestroyingTheClientClosesWith1000) {
    int port = 0;
    Peer& server = PythonServer(&port);
    ASSERT_GT(port, 0);
    int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    ws_ = std::make_unique<WebSocket_Transport>(std::make_unique<FdStream>(fd), Address("127.0.0.1", uint16_t(port)),
                                                HeaderList{});
    ASSERT_TRUE(Pump(*ws_, [&] { return ws_->handshake_state() == HandshakeState::Open; })) << error;
    // The transport owns the FdStream, so this also closes the descriptor. The close frame has to
    // go out before that: a connection that just drops would count as 1006 for the server, not
    // 1000.
    ws_.reset();
    EXPECT_EQ(server.ReadLine(), "closed 1000");
}

TEST_F(WebSocketInteropTest, ServerAgainstPythonClient) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    // Started only after listen(), because the client gets the port as an argument and may connect
    // at once.
    Peer client({"client", std::to_string(ntohs(at.sin_port))});
    pollfd p{listener, POLLIN, 0};
    // Waiting in poll() first bounds the time; accept() alone would block forever if the client
    // never came.
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the python3-websockets client did not connect";
    int fd = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(fd, 0);
    // Given only the stream, without address and headers, the transport takes the server's role.
    ws_ = std::make_unique<WebSocket_Transport>(std::make_unique<FdStream>(fd));

    // Echo every message with its type until the client closes.
    size_t echoed = 0;
    // The condition doubles as the echo step, as Pump() calls it before each pass. It returns
    // false each time, so only an error or the 10 s limit ends the loop.
    Pump(*ws_, [&] {
        // `echoed` marks the first message not yet answered. Messages stay in `received` and are
        // copied for sending, so none is echoed twice.
        for (; echoed < received.size(); ++echoed)
            ws_->send(Message(Text(*received[echoed]), received[echoed]->message_type));
        return false;
    });
    EXPECT_EQ(error, "WebSocket connection closed");
    EXPECT_TRUE(Logged("WebSocket connection closed, error code 1000\n"));
    ws_.reset();
    // The client reports its checks in a fixed order, one line each, so these reads must keep that
    // order.
    EXPECT_EQ(client.ReadLine(), "text ok");
    EXPECT_EQ(client.ReadLine(), "binary ok");
    EXPECT_EQ(client.ReadLine(), "pong ok");  // the pong carries the ping's payload
    EXPECT_EQ(client.ReadLine(), "closed 1000");
}

}  // namespace
}  // namespace tw::net::wsinterop
