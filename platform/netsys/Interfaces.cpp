/*
 * Lists the IPv6 addresses the system reports, and watches for changes to links and addresses. The
 * two parts are independent: the watcher passes on no details, so a callback that wants the new
 * state has to ask for the list again. Its thread waits on a netlink socket and on an eventfd that
 * serves only to end it.
 */
#include "netsys/Interfaces.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tw::net {

int list_ipv6_interface_addresses(std::vector<InterfaceAddress>& addresses) {
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return errno;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may carry no address, hence the null test first. An interface with two IPv6
        // addresses yields two records with the same index.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        InterfaceAddress address;
        address.interface_index = if_nametoindex(entry->ifa_name);
        std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
        addresses.push_back(address);
    }
    freeifaddrs(list);
    return 0;
}

struct InterfaceChangeWatcher::State {
    int socket = -1;
    int wake = -1;
    std::function<void()> on_change;
    std::thread thread;

    void Loop() {
        char buffer[8192];
        pollfd fds[2] = {{wake, POLLIN, 0}, {socket, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the socket, so a stop wins over notices still waiting.
            if (fds[0].revents) return;
            if (!fds[1].revents) continue;
            // The content is ignored, so a message cut off at 8192 bytes still counts as a change.
            // MSG_DONTWAIT keeps a false readiness from blocking the thread where the eventfd
            // could not wake it.
            ssize_t got = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            // An overrun (ENOBUFS) means notices were lost: that is a change too.
            if (got > 0 || (got < 0 && errno == ENOBUFS)) on_change();
        }
    }
};

std::unique_ptr<InterfaceChangeWatcher> InterfaceChangeWatcher::start(std::function<void()> on_change, int& error) {
    error = 0;
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV6_IFADDR;
    int wake = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (wake = eventfd(0, EFD_CLOEXEC)) < 0) {
        error = errno;
        close(fd);
        return nullptr;
    }
    std::unique_ptr<InterfaceChangeWatcher> watcher(new InterfaceChangeWatcher());
    watcher->state_ = std::make_unique<State>();
    State* state = watcher->state_.get();
    state->socket = fd;
    state->wake = wake;
    state->on_change = std::move(on_change);
    // Started last, once the fields it reads are set; on_change may run before start returns.
    state->thread = std::thread([state] { state->Loop(); });
    return watcher;
}

InterfaceChangeWatcher::~InterfaceChangeWatcher() {
    uint64_t one = 1;
    (void)!write(state_->wake, &one, sizeof one);
    // Waits for a running on_change to finish, so the callback must not destroy the watcher
    // itself.
    state_->thread.join();
    close(state_->socket);
    close(state_->wake);
}

}  // namespace tw::net
