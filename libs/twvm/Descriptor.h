// Property-descriptor predicates, conversions to and from descriptor objects, and SameValue.
#pragma once

#include <cstdint>

#include "twvm/Object.h"

namespace tw {

bool JS_IsAccessorDescriptor(PropertyDescriptor& d);
bool JS_IsDataDescriptor(PropertyDescriptor& d);
bool JS_IsGenericDescriptor(PropertyDescriptor& d);

PropertyDescriptor NewAccessorDescriptor(twval value, bool enumerablePresent, bool enumerable, bool configurablePresent,
                                         bool configurable, bool writablePresent, bool writable, twval getter,
                                         twval setter);
// With `collecting`, the descriptor's getters may collect.
PropertyDescriptor JS_ToPropertyDescriptor(twval v, bool collecting = false);
twval JS_FromPropertyDescriptor(PropertyDescriptor d);
bool JS_CreateDataProperty(VXObjectBase* o, uint32_t atom, twval value);
// zero: 0 SameValue, 1 SameValueZero.
bool JS_SameValue(const twval& x, const twval& y, int zero);

}  // namespace tw
