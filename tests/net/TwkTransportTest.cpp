/*
 * Drives the packet framing and the handshaking transport through in-memory wires, then once over
 * real loopback sockets. Frame wraps payloads with the production code, while Header writes the 12
 * header bytes by hand so that wrong fields can be produced too. The packet tests push bytes into
 * a MemorySocket and pull packets out with ReadPacket. The transport tests join two ends through
 * Pair, whose handshake must finish before packets can be exchanged. The fuzz tests use fixed
 * seeds, so a failing round comes back on the next run. Tests that lower the global message cap
 * put it back before they end.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemorySocket.h"
#include "net/NetSettings.h"
#include "net/TwkTransport.h"

namespace tw::net {
namespace {

using testing::MemorySocket;

// The header is added in place in front of the payload, so the result is 12 bytes longer: "hi"
// gives 14 bytes and an empty payload gives the 12 header bytes alone.
std::string Frame(const std::string& payload) {
    NetBuffer b;
    b.append(payload.data(), payload.size());
    TWK_Transport::prepend_header(b);
    return std::string(b.data.begin(), b.data.end());
}

// Independent of prepend_header, so it can build headers the transport would not send. Shifting
// out the low byte first gives little-endian words on any host: length 5 becomes 05 00 00 00, and
// -1 becomes FF FF FF FF.
std::string Header(uint32_t magic, uint32_t headerSize, int32_t length) {
    std::string h(12, '\0');
    uint32_t words[3] = {magic, headerSize, static_cast<uint32_t>(length)};
    for (int w = 0; w < 3; w++)
        for (int i = 0; i < 4; i++) h[size_t(w * 4 + i)] = char((words[w] >> (8 * i)) & 0xFF);
    return h;
}

std::string Text(const NetBuffer& b) { return std::string(b.data.begin(), b.data.end()); }

TEST(PacketTest, HeaderIsLittleEndianMagicSizeAndLength) {
    std::string f = Frame("hi");
    // The length field counts the payload alone: it is 2 here although the whole packet has 14
    // bytes.
    const unsigned char expected[] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    ASSERT_EQ(f.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(f.data(), expected, sizeof expected), 0);
}

TEST(PacketTest, PacketLength) {
    // The expected length has three kinds of value: the whole packet size with the header once the
    // header is readable, 0 while fewer than 12 bytes are there, and -1 for a header that can't be
    // valid. The payload need not have arrived: length 5 with 2 bytes present still gives 12 + 5 =
    // 17.
    struct Case {
        std::string bytes;
        int64_t length;
    };
    // Flipping the lowest bit turns the first wire byte from DE into DF, the smallest possible
    // damage to the magic.
    std::string oneBitOff = Header(kPacketMagic ^ 1, 12, 0);
    for (const Case& c : {Case{Header(kPacketMagic, 12, 0), 12}, Case{Header(kPacketMagic, 12, 0).substr(0, 11), 0},
                          Case{oneBitOff, -1}, Case{Header(kPacketMagic, 16, 0), -1},
                          Case{Header(kPacketMagic, 12, -1), -1}, Case{Header(kPacketMagic, 12, 5) + "ab", 17}}) {
        auto b = NetBuffer::create(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(TWK_Transport::packet_length(*b), c.length);
    }
}

TEST(PacketTest, StripHeaderWantsExactlyOneWholePacket) {
    std::string f = Frame("abc");
    auto whole = NetBuffer::create(f.data(), f.size());
    TWK_Transport::strip_header(*whole);
    EXPECT_EQ(Text(*whole), "abc");
    // 14 of the 15 bytes, while the header still promises 3 payload bytes. Stripping such a buffer
    // counts as a caller's mistake, hence logic_error rather than the runtime_error used for bad
    // network data.
    auto shortOne = NetBuffer::create(f.data(), f.size() - 1);
    EXPECT_THROW(TWK_Transport::strip_header(*shortOne), std::logic_error);
}

// The packet is 12 + 7 = 19 bytes and arrives as 5, 8 and 6. Each early read must return null
// without losing what has arrived, and the last read shows that the delivered packet has been
// consumed.
TEST(PacketTest, SplitPacketIsDeliveredOnceWhole) {
    MemorySocket s;
    std::string f = Frame("payload");
    s.Arrive(f.substr(0, 5));
    EXPECT_EQ(ReadPacket(s, "client"), nullptr);
    s.Arrive(f.substr(5, 8));  // the header is complete, the payload is not
    EXPECT_EQ(ReadPacket(s, "client"), nullptr);
    s.Arrive(f.substr(13));
    auto p = ReadPacket(s, "client");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(*p), "payload");
    EXPECT_EQ(ReadPacket(s, "client"), nullptr);
}

TEST(PacketTest, PacketsRunTogetherComeOneAtATime) {
    MemorySocket s;
    // The last frame is cut to its header and "fo", 14 of 16 bytes. The empty packet in the middle
    // must come back as a non-null buffer of size 0, since a null there would end the loop before
    // "three".
    s.Arrive(Frame("one") + Frame("") + Frame("three") + Frame("four").substr(0, 14));
    std::vector<std::string> got;
    while (auto p = ReadPacket(s, "client")) got.push_back(Text(*p));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "", "three"}));
    s.Arrive("ur");
    auto last = ReadPacket(s, "client");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Text(*last), "four");
}

TEST(PacketTest, BadHeadersAndOversizePayloadsRaise) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // Each case is just a 12-byte header with no payload behind it, so the error must be raised
    // from the header alone. In the last case a reader that waited for the payload first would
    // return null and reach the ADD_FAILURE.
    for (const Case& c : {Case{Header(0x12345678, 12, 1), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 13, 1), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 12, -5), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 12, int32_t(kMaxPacketPayload + 1)),
                               "Packet of 1048577 bytes exceeds the limit of 1048576 bytes"}}) {
        MemorySocket s;
        s.Arrive(c.bytes);
        try {
            ReadPacket(s, "client");
            // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
            // An exception of another type isn't caught here and fails the test as a whole.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// The other side of the oversize case above: 1048576 payload bytes pass and 1048577 are refused,
// which pins the comparison at the limit.
TEST(PacketTest, PayloadAtTheLimitIsAccepted) {
    MemorySocket s;
    s.Arrive(Frame(std::string(kMaxPacketPayload, 'x')));
    auto p = ReadPacket(s, "client");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size(), kMaxPacketPayload);
}

// Valid packets cut at random points come out whole and in order; random bytes give packets or
// an error, never a crash or a read past the buffer.
TEST(PacketTest, FuzzedStreams) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        std::vector<std::string> payloads;
        std::string stream;
        // Zero to five packets of 0 to 299 bytes. With zero packets the stream is empty, the
        // feeding loop doesn't run and both lists must be empty.
        int count = int(rng() % 6);
        for (int i = 0; i < count; i++) {
            std::string p(rng() % 300, '\0');
            for (char& ch : p) ch = char(rng());
            payloads.push_back(p);
            stream += Frame(p);
        }
        MemorySocket s;
        std::vector<std::string> got;
        size_t at = 0;
        while (at < stream.size()) {
            // Pieces of 1 to 40 bytes can cut a 12-byte header, and one piece can also complete
            // several small packets. That is why the reader is drained after each arrival instead
            // of being called once.
            size_t piece = std::min<size_t>(stream.size() - at, 1 + rng() % 40);
            s.Arrive(stream.data() + at, piece);
            at += piece;
            while (auto p = ReadPacket(s, "client")) got.push_back(Text(*p));
        }
        EXPECT_EQ(got, payloads);
    }
    for (int round = 0; round < 2000; round++) {
        MemorySocket s;
        std::string junk(rng() % 64, '\0');
        for (char& ch : junk) ch = char(rng());
        // At least 8 bytes are needed so that the magic and the header size both fit. With 8 to 11
        // bytes the length word is cut off, which also exercises the incomplete header.
        if (rng() % 2 && junk.size() >= 8) {  // a valid start makes the length field matter
            std::string h = Header(kPacketMagic, 12, int32_t(rng()));
            // Overwrites at most 12 bytes and keeps the total size of the junk, so what follows
            // the header stays random.
            junk.replace(0, std::min(junk.size(), h.size()), h.substr(0, std::min(junk.size(), h.size())));
        }
        s.Arrive(junk);
        // Only runtime_error is an accepted outcome besides packets and null. A logic_error would
        // mean that network bytes had led the reader to break its own preconditions, and it fails
        // the test.
        try {
            while (ReadPacket(s, "client")) {
            }
        } catch (const std::runtime_error&) {
        }
    }
}

// Received datagrams: a whole valid packet loses exactly its header; a truncated, extended or
// bit-flipped one stays as it arrived (a flip inside the payload keeps it a packet).
TEST(PacketTest, FuzzedDatagramsLoseAHeaderOnlyWhenWhole) {
    std::mt19937 rng(777);
    for (int round = 0; round < 3000; round++) {
        std::string payload(rng() % 40, '\0');
        for (char& ch : payload) ch = char(rng());
        std::string datagram = Frame(payload);
        switch (rng() % 3) {
            // A framed datagram has at least 12 bytes, so the modulus isn't zero, and the new size
            // is always smaller than the old one. It can be 0.
            case 0: datagram.resize(rng() % datagram.size()); break;
            case 1: datagram += char(rng()); break;
            default: {
                // The bit index covers header and payload. Bit 100 is bit 4 of byte 12, the first
                // payload byte, so the packet stays valid, while bits 0 to 95 damage the header.
                size_t bit = rng() % (datagram.size() * 8);
                datagram[bit / 8] = char(datagram[bit / 8] ^ (1 << (bit % 8)));
            }
        }
        auto b = NetBuffer::create(datagram.data(), datagram.size());
        // Worked out before stripping, which changes the buffer. The size test is needed for a
        // datagram cut to nothing: packet_length gives 0 for it, which would equal its size and
        // pass as whole.
        const bool whole = datagram.size() >= 12 && TWK_Transport::packet_length(*b) == int64_t(datagram.size());
        EXPECT_EQ(TWK_Transport::strip_datagram_header(*b), whole);
        EXPECT_EQ(Text(*b), whole ? datagram.substr(12) : datagram);
    }
    // 17 is the 12 header bytes plus the 5 of "hello". The temporary string lives until the end of
    // this statement, so its data stays valid during the create call.
    auto valid = NetBuffer::create(Frame("hello").data(), 17);
    EXPECT_TRUE(TWK_Transport::strip_datagram_header(*valid));
    EXPECT_EQ(Text(*valid), "hello");
}

// --- The transport -------------------------------------------------------------------------

// The two ends of a framed connection, each over a memory stream; Carry moves what one end sent
// into the other's input, `piece` bytes at a time, running the receiving end after each piece.
struct Pair {
    // Borrowed pointers: the transports below own the sockets through unique_ptr, so these are
    // valid as long as the Pair is and must not be deleted.
    MemorySocket* clientWire;
    MemorySocket* serverWire;
    TWK_Transport client;
    TWK_Transport server;

    // Delegates so that each new socket has a name in the second constructor, which both stores
    // the pointer and hands over its ownership. The flag given to the transport is false for the
    // client role and true for the server role.
    Pair() : Pair(new MemorySocket, new MemorySocket) {}
    Pair(MemorySocket* c, MemorySocket* s)
        : clientWire(c),
          serverWire(s),
          client(std::unique_ptr<Socket>(c), false),
          server(std::unique_ptr<Socket>(s), true) {}

    // The sent bytes are taken and cleared first, so the next Carry doesn't deliver them again.
    // With piece 5 an 18-byte greeting arrives as 5, 5, 5 and 3. The receiver is run only while
    // connecting; once connected, arriving bytes stay on the wire until the test calls recv.
    static void Carry(MemorySocket& from, MemorySocket& to, TWK_Transport& receiver, size_t piece) {
        std::string bytes = Text(from.sent);
        from.sent.data.clear();
        for (size_t at = 0; at < bytes.size(); at += piece) {
            to.Arrive(bytes.substr(at, piece));
            if (receiver.get_state() == SocketState::Connecting) receiver.connect();
        }
    }
    // The order matters: server.connect() must have put the greeting on its wire before the first
    // Carry, and each later Carry moves the answer that the one before it produced. The server is
    // connected after the second Carry, the client after the third.
    void Handshake(size_t piece) {
        client.connect();
        server.connect();
        Carry(*serverWire, *clientWire, client, piece);  // greeting
        Carry(*clientWire, *serverWire, server, piece);  // client answer
        Carry(*serverWire, *clientWire, client, piece);  // server answer
    }
};

// Rejects bytes from 0x80 up whether char is signed or not: signed they are negative and fail the
// first test, unsigned they exceed 0x7E.
bool Printable(const std::string& s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

TEST(TwkTransportTest, HandshakeInBothRolesWithSplitArrivals) {
    // One byte at a time, a size that cuts every handshake message unevenly, and a size larger
    // than each of them (18, 16 and 12 bytes), so that each comes in one arrival.
    for (size_t piece : {size_t(1), size_t(5), size_t(64)}) {
        Pair p;
        // The server speaks first: it asks to be served at once and then sends the greeting.
        EXPECT_TRUE(p.server.get_poll_set().served_at_once);
        EXPECT_FALSE(p.client.connect());
        // The states seen in this test are 1 for a client waiting for the greeting, 2 for a client
        // that has answered, 3 for a server that has sent the greeting, and 4 for either end when
        // done. A failed handshake ends in 5, as later tests check.
        EXPECT_EQ(p.client.handshake_state(), 1u);
        EXPECT_FALSE(p.server.connect());
        EXPECT_EQ(p.server.handshake_state(), 3u);
        std::string greeting = Text(p.serverWire->sent);
        ASSERT_EQ(greeting.size(), 18u);
        EXPECT_TRUE(Printable(greeting.substr(0, 17)));
        EXPECT_EQ(greeting[17], '\0');

        // 17 bytes of the greeting: the client waits; the 18th sends its answer in the same call.
        p.serverWire->sent.data.clear();
        p.clientWire->Arrive(greeting.substr(0, 17));
        EXPECT_FALSE(p.client.connect());
        EXPECT_EQ(p.clientWire->sent.size(), 0u);
        p.clientWire->Arrive(greeting.substr(17));
        EXPECT_FALSE(p.client.connect());
        EXPECT_EQ(p.client.handshake_state(), 2u);
        EXPECT_EQ(p.clientWire->sent.size(), 16u);
        EXPECT_EQ(p.client.get_state(), SocketState::Connecting);

        // The server must stay in state 3 through all partial arrivals and, on the 16th byte, both
        // send its 12-byte answer and become connected in the same connect call.
        Pair::Carry(*p.clientWire, *p.serverWire, p.server, piece);
        EXPECT_EQ(p.server.handshake_state(), 4u);
        EXPECT_EQ(p.server.get_state(), SocketState::Connected);
        EXPECT_EQ(p.serverWire->sent.size(), 12u);
        Pair::Carry(*p.serverWire, *p.clientWire, p.client, piece);
        EXPECT_EQ(p.client.handshake_state(), 4u);
        // Calling connect again on a finished connection is allowed and just returns true.
        EXPECT_TRUE(p.client.connect());
        EXPECT_EQ(p.client.get_state(), SocketState::Connected);

        // Packets flow both ways afterwards, one per recv.
        p.client.send(NetBuffer::create("ping", 4));
        // An empty payload still takes a packet of 12 bytes. On the other side it must arrive as a
        // buffer of size 0, distinct from the null that the third recv returns when nothing is
        // left.
        p.client.send(NetBuffer::create("", 0));
        Pair::Carry(*p.clientWire, *p.serverWire, p.server, piece);
        auto first = p.server.recv();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Text(*first), "ping");
        auto second = p.server.recv();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->size(), 0u);
        EXPECT_EQ(p.server.recv(), nullptr);
    }
}

TEST(TwkTransportTest, EmptySendIsTheBareHeader) {
    Pair p;
    p.Handshake(64);
    EXPECT_TRUE(p.client.send(NetBuffer::create(0)));
    const unsigned char expected[] = {0xDE, 0xC0, 0xAD, 0xDE, 0x0C, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(p.clientWire->sent.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(p.clientWire->sent.bytes(), expected, sizeof expected), 0);
}

TEST(TwkTransportTest, WrongHandshakeBytesFailTheConnection) {
    for (bool serverSide : {false, true}) {
        Pair p;
        // Both ends are started so that each is waiting for its peer's message: the client for 18
        // bytes, the server for 16.
        p.client.connect();
        p.server.connect();
        TWK_Transport& victim = serverSide ? p.server : p.client;
        MemorySocket& wire = serverSide ? *p.serverWire : *p.clientWire;
        // The full expected length with wrong content. Fewer bytes would just leave the victim
        // waiting, so the comparison wouldn't be reached.
        wire.Arrive(std::string(serverSide ? 16 : 18, 'x'));
        try {
            victim.connect();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), serverSide ? "Connection handshake failed (unexpected data from client)"
                                              : "Connection handshake failed (unexpected data from server)");
        }
        EXPECT_EQ(victim.handshake_state(), 5u);
        EXPECT_EQ(victim.get_state(), SocketState::Disconnected);
        // The failure is final: the first error is a runtime_error about the peer, and trying to
        // go on after it is a logic_error of the caller.
        EXPECT_THROW(victim.connect(), std::logic_error);
    }
}

TEST(TwkTransportTest, BadHeadersAndOversizeLengthsFailInBothRoles) {
    // The cap is a process-wide setting that other tests also read, so it is saved here and
    // restored at the end. Nothing between the two may return early, which is why these checks use
    // EXPECT and not ASSERT.
    const size_t savedCap = net_settings().max_message;
    net_settings().max_message = 1000;
    struct Case {
        std::string bytes;
        bool fails;
    };
    for (bool serverSide : {false, true})
        for (const Case& c : {Case{Header(kPacketMagic, 12, -1), true}, Case{Header(kPacketMagic ^ 0x100, 12, 0), true},
                              Case{Header(kPacketMagic, 11, 0), true}, Case{Header(kPacketMagic, 12, 1001), true},
                              Case{Header(kPacketMagic, 12, 1000), false}}) {
            Pair p;
            p.Handshake(64);
            TWK_Transport& receiver = serverSide ? p.server : p.client;
            (serverSide ? p.serverWire : p.clientWire)->Arrive(c.bytes);
            if (!c.fails) {
                EXPECT_EQ(receiver.recv(), nullptr);  // waits for the 1000 payload bytes
                continue;
            }
            try {
                receiver.recv();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             serverSide ? "Received invalid data from client" : "Received invalid data from server");
            }
        }
    net_settings().max_message = savedCap;
}

TEST(TwkTransportTest, SizeMismatchLeavesThePacketPending) {
    Pair p;
    p.Handshake(64);
    p.client.send(NetBuffer::create("12345", 5));
    Pair::Carry(*p.clientWire, *p.serverWire, p.server, 64);
    try {
        // recv(n) wants a packet of exactly n payload bytes, and peek(n) one of at least n. For
        // this 5-byte packet recv(4) and peek(6) raise and peek(5) succeeds. Neither error
        // consumes the packet, so the plain recv below still gets it.
        p.server.recv(4);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Packet size mismatch in tw::net::TWK_Transport::recv(size_t)");
    }
    EXPECT_THROW(p.server.peek(6), std::runtime_error);
    ASSERT_NE(p.server.peek(5), nullptr);
    auto packet = p.server.recv();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(Text(*packet), "12345");
}

TEST(TwkTransportTest, HeaderFirstPayloadLaterIsOnePacket) {
    Pair p;
    p.Handshake(64);
    // Cut exactly between header and payload. The recv that follows may already take the header
    // off the wire, so the transport has to remember the 7 bytes it is owed and not read "payload"
    // as a new header.
    p.serverWire->Arrive(Frame("payload").substr(0, 12));
    EXPECT_EQ(p.server.recv(), nullptr);
    EXPECT_EQ(p.server.peek(), nullptr);
    p.serverWire->Arrive(std::string("payload"));
    // The size asked for is that of the payload, 7, and not the 19 bytes sent.
    auto packet = p.server.recv(7);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(Text(*packet), "payload");
    EXPECT_EQ(p.server.recv(), nullptr);
}

// A peer that sends packets and closes: the buffered packets still come out one per recv, then the
// close is raised; the transport reports itself connected until then.
TEST(TwkTransportTest, PacketsBufferedAtTheCloseAreDeliveredFirst) {
    Pair p;
    p.Handshake(64);
    // Two whole packets and 5 bytes of a third, whose remainder can't come after the close. The
    // fragment must not be handed out, nor hide the close behind an endless wait.
    p.clientWire->Arrive(Frame("a") + Frame("bb") + Frame("c").substr(0, 5));
    p.clientWire->closed = true;
    EXPECT_EQ(p.client.get_state(), SocketState::Connected);
    // What is waiting has already been read into memory, and no descriptor would become readable
    // for it, so the poll set has to ask for service without waiting.
    EXPECT_TRUE(p.client.get_poll_set().served_at_once);
    std::vector<std::string> got;
    try {
        while (auto packet = p.client.recv()) got.push_back(Text(*packet));
        ADD_FAILURE() << "the close was not raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connection to memory closed by remote host");
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "bb"}));
    EXPECT_EQ(p.client.get_state(), SocketState::Disconnected);
    // After the close there is nothing left to wait for. A disconnected transport that still asked
    // to be served at once would keep a polling loop spinning.
    EXPECT_EQ(p.client.get_poll_set().count, 0u);
    EXPECT_FALSE(p.client.get_poll_set().served_at_once);
}

TEST(TwkTransportTest, CloseDuringTheHandshakeFails) {
    Pair p;
    p.client.connect();
    // 10 of the 18 greeting bytes, so the handshake can't complete and the error must be the
    // close, not unexpected data.
    p.clientWire->Arrive(std::string(10, 'K'));
    p.clientWire->closed = true;
    EXPECT_TRUE(p.client.get_poll_set().served_at_once);
    try {
        p.client.connect();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connection to memory closed by remote host");
    }
    EXPECT_EQ(p.client.get_state(), SocketState::Disconnected);
    EXPECT_EQ(p.client.get_poll_set().count, 0u);
}

// A message stream under the transport (a WebSocket): each handshake message and packet is one
// message; a handshake message of another length is unexpected data.
class MemoryMessages : public MessageSocket {
public:
    // The front is the next message to be received. Tests fill this list from the other end's
    // `sent`, which keeps every message in order and isn't emptied by reading.
    std::vector<std::string> input;
    std::vector<std::string> sent;

    bool connect() override { return true; }
    // Checks the size before removing anything, so a message of the wrong length stays at the
    // front of the queue.
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        if (input.empty()) return nullptr;
        if (input.front().size() != n) throw std::runtime_error("size mismatch");
        return recv();
    }
    std::unique_ptr<NetBuffer> recv() override {
        if (input.empty()) return nullptr;
        auto b = NetBuffer::create(input.front().data(), input.front().size());
        input.erase(input.begin());
        return b;
    }
    // A minimum, in contrast to recv(n), which wants the exact size.
    NetBuffer* peek(size_t n) override {
        NetBuffer* b = peek();
        if (b && b->size() < n) throw std::runtime_error("size mismatch");
        return b;
    }
    // The buffer belongs to this object and is replaced by the next peek that finds a message, so
    // a returned pointer is valid until then. The message itself stays in `input`.
    NetBuffer* peek() override {
        if (input.empty()) return nullptr;
        peeked = NetBuffer::create(input.front().data(), input.front().size());
        return peeked.get();
    }
    bool send(std::unique_ptr<NetBuffer> b) override {
        sent.push_back(Text(*b));
        return true;
    }
    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override { throw std::logic_error("no"); }
    bool send_pending() override { return true; }
    // An empty poll set is enough because the test calls both ends by hand and doesn't wait on
    // descriptors.
    PollSet get_poll_set() const override { return {}; }
    SocketState get_state() const override { return SocketState::Connected; }

private:
    std::unique_ptr<NetBuffer> peeked;
};

TEST(TwkTransportTest, OverMessagesEachHandshakeStepIsOneMessage) {
    // The transports take ownership; these pointers are kept to move messages between the ends and
    // stay valid while `client` and `server` live.
    auto* c = new MemoryMessages;
    auto* s = new MemoryMessages;
    TWK_Transport client(std::unique_ptr<Socket>(c), false), server(std::unique_ptr<Socket>(s), true);
    client.connect();
    server.connect();
    ASSERT_EQ(s->sent.size(), 1u);
    c->input = s->sent;
    client.connect();
    s->input = c->sent;
    EXPECT_TRUE(server.connect());
    // s->sent now holds the greeting and the final answer. The client has already consumed the
    // greeting, so just the last message is passed on.
    c->input = {s->sent.back()};
    EXPECT_TRUE(client.connect());
    client.send(NetBuffer::create("hello", 5));
    s->input = {c->sent.back()};
    auto packet = server.recv();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(Text(*packet), "hello");

    auto* bad = new MemoryMessages;
    TWK_Transport other(std::unique_ptr<Socket>(bad), false);
    // 19 bytes in one message. On a byte stream the extra byte would simply be the start of what
    // follows, but here the message boundary makes it an error.
    bad->input = {s->sent.front() + "x"};  // the greeting and one more byte
    EXPECT_THROW(other.connect(), std::runtime_error);
    EXPECT_EQ(other.handshake_state(), 5u);
}

// What each end receives over a whole session, truncated and with bits flipped, fed in random
// pieces: the reader hands out packets or raises, never reads out of bounds or holds more than
// the cap (ASan and the pending packet's size say so).
TEST(TwkTransportTest, FuzzedSessionsIntoBothRoles) {
    const size_t savedCap = net_settings().max_message;
    // Well above the recorded payloads, which have at most 199 bytes, so undamaged packets pass
    // and the cap matters only for flipped length fields.
    net_settings().max_message = 4096;
    std::mt19937 rng(2026);
    // The valid streams: record a session's bytes in each direction.
    std::string toServer, toClient;
    {
        Pair q;
        q.client.connect();
        q.server.connect();
        toClient = Text(q.serverWire->sent);
        // Cleared so that the append below adds the server's final answer alone. toClient then
        // starts with 18 + 12 handshake bytes, and toServer with the client's 16.
        q.serverWire->sent.data.clear();
        q.clientWire->Arrive(toClient);
        q.client.connect();
        toServer = Text(q.clientWire->sent);
        q.serverWire->Arrive(toServer);
        q.server.connect();
        toClient += Text(q.serverWire->sent);
    }
    for (int i = 0; i < 8; i++) {
        std::string payload(rng() % 200, '\0');
        for (char& ch : payload) ch = char(rng());
        toServer += Frame(payload);
        toClient += Frame(payload);
    }
    for (int round = 0; round < 400; round++) {
        bool serverSide = round % 2;
        std::string stream = serverSide ? toServer : toClient;
        // Keeps anything from no bytes to the whole stream; the + 1 makes the uncut stream
        // possible and avoids a zero modulus.
        stream.resize(rng() % (stream.size() + 1));
        for (int flips = int(rng() % 4); flips > 0 && !stream.empty(); flips--)
            stream[rng() % stream.size()] ^= char(1 << (rng() % 8));
        // Owned by `t`, which outlives the try block, so `wire` can still be read at the end of
        // the round even after an exception.
        auto* wire = new MemorySocket;
        TWK_Transport t(std::unique_ptr<Socket>(wire), serverSide);
        size_t at = 0;
        try {
            while (at < stream.size()) {
                size_t piece = std::min<size_t>(stream.size() - at, 1 + rng() % 50);
                wire->Arrive(stream.data() + at, piece);
                at += piece;
                // One step for each piece: either the handshake or draining packets. If a piece
                // finishes the handshake and also brings packets, these wait for the next piece or
                // for the loop after the close.
                if (t.get_state() == SocketState::Connecting)
                    t.connect();
                else {
                    while (auto p = t.recv()) {
                        EXPECT_LE(p->size(), 4096u);
                    }
                }
            }
            wire->closed = true;
            if (t.get_state() == SocketState::Connecting) t.connect();
            // Ends through the exception: with the wire closed, recv hands out the packets still
            // buffered and then raises. A recv that kept returning null here would hang the test.
            while (t.get_state() == SocketState::Connected) {
                if (auto p = t.recv()) {
                    EXPECT_LE(p->size(), 4096u);
                }
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_LE(wire->input.size(), stream.size());
    }
    net_settings().max_message = savedCap;
}

// Serves the ends of a loopback connection until `done`, waiting on their poll sets between
// passes; the packets that `receiver` gets go to `received`. The text of the first runtime error,
// if any.
std::string PumpLoopback(const std::vector<TWK_Transport*>& ends, TWK_Transport* receiver,
                         std::vector<std::string>& received, const std::function<bool()>& done) {
    // Bounds the whole loop, so a lost packet or a stalled handshake shows up as a failed check in
    // the caller and not as a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Built anew in each pass, because what an end waits for changes with its state and its
        // unsent data.
        std::vector<pollfd> fds;
        bool atOnce = false;
        for (TWK_Transport* t : ends) {
            PollSet set = t->get_poll_set();
            atOnce |= set.served_at_once;
            for (size_t i = 0; i < set.count; i++)
                fds.push_back({int(set.entries[i].fd),
                               short(((set.entries[i].events & kPollRead) ? POLLIN : 0) |
                                     ((set.entries[i].events & kPollWrite) ? POLLOUT : 0)),
                               0});
        }
        // With a timeout of 0 the ends that hold buffered data are served in this pass. Otherwise
        // the wait is at most 10 ms, so `done` and the deadline are checked regularly even when no
        // descriptor becomes ready.
        poll(fds.data(), fds.size(), atOnce ? 0 : 10);
        for (TWK_Transport* t : ends) {
            try {
                // An end whose connect returns true goes straight on to sending and receiving in
                // the same pass, so packets that came along with the last handshake bytes aren't
                // left for a later wake-up.
                if (t->get_state() == SocketState::Connecting && !t->connect()) continue;
                if (t->get_state() != SocketState::Connected) continue;
                t->send_pending();
                // Every end is drained, but packets of ends other than `receiver` are dropped.
                while (auto packet = t->recv())
                    if (t == receiver) received.push_back(Text(*packet));
            } catch (const std::runtime_error& e) {
                // The first error ends the pump for all ends. Packets received before it are
                // already in `received`, which lets a caller check both the data and the close.
                return e.what();
            }
        }
    }
    // Returned both when `done` holds and when the time has run out, so an empty text alone
    // doesn't prove that the condition was reached.
    return "";
}

// Over real sockets: a client that sends packets and goes at once; the server still gets every
// packet, then the close.
TEST(TwkTransportTest, LoopbackPacketsThenTheClose) {
    // Port 0 lets the system choose a free port, which is read back from the listener for the
    // client.
    auto listener = create_tcp_server(Address("127.0.0.1", 0));
    std::unique_ptr<TCPSocket> tcp;
    try {
        tcp = create_tcp_client(Address("127.0.0.1", listener->get_address().port));
    } catch (const std::logic_error& e) {
        // The skip is tied to this exact text; any other logic_error is rethrown and fails the
        // test.
        if (std::string(e.what()) != "not built yet") throw;
        GTEST_SKIP() << "the TCP client is not built yet";
    }
    auto client = std::make_unique<TWK_Transport>(std::move(tcp), false);
    std::unique_ptr<Socket> accepted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // accept returns null until the connection has arrived, so the client's connect is advanced in
    // the same loop.
    while (!accepted && std::chrono::steady_clock::now() < deadline) {
        if (client->get_state() == SocketState::Connecting) client->connect();
        accepted = listener->accept();
    }
    ASSERT_NE(accepted, nullptr);
    TWK_Transport server(std::move(accepted), true);
    std::vector<std::string> atServer;
    EXPECT_EQ(PumpLoopback({client.get(), &server}, &server, atServer,
                           [&] {
                               return client->get_state() == SocketState::Connected &&
                                      server.get_state() == SocketState::Connected;
                           }),
              "");
    for (const char* words : {"one", "", "three"}) client->send(NetBuffer::create(words, std::strlen(words)));
    // True means that nothing is left in the transport's queue. This has to hold before the client
    // is destroyed on the next line, or packets could be lost with it.
    EXPECT_TRUE(client->send_pending());
    client.reset();
    // The condition is never true, so the pump is expected to end through the error raised for the
    // close, after the three packets have been collected.
    std::string error = PumpLoopback({&server}, &server, atServer, [] { return false; });
    EXPECT_EQ(atServer, (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(error, "Connection to 127.0.0.1 closed by remote host");
}
}  // namespace
}  // namespace tw::net
