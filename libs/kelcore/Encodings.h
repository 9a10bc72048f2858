// Base64 text and MD5 and SHA-1 digests of strings and files, as the encoding built-ins give them:
// always text, digests as lower-case hexadecimal. A string's bytes are its UTF-8 bytes up to its
// first zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/DigestText.h"

namespace tw {

std::string Base64EncodeText(std::string_view bytes);
// The bytes decoded from the text's start up to the first "=" or character outside the alphabet,
// cut at their first zero byte.
std::string Base64DecodeText(std::string_view text);

// The string as 16-bit units, little-endian, two bytes a unit: a code point below 0x10000 is one
// unit, a larger one two units, its low 16 bits and then the rest (not a surrogate pair).
std::string UnicodeUnitBytes(std::string_view utf8);

// The digest of a file looked up in the save area, then in the bundle; empty when it is in
// neither.
std::string FileDigestHex(DigestKind kind, const char* name);

}  // namespace tw
