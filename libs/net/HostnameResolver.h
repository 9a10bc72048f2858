// Host-name lookups that never block the main thread. An IPv6 literal is answered at once; every
// other name goes to the shared c-ares channel, whose thread calls back when the lookup ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/Address.h"

namespace tw::net {

class HostnameResolver {
public:
    virtual ~HostnameResolver() = default;
    // The lookup has ended, with an address or an error.
    virtual bool is_complete() const = 0;
    virtual bool succeeded() const = 0;
    // The failure text; empty unless the lookup failed.
    virtual std::string get_error() const = 0;
    // 0 no address, 4 IPv4, 6 IPv6.
    virtual int32_t get_family() const = 0;
    // Network byte order. Raise std::logic_error when no address of that family is there.
    virtual uint32_t result_ipv4() const = 0;
    virtual IPv6Address result_ipv6() const = 0;
    // Blocks until the lookup has ended.
    virtual void wait() = 0;

    // Either result as IPv6, IPv4 mapped into ::ffff:0:0/96.
    IPv6Address result_ipv6_mapped() const;
};

// Starts a lookup; `on_complete` (may be empty) is called with the resolver when it ends, from the
// channel's thread or, for an IPv6 literal, before this returns. It is never called once the
// resolver is destroyed. std::runtime_error when the c-ares channel cannot be made.
std::unique_ptr<HostnameResolver> create_resolver(const std::string& name,
                                                  std::function<void(HostnameResolver*)> on_complete);

// The start-up hook asks for one use of the channel for the whole run, taken when the channel is
// first made (so a run that resolves no name makes none); the shutdown hook gives it back. A server
// setting after start-up makes the channel (a failure is only logged, and the setting refused).
void resolver_startup();
void resolver_shutdown();

// Points the channel at other name servers ("127.0.0.1:5353,..."); false when there is no channel
// or c-ares refuses the list.
bool set_resolver_servers(const std::string& servers);

}  // namespace tw::net
