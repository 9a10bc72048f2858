#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 over the reflected polynomial 0xEDB88320, register preset to 0xFFFFFFFF and
// no final inversion: the result is the bitwise complement of the usual CRC-32
// ("123456789" gives 0x340BC6D9). Stored hashes depend on this form. zlib computes it.

namespace tw {

// zlib's table needs no set-up; this stays for the start-up code that calls it and does nothing.
void Crc32InitTable();

// The 256 entries of the byte table.
const uint32_t* Crc32Table();

// 0xFFFFFFFF when count <= 0.
uint32_t Crc32Bytes(const void* bytes, int32_t count);

// Over the bytes before the terminator; 0xFFFFFFFF for null.
uint32_t Crc32String(const char* text);

// Continues a register `crc` (0xFFFFFFFF to start) over more bytes.
uint32_t Crc32Continue(uint32_t crc, const void* bytes, size_t count);

}  // namespace tw
