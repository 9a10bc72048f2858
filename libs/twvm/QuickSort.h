// The in-place quicksort of array elements that Array.prototype.sort and the Kel array_sort
// built-in share. Elements are read and written through ArrayElements, so the sort works on any
// array-like object and sees a comparator's changes to the array as it goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twvm/HeldValues.h"
#include "twvm/Value.h"

namespace tw {

class ArrayElements;

// Orders two defined elements: negative when x comes first, 0 when they count as equal,
// positive when y comes first. A comparator may run script code.
class ElementOrder {
public:
    virtual int32_t Compare(twval x, twval y) = 0;

protected:
    ~ElementOrder() = default;
};

// The order of CompareValues within the thread's comparison epsilon.
class DefaultElementOrder final : public ElementOrder {
public:
    int32_t Compare(twval x, twval y) override;
};

// The sign a script comparator's result stands for: 0 unless it is a number, int32 or int64, else
// the sign of its ToInt32 (so a result strictly between -1 and 1 counts as equal).
int32_t ComparatorResultSign(twval result);

// Quicksort with the middle element as pivot; not stable. Undefined elements (holes read as
// undefined) order after everything else without reaching the comparator. The elements being
// compared and exchanged are held for the collector, so the comparator may collect.
class QuickSortElements {
public:
    QuickSortElements(ArrayElements& elements, ElementOrder& order) : elements_(elements), order_(order) {}

    // Sorts the indices lo to hi; nothing happens when hi <= lo.
    void Sort(int64_t lo, int64_t hi);

private:
    void Swap(int64_t a, int64_t b);
    int32_t Compare(twval x, twval y);

    ArrayElements& elements_;
    ElementOrder& order_;
    // The pair being compared, the pair being exchanged.
    twval held_[4] = {kUndefined, kUndefined, kUndefined, kUndefined};
    HeldValues hold_{held_, 4};
};

// Raises the RangeError "Maximum call stack size exceeded" when the thread's native stack is close
// to its end: natives that recurse over script data call it at every level.
void CheckNativeStack();

}  // namespace tw
