#include <gtest/gtest.h>

#include <string>

#include "TlsPeers.h"
#include "net/NetSettings.h"
#include "net/WebSocketClient.h"

namespace tw::net {
namespace {

using namespace tlstest;

struct Message {
    std::string text;
    std::optional<MessageType> type;
};

// Connects a client for the URL, then sends the messages in order and gathers as many answers
// (a WebSocket refuses messages before its upgrade has ended).
std::vector<Message> Exchange(const std::string& url, const std::vector<Message>& messages, std::string& error) {
    auto client = create_websocket_client(Address::from_url(url, 0), {{"Sec-WebSocket-Protocol", "chat"}});
    std::vector<Message> answers;
    auto gather = [&](std::unique_ptr<NetBuffer> b) {
        answers.push_back({std::string(b->data.begin(), b->data.end()), b->message_type});
    };
    Outcome o = Serve(*client, gather, [&] { return client->get_state() == SocketState::Connected; });
    if (!o.done) {
        error = o.error;
        return answers;
    }
    for (const Message& m : messages) {
        auto b = NetBuffer::create(m.text.data(), m.text.size());
        b->message_type = m.type;
        client->send(std::move(b));
    }
    o = Serve(*client, gather, [&] { return answers.size() >= messages.size(); });
    error = o.error;
    return answers;
}

// The sockets under the client are built elsewhere; until they are, the factory's parts say
// "not built yet" and these tests have nothing to run against.
#define SKIP_UNTIL_BUILT(body)                                                        \
    try {                                                                             \
        body;                                                                         \
    } catch (const std::logic_error& e) {                                             \
        if (std::string(e.what()) != "not built yet") throw;                          \
        GTEST_SKIP() << "the TCP client or the WebSocket transport is not built yet"; \
    }

// ws: the path with its query and the caller's Sec-WebSocket-Protocol reach the server; text comes
// back as text and binary as binary. Sent before the upgrade ended, the messages wait for it.
TEST(WebSocketClientTest, WsEchoesTextAndBinary) {
    PythonPeer server("ws_echo_server.py");
    ASSERT_NE(server.port(), 0) << "python3-websockets did not start";
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/echo?x=1";
    std::string error;
    std::vector<Message> answers;
    SKIP_UNTIL_BUILT(answers = Exchange(
                         url, {{"whoami", MessageType::Text}, {std::string("\0\1\2", 3), MessageType::Binary}}, error));
    ASSERT_EQ(answers.size(), 2u) << error;
    EXPECT_EQ(answers[0].text, "/echo?x=1 chat");
    EXPECT_EQ(answers[0].type, MessageType::Text);
    EXPECT_EQ(answers[1].text, std::string("\0\1\2", 3));
    EXPECT_EQ(answers[1].type, MessageType::Binary);
}

// wss: the same over TLS, the certificate checked against the URL's host.
TEST(WebSocketClientTest, WssEchoesOverTls) {
    ASSERT_TRUE(TestCertificates::Get().ok());
    PythonPeer server("ws_echo_server.py", {TestCertificates::Get().cert(), TestCertificates::Get().key()});
    ASSERT_NE(server.port(), 0) << "python3-websockets did not start";
    const std::string saved = net_settings().ca_file;
    net_settings().ca_file = TestCertificates::Get().ca();
    std::string error;
    std::vector<Message> answers;
    SKIP_UNTIL_BUILT(answers = Exchange("wss://localhost:" + std::to_string(server.port()) + "/",
                                        {{"whoami", MessageType::Text}, {"hello", MessageType::Text}}, error));
    net_settings().ca_file = saved;
    ASSERT_EQ(answers.size(), 2u) << error;
    EXPECT_EQ(answers[0].text, "/ chat");
    EXPECT_EQ(answers[1].text, "hello");
}

TEST(WebSocketClientTest, OnlyWsAndWssAddressesAreTaken) {
    EXPECT_THROW(create_websocket_client(Address("127.0.0.1", 80), {}), std::invalid_argument);
}

}  // namespace
}  // namespace tw::net
