#include "base/Crc32.h"

#include <zlib.h>

#include <cstring>

namespace tw {

static_assert(sizeof(z_crc_t) == sizeof(uint32_t));

void Crc32InitTable() {}

const uint32_t* Crc32Table() { return reinterpret_cast<const uint32_t*>(get_crc_table()); }

// zlib keeps the usual, inverted form: the register is its complement before and after.
uint32_t Crc32Continue(uint32_t crc, const void* bytes, size_t count) {
    if (count == 0) return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc, static_cast<const Bytef*>(bytes), count));
}

uint32_t Crc32Bytes(const void* bytes, int32_t count) {
    if (count <= 0) return 0xFFFFFFFFu;
    return Crc32Continue(0xFFFFFFFFu, bytes, static_cast<size_t>(count));
}

uint32_t Crc32String(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    return Crc32Continue(0xFFFFFFFFu, text, std::strlen(text));
}

}  // namespace tw
