// One c-ares channel served by a thread of its own: the thread waits in poll on the channel's
// sockets and a wake-up eventfd, then lets c-ares read, write and time out. Every call into the
// channel, the thread's included, is made under one lock, so lookup callbacks run on the
// channel's thread with that lock held (or during getaddrinfo, for answers c-ares has at hand).
#pragma once

#include <ares.h>

#include <memory>

namespace tw::net {

class AresChannel {
public:
    // Initialises the library and the channel and starts the thread; std::runtime_error
    // "Unable to initialise c-ares DNS resolver (<c-ares text>)" on failure.
    AresChannel();
    // Stops the thread, then destroys the channel: lookups still running end with
    // ARES_EDESTRUCTION on the calling thread.
    ~AresChannel();
    AresChannel(const AresChannel&) = delete;
    AresChannel& operator=(const AresChannel&) = delete;

    void getaddrinfo(const char* name, const char* service, const ares_addrinfo_hints& hints,
                     ares_addrinfo_callback callback, void* argument);

    // Replaces the name servers ("host:port,..."); an ARES_ code.
    int set_servers(const char* servers);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tw::net
