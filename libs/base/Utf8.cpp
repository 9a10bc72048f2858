/*
 * Walks, measures, compares, searches and writes zero-terminated UTF-8. Decode settles both the
 * value and the span of a sequence, and the stepping, comparing and forward-searching functions
 * rest on it. Utf8LengthAndBytes and Utf8FindLastOf look at raw bytes instead, so on malformed
 * text their view can differ from that of the walkers.
 */
#include "base/Utf8.h"

#include <utf8proc.h>

#include <cstring>

namespace tw {

namespace {

struct Sequence {
    uint32_t codePoint;
    int length;
};

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The one decoder behind every walker, so that all of them agree on how far a
// sequence reaches. Reads stop at the first zero byte.
Sequence Decode(const unsigned char* p) {
    const uint32_t lead = p[0];
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xC0 || lead >= 0xF8) return {kUtf8Replacement, 1};

    const int length = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
    // The shift leaves only the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC starts as 0x2, grows to 0x82 and ends as 0x20AC.
    uint32_t codePoint = lead & (0xFFu >> (length + 1));
    for (int i = 1; i < length; ++i) {
        // Tested before any later byte is read. E2 82 00 gives length 2, which leaves a walker on
        // the zero.
        if (p[i] == 0) return {kUtf8Replacement, i};
        codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    return {codePoint, length};
}

int32_t DifferenceOf(uint32_t a, uint32_t b) {
    // Decoded values stay below 2^21, so the difference fits.
    return static_cast<int32_t>(a) - static_cast<int32_t>(b);
}

uint32_t SimpleLower(uint32_t codePoint) {
    // Four-byte forms can decode up to 0x1FFFFF; values beyond Unicode stay as they are and are
    // not handed to utf8proc.
    if (codePoint > 0x10FFFF) return codePoint;
    return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(codePoint)));
}

// Code points as the walkers see them; equals Utf8Length for valid UTF-8.
int32_t CountSequences(const char* text) {
    uint32_t count = 0;
    for (const char* p = text; *p != 0; Utf8Advance(p)) ++count;
    return static_cast<int32_t>(count);
}

}  // namespace

uint32_t Utf8DecodeAt(const char* p) { return Decode(Bytes(p)).codePoint; }

uint32_t Utf8DecodeNext(const char*& cursor) {
    const Sequence s = Decode(Bytes(cursor));
    cursor += s.length;
    return s.codePoint;
}

int Utf8SequenceLength(const char* p) { return Decode(Bytes(p)).length; }

// The terminator has length 1, so a loop must test for zero before it advances, or it steps
// outside the text.
void Utf8Advance(const char*& cursor) { cursor += Utf8SequenceLength(cursor); }

int Utf8EncodedLength(uint32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint <= 0xFFFF) return 3;
    return 4;
}

// The caller provides room for up to four bytes and adds any terminating zero itself.
void Utf8EncodeNext(char*& cursor, uint32_t codePoint) {
    auto put = [&cursor](uint32_t byte) { *cursor++ = static_cast<char>(byte & 0xFF); };
    switch (Utf8EncodedLength(codePoint)) {
        case 1: put(codePoint); break;
        case 2:
            put(0xC0 | ((codePoint >> 6) & 0x1F));
            put(0x80 | (codePoint & 0x3F));
            break;
        case 3:
            put(0xE0 | ((codePoint >> 12) & 0x0F));
            put(0x80 | ((codePoint >> 6) & 0x3F));
            put(0x80 | (codePoint & 0x3F));
            break;
        default:
            put(0xF0 | ((codePoint >> 18) & 0x07));
            put(0x80 | ((codePoint >> 12) & 0x3F));
            put(0x80 | ((codePoint >> 6) & 0x3F));
            put(0x80 | (codePoint & 0x3F));
            break;
    }
}

int32_t Utf8LengthAndBytes(const char* text, size_t& byteCount) {
    const unsigned char* p = Bytes(text);
    size_t leads = 0;
    size_t i = 0;
    for (; p[i] != 0; ++i) {
        // The bytes 61 E2 82 AC give 2 leads and a byteCount of 4.
        if (!IsContinuation(p[i])) ++leads;
    }
    byteCount = i;
    return static_cast<int32_t>(leads);
}

int32_t Utf8Length(const char* text) {
    size_t bytes = 0;
    return Utf8LengthAndBytes(text, bytes);
}

int32_t Utf8CompareN(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t ca = Utf8DecodeNext(a);
        const uint32_t cb = Utf8DecodeNext(b);
        if (ca != cb) return DifferenceOf(ca, cb);
        // Both are zero here, so both texts ended together. Another round would read past the
        // terminators.
        if (ca == 0) return 0;
    }
    return 0;
}

int32_t Utf8CompareCaseless(const char* a, const char* b) {
    for (;;) {
        const uint32_t ca = Utf8DecodeNext(a);
        const uint32_t cb = Utf8DecodeNext(b);
        // Only 0 lowers to 0, so the end of one text always differs from the other.
        if (ca != cb && SimpleLower(ca) != SimpleLower(cb)) return DifferenceOf(ca, cb);
        // Equal zeros end the loop before either cursor is used beyond its terminator.
        if (ca == 0) return 0;
    }
}

const char* Utf8Find(const char* haystack, const char* needle) {
    // Counted in walker steps because Utf8CompareN counts that way. For a needle of one stray byte
    // 80, Utf8Length gives 0, and comparing 0 code points would match at any position.
    const int32_t needleLength = CountSequences(needle);
    for (const char* p = haystack; *p != 0; Utf8Advance(p)) {
        if (Utf8CompareN(p, needle, needleLength) == 0) return p;
    }
    return nullptr;
}

const char* Utf8FindLastOf(const char* text, char c1, char c2) {
    // Every byte of a multi-byte sequence is 0x80 or above, so comparing bytes finds
    // exactly the ASCII characters; an over-long form of one is not taken for it.
    const char* p = text + std::strlen(text);
    for (;;) {
        if (*p == c1 || *p == c2) return p;
        // Comes after the comparison and before the step back, so the first byte is still examined
        // and p never moves below text.
        if (p == text) return nullptr;
        --p;
    }
}

bool Utf8IsSpace(const char* p) {
    // Works on the decoded value, so the over-long pair C0 A0 counts as a space (0x20), whereas
    // Utf8FindLastOf would not match it.
    const uint32_t c = Utf8DecodeAt(p);
    if (c <= 0x7F) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    if (c >= 0x2000 && c <= 0x200D) return true;
    switch (c) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x180E:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x2060:
        case 0x3000:
        case 0xFEFF: return true;
        default: return false;
    }
}

}  // namespace tw
