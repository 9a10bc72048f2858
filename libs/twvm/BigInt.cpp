/*
 * Implements integers of arbitrary size, together with the conversions and operators that scripts
 * apply to them. A value is a sign plus a magnitude in base-10^9 limbs. The Mag helpers calculate
 * on magnitudes alone; the BigInt functions settle the sign and usually finish in Make, which
 * trims the limbs and gives zero a positive sign. Shifts, bitwise operators and wrapping to a bit
 * width go through base-2^32 words and convert back. The twval functions near the end convert
 * operands, choose between BigInt and double arithmetic and box the result. Comparison and
 * division count limbs, so magnitudes must stay trimmed between calls.
 */
#include "twvm/BigInt.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/Utf8.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/JS_BigInt.h"
#include "twvm/Value.h"

namespace tw {

namespace {

// Nine decimal digits fit an int32_t limb, and the product of two limbs stays below 10^18, well
// inside 64 bits. Decimal text also maps straight onto limbs, nine digits each, so base 10 needs
// no long division to print.
constexpr int64_t kBase = 1000000000;

// Magnitudes: base-10^9 limbs, least significant first, no zero limb at the top (zero is {0}).
using Mag = std::vector<int32_t>;
// Binary magnitudes or two's-complement words: base 2^32, least significant first.
using Words = std::vector<uint32_t>;

// Restores the form that comparison and the zero test depend on, since both count limbs: {5, 0}
// would otherwise rank above {7}.
void Trim(Mag& m) {
    while (m.size() > 1 && m.back() == 0) m.pop_back();
    // Even an empty vector ends up as {0}, so callers may read back() after a Trim.
    if (m.empty()) m.push_back(0);
}

bool MagIsZero(const Mag& m) { return m.size() == 1 && m[0] == 0; }

int MagCompare(const Mag& a, const Mag& b) {
    // Deciding by limb count is valid only for trimmed magnitudes. With equal counts, the highest
    // limb that differs decides.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Mag MagAdd(const Mag& a, const Mag& b) {
    // The spare limb takes the last carry: 999999999 + 1 becomes {0, 1}. Trim drops it when no
    // carry arrives.
    Mag r(std::max(a.size(), b.size()) + 1, 0);
    int64_t carry = 0;
    for (size_t i = 0; i < r.size(); i++) {
        int64_t s = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        carry = s >= kBase;
        r[i] = static_cast<int32_t>(s - (carry ? kBase : 0));
    }
    Trim(r);
    return r;
}

// a - b for a >= b.
Mag MagSub(const Mag& a, const Mag& b) {
    Mag r(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
        // A negative difference borrows 10^9 from the next limb: {0, 1} - {1} gives -1, stored as
        // 999999999, and the borrow clears the limb above. A borrow left after the top limb would
        // be lost, which is why callers compare the magnitudes first.
        int64_t s = int64_t{a[i]} - borrow - (i < b.size() ? b[i] : 0);
        borrow = s < 0;
        r[i] = static_cast<int32_t>(s + (borrow ? kBase : 0));
    }
    Trim(r);
    return r;
}

// m * k + add, k and add at most 2^32.
Mag MagMulAdd(const Mag& m, uint64_t k, uint64_t add) {
    Mag r;
    r.reserve(m.size() + 2);
    uint64_t carry = add;
    for (int32_t limb : m) {
        // With k and add at their limit of 2^32, the carry also never exceeds 2^32, so p is at
        // most 10^9 * 2^32, about 4.3 * 10^18, and fits.
        uint64_t p = static_cast<uint64_t>(limb) * k + carry;
        r.push_back(static_cast<int32_t>(p % kBase));
        carry = p / kBase;
    }
    // The last carry can be wider than one limb, so it may add two: 4294967296 becomes {294967296,
    // 4}.
    while (carry) {
        r.push_back(static_cast<int32_t>(carry % kBase));
        carry /= kBase;
    }
    Trim(r);
    return r;
}

// m / d in place, d in 1..2^32; returns the remainder.
uint64_t MagDivSmall(Mag& m, uint64_t d) {
    uint64_t r = 0;
    for (size_t i = m.size(); i-- > 0;) {
        // The remainder r is below d, so cur is below d * 10^9. That fits 64 bits for d up to 2^32
        // and keeps each quotient digit below 10^9, within a limb.
        uint64_t cur = r * kBase + static_cast<uint64_t>(m[i]);
        m[i] = static_cast<int32_t>(cur / d);
        r = cur % d;
    }
    Trim(m);
    return r;
}

Mag MagMul(const Mag& a, const Mag& b) {
    if (MagIsZero(a) || MagIsZero(b)) return Mag{0};
    std::vector<uint64_t> acc(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); j++) {
            // Below 10^18 + 10^9 + 10^10: no overflow.
            uint64_t cur = acc[i + j] + static_cast<uint64_t>(a[i]) * static_cast<uint64_t>(b[j]) + carry;
            acc[i + j] = cur % kBase;
            carry = cur / kBase;
        }
        // Pushes the carry up past b's top limb until it is used up. The product has at most
        // a.size() + b.size() limbs, so k stays inside acc.
        for (size_t k = i + b.size(); carry; k++) {
            uint64_t cur = acc[k] + carry;
            acc[k] = cur % kBase;
            carry = cur / kBase;
        }
    }
    Mag r(acc.begin(), acc.end());
    Trim(r);
    return r;
}

// The largest q in 0..10^9-1 with d * q <= r, by binary search.
int32_t QuotientDigit(const Mag& r, const Mag& d) {
    int64_t lo = 0;
    int64_t hi = kBase - 1;
    while (lo < hi) {
        // Throughout the search d * lo <= r holds. Rounding mid up guarantees progress: with lo 4
        // and hi 5, rounding down would pick 4 again and `lo = mid` would loop forever. The range
        // halves each time, so about 30 multiplications settle a digit.
        int64_t mid = (lo + hi + 1) / 2;
        int c = MagCompare(MagMulAdd(d, static_cast<uint64_t>(mid), 0), r);
        if (c == 0) return static_cast<int32_t>(mid);
        if (c < 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    return static_cast<int32_t>(lo);
}

// Long division of magnitudes: quotient and remainder, d not zero.
void MagDivMod(const Mag& a, const Mag& d, Mag& quotient, Mag& remainder) {
    // A one-limb divisor needs a single pass and no digit search. Its remainder is below d[0], so
    // it fits one limb.
    if (d.size() == 1) {
        quotient = a;
        uint64_t r = MagDivSmall(quotient, static_cast<uint64_t>(d[0]));
        remainder = Mag{static_cast<int32_t>(r)};
        return;
    }
    if (MagCompare(a, d) < 0) {
        quotient = Mag{0};
        remainder = a;
        return;
    }
    quotient.assign(a.size(), 0);
    Mag r{0};
    for (size_t i = a.size(); i-- > 0;) {
        // Brings down the next limb at the low end. The old r was below d, so the new one is below
        // d * 10^9 and its digit lies in QuotientDigit's range. While r is zero the insert
        // produces {limb, 0}, which MagCompare would misjudge without the Trim that follows.
        r.insert(r.begin(), a[i]);
        Trim(r);
        int32_t q = QuotientDigit(r, d);
        if (q) r = MagSub(r, MagMulAdd(d, static_cast<uint64_t>(q), 0));
        quotient[i] = q;
    }
    Trim(quotient);
    remainder = std::move(r);
}

// Peels off the low word with each division by 2^32. Zero gives an empty list, and 2^32 gives {0,
// 1}.
Words ToWords(Mag m) {
    Words w;
    while (!MagIsZero(m)) w.push_back(static_cast<uint32_t>(MagDivSmall(m, uint64_t{1} << 32)));
    return w;
}

Mag FromWords(const Words& w) {
    Mag m{0};
    // Works from the top word down, multiplying by 2^32 and adding the next word. Zero words at
    // the top do no harm, and an empty list gives zero.
    for (size_t i = w.size(); i-- > 0;) m = MagMulAdd(m, uint64_t{1} << 32, w[i]);
    return m;
}

uint64_t BitLength(const Words& w) {
    size_t top = w.size();
    while (top > 0 && w[top - 1] == 0) top--;
    if (top == 0) return 0;
    // Full words below the top one count 32 bits each, then the loop counts the bits of the top
    // word: {0, 1} has 32 + 1 = 33.
    uint64_t bits = (top - 1) * 32;
    for (uint32_t x = w[top - 1]; x; x >>= 1) bits++;
    return bits;
}

BigIntValue Make(Mag m, bool negative) {
    BigIntValue v;
    v.limbs = std::move(m);
    v.sign = negative ? 0 : 1;
    BigIntNormalize(v);
    return v;
}

// Two's complement of a value: `count` words (at least enough for the value and its sign) and
// the word that repeats above them.
struct TwosComplement {
    // May be empty: 0 has no words and extension 0, while -1 has no words and an extension of all
    // ones.
    Words words;
    uint32_t extension = 0;
};

TwosComplement ToTwos(const BigIntValue& v, size_t count) {
    TwosComplement t;
    bool negative = BigIntIsNegative(v);
    Mag m = v.limbs;
    if (negative) m = MagSub(m, Mag{1});  // -x is ~(x - 1)
    t.words = ToWords(std::move(m));
    // Padding happens before the inversion below, so the added words of a negative value turn into
    // all ones and agree with the extension.
    t.words.resize(std::max(count, t.words.size()), 0);
    if (negative) {
        for (uint32_t& w : t.words) w = ~w;
        t.extension = 0xFFFFFFFFu;
    }
    return t;
}

// The extension alone gives the sign, not the top bit of the last word: {0xFFFFFFFF} is 4294967295
// with extension 0 and -1 with an extension of all ones.
BigIntValue FromTwos(Words words, uint32_t extension) {
    if (extension == 0) return Make(FromWords(words), false);
    for (uint32_t& w : words) w = ~w;  // -(~x + 1)
    return Make(MagAdd(FromWords(words), Mag{1}), true);
}

[[noreturn]] void ThrowTooLarge() { RaiseScriptError(kRangeError, "Maximum BigInt size exceeded"); }

void ReportDivisionByZero() {
    std::fputs("Division by zero!\n", stderr);
    std::fflush(stderr);
}

// The code points the numeric text grammars skip.
bool IsJsWhiteSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

const char* SkipWhiteSpace(const char* p, const char* end) {
    while (p < end) {
        const char* next = p;
        // A sequence whose decoding runs past `end` is not consumed, so the returned pointer never
        // lies beyond `end`.
        if (!IsJsWhiteSpace(Utf8DecodeNext(next)) || next > end) break;
        p = next;
    }
    return p;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than every radix used with it, so a single test against the radix also rejects
    // characters that are not digits.
    return 99;
}

[[noreturn]] void ThrowMixed() {
    RaiseScriptError(kTypeError, "Cannot mix BigInt and other types, use explicit conversions");
}

// Both operands BigInt: true; neither: false; one of each: the mixed-kind TypeError.
bool BothBigInt(const twval& a, const twval& b) {
    bool x = IsBigIntOrBigIntObject(a);
    bool y = IsBigIntOrBigIntObject(b);
    if (x != y) ThrowMixed();
    return x;
}

twval NumberBitwise(int op, const twval& a, const twval& b) {
    int32_t x = JS_ToInt32(a);
    int32_t y = JS_ToInt32(b);
    int32_t r = op == kBigIntAnd ? (x & y) : op == kBigIntOr ? (x | y) : (x ^ y);
    return BoxDouble(r);
}

twval NumericBitwise(int op, const twval& a, const twval& b) {
    if (BothBigInt(a, b))
        return BoxBigInt(BigIntBitwiseOp(op, JS_ThisBigIntValue(a), JS_ThisBigIntValue(b)));
    return NumberBitwise(op, a, b);
}

}  // namespace

// ---- records ----

BigIntValue BigIntFromUint64(uint64_t value) {
    BigIntValue v;
    v.limbs.clear();
    // The body runs once even for 0, which must still have one limb.
    do {
        v.limbs.push_back(static_cast<int32_t>(value % kBase));
        value /= kBase;
    } while (value);
    return v;
}

BigIntValue BigIntFromInt64(int64_t value) {
    // The magnitude of INT64_MIN is taken in unsigned arithmetic, so it converts exactly.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    BigIntValue v = BigIntFromUint64(magnitude);
    v.sign = value < 0 ? 0 : 1;
    return v;
}

BigIntValue BigIntFromDouble(double value) {
    double t = std::trunc(value);
    // The bound is strict because 2^63 itself does not fit int64_t and the cast would be
    // undefined.
    if (std::fabs(t) < 9223372036854775808.0) return BigIntFromInt64(static_cast<int64_t>(t));
    // Beyond 2^63 every double is an integer: its 53-bit significand times a power of two.
    int exponent = 0;
    double fraction = std::frexp(std::fabs(t), &exponent);
    // For 2^63, frexp gives 0.5 and exponent 64; the significand is then 2^52, and shifting it
    // left by 64 - 53 = 11 restores 2^63. The exponent is at least 64 here, so the shift is always
    // to the left.
    auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
    BigIntValue v = BigIntShiftLeft(BigIntFromUint64(significand), exponent - 53);
    if (t < 0) v.sign = 0;
    return v;
}

bool BigIntIsZero(const BigIntValue& value) { return MagIsZero(value.limbs); }

// A zero magnitude is never negative, even in a record whose sign field is 0.
bool BigIntIsNegative(const BigIntValue& value) { return value.sign == 0 && !BigIntIsZero(value); }

int BigIntCompare(const BigIntValue& a, const BigIntValue& b) {
    bool na = BigIntIsNegative(a);
    bool nb = BigIntIsNegative(b);
    if (na != nb) return na ? -1 : 1;
    int c = MagCompare(a.limbs, b.limbs);
    // Between two negative values the larger magnitude is the smaller number: -5 sorts before -3.
    return na ? -c : c;
}

void BigIntNormalize(BigIntValue& value) {
    Trim(value.limbs);
    if (MagIsZero(value.limbs)) value.sign = 1;
}

BigIntValue BigIntAdd(const BigIntValue& a, const BigIntValue& b) {
    bool na = BigIntIsNegative(a);
    bool nb = BigIntIsNegative(b);
    if (na == nb) return Make(MagAdd(a.limbs, b.limbs), na);
    // Opposite signs: the larger magnitude gives the sign.
    if (MagCompare(a.limbs, b.limbs) >= 0) return Make(MagSub(a.limbs, b.limbs), na);
    return Make(MagSub(b.limbs, a.limbs), nb);
}

BigIntValue BigIntSubtract(const BigIntValue& a, const BigIntValue& b) {
    BigIntValue negated = b;
    negated.sign = negated.sign ? 0 : 1;
    // Flipping the sign of a zero b would leave a negative zero; this sets it back to positive.
    BigIntNormalize(negated);
    return BigIntAdd(a, negated);
}

BigIntValue BigIntMultiply(const BigIntValue& a, const BigIntValue& b) {
    return Make(MagMul(a.limbs, b.limbs), BigIntIsNegative(a) != BigIntIsNegative(b));
}

// The product is complete before it is assigned, so a and b may be the same object.
void BigIntMultiplyAssign(BigIntValue& a, const BigIntValue& b) { a = BigIntMultiply(a, b); }

BigIntValue BigIntMultiplySmall(const BigIntValue& a, int32_t k) {
    // Widening to 64 bits first lets INT32_MIN become 2^31, which negation in int32_t could not
    // represent.
    uint64_t magnitude = k < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(k)) : static_cast<uint64_t>(k);
    return Make(MagMulAdd(a.limbs, magnitude, 0), BigIntIsNegative(a) != (k < 0));
}

BigIntValue BigIntDivide(const BigIntValue& a, const BigIntValue& b) {
    // A zero divisor raises no script error here: it is reported on stderr and a default
    // BigIntValue is returned. A caller that needs an exception has to test the divisor
    // beforehand.
    if (BigIntIsZero(b)) {
        ReportDivisionByZero();
        return BigIntValue{};
    }
    Mag q, r;
    MagDivMod(a.limbs, b.limbs, q, r);
    // The division works on magnitudes, so the quotient truncates toward zero: -7 / 2 gives -3.
    return Make(std::move(q), BigIntIsNegative(a) != BigIntIsNegative(b));
}

BigIntValue BigIntRemainder(const BigIntValue& a, const BigIntValue& b) {
    if (BigIntIsZero(b)) {
        ReportDivisionByZero();
        return BigIntValue{};
    }
    Mag q, r;
    MagDivMod(a.limbs, b.limbs, q, r);
    // The remainder takes the dividend's sign, so quotient * b + remainder equals a again: -7 and
    // 2 give -3 and -1.
    return Make(std::move(r), BigIntIsNegative(a));
}

int32_t BigIntQuotientDigit(const BigIntValue& r, const BigIntValue& d) { return QuotientDigit(r.limbs, d.limbs); }

BigIntValue BigIntShiftLeft(const BigIntValue& a, int64_t n) {
    if (n == 0 || BigIntIsZero(a)) return a;
    Words w = ToWords(a.limbs);
    if (n > 0) {
        // Testing n alone first keeps the sum in the second test from overflowing. Both tests come
        // before the shifted words are allocated.
        if (n > kBigIntMaxBits || static_cast<int64_t>(BitLength(w)) + n > kBigIntMaxBits) ThrowTooLarge();
        Words shifted(static_cast<size_t>(n / 32), 0);
        int bits = static_cast<int>(n % 32);
        uint32_t carry = 0;
        for (uint32_t x : w) {
            // Shifting a 32-bit word by 32 is undefined, so whole-word shifts copy x and carry
            // nothing. Shifting 1 by 33 starts with one zero word, then adds 1 << 1, giving {0,
            // 2}.
            shifted.push_back(bits ? (x << bits) | carry : x);
            carry = bits ? x >> (32 - bits) : 0;
        }
        if (carry) shifted.push_back(carry);
        return Make(FromWords(shifted), BigIntIsNegative(a));
    }
    // Right shift of the magnitude: truncation toward zero.
    uint64_t count = 0 - static_cast<uint64_t>(n);
    // Every bit is shifted out, so the result is zero for negative values too. Past this test,
    // `skip` is a valid index into w.
    if (count >= BitLength(w)) return BigIntValue{};
    size_t skip = static_cast<size_t>(count / 32);
    int bits = static_cast<int>(count % 32);
    Words shifted;
    for (size_t i = skip; i < w.size(); i++) {
        // Joins each word with the one above it, so the bits that cross the boundary come down in
        // one 64-bit shift, which is also valid when `bits` is 0.
        uint64_t pair = w[i] | (i + 1 < w.size() ? static_cast<uint64_t>(w[i + 1]) << 32 : 0);
        shifted.push_back(static_cast<uint32_t>(pair >> bits));
    }
    return Make(FromWords(shifted), BigIntIsNegative(a));
}

BigIntValue BigIntBitwiseOp(int op, const BigIntValue& a, const BigIntValue& b) {
    TwosComplement x = ToTwos(a, 0);
    // Both operands need the same number of words. y is built at least as wide as x, and x is
    // rebuilt if y came out wider. For -1 & 5, x starts with no words and is rebuilt as
    // {0xFFFFFFFF}; the result is {5} with extension 0, which is 5.
    TwosComplement y = ToTwos(b, x.words.size());
    if (x.words.size() < y.words.size()) x = ToTwos(a, y.words.size());
    auto apply = [op](uint32_t p, uint32_t q) { return op == kBigIntAnd ? p & q : op == kBigIntOr ? p | q : p ^ q; };
    Words r(x.words.size());
    for (size_t i = 0; i < r.size(); i++) r[i] = apply(x.words[i], y.words[i]);
    return FromTwos(std::move(r), apply(x.extension, y.extension));
}

BigIntValue BigIntNonNegativeMod(const BigIntValue& a, const BigIntValue& m) {
    BigIntValue r = BigIntRemainder(a, m);
    // The remainder has the sign of a, so one addition brings it into 0..m-1, provided m is
    // positive: -7 and 3 give -1, then 2.
    if (BigIntIsNegative(r)) r = BigIntAdd(r, m);
    return r;
}

namespace {

// Each limb is below 10^9 < 2^30: a bound on the bit length that needs no conversion.
uint64_t BitLengthBound(const BigIntValue& a) { return a.limbs.size() * 30; }

// The low `count` words of a's two's complement: the magnitude folded from the top limb down
// modulo 2^(32 count), negated for negative values. Linear in a's size for a small count.
Words LowWords(const BigIntValue& a, size_t count) {
    Words w(count, 0);
    for (size_t i = a.limbs.size(); i-- > 0;) {
        uint64_t carry = static_cast<uint64_t>(a.limbs[i]);
        for (uint32_t& word : w) {
            // Each step multiplies the words by 10^9 and adds the next limb. The carry out of the
            // last word is dropped, which is exactly the reduction modulo 2^(32 count).
            uint64_t cur = static_cast<uint64_t>(word) * kBase + carry;
            word = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
    }
    if (BigIntIsNegative(a)) {
        // Negates by inverting every word and adding 1, with the 1 rippling up as the carry.
        uint64_t carry = 1;
        for (uint32_t& word : w) {
            uint64_t cur = static_cast<uint64_t>(static_cast<uint32_t>(~word)) + carry;
            word = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
    }
    return w;
}

}  // namespace

BigIntValue BigIntAsUintN(uint64_t bits, const BigIntValue& a) {
    if (!BigIntIsNegative(a) && bits >= BitLengthBound(a)) return a;
    // A negative value becomes 2^bits + a, which must be built.
    if (bits > static_cast<uint64_t>(kBigIntMaxBits)) ThrowTooLarge();
    Words low = LowWords(a, static_cast<size_t>((bits + 31) / 32));
    // Clears the bits above the width in a partly used top word: for 8 bits and -1, 0xFFFFFFFF
    // becomes 255. With a width of 0 there are no words, and the remainder test keeps back() from
    // being called.
    if (bits % 32) low.back() &= (uint32_t{1} << (bits % 32)) - 1;
    return FromTwos(std::move(low), 0);
}

BigIntValue BigIntAsIntN(uint64_t bits, const BigIntValue& a) {
    if (bits == 0) return BigIntValue{};
    // A magnitude below 2^(bits-1) is its own result.
    if (bits > BitLengthBound(a)) return a;
    // The width is now at most the bit bound of a, so the number of words is limited by a's own
    // size.
    Words low = LowWords(a, static_cast<size_t>((bits + 31) / 32));
    int top = static_cast<int>((bits - 1) % 32);  // the sign bit within the top word
    bool negative = (low.back() >> top) & 1;
    // Selects the bits above the sign bit, which must repeat it before FromTwos reads the words.
    // For 8 bits and 200, top is 7 and the bit is set, so the word becomes 0xFFFFFFC8, which reads
    // as -56. A sign bit at 31 has nothing above it.
    uint32_t above = top == 31 ? 0 : ~((uint32_t{2} << top) - 1);
    if (negative)
        low.back() |= above;
    else
        low.back() &= ~above;
    return FromTwos(std::move(low), negative ? 0xFFFFFFFFu : 0);
}

int64_t BigIntToInt64(const BigIntValue& value) {
    uint64_t folded = 0;
    uint64_t magnitude = 0;  // saturates at UINT64_MAX: only compared with 2^63
    for (size_t i = value.limbs.size(); i-- > 0;) {
        auto limb = static_cast<uint64_t>(value.limbs[i]);
        // Unsigned wrap-around keeps the value modulo 2^64, while `magnitude` tracks the true size
        // separately.
        folded = folded * kBase + limb;
        magnitude = magnitude > (UINT64_MAX - limb) / kBase ? UINT64_MAX : magnitude * kBase + limb;
    }
    bool negative = BigIntIsNegative(value);
    // Out-of-range values are reported but still converted, to their low 64 bits. The negative
    // limit is one larger, so INT64_MIN passes without a report.
    if (magnitude > (negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1)) {
        std::fprintf(stderr, "Out of LLONG bounds: %s\n", BigIntToDecimalText(value).c_str());
        std::fflush(stderr);
    }
    if (negative) folded = 0 - folded;
    return static_cast<int64_t>(folded);
}

int32_t BigIntToInt32(const BigIntValue& value) {
    uint32_t folded = 0;
    uint64_t magnitude = 0;  // saturates: only compared with 2^31
    for (size_t i = value.limbs.size(); i-- > 0;) {
        auto limb = static_cast<uint32_t>(value.limbs[i]);
        folded = folded * 1000000000u + limb;
        // Growth stops once the magnitude is above 2^32, so the product cannot overflow 64 bits.
        // For 4294967301 the folded result is 5, and the report is printed.
        magnitude = magnitude > (uint64_t{1} << 32) ? magnitude : magnitude * kBase + limb;
    }
    bool negative = BigIntIsNegative(value);
    if (magnitude > (negative ? (uint64_t{1} << 31) : (uint64_t{1} << 31) - 1)) {
        std::fprintf(stderr, "Out of INT bounds: %s\n", BigIntToDecimalText(value).c_str());
        std::fflush(stderr);
    }
    if (negative) folded = 0u - folded;
    return static_cast<int32_t>(folded);
}

std::string BigIntToDecimalText(const BigIntValue& value) {
    // Skip zero limbs at the top, so a record that was never trimmed prints no leading zeros.
    size_t top = value.limbs.size();
    while (top > 0 && value.limbs[top - 1] == 0) top--;
    if (top == 0) return "0";

    // The raw sign field is enough here, because zero has already returned as "0".
    std::string text = value.sign == 0 ? "-" : "";
    fmt::format_to(std::back_inserter(text), "{}", value.limbs[top - 1]);
    // Every limb below the top one stands for exactly nine digits.
    for (size_t i = top - 1; i-- > 0;) fmt::format_to(std::back_inserter(text), "{:09}", value.limbs[i]);
    return text;
}

std::string BigIntToRadixText(const BigIntValue& value, int radix) {
    if (radix == 10) return BigIntToDecimalText(value);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Divide by the largest power of the radix below 2^32 at a time: `per` digits per step.
    uint64_t chunk = static_cast<uint64_t>(radix);
    // `radix` must lie in 2..36, the range of kDigits; a radix of 1 would never leave the loop
    // below. For radix 16 the loop ends with a chunk of 2^32 and 8 digits per step.
    int per = 1;
    while (chunk * static_cast<uint64_t>(radix) <= (uint64_t{1} << 32)) {
        chunk *= static_cast<uint64_t>(radix);
        per++;
    }
    Mag m = value.limbs;
    Trim(m);
    std::string reversed;
    while (!MagIsZero(m)) {
        uint64_t r = MagDivSmall(m, chunk);
        // While higher digits remain, the step is padded to its full `per` digits; in the last
        // step the loop ends with r, so no leading zeros appear. 2^32 in radix 16 gives eight
        // zeros, then "1".
        for (int i = 0; i < per && (r || !MagIsZero(m)); i++) {
            reversed.push_back(kDigits[r % static_cast<uint64_t>(radix)]);
            r /= static_cast<uint64_t>(radix);
        }
    }
    if (reversed.empty()) reversed = "0";
    if (BigIntIsNegative(value)) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
}

// Expects text already checked as an optional sign and digits; nothing here rejects other
// characters. Empty text gives zero.
BigIntValue BigIntParseDecimal(const char* text, size_t length) {
    BigIntValue v;
    v.limbs.clear();
    v.limbs.reserve(length / 9 + 1);
    bool negative = false;
    // Nine bytes at a time from the right, each read as the C library reads a decimal integer.
    char chunk[10];
    size_t left = length;
    while (left > 8) {
        std::memcpy(chunk, text + left - 9, 9);
        chunk[9] = '\0';
        v.limbs.push_back(static_cast<int32_t>(std::strtol(chunk, nullptr, 10)));
        left -= 9;
    }
    if (left > 0) {
        // A minus sign can be left alone once the digits fill whole chunks: "-123456789" leaves
        // just "-" after one chunk.
        if (left == 1 && text[0] == '-') {
            negative = true;
        } else {
            std::memcpy(chunk, text, left);
            chunk[left] = '\0';
            v.limbs.push_back(static_cast<int32_t>(std::strtol(chunk, nullptr, 10)));
        }
    }
    if (v.limbs.empty()) v.limbs.push_back(0);
    // Otherwise the sign was read together with the top digits, as in "-1234567890", whose last
    // piece is "-1". Only the limb pushed last can be negative.
    if (v.limbs.back() < 0) {
        v.limbs.back() = -v.limbs.back();
        negative = true;
    }
    v.sign = negative ? 0 : 1;
    BigIntNormalize(v);
    return v;
}

// ---- values ----

twval StringToBigInt(const twval& value) {
    const VXString* leaf = ValueToStringLeaf(value);
    if (!leaf) return BoxBigInt(BigIntValue{});
    // The whole text, a zero byte inside it included, must be a literal.
    const char* text = leaf->Text();
    const char* end = text + leaf->Length();
    const char* p = SkipWhiteSpace(text, end);
    if (p == end) return BoxBigInt(BigIntValue{});

    if (p[0] == '0' && p + 1 < end && std::strchr("bBoOxX", p[1])) {
        char prefix = static_cast<char>(p[1] | 0x20);
        int radix = prefix == 'b' ? 2 : prefix == 'o' ? 8 : 16;
        p += 2;
        if (p == end || DigitValue(*p) >= radix) return BoxDouble(NAN);
        // Up to seven digits per multiplication: 16^7 stays below 2^32.
        Mag m{0};
        while (p < end && DigitValue(*p) < radix) {
            uint64_t scale = 1;
            uint64_t digits = 0;
            for (int i = 0; i < 7 && p < end && DigitValue(*p) < radix; i++, p++) {
                digits = digits * static_cast<uint64_t>(radix) + static_cast<uint64_t>(DigitValue(*p));
                scale *= static_cast<uint64_t>(radix);
            }
            // `scale` is the radix to the power of the digits actually read, so a final group of
            // fewer than seven still shifts the number by the right amount.
            m = MagMulAdd(m, scale, digits);
        }
        if (SkipWhiteSpace(p, end) != end) return BoxDouble(NAN);
        return BoxBigInt(Make(std::move(m), false));
    }

    const char* start = p;
    // A sign is accepted only for decimal text: in "-0x10" the digits end after "0", and the
    // remaining "x10" makes the result NaN.
    if (*p == '+' || *p == '-') p++;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9') p++;
    if (p == digits) return BoxDouble(NAN);
    if (SkipWhiteSpace(p, end) != end) return BoxDouble(NAN);
    return BoxBigInt(BigIntParseDecimal(start, static_cast<size_t>(p - start)));
}

twval JS_ToBigInt(const twval& value) {
    twval p = F_JS_ToPrimitive(value, kHintNumber);
    switch (ValueKind(p)) {
        case kKindBigInt: return p;
        case kKindBool: return BoxBigInt(BigIntFromInt64(p == kTrue ? 1 : 0));
        case kKindString: {
            twval r = StringToBigInt(p);
            // StringToBigInt marks bad text with a NaN instead of raising, so the error is raised
            // here.
            if (ValueKind(r) != kKindBigInt) RaiseScriptError(kSyntaxError, "Cannot convert String to BigInt");
            return r;
        }
        case kKindObject: RaiseScriptError(kTypeError, "Cannot convert Object to BigInt");
        case kKindSymbol: RaiseScriptError(kTypeError, "Cannot convert Symbol to BigInt");
        case kKindNumber:
        case kKindInt32:
        case kKindInt64:
        case kKindUndefined:
        case kKindNull: RaiseScriptError(kTypeError, "Cannot convert Number to BigInt");
        default: RaiseScriptError(kTypeError, "Cannot convert to BigInt");
    }
}

twval NumberToBigInt(const twval& value) {
    // This test has to come first, because BigIntFromDouble would silently drop a fraction.
    if (!JS_IsInteger(value)) RaiseScriptError(kRangeError, "ES2020 20.2.1.1.1 - Input is not an integer value");
    switch (ValueKind(value)) {
        case kKindInt32: return BoxBigInt(BigIntFromInt64(ValueInt32(value)));
        case kKindInt64: return BoxBigInt(BigIntFromInt64(Int64KindValue(value)));
        default: return BoxBigInt(BigIntFromDouble(ValueDouble(value)));
    }
}

twval JS_ToBigInt64(const twval& value) {
    // Wrapping to 64 bits first keeps BigIntToInt64 within its range, so it has nothing to report.
    BigIntValue n = BigIntAsIntN(64, UnboxBigInt(JS_ToBigInt(value)));
    return BoxInt64(BigIntToInt64(n));
}

twval JS_ToBigUint64(const twval& value) {
    BigIntValue n = BigIntAsUintN(64, UnboxBigInt(JS_ToBigInt(value)));
    // Fold in unsigned arithmetic: the value lies in 0..2^64-1, which BigIntToInt64 would report.
    uint64_t folded = 0;
    for (size_t i = n.limbs.size(); i-- > 0;) folded = folded * kBase + static_cast<uint64_t>(n.limbs[i]);
    // The unsigned result travels as the same 64 bits in a signed integer: -1 wraps to 2^64 - 1
    // and is boxed as -1.
    return BoxInt64(static_cast<int64_t>(folded));
}

bool ES_IsBigInt(const twval& value) { return IsBigIntOrBigIntObject(value); }

twval NumericAdd(const twval& a, const twval& b) {
    if (BothBigInt(a, b)) return BoxBigInt(BigIntAdd(JS_ThisBigIntValue(a), JS_ThisBigIntValue(b)));
    // Both sides become primitives, left first, before the choice between concatenation and
    // addition, since an object may turn into a string.
    twval lp = F_JS_ToPrimitive(a, kHintNumber);
    twval rp = F_JS_ToPrimitive(b, kHintNumber);
    if (ValueKind(lp) != kKindString && ValueKind(rp) != kKindString) {
        double sum = JS_ToNumber(lp) + JS_ToNumber(rp);
        // Replaces whatever NaN the addition produced with the one NAN constant.
        return BoxDouble(std::isnan(sum) ? NAN : sum);
    }
    // Both are primitives now: converting them runs no script code.
    VXString* left = JS_ToString(lp);
    VXString* right = JS_ToString(rp);
    return BoxLeaf(VXString::Concat(left->View(), right->View()));
}

twval NumericSubtract(const twval& a, const twval& b) {
    if (BothBigInt(a, b)) return BoxBigInt(BigIntSubtract(JS_ThisBigIntValue(a), JS_ThisBigIntValue(b)));
    return BoxDouble(JS_ToNumber(a) - JS_ToNumber(b));
}

twval NumericBitwiseAnd(const twval& a, const twval& b) { return NumericBitwise(kBigIntAnd, a, b); }
twval NumericBitwiseOr(const twval& a, const twval& b) { return NumericBitwise(kBigIntOr, a, b); }
twval NumericBitwiseXor(const twval& a, const twval& b) { return NumericBitwise(kBigIntXor, a, b); }

namespace {

bool IsIntegral(double x) { return std::isfinite(x) && std::trunc(x) == x; }
// Every double of magnitude 2^53 or more is even.
bool IsOddIntegral(double x) { return IsIntegral(x) && std::fabs(x) < 9007199254740992.0 && std::fmod(x, 2.0) != 0.0; }

}  // namespace

double NumberExponentiate(double base, double exponent) {
    constexpr double kInf = HUGE_VAL;
    // The special cases are settled before std::pow because C differs from script rules: pow(1,
    // NaN) and pow(-1, infinity) are 1 in C but NaN in script. The exponent 0 is tested ahead of a
    // NaN base, so NaN ** 0 is 1.
    if (exponent != exponent) return NAN;
    if (exponent == 0) return 1.0;
    if (base != base) return NAN;
    if (std::isinf(exponent)) {
        const double magnitude = std::fabs(base);
        if (magnitude == 1) return NAN;
        if (magnitude > 1) return exponent > 0 ? kInf : 0.0;
        return exponent > 0 ? 0.0 : kInf;
    }
    if (base == kInf) return exponent > 0 ? kInf : 0.0;
    if (base == -kInf) {
        // The sign of an infinite or zero result depends on whether the exponent is odd:
        // (-Infinity) ** 3 is -Infinity, while ** 2 gives Infinity.
        const bool odd = IsOddIntegral(exponent);
        if (exponent > 0) return odd ? -kInf : kInf;
        return odd ? -0.0 : 0.0;
    }
    if (base == 0) {
        if (!std::signbit(base)) return exponent > 0 ? 0.0 : kInf;
        const bool odd = IsOddIntegral(exponent);
        if (exponent > 0) return odd ? -0.0 : 0.0;
        return odd ? -kInf : kInf;
    }
    if (base < 0 && !IsIntegral(exponent)) return NAN;
    return std::pow(base, exponent);
}

BigIntValue BigIntExponentiate(const BigIntValue& base, const BigIntValue& exponent) {
    if (BigIntIsNegative(exponent)) RaiseScriptError(kRangeError, "Exponent must be non-negative");
    if (BigIntIsZero(exponent)) return BigIntFromInt64(1);
    // 0, 1 and -1 stay small whatever the exponent; any other base doubles its size at least
    // with each step, so a huge exponent is refused before any multiplication.
    const BigIntValue one = BigIntFromInt64(1);
    const BigIntValue minusOne = BigIntFromInt64(-1);
    if (BigIntIsZero(base) || base == one) return base;
    const bool odd = BigIntRemainder(exponent, BigIntFromInt64(2)) != BigIntValue{};
    if (base == minusOne) return odd ? base : one;
    if (BigIntCompare(exponent, BigIntFromInt64(kBigIntMaxBits)) > 0) ThrowTooLarge();
    // The exponent is at most kBigIntMaxBits after the test above, so this conversion stays in
    // range.
    uint64_t n = static_cast<uint64_t>(BigIntToInt64(exponent));
    // log2 |base| from its top limb and the count of the others (limbs hold 10^9 each).
    const double baseBits = static_cast<double>(base.limbs.size() - 1) * std::log2(1e9) + std::log2(base.limbs.back());
    // baseBits ignores the limbs below the top one, so apart from rounding it never overstates the
    // size, and a result that fits is not refused.
    if (baseBits * static_cast<double>(n) > static_cast<double>(kBigIntMaxBits)) ThrowTooLarge();
    BigIntValue result = one;
    BigIntValue square = base;
    for (;;) {
        // Square and multiply: each set bit of n multiplies in the matching power. For n = 5,
        // binary 101, the result takes base, skips base^2 and takes base^4.
        if (n & 1) result = BigIntMultiply(result, square);
        n >>= 1;
        // Leaving before the next squaring avoids computing a large square that nothing would use.
        if (n == 0) break;
        square = BigIntMultiply(square, square);
    }
    return result;
}

twval NumericExponentiate(const twval& a, const twval& b) {
    // Both operands are converted, left first, before their kinds are compared, so a mixed pair
    // raises its TypeError only after both conversions.
    const twval base = JS_ToNumeric(a);
    const twval exponent = JS_ToNumeric(b);
    if (BothBigInt(base, exponent))
        return BoxBigInt(BigIntExponentiate(JS_ThisBigIntValue(base), JS_ThisBigIntValue(exponent)));
    return BoxDouble(NumberExponentiate(JS_ToNumber(base), JS_ToNumber(exponent)));
}

}  // namespace tw
