// The operations of a buffer that work on byte ranges: copies, files, base64, digests, compression.
#include <algorithm>
#include <cstring>

#include "base/buffer/IBuffer.h"

namespace tw {

bool IBuffer::Load(const char*, int32_t, int32_t, int32_t) { return false; }
std::string IBuffer::EncodeBase64(int32_t, int32_t) { return {}; }
bool IBuffer::DecodeBase64(const char*, int32_t, int32_t) { return false; }
std::string IBuffer::MD5(int32_t, int32_t) { return {}; }
std::string IBuffer::SHA1(int32_t, int32_t) { return {}; }
uint32_t IBuffer::CRC32(int32_t, int32_t) { return 0xFFFFFFFFu; }
void IBuffer::CopyTo(int32_t, int32_t, IBuffer*, int32_t) {}
unsigned char* IBuffer::Compress(int32_t, int32_t, int32_t* outLength) {
    *outLength = 0;
    return nullptr;
}
unsigned char* IBuffer::Decompress(int32_t* outLength) {
    *outLength = 0;
    return nullptr;
}

int32_t CopyIntoBuffer(IBuffer*, const void*, int32_t, int32_t, int32_t, int32_t, bool, bool, bool) { return -1; }
int32_t CopyIntoMemory(void*, int32_t, const void*, int32_t, int32_t, int32_t, int32_t, bool, bool) { return -1; }

}  // namespace tw
