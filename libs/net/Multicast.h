// The IPv6 multicast groups a UDP socket with multicast joins: the all-nodes group ff02::1 on every
// interface that has a link-local address. The list is rebuilt in the frame after the system
// reports an interface change, and every live enumerator hears of a new list.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "net/Address.h"
#include "netsys/Interfaces.h"

namespace tw::net {

using MulticastCallback = std::function<void(const std::vector<IPv6Address>&)>;

class MulticastAddressEnumerator {
public:
    explicit MulticastAddressEnumerator(MulticastCallback on_addresses_changed);
    virtual ~MulticastAddressEnumerator();
    MulticastAddressEnumerator(const MulticastAddressEnumerator&) = delete;
    MulticastAddressEnumerator& operator=(const MulticastAddressEnumerator&) = delete;

    virtual std::vector<IPv6Address> get_addresses() = 0;

private:
    friend void notify_multicast_enumerators();
    // The live enumerators, newest first.
    MulticastAddressEnumerator** link_;
    MulticastAddressEnumerator* next_;
    MulticastCallback on_addresses_changed_;
};

// std::invalid_argument when the callback is empty.
std::unique_ptr<MulticastAddressEnumerator> create_multicast_enumerator(MulticastCallback on_addresses_changed);

// ff02::1 with each link-local address's interface as scope, ascending (bytes, then scope);
// duplicates stay.
std::vector<IPv6Address> multicast_groups_for(const std::vector<InterfaceAddress>& interfaces);

// Calls every live enumerator, newest first, with the current list.
void notify_multicast_enumerators();

// The hooks: start-up marks the list dirty and asks for interface changes, which the first
// enumerator then registers for (its watcher thread would idle in a run without multicast); the
// frame listener rebuilds a dirty list and tells the enumerators when it changed; shutdown stops
// the registration.
void multicast_startup();
void multicast_frame();
void multicast_shutdown();
// Whether the interface-change watcher runs.
bool multicast_watching();
// What a change notice does (from the system's thread): marks the list dirty.
void interface_change_callback();

// Replaces the interface query (tests); null restores the system's.
void set_interface_query(int (*query)(std::vector<InterfaceAddress>&));

}  // namespace tw::net
