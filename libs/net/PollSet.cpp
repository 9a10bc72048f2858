/*
 * Gathers the descriptors to poll into one small set, with a single entry per descriptor.
 */
#include <stdexcept>

#include "net/Socket.h"

namespace tw::net {

void PollSet::add(Descriptor fd, uint32_t events) {
    for (uint64_t i = 0; i < count; ++i)
        if (entries[i].fd == fd) {
            entries[i].events |= events;
            return;
        }
    // Only a new descriptor can overflow; with four held, adding events to one of them still
    // succeeds.
    if (count == entries.size()) throw std::logic_error("tw::net::PollSet holds at most four descriptors");
    entries[count++] = {fd, events};
}

uint32_t PollSet::events_for(Descriptor fd) const {
    for (uint64_t i = 0; i < count; ++i)
        if (entries[i].fd == fd) return entries[i].events;
    return 0;
}

void PollSet::merge(const PollSet& other) {
    for (uint64_t i = 0; i < other.count; ++i) add(other.entries[i].fd, other.entries[i].events);
    // Merging only ever raises this flag, never clears it.
    if (other.served_at_once) served_at_once = true;
}

PollSet PollSet::union_of(const PollSet& a, const PollSet& b) {
    PollSet set;
    set.merge(a);
    set.merge(b);
    return set;
}

}  // namespace tw::net
