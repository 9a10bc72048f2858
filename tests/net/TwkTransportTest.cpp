#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemorySocket.h"
#include "net/TwkTransport.h"

namespace tw::net {
namespace {

using testing::MemorySocket;

std::string Frame(const std::string& payload) {
    NetBuffer b;
    b.append(payload.data(), payload.size());
    TWK_Transport::prepend_header(b);
    return std::string(b.data.begin(), b.data.end());
}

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
    const unsigned char expected[] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    ASSERT_EQ(f.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(f.data(), expected, sizeof expected), 0);
}

TEST(PacketTest, PacketLength) {
    struct Case {
        std::string bytes;
        int64_t length;
    };
    std::string oneBitOff = Header(kPacketMagic ^ 1, 12, 0);
    for (const Case& c : {Case{Header(kPacketMagic, 12, 0), 12}, Case{Header(kPacketMagic, 12, 0).substr(0, 11), 0},
                          Case{oneBitOff, -1}, Case{Header(kPacketMagic, 16, 0), -1}, Case{Header(kPacketMagic, 12, -1), -1},
                          Case{Header(kPacketMagic, 12, 5) + "ab", 17}}) {
        auto b = NetBuffer::create(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(TWK_Transport::packet_length(*b), c.length);
    }
}

TEST(PacketTest, StripHeaderWantsExactlyOneWholePacket) {
    std::string f = Frame("abc");
    auto whole = NetBuffer::create(f.data(), f.size());
    TWK_Transport::strip_header(*whole);
    EXPECT_EQ(Text(*whole), "abc");
    auto shortOne = NetBuffer::create(f.data(), f.size() - 1);
    EXPECT_THROW(TWK_Transport::strip_header(*shortOne), std::logic_error);
}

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
    for (const Case& c : {Case{Header(0x12345678, 12, 1), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 13, 1), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 12, -5), "Received invalid data from client"},
                          Case{Header(kPacketMagic, 12, int32_t(kMaxPacketPayload + 1)),
                               "Packet of 1048577 bytes exceeds the limit of 1048576 bytes"}}) {
        MemorySocket s;
        s.Arrive(c.bytes);
        try {
            ReadPacket(s, "client");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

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
        if (rng() % 2 && junk.size() >= 8) {  // a valid start makes the length field matter
            std::string h = Header(kPacketMagic, 12, int32_t(rng()));
            junk.replace(0, std::min(junk.size(), h.size()), h.substr(0, std::min(junk.size(), h.size())));
        }
        s.Arrive(junk);
        try {
            while (ReadPacket(s, "client")) {
            }
        } catch (const std::runtime_error&) {
        }
    }
}

}  // namespace
}  // namespace tw::net
