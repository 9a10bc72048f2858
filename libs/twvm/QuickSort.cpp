#include "twvm/QuickSort.h"

#include "base/StackBounds.h"
#include "twvm/ArrayElements.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

uint64_t Index(int64_t k) { return static_cast<uint64_t>(k); }

uintptr_t FindNativeStackFloor() {
    const StackBounds stack = CurrentThreadStack();
    constexpr size_t kReserve = 256 * 1024;  // for the error report and the natives above the floor
    return stack.low != 0 && stack.size > 2 * kReserve ? stack.low + kReserve : 0;
}

}  // namespace

void CheckNativeStack() {
    thread_local const uintptr_t floor = FindNativeStackFloor();
    const char here = 0;
    if (floor && reinterpret_cast<uintptr_t>(&here) < floor)
        RaiseScriptError(kRangeError, "Maximum call stack size exceeded");
}

int32_t DefaultElementOrder::Compare(twval x, twval y) {
    return Sign(CompareValues(x, y, CurrentThread().epsilon, false));
}

int32_t ComparatorResultSign(twval r) {
    if (ValueIsDouble(r)) {
        // Inside the int32 range ToInt32 only truncates: the sign needs no conversion.
        const double d = ValueDouble(r);
        if (d > -2147483648.0 && d < 2147483648.0) return (d >= 1) - (d <= -1);
    }
    const uint8_t kind = ValueKind(r);
    if (kind != kKindNumber && kind != kKindInt32 && kind != kKindInt64) return 0;
    return Sign(JS_ToInt32(r));
}

void QuickSortElements::Sort(int64_t lo, int64_t hi) {
    while (lo < hi) {
        CheckNativeStack();
        const int64_t mid = (lo + hi) / 2;
        if (mid != lo) Swap(lo, mid);
        int64_t last = lo;
        for (int64_t j = lo + 1; j <= hi; j++) {
            held_[0] = elements_.Get(Index(j));
            held_[1] = elements_.Get(Index(lo));
            if (Compare(held_[0], held_[1]) < 0) {
                last++;
                if (last != j) Swap(last, j);
            }
        }
        if (last != lo) Swap(lo, last);
        // The smaller part recurses and the larger one loops, so the recursion stays within
        // log2(n) levels whatever the comparator answers.
        if (last - lo < hi - last) {
            Sort(lo, last - 1);
            lo = last + 1;
        } else {
            Sort(last + 1, hi);
            hi = last - 1;
        }
    }
}

// Both are read first; then b gets a's value and a gets b's.
void QuickSortElements::Swap(int64_t a, int64_t b) {
    held_[2] = elements_.Get(Index(a));
    held_[3] = elements_.Get(Index(b));
    elements_.Set(Index(b), held_[2]);
    elements_.Set(Index(a), held_[3]);
}

int32_t QuickSortElements::Compare(twval x, twval y) {
    const bool xUndefined = x == kUndefined, yUndefined = y == kUndefined;
    if (xUndefined || yUndefined) return xUndefined == yUndefined ? 0 : (xUndefined ? 1 : -1);
    return order_.Compare(x, y);
}

}  // namespace tw
