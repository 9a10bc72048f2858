// Readiness of descriptors for the dispatcher, and the wake-up object other threads use to make a
// socket due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/Socket.h"

namespace tw::net {

// Tells which watched descriptors are readable, writable or failed (kPoll* bits). Main thread
// only. Each kind holds at most `capacity` descriptors.
class SocketPoll {
public:
    class ReadyIterator {
    public:
        virtual ~ReadyIterator() = default;
        virtual bool valid() const = 0;
        virtual Descriptor get_fd() const = 0;
        virtual uint32_t get_events() const = 0;
        virtual ReadyIterator& next() = 0;
    };

    virtual ~SocketPoll() = default;
    // Watches the descriptor for the events; adding twice is harmless. std::runtime_error
    // "Unable to add requested file descriptor to tw::net::SocketPoll (readfds is full)" (or
    // writefds, exceptfds) before anything changes when a kind is full.
    virtual void add_fd(Descriptor fd, uint32_t events) = 0;
    virtual void remove_fd(Descriptor fd, uint32_t events) = 0;
    virtual uint32_t get_fd_events(Descriptor fd) const = 0;
    // The ready descriptors, ascending, one entry each; 0 ms never blocks, a negative timeout
    // waits until one is ready. The iterator belongs to the poll and is reset by every wait.
    virtual ReadyIterator& wait(int32_t ms) = 0;
};

// Over poll(2). The run-time dispatcher sizes it to twice the socket table.
std::unique_ptr<SocketPoll> create_socket_poll(size_t capacity = 64);

// A wake-up with a descriptor of its own: signal (any thread) makes it readable until reset (the
// owner's thread). At most one wake-up is in flight however often it is signalled.
class EventSocket {
public:
    virtual ~EventSocket() = default;
    // std::runtime_error "Unable to signal tw::net::EventSocket" when the wake-up cannot be sent.
    virtual void signal() = 0;
    // std::runtime_error "Unable to reset tw::net::EventSocket" when it cannot be read back.
    virtual void reset() = 0;
    // Blocks until signalled.
    virtual void wait() = 0;
    virtual bool is_signalled() const = 0;
    // The descriptor, readable; never served at once.
    virtual PollSet get_poll_set() const = 0;
};

// Over an eventfd; std::runtime_error when it cannot be made.
std::unique_ptr<EventSocket> create_event_socket();

}  // namespace tw::net
