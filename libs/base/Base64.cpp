/*
 * Converts between bytes and Base64 text with tables built at compile time. The encoder turns
 * three bytes into four characters with two pair lookups and pads the end with '='; the decoder
 * takes whole groups while they are valid and fit, then finishes a short or cut-off group bit by
 * bit. Decoding stops at the first character outside the alphabet, which covers padding, white
 * space and the terminating zero. The string helpers at the end size the buffers and call these
 * two.
 */
#include "base/Base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace tw {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the 0 to 63 range of real values, so one comparison tells an alphabet character from
// anything else.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Two alphabet characters per 12-bit index: the encoder then stores two characters per lookup.
struct PairTable {
    // The upper six bits of the index select the first character and the lower six the second.
    std::array<uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (int i = 0; i < 4096; ++i) {
            const auto hi = static_cast<unsigned char>(kAlphabet[i >> 6]);
            const auto lo = static_cast<unsigned char>(kAlphabet[i & 63]);
            // First character in the low byte: a little-endian store writes it first.
            pairs[i] = static_cast<uint16_t>(hi | (lo << 8));
        }
    }
};

constexpr PairTable kPairs;
static_assert(std::endian::native == std::endian::little, "the pair table is laid out for little-endian stores");

bool IsBase64Char(unsigned char c) { return kDecode[c] != kInvalid; }

}  // namespace

// Output needs 4 characters for every 3 bytes begun, plus one for the terminator. A zero or
// negative length writes the terminator alone.
void Base64Encode(const unsigned char* bytes, int32_t length, char* output) {
    char* out = output;
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        // Bytes 4D 61 6E make v = 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu",
        // stored together as "TWFu".
        const uint32_t four = kPairs.pairs[v >> 12] | (uint32_t{kPairs.pairs[v & 0xFFF]} << 16);
        std::memcpy(out, &four, 4);
        out += 4;
    }
    // One byte left gives 8 bits, filled with zeros to two characters: 4D becomes "TQ==".
    if (n - i == 1) {
        const uint32_t v = uint32_t{bytes[i]} << 16;
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (n - i == 2) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = '=';
        out += 4;
    }
    *out = '\0';
}

// Returns the bytes written, never more than capacity and without the optional terminator. The
// text must end in a zero or another non-alphabet character, since no length is passed.
size_t Base64Decode(const char* text, size_t capacity, unsigned char* output, bool terminate) {
    if (text == nullptr || output == nullptr) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    auto put = [&](uint32_t byte) {
        if (written < capacity) output[written++] = static_cast<unsigned char>(byte);
    };
    // Whole groups while at least four valid characters follow and the output has room.
    while (written + 3 <= capacity) {
        // Testing each character before reading the next keeps the reads from passing the
        // terminating zero.
        const uint32_t a = kDecode[in[0]];
        if (a == kInvalid) break;
        const uint32_t b = kDecode[in[1]];
        if (b == kInvalid) break;
        const uint32_t c = kDecode[in[2]];
        if (c == kInvalid) break;
        const uint32_t d = kDecode[in[3]];
        if (d == kInvalid) break;
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        output[written] = static_cast<unsigned char>(v >> 16);
        output[written + 1] = static_cast<unsigned char>(v >> 8);
        output[written + 2] = static_cast<unsigned char>(v);
        written += 3;
        in += 4;
    }
    // The tail: up to three characters, or a whole group that no longer fits entirely.
    uint32_t acc = 0;
    int count = 0;
    while (count < 4 && IsBase64Char(*in)) {
        acc = (acc << 6) | kDecode[*in];
        ++count;
        ++in;
    }
    // Four characters remain only when fewer than three bytes of room are left; put then drops
    // what does not fit.
    if (count == 4) {
        put(acc >> 16);
        put(acc >> 8);
        put(acc);
    } else if (count == 3) {
        // Three characters carry 18 bits: two bytes, with the lowest 2 bits discarded. Two
        // characters carry 12 bits, of which the lowest 4 are discarded.
        put(acc >> 10);
        put(acc >> 2);
    } else if (count == 2) {
        put(acc >> 4);
    }
    // With a full output no terminator is written, so the caller has to go by the returned count.
    if (terminate && written < capacity) output[written] = 0;
    return written;
}

int32_t Base64DecodedLength(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    const size_t groups = (n + 3) / 4;
    size_t length = 3 * (groups - 1);
    const auto* last = reinterpret_cast<const unsigned char*>(text) + 4 * (groups - 1);
    // Each group before the last counts as 3 bytes; the last adds one byte for each valid
    // character after its first. "TQ==" gives 1 and "TWFu" gives 3.
    for (int i = 1; i < 4 && IsBase64Char(last[i]); ++i) ++length;
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

std::string Base64Text(std::string_view bytes) {
    // Four bytes need two groups, so 9 characters are reserved and 8 remain once the terminator is
    // dropped.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()), out.data());
    out.pop_back();  // the encoder's terminator
    return out;
}

// The result ends at the first zero byte, even one that was part of the decoded data, so this
// suits text rather than binary content.
std::string Base64DecodeUpToZero(std::string_view text) {
    // The decoder reads a zero-terminated text.
    const std::string terminated(text);
    std::string out(3 * terminated.size() / 4 + 4, '\0');
    Base64Decode(terminated.c_str(), out.size(), reinterpret_cast<unsigned char*>(out.data()), true);
    out.resize(out.find('\0'));  // the zero-filled room past the decoded bytes holds one at least
    return out;
}

}  // namespace tw
