// The converters that built-in wrappers run over their arguments, the text parsers behind them,
// and the small value helpers that wrappers and instructions share (comparison, hashing, the
// resource and engine-object lookups).
//
// A converter returns the native value or raises a plain script Error with its own text; the
// wrapper that called it turns that into the argument error that names the argument.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class TWInstance;
class TWResource;
class VXObjectBase;
class VXString;

// What the converters need from the instance system above the VM, installed when it starts; until
// then no id finds an instance.
struct ConverterLookups {
    // The script object of an instance or object id, or null.
    VXObjectBase* (*idToScriptObject)(int32_t id) = nullptr;
};
extern ConverterLookups gConverterLookups;

// ---- argument converters ----

// Numbers convert inline; every other value takes the general routine (the ...Slow form).
double ArgToRealSlow(const twval& v);
inline double ArgToReal(const twval& v) {
    if (ValueIsDouble(v)) return ValueDouble(v);
    if (ValueIsInt32(v)) return ValueInt32(v);
    return ArgToRealSlow(v);
}
float ArgToFloat(const twval& v);
int32_t ArgToInt32Slow(const twval& v);
inline int32_t ArgToInt32(const twval& v) {
    if (ValueIsInt32(v)) return ValueInt32(v);
    if (ValueIsDouble(v)) {
        const double d = ValueDouble(v);
        if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    }
    return ArgToInt32Slow(v);
}
uint32_t ArgToUInt32(const twval& v);
int64_t ArgToInt64Slow(const twval& v);
inline int64_t ArgToInt64(const twval& v) {
    if (ValueIsInt32(v)) return ValueInt32(v);
    if (ValueIsDouble(v)) {
        const double d = ValueDouble(v);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    }
    return ArgToInt64Slow(v);
}
bool ArgToBool(const twval& v);
// A string gives its own leaf; other values a new string of their text.
VXString* ArgToString(const twval& v);
// Instance ids are looked up; primitives are wrapped, except in Kel code, which may not use them
// as objects.
VXObjectBase* ArgToObject(const twval& v);

// The index of a resource of one kind: an object wrapping a record of exactly the kind, or an
// object that is itself a resource of the kind or a kind derived from it, gives its index; any
// other object -1. A number is still taken as an index (truncated toward zero), with a
// deprecation warning unless it is -1. Every other value, an object word without an object
// included, raises "value was not an asset ref".
int32_t ToAssetIndex(const twval& v, uint16_t assetTypeId);
template <class Resource>
int32_t ToAssetIndex(const twval& v) {
    return ToAssetIndex(v, Resource::StaticTypeId());
}

// ---- text parsers ----
//
// Each reads the longest prefix of `text` it understands and succeeds when that prefix is not
// empty: "12abc" reads as 12, " 3.5 " as 3.5. Numbers: leading white space, a sign, then a decimal
// number with fraction and exponent, a hexadecimal one after 0x, or inf, infinity or nan in any
// case. Integers: leading white space, a sign and decimal digits only, saturating at the bounds.
// On failure *out is 0 (false).

bool ParseDouble(const char* text, double* out);
bool ParseFloat(const char* text, float* out);
bool ParseInt32(const char* text, int32_t* out);
bool ParseInt64(const char* text, int64_t* out);
// A number is true above 0.5; otherwise only "true" and "false", in any case, are read.
bool ParseBool(const char* text, bool* out);

// The same, for callers that decide whether a failure is an error: on failure *failed is set
// (left alone otherwise) and, with raiseOnFailure, the error "unable to convert string ..." is
// raised.
double ParseDoubleChecked(const char* text, bool raiseOnFailure, uint8_t* failed);
int64_t ParseInt64Checked(const char* text, bool raiseOnFailure, uint8_t* failed);
bool ParseBoolChecked(const char* text, bool raiseOnFailure, uint8_t* failed);

// ---- value helpers ----

// Three-way comparison across kinds: -1, 0 or 1, or -2 when the pair has no order. Numbers within
// epsilon of each other are equal. With raiseOnFailure, unreadable strings and arrays compared
// with numbers raise instead of answering.
int32_t CompareValues(const twval& a, const twval& b, double epsilon, bool raiseOnFailure);

// The hash that keys the data-structure maps; consistent with CompareValues for numbers of
// different kinds (1, int32 1 and true hash alike).
uint32_t HashValue(const twval& v);

// The loaded resource an object value stands for through its native slot, or null.
TWResource* ValueToResource(const twval& v);
// The engine object an object value stands for, or that a native leaf is, or null.
TWInstance* ValueToTWInstance(const twval& v);
// A resource's index or an engine object's id as an int32 value; any other value unchanged.
twval ResourceToIndexValue(const twval& v);

// A script object with the ordinary operations and no prototype.
VXObjectBase* NewBareObject();

}  // namespace tw
