#pragma once

#include <cstdint>

// MD5 message digest. After MD5_Final the 16 digest bytes are in `digest`.
namespace tw {

struct MD5Context {
    uint32_t bitCount[2];  // low word first
    uint32_t state[4];
    unsigned char block[64];
    unsigned char digest[16];
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, uint32_t length);
void MD5_Final(MD5Context* context);

}  // namespace tw
