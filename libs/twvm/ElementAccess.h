// Computed member access of compiled script code, o[k] and o[k] = v, with the language's own
// semantics: any value as the object (primitives read through their prototypes), any value as
// the key (converted to a property key), the prototype chain, accessors and every object's own
// internal methods. Arrays at whole-number indices, strings at unit positions and indexed
// accessors are served straight, and a hole or a position past the end reads undefined: nothing
// here raises for a missing element.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXString;

// object[key]; a null or undefined object raises the TypeError "cannot coerce undefined or null
// value into object".
twval DoGetElement(twval object, twval key);
// object[key] = value. A store that the object refuses (a frozen object, a non-writable property,
// an accessor without a setter) is ignored; null and undefined raise as above.
void DoSetElement(twval value, twval object, twval key);

// The atom of a property key: strings and symbols name themselves, numbers their text ("1.5",
// "-0" is "0"), booleans, null and undefined theirs, and objects the key of ToPrimitive (hint
// string), which may run script code.
uint32_t PropertyKeyAtom(twval key);

// The string of one UTF-16 unit, as s[i] and charAt give it: shared, never collected, strings
// for the ASCII units 1 to 127.
twval StringOfUnit(uint16_t unit);

}  // namespace tw
