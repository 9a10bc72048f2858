#include "data/ArrayEdits.h"

#include <algorithm>
#include <cmath>

#include "base/IndexRange.h"
#include "data/ArrayValues.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// Truncated toward zero; NaN and values outside the 32-bit range give INT32_MIN.
int32_t TruncateToInt32(double v) {
    if (std::isnan(v) || v <= -2147483649.0 || v >= 2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Positions from `from` up to `to` - 1 get the value, lowest first (which keeps big arrays' storage
// growing at its end).
void FillPositions(VXArray* array, int64_t from, int64_t to, twval value) {
    for (int64_t i = from; i < to; i++) array->Set(i, value);
}

}  // namespace

VXArray* ArrayCreateFilled(int32_t size, std::optional<twval> value) {
    const int64_t n = std::max(size, 0);
    CheckFilledLength("array_create", n);
    VXArray* array = NewKelArray(n);
    FillPositions(array, 0, n, value ? *value : BoxDouble(0));
    return array;
}

twval ArrayFirst(VXArray* array) { return array->Length() == 0 ? kUndefined : array->Get(0); }

twval ArrayLast(VXArray* array) {
    const uint64_t length = array->Length();
    return length == 0 ? kUndefined : array->Get(length - 1);
}

twval ArrayShift(VXArray* array) {
    if (array->Length() == 0) return kUndefined;
    const twval first = array->Get(0);
    ArrayDeleteRange(array, 0, 1);
    return first;
}

void ArrayInsert(VXArray* array, double index, const twval* values, int32_t count) {
    if (count <= 0) RaiseErrorF("array_insert - Expected at least one value");
    const int64_t length = static_cast<int64_t>(array->Length());
    const int64_t p = std::max(WrapNegativeIndex(TruncateToInt32(index), RangeLength(array)), 0);
    CheckFilledLength("array_insert", std::max(p, length) + count);
    if (p > length) {
        FillPositions(array, length, p, BoxDouble(0));
    } else {
        // From the top down, so the first store grows the array once.
        for (int64_t k = length - 1; k >= p; k--) array->Set(k + count, array->Get(static_cast<uint64_t>(k)));
    }
    for (int32_t i = 0; i < count; i++) array->Set(p + i, values[i]);
}

void ArrayDeleteRange(VXArray* array, double index, double count) {
    const int64_t length = static_cast<int64_t>(array->Length());
    const IndexRange range = ArrayRange(array, index, count);
    if (range.count <= 0) return;
    const int64_t c = range.count;
    const int64_t low = range.step > 0 ? range.start : int64_t{range.start} - (c - 1);
    for (int64_t g = low; g < length; g++)
        array->Set(g, g + c < length ? array->Get(static_cast<uint64_t>(g + c)) : kUndefined);
    // A backward range that starts one past the end counts that place too; the length still never
    // goes below 0.
    array->Resize(static_cast<uint64_t>(std::max<int64_t>(length - c, 0)));
}

void ArrayResize(VXArray* array, int32_t newLength) {
    const int64_t length = static_cast<int64_t>(array->Length());
    const int64_t wanted = std::max(newLength, 0);
    if (wanted == length) return;
    if (wanted > length) CheckFilledLength("array_resize", wanted);
    array->Resize(static_cast<uint64_t>(wanted));
    if (wanted > length) FillPositions(array, length, wanted, BoxInt32(0));
}

void ArrayCopy(VXArray* dest, int32_t destIndex, VXArray* src, double srcIndex, double length) {
    const IndexRange range = ArrayRange(src, srcIndex, length);
    if (range.count <= 0) return;
    const int64_t c = range.count;
    const int64_t destLength = static_cast<int64_t>(dest->Length());
    const int64_t d = WrapNegativeIndex(destIndex, RangeLength(dest));
    if (d + c > destLength) {
        CheckFilledLength("array_copy", d + c);
        FillPositions(dest, destLength, d + c, BoxInt32(0));
    }
    // The range turned around: its last index first, walking the other way.
    int64_t from = range.start + (c - 1) * range.step;
    const int64_t step = -range.step;
    for (int64_t h = d + c - 1; h >= d; h--, from += step) {
        if (h < 0) break;
        dest->Set(h, src->Get(static_cast<uint64_t>(from)));
    }
}

}  // namespace tw
