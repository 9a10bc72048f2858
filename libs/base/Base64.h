#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Base64 with the standard alphabet and "=" padding.
namespace tw {

// Writes the text of `length` bytes and a zero byte; `output` needs 4 * ceil(length / 3) + 1
// bytes. A length of 0 or less writes only the zero byte.
void Base64Encode(const unsigned char* bytes, int32_t length, char* output);

// Decodes from the start of `text` up to the first "=", the first character outside the
// alphabet, or the end. A final group of 2 or 3 characters gives 1 or 2 bytes, a lone final
// character nothing. Nothing is ever written at or past output + capacity; with `terminate`
// a zero byte follows the decoded bytes when there is room for it. Returns the bytes decoded.
size_t Base64Decode(const char* text, size_t capacity, unsigned char* output, bool terminate);

// The text of all of `bytes`, without a terminator.
std::string Base64Text(std::string_view bytes);

// Decodes `text` as Base64Decode does; the result is the decoded bytes up to the first zero byte.
std::string Base64DecodeUpToZero(std::string_view text);

// The number of bytes Base64Decode gives for a well-formed text, with or without its padding.
int32_t Base64DecodedLength(const char* text);

}  // namespace tw
