// The BigInt built-in: the BigInt function, BigInt.prototype and the BigInt wrapper object.
#pragma once

#include "twvm/Leaves.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Makes BigInt.prototype and the BigInt function and defines "BigInt" on the global object.
void BigIntInit();

// The wrapper object ToObject makes of a BigInt value.
VXObjectBase* BigIntObjectCreate(const twval& value);

// A BigInt value, or an object whose "[[BigIntData]]" (own or inherited) is one.
bool IsBigIntOrBigIntObject(const twval& value);
// The BigInt a value stands for: itself, or an object's own "[[BigIntData]]"; TypeError
// "BigIntData not found" otherwise.
BigIntValue JS_ThisBigIntValue(const twval& value);

// A new BigInt of any value: numbers truncated toward zero (exactly, however large), strings read
// as checked decimal text, booleans as 0 or 1; values of other kinds give 0.
twval BigIntFromValue(const twval& value);

}  // namespace tw
