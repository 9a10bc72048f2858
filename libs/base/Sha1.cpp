/*
 * Keeps a 64-bit count of message bits beside nettle's hashing state, so that input after the
 * digest, or past what the count can hold, marks the context as corrupted. A context must go
 * through SHA1_Reset before its first input.
 */
#include "base/Sha1.h"

#include <cstring>

namespace tw {

void SHA1_Reset(SHA1Context* context) {
    std::memset(context, 0, sizeof(*context));
    sha1_init(&context->core);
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
    // The count is split over two words: 2^29 bytes are 2^32 bits, stored as high 1 and low 0.
    context->lengthLow = static_cast<uint32_t>(total);
    context->lengthHigh = static_cast<uint32_t>(total >> 32);
    sha1_update(&context->core, static_cast<size_t>(length), static_cast<const uint8_t*>(bytes));
}

bool SHA1_Result(SHA1Context* context) {
    if (context->corrupted) return false;
    // nettle resets its state when it gives a digest, so a repeated call must keep the words
    // already stored.
    if (context->computed) return true;
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context->core, sizeof digest, digest);
    for (int i = 0; i < 5; ++i) {
        const uint8_t* p = digest + 4 * i;
        context->intermediateHash[i] =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    }
    // The message is no longer needed once digested.
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->computed = true;
    return true;
}

}  // namespace tw
