#pragma once

#include <nettle/sha1.h>

#include <cstdint>

// SHA-1 message digest over nettle's. After a successful SHA1_Result the digest is the five
// words of `intermediateHash`, first word first.
namespace tw {

struct SHA1Context {
    sha1_ctx core;
    uint32_t intermediateHash[5];
    uint32_t lengthLow;  // message length in bits, counted here for the 2^64-bit limit
    uint32_t lengthHigh;
    bool computed;
    bool corrupted;
};

void SHA1_Reset(SHA1Context* context);

// Input after SHA1_Result, or a message longer than 2^64 bits, marks the context corrupted.
void SHA1_Input(SHA1Context* context, const void* bytes, int32_t length);

// Pads the message once; false when the context is corrupted.
bool SHA1_Result(SHA1Context* context);

}  // namespace tw
