/*
 * Decodes and encodes percent escapes over a string's UTF-8 bytes and defines the four global
 * functions that do so. Each function first copies the text of its first argument into a local
 * buffer. The two decoders go through Decode to URIDecodeText and differ only in the set of
 * characters whose escapes survive; the two encoders pass the text to PercentEncode with different
 * sets. A malformed escape raises a URIError, so a partly decoded text is never returned.
 */
#include "twvm/JS_Uri.h"

#include <cstring>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/NumberText.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Escapes decodeURI leaves as written.
constexpr const char kUriReserved[] = ";/?:@&=+$,#";

[[noreturn]] void ThrowURIError(const char* message) { RaiseErrorOfKind(kURIError, message); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of the two hexadecimal digits at p, or -1.
int HexByte(const char* p) {
    // Reads two characters unchecked, so the caller must know that both are there. "41" gives 4 *
    // 16 + 1 = 65.
    int high = HexDigit(p[0]);
    int low = HexDigit(p[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool InSet(const char* set, uint32_t byte) {
    // strchr would find the terminator: byte 0 is handled by the callers.
    return byte != 0 && byte < 0x80 && std::strchr(set, static_cast<int>(byte)) != nullptr;
}

// The text is copied into the caller's storage, so the view does not depend on the converted
// string staying alive. It does depend on storage, which must outlive it.
std::string_view ArgumentText(int32_t argc, twval* argv, std::string& storage) {
    const VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    storage.assign(s->Text(), s->Length());
    return storage;
}

twval Decode(int32_t argc, twval* argv, const char* keep) {
    std::string text;
    std::string decoded = URIDecodeText(ArgumentText(argc, argv, text), keep);
    // The result is read as a zero-terminated text: a decoded byte 0 ends it.
    return BoxCString(decoded.c_str());
}

twval DecodeURI(twval, twval, int32_t argc, twval* argv) { return Decode(argc, argv, kUriReserved); }
twval DecodeURIComponent(twval, twval, int32_t argc, twval* argv) { return Decode(argc, argv, ""); }

twval EncodeURI(twval, twval, int32_t argc, twval* argv) {
    std::string text;
    return PercentEncode(ArgumentText(argc, argv, text), kUriUnescapedWithReserved);
}

twval EncodeURIComponent(twval, twval, int32_t argc, twval* argv) {
    std::string text;
    return PercentEncode(ArgumentText(argc, argv, text), kUriUnescaped);
}

}  // namespace

std::string URIDecodeText(std::string_view text, const char* keep) {
    const size_t n = text.size();
    const char* p = text.data();
    std::string out;
    // The output never outgrows the input: an escape either shrinks to its byte or is copied
    // unchanged.
    out.reserve(n < 16 ? 16 : n);
    size_t i = 0;
    while (i < n) {
        if (p[i] != '%') {
            out.push_back(p[i]);
            i++;
            continue;
        }
        // Both digits must exist: "%4" has n = 2 and fails at i = 0, while "%41" has n = 3 and
        // passes.
        if (i + 2 >= n) ThrowURIError("URI Decode found incomplete escape at end of string");
        int b = HexByte(p + i + 1);
        if (b < 0) ThrowURIError("URI Decode found broken escape sequence");
        if (b < 0x80) {
            // A kept escape is copied from the input, so its digits keep their case: decodeURI
            // leaves "%2f" alone but turns "%41" into "A".
            if (InSet(keep, static_cast<uint32_t>(b)))
                out.append(p + i, 3);
            else
                out.push_back(static_cast<char>(b));
            i += 3;
            continue;
        }
        // 0x80 to 0xBF are continuation bytes and cannot begin a sequence; from 0xF8 on there is
        // no lead byte of up to four bytes.
        if (!(b & 0x40) || b >= 0xF8) ThrowURIError("URI Decode found illegal UTF-8 sequence in input");
        // The lead byte's high bits give the length: 0xC3 starts 2 bytes, 0xE2 starts 3 and 0xF0
        // starts 4.
        size_t k = !(b & 0x20) ? 2 : !(b & 0x10) ? 3 : 4;
        // Checks the room for all k escapes at once, so the loop below can read without further
        // checks: "%C3%A9" needs index 5 and has n = 6.
        if (i + 3 * k - 1 >= n) ThrowURIError("URI Decode found illegal UTF-8 sequence in input #2");

        uint32_t bytes[4] = {static_cast<uint32_t>(b), 0, 0, 0};
        for (size_t m = 1; m < k; m++) {
            const char* e = p + i + 3 * m;
            if (e[0] != '%') ThrowURIError("URI Decode expected % character");
            int t = HexByte(e + 1);
            if (t < 0) ThrowURIError("URI Decode found broken escape sequence #2");
            if ((t & 0xC0) != 0x80) ThrowURIError("URI Decode found broken UTF-8 sequence #3");
            bytes[m] = static_cast<uint32_t>(t);
        }

        // Overlong forms are not refused; one that stands for a kept character stays as written.
        bool kept = false;
        if (k < 4) {
            // "%C3%A9" gives (3 << 6) | 0x29 = 0xE9, which is not kept and is decoded. "%C0%AF"
            // gives 0x2F, a slash, which decodeURI keeps.
            uint32_t cp = k == 2 ? ((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F)
                                 : ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
            // A sequence that yields 0 stays as written whatever the set, and InSet never matches
            // 0, so it is tested separately.
            kept = cp < 255 && (cp == 0 || InSet(keep, cp));
        }
        if (kept)
            out.append(p + i, 3 * k);
        else
            for (size_t m = 0; m < k; m++) out.push_back(static_cast<char>(bytes[m]));
        i += 3 * k;
    }
    return out;
}

void RegisterUriFunctions(VXObjectBase* global) {
    struct Entry {
        const char* name;
        NativeFunction function;
    };
    static const Entry kEntries[] = {
        {"decodeURI", DecodeURI},
        {"decodeURIComponent", DecodeURIComponent},
        {"encodeURI", EncodeURI},
        {"encodeURIComponent", EncodeURIComponent},
    };
    // The entry's name serves both as the property key and as the name given to the function.
    for (const Entry& e : kEntries)
        DefineNativeFunction(global, InternAtom(e.name), e.function, 1, e.name, kAttrHidden);
}

}  // namespace tw
