// The array built-ins that make arrays and change them in place without calling script code:
// creation, first and last, shift, insert, delete, resize and copy. Arrays grow with the fill the
// built-in names (number 0 or int32 0); see ArrayValues.h for the bound on filled lengths.
#pragma once

#include <cstdint>
#include <optional>

#include "twvm/Array.h"
#include "twvm/Value.h"

namespace tw {

// max(size, 0) elements, each `value` (number 0 when it is absent).
VXArray* ArrayCreateFilled(int32_t size, std::optional<twval> value);

// Undefined for an empty array.
twval ArrayFirst(VXArray* array);
twval ArrayLast(VXArray* array);
// Removes and returns the first element; undefined for an empty array.
twval ArrayShift(VXArray* array);

// Inserts the values at the index (truncated; negative counts from the end; below 0 is 0). An index
// past the end first fills the gap with number 0. "array_insert - Expected at least one value"
// without values.
void ArrayInsert(VXArray* array, double index, const twval* values, int32_t count);

// Removes the elements of the range the index and count select (a negative count walks back from
// the index); the array shortens by the range's count, never below 0.
void ArrayDeleteRange(VXArray* array, double index, double count);

// A negative length empties the array. Growth fills with int32 0.
void ArrayResize(VXArray* array, int32_t newLength);

// Copies the source range (src_index, length as a range) into dest from dest_index (negative
// counts from dest's end) on, growing dest with int32 0 first. The stores run from the last
// destination position back to the first, reading the source as they go, which settles overlapping
// copies within one array; positions below 0 are skipped.
void ArrayCopy(VXArray* dest, int32_t destIndex, VXArray* src, double srcIndex, double length);

}  // namespace tw
