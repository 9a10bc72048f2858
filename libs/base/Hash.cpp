#include "base/Hash.h"

namespace tw {
namespace {

constexpr uint32_t kHashMask = 0x7FFFFFFF;

uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t FinalMix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Blocks are read little-endian byte by byte, so the result does not depend on the
// host's byte order or on the alignment of the data.
uint32_t Murmur3(const unsigned char* bytes, size_t len, uint32_t seed) {
    constexpr uint32_t c1 = 0xcc9e2d51u;
    constexpr uint32_t c2 = 0x1b873593u;
    uint32_t h = seed;

    size_t blocks = len / 4;
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char* p = bytes + b * 4;
        uint32_t k = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }

    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (len & 3) {
        case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = Rotl32(k, 15);
            k *= c2;
            h ^= k;
    }

    h ^= static_cast<uint32_t>(len);
    return FinalMix(h);
}

uint32_t Finish(uint32_t h) {
    h &= kHashMask;
    return h == 0 ? 1 : h;
}

}  // namespace

uint64_t Fnv1a64(const void* data, uint64_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint64_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

uint32_t MurmurHash3_x86_32(const void* data, int len, uint32_t seed) {
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    return Murmur3(static_cast<const unsigned char*>(data), n, seed);
}

uint32_t HashInteger(uint32_t key) { return Finish(key * 0x9E3779B1u + 1u); }

uint32_t HashPointer(uint64_t key) {
    // The high half of the product: every bit of the address reaches the low bits a table masks
    // with. (The low half's low bits depend only on the address's low bits, which alignment fixes:
    // objects 16 bytes apart in 64 KiB-aligned slabs had 1 in 32 slots to start from.)
    return Finish(static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32));
}

uint32_t HashString(const char* key) {
    return Finish(Murmur3(reinterpret_cast<const unsigned char*>(key), std::strlen(key), 1));
}

}  // namespace tw
