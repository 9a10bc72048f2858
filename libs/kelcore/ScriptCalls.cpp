/*
 * Turns a run of array elements into the arguments of a script call. The window is computed first,
 * the elements are copied out in its order, and the call is made on the copies.
 */
#include "kelcore/ScriptCalls.h"

#include <algorithm>

#include "twvm/Array.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"

namespace tw {

ArgumentWindow ComputeArgumentWindow(int64_t length, std::optional<int32_t> offset, std::optional<int32_t> count) {
    const int64_t o = offset.value_or(0);
    const int64_t c = count ? int64_t{*count} : length;
    ArgumentWindow window;
    // With length 5, offset -2 starts at 3 and offset 9 is cut to 5. Offset -7 starts at -2, where
    // two positions read as undefined.
    window.start = o < 0 ? o + length : std::min(o, length);
    if (c >= 0) {
        window.count = c + window.start > length ? length - window.start : c;
    } else {
        // From start 3, a count of -2 reads positions 3 and 2; a count of -9 stops at position 0
        // after four.
        window.step = -1;
        // Reading back from below position -1 would give a negative count: nothing is read.
        window.count = c + window.start >= 0 ? -c : std::max<int64_t>(window.start + 1, 0);
    }
    return window;
}

std::vector<twval> ArgumentsFromArray(VXArray* array, const ArgumentWindow& window) {
    if (window.count > kMaxArgumentListLength) RaiseScriptError(kRangeError, "too many arguments");
    std::vector<twval> values;
    values.reserve(static_cast<size_t>(window.count));
    int64_t position = window.start;
    for (int64_t i = 0; i < window.count; i++, position += window.step)
        values.push_back(position < 0 ? kUndefined : array->Get(static_cast<uint64_t>(position)));
    return values;
}

twval CallScript(VXObjectBase* self, CScriptRef* function, int32_t argc, twval* argv) {
    return CallFromNative(BoxObject(self), BoxObject(function), argc, argv);
}

twval CallWithArgumentArray(VXObjectBase* self, CScriptRef* function, VXArray* array, const ArgumentWindow& window) {
    std::vector<twval> values = ArgumentsFromArray(array, window);
    return CallScript(self, function, static_cast<int32_t>(values.size()), values.data());
}

}  // namespace tw
