// Placeholder until this piece lands.
#include "net/WebSocketTransport.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetWebSocketTransport() { throw std::logic_error("not built yet"); }
}  // namespace

struct WebSocket_Transport::Impl {};
WebSocket_Transport::WebSocket_Transport(std::unique_ptr<Socket>) { NotYetWebSocketTransport(); }
WebSocket_Transport::WebSocket_Transport(std::unique_ptr<Socket>, Address, HeaderList) { NotYetWebSocketTransport(); }
WebSocket_Transport::~WebSocket_Transport() = default;
bool WebSocket_Transport::connect() { NotYetWebSocketTransport(); }
std::unique_ptr<NetBuffer> WebSocket_Transport::recv(size_t) { NotYetWebSocketTransport(); }
std::unique_ptr<NetBuffer> WebSocket_Transport::recv() { NotYetWebSocketTransport(); }
NetBuffer* WebSocket_Transport::peek(size_t) { NotYetWebSocketTransport(); }
NetBuffer* WebSocket_Transport::peek() { NotYetWebSocketTransport(); }
bool WebSocket_Transport::send(std::unique_ptr<NetBuffer>) { NotYetWebSocketTransport(); }
bool WebSocket_Transport::sendto(std::unique_ptr<NetBuffer>, const Address&) { NotYetWebSocketTransport(); }
bool WebSocket_Transport::send_pending() { NotYetWebSocketTransport(); }
PollSet WebSocket_Transport::get_poll_set() const { NotYetWebSocketTransport(); }
SocketState WebSocket_Transport::get_state() const { NotYetWebSocketTransport(); }
HandshakeState WebSocket_Transport::handshake_state() const { NotYetWebSocketTransport(); }
Socket& WebSocket_Transport::inner() { NotYetWebSocketTransport(); }
std::string websocket_accept_key(std::string_view) { NotYetWebSocketTransport(); }
void seed_websocket_random(uint32_t) {}

}  // namespace tw::net
