// The language's type conversions and value tests.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;
class VXString;
class VXAccessor;
class VXIndexedAccessor;
class OwnedData;

// Hints are value-kind codes.
constexpr int kHintNumber = 1;
constexpr int kHintString = 2;
constexpr int kHintDefault = 10;

// With `collecting`, the conversion methods may collect: the caller holds v (or o).
twval F_JS_ToPrimitive(const twval& v, int hint, bool collecting = false);
twval JS_OrdinaryToPrimitive(VXObjectBase* o, int hint, bool collecting = false);
// ReferenceError "Variable is undefined" for unset.
bool JS_ToBoolean(const twval& v);
double JS_ToNumber(const twval& v);
twval JS_ToNumeric(const twval& v);
VXObjectBase* F_JS_ToObject(const twval& v);
VXString* JS_ToString(const twval& v);
// The same from a native that holds v in a handle: toString and valueOf may collect when `collecting`.
VXString* JS_ToStringCollecting(const twval& v, bool collecting);
inline VXString* JS_ToStringAt(const twval* v) { return JS_ToString(*v); }
int64_t JS_ToInteger(const twval& v);
int32_t JS_ToInt32(const twval& v);
uint32_t JS_ToUint32(const twval& v);
uint32_t JS_ToUint16(const twval& v);
uint32_t JS_ToInt32Trunc(const twval& v);
uint8_t JS_ToUint8Clamp(const twval& v);
int64_t JS_ClampToLength(int64_t n);
twval JS_ToIndex(const twval& v);
bool JS_IsInteger(const twval& v);
bool JS_ToNumberIsNaN(const twval& v);
twval JS_CanonicalNumericIndexString(const twval& s);
bool JS_RequireInternalSlotOfObject(VXObjectBase* o, uint32_t atom);
bool JS_RequireInternalSlot(const twval& v, uint32_t atom);
twval JS_RequireObjectCoercible(const twval& v);
bool JS_IsCallable(const twval& v);
// Whether the value is of a primitive kind (number, string, int32, undefined, int64, null, bool,
// BigInt, symbol).
bool JS_IsPrimitive(const twval& v);
bool JS_IsRegExp(const twval& v);
twval JS_GetByName(VXObjectBase* o, const char* name);
OwnedData* ValueToRuntimeObject(const twval* v);
bool JS_IsStrictlyEqual(const twval& a, const twval& b);

twval CallAccessorGetter(const twval& receiver, VXAccessor* accessor);
void CallAccessorSetter(const twval& receiver, const twval& value, VXAccessor* accessor);
twval CallIndexedGetter(const twval& receiver, const twval& index, VXIndexedAccessor* accessor);
twval CallIndexedSetter(const twval& receiver, const twval& index, const twval& value, VXIndexedAccessor* accessor);

// The forwarding entries other subsystems call.
inline double ES_ToNumber(const twval& v) { return JS_ToNumber(v); }
inline int64_t ES_ToInteger(const twval& v) { return JS_ToInteger(v); }
inline uint32_t ES_ToInt32Trunc(const twval& v) { return JS_ToInt32Trunc(v); }
inline bool ES_ToBoolean(const twval& v) { return JS_ToBoolean(v); }
inline VXString* ES_ToString(const twval& v) { return JS_ToString(v); }
VXObjectBase* ES_ToObject(const twval& v);

}  // namespace tw
