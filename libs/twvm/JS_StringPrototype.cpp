// String.prototype's members that work on the text itself (the pattern members live in JS_StringPatterns.cpp).
#include <utf8proc.h>

#include <base/Utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/ElementAccess.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HeldValues.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The largest text that repeat, concat and the padding members build: as much as + joins.
constexpr int64_t kMaxStringBytes = VXString::kMaxLength;
// Shared by the concat, padding and repeat checks, each of which throws before its result is
// allocated.
constexpr const char* kTooLong = "Invalid string length";

twval Arg(int32_t argc, const twval* argv, int32_t i) { return ArgOrUndefined(argc, argv, i); }
twval NewString(std::string&& s) { return BoxLeaf(VXString::FromStdString(std::move(s))); }
// Borrows the leaf's bytes without copying, so the view is good only while the string is alive.
std::string_view View(const VXString* s) { return {s->Text(), s->Length()}; }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }
// A negative relative position counts from the end.
int64_t RelativePosition(int64_t v, int64_t length) { return v < 0 ? std::max(length + v, int64_t{0}) : std::min(v, length); }

// Keeps the texts a member converted alive while later conversions may run script code.
struct HeldTexts {
    // values is declared before hold, so both slots are filled when hold gets their address. The
    // second slot stays undefined until Add.
    explicit HeldTexts(VXString* first) : values{BoxLeaf(first), kUndefined}, hold(values, 2) {}
    // There is one free slot: a second call would replace the text added first, which would then
    // no longer be held.
    void Add(VXString* second) { values[1] = BoxLeaf(second); }
    twval values[2];
    HeldValues hold;
};

// Serves both toString and valueOf. A string is its own value; an object gives the converted text
// of its [[StringData]] property, or a fixed placeholder text when that property is unset.
twval ThisStringValue(twval self, twval, int32_t, twval*) {
    if (ValueIsString(self)) return self;
    VXObjectBase* o = ExpectObject(self, "expected object");
    const twval data = o->GetPropertyByName("[[StringData]]");
    if (data == kUnset) return BoxCString("[[unknown]]");
    return BoxLeaf(JS_ToString(data));
}

twval CharAt(twval self, twval, int32_t argc, twval* argv) {
    // When the shortcut succeeds it has filled in unit and nothing more is needed. Otherwise the
    // general path below converts this and the position itself.
    if (uint8_t unit; JS_AsciiUnitAt(self, argc, argv, &unit)) return StringOfUnit(unit);
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    // Converting the position may run script code, so s has to be held before this call.
    const int64_t pos = JS_ToInteger(Arg(argc, argv, 0));
    // Positions count UTF-16 units, not the bytes of the stored UTF-8: "é!" has 2 units in 3
    // bytes, so position 2 is already out of range and gives the empty string.
    if (pos < 0 || pos >= Utf16Length(s)) return BoxLeaf(VXString::Empty());
    return StringOfUnit(Utf16UnitAt(s, pos));
}


twval CodePointAt(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    const int64_t pos = JS_ToInteger(Arg(argc, argv, 0));
    // An out-of-range position gives undefined here, where charAt gives the empty string and
    // charCodeAt gives NaN.
    if (pos < 0 || pos >= Utf16Length(s)) return kUndefined;
    return BoxDouble(Utf16UnitAt(s, pos));
}

twval Concat(twval self, twval, int32_t argc, twval* argv) {
    // Every argument is converted first, held while later conversions may run script code, so the
    // length is known before anything is copied.
    std::vector<twval> texts(static_cast<size_t>(argc) + 1, kUndefined);
    // The vector already has its full size, one slot for this and one for each argument, and must
    // not grow later: hold was given a pointer to its elements.
    HeldValues hold(texts.data(), texts.size());
    VXString* s = RequireStringThis(self);
    texts[0] = BoxLeaf(s);
    size_t total = s->Length();
    for (int32_t i = 0; i < argc; i++) {
        VXString* piece = JS_ToString(argv[i]);
        texts[static_cast<size_t>(i) + 1] = BoxLeaf(piece);
        total += piece->Length();
        // Checked after each piece, so the sum cannot run far past the limit, and arguments after
        // the one that exceeds it are not converted.
        if (total > static_cast<size_t>(kMaxStringBytes)) JS_ThrowRangeError(kTooLong);
    }
    std::string out;
    out.reserve(total);
    // Each slot holds a string by now: slot 0 is this and slot i + 1 is argument i, so the pieces
    // come out in call order.
    for (const twval& text : texts) out.append(View(ValueToStringLeaf(text)));
    return NewString(std::move(out));
}

// Whether t's units equal s's at k.
bool UnitsMatchAt(const C_UTF16String& s, const C_UTF16String& t, int64_t k) {
    // There is no bounds check here: the caller must keep k at 0 or more and k + t.count within
    // s.count. The loops of IndexOf and LastIndexOf both do.
    return std::memcmp(s.units + k, t.units, static_cast<size_t>(t.count) * sizeof(uint16_t)) == 0;
}

twval IndexOf(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    VXString* searchText = JS_ToString(Arg(argc, argv, 0));
    held.Add(searchText);
    // A negative position searches from the beginning. The conversion may run script code, which
    // is why both texts are held by now.
    const int64_t start = std::max<int64_t>(0, argc < 2 ? 0 : JS_ToInteger(argv[1]));
    // In plain ASCII a byte offset is also the UTF-16 index, so the stored bytes can be searched
    // directly and the offset returned as it is.
    if (s->IsPlainAscii() && searchText->IsPlainAscii()) {
        const int64_t length = static_cast<int64_t>(s->Length());
        // From the end onwards only an empty text can be found, and it is found at the length:
        // "abc".indexOf("", 9) gives 3.
        if (start >= length) return BoxDouble(searchText->Length() == 0 ? static_cast<double>(length) : -1);
        const size_t found = View(s).find(View(searchText), static_cast<size_t>(start));
        return BoxDouble(found == std::string_view::npos ? -1 : static_cast<double>(found));
    }
    // Other text is expanded to UTF-16 units, because the result must count units and a UTF-8 byte
    // offset would be too large after any non-ASCII character.
    C_UTF16String units(s->Text());
    C_UTF16String t(searchText->Text());
    if (t.count == 0) return BoxDouble(static_cast<double>(std::min<int64_t>(start, units.count)));
    // The last start tried is the one where the search text still fits: with 5 units and a search
    // text of 2, k stops at 3. A longer search text never enters the loop.
    for (int64_t k = start; k + t.count <= units.count; k++)
        if (UnitsMatchAt(units, t, k)) return BoxDouble(static_cast<double>(k));
    return BoxDouble(-1);
}

twval LastIndexOf(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    VXString* searchText = JS_ToString(Arg(argc, argv, 0));
    held.Add(searchText);
    // The search starts at the position argument, the text's end by default; a negative position
    // finds nothing, even an empty text.
    int64_t from = INT64_MAX;
    // A position that converts to NaN, such as undefined, leaves from at its maximum, so the whole
    // text is searched.
    if (argc >= 2 && !std::isnan(JS_ToNumber(argv[1]))) from = JS_ToInteger(argv[1]);
    if (from < 0) return BoxDouble(-1);
    if (s->IsPlainAscii() && searchText->IsPlainAscii()) {
        // Cut to the length while still signed; the check above has ruled out negative values, so
        // the cast to size_t keeps the value.
        const size_t start = static_cast<size_t>(std::min<int64_t>(from, static_cast<int64_t>(s->Length())));
        // rfind returns the last match that begins at or before start: for "abcabc" and "abc" with
        // position 2 it gives 0, with position 3 it gives 3.
        const size_t found = View(s).rfind(View(searchText), start);
        return BoxDouble(found == std::string_view::npos ? -1 : static_cast<double>(found));
    }
    C_UTF16String units(s->Text());
    C_UTF16String t(searchText->Text());
    // When the search text is longer than the text, k starts negative and the result is -1. An
    // empty search text matches at the first k tried, the smaller of from and the length.
    for (int64_t k = std::min<int64_t>(from, units.count - t.count); k >= 0; k--)
        if (UnitsMatchAt(units, t, k)) return BoxDouble(static_cast<double>(k));
    return BoxDouble(-1);
}

twval LocaleCompare(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    // The order is that of the UTF-8 bytes, which is code point order and knows no locale: "é"
    // sorts after "z". The argument's text needs no hold, as no conversion follows it.
    const int c = std::strcmp(s->Text(), JS_ToString(Arg(argc, argv, 0))->Text());
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return BoxDouble(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The n units from `from` (both within the text's unit length) as a string.
twval UnitRange(const VXString* s, int64_t from, int64_t n) {
    // With one byte per unit, from and n can be used as byte offsets. Other text has to be
    // expanded to units first and the range turned back into UTF-8.
    if (s->IsPlainAscii()) {
        if (n <= 0) return BoxLeaf(VXString::Empty());
        return BoxLeaf(VXString::FromBytes(s->Text() + from, static_cast<size_t>(n)));
    }
    C_UTF16String units(s->Text());
    // The casts to 32 bits rely on the caller having limited both numbers to the text's unit
    // length, as Slice and Substring do.
    return units.SubstringToUtf8(static_cast<int32_t>(from), static_cast<int32_t>(n));
}

twval Slice(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    if (argc == 0) return BoxLeaf(s);
    const int64_t length = Utf16Length(s);
    // "abcdef".slice(-3, -1) gives from 3 and to 5, so 2 units are taken: "de".
    const int64_t from = RelativePosition(JS_ToInteger(argv[0]), length);
    const int64_t to =
        argc < 2 || argv[1] == kUndefined ? length : RelativePosition(JS_ToInteger(argv[1]), length);
    // An end before the start gives an empty string; unlike substring, the two are not swapped.
    return UnitRange(s, from, std::max<int64_t>(0, to - from));
}

twval Substring(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    if (argc == 0) return BoxLeaf(s);
    const int64_t length = Utf16Length(s);
    // A negative position becomes 0 rather than counting from the end.
    const int64_t start = Clamp(JS_ToInteger(argv[0]), 0, length);
    const int64_t end = argc < 2 || argv[1] == kUndefined ? length : Clamp(JS_ToInteger(argv[1]), 0, length);
    // The smaller position is the start, whichever argument it came from: "abcdef".substring(4, 1)
    // takes 3 units from 1, "bcd".
    const int64_t from = std::min(start, end);
    return UnitRange(s, from, std::max(start, end) - from);
}

// Maps each code point through a one-to-one case mapping. ASCII text maps letter by letter
// (`from` to `from` + 25 to the other case); unchanged text is the same string.
twval MapCodePoints(VXString* s, utf8proc_int32_t (*map)(utf8proc_int32_t), char from) {
    if (s->IsPlainAscii()) {
        const std::string_view text = View(s);
        const auto changes = [from](char c) { return c >= from && c <= from + 25; };
        const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), changes) - text.begin());
        // No letter needs changing, so the leaf itself is returned and nothing is allocated.
        if (first == text.size()) return BoxLeaf(s);
        std::string out(text);
        // The letters before first are already right in the copy. The two cases of an ASCII letter
        // differ only in bit 0x20: 'A' is 0x41 and 'a' is 0x61.
        for (size_t i = first; i < out.size(); i++)
            if (changes(out[i])) out[i] = static_cast<char>(out[i] ^ 0x20);
        return NewString(std::move(out));
    }
    std::string out;
    // The byte length is only a first guess, since a mapped character may take more or fewer bytes
    // than the one it replaces.
    out.reserve(s->Length());
    for (const char* p = s->Text();;) {
        const uint32_t cp = Utf8DecodeNext(p);
        // The text's terminator decodes as 0, which is the loop's only way out.
        if (cp == 0) break;
        // Four bytes are the longest UTF-8 form. The encoder moves end forward, so end - bytes is
        // the number of bytes written.
        char bytes[4];
        char* end = bytes;
        Utf8EncodeNext(end, static_cast<uint32_t>(map(static_cast<utf8proc_int32_t>(cp))));
        out.append(bytes, static_cast<size_t>(end - bytes));
    }
    return NewString(std::move(out));
}

twval ToLowerCase(twval self, twval, int32_t, twval*) {
    return MapCodePoints(RequireStringThis(self), utf8proc_tolower, 'A');
}
twval ToUpperCase(twval self, twval, int32_t, twval*) {
    return MapCodePoints(RequireStringThis(self), utf8proc_toupper, 'a');
}

twval Normalize(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = JS_ToString(self);
    HeldTexts held(s);
    // NFC is the form used when none is named.
    utf8proc_uint8_t* (*form)(const utf8proc_uint8_t*) = utf8proc_NFC;
    if (argc == 1) {
        // The view borrows from a string that is not held, so it is compared at once, before any
        // further conversion.
        const std::string_view name = View(JS_ToString(argv[0]));
        if (name == "NFD") {
            form = utf8proc_NFD;
        } else if (name == "NFKC") {
            form = utf8proc_NFKC;
        } else if (name == "NFKD") {
            form = utf8proc_NFKD;
        } else if (name != "NFC") {
            JS_ThrowRangeError(
                "ES2020 - 21.1.3.13 - 5 - Must be one of \"NFC\", \"NFD\", \"NFKC\", or \"NFKD\"");
        }
    }
    utf8proc_uint8_t* normalized = form(reinterpret_cast<const utf8proc_uint8_t*>(s->Text()));
    // Text that is not valid UTF-8 has no normal form: it comes back as it is.
    if (!normalized) return BoxLeaf(s);
    // BoxCString copies the text, so the buffer, which utf8proc allocated with malloc, can be
    // freed right after.
    twval result = BoxCString(reinterpret_cast<const char*>(normalized));
    std::free(normalized);
    return result;
}

// Bit 1 of Flags trims the start and bit 2 the end, so 3 trims both. Flags also picks the error
// message; as the members use only 1, 2 and 3, entry 0 just fills the gap.
template <int32_t Flags>
twval Trim(twval self, twval, int32_t, twval*) {
    if (self == kUndefined || self == kNull) {
        constexpr const char* kMessages[] = {
            "",
            "Object.prototype.trimStart could not convert NULL or undefined to an Object",
            "Object.prototype.trimEnd could not convert NULL or undefined to an Object",
            "Object.prototype.trim could not convert NULL or undefined to an Object",
        };
        JS_ThrowTypeError(kMessages[Flags]);
    }
    VXString* s = RequireStringThis(self);
    if (s->IsPlainAscii()) {
        // ASCII white space is tab to carriage return and the space.
        const std::string_view text = View(s);
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        size_t begin = 0, end = text.size();
        if (Flags & 1)
            while (begin < end && space(text[begin])) begin++;
        if (Flags & 2)
            while (end > begin && space(text[end - 1])) end--;
        // Nothing was trimmed, so the same string is returned. For a text of white space alone,
        // begin and end meet and the result is empty.
        if (begin == 0 && end == text.size()) return BoxLeaf(s);
        return BoxLeaf(VXString::FromView(text.substr(begin, end - begin)));
    }
    return TrimUtf8(s->Text(), Flags);
}

// The text a position member searches for; a RegExp is refused.
VXString* SearchText(int32_t argc, twval* argv) {
    const twval search = Arg(argc, argv, 0);
    // Tested before the conversion, which would turn the RegExp into ordinary text and hide it.
    if (JS_IsRegExp(search)) JS_ThrowTypeError("ES2020 - 21.1.3.6 - 4");
    return JS_ToString(search);
}

int64_t BytePosition(int32_t argc, twval* argv, int64_t fallback, int64_t length) {
    if (argc < 2) return fallback;
    // The position counts bytes of the stored text. Clamping lets callers use it as an offset into
    // the view without a further check.
    return Clamp(static_cast<int32_t>(JS_ToInt32Trunc(argv[1])), 0, length);
}

// endsWith, startsWith and includes: the test gets this text, the search text and the position
// argument, with both texts held while it runs.
template <class Test>
twval SearchMember(twval self, int32_t argc, twval* argv, Test test) {
    VXString* text = JS_ToString(self);
    HeldTexts held(text);
    VXString* searchText = SearchText(argc, argv);
    held.Add(searchText);
    // The test converts the position argument, which may run script code, while it works on views
    // into both texts; they must stay held until it returns.
    return BoxBool(test(View(text), View(searchText)));
}

twval EndsWith(twval self, twval, int32_t argc, twval* argv) {
    return SearchMember(self, argc, argv, [&](std::string_view s, std::string_view t) {
        const int64_t length = static_cast<int64_t>(s.size());
        // The position is where the match has to end: "hello".endsWith("ell", 4) gives start 1 and
        // compares bytes 1 to 3. A search text that is too long makes start negative, which is
        // rejected before the cast.
        const int64_t start = BytePosition(argc, argv, length, length) - static_cast<int64_t>(t.size());
        return start >= 0 && s.substr(static_cast<size_t>(start), t.size()) == t;
    });
}

twval StartsWith(twval self, twval, int32_t argc, twval* argv) {
    return SearchMember(self, argc, argv, [&](std::string_view s, std::string_view t) {
        const int64_t start = BytePosition(argc, argv, 0, static_cast<int64_t>(s.size()));
        // Fewer bytes are left than the search text has. The sizes are subtracted as signed
        // numbers because the difference may be negative.
        if (static_cast<int64_t>(s.size()) - static_cast<int64_t>(t.size()) < start) return false;
        return s.substr(static_cast<size_t>(start), t.size()) == t;
    });
}

twval Includes(twval self, twval, int32_t argc, twval* argv) {
    return SearchMember(self, argc, argv, [&](std::string_view s, std::string_view t) {
        const int64_t start = BytePosition(argc, argv, 0, static_cast<int64_t>(s.size()));
        // The same room check as in startsWith: with 3 bytes, a search text of 2 and start 2, 1 <
        // 2 means no match is possible.
        if (static_cast<int64_t>(s.size()) - static_cast<int64_t>(t.size()) < start) return false;
        return s.find(t, static_cast<size_t>(start)) != std::string_view::npos;
    });
}

twval StringPad(twval self, int32_t argc, twval* argv, bool atStart) {
    VXString* s = JS_ToString(self);
    HeldTexts held(s);
    const int64_t target = Clamp(JS_ToInteger(Arg(argc, argv, 0)), 0, (int64_t{1} << 53) - 1);
    const int64_t missing = target - static_cast<int64_t>(s->Length());
    if (missing <= 0) return BoxLeaf(s);
    const twval fillValue = Arg(argc, argv, 1);
    // Null stands for a filler that was not given, which becomes a single space; an empty text
    // given by the caller stays empty.
    VXString* fillText = fillValue == kUndefined ? nullptr : JS_ToString(fillValue);
    if (fillText) held.Add(fillText);
    const std::string_view filler = fillText ? View(fillText) : std::string_view(" ");
    // An empty filler would never make pad longer, and the loop below would not end. Returning
    // before the limit check also means that a huge target with an empty filler is no error.
    if (filler.empty()) return BoxLeaf(s);
    if (target > kMaxStringBytes) JS_ThrowRangeError(kTooLong);
    std::string pad;
    pad.reserve(static_cast<size_t>(target));
    while (static_cast<int64_t>(pad.size()) < missing) pad.append(filler);
    // The last filler may overshoot and is cut: padding "5" to 4 with "ab" needs 3 bytes, so pad
    // grows to "abab" and is cut to "aba", giving "aba5" or "5aba".
    pad.resize(static_cast<size_t>(missing));
    if (atStart) return NewString(std::move(pad.append(View(s))));
    std::string out(View(s));
    return NewString(std::move(out.append(pad)));
}

twval PadStart(twval self, twval, int32_t argc, twval* argv) { return StringPad(self, argc, argv, true); }
twval PadEnd(twval self, twval, int32_t argc, twval* argv) { return StringPad(self, argc, argv, false); }

twval Repeat(twval self, twval, int32_t argc, twval* argv) {
    VXString* s = JS_ToString(self);
    HeldTexts held(s);
    const twval countValue = Arg(argc, argv, 0);
    // Infinity and NaN repeat nothing, as every count that is not positive.
    if (!std::isfinite(JS_ToNumber(countValue))) return BoxLeaf(VXString::Empty());
    const int64_t n = JS_ToInteger(countValue);
    // The empty text has to leave here, because the next line divides by its length.
    if (n <= 0 || s->Length() == 0) return BoxLeaf(VXString::Empty());
    // Dividing the limit avoids the product n * length, which could overflow for a large count.
    if (n > kMaxStringBytes / static_cast<int64_t>(s->Length())) JS_ThrowRangeError(kTooLong);
    std::string out;
    out.reserve(static_cast<size_t>(n) * s->Length());
    for (int64_t i = 0; i < n; i++) out.append(View(s));
    return NewString(std::move(out));
}

}  // namespace

twval JS_StringCharCodeAt(twval self, twval, int32_t argc, twval* argv) {
    if (uint8_t unit; JS_AsciiUnitAt(self, argc, argv, &unit)) return BoxDouble(unit);
    VXString* s = RequireStringThis(self);
    HeldTexts held(s);
    const int64_t pos = JS_ToInteger(Arg(argc, argv, 0));
    // Out of range is NaN, so that it cannot be mistaken for a unit, not even unit 0.
    if (pos < 0 || pos >= Utf16Length(s)) return BoxDouble(NAN);
    return BoxDouble(Utf16UnitAt(s, pos));
}

void DefineStringPrototypeMembers(VXObjectBase* prototype) {
    const NativeMember members[] = {
        {"toString", ThisStringValue, 0},
        {"charAt", CharAt, 1},
        {"charCodeAt", JS_StringCharCodeAt, 1},
        {"codePointAt", CodePointAt, 1},
        {"concat", Concat, 1},
        {"indexOf", IndexOf, 1},
        {"lastIndexOf", LastIndexOf, 1},
        {"localeCompare", LocaleCompare, 1},
        {"match", StringMatch, 1},
        {"matchAll", StringMatchAll, 1},
        {"replace", StringReplace, 2},
        {"search", StringSearch, 1},
        {"slice", Slice, 2},
        {"split", StringSplit, 2},
        {"substring", Substring, 2},
        {"toLowerCase", ToLowerCase, 0},
        {"toUpperCase", ToUpperCase, 0},
        {"trim", Trim<3>, 0},
        {"trimStart", Trim<1>, 0},
        {"trimEnd", Trim<2>, 0},
        {"endsWith", EndsWith, 1},
        {"startsWith", StartsWith, 0},
        {"includes", Includes, 0},
        {"normalize", Normalize, 0},
        {"padEnd", PadEnd, 0},
        {"padStart", PadStart, 0},
        {"repeat", Repeat, 0},
    };
    // The members must be defined before the loop below, which reads them back from the prototype.
    DefineNativeMembers(prototype, members, kAttrHidden);
    // One function under two names each.
    const char* aliases[][2] = {
        {"valueOf", "toString"}, {"toLocaleLowerCase", "toLowerCase"}, {"toLocaleUpperCase", "toUpperCase"}};
    // The alias gets the very function value stored under the first name, so valueOf and toString
    // compare as identical.
    for (const auto& alias : aliases)
        prototype->PutPropertyByName(alias[0], prototype->GetPropertyByName(alias[1]), kAttrHidden);
}

}  // namespace tw
