// The argument conversions a built-in wrapper makes without opening a native frame. An argument that
// already is of the kind its parameter takes (a number in range for a number, a string leaf for a
// string, an object for an object) can neither raise nor run script code, and reads as exactly what
// its converter (ArgumentConverter, twvm/Registration.h) gives. A call whose arguments all read this
// way skips the frame; any other argument sends the whole call through the converters, which also
// name the argument that failed. Parameter types without an entry here always take the converters.
#pragma once

#include <cstdint>
#include <limits>

#include "twvm/Leaves.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

template <class T>
struct DirectArgument {
    static constexpr bool kAvailable = false;
};

template <>
struct DirectArgument<double> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, double* out) {
        if (ValueIsDouble(v)) {
            *out = ValueDouble(v);
            return true;
        }
        if (ValueIsInt32(v)) {
            *out = ValueInt32(v);
            return true;
        }
        return false;
    }
};

// Finite doubles inside the float range narrow as a cast does; NaN and the clamped ends take the
// converter.
template <>
struct DirectArgument<float> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, float* out) {
        constexpr double kMax = std::numeric_limits<float>::max();
        if (ValueIsInt32(v)) {
            *out = static_cast<float>(ValueInt32(v));
            return true;
        }
        if (!ValueIsDouble(v)) return false;
        const double d = ValueDouble(v);
        if (!(d >= -kMax && d <= kMax)) return false;
        *out = static_cast<float>(d);
        return true;
    }
};

// Doubles whose truncation fits; NaN, the infinities and values out of range take the converter.
template <>
struct DirectArgument<int32_t> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, int32_t* out) {
        if (ValueIsInt32(v)) {
            *out = ValueInt32(v);
            return true;
        }
        if (!ValueIsDouble(v)) return false;
        const double d = ValueDouble(v);
        if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
        *out = static_cast<int32_t>(d);
        return true;
    }
};

// A negative double wraps as a 32-bit truncation, a positive one as a 64-bit one: both agree with
// a plain truncation inside the ranges read here.
template <>
struct DirectArgument<uint32_t> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, uint32_t* out) {
        if (ValueIsInt32(v)) {
            *out = static_cast<uint32_t>(ValueInt32(v));
            return true;
        }
        if (!ValueIsDouble(v)) return false;
        const double d = ValueDouble(v);
        if (d >= 0 && d < 4294967296.0) {
            *out = static_cast<uint32_t>(static_cast<int64_t>(d));
            return true;
        }
        if (d < 0 && d > -2147483649.0) {
            *out = static_cast<uint32_t>(static_cast<int32_t>(d));
            return true;
        }
        return false;
    }
};

template <>
struct DirectArgument<int64_t> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, int64_t* out) {
        if (ValueIsInt32(v)) {
            *out = ValueInt32(v);
            return true;
        }
        if (!ValueIsDouble(v)) return false;
        const double d = ValueDouble(v);
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
        *out = static_cast<int64_t>(d);
        return true;
    }
};

template <>
struct DirectArgument<bool> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, bool* out) {
        if (ValueIsBool(v)) {
            *out = v == kTrue;
            return true;
        }
        if (ValueIsInt32(v)) {
            *out = ValueInt32(v) > 0;
            return true;
        }
        if (!ValueIsDouble(v)) return false;
        *out = ValueDouble(v) > 0.5;
        return true;
    }
};

template <>
struct DirectArgument<VXString*> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, VXString** out) {
        *out = ValueIsLeafTag(v) ? ValueToStringLeaf(v) : nullptr;
        return *out != nullptr;
    }
};

template <>
struct DirectArgument<const char*> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, const char** out) {
        VXString* s = ValueIsLeafTag(v) ? ValueToStringLeaf(v) : nullptr;
        if (!s) return false;
        *out = s->Text();
        return true;
    }
};

template <>
struct DirectArgument<VXObjectBase*> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, VXObjectBase** out) {
        if (!ValueIsObjectTag(v)) return false;
        *out = ValueToObjectOrNull(v);
        return true;
    }
};

template <>
struct DirectArgument<twval> {
    static constexpr bool kAvailable = true;
    static bool Read(const twval& v, twval* out) {
        *out = v;
        return true;
    }
};

}  // namespace tw
