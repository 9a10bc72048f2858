#include "base/Md5.h"

#include <cstring>

namespace tw {

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

#define TW_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define TW_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define TW_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define TW_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define TW_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (t);    \
    (a) = Rotl((a), (s)) + (b)

// Processes whole 64-byte blocks.
void Transform(uint32_t state[4], const unsigned char* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadLE(data + 4 * i);
        const uint32_t sa = a, sb = b, sc = c, sd = d;

        TW_MD5_STEP(TW_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
        TW_MD5_STEP(TW_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
        TW_MD5_STEP(TW_MD5_F, c, d, a, b, x[2], 0x242070db, 17);
        TW_MD5_STEP(TW_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
        TW_MD5_STEP(TW_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
        TW_MD5_STEP(TW_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
        TW_MD5_STEP(TW_MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
        TW_MD5_STEP(TW_MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
        TW_MD5_STEP(TW_MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
        TW_MD5_STEP(TW_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
        TW_MD5_STEP(TW_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
        TW_MD5_STEP(TW_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
        TW_MD5_STEP(TW_MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
        TW_MD5_STEP(TW_MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
        TW_MD5_STEP(TW_MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
        TW_MD5_STEP(TW_MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

        TW_MD5_STEP(TW_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
        TW_MD5_STEP(TW_MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
        TW_MD5_STEP(TW_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
        TW_MD5_STEP(TW_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        TW_MD5_STEP(TW_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
        TW_MD5_STEP(TW_MD5_G, d, a, b, c, x[10], 0x02441453, 9);
        TW_MD5_STEP(TW_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
        TW_MD5_STEP(TW_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        TW_MD5_STEP(TW_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
        TW_MD5_STEP(TW_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
        TW_MD5_STEP(TW_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
        TW_MD5_STEP(TW_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
        TW_MD5_STEP(TW_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
        TW_MD5_STEP(TW_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        TW_MD5_STEP(TW_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
        TW_MD5_STEP(TW_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        TW_MD5_STEP(TW_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
        TW_MD5_STEP(TW_MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
        TW_MD5_STEP(TW_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
        TW_MD5_STEP(TW_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
        TW_MD5_STEP(TW_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
        TW_MD5_STEP(TW_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        TW_MD5_STEP(TW_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        TW_MD5_STEP(TW_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
        TW_MD5_STEP(TW_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
        TW_MD5_STEP(TW_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
        TW_MD5_STEP(TW_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
        TW_MD5_STEP(TW_MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
        TW_MD5_STEP(TW_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
        TW_MD5_STEP(TW_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
        TW_MD5_STEP(TW_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        TW_MD5_STEP(TW_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

        TW_MD5_STEP(TW_MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
        TW_MD5_STEP(TW_MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
        TW_MD5_STEP(TW_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
        TW_MD5_STEP(TW_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
        TW_MD5_STEP(TW_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
        TW_MD5_STEP(TW_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        TW_MD5_STEP(TW_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
        TW_MD5_STEP(TW_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
        TW_MD5_STEP(TW_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        TW_MD5_STEP(TW_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        TW_MD5_STEP(TW_MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
        TW_MD5_STEP(TW_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
        TW_MD5_STEP(TW_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
        TW_MD5_STEP(TW_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
        TW_MD5_STEP(TW_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        TW_MD5_STEP(TW_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef TW_MD5_F
#undef TW_MD5_G
#undef TW_MD5_H
#undef TW_MD5_I
#undef TW_MD5_STEP

}  // namespace

void MD5_Init(MD5Context* context) {
    std::memset(context, 0, sizeof(*context));
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* context, const void* bytes, uint32_t length) {
    if (length == 0) return;
    const auto* in = static_cast<const unsigned char*>(bytes);
    const uint32_t used = (context->bitCount[0] >> 3) & 63;
    const uint32_t lowBits = length << 3;
    context->bitCount[0] += lowBits;
    if (context->bitCount[0] < lowBits) ++context->bitCount[1];
    context->bitCount[1] += length >> 29;

    size_t left = length;
    if (used != 0) {
        const size_t room = 64 - used;
        if (left < room) {
            std::memcpy(context->block + used, in, left);
            return;
        }
        std::memcpy(context->block + used, in, room);
        Transform(context->state, context->block, 1);
        in += room;
        left -= room;
    }
    Transform(context->state, in, left / 64);
    in += left & ~size_t{63};
    left &= 63;
    if (left) std::memcpy(context->block, in, left);
}

void MD5_Final(MD5Context* context) {
    unsigned char tail[8];
    for (int i = 0; i < 4; ++i) {
        tail[i] = static_cast<unsigned char>(context->bitCount[0] >> (8 * i));
        tail[4 + i] = static_cast<unsigned char>(context->bitCount[1] >> (8 * i));
    }
    const uint32_t used = (context->bitCount[0] >> 3) & 63;
    static const unsigned char kPadding[64] = {0x80};
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    MD5_Update(context, kPadding, padLength);
    MD5_Update(context, tail, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) context->digest[4 * i + j] = static_cast<unsigned char>(context->state[i] >> (8 * j));
    }
}

}  // namespace tw
