// Placeholder until this piece lands.
#include "net/WebSocketClient.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetWebSocketClient() { throw std::logic_error("not built yet"); }
}  // namespace

std::unique_ptr<WebSocket> create_websocket_client(const Address&, HeaderList) { NotYetWebSocketClient(); }

}  // namespace tw::net
