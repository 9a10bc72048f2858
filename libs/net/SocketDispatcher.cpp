/*
 * Keeps three views of the same shared records in step: sockets by pointer, watchers by descriptor
 * and kind of event, and the list of sockets to serve next. Each registration is compared with the
 * previous one, and the poll hears only of the first watcher to arrive and the last to leave. A
 * pass turns readiness into entries of the ready list, serves that list, registers the surviving
 * sockets' new needs and then asks the servers for one connection each. Callbacks may add and
 * remove sockets and servers while the pass runs, so removed records are flagged and dropped
 * later.
 */
#include "net/SocketDispatcher.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tw::net {

namespace {

constexpr uint32_t kKinds[3] = {kPollRead, kPollWrite, kPollExcept};

// One entry per descriptor with the events ORed, whatever the socket handed back.
PollSet Normalised(const PollSet& set) {
    PollSet clean;
    // A count beyond the array is cut to its size, so the loop cannot read past the entries.
    const uint64_t count = std::min<uint64_t>(set.count, set.entries.size());
    for (uint64_t i = 0; i < count; ++i)
        if (set.entries[i].events) clean.add(set.entries[i].fd, set.entries[i].events);
    clean.served_at_once = set.served_at_once;
    return clean;
}

}  // namespace

// Shared by sockets_, ready_ and the watcher lists, so a record outlives its removal for as long
// as one of them, or a running pass, still holds it.
struct SocketDispatcher::WatchedSocket {
    Socket* socket = nullptr;
    // Set once and never cleared: a socket added again gets a new record.
    bool removed = false;
    // Keeps a socket from being listed twice when several of its events are ready together.
    bool in_ready_list = false;
    PollSet poll_set;  // as last registered
    std::function<void()> on_connect;
    std::function<void(std::unique_ptr<NetBuffer>&)> on_data;
    std::function<void(const std::string&)> on_error;
};

struct SocketDispatcher::WatchedServer {
    Server* server = nullptr;
    AcceptCallback on_accept;
    ErrorCallback on_error;
};

// The sockets waiting for each kind of event on one descriptor, in registration order.
struct SocketDispatcher::Watchers {
    std::array<std::vector<Record>, 3> by_kind;
    bool empty() const { return by_kind[0].empty() && by_kind[1].empty() && by_kind[2].empty(); }
};

SocketDispatcher::SocketDispatcher(std::unique_ptr<SocketPoll> poll) : poll_(std::move(poll)) {}

// Defaulted here because the header only declares the nested types, and destroying the maps needs
// them complete.
SocketDispatcher::~SocketDispatcher() = default;

void SocketDispatcher::add_socket(Socket* socket, SocketCallbacks callbacks) {
    if (!socket) throw std::logic_error("tw::net::SocketDispatcher::add_socket() called with a null socket");
    if (sockets_.count(socket)) throw std::logic_error("tw::net::SocketDispatcher::add_socket() called with a duplicate socket");
    auto record = std::make_shared<WatchedSocket>();
    record->socket = socket;
    record->on_connect = std::move(callbacks.on_connect);
    record->on_data = std::move(callbacks.on_data);
    record->on_error = std::move(callbacks.on_error);
    sockets_.emplace(socket, record);
    try {
        update_registration(record);
    } catch (...) {
        // The watchers are already undone; nothing of the socket stays.
        record->removed = true;
        take_out_of_ready_list(*record);
        sockets_.erase(socket);
        throw;
    }
}

void SocketDispatcher::remove_socket(Socket* socket) {
    const auto found = sockets_.find(socket);
    if (found == sockets_.end()) throw std::logic_error("tw::net::SocketDispatcher::remove_socket() called with a unknown socket");
    // This copy keeps the record alive once the map entry and the watcher lists have let go of it.
    const Record record = found->second;
    record->removed = true;
    take_out_of_ready_list(*record);
    for (uint64_t i = 0; i < record->poll_set.count; ++i)
        remove_watchers(record, record->poll_set.entries[i].fd, record->poll_set.entries[i].events);
    record->poll_set = {};
    sockets_.erase(found);
}

void SocketDispatcher::signal_socket(Socket* socket) {
    const auto found = sockets_.find(socket);
    if (found == sockets_.end()) throw std::logic_error("tw::net::SocketDispatcher::signal_socket() called with a unknown socket");
    update_registration(found->second);
}

void SocketDispatcher::add_server(Server* server, AcceptCallback on_accept, ErrorCallback on_error) {
    if (servers_.count(server)) throw std::logic_error("tw::net::SocketDispatcher::add_server() called with a duplicate server");
    auto record = std::make_shared<WatchedServer>();
    record->server = server;
    record->on_accept = std::move(on_accept);
    record->on_error = std::move(on_error);
    servers_.emplace(server, std::move(record));
}

void SocketDispatcher::remove_server(Server* server) {
    if (!servers_.erase(server)) throw std::logic_error("tw::net::SocketDispatcher::remove_server() called with a unknown server");
}

bool SocketDispatcher::has_socket(Socket* socket) const { return sockets_.count(socket) != 0; }

// Moves the socket from its last registration to its present needs by touching only the
// difference. With descriptor 5 registered for read and write and now needing only read, the first
// loop drops write and the second adds nothing. After a poll error poll_set is left as it was,
// matching the restored watchers.
void SocketDispatcher::update_registration(const Record& record) {
    const PollSet next = Normalised(record->socket->get_poll_set());
    const PollSet old = record->poll_set;
    if (next.served_at_once && !record->in_ready_list) {
        ready_.push_back(record);
        record->in_ready_list = true;
    }
    // Removing comes first so that the places given up count as free when the poll checks its cap
    // for the new ones.
    for (uint64_t i = 0; i < old.count; ++i) {
        const auto& e = old.entries[i];
        remove_watchers(record, e.fd, e.events & ~next.events_for(e.fd));
    }
    uint64_t added = 0;
    try {
        for (; added < next.count; ++added) {
            const auto& e = next.entries[added];
            add_watchers(record, e.fd, e.events & ~old.events_for(e.fd));
        }
    } catch (...) {
        // Back to the old registration: what the poll gave up a moment ago it takes back.
        for (uint64_t i = 0; i < added; ++i) {
            // The entry that failed is not among these; add_watchers has already undone it.
            const auto& e = next.entries[i];
            remove_watchers(record, e.fd, e.events & ~old.events_for(e.fd));
        }
        for (uint64_t i = 0; i < old.count; ++i) {
            const auto& e = old.entries[i];
            add_watchers(record, e.fd, e.events & ~next.events_for(e.fd));
        }
        throw;
    }
    record->poll_set = next;
}

// Either all the events get the record as a watcher or none does: done collects the kinds already
// added, so a later failure can take them back.
void SocketDispatcher::add_watchers(const Record& record, Descriptor fd, uint32_t events) {
    if (!events) return;
    Watchers& watchers = descriptors_[fd];
    uint32_t done = 0;
    for (int k = 0; k < 3; ++k) {
        if (!(events & kKinds[k])) continue;
        auto& list = watchers.by_kind[k];
        list.push_back(record);
        if (list.size() == 1) {
            try {
                poll_->add_fd(fd, kKinds[k]);
            } catch (...) {
                list.pop_back();
                if (done) remove_watchers(record, fd, done);  // may erase the entry
                else if (watchers.empty()) descriptors_.erase(fd);
                throw;
            }
        }
        done |= kKinds[k];
    }
}

// Descriptors and records that are not found are passed over. The entry goes with its last
// watcher, so descriptors_ holds only descriptors some socket waits for.
void SocketDispatcher::remove_watchers(const Record& record, Descriptor fd, uint32_t events) {
    if (!events) return;
    const auto found = descriptors_.find(fd);
    if (found == descriptors_.end()) return;
    for (int k = 0; k < 3; ++k) {
        if (!(events & kKinds[k])) continue;
        auto& list = found->second.by_kind[k];
        const auto at = std::find(list.begin(), list.end(), record);
        if (at == list.end()) continue;
        // Others still waiting keep the poll's watch: with two sockets on one descriptor only the
        // second removal reaches the poll.
        if (list.size() == 1) poll_->remove_fd(fd, kKinds[k]);
        list.erase(at);
    }
    if (found->second.empty()) descriptors_.erase(found);
}

void SocketDispatcher::take_out_of_ready_list(WatchedSocket& record) {
    if (!record.in_ready_list) return;
    record.in_ready_list = false;
    if (passes_running_) return;  // the pass drops it when it gets there, or at its end
    const auto at = std::find_if(ready_.begin(), ready_.end(), [&](const Record& r) { return r.get() == &record; });
    if (at != ready_.end()) ready_.erase(at);
}

// Catches the records the serving loop has already gone past, such as a socket served at index 0
// and removed by the callback of index 1.
void SocketDispatcher::sweep_ready_list() {
    std::erase_if(ready_, [](const Record& r) { return r->removed; });
}

bool SocketDispatcher::step() {
    // A pass serves the ready list by index; a second pass inside one would move it underneath.
    if (passes_running_) throw std::logic_error("tw::net::SocketDispatcher::step() called inside a pass");
    // A destructor does this so that an exception leaving a callback still ends the pass and
    // sweeps the list.
    struct PassScope {
        SocketDispatcher& d;
        explicit PassScope(SocketDispatcher& d) : d(d) { ++d.passes_running_; }
        ~PassScope() {
            --d.passes_running_;
            d.sweep_ready_list();
        }
    } scope(*this);
    bool did_work = false;

    for (auto& ready = poll_->wait(0); ready.valid(); ready.next()) {
        const auto found = descriptors_.find(ready.get_fd());
        if (found == descriptors_.end()) continue;
        const uint32_t events = ready.get_events();
        for (int k = 0; k < 3; ++k) {
            if (!(events & kKinds[k])) continue;
            for (const Record& record : found->second.by_kind[k])
                if (!record->in_ready_list) {
                    record->in_ready_list = true;
                    ready_.push_back(record);
                }
        }
    }

    // By index: callbacks may append to the list; records removed meanwhile stay in place, flagged.
    for (size_t i = 0; i < ready_.size();) {
        // A copy, not a reference: the callbacks may grow ready_ and move its elements, and
        // removing the socket must not destroy the callback that is running.
        const Record record = ready_[i];
        if (record->removed) {
            ready_.erase(ready_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        Socket* socket = record->socket;
        bool nothing_received = true;
        bool transfer = false;
        std::string error;
        bool failed = false;
        switch (socket->get_state()) {
        case SocketState::Connected:
            transfer = true;
            break;
        case SocketState::Disconnected:
            break;
        case SocketState::Connecting: {
            bool made = false;
            try {
                made = socket->connect();
            } catch (const std::runtime_error& e) {
                failed = true;
                error = e.what();
            }
            if (failed) {
                record->on_error(error);
            } else if (made) {
                record->on_connect();
                // A connection just made goes on to send and receive in this same pass, unless its
                // own callback removed the socket.
                transfer = !record->removed;
            }
            break;
        }
        }
        if (transfer) {
            std::unique_ptr<NetBuffer> buffer;
            try {
                socket->send_pending();
                buffer = socket->recv();
            } catch (const std::runtime_error& e) {
                failed = true;
                error = e.what();
                buffer.reset();
            }
            if (failed) {
                record->on_error(error);
            } else if (buffer) {
                record->on_data(buffer);
                nothing_received = false;
            }
        }
        // The socket may already be destroyed here, so its poll set must not be asked for.
        if (record->removed) {
            ready_.erase(ready_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        // Serving may have changed the needs. The in_ready_list flag is still set, so this does
        // not list the socket twice.
        update_registration(record);
        // After a buffer the socket stays listed, since more may be waiting. With two buffers
        // waiting, two passes deliver one each, and the third receives nothing and delists the
        // socket unless it asks to be served at once.
        if (!nothing_received) {
            did_work = true;
            ++i;
        } else if (record->poll_set.served_at_once) {
            ++i;
        } else {
            ready_.erase(ready_.begin() + static_cast<ptrdiff_t>(i));
            record->in_ready_list = false;
        }
    }

    // By key, so that a callback may remove any server, the next one included.
    for (auto at = servers_.begin(); at != servers_.end();) {
        // The copy keeps the callbacks alive if they remove their own server.
        const std::shared_ptr<WatchedServer> server = at->second;
        Server* const key = at->first;
        std::unique_ptr<Socket> accepted;
        std::string error;
        bool failed = false;
        try {
            accepted = server->server->accept();
        } catch (const std::runtime_error& e) {
            failed = true;
            error = e.what();
        }
        if (failed) {
            server->on_error(error);
        } else if (accepted) {
            server->on_accept(std::move(accepted));
            did_work = true;
        }
        at = servers_.upper_bound(key);
    }
    return did_work;
}

}  // namespace tw::net
