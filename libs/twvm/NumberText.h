// The texts numbers turn into (ToString, Number.prototype's forms) and the texts the global
// parsing functions read (parseInt, parseFloat), plus the percent-encoding behind the URI functions.
// Every function here is stateless. The Format* functions build plain text; the functions named
// after the script operations wrap the same text as a new string value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "twvm/Value.h"

namespace tw {

// Digits are written in lower case; reading accepts either case.
inline constexpr char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Percent escapes use upper-case hexadecimal.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of byte c as a digit of the radix (2 to 36), either letter case; -1 when it is not one.
int RadixDigitValue(unsigned char c, int radix);

// Byte length of the white-space code point at text[at] (tab to carriage return, space, no-break
// space, the Unicode space separators, line and paragraph separators, the byte-order mark), or 0.
size_t NumericWhiteSpaceLength(std::string_view text, size_t at);

// ---- writing ----

// Room FormatDecimal needs, terminating zero included (the longest texts are 24 bytes, such as
// "-1.7976931348623157e+308").
constexpr size_t kDecimalTextCapacity = 32;

// The decimal text ToString gives a number: what {fmt} writes for "{}", the fewest significant
// digits that read back as x, as plain digits for exponents from -4 to 15 and in exponent form
// with at least two exponent digits outside ("100", "0.5", "0.0001", "1e-05", "1e+16", "1e+21").
// Integral values have no ".0". NaN, the infinities and both zeros give "NaN", "Infinity",
// "-Infinity" and "0". Writes a NUL-terminated text into out (kDecimalTextCapacity bytes) and
// returns its length.
size_t FormatDecimal(double x, char* out);
std::string NumberToDecimalText(double x);

// x in a radix from 2 to 36: the integer part exactly, then the fraction: exact in the radices
// that are powers of two ("0.1" for 0.5 in radix 2), otherwise the fewest digits that read back
// as x ("0.1" for 1/3 in radix 3). Never longer than 1,077 bytes. NaN gives "NaN", the
// infinities "Infinity" and "-Infinity". A radix outside 2 to 36 is clamped.
std::string FormatRadix(double x, int radix);

// toFixed: what printf's "%.*f" writes with `fractionDigits` (0 to 100, clamped), in the "C"
// locale whatever the process locale: the exact binary value rounded, ties to even ("2" for 2.5,
// "1.00" for 1.005), and a minus sign on -0 ("-0.00"). NaN gives "NaN"; |x| of 1e21 and more,
// the infinities included, gives the decimal text.
std::string FormatFixed(double x, int fractionDigits);

// For FormatExponential: no fraction-digit count.
constexpr int kNoFractionDigits = -1;

// toExponential: {fmt}'s "{:.{}e}" with `fractionDigits` (at most 100), or with kNoFractionDigits
// (any negative count) its "{:e}", which writes six; the magnitude rounded ties to even, then
// TrimExponentZeros ("1.23e+2", "1.5e-4", "1.234560e+2"). Zeros have no sign.
std::string FormatExponential(double x, int fractionDigits);

// toPrecision: {fmt}'s "{:.{}g}" with `precision` (1 to 100, clamped), so exponent form when the
// exponent is below -4 or at least the precision, then TrimExponentZeros, then completed with
// zeros to that many significant digits ("1.2e+4", "0.00012", "1.5e-6", "1.5000", "1.00e+21",
// "0.0000"). Zeros have no sign.
std::string FormatPrecision(double x, int precision);

// Removes the zeros after the sign of the first "e+" (or else the first "e-") while more exponent
// characters follow: "1e+02" becomes "1e+2", "1e+00" becomes "1e+0". Other texts stay as they are.
void TrimExponentZeros(std::string& text);

// The forms above as new string values.
twval NumberToRadixText(double x, int radix);
twval NumberToFixedText(double x, int fractionDigits);
twval NumberToExponentialText(double x, int fractionDigits);
twval NumberToPrecisionText(double x, int precision);

// ---- reading ----

// parseInt over a text: leading white space, an optional sign, then digits of the radix. radix 0
// means none was given: 10, switched to 16 by a "0x"/"0X" prefix; 16 also skips that prefix; any
// other radix outside 2 to 36 gives NaN. The digits are read exactly and rounded once, so long
// texts give the nearest double. NaN when no digit is read; "-0" gives -0.
double ParseIntText(std::string_view text, int32_t radix);

// parseFloat over a text: leading white space, then only the part before the first "x" or "X",
// read as strtod of the "C" locale reads it: the longest prefix that is a decimal literal
// (optional sign, digits with an optional point and fraction, an optional exponent) or one of
// the words inf, infinity and nan in any letter case. NaN when nothing reads, when the literal
// is beyond the largest double ("1e400"), and for an infinity when the text starts with a
// lower-case "i" ("inf", "infinity"; "Infinity", "Inf" and "-inf" are infinities). A literal
// below the smallest double gives the rounded tiny value or zero.
double ParseFloatText(std::string_view text);

// The global parseInt and parseFloat (also Number.parseInt and Number.parseFloat): the first
// argument converted to a string; parseInt's radix from the second through ToNumber, where NaN,
// zero and the infinities mean none, then ToInt32. Raise only what those conversions raise.
twval JS_ParseInt(int32_t argc, const twval* argv);
twval JS_ParseFloat(int32_t argc, const twval* argv);

// ---- percent-encoding ----

// Bytes encodeURI keeps as they are.
extern const char kUriUnescapedWithReserved[];
// Bytes encodeURIComponent keeps as they are.
extern const char kUriUnescaped[];

// The text's bytes in order, each byte found in `allowed` copied and every other byte (a zero
// byte and each byte of a multi-byte character included) written as "%" and two upper-case
// hexadecimal digits.
std::string PercentEncodeText(std::string_view text, const char* allowed);
twval PercentEncode(std::string_view text, const char* allowed);

}  // namespace tw
