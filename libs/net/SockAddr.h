// Conversions between the library's addresses and the system's socket addresses. Sockets are
// dual-stack IPv6 sockets: IPv4 addresses are mapped into IPv6 on the way in when asked, and
// IPv4-mapped peers come out as plain IPv4 text.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net/Address.h"

namespace tw::net {

struct SockAddr {
    sockaddr_storage storage{};
    int32_t length = 0;  // 16 for sockaddr_in, 28 for sockaddr_in6

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Host text and port only; std::invalid_argument when the host is not an IP address.
SockAddr sockaddr_from_address(const Address& address, bool map);

// Scheme 0, empty path; std::invalid_argument for a family other than AF_INET and AF_INET6.
Address address_from_sockaddr(const sockaddr* address);

}  // namespace tw::net
