#include "net/TwkTransport.h"

#include <stdexcept>
#include <string>

#include "net/Socket.h"

namespace tw::net {

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

[[noreturn]] void NotYetTwkTransport() { throw std::logic_error("not built yet"); }

}  // namespace

int64_t TWK_Transport::packet_length(const NetBuffer& buffer) {
    if (buffer.size() < kPacketHeaderSize) return 0;
    const uint8_t* p = buffer.bytes();
    auto length = static_cast<int32_t>(ReadU32(p + 8));
    if (ReadU32(p) != kPacketMagic || ReadU32(p + 4) != kPacketHeaderSize || length < 0) return -1;
    return int64_t(length) + kPacketHeaderSize;
}

void TWK_Transport::strip_header(NetBuffer& buffer) {
    int64_t length = packet_length(buffer);
    if (length <= 0 || uint64_t(length) != buffer.size())
        throw std::logic_error("Invalid TWK packet passed to tw::net::TWK_Transport::strip_header()");
    buffer.discard_front(kPacketHeaderSize);
}

void TWK_Transport::prepend_header(NetBuffer& buffer) {
    if (buffer.size() > INT32_MAX) throw std::invalid_argument("Packet too large for its header");
    uint8_t header[kPacketHeaderSize];
    WriteU32(header, kPacketMagic);
    WriteU32(header + 4, kPacketHeaderSize);
    WriteU32(header + 8, static_cast<uint32_t>(buffer.size()));
    buffer.prepend(header, sizeof header);
}

std::unique_ptr<NetBuffer> ReadPacket(Socket& socket, const char* peerName, size_t maxPayload) {
    NetBuffer* head = socket.peek(kPacketHeaderSize);
    if (!head) return nullptr;
    int64_t total = TWK_Transport::packet_length(*head);
    if (total < 0) throw std::runtime_error(std::string("Received invalid data from ") + peerName);
    if (uint64_t(total) - kPacketHeaderSize > maxPayload)
        throw std::runtime_error("Packet of " + std::to_string(total - kPacketHeaderSize) + " bytes exceeds the limit of " +
                                 std::to_string(maxPayload) + " bytes");
    auto packet = socket.recv(static_cast<size_t>(total));
    if (!packet) return nullptr;
    TWK_Transport::strip_header(*packet);
    return packet;
}

// Placeholders until the transport lands.
TWK_Transport::TWK_Transport(std::unique_ptr<Socket> inner, bool server) : inner_(std::move(inner)), server_(server) {}
TWK_Transport::~TWK_Transport() = default;
bool TWK_Transport::connect() { NotYetTwkTransport(); }
std::unique_ptr<NetBuffer> TWK_Transport::recv(size_t) { NotYetTwkTransport(); }
std::unique_ptr<NetBuffer> TWK_Transport::recv() { NotYetTwkTransport(); }
NetBuffer* TWK_Transport::peek(size_t) { NotYetTwkTransport(); }
NetBuffer* TWK_Transport::peek() { NotYetTwkTransport(); }
bool TWK_Transport::send(std::unique_ptr<NetBuffer>) { NotYetTwkTransport(); }
bool TWK_Transport::sendto(std::unique_ptr<NetBuffer>, const Address&) { NotYetTwkTransport(); }
bool TWK_Transport::send_pending() { NotYetTwkTransport(); }
PollSet TWK_Transport::get_poll_set() const { NotYetTwkTransport(); }
SocketState TWK_Transport::get_state() const { NotYetTwkTransport(); }

}  // namespace tw::net
