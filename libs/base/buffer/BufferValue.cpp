// Typed values of buffers and the half-float conversions.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/buffer/IBuffer.h"

namespace tw {

namespace {

// The script converters' 32-bit integer conversion: truncation; out of range gives INT32_MIN,
// infinities and NaN 0.
int32_t NumberToInt32(double d) {
    if (!std::isfinite(d)) return 0;
    // The range test runs before truncation, so the lower bound leaves room for a fraction:
    // -2147483648.5 passes and becomes -2147483648, while 3000000000 gives INT32_MIN.
    if (d <= -2147483649.0 || d >= 2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int64_t NumberToInt64(double d) {
    if (!std::isfinite(d)) return 0;
    // Doubles of this magnitude carry no fraction and -2^63 is itself a double, so a plain
    // comparison with the limit is enough here.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// A double to the nearest float, with magnitudes beyond the float range rounding to FLT_MAX or
// infinity as the hardware would (the cast itself is undefined there).
float NumberToFloat(double d) {
    // Infinities and NaN skip this branch because the cast at the end carries them over.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        // Half an ulp of FLT_MAX above it still rounds down; from there on (ties to even) up.
        const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
        const float magnitude = std::fabs(d) < limit ? FLT_MAX : INFINITY;
        return d < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(d);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    // Copying the bytes keeps the exact bit pattern; reading the float through an integer pointer
    // would break the aliasing rules.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

uint64_t DoubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Depends on the enum values from kBufferU8 to kBufferS32 being consecutive. The bool and 64-bit
// types lie outside the range and have their own branches in the builders.
bool IsIntegerType(uint32_t dataType) { return dataType >= kBufferU8 && dataType <= kBufferS32; }

}  // namespace

// Undoes BufferReadFailure, which stores the code's bits in the payload; the result has meaning
// only when Failed() is true.
double BufferValue::FailureCode() const {
    double code = 0;
    std::memcpy(&code, &payload, sizeof code);
    return code;
}

int32_t BufferDataTypeSize(uint32_t dataType) {
    switch (dataType) {
        case kBufferU8:
        case kBufferS8:
        case kBufferBool: return 1;
        case kBufferU16:
        case kBufferS16:
        case kBufferF16: return 2;
        case kBufferU32:
        case kBufferS32:
        case kBufferF32: return 4;
        case kBufferF64:
        case kBufferU64: return 8;
        default: return 0;
    }
}

BufferValue BufferValueOfNumber(uint32_t dataType, double number) {
    BufferValue v{dataType, 0, {}};
    if (IsIntegerType(dataType)) {
        // Going through uint32_t leaves the upper half zero, so -1 for kBufferU8 is held as
        // 0xFFFFFFFF. Bits above the type's width stay in the payload, and readers must mask them
        // as BufferValueInteger does.
        v.payload = static_cast<uint32_t>(NumberToInt32(number));
    } else if (dataType == kBufferF16) {
        v.payload = FloatToHalf(FloatBits(NumberToFloat(number)));
    } else if (dataType == kBufferF32) {
        v.payload = FloatBits(NumberToFloat(number));
    } else if (dataType == kBufferF64) {
        v.payload = DoubleBits(number);
    } else if (dataType == kBufferBool) {
        v.payload = number > 0.5 ? 1 : 0;  // the runtime's boolean conversion of a number
    } else if (dataType == kBufferU64) {
        v.payload = static_cast<uint64_t>(NumberToInt64(number));
    }
    return v;
}

BufferValue BufferValueOfInt64(uint32_t dataType, int64_t number) {
    if (dataType == kBufferF16 || dataType == kBufferF32 || dataType == kBufferF64) {
        // Beyond 2^53 a double cannot hold every integer, so large values may already be rounded
        // here.
        return BufferValueOfNumber(dataType, static_cast<double>(number));
    }
    BufferValue v{dataType, 0, {}};
    if (IsIntegerType(dataType) || dataType == kBufferU64) {
        v.payload = static_cast<uint64_t>(number);
    } else if (dataType == kBufferBool) {
        // Any nonzero integer counts as true: -1 gives 1 here, while BufferValueOfNumber gives 0
        // for -1.0.
        v.payload = number != 0 ? 1 : 0;
    }
    return v;
}

BufferValue BufferValueOfText(uint32_t dataType, std::string text) { return {dataType, 0, std::move(text)}; }

BufferValue BufferReadFailure(double code) { return {kBufferReadFailed, DoubleBits(code), {}}; }

// Cuts the payload to the type's width and then extends it: 0xFF is 255 as kBufferU8 and -1 as
// kBufferS8. Real, text and failed values all give 0, so a caller must test Failed() to tell a
// failure from a stored zero.
int64_t BufferValueInteger(const BufferValue& value) {
    const uint64_t p = value.payload;
    switch (value.type) {
        case kBufferU8:
        case kBufferBool: return static_cast<int64_t>(p & 0xFF);
        case kBufferS8: return static_cast<int8_t>(p & 0xFF);
        case kBufferU16: return static_cast<int64_t>(p & 0xFFFF);
        case kBufferS16: return static_cast<int16_t>(p & 0xFFFF);
        case kBufferU32: return static_cast<int64_t>(p & 0xFFFFFFFFu);
        case kBufferS32: return static_cast<int32_t>(p & 0xFFFFFFFFu);
        case kBufferU64: return static_cast<int64_t>(p);
        default: return 0;
    }
}

double BufferValueReal(const BufferValue& value) {
    switch (value.type) {
        case kBufferF16: return HalfToFloat(static_cast<uint16_t>(value.payload));
        case kBufferF32: {
            float f;
            const auto bits = static_cast<uint32_t>(value.payload);
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case kBufferF64: {
            double d;
            std::memcpy(&d, &value.payload, sizeof d);
            return d;
        }
        default: return static_cast<double>(BufferValueInteger(value));
    }
}

uint16_t FloatToHalf(uint32_t f) {
    const uint32_t sign = (f >> 16) & 0x8000u;
    const uint32_t e = (f >> 23) & 0xFFu;
    const uint32_t mantissa = f & 0x7FFFFFu;
    // A quiet NaN keeps its sign but loses its other mantissa bits.
    if (e == 0xFF && (mantissa & 0x400000u)) return static_cast<uint16_t>(sign | 0x7E00u);
    // Adding the highest dropped bit rounds halves away from zero.
    const uint32_t rounded = mantissa + 2 * (f & 0x1000u);
    if (e >= 143) return static_cast<uint16_t>(sign | 0x7C00u);  // too large, infinities, signalling NaNs
    // Exponent 113 stands for 2^-14, the smallest normal half; 112 is the difference between the
    // two biases, 127 and 15.
    if (e >= 113) {
        // The mantissa is zero after a carry. For 65520 the exponent is 142 and the carry gives 31
        // << 10, which is infinity.
        if (rounded & 0x800000u) return static_cast<uint16_t>(sign | ((e - 111) << 10));  // carried to the next binade
        return static_cast<uint16_t>(sign | ((e - 112) << 10) | (rounded >> 13));
    }
    const uint32_t shift = 126 - e;
    // All 24 mantissa bits would be shifted out. Returning early also avoids shifts of 32 or more,
    // which are undefined.
    if (shift >= 24) return static_cast<uint16_t>(sign);
    // A subnormal half counts units of 2^-24, with the hidden bit made explicit: 2^-15 has
    // exponent 112, shift 14 and result 0x200.
    return static_cast<uint16_t>(sign | ((rounded | 0x800000u) >> shift));
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t{half & 0x8000u} << 16;
    int32_t e = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (e == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (e != 0) {
        // Rebiases the exponent: 0x3C00 has exponent 15, which becomes 127, giving 1.0.
        bits = sign | (static_cast<uint32_t>(e + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A subnormal half is a normal float: shift its mantissa up to the hidden bit.
        e = 1;
        // Ends because the mantissa is nonzero here. Mantissa 1 takes ten shifts, leaving e at -9
        // and a float exponent of 103, which is 2^-24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (static_cast<uint32_t>(e + 112) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace tw
