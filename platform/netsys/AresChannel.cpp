/*
 * Runs asynchronous DNS lookups by letting one thread drive a c-ares channel. c-ares reports which
 * sockets it wants watched; the loop copies that set under the lock, polls without it, then hands
 * ready sockets back to c-ares under the lock again. Callers add lookups under the same lock and
 * write to the eventfd, so that a poll already under way ends and the next one uses the new
 * sockets and time-out. Shutdown uses the same wake-up after setting the stop flag.
 */
#include "netsys/AresChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw::net {

struct AresChannel::State {
    // Recursive because c-ares runs lookup callbacks while it is held, and such a callback may
    // call getaddrinfo again on the same thread.
    std::recursive_mutex lock;
    ares_channel channel = nullptr;
    // The channel's sockets and the events each waits for, kept up to date by c-ares's socket-state
    // callback (any descriptor number works, unlike an fd_set).
    std::map<ares_socket_t, short> sockets;
    int wake = -1;
    bool stop = false;
    std::thread thread;

    static void SocketState(void* data, ares_socket_t fd, int readable, int writable) {
        auto* state = static_cast<State*>(data);
        short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
        // Neither direction wanted means c-ares is done with the socket; dropping it keeps a
        // closed descriptor out of the next poll.
        if (events)
            state->sockets[fd] = events;
        else
            state->sockets.erase(fd);
    }

    void Wake() {
        uint64_t one = 1;
        // Only an interrupted write is repeated. With a full counter the write fails at once, but
        // the eventfd is then readable anyway.
        while (write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void Loop() {
        std::vector<pollfd> fds;
        for (;;) {
            int timeout = -1;
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            {
                std::lock_guard<std::recursive_mutex> hold(lock);
                if (stop) return;
                for (const auto& [fd, events] : sockets) fds.push_back({fd, events, 0});
                timeval tv;
                // Rounds up to whole milliseconds so that poll does not return just before the
                // deadline: 1500 microseconds become 2 ms. With no lookup pending the time-out
                // stays -1 and poll waits for a descriptor.
                if (ares_timeout(channel, nullptr, &tv))
                    timeout = static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
            }
            int ready = poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) ready = 0;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                (void)!read(wake, &count, sizeof count);
            }
            std::lock_guard<std::recursive_mutex> hold(lock);
            if (stop) return;
            for (size_t i = 1; i < fds.size(); ++i) {
                short got = fds[i].revents;
                if (!got) continue;
                bool readable = got & (POLLIN | POLLERR | POLLHUP);
                bool writable = got & POLLOUT;
                ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
            }
            // Time-outs and retries.
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
    }
};

namespace {

[[noreturn]] void Fail(int code) {
    throw std::runtime_error(std::string("Unable to initialise c-ares DNS resolver (") + ares_strerror(code) + ")");
}

}  // namespace

AresChannel::AresChannel() : state_(std::make_unique<State>()) {
    int code = ares_library_init(ARES_LIB_INIT_ALL);
    if (code != ARES_SUCCESS) Fail(code);
    ares_options options{};
    options.sock_state_cb = &State::SocketState;
    options.sock_state_cb_data = state_.get();
    code = ares_init_options(&state_->channel, &options, ARES_OPT_SOCK_STATE_CB);
    // The destructor does not run when the constructor throws, so from here on a failure undoes
    // the earlier steps by hand.
    if (code != ARES_SUCCESS) {
        ares_library_cleanup();
        Fail(code);
    }
    state_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state_->wake < 0) {
        ares_destroy(state_->channel);
        ares_library_cleanup();
        Fail(ARES_ENOMEM);
    }
    state_->thread = std::thread([state = state_.get()] { state->Loop(); });
}

AresChannel::~AresChannel() {
    {
        std::lock_guard<std::recursive_mutex> hold(state_->lock);
        state_->stop = true;
    }
    state_->Wake();
    // After the join the loop can no longer touch the channel or the eventfd, so both may be
    // released. A lookup callback on that thread must not destroy the object, as the thread would
    // join itself.
    state_->thread.join();
    {
        std::lock_guard<std::recursive_mutex> hold(state_->lock);
        ares_destroy(state_->channel);
        state_->channel = nullptr;
    }
    close(state_->wake);
    ares_library_cleanup();
}

void AresChannel::getaddrinfo(const char* name, const char* service, const ares_addrinfo_hints& hints,
                              ares_addrinfo_callback callback, void* argument) {
    {
        std::lock_guard<std::recursive_mutex> hold(state_->lock);
        ares_getaddrinfo(state_->channel, name, service, &hints, callback, argument);
    }
    // The thread picks up the new sockets and time-out.
    state_->Wake();
}

int AresChannel::set_servers(const char* servers) {
    std::lock_guard<std::recursive_mutex> hold(state_->lock);
    return ares_set_servers_ports_csv(state_->channel, servers);
}

}  // namespace tw::net
