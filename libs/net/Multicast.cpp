/*
 * Keeps a list of IPv6 multicast groups, one per link-local interface address, and tells the live
 * enumerators when it changes. An interface change only raises a dirty flag; multicast_frame later
 * clears it, queries the interfaces, compares the sorted result with the stored list and runs the
 * callbacks if they differ. The enumerators form an intrusive linked list and read that one stored
 * list. The watcher is started once multicast_startup has run and an enumerator is wanted.
 */
#include "net/Multicast.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "base/Log.h"

namespace tw::net {

namespace {

std::vector<IPv6Address> gMulticastAddresses;
std::atomic<bool> gMulticastDirty{false};
std::unique_ptr<InterfaceChangeWatcher> gWatcher;
// Start-up asks for the watcher; its thread starts with the first enumerator, since a run without
// multicast never reads the list again.
bool gWatcherWanted = false;
MulticastAddressEnumerator* gEnumerators = nullptr;
int (*gInterfaceQuery)(std::vector<InterfaceAddress>&) = list_ipv6_interface_addresses;

bool Before(const IPv6Address& a, const IPv6Address& b) {
    if (a.bytes != b.bytes) return a.bytes < b.bytes;
    return a.scope_id < b.scope_id;
}

class MulticastAddressEnumerator_posix final : public MulticastAddressEnumerator {
public:
    using MulticastAddressEnumerator::MulticastAddressEnumerator;
    std::vector<IPv6Address> get_addresses() override { return gMulticastAddresses; }
};

// Leaves gWatcher null on failure, so the next create_multicast_enumerator tries again.
void start_watcher() {
    int error = 0;
    gWatcher = InterfaceChangeWatcher::start(interface_change_callback, error);
    if (!gWatcher)
        log::Write(log::kError,
                   "NotifyIpInterfaceChange() call failed (error code {}), IPv6 multicast will not work reliably\n",
                   error);
    // Changes before the watcher started went unseen: the next frame looks again.
    gMulticastDirty.store(true);
}

std::vector<IPv6Address> refresh_multicast_addresses() {
    std::vector<InterfaceAddress> interfaces;
    int error = gInterfaceQuery(interfaces);
    if (error != 0) {
        log::Write(log::kError,
                   "Unable to refresh IPv6 multicast scopes (GetAdaptersAddresses() returned error code {})\n", error);
        return {};
    }
    return multicast_groups_for(interfaces);
}

}  // namespace

// link_ points at whatever pointer leads to this object, the list head or the previous one's
// next_, so the destructor can unlink it without a search. New enumerators go in front, so one
// made inside a callback is not visited in that round.
MulticastAddressEnumerator::MulticastAddressEnumerator(MulticastCallback on_addresses_changed)
    : link_(&gEnumerators), next_(gEnumerators), on_addresses_changed_(std::move(on_addresses_changed)) {
    if (next_) next_->link_ = &next_;
    gEnumerators = this;
}

MulticastAddressEnumerator::~MulticastAddressEnumerator() {
    *link_ = next_;
    if (next_) next_->link_ = link_;
}

std::unique_ptr<MulticastAddressEnumerator> create_multicast_enumerator(MulticastCallback on_addresses_changed) {
    // notify_multicast_enumerators calls the callback without a test, so an empty one is refused
    // here.
    if (!on_addresses_changed) throw std::invalid_argument("Empty callback for tw::net::MulticastAddressEnumerator");
    if (gWatcherWanted && !gWatcher) start_watcher();
    return std::make_unique<MulticastAddressEnumerator_posix>(std::move(on_addresses_changed));
}

std::vector<IPv6Address> multicast_groups_for(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<IPv6Address> groups;
    for (const InterfaceAddress& local : interfaces) {
        IPv6Address address;
        address.bytes = local.bytes;
        if (!address.is_link_local()) continue;
        // Builds the all-nodes link-local group, scoped by interface: a link-local address on
        // interface 3 gives that group with scope_id 3.
        IPv6Address group;
        group.bytes[0] = 0xFF;
        group.bytes[1] = 0x02;
        group.bytes[15] = 0x01;
        group.scope_id = local.interface_index;
        log::Write(log::kDetail, "Adding multicast address {} from local address {}\n", group.to_string(),
                   address.to_string());
        groups.push_back(group);
    }
    // multicast_frame compares the lists element by element, so a fixed order keeps a mere
    // reordering of interfaces from looking like a change.
    std::sort(groups.begin(), groups.end(), Before);
    return groups;
}

void notify_multicast_enumerators() {
    // A callback may destroy its own enumerator: step on before calling.
    for (MulticastAddressEnumerator* e = gEnumerators; e;) {
        MulticastAddressEnumerator* next = e->next_;
        e->on_addresses_changed_(gMulticastAddresses);
        e = next;
    }
}

void interface_change_callback() { gMulticastDirty.store(true); }

void multicast_startup() {
    gWatcherWanted = true;
    if (gEnumerators && !gWatcher) start_watcher();
    gMulticastDirty.store(true);
}

void multicast_frame() {
    // The flag is cleared before the query, so a change that comes in meanwhile sets it again and
    // is handled next frame.
    if (!gMulticastDirty.exchange(false)) return;
    log::Write(log::kDetail, "Refreshing IPv6 multicast addresses...\n");
    std::vector<IPv6Address> fresh = refresh_multicast_addresses();
    if (fresh == gMulticastAddresses) return;
    gMulticastAddresses = std::move(fresh);
    notify_multicast_enumerators();
}

void multicast_shutdown() {
    gWatcherWanted = false;
    gWatcher.reset();
}

bool multicast_watching() { return gWatcher != nullptr; }

void set_interface_query(int (*query)(std::vector<InterfaceAddress>&)) {
    gInterfaceQuery = query ? query : list_ipv6_interface_addresses;
}

}  // namespace tw::net
