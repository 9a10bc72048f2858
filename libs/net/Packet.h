// Framed packets: a 12-byte little-endian header {0xDEADC0DE, 12, payload length} before the
// payload. Over a byte stream packets may arrive split or run together; the reader takes one
// whole packet at a time and never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/NetBuffer.h"

namespace tw::net {

class Socket;

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
// Larger payloads are refused: the peer is dropped rather than trusted with our memory.
constexpr size_t kMaxPacketPayload = 1u << 20;

struct TWK_Transport {
    // 0 when fewer than 12 bytes are there; -1 for a wrong magic or header size or a negative
    // length; else payload length + 12.
    static int64_t packet_length(const NetBuffer& buffer);
    // Drops the header of one whole valid packet; std::logic_error for anything else.
    static void strip_header(NetBuffer& buffer);
    static void prepend_header(NetBuffer& buffer);
};

// Takes the next whole packet's payload off a stream socket, or null while it is incomplete.
// Raises std::runtime_error for a bad header or a payload above `maxPayload`; `peerName` says
// who sent it in that text ("client" or "server").
std::unique_ptr<NetBuffer> ReadPacket(Socket& socket, const char* peerName, size_t maxPayload = kMaxPacketPayload);

}  // namespace tw::net
