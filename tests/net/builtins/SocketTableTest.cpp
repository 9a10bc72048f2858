// The socket table and the built-ins' checks that need no live connection: ids, kinds, bad ids,
// buffers and sizes, the raw options, the configuration options and name resolution.
#include "NetBuiltinSupport.h"
// (keep the order)
#include "../resolver/DnsResponder.h"
#include "net/HostnameResolver.h"

namespace tw::nettest {
namespace {

using test::LogCapture;
using test::RaisedBy;

// Most of these tests compare complete log texts, so a changed word, a missing newline or an extra
// line in the built-ins makes them fail.
class SocketTableTest : public NetBuiltinTest {};

TEST_F(SocketTableTest, The1025thSocketIsRefusedAndAFreedIdIsTheNextOneGiven) {
    LogCapture log;
    // The fixture's empty table makes the ids predictable: 0 to 1023, in order.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(CallInt("network_create_socket", {I(0)}), i);
    // The type is a valid one, so the refusal comes from the full table alone.
    EXPECT_EQ(CallInt("network_create_socket", {I(6)}), -1);
    EXPECT_EQ(log.Take(), "Cannot allocate any more sockets");
    CallGlobal("network_destroy", {I(5)});
    CallGlobal("network_destroy", {I(700)});
    // Ids 5 and 700 are the only free places, and they are given out again in that order. The slot
    // takes on the new kind, so nothing of the earlier TCP socket's kind remains.
    EXPECT_EQ(CallInt("network_create_socket_ext", {I(7), I(1234)}), 5);
    EXPECT_EQ(net::GetSocket(5)->kind, net::SocketKind::WSS);
    EXPECT_EQ(CallInt("network_create_socket", {I(0)}), 700);
    // Take() above has emptied the capture, so this shows that destroying sockets and reusing
    // their slots logs nothing.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(SocketTableTest, SocketTypesMakeTheirKindsOrAreNotImplemented) {
    struct Case {
        int32_t type;
        int socketKind;  // -1: not implemented
        int serverKind;
    };
    // The kinds are compared as numbers. Type 6 gives kind 2 both ways, while type 7 gives kind 3
    // as a socket but cannot be a server.
    const Case cases[] = {{0, 0, 0},   {2, -1, -1}, {3, -1, -1}, {4, -1, -1}, {5, -1, -1},
                          {6, 2, 2},   {7, 3, -1},  {8, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        LogCapture log;
        const int32_t id = CallInt("network_create_socket", {I(c.type)});
        if (c.socketKind < 0) {
            EXPECT_EQ(id, -1) << c.type;
            EXPECT_EQ(log.Take(), fmt::format("Socket type {} not implemented", c.type));
        } else {
            ASSERT_GE(id, 0) << c.type;
            EXPECT_EQ(static_cast<int>(net::GetSocket(id)->kind), c.socketKind);
            // Creating one of these sockets only fills a record; the link comes with a connect.
            EXPECT_EQ(net::GetSocket(id)->link, nullptr);
            CallGlobal("network_destroy", {I(id)});
        }
        // Only the refused server types are tried here. For type 7 the socket part has logged
        // nothing, so the capture holds just the server's refusal.
        if (c.serverKind < 0) {
            EXPECT_EQ(CallInt("network_create_server", {I(c.type), I(0), I(4)}), -1) << c.type;
            EXPECT_EQ(log.Take(), fmt::format("Socket type {} not implemented", c.type));
        }
        // Slot 0 must be free after each case, which shows that a refused type leaves no record
        // behind and that the next case starts from an empty table.
        EXPECT_EQ(net::GetSocket(0), nullptr);
    }
}

// Bad ids are answered by the result and a log line; options are not looked at.
TEST_F(SocketTableTest, BadIdsAreLoggedAndAnsweredWithMinusOne) {
    const int32_t buffer = Buffer("abc");
    // Id 0 was valid a moment ago, so the cases using it test a slot that is in range but empty,
    // not one that was never given out.
    const int32_t unusedButValid = CallInt("network_create_socket", {I(0)});
    CallGlobal("network_destroy", {I(unusedButValid)});
    struct Case {
        const char* builtin;
        std::vector<twval> args;
        std::string logged;
    };
    // The ids cover each way of being wrong: below the table (-1, -7), past its end (1024 is the
    // first such id) and inside it but empty (0 and 3). The connect lines end with a newline and
    // the send lines do not.
    const std::vector<Case> cases = {
        {"network_connect", {I(-1), Str("127.0.0.1"), I(1)}, "network_connect: Specified socket -1 is invalid\n"},
        {"network_connect_raw", {I(1024), Str("x"), I(1)}, "network_connect_raw: Specified socket 1024 is invalid\n"},
        {"network_connect_async", {I(0), Str("x"), I(1)}, "network_connect_async: Specified socket 0 is invalid\n"},
        {"network_connect_raw_async", {I(3), Str("x"), I(1)}, "network_connect_raw_async: Specified socket 3 is invalid\n"},
        {"network_send_packet", {I(-7), I(buffer), I(3)}, "Invalid socket -7 passed to network_send_packet()"},
        {"network_send_raw", {I(2000), I(buffer), I(3), I(3)}, "Invalid socket 2000 passed to network_send_raw()"},
        {"network_send_raw", {I(0), I(buffer), I(3), I(9)}, "Invalid socket 0 passed to network_send_raw()"},
        {"network_send_udp", {I(0), Str("127.0.0.1"), I(1), I(buffer), I(3)}, "Invalid socket 0 passed to network_send_udp()"},
        {"network_send_udp_raw", {I(0), Str("h"), I(1), I(buffer), I(3)}, "Invalid socket 0 passed to network_send_udp_raw()"},
        {"network_send_broadcast", {I(0), I(1), I(buffer), I(3)}, "Invalid socket 0 passed to network_send_broadcast()"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CallInt(c.builtin, c.args), -1) << c.builtin;
        EXPECT_EQ(log.Text(), c.logged);
    }
    LogCapture log;
    // These two have no result to carry the failure: they give undefined, and the log line is the
    // only sign of it.
    EXPECT_EQ(CallGlobal("network_destroy", {I(-1)}), kUndefined);
    EXPECT_EQ(CallGlobal("network_set_config", {I(4), I(77)}), kUndefined);
    EXPECT_EQ(log.Text(), "network_destroy: Specified socket -1 is invalid\nnetwork_set_config: Specified socket 77 is invalid\n");
}

// Errors are logged at level 2, warnings at 3, details at 5: a logger at level 2 keeps only the first.
TEST_F(SocketTableTest, LinesAreLoggedAtTheirLevels) {
    const int32_t tcp = CallInt("network_create_socket", {I(0)});
    const int32_t buffer = Buffer("abc");
    // The number after each call below is the level of its line. The calls marked 5 and 3 must
    // leave no trace.
    LogCapture errors(log::kError);
    CallInt("network_connect", {I(-1), Str("x"), I(1)});                    // 5
    CallInt("network_send_packet", {I(-1), I(buffer), I(1)});               // 2
    // Two detail lines come from this one call, for the negative size and for the missing link.
    CallInt("network_send_packet", {I(tcp), I(buffer), I(-1)});             // 5, 5
    CallGlobal("network_set_config", {I(4), I(tcp)});                       // 3
    CallInt("network_send_udp", {I(tcp), Str("x"), I(1), I(buffer), I(1)});  // 2
    CallInt("network_create_socket", {I(2)});                               // 2
    // The three errors stand directly after one another because their texts carry no newline.
    EXPECT_EQ(errors.Text(), "Invalid socket -1 passed to network_send_packet()"
                             "network_send_udp() called on NON-UDP socket"
                             "Socket type 2 not implemented");
}

TEST_F(SocketTableTest, SendBuffersAreCheckedAndSizesClamped) {
    const int32_t id = CallInt("network_create_socket", {I(0)});
    const int32_t buffer = Buffer("0123456789");
    struct Case {
        int32_t buffer;
        int32_t size;
        int32_t result;
        std::string logged;
    };
    // The socket is never connected, so a send whose buffer is valid ends with this line. That
    // lets the buffer and size checks be tested without a peer.
    const std::string disconnected = "network_send_packet() called on disconnected socket\n";
    // The buffer is checked first and ends the call with -1. Sizes are brought into range instead:
    // -5 becomes 0, and 100 becomes 10, the buffer's used size. The answer is the corrected size,
    // not the one passed.
    const std::vector<Case> cases = {
        {9999, 1, -1, "Invalid buffer 9999 passed to network_send_packet()"},
        {buffer, -5, 0, "Negative size (-5) passed to network_send_packet()\n" + disconnected},
        {buffer, 100, 10, "Size passed to network_send_packet() is larger than buffer size (100 vs 10)\n" + disconnected},
        {buffer, 4, 4, disconnected},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CallInt("network_send_packet", {I(id), I(c.buffer), I(c.size)}), c.result) << c.size;
        EXPECT_EQ(log.Text(), c.logged);
    }
    // The wrong family of send built-in only logs, and the count is still the answer.
    LogCapture log;
    EXPECT_EQ(CallInt("network_send_udp", {I(id), Str("127.0.0.1"), I(9), I(buffer), I(3)}), 3);
    EXPECT_EQ(CallInt("network_send_broadcast", {I(id), I(9), I(buffer), I(2)}), 2);
    EXPECT_EQ(CallInt("network_send_udp_raw", {I(id), Str("127.0.0.1"), I(9), I(buffer), I(1)}), 1);
    EXPECT_EQ(log.Text(),
              "network_send_udp() called on NON-UDP socket"
              "network_send_broadcast() called on NON-UDP socket"
              "network_send_udp_raw() called on NON-UDP socket");
}

TEST_F(SocketTableTest, SendRawOptionsRaiseTheirErrors) {
    // The errors have to be recorded for RaisedBy to hand back their text.
    test::RecordErrors errors;
    const int32_t id = CallInt("network_create_socket", {I(0)});
    const int32_t buffer = Buffer("abc");
    const std::string combined = "network_send_raw() - Invalid combined use of network_send_binary and network_send_text";
    const std::string invalid = "network_send_raw() - Invalid 'options' parameter";
    struct Case {
        int32_t options;
        std::string raised;  // empty: none
    };
    // Bits 1 and 2 exclude each other, and that check comes before the one for unknown bits: 7 is
    // 1 + 2 + 4 and -1 has every bit set, yet both raise the combined error. 4 and 8 lack the pair
    // and raise the other one.
    const Case cases[] = {{3, combined}, {-1, combined}, {7, combined}, {4, invalid}, {8, invalid}, {0, ""}, {1, ""}, {2, ""}};
    for (const Case& c : cases) {
        LogCapture log;
        const std::string raised = RaisedBy([&] { CallGlobal("network_send_raw", {I(id), I(buffer), I(3), I(c.options)}); }, "");
        if (c.raised.empty()) {
            EXPECT_EQ(raised, "") << c.options;
            // An allowed option gets as far as the socket's own check. This socket was never
            // connected with a raw built-in, so it is reported as non-raw before the missing link
            // matters.
            EXPECT_EQ(log.Text(), "network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.");
        } else {
            EXPECT_NE(raised.find(c.raised), std::string::npos) << c.options << ": " << raised;
        }
    }
    // A bad buffer answers before the options are looked at.
    LogCapture log;
    EXPECT_EQ(CallInt("network_send_raw", {I(id), I(9999), I(3), I(3)}), -1);
    EXPECT_EQ(log.Text(), "Invalid buffer 9999 passed to network_send_raw()");
}

TEST_F(SocketTableTest, ConfigOptionsTakeEffectOrRaise) {
    test::RecordErrors errors;
    const int32_t tcp = CallInt("network_create_socket", {I(0)});
    const int32_t ws = CallInt("network_create_socket", {I(6)});
    // Gives the raised text, or an empty string when the call raised nothing, so each option can
    // be checked in one line.
    auto raised = [](std::vector<twval> args) { return RaisedBy([&] { CallGlobal("network_set_config", args); }, ""); };
    EXPECT_NE(raised({I(2), I(0)}).find("Reliable UDP is not implemented in Korvel"), std::string::npos);
    // Option 5 needs a third argument, and leaving it out raises even though the socket is of the
    // right kind.
    EXPECT_NE(raised({I(5), I(ws)}).find("network_set_config: Missing WebSocket protocol argument"), std::string::npos);
    EXPECT_NE(raised({I(5), I(tcp), Str("chat")}).find("Attempt to set WebSocket protocol on a non-WebSocket socket"),
              std::string::npos);
    EXPECT_EQ(raised({I(5), I(ws), Str("chat")}), "");
    // The protocol is kept on the record while the socket has no link yet, so it can be set before
    // connecting.
    EXPECT_EQ(net::GetSocket(ws)->ws_protocol, "chat");

    LogCapture log;
    // From here on nothing raises. Options 3 and 0 pass without a line, 8 and -1 are unknown and
    // logged, and 4, 6 and 7 are known but do not fit these sockets. The capture collects the five
    // lines in call order.
    EXPECT_EQ(raised({I(3), I(0)}), "");
    EXPECT_EQ(raised({I(0), I(5000)}), "");
    EXPECT_EQ(raised({I(8), I(0)}), "");
    EXPECT_EQ(raised({I(-1), I(0)}), "");
    EXPECT_EQ(raised({I(4), I(tcp)}), "");
    EXPECT_EQ(raised({I(6), I(ws)}), "");
    EXPECT_EQ(raised({I(7), I(tcp)}), "");
    EXPECT_EQ(log.Text(), fmt::format("network_set_config: Unrecognised config_value parameter 8\n"
                                      "network_set_config: Unrecognised config_value parameter -1\n"
                                      "Invalid use of network_config_avoid_time_wait on socket {}\n"
                                      "Invalid use of network_config_enable_multicast on socket {}\n"
                                      "Invalid use of network_config_disable_multicast on socket {}\n",
                                      tcp, ws, tcp));
    EXPECT_FALSE(net::DefaultNonBlocking());
    // This setting belongs to no single socket: it changes the default for later connects, so the
    // fixture's TearDown puts it back to false for the next test.
    raised({I(1), I(1)});
    EXPECT_TRUE(net::DefaultNonBlocking());
    raised({I(1), I(0)});
    EXPECT_FALSE(net::DefaultNonBlocking());
    EXPECT_EQ(CallGlobal("network_set_timeout", {I(tcp), I(5), I(6)}), kUndefined);
}

TEST_F(SocketTableTest, AMalformedWebSocketUrlIsLoggedAndAnsweredWithMinusOne) {
    const int32_t ws = CallInt("network_create_socket", {I(6)});
    // The three fail for different reasons: an IPv6 bracket that is never closed, a port above
    // 65535 and an empty host.
    for (const char* url : {"ws://[::1/", "ws://host:123456/", "ws://:80/"}) {
        LogCapture log;
        EXPECT_EQ(CallInt("network_connect", {I(ws), Str(url), I(0)}), -1) << url;
        // The port in the line is the built-in's own argument, 0, and not the one written in the
        // URL.
        EXPECT_EQ(log.Text(), fmt::format("Error connecting to {} port 0: Badly formatted IP address\n", url));
        // A failed parse must leave the record as it was, with no link and no host, so the socket
        // can still be used for another connect.
        EXPECT_EQ(net::GetSocket(ws)->link, nullptr);
        EXPECT_EQ(net::GetSocket(ws)->host, "");
    }
}

TEST_F(SocketTableTest, ResolveGivesTheAddressTextOrLogsAndGivesEmpty) {
    DnsResponder responder;
    // The resolver must be running before its servers are replaced, and it is shut down at the end
    // while the responder still exists, as that is destroyed only when the test returns.
    net::resolver_startup();
    ASSERT_TRUE(net::set_resolver_servers(responder.server()));
    EXPECT_EQ(test::TextOf(CallGlobal("network_resolve", {Str("game.test")})), "10.1.2.3");
    // An address literal comes back as its own text.
    EXPECT_EQ(test::TextOf(CallGlobal("network_resolve", {Str("::1")})), "::1");
    {
        LogCapture log;
        EXPECT_EQ(test::TextOf(CallGlobal("network_resolve", {Str("nosuch.test")})), "");
        // rfind with position 0 tests only the start of the line, which leaves the reason inside
        // the parentheses open.
        EXPECT_EQ(log.Text().rfind("Error resolving 'nosuch.test' in network_resolve (", 0), 0u) << log.Text();
    }
    net::resolver_shutdown();
}

}  // namespace
}  // namespace tw::nettest
