// The array built-ins that call a script function for elements: array_create_ext, the searches
// and tests, foreach, reduce, filter, map and copy_while. Each walks its range (ArrayRange) once,
// reading every element when it is visited, so a callback's changes to elements not yet visited are
// seen, visits past a shortened end read undefined, and elements added past the range are not
// visited. The calls go through CallFromNative and every value the walk keeps across a call is
// held, so the collector may run inside them.
#pragma once

#include <cstdint>
#include <optional>

#include "data/ArraySets.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

// The function argument of these built-ins: TypeError "expected function" for any other value.
struct ScriptFunctionArg {
    twval value = kUndefined;
};
template <>
struct ArgumentConverter<ScriptFunctionArg> {
    static ScriptFunctionArg Convert(const twval& v);
};

// Called with `self` unless the function is bound to a self of its own.
struct ArrayCallback {
    twval self;
    twval function;
};

// `size` elements, element i being f(int32 i), called in index order. "Can't create array of
// negative size" for a negative size, before any call.
VXArray* ArrayCreateWith(int32_t size, const ArrayCallback& f);

// The tests read the callback's result with ArgToBool.
// The first visited index whose test passes, or -1.
int32_t ArrayFindIndex(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
bool ArrayAny(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
bool ArrayAll(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
void ArrayForEach(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
// f(accumulated, element, index) over the range from `initial`; without one the whole array from
// its first element (undefined for an empty array).
twval ArrayReduce(VXArray* array, const ArrayCallback& f, std::optional<twval> initial, RangeArgument offset,
                  RangeArgument length);
// The visited elements whose test passes.
VXArray* ArrayFilter(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
// The passing elements packed at the start of the range, in visiting order; returns how many.
int32_t ArrayFilterInPlace(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
// f's results for the visited elements.
VXArray* ArrayMap(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
// Each visited element replaced by f's result; returns the number of calls.
int32_t ArrayMapInPlace(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);
// The leading visited elements whose test passes, up to the first that fails.
VXArray* ArrayCopyWhile(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length);

}  // namespace tw
