#pragma once

#include <nettle/md5.h>

#include <cstdint>

// MD5 message digest over nettle's. After MD5_Final the 16 digest bytes are in `digest`.
namespace tw {

struct MD5Context {
    md5_ctx core;
    unsigned char digest[16];
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, uint32_t length);
void MD5_Final(MD5Context* context);

}  // namespace tw
