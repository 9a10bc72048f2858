// Property reads whose operand is no object value: script arrays held bare and primitives.
//
// A bare array is read as its wrapper would be, without making the wrapper when the read site's
// cache already knows where the member lives; "length" comes from the array itself. A string's,
// number's or boolean's members come from its prototype with the value itself as the receiver,
// so a method call on a primitive makes no wrapper object: the wrapper would be new, with no own
// properties but a string's "length" and index keys, so no script can tell the difference.
#pragma once

#include <cstdint>

#include "twvm/Property.h"
#include "twvm/Value.h"

namespace tw {

// Reads the property into *out; false when the value needs the general path (its object from
// ArgToObject): objects, instance ids, a Kel caller, a string's index keys, symbols, BigInts, ...
bool GetPropOfValue(twval value, uint32_t atom, PropertySlotCache* cache, twval* out);

}  // namespace tw
