/*
 * Implements the searches, set operations, joining, reversal and shuffling of arrays. The range
 * functions turn offset and length into an IndexRange and consume it with Next, which walks
 * forward or backward. The set operations enter values into a ValueSet or ValueSeenMap while the
 * source arrays keep those values alive. The variants that return an array mostly collect into a
 * vector and build the result from it at the end, while the in-place ones store through Set.
 */
#include "data/ArraySets.h"

#include <algorithm>
#include <vector>

#include "base/IndexRange.h"
#include "base/Well512.h"
#include "data/ArrayValues.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// The distinct values of the range in visiting order. Every value is hashed before anything is
// written, so a value HashValue refuses leaves the array as it was.
std::vector<twval> DistinctValues(VXArray* array, IndexRange range) {
    // The range arrives by value, so consuming it here leaves the caller's copy at its start;
    // ArrayUniqueInPlace relies on that for its writes.
    std::vector<twval> distinct;
    ValueSet seen;
    while (range.count > 0) {
        const twval v = array->Get(static_cast<uint64_t>(range.Next()));
        if (seen.Insert(v)) distinct.push_back(v);
    }
    return distinct;
}

// The range made ascending: the same indices, lowest first.
IndexRange Ascending(IndexRange range) {
    // A backward range from 5 with count 3 visits 5, 4, 3, so its lowest index is 5 - (3 - 1) = 3.
    // An empty range keeps its start.
    if (range.step < 0 && range.count > 0) range.start -= range.count - 1;
    range.step = 1;
    return range;
}

VXArray* NewArrayOf(const std::vector<twval>& values) {
    VXArray* result = NewKelArray(static_cast<int64_t>(values.size()));
    for (size_t i = 0; i < values.size(); i++) result->SetElement(i, values[i]);
    return result;
}

}  // namespace

int32_t ArrayIndexOfValue(VXArray* array, twval value, RangeArgument offset, RangeArgument length) {
    IndexRange range = ArrayRange(array, offset, length);
    while (range.count > 0) {
        const int32_t i = range.Next();
        if (ArrayValuesEqual(array->Get(static_cast<uint64_t>(i)), value)) return i;
    }
    return -1;
}

bool ArrayContainsValues(VXArray* array, VXArray* values, bool matchAll, RangeArgument offset, RangeArgument length) {
    // Each wanted value searches the range afresh, so the cost is the product of the two lengths.
    // The loop leaves at the first value that settles the answer: a missing one for matchAll, a
    // found one otherwise.
    for (uint64_t i = 0; i < values->Length(); i++) {
        const bool found = ArrayIndexOfValue(array, values->Get(i), offset, length) != -1;
        if (matchAll && !found) return false;
        if (!matchAll && found) return true;
    }
    return matchAll;
}

VXArray* ArrayUnique(VXArray* array, RangeArgument offset, RangeArgument length) {
    return NewArrayOf(DistinctValues(array, ArrayRange(array, offset, length)));
}

int32_t ArrayUniqueInPlace(VXArray* array, RangeArgument offset, RangeArgument length) {
    IndexRange range = ArrayRange(array, offset, length);
    const std::vector<twval> distinct = DistinctValues(array, range);
    // There are at most as many distinct values as range positions, so Next never runs past the
    // range. The writes follow the visiting order: a backward range from 5 holding 7, 7, 8 stores
    // 7 at 5 and 8 at 4, and leaves index 3 alone.
    for (const twval& v : distinct) array->Set(range.Next(), v);
    return static_cast<int32_t>(distinct.size());
}

VXArray* ArrayConcat(std::span<const twval> arrays) {
    // The first pass checks the arguments and sums the lengths, so a wrong argument or an
    // excessive total raises before the result is allocated.
    uint64_t total = 0;
    for (const twval& v : arrays) {
        const VXArray* a = ValueToArray(v);
        if (!a) RaiseScriptError(kTypeError, "array_concat : argument is not an array");
        total += a->Length();
    }
    // The unsigned total is capped before the cast, since a larger one would turn negative and
    // pass the length check.
    CheckFilledLength("array_concat", static_cast<int64_t>(std::min<uint64_t>(total, INT64_MAX)));
    VXArray* result = NewKelArray(static_cast<int64_t>(total));
    uint64_t at = 0;
    for (const twval& v : arrays) {
        VXArray* a = ValueToArray(v);
        for (uint64_t i = 0; i < a->Length() && at < total; i++) result->SetElement(at++, a->Get(i));
    }
    return result;
}

VXArray* ArrayUnion(std::span<const twval> arrays) {
    std::vector<twval> distinct;
    ValueSet seen;
    for (const twval& v : arrays) {
        VXArray* a = ValueToArray(v);
        if (!a) RaiseErrorF("array_union : argument is not an array");
        for (uint64_t i = 0; i < a->Length(); i++) {
            const twval element = a->Get(i);
            if (seen.Insert(element)) distinct.push_back(element);
        }
    }
    return NewArrayOf(distinct);
}

VXArray* ArrayIntersection(std::span<const twval> arrays) {
    const int32_t n = static_cast<int32_t>(arrays.size());
    if (n < 2) RaiseErrorF("array_intersection :: needs at least 2 arguments to operate on");
    // Each value's counter is the last argument in which it was seen in every argument before.
    ValueSeenMap seen;
    // For [1, 2, 2], [2, 3], [2] the first array enters 1 and 2 with counter 0, the second raises
    // 2 and 3 to 1, and the third raises 2 to 2, which is n - 1. A value repeated within one array
    // changes nothing more, as its counter is already k.
    for (int32_t k = 0; k < n; k++) {
        VXArray* a = ValueToArray(arrays[static_cast<size_t>(k)]);
        if (!a) RaiseErrorF("array_intersection : argument is not an array");
        for (uint64_t i = 0; i < a->Length(); i++) {
            int32_t& counter = seen[a->Get(i)];
            // The second array marks values the first one lacks as well. That does no harm,
            // because the results are picked from the first array's elements alone.
            if (k == 1 || (k >= 2 && counter == k - 1)) counter = k;
        }
    }
    std::vector<twval> common;
    VXArray* first = ValueToArray(arrays[0]);
    for (uint64_t i = 0; i < first->Length(); i++) {
        const twval v = first->Get(i);
        // This reference must be used before the next lookup, which may grow the table and move
        // its slots.
        int32_t& counter = seen[v];
        if (counter == n - 1) {
            common.push_back(v);
            counter = -1;  // taken once
        }
    }
    return NewArrayOf(common);
}

VXArray* ArrayReversed(VXArray* array, RangeArgument offset, RangeArgument length) {
    IndexRange range = ArrayRange(array, offset, length);
    std::vector<twval> visited;
    visited.reserve(static_cast<size_t>(range.count));
    while (range.count > 0) visited.push_back(array->Get(static_cast<uint64_t>(range.Next())));
    std::reverse(visited.begin(), visited.end());
    return NewArrayOf(visited);
}

int32_t ArrayReverseInPlace(VXArray* array, RangeArgument offset, RangeArgument length) {
    const IndexRange range = ArrayRange(array, offset, length);
    // Positions are counted along the walk, so one loop serves both directions: start 4, step -1,
    // count 3 swaps indices 4 and 2. The middle element of an odd count stays.
    for (int64_t k = 0; k < range.count / 2; k++) {
        const int64_t low = range.start + k * range.step;
        const int64_t high = range.start + (range.count - 1 - k) * range.step;
        const twval lowValue = array->Get(static_cast<uint64_t>(low));
        array->Set(low, array->Get(static_cast<uint64_t>(high)));
        array->Set(high, lowValue);
    }
    return range.count;
}

VXArray* ArrayShuffled(VXArray* array, RangeArgument offset, RangeArgument length) {
    const IndexRange range = Ascending(ArrayRange(array, offset, length));
    VXArray* result = NewKelArray(range.count);
    for (int64_t k = 0; k < range.count; k++)
        result->SetElement(static_cast<uint64_t>(k), array->Get(static_cast<uint64_t>(range.start + k)));
    // Each round swaps a random one of the first n elements into place n - 1, which is then
    // settled. The round with n = 1 moves nothing but still makes its draw; dropping it would
    // shift the random sequence for later script calls.
    for (int64_t n = range.count; n >= 1; n--) {
        const uint64_t j = RandomIntBelow(static_cast<int32_t>(n));
        const twval last = result->Get(static_cast<uint64_t>(n - 1));
        result->SetElement(static_cast<uint64_t>(n - 1), result->Get(j));
        result->SetElement(j, last);
    }
    return result;
}

void ArrayShuffleInPlace(VXArray* array, RangeArgument offset, RangeArgument length) {
    const IndexRange range = Ascending(ArrayRange(array, offset, length));
    const int64_t s = range.start;
    // The same draws in the same order as ArrayShuffled, offset by the range's start, so both give
    // the same arrangement for the same generator state.
    for (int64_t n = range.count; n >= 1; n--) {
        const int64_t j = RandomIntBelow(static_cast<int32_t>(n));
        const twval last = array->Get(static_cast<uint64_t>(s + n - 1));
        array->Set(s + n - 1, array->Get(static_cast<uint64_t>(s + j)));
        array->Set(s + j, last);
    }
}

}  // namespace tw
