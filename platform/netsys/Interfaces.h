// The network interfaces' IPv6 addresses, and a watcher that reports interface changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tw::net {

struct InterfaceAddress {
    uint32_t interface_index = 0;
    std::array<uint8_t, 16> bytes{};
};

// Every IPv6 address of every interface, in the system's order. Returns 0, or the errno of
// getifaddrs (the list is then empty).
int list_ipv6_interface_addresses(std::vector<InterfaceAddress>& addresses);

// Listens on a netlink socket for link and IPv6 address changes and calls `on_change` on its own
// thread for each notice. Stops and joins the thread when destroyed.
class InterfaceChangeWatcher {
public:
    // Returns null and sets `error` (an errno) when the socket cannot be set up.
    static std::unique_ptr<InterfaceChangeWatcher> start(std::function<void()> on_change, int& error);
    ~InterfaceChangeWatcher();

private:
    InterfaceChangeWatcher() = default;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tw::net
