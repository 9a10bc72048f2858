// The array built-ins that search, deduplicate, join, reverse and shuffle without calling script
// code. Each takes the optional offset and length of its range (ArrayRange) and compares values by
// ArrayValuesEqual (ArrayValues.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "twvm/Array.h"
#include "twvm/Value.h"

namespace tw {

using RangeArgument = std::optional<double>;

// The first visited index whose element equals the value; -1 when there is none.
int32_t ArrayIndexOfValue(VXArray* array, twval value, RangeArgument offset, RangeArgument length);
// Whether every element of `values` (matchAll) or any of them is found in the range; an empty
// `values` gives matchAll.
bool ArrayContainsValues(VXArray* array, VXArray* values, bool matchAll, RangeArgument offset, RangeArgument length);

// The first occurrence of each distinct value of the range, in visiting order.
VXArray* ArrayUnique(VXArray* array, RangeArgument offset, RangeArgument length);
// The same stored over the start of the range in place; the rest of the range keeps its elements.
// Returns how many distinct values there are.
int32_t ArrayUniqueInPlace(VXArray* array, RangeArgument offset, RangeArgument length);

// The arrays' elements one after another (nested arrays shared). TypeError "array_concat :
// argument is not an array" before anything is made when a value is no array.
VXArray* ArrayConcat(std::span<const twval> arrays);
// Every distinct value of the arrays in order of first occurrence; Error "array_union : argument
// is not an array" when the walk reaches a value that is no array.
VXArray* ArrayUnion(std::span<const twval> arrays);
// The distinct values of the first array that occur in every other one, in the first array's
// order. Needs two arrays at least.
VXArray* ArrayIntersection(std::span<const twval> arrays);

// The range's elements, the last visited one first.
VXArray* ArrayReversed(VXArray* array, RangeArgument offset, RangeArgument length);
// Reverses the range in place; returns its count.
int32_t ArrayReverseInPlace(VXArray* array, RangeArgument offset, RangeArgument length);

// The range's elements in ascending index order, shuffled with count draws of the script random
// generator (the same seed gives the same shuffle).
VXArray* ArrayShuffled(VXArray* array, RangeArgument offset, RangeArgument length);
// Shuffles the range's positions in place the same way.
void ArrayShuffleInPlace(VXArray* array, RangeArgument offset, RangeArgument length);

}  // namespace tw
