// Outgoing WebSocket connections for ws and wss addresses: the client role of the WebSocket
// transport over a TCP client (ws) or over a TLS stream on a TCP client (wss).
#pragma once

#include <memory>
#include <string>

#include "net/Socket.h"
#include "net/WebSocketTransport.h"

namespace tw::net {

// A WebSocket client for a parsed ws or wss address (Address::from_url); the connection is made by
// the dispatcher's passes. std::runtime_error when the sockets cannot be made.
std::unique_ptr<WebSocket> create_websocket_client(const Address& address, HeaderList extra_headers);

// A TLS client stream over a TCP client: SNI and the certificate's host name checked against
// `host`, the system's authorities or net_settings().ca_file. Non-blocking like its inner socket:
// connect advances the TLS handshake after the TCP connect. std::runtime_error when it fails.
std::unique_ptr<StreamSocket> create_tls_client(std::unique_ptr<TCPSocket> tcp, const std::string& host);

}  // namespace tw::net
