/*
 * Keeps a mutex-guarded use count in place of a real start-up.
 */
#include "netsys/WinSock.h"

#include <mutex>

namespace tw::net {

namespace {

std::mutex gLock;
int32_t gUsers = 0;
int32_t gStartups = 0;

}  // namespace

void winsock_startup() {
    std::lock_guard<std::mutex> hold(gLock);
    // Counts only rises from 0: two overlapping uses, both given back, then a third make 2.
    if (gUsers == 0) ++gStartups;  // POSIX sockets need no start-up call
    ++gUsers;
}

void winsock_cleanup() {
    std::lock_guard<std::mutex> hold(gLock);
    if (gUsers > 0) --gUsers;
}

int32_t winsock_user_count() {
    std::lock_guard<std::mutex> hold(gLock);
    return gUsers;
}

int32_t winsock_startup_count() {
    std::lock_guard<std::mutex> hold(gLock);
    return gStartups;
}

}  // namespace tw::net
