// Placeholder until this piece lands.
#include "net/SocketDispatcher.h"

#include <stdexcept>

namespace tw::net {

namespace {
[[noreturn]] void NotYetSocketDispatcher() { throw std::logic_error("not built yet"); }
}  // namespace

struct SocketDispatcher::WatchedSocket {};
struct SocketDispatcher::WatchedServer {};
struct SocketDispatcher::Watchers {};
SocketDispatcher::SocketDispatcher(std::unique_ptr<SocketPoll> poll) : poll_(std::move(poll)) {}
SocketDispatcher::~SocketDispatcher() = default;
void SocketDispatcher::add_socket(Socket*, SocketCallbacks) { NotYetSocketDispatcher(); }
void SocketDispatcher::remove_socket(Socket*) { NotYetSocketDispatcher(); }
void SocketDispatcher::signal_socket(Socket*) { NotYetSocketDispatcher(); }
void SocketDispatcher::add_server(Server*, AcceptCallback, ErrorCallback) { NotYetSocketDispatcher(); }
void SocketDispatcher::remove_server(Server*) { NotYetSocketDispatcher(); }
bool SocketDispatcher::step() { NotYetSocketDispatcher(); }
bool SocketDispatcher::has_socket(Socket*) const { NotYetSocketDispatcher(); }

}  // namespace tw::net
