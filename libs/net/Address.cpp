// Text forms of addresses and WebSocket URLs. Numbers are read digit by digit and refused as soon
// as they outgrow their field, so an over-long run is a bad_address like any other malformed text.
#include "net/Address.h"

#include <cstdio>
#include <cstring>

namespace tw::net {

namespace {

// Compares characters directly, so no locale matters and a negative char needs no cast.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit, so callers test for 0 or more.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the longest run of decimal digits at pos; bad_address when it is empty or its value is
// above `limit`. Leaves pos after the run.
uint32_t ReadDecimal(std::string_view text, size_t& pos, uint32_t limit) {
    size_t start = pos;
    uint64_t value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        // Checked at each digit, so value never grows far past a 32-bit limit and cannot overflow
        // its 64 bits. With limit 255, "256" passes 2 and 25, then throws. Leading zeros are
        // accepted.
        if (value > limit) throw bad_address();
        ++pos;
    }
    if (pos == start) throw bad_address();
    return static_cast<uint32_t>(value);
}

uint32_t ReadHexGroup(std::string_view text, size_t& pos) {
    size_t start = pos;
    uint32_t value = 0;
    int digit;
    while (pos < text.size() && (digit = HexValue(text[pos])) >= 0) {
        value = value * 16 + static_cast<uint32_t>(digit);
        // The value is limited, not the digit count: "00001" reads as 1, while "10000" is refused.
        if (value > 0xFFFF) throw bad_address();
        ++pos;
    }
    if (pos == start) throw bad_address();
    return value;
}

}  // namespace

// Reads a number and a dot in turn until the text ends, and needs exactly four numbers. "1.2.3"
// ends with a count of 3, and a fifth number fails at the dot before it.
IPv4Address IPv4Address::parse(std::string_view text) {
    if (text.empty()) throw bad_address();
    IPv4Address address;
    size_t pos = 0;
    int count = 0;
    while (pos < text.size() || count == 0) {
        if (count == 4) throw bad_address();
        address.bytes[count++] = static_cast<uint8_t>(ReadDecimal(text, pos, 255));
        if (pos < text.size()) {
            if (text[pos] != '.' || count == 4) throw bad_address();
            ++pos;
            if (pos == text.size()) throw bad_address();  // a trailing dot leaves an empty number
        }
    }
    if (count != 4) throw bad_address();
    return address;
}

std::string IPv4Address::to_string() const {
    // The longest text is 15 characters, plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%hhu.%hhu.%hhu.%hhu", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Packs the groups from the front and remembers the byte offset at which "::" stood; the groups
// after it are moved to the end once their number is known. A dotted IPv4 tail is refused, since
// only ":" or "%" may follow a group.
IPv6Address IPv6Address::parse(std::string_view text) {
    if (text.empty()) throw bad_address();
    IPv6Address address;
    size_t pos = 0;
    size_t byte = 0;
    int groups = 0;
    bool sawGap = false;
    size_t gap = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 2) == "::") {
            // With two gaps the number of zeros in each could not be told.
            if (sawGap) throw bad_address();
            sawGap = true;
            gap = byte;
            pos += 2;
            continue;
        }
        if (text[pos] == '%') {
            ++pos;
            // The scope must be digits to the end of the text, so interface names are refused and
            // nothing is left unread after the break. An empty scope leaves scope_id at 0.
            for (size_t i = pos; i < text.size(); ++i)
                if (!IsDigit(text[i])) throw bad_address();
            if (pos < text.size()) address.scope_id = ReadDecimal(text, pos, UINT32_MAX);
            break;
        }
        // A lone ":" at the start or end of the text arrives here without digits and throws.
        uint32_t value = ReadHexGroup(text, pos);
        // Must come before the writes: a ninth group would land past the 16 bytes.
        if (groups == 8) throw bad_address();
        address.bytes[byte] = static_cast<uint8_t>(value >> 8);
        address.bytes[byte + 1] = static_cast<uint8_t>(value);
        byte += 2;
        ++groups;
        if (pos < text.size()) {
            if (text[pos] == '%') continue;
            if (text[pos] != ':') throw bad_address();
            // A ":" that starts "::" or ends the text is left for the next round.
            if (pos + 1 < text.size() && HexValue(text[pos + 1]) >= 0) ++pos;
        }
    }
    if (sawGap) {
        // The gap has to stand for at least one group.
        if (groups == 8) throw bad_address();
        size_t tail = byte - gap;
        // For "1::2", gap is 2 and tail is 2: bytes 2 and 3 move to 14 and 15, and the 12 bytes
        // from 2 on are cleared. A long tail overlaps its new place, hence memmove.
        std::memmove(address.bytes.data() + 16 - tail, address.bytes.data() + gap, tail);
        std::memset(address.bytes.data() + gap, 0, 16 - tail - gap);
    } else if (groups < 8) {
        throw bad_address();
    }
    return address;
}

std::string IPv6Address::to_string() const {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);

    // The longest run of zero groups becomes "::" (the first of equal runs); a run counts from two
    // groups, or from one at the very start.
    int bestStart = -1, bestLength = 0, runStart = -1, runLength = 0;
    for (int i = 0; i < 8; ++i) {
        if (groups[i] != 0) {
            runLength = 0;
            continue;
        }
        if (runLength++ == 0) runStart = i;
        int minimum = runStart == 0 ? 1 : 2;
        // Weighed at every zero group, so a run that reaches the last group needs no closing step.
        if (runLength >= minimum && runLength > bestLength) {
            bestStart = runStart;
            bestLength = runLength;
        }
    }
    if (bestLength == 8) return scope_id ? "::%" + std::to_string(scope_id) : "::";

    std::string text;
    char group[8];
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            // One colon is enough here, because the next group writes its own in front. A run that
            // reaches the last group has no such successor and adds the second itself.
            text += ':';
            i += bestLength - 1;
            if (i == 7) text += ':';
            continue;
        }
        if (i != 0) text += ':';
        std::snprintf(group, sizeof group, "%hx", groups[i]);
        text += group;
    }
    if (scope_id != 0) text += "%" + std::to_string(scope_id);
    return text;
}

// The mapped form is ten zero bytes, then two of 0xFF, then the four IPv4 bytes.
bool IPv6Address::is_ipv4_mapped() const {
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0) return false;
    return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// Tests the first ten bits: the mask keeps the top two of the second byte, so fe80 to febf match
// and fec0 does not.
bool IPv6Address::is_link_local() const { return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80; }

IPv4Address get_ipv4_mapped(const IPv6Address& address) {
    if (!address.is_ipv4_mapped())
        throw std::logic_error("tw::net::IPv6Address::get_ipv4_mapped() called for non-IPv4-mapped address (" +
                               address.to_string() + ")");
    IPv4Address result;
    // Both types keep network order, so the last four bytes are copied without swapping.
    std::memcpy(result.bytes.data(), address.bytes.data() + 12, 4);
    return result;
}

// Reads scheme, host, port and path from left to right, with pos on the first unread character
// after each part. The default scheme is checked only when the text has no "://".
Address Address::from_url(std::string_view url, uint32_t defaultScheme) {
    if (url.empty()) throw bad_address();
    Address address;
    size_t pos = 0;
    size_t separator = url.size() >= 3 ? url.find("://") : std::string_view::npos;
    if (separator != std::string_view::npos) {
        std::string_view scheme = url.substr(0, separator);
        if (scheme == "ws")
            address.scheme = 1;
        else if (scheme == "wss")
            address.scheme = 2;
        else
            throw bad_address();
        pos = separator + 1;
        while (pos < url.size() && url[pos] == '/') ++pos;
        // Keeps the url[pos] below within the text when nothing follows the slashes.
        if (pos == url.size()) throw bad_address();
    } else {
        if (defaultScheme != 1 && defaultScheme != 2) throw bad_address();
        address.scheme = defaultScheme;
    }

    if (url[pos] == '[') {
        // Brackets keep the colons of an IPv6 address from being taken for the port's. They are
        // dropped, and the host text is not checked as an address here.
        size_t close = url.find(']', pos);
        if (close == std::string_view::npos) throw bad_address();
        address.host = url.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    } else {
        size_t end = url.find_first_of(":/", pos);
        if (end == std::string_view::npos) end = url.size();
        address.host = url.substr(pos, end - pos);
        pos = end;
    }
    if (address.host.empty()) throw bad_address();

    if (pos < url.size() && url[pos] == ':') {
        ++pos;
        // A colon without digits or a port above 65535 throws; the limit makes the cast lossless.
        address.port = static_cast<uint16_t>(ReadDecimal(url, pos, 65535));
    } else {
        address.port = address.scheme == 2 ? 443 : 80;
    }

    if (pos == url.size()) {
        address.path = "/";
    } else {
        // Only a slash may follow the port or the closing bracket. The path keeps that slash and
        // everything after it, a query included.
        if (url[pos] != '/') throw bad_address();
        address.path = url.substr(pos);
    }
    return address;
}

}  // namespace tw::net
