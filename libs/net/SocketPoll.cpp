// Placeholder until this piece lands.
#include "net/SocketPoll.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetSocketPoll() { throw std::logic_error("not built yet"); }
}  // namespace

std::unique_ptr<SocketPoll> create_socket_poll(size_t) { NotYetSocketPoll(); }

}  // namespace tw::net
