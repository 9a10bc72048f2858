// Calling script functions from the reflection built-ins: with the arguments given, or with a run
// of an array's elements as the arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class CScriptRef;
class VXArray;
class VXObjectBase;

// Which array positions a call takes its arguments from: `count` positions from `start`, one
// apart in the direction of `step` (1 or -1). Positions outside the array read as undefined.
struct ArgumentWindow {
    int64_t start = 0;
    int64_t count = 0;
    int64_t step = 1;
};

// The window of an array of `length` elements for an offset (0 when absent; a negative one counts
// from the end) and a count (the length when absent; a negative one reads backward). A backward
// run that would start below position -1 reads nothing.
ArgumentWindow ComputeArgumentWindow(int64_t length, std::optional<int32_t> offset, std::optional<int32_t> count);

// The window's values in reading order; RangeError "too many arguments" when it is longer than a
// call may take.
std::vector<twval> ArgumentsFromArray(VXArray* array, const ArgumentWindow& window);

// Calls the function with `self` as the caller's self. Both go through CallFromNative, so the
// collector may run in the called code when the calling built-in holds its values.
twval CallScript(VXObjectBase* self, CScriptRef* function, int32_t argc, twval* argv);
twval CallWithArgumentArray(VXObjectBase* self, CScriptRef* function, VXArray* array, const ArgumentWindow& window);

}  // namespace tw
