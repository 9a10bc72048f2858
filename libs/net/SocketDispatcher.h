// Serves every registered socket and listener without blocking and without threads of its own:
// each pass asks the poll which descriptors are ready, serves the sockets that are ready or asked
// to be served at once (connect, send what is queued, receive), accepts waiting connections and
// reports through the callbacks. It owns no socket: an owner removes a socket before destroying it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/SocketPoll.h"

namespace tw::net {

// All three must be set.
struct SocketCallbacks {
    std::function<void()> on_connect;
    // The callee may move the buffer out; otherwise it is destroyed after the call.
    std::function<void(std::unique_ptr<NetBuffer>&)> on_data;
    std::function<void(const std::string&)> on_error;
};

using AcceptCallback = std::function<void(std::unique_ptr<Socket>&&)>;
using ErrorCallback = std::function<void(const std::string&)>;

class SocketDispatcher {
public:
    explicit SocketDispatcher(std::unique_ptr<SocketPoll> poll);
    ~SocketDispatcher();
    SocketDispatcher(const SocketDispatcher&) = delete;
    SocketDispatcher& operator=(const SocketDispatcher&) = delete;

    // std::logic_error "tw::net::SocketDispatcher::add_socket() called with a duplicate socket";
    // a poll error while registering passes on and leaves nothing registered.
    void add_socket(Socket* socket, SocketCallbacks callbacks);
    // std::logic_error "... remove_socket() called with a unknown socket"; may be called from
    // inside a callback of the pass, also for the socket being served.
    void remove_socket(Socket* socket);
    // Registers the socket's present needs again (after output was queued outside a pass).
    void signal_socket(Socket* socket);
    void add_server(Server* server, AcceptCallback on_accept, ErrorCallback on_error);
    void remove_server(Server* server);

    // One pass; true when it delivered a buffer or accepted a connection.
    bool step();

    bool has_socket(Socket* socket) const;

private:
    struct WatchedSocket;
    struct WatchedServer;
    struct Watchers;
    using Record = std::shared_ptr<WatchedSocket>;

    void update_registration(const Record& record);
    // Both keep the poll told of a (descriptor, event) exactly while it has watchers.
    void add_watchers(const Record& record, Descriptor fd, uint32_t events);
    void remove_watchers(const Record& record, Descriptor fd, uint32_t events);
    void take_out_of_ready_list(WatchedSocket& record);
    void sweep_ready_list();

    std::unique_ptr<SocketPoll> poll_;
    std::map<Socket*, Record> sockets_;
    std::vector<Record> ready_;
    std::map<Descriptor, Watchers> descriptors_;
    std::map<Server*, std::shared_ptr<WatchedServer>> servers_;
    // Inside a pass a removed record stays in the ready list (flagged) until the pass reaches it or
    // ends, so the index being served never moves under the pass.
    int passes_running_ = 0;
};

}  // namespace tw::net
