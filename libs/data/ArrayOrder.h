// Comparing two arrays element by element, and sorting an array in place.
#pragma once

#include "twvm/Array.h"
#include "twvm/Value.h"

namespace tw {

// Same length and, position by position, both elements arrays that are equal by this same rule,
// or CompareValues within the thread's comparison epsilon. Nested arrays are compared from an
// explicit stack, so any depth of nesting is fine; a pair of arrays met again while it is still
// being compared further out (an array that holds itself) counts as equal there.
bool ArrayEquals(VXArray* a, VXArray* b);

// Sorts in place. With a function as `order`, the function orders each pair (called with `self`
// unless it is bound to its own, through CallFromNative); otherwise by CompareValues within the
// thread's epsilon, ascending, and then reversed when `order` reads false (ArgToBool, whose error
// comes after the sort). Undefined elements and holes end up last before any reversal; the sort is
// not stable.
void ArraySort(VXArray* array, twval self, twval order);

}  // namespace tw
