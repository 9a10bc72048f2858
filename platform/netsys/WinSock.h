// Counted start-up of the socket system. The sockets of Linux need no start-up, so the count is
// kept over a no-op: objects that use sockets still hold a WinSockUser, and the count shows that
// every use is given back.
#pragma once

#include <cstdint>

namespace tw::net {

// Starts the socket system when the count is 0, then counts one use.
void winsock_startup();
// Gives back one use; the last one cleans the socket system up.
void winsock_cleanup();

// Uses held now, and how many times the system was started (for tests).
int32_t winsock_user_count();
int32_t winsock_startup_count();

// Holds one use for its lifetime: the first member of every object that needs sockets.
struct WinSockUser {
    WinSockUser() { winsock_startup(); }
    ~WinSockUser() { winsock_cleanup(); }
    WinSockUser(const WinSockUser&) : WinSockUser() {}
    WinSockUser& operator=(const WinSockUser&) { return *this; }
};

}  // namespace tw::net
