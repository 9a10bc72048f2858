#include "base/Sha1.h"

#include <cstring>

namespace tw {

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBE(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// w holds the last 16 schedule words; word t >= 16 is computed in place.
#define TW_SHA1_W(t) \
    (w[(t) & 15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define TW_SHA1_ROUND(a, b, c, d, e, f, k, x)          \
    (e) += Rotl((a), 5) + (f) + (k) + (x);             \
    (b) = Rotl((b), 30)
#define TW_SHA1_F0(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define TW_SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define TW_SHA1_F2(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

#define TW_SHA1_R0(a, b, c, d, e, t) TW_SHA1_ROUND(a, b, c, d, e, TW_SHA1_F0(b, c, d), 0x5A827999u, w[t])
#define TW_SHA1_R0X(a, b, c, d, e, t) TW_SHA1_ROUND(a, b, c, d, e, TW_SHA1_F0(b, c, d), 0x5A827999u, TW_SHA1_W(t))
#define TW_SHA1_R1(a, b, c, d, e, t) TW_SHA1_ROUND(a, b, c, d, e, TW_SHA1_F1(b, c, d), 0x6ED9EBA1u, TW_SHA1_W(t))
#define TW_SHA1_R2(a, b, c, d, e, t) TW_SHA1_ROUND(a, b, c, d, e, TW_SHA1_F2(b, c, d), 0x8F1BBCDCu, TW_SHA1_W(t))
#define TW_SHA1_R3(a, b, c, d, e, t) TW_SHA1_ROUND(a, b, c, d, e, TW_SHA1_F1(b, c, d), 0xCA62C1D6u, TW_SHA1_W(t))

// Five rounds rotate the roles of a..e back to where they started.
#define TW_SHA1_FIVE(R, t)          \
    R(a, b, c, d, e, (t));          \
    R(e, a, b, c, d, (t) + 1);      \
    R(d, e, a, b, c, (t) + 2);      \
    R(c, d, e, a, b, (t) + 3);      \
    R(b, c, d, e, a, (t) + 4)

void Transform(uint32_t hash[5], const unsigned char* data, size_t blocks) {
    uint32_t h0 = hash[0], h1 = hash[1], h2 = hash[2], h3 = hash[3], h4 = hash[4];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE(data + 4 * i);
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
        TW_SHA1_FIVE(TW_SHA1_R0, 0);
        TW_SHA1_FIVE(TW_SHA1_R0, 5);
        TW_SHA1_FIVE(TW_SHA1_R0, 10);
        TW_SHA1_R0(a, b, c, d, e, 15);
        TW_SHA1_R0X(e, a, b, c, d, 16);
        TW_SHA1_R0X(d, e, a, b, c, 17);
        TW_SHA1_R0X(c, d, e, a, b, 18);
        TW_SHA1_R0X(b, c, d, e, a, 19);
        TW_SHA1_FIVE(TW_SHA1_R1, 20);
        TW_SHA1_FIVE(TW_SHA1_R1, 25);
        TW_SHA1_FIVE(TW_SHA1_R1, 30);
        TW_SHA1_FIVE(TW_SHA1_R1, 35);
        TW_SHA1_FIVE(TW_SHA1_R2, 40);
        TW_SHA1_FIVE(TW_SHA1_R2, 45);
        TW_SHA1_FIVE(TW_SHA1_R2, 50);
        TW_SHA1_FIVE(TW_SHA1_R2, 55);
        TW_SHA1_FIVE(TW_SHA1_R3, 60);
        TW_SHA1_FIVE(TW_SHA1_R3, 65);
        TW_SHA1_FIVE(TW_SHA1_R3, 70);
        TW_SHA1_FIVE(TW_SHA1_R3, 75);
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }
    hash[0] = h0;
    hash[1] = h1;
    hash[2] = h2;
    hash[3] = h3;
    hash[4] = h4;
}

}  // namespace

void SHA1_Reset(SHA1Context* context) {
    std::memset(context, 0, sizeof(*context));
    context->intermediateHash[0] = 0x67452301u;
    context->intermediateHash[1] = 0xEFCDAB89u;
    context->intermediateHash[2] = 0x98BADCFEu;
    context->intermediateHash[3] = 0x10325476u;
    context->intermediateHash[4] = 0xC3D2E1F0u;
}

void SHA1_Input(SHA1Context* context, const void* bytes, int32_t length) {
    if (length <= 0) return;
    if (context->computed || context->corrupted) {
        context->corrupted = true;
        return;
    }
    const uint64_t bits = (uint64_t{context->lengthHigh} << 32) | context->lengthLow;
    uint64_t total = 0;
    if (__builtin_add_overflow(bits, uint64_t{static_cast<uint32_t>(length)} * 8, &total)) {
        context->corrupted = true;
        return;
    }
    context->lengthLow = static_cast<uint32_t>(total);
    context->lengthHigh = static_cast<uint32_t>(total >> 32);

    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t left = static_cast<size_t>(length);
    const auto used = static_cast<size_t>(context->messageBlockIndex);
    if (used != 0) {
        const size_t room = 64 - used;
        if (left < room) {
            std::memcpy(context->messageBlock + used, in, left);
            context->messageBlockIndex += static_cast<int32_t>(left);
            return;
        }
        std::memcpy(context->messageBlock + used, in, room);
        Transform(context->intermediateHash, context->messageBlock, 1);
        in += room;
        left -= room;
    }
    Transform(context->intermediateHash, in, left / 64);
    in += left & ~size_t{63};
    left &= 63;
    if (left) std::memcpy(context->messageBlock, in, left);
    context->messageBlockIndex = static_cast<int32_t>(left);
}

bool SHA1_Result(SHA1Context* context) {
    if (context->corrupted) return false;
    if (context->computed) return true;
    auto index = static_cast<size_t>(context->messageBlockIndex);
    unsigned char* block = context->messageBlock;
    block[index++] = 0x80;
    if (index > 56) {
        std::memset(block + index, 0, 64 - index);
        Transform(context->intermediateHash, block, 1);
        index = 0;
    }
    std::memset(block + index, 0, 56 - index);
    for (int i = 0; i < 4; ++i) {
        block[56 + i] = static_cast<unsigned char>(context->lengthHigh >> (24 - 8 * i));
        block[60 + i] = static_cast<unsigned char>(context->lengthLow >> (24 - 8 * i));
    }
    Transform(context->intermediateHash, block, 1);
    // The message is no longer needed once digested.
    std::memset(block, 0, 64);
    context->messageBlockIndex = 0;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->computed = true;
    return true;
}

}  // namespace tw
