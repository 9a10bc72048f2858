// Placeholder until this piece lands.
#include "net/Socket.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetUdpSocket() { throw std::logic_error("not built yet"); }
}  // namespace

std::unique_ptr<UDPSocket> create_udp_socket(const Address&) { NotYetUdpSocket(); }

}  // namespace tw::net
