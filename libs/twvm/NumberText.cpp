#include "twvm/NumberText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "twvm/Conversions.h"
#include "twvm/Leaves.h"

namespace tw {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---- binary and big-integer helpers ----

// A positive finite double as mantissa * 2^exponent, with the exponent of the lowest mantissa bit.
struct Binary {
    uint64_t mantissa;
    int exponent;
};

Binary Decompose(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, -1074};
    return {fraction | (uint64_t{1} << 52), biased - 1075};
}

// Unsigned integer of up to 1,280 bits, enough for any double's integer part (1,024 bits), for
// its fraction scaled by 2^1076 times a radix, and for parseInt's digits up to infinity.
struct BigUint {
    static constexpr int kLimbs = 40;
    uint32_t limb[kLimbs] = {};
    int size = 0;  // limbs in use; the top one is not zero

    void SetShifted(uint64_t value, int shift) {
        std::fill(limb, limb + kLimbs, 0u);
        size = 0;
        int word = shift / 32, bit = shift % 32;
        if (value == 0 || word + 3 > kLimbs) return;
        unsigned __int128 wide = static_cast<unsigned __int128>(value) << bit;
        for (int i = 0; i < 3; i++) limb[word + i] = static_cast<uint32_t>(wide >> (32 * i));
        size = word + 3;
        Trim();
    }

    void Trim() {
        while (size > 0 && limb[size - 1] == 0) size--;
    }

    // this = this * factor + addend. Callers keep values far below the capacity.
    void MulAdd(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (int i = 0; i < size; i++) {
            uint64_t product = uint64_t{limb[i]} * factor + carry;
            limb[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0 && size < kLimbs) limb[size++] = static_cast<uint32_t>(carry);
    }

    // this = this / divisor; returns the remainder.
    uint32_t DivSmall(uint32_t divisor) {
        uint64_t rest = 0;
        for (int i = size - 1; i >= 0; i--) {
            uint64_t current = (rest << 32) | limb[i];
            limb[i] = static_cast<uint32_t>(current / divisor);
            rest = current % divisor;
        }
        Trim();
        return static_cast<uint32_t>(rest);
    }

    void Add(const BigUint& other) {
        uint64_t carry = 0;
        int n = std::max(size, other.size);
        for (int i = 0; i < n; i++) {
            uint64_t sum = uint64_t{limb[i]} + other.limb[i] + carry;
            limb[i] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        size = n;
        if (carry != 0 && size < kLimbs) limb[size++] = static_cast<uint32_t>(carry);
    }

    bool IsZero() const { return size == 0; }
    bool Bit(int i) const { return i / 32 < size && ((limb[i / 32] >> (i % 32)) & 1u) != 0; }
    int BitLength() const { return size == 0 ? 0 : 32 * (size - 1) + (32 - __builtin_clz(limb[size - 1])); }

    // The bits from `shift` up, removed from this (this keeps the bits below `shift`).
    uint32_t TakeBitsFrom(int shift) {
        uint32_t high = 0;
        for (int i = BitLength() - 1; i >= shift; i--) high = (high << 1) | (Bit(i) ? 1u : 0u);
        int word = shift / 32, bit = shift % 32;
        if (word < size) {
            limb[word] &= bit == 0 ? 0u : (uint32_t{1} << bit) - 1;
            for (int i = word + 1; i < size; i++) limb[i] = 0;
            Trim();
        }
        return high;
    }

    // -1, 0 or 1 as this is below, equal to or above 2^k.
    int CompareWithPowerOfTwo(int k) const {
        int length = BitLength();
        if (length != k + 1) return length < k + 1 ? -1 : 1;
        for (int i = 0; i < k / 32 && i < size; i++)
            if (limb[i] != 0) return 1;
        return (limb[k / 32] & ((uint32_t{1} << (k % 32)) - 1)) != 0 ? 1 : 0;
    }

    friend int Compare(const BigUint& a, const BigUint& b) {
        if (a.size != b.size) return a.size < b.size ? -1 : 1;
        for (int i = a.size - 1; i >= 0; i--)
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
        return 0;
    }

    // The nearest double (ties to even); infinity beyond the largest double.
    double ToDouble() const {
        int length = BitLength();
        if (length <= 64) {
            uint64_t value = size > 1 ? (uint64_t{limb[1]} << 32) | limb[0] : size == 1 ? limb[0] : 0;
            return static_cast<double>(value);
        }
        // The top 64 bits, with any lower one bit folded into the lowest: far below the 53 bits
        // kept, it only breaks what would otherwise look like a tie.
        uint64_t top = 0;
        for (int i = length - 1; i >= length - 64; i--) top = (top << 1) | (Bit(i) ? 1u : 0u);
        for (int i = 0; i < length - 64; i++) {
            if (Bit(i)) {
                top |= 1;
                break;
            }
        }
        return std::ldexp(static_cast<double>(top), length - 64);
    }
};

// A small bounded text writer over a caller's array.
struct TextWriter {
    char* out;
    size_t capacity;
    size_t length = 0;

    void Put(char c) {
        if (length + 1 < capacity) out[length++] = c;
    }
    void Put(const char* s) {
        while (*s) Put(*s++);
    }
    size_t Finish() {
        out[length] = 0;
        return length;
    }
};

// Texts of NaN and the infinities, or null for a finite value.
const char* NonFiniteText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return nullptr;
}

// ---- reading helpers ----

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipWhiteSpace(std::string_view text) {
    size_t at = 0;
    while (size_t n = NumericWhiteSpaceLength(text, at)) at += n;
    return at;
}

}  // namespace

int RadixDigitValue(unsigned char c, int radix) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
    return value < radix ? value : -1;
}

size_t NumericWhiteSpaceLength(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    auto byte = [&](size_t i) -> unsigned {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    unsigned b0 = byte(0);
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
    if (b0 == 0xC2) return byte(1) == 0xA0 ? 2 : 0;  // U+00A0
    unsigned b1 = byte(1), b2 = byte(2);
    bool match = false;
    if (b0 == 0xE1) match = b1 == 0x9A && b2 == 0x80;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80)                      // U+2000-200A, U+2028, U+2029, U+202F
        match = (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
    if (b0 == 0xE2 && b1 == 0x81) match = b2 == 0x9F;  // U+205F
    if (b0 == 0xE3) match = b1 == 0x80 && b2 == 0x80;  // U+3000
    if (b0 == 0xEF) match = b1 == 0xBB && b2 == 0xBF;  // U+FEFF
    return match ? 3 : 0;
}

// ---- writing ----

size_t FormatDecimal(double x, char* out) {
    const char* special = NonFiniteText(x);
    if (x == 0) special = "0";
    if (special) {
        TextWriter w{out, kDecimalTextCapacity};
        w.Put(special);
        return w.Finish();
    }
    // {fmt} writes integral values without a ".0", so its text is used as it is.
    auto result = fmt::format_to_n(out, kDecimalTextCapacity - 1, "{}", x);
    size_t length = std::min(result.size, kDecimalTextCapacity - 1);
    out[length] = 0;
    return length;
}

std::string NumberToDecimalText(double x) {
    char text[kDecimalTextCapacity];
    size_t length = FormatDecimal(x, text);
    return std::string(text, length);
}

std::string FormatRadix(double x, int radix) {
    if (const char* text = NonFiniteText(x)) return text;
    const uint32_t r = static_cast<uint32_t>(std::clamp(radix, 2, 36));

    // Bounds: a double's integer part has at most 1,024 bits and its fraction at most 1,074, and
    // a value with a fraction has an integer part below 2^53; so with the sign and the point the
    // text never passes 1,077 bytes. The writer would stop at the end of the area regardless.
    char area[1280];
    TextWriter w{area, sizeof area};
    if (x < 0) w.Put('-');
    double magnitude = std::fabs(x);
    if (magnitude == 0) {
        w.Put('0');
        return std::string(area, w.Finish());
    }

    Binary b = Decompose(magnitude);
    const int fractionBits = b.exponent < 0 ? -b.exponent : 0;

    // The integer part, exactly: least significant digit first into a second area, then reversed.
    BigUint integer;
    if (fractionBits == 0) {
        integer.SetShifted(b.mantissa, b.exponent);
    } else if (fractionBits < 64) {
        integer.SetShifted(b.mantissa >> fractionBits, 0);
    }
    char reversed[1280];
    size_t count = 0;
    do {
        reversed[count++] = kLowerDigits[integer.DivSmall(r)];
    } while (!integer.IsZero() && count < sizeof reversed);
    while (count > 0) w.Put(reversed[--count]);

    if (fractionBits == 0) return std::string(area, w.Finish());
    uint64_t fraction = fractionBits < 64 ? b.mantissa & ((uint64_t{1} << fractionBits) - 1) : b.mantissa;
    if (fraction == 0) return std::string(area, w.Finish());

    // The fraction digits, the fewest that keep the text inside the interval of reals that read
    // back as x: the fraction and the half-gaps to the neighbouring doubles are kept exactly as
    // integers over 2^scale. The gap below is half as wide when the mantissa is a power of two
    // (and the number is not at the bottom of the exponent range).
    const int scale = fractionBits + 2;
    BigUint rest, below, above;
    rest.SetShifted(fraction, 2);
    above.SetShifted(2, 0);
    below.SetShifted(b.mantissa == (uint64_t{1} << 52) && b.exponent > -1074 ? 1 : 2, 0);
    w.Put('.');
    for (;;) {
        rest.MulAdd(r, 0);
        below.MulAdd(r, 0);
        above.MulAdd(r, 0);
        uint32_t digit = rest.TakeBitsFrom(scale);
        bool low = Compare(rest, below) < 0;
        BigUint sum = rest;
        sum.Add(above);
        bool high = sum.CompareWithPowerOfTwo(scale) > 0;
        // Earlier steps stopped short of any carry into the previous digit, so digit + 1 < r.
        if (low && high) {
            // The closer of the two; at a tie the lower, so 0.5 in radix 11 stays all fives.
            if (rest.CompareWithPowerOfTwo(scale - 1) > 0) digit++;
        } else if (high) {
            digit++;
        }
        w.Put(kLowerDigits[std::min(digit, r - 1)]);
        if (low || high) break;
        if (w.length + 2 >= sizeof area) break;
    }
    return std::string(area, w.Finish());
}

std::string FormatFixed(double x, int fractionDigits) {
    if (std::isnan(x) || std::fabs(x) >= 1e21) return NumberToDecimalText(x);
    // With a precision, to_chars writes exactly what printf's "%.*f" writes in the "C" locale
    // (the exact binary value, ties to even, "-0.00" for -0) without depending on the process
    // locale, which other built-ins switch for a call. |x| < 1e21 and at most 100 fraction digits
    // keep the text far inside the area.
    char area[256];
    auto result =
        std::to_chars(area, area + sizeof area, x, std::chars_format::fixed, std::clamp(fractionDigits, 0, 100));
    return std::string(area, result.ptr);
}

namespace {

// The sign text and the magnitude that the exponent and precision forms format; zeros of both
// signs become +0 with no sign.
struct SignAndMagnitude {
    const char* sign;
    double magnitude;
};

SignAndMagnitude SplitSign(double x) {
    if (x < 0) return {"-", -x};
    return {"", x == 0 ? 0.0 : x};
}

}  // namespace

std::string FormatExponential(double x, int fractionDigits) {
    if (const char* text = NonFiniteText(x)) return text;
    SignAndMagnitude n = SplitSign(x);
    fmt::memory_buffer buffer;
    if (fractionDigits < 0) {
        // No count: {fmt}'s own exponent form, six fraction digits.
        fmt::format_to(std::back_inserter(buffer), "{}{:e}", n.sign, n.magnitude);
    } else {
        fmt::format_to(std::back_inserter(buffer), "{}{:.{}e}", n.sign, n.magnitude, std::min(fractionDigits, 100));
    }
    std::string text(buffer.data(), buffer.size());
    TrimExponentZeros(text);
    return text;
}

std::string FormatPrecision(double x, int precision) {
    if (const char* text = NonFiniteText(x)) return text;
    const size_t p = static_cast<size_t>(std::clamp(precision, 1, 100));
    SignAndMagnitude n = SplitSign(x);
    // {fmt} writes zero as a lone "0" whatever the precision; that zero is the one significant
    // digit, where the walk below would skip it as a leading zero.
    if (n.magnitude == 0) return p == 1 ? "0" : "0." + std::string(p - 1, '0');

    fmt::memory_buffer buffer;
    fmt::format_to(std::back_inserter(buffer), "{}{:.{}g}", n.sign, n.magnitude, p);
    std::string text(buffer.data(), buffer.size());
    TrimExponentZeros(text);

    // "g" drops trailing zeros; put them back so that p significant digits show. The limit grows
    // past every character that is not a significant digit (sign, point, leading zeros). At an
    // exponent, or when the text ends first, a zero goes in before it, after a point that is
    // added when the text has none.
    size_t limit = p;
    bool leadingZeros = true, point = false;
    for (size_t i = 0; i < limit; i++) {
        if (i == text.size() || text[i] == 'e') {
            if (!point) {
                text.insert(i, 1, '.');
                i++;
                limit++;
                point = true;
            }
            text.insert(i, 1, '0');
            continue;
        }
        char c = text[i];
        if (!IsDecimalDigit(c) || (c == '0' && leadingZeros)) {
            limit++;
            if (c == '.') point = true;
        } else if (c != '0') {
            leadingZeros = false;
        }
    }
    return text;
}

void TrimExponentZeros(std::string& text) {
    size_t at = text.find("e+");
    if (at == std::string::npos) at = text.find("e-");
    if (at == std::string::npos) return;
    size_t first = at + 2, end = first;
    while (end + 1 < text.size() && text[end] == '0') end++;
    text.erase(first, end - first);
}

twval NumberToRadixText(double x, int radix) { return BoxStdString(FormatRadix(x, radix)); }
twval NumberToFixedText(double x, int fractionDigits) { return BoxStdString(FormatFixed(x, fractionDigits)); }
twval NumberToExponentialText(double x, int fractionDigits) {
    return BoxStdString(FormatExponential(x, fractionDigits));
}
twval NumberToPrecisionText(double x, int precision) { return BoxStdString(FormatPrecision(x, precision)); }

// ---- reading ----

double ParseIntText(std::string_view text, int32_t radix) {
    size_t i = SkipWhiteSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (radix != 0 && (radix < 2 || radix > 36)) return kNaN;
    bool mayHavePrefix = radix == 0 || radix == 16;
    if (radix == 0) radix = 10;
    if (mayHavePrefix && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        radix = 16;
    }
    // Exact digits, rounded once at the end; past 2^1100 the value is infinite whatever follows.
    BigUint value;
    bool anyDigit = false, huge = false;
    for (; i < text.size(); i++) {
        int digit = RadixDigitValue(static_cast<unsigned char>(text[i]), radix);
        if (digit < 0) break;
        anyDigit = true;
        if (!huge) {
            value.MulAdd(static_cast<uint32_t>(radix), static_cast<uint32_t>(digit));
            huge = value.BitLength() > 1100;
        }
    }
    if (!anyDigit) return kNaN;
    double magnitude = huge ? kInfinity : value.ToDouble();
    return negative ? -magnitude : magnitude;
}

double ParseFloatText(std::string_view text) {
    std::string_view rest = text.substr(SkipWhiteSpace(text));
    // Nothing from the first x on is read, so hexadecimal literals never start.
    rest = rest.substr(0, rest.find_first_of("xX"));
    // strtod of the "C" locale: the decimal point is always ".", whatever the process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string literal(rest);
    char* end = nullptr;
    errno = 0;
    const double value = cLocale ? strtod_l(literal.c_str(), &end, cLocale) : std::strtod(literal.c_str(), &end);
    const bool overflowed = errno == ERANGE && std::isinf(value);
    if (end == literal.c_str() || overflowed) return kNaN;
    // The lower-case words inf and infinity are not numbers here; Infinity, Inf and a signed
    // -inf are.
    if (std::isinf(value) && literal[0] == 'i') return kNaN;
    return value;
}

twval JS_ParseInt(int32_t argc, const twval* argv) {
    if (argc < 1) return BoxDouble(kNaN);
    // A copy of the text: converting the radix may run script code.
    VXString* string = JS_ToString(argv[0]);
    std::string text(string->Text(), string->Length());
    int32_t radix = 0;  // none: 10, or 16 after a 0x prefix
    if (argc >= 2) {
        double r = JS_ToNumber(argv[1]);
        if (std::isfinite(r) && r != 0) radix = JS_ToInt32(BoxDouble(r));
    }
    return BoxDouble(ParseIntText(text, radix));
}

twval JS_ParseFloat(int32_t argc, const twval* argv) {
    if (argc < 1) return BoxDouble(kNaN);
    VXString* string = JS_ToString(argv[0]);
    return BoxDouble(ParseFloatText(std::string_view(string->Text(), string->Length())));
}

// ---- percent-encoding ----

#define TW_URI_UNESCAPED "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()"
const char kUriUnescapedWithReserved[] = ";/?:@&=+$,#" TW_URI_UNESCAPED;
const char kUriUnescaped[] = TW_URI_UNESCAPED;
#undef TW_URI_UNESCAPED

std::string PercentEncodeText(std::string_view text, const char* allowed) {
    bool keep[256] = {};
    for (const char* p = allowed; p && *p; p++) keep[static_cast<unsigned char>(*p)] = true;
    std::string out;
    out.reserve(std::max<size_t>(16, text.size()));
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (keep[byte]) {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
    }
    return out;
}

twval PercentEncode(std::string_view text, const char* allowed) {
    return BoxStdString(PercentEncodeText(text, allowed));
}

}  // namespace tw
