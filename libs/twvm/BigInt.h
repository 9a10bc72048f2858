// BigInt values: arbitrary-precision integers in base 10^9 limbs, their exact arithmetic and the
// conversions between BigInts and the other kinds of value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "twvm/Leaves.h"
#include "twvm/Value.h"

namespace tw {

// Largest number of bits a BigInt result may take; asUintN and shifts beyond it raise a RangeError.
constexpr int64_t kBigIntMaxBits = int64_t{1} << 20;

enum BigIntBitOp : int { kBigIntAnd = 0, kBigIntOr = 1, kBigIntXor = 2 };

// ---- records ----
// Every operation takes normalised records (limbs in 0..999,999,999, no zero limb at the top
// except for zero itself, zero with sign 1) and returns a new normalised record.

BigIntValue BigIntFromInt64(int64_t value);
BigIntValue BigIntFromUint64(uint64_t value);
// The exact integer of a finite double, truncated toward zero.
BigIntValue BigIntFromDouble(double value);

bool BigIntIsZero(const BigIntValue& value);
bool BigIntIsNegative(const BigIntValue& value);
// -1, 0 or 1 as a is below, equal to or above b.
int BigIntCompare(const BigIntValue& a, const BigIntValue& b);
// Trims zero limbs at the top and gives zero sign 1.
void BigIntNormalize(BigIntValue& value);

BigIntValue BigIntAdd(const BigIntValue& a, const BigIntValue& b);
BigIntValue BigIntSubtract(const BigIntValue& a, const BigIntValue& b);
BigIntValue BigIntMultiply(const BigIntValue& a, const BigIntValue& b);
void BigIntMultiplyAssign(BigIntValue& a, const BigIntValue& b);
// k is a 32-bit integer of magnitude below 10^9.
BigIntValue BigIntMultiplySmall(const BigIntValue& a, int32_t k);
// Truncating division; a zero divisor writes "Division by zero!" to standard error and gives 0.
BigIntValue BigIntDivide(const BigIntValue& a, const BigIntValue& b);
// a - b * (a / b): the sign of a. A zero divisor is reported as by BigIntDivide and gives 0.
BigIntValue BigIntRemainder(const BigIntValue& a, const BigIntValue& b);
// The largest q in 0..999,999,999 with d * q <= r (r and d non-negative).
int32_t BigIntQuotientDigit(const BigIntValue& r, const BigIntValue& d);
// a * 2^n for n > 0, a / 2^-n truncated toward zero for n <= 0. A result above kBigIntMaxBits
// raises a RangeError.
BigIntValue BigIntShiftLeft(const BigIntValue& a, int64_t n);
// The two's-complement AND, OR or XOR of the infinitely sign-extended values.
BigIntValue BigIntBitwiseOp(int op, const BigIntValue& a, const BigIntValue& b);
// a modulo m in [0, m), m > 0.
BigIntValue BigIntNonNegativeMod(const BigIntValue& a, const BigIntValue& m);
// The low `bits` bits of a's two's complement, read as signed (asIntN) or unsigned (asUintN);
// bits may be up to 2^53 - 1. An unsigned result above kBigIntMaxBits raises a RangeError.
BigIntValue BigIntAsIntN(uint64_t bits, const BigIntValue& a);
BigIntValue BigIntAsUintN(uint64_t bits, const BigIntValue& a);

// The value modulo 2^64 (or 2^32) in two's complement; a value outside the signed range first
// writes "Out of LLONG bounds: <digits>" (or "Out of INT bounds: <digits>") to standard error.
int64_t BigIntToInt64(const BigIntValue& value);
int32_t BigIntToInt32(const BigIntValue& value);

// Base-10 text: a '-' for negative values, no leading zeros, "0" for zero.
std::string BigIntToDecimalText(const BigIntValue& value);
// The digits in radix 2..36 with lower-case letters, '-' first for negative values.
std::string BigIntToRadixText(const BigIntValue& value, int radix);
// Decimal digits with an optional sign in front; the caller has checked the text.
BigIntValue BigIntParseDecimal(const char* text, size_t length);

// ---- values ----

// ToBigInt: TypeError or SyntaxError for what does not convert.
twval JS_ToBigInt(const twval& value);
// The BigInt of a string value's text, or NaN when the text is not a BigInt literal.
twval StringToBigInt(const twval& value);
// The exact BigInt of an integral number; RangeError otherwise.
twval NumberToBigInt(const twval& value);
// ToBigInt, then the value modulo 2^64 as a signed (or unsigned, as its bit pattern) int64 value.
twval JS_ToBigInt64(const twval& value);
twval JS_ToBigUint64(const twval& value);
bool ES_IsBigInt(const twval& value);

// The operations that take a Number or a BigInt pair alike; mixing the two raises a TypeError.
twval NumericAdd(const twval& a, const twval& b);
twval NumericSubtract(const twval& a, const twval& b);
twval NumericBitwiseAnd(const twval& a, const twval& b);
twval NumericBitwiseOr(const twval& a, const twval& b);
twval NumericBitwiseXor(const twval& a, const twval& b);
// a ** b: both operands go through ToNumeric, left first. BigInts raise a RangeError for a
// negative exponent; Numbers follow NumberExponentiate.
twval NumericExponentiate(const twval& a, const twval& b);

// Number exponentiation with the language's special cases (a NaN or zero exponent, infinities,
// signed zeros, negative bases) decided before the maths library's pow is asked.
double NumberExponentiate(double base, double exponent);
// base ** exponent for a non-negative exponent; a result past kBigIntMaxBits raises a RangeError.
BigIntValue BigIntExponentiate(const BigIntValue& base, const BigIntValue& exponent);

}  // namespace tw
