#include "base/Crc32.h"

#include <cstring>

namespace tw {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t entry = i;
        for (int bit = 0; bit < 8; ++bit) entry = (entry & 1) ? (entry >> 1) ^ 0xEDB88320u : entry >> 1;
        table[i] = entry;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

uint32_t Update(uint32_t crc, const unsigned char* p, const unsigned char* end) {
    for (; p != end; ++p) crc = kTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

void Crc32InitTable() {}

const std::array<uint32_t, 256>& Crc32Table() { return kTable; }

uint32_t Crc32Bytes(const void* bytes, int32_t count) {
    if (count <= 0) return 0xFFFFFFFFu;
    const auto* p = static_cast<const unsigned char*>(bytes);
    return Update(0xFFFFFFFFu, p, p + count);
}

uint32_t Crc32String(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    return Update(0xFFFFFFFFu, p, p + std::strlen(text));
}

}  // namespace tw
