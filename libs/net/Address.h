// The socket library's endpoint values: a host text with a port (also a parsed WebSocket URL), and
// binary IPv4 and IPv6 addresses with their text forms. Every parse of malformed text raises
// bad_address.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::net {

class bad_address : public std::runtime_error {
public:
    bad_address() : std::runtime_error("Badly formatted IP address") {}
};

struct Address {
    uint32_t scheme = 0;  // 0 plain address, 1 ws, 2 wss
    std::string host;     // a host name or an IP address text (IPv6 without brackets)
    uint16_t port = 0;
    std::string path;  // a WebSocket URL's request path; empty in a plain address

    Address() = default;
    Address(std::string hostText, uint16_t portNumber) : host(std::move(hostText)), port(portNumber) {}

    // Parses "ws://host:port/path" (or wss); without "://" the default scheme applies when it is
    // not 0. Ports default to 80 for ws and 443 for wss, the path to "/".
    static Address from_url(std::string_view url, uint32_t defaultScheme);
};

struct IPv4Address {
    std::array<uint8_t, 4> bytes{};  // network order

    static IPv4Address parse(std::string_view text);
    std::string to_string() const;
};

struct IPv6Address {
    std::array<uint8_t, 16> bytes{};  // network order
    uint32_t scope_id = 0;            // interface index; 0 when none

    static IPv6Address parse(std::string_view text);
    std::string to_string() const;
    bool is_ipv4_mapped() const;
    bool is_link_local() const;

    friend bool operator==(const IPv6Address&, const IPv6Address&) = default;
};

// The embedded IPv4 address of an IPv4-mapped address; std::logic_error for any other.
IPv4Address get_ipv4_mapped(const IPv6Address& address);

}  // namespace tw::net
