// Maps saved so that only the machine that saved them reads them back: the map's compact JSON text
// with its zero byte, base64-encoded, behind a header of 80 lower-case hexadecimal characters drawn
// from the machine's identifier. A load refuses (-1) a text whose header differs, so a file made
// elsewhere or altered at its start; what follows the header is read as far as it decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "twvm/Value.h"

namespace tw {

class CDS_Map;

constexpr size_t kSecureHeaderLength = 80;

// The header of this machine, made afresh on each call.
std::string SecureSaveHeader();
// The header of a machine with this identifier.
std::string SecureSaveHeaderFor(std::string_view machineId);

// The header and the base64 form of the map's JSON text with its zero byte.
std::string SecureSaveText(CDS_Map* map);

// The map that base64 text after a matching header makes (json_decode of the decoded text).
twval SecureLoadBody(std::string_view base64);

// 0, or -1 when the file could not be written.
double SecureSaveFile(CDS_Map* map, const char* name);
// A new map, or -1 for a missing file or a header that is not this machine's.
twval SecureLoadFile(const char* name);

// Writes the secure text at the buffer's cursor as one buffer_text value and returns the write's
// code; raises "Illegal Buffer Index %d" for an index that names no buffer.
double SecureSaveBuffer(CDS_Map* map, int32_t index);
// Reads a secure text from the buffer's cursor on: the header, then the size of the buffer less
// the header's length (a buffer that does not wrap stops at its end). -1 for an index that names
// no buffer or a header that is not this machine's.
twval SecureLoadBuffer(int32_t index);

}  // namespace tw
