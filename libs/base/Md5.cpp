#include "base/Md5.h"

#include <cstring>

namespace tw {

void MD5_Init(MD5Context* context) {
    std::memset(context, 0, sizeof(*context));
    md5_init(&context->core);
}

void MD5_Update(MD5Context* context, const void* bytes, uint32_t length) {
    if (length == 0) return;
    md5_update(&context->core, length, static_cast<const uint8_t*>(bytes));
}

// nettle starts the context afresh after a digest, as MD5_Init would.
void MD5_Final(MD5Context* context) { md5_digest(&context->core, sizeof context->digest, context->digest); }

}  // namespace tw
