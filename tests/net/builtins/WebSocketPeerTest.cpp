// The WebSocket built-ins against python3-websockets on 127.0.0.1, both ways: text and binary
// echoed, keepalive pings answered, a clean close.
#include "ChildProcess.h"
#include "NetBuiltinSupport.h"
// (keep the order)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>


extern char** environ;

namespace tw::nettest {
namespace {

// The interpreter that has the websockets package: the configured one, else the system's.
const std::string& WebSocketPython() {
    static const std::string python = [] {
        const std::string check = std::string(PYTHON3) + " -c 'import websockets' 2>/dev/null";
        return std::system(check.c_str()) == 0 ? std::string(PYTHON3) : std::string("/usr/bin/python3");
    }();
    return python;
}

// ws_peer.py in a process of its own; its standard output read line by line without waiting.
class WebSocketPeer : public tw::testing::ChildProcess {
public:
    explicit WebSocketPeer(std::vector<std::string> args) : ChildProcess(WithPeer(std::move(args))) {}

    // The whole lines printed so far.
    const std::vector<std::string>& Lines() { return LinesSoFar(); }
    bool Printed(const std::string& line) {
        const auto& lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    static std::vector<std::string> WithPeer(std::vector<std::string> args) {
        args.insert(args.begin(), {WebSocketPython(), std::string(NET_BUILTIN_PEERS) + "/ws_peer.py"});
        return args;
    }
};

using WebSocketPeerTest = NetBuiltinTest;

TEST_F(WebSocketPeerTest, ARawServerEchoesAPythonClient) {
    test::LogCapture log;
    const int32_t server = CallInt("network_create_server_raw", {I(6), I(0), I(4)});
    WebSocketPeer peer({"client", std::to_string(ServerPort(server))});
    // The script's side: each message goes back, the first as text and the second as binary (an
    // accepted connection's events carry no message type).
    size_t seen = 0;
    int echoed = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (; seen < Events().size(); ++seen) {
            const Event e = Events()[seen];
            if (e.number != 68 || e.Type() != 3) continue;
            const int32_t reply = Buffer(e.bytes);
            const auto size = static_cast<int32_t>(e.bytes.size());
            EXPECT_EQ(CallInt("network_send_raw", {I(e.Number("id")), I(reply), I(size), I(echoed == 0 ? 2 : 1)}), size);
            echoed++;
        }
        return peer.Printed("closed 1000") && CountOf(2) == 1;
    })) << ::testing::PrintToString(peer.Lines());
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"text hello", "binary 000102", "pong", "closed 1000"}));
    ASSERT_EQ(CountOf(1), 1u);
    EXPECT_EQ(FirstOf(2)->Number("socket"), FirstOf(1)->Number("socket"));
    EXPECT_EQ(net::GetSocket(server)->server->count, 0);
}

TEST_F(WebSocketPeerTest, ARawClientTalksToAPythonServer) {
    test::LogCapture log;
    WebSocketPeer peer({"server"});
    ASSERT_TRUE(PumpUntil([&] { return !peer.Lines().empty(); }));
    const std::string url = "ws://127.0.0.1:" + peer.Lines()[0] + "/";
    const int32_t client = CallInt("network_create_socket", {I(6)});
    ASSERT_EQ(CallInt("network_connect_raw", {I(client), Str(url.c_str()), I(0)}), 0);
    const int32_t text = Buffer("hi");
    const int32_t binary = Buffer(std::string("\x01\x00\x02", 3));
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(text), I(2), I(2)}), 2);
    EXPECT_EQ(CallInt("network_send_raw", {I(client), I(binary), I(3), I(1)}), 3);
    ASSERT_TRUE(PumpUntil([&] { return CountOf(3) == 2 && peer.Printed("pong"); }))
        << ::testing::PrintToString(peer.Lines());
    std::vector<const Event*> data;
    for (const Event& e : Events())
        if (e.Type() == 3) data.push_back(&e);
    EXPECT_EQ(data[0]->bytes, "hi");
    EXPECT_EQ(data[0]->Number("message_type"), 2);
    EXPECT_EQ(data[1]->bytes, std::string("\x01\x00\x02", 3));
    EXPECT_EQ(data[1]->Number("message_type"), 1);
    EXPECT_EQ(net::GetSocket(client)->link->get_state(), net::SocketState::Connected);
}

}  // namespace
}  // namespace tw::nettest
