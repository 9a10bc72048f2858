// Framed packets: a 12-byte little-endian header {0xDEADC0DE, 12, payload length} before the
// payload. `TWK_Transport` turns a byte stream (or a stream of messages) into whole packets after
// a three-step handshake (an 18-byte greeting from the server, a 16-byte answer from the client, a
// 12-byte answer from the server), so that only peers that speak the format are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/NetBuffer.h"
#include "net/Socket.h"

namespace tw::net {

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
// The debugger's packets are never larger.
constexpr size_t kMaxPacketPayload = 1u << 20;

class TWK_Transport final : public MessageSocket {
public:
    // Takes the inner socket; `server` chooses the role.
    TWK_Transport(std::unique_ptr<Socket> inner, bool server);
    ~TWK_Transport() override;

    bool connect() override;
    std::unique_ptr<NetBuffer> recv(size_t n) override;
    std::unique_ptr<NetBuffer> recv() override;
    NetBuffer* peek(size_t n) override;
    NetBuffer* peek() override;
    bool send(std::unique_ptr<NetBuffer> buffer) override;
    bool sendto(std::unique_ptr<NetBuffer> buffer, const Address& destination) override;
    bool send_pending() override;
    PollSet get_poll_set() const override;
    SocketState get_state() const override;

    // 0 start, 1 client awaiting the greeting, 2 client awaiting the server's answer, 3 server
    // awaiting the client's answer, 4 up, 5 failed. Connecting until 4; after 4 the transport
    // stays connected until a recv raises the peer's close, so that packets already buffered when
    // the peer went are still delivered (it is failed then).
    uint32_t handshake_state() const { return state_; }
    Socket& inner() { return *inner_; }

    // 0 when fewer than 12 bytes are there; -1 for a wrong magic or header size or a negative
    // length; else payload length + 12.
    static int64_t packet_length(const NetBuffer& buffer);
    // Drops the header of one whole valid packet; std::logic_error for anything else.
    static void strip_header(NetBuffer& buffer);
    // A received datagram that is one whole valid packet loses its header, whoever sent it; any
    // other datagram stays as it is. True when a header was dropped.
    static bool strip_datagram_header(NetBuffer& buffer);
    static void prepend_header(NetBuffer& buffer);

private:
    void read_packet();
    bool handshake_step();
    std::unique_ptr<NetBuffer> take_handshake(size_t n);
    [[noreturn]] void handshake_failed();

    std::unique_ptr<Socket> inner_;
    bool server_;
    uint32_t state_ = 0;
    std::unique_ptr<NetBuffer> pending_;
};

// Takes the next whole packet's payload off a stream socket without any handshake, or null while
// it is incomplete (the debugger's connection reads this way). std::runtime_error for a bad header
// or a payload above `maxPayload`; `peerName` says who sent it in that text ("client", "server").
std::unique_ptr<NetBuffer> ReadPacket(Socket& socket, const char* peerName, size_t maxPayload = kMaxPacketPayload);

}  // namespace tw::net
