/*
 * Converts between host text with a port and the system's socket address structures. On the way
 * in, the host is tried as IPv4 and then as IPv6, and refused if it is neither. On the way out,
 * the family field decides which layout is read. Ports change byte order in both directions.
 */
#include "net/SockAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tw::net {

SockAddr sockaddr_from_address(const Address& address, bool map) {
    SockAddr result;
    // A view of the same zeroed storage that the IPv4 branch fills as sockaddr_in; fields not
    // written stay zero.
    auto& in6 = reinterpret_cast<sockaddr_in6&>(result.storage);
    try {
        IPv4Address v4 = IPv4Address::parse(address.host);
        if (!map) {
            auto& in = reinterpret_cast<sockaddr_in&>(result.storage);
            in.sin_family = AF_INET;
            in.sin_port = htons(address.port);
            std::memcpy(&in.sin_addr, v4.bytes.data(), 4);
            result.length = sizeof(sockaddr_in);
            return result;
        }
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(address.port);
        // 0.0.0.0 stands for every address, IPv6 ones too.
        if (v4.bytes != std::array<uint8_t, 4>{}) {
            in6.sin6_addr.s6_addr[10] = 0xFF;
            in6.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&in6.sin6_addr.s6_addr[12], v4.bytes.data(), 4);
        }
        result.length = sizeof(sockaddr_in6);
        return result;
    } catch (const bad_address&) {
    }
    // Reached only when the host is not IPv4; map makes no difference here.
    try {
        IPv6Address v6 = IPv6Address::parse(address.host);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(address.port);
        std::memcpy(&in6.sin6_addr, v6.bytes.data(), 16);
        in6.sin6_scope_id = v6.scope_id;
        result.length = sizeof(sockaddr_in6);
        return result;
    } catch (const bad_address&) {
    }
    throw std::invalid_argument("Invalid IP address (" + address.host + ") in tw::net::Address object");
}

Address address_from_sockaddr(const sockaddr* address) {
    Address result;
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        IPv6Address v6;
        std::memcpy(v6.bytes.data(), &in6->sin6_addr, 16);
        if (v6.is_ipv4_mapped()) {
            result.host = get_ipv4_mapped(v6).to_string();
        } else {
            v6.scope_id = in6->sin6_scope_id;
            result.host = v6.to_string();
        }
        result.port = ntohs(in6->sin6_port);
    } else if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        result.host = text;
        result.port = ntohs(in->sin_port);
    } else {
        throw std::invalid_argument("Unknown sa_family in sockaddr (" + std::to_string(address->sa_family));
    }
    return result;
}

}  // namespace tw::net
