#pragma once

#include <cstddef>
#include <cstdint>

// Byte-level helpers for zero-terminated UTF-8 text. None of them validates its
// input; each does something defined with any bytes and never reads past the
// terminating zero.
//
// Decoding, from the lead byte b:
//   00-7F          1 byte, the code point is b
//   C0-DF          2 bytes: (b & 0x1F) << 6 | (b1 & 0x3F)
//   E0-EF          3 bytes: (b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)
//   F0-F7          4 bytes: (b & 0x07) << 18 | ... | (b3 & 0x3F)
// The following bytes are not checked, except that a zero ends the text:
//   - a sequence cut short by the terminating zero decodes as U+FFFD and spans only
//     the bytes before the zero, so a walk stops on the terminator;
//   - a byte that cannot lead a sequence (a stray continuation byte 80-BF, or F8-FF)
//     decodes as U+FFFD and spans exactly one byte.
// The terminator itself is an ordinary one-byte code point 0.

namespace tw {

constexpr uint32_t kUtf8Replacement = 0xFFFD;

// The code point at p; p does not move.
uint32_t Utf8DecodeAt(const char* p);

// The code point at cursor; the cursor moves past its sequence.
uint32_t Utf8DecodeNext(const char*& cursor);

// Bytes spanned by the sequence at p (1 to 4), as Utf8DecodeNext steps.
int Utf8SequenceLength(const char* p);

void Utf8Advance(const char*& cursor);

// 1 below 0x80, 2 below 0x800, 3 up to 0xFFFF, 4 above.
int Utf8EncodedLength(uint32_t codePoint);

// Writes the code point's bytes at cursor and moves past them. Nothing is checked:
// surrogates and values above 0x10FFFF use the same patterns (bits above 20 are lost).
void Utf8EncodeNext(char*& cursor, uint32_t codePoint);

// Bytes before the terminator that are not continuation bytes (10xxxxxx): the
// code-point count of valid UTF-8.
int32_t Utf8Length(const char* text);
int32_t Utf8LengthAndBytes(const char* text, size_t& byteCount);

// Compares at most n code points. 0 when n are equal, when both texts end together
// first, or when n <= 0; otherwise a's code point minus b's at the first difference,
// the end of a text counting as 0.
int32_t Utf8CompareN(const char* a, const char* b, int32_t n);

// As Utf8CompareN over whole texts, with code points equal when their simple
// lower-case forms are. The result is the difference of the raw code points.
int32_t Utf8CompareCaseless(const char* a, const char* b);

// The first code-point position of haystack where needle starts, or null. An empty
// needle is found at the start of a non-empty haystack; an empty haystack has none.
const char* Utf8Find(const char* haystack, const char* needle);

// The last position in text (its terminator included) holding the ASCII character
// c1 or c2, or null. Bytes are compared, so no part of a multi-byte sequence (nor an
// over-long form of c1 or c2) ever matches.
const char* Utf8FindLastOf(const char* text, char c1, char c2);

// Whether the code point at p is Unicode white space (the set that the string
// built-ins trim, with U+180E, U+200B-U+200D, U+2060 and U+FEFF).
bool Utf8IsSpace(const char* p);

}  // namespace tw
