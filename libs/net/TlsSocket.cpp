// Placeholder until this piece lands.
#include "net/WebSocketClient.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetTlsSocket() { throw std::logic_error("not built yet"); }
}  // namespace

std::unique_ptr<StreamSocket> create_tls_client(std::unique_ptr<TCPSocket>, const std::string&) { NotYetTlsSocket(); }

}  // namespace tw::net
