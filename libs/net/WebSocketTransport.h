// The WebSocket protocol (RFC 6455, version 13) over another connection of the library: the
// HTTP/1.1 upgrade in the server or the client role, then whole messages as frames and frames back
// into whole messages. No TLS of its own: a wss client runs it over a TLS stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/Socket.h"

namespace tw::net {

enum class HandshakeState : uint32_t { Start = 0, AwaitingResponse = 1, AwaitingRequest = 2, Open = 3, Failed = 4 };

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class WebSocket_Transport final : public WebSocket {
public:
    // The server role over an accepted connection.
    explicit WebSocket_Transport(std::unique_ptr<Socket> inner);
    // The client role: `address` gives the Host header, the failure texts and the request path;
    // `extra_headers` follow the standard ones in order.
    WebSocket_Transport(std::unique_ptr<Socket> inner, Address address, HeaderList extra_headers);
    ~WebSocket_Transport() override;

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

    HandshakeState handshake_state() const;
    Socket& inner();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// RFC 6455's Sec-WebSocket-Accept value for a client's key.
std::string websocket_accept_key(std::string_view key);

// Seeds the generator of request and masking keys (a start-up hook seeds it from the clock).
void seed_websocket_random(uint32_t seed);

// The user-agent text of every outgoing request.
inline constexpr const char* kUserAgent = "Tarnwick";

}  // namespace tw::net
