/*
 * Compares two arrays through their nested arrays and sorts one array in place. The comparison
 * walks an explicit stack of array pairs and keeps beside it the set of pairs still open, adding
 * to and removing from both together. The sort wraps the array's elements, hands the quicksort
 * either a script-backed or a value-based order object, and gets descending order by sorting
 * ascending and then reversing.
 */
#include "data/ArrayOrder.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "data/ArrayValues.h"
#include "twvm/ArrayElements.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/QuickSort.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

struct ArrayPair {
    const VXArray* a;
    const VXArray* b;
    bool operator==(const ArrayPair&) const = default;
};

// Scaling one side makes (a, b) and (b, a) hash differently as a rule, matching the equality,
// which also tells them apart.
struct ArrayPairHash {
    size_t operator()(const ArrayPair& p) const {
        const auto a = reinterpret_cast<uintptr_t>(p.a), b = reinterpret_cast<uintptr_t>(p.b);
        return std::hash<uintptr_t>()(a * 31 + b);
    }
};

// Orders by the script function, called with the caller's self.
class ScriptOrder final : public ElementOrder {
public:
    // The two values are plain members, so the creator must keep them held while the sort runs
    // script code; ArraySort does so with its HandleScope.
    ScriptOrder(twval self, twval function) : self_(self), function_(function) {}

    int32_t Compare(twval x, twval y) override {
        twval args[2] = {x, y};
        return ComparatorResultSign(CallFromNative(self_, function_, 2, args));
    }

private:
    twval self_;
    twval function_;
};

void ReverseInPlace(VXArray* array) {
    const uint64_t length = array->Length();
    for (uint64_t lower = 0; lower < length / 2; lower++) {
        const uint64_t upper = length - 1 - lower;
        const twval lowerValue = array->Get(lower);
        array->Set(static_cast<int64_t>(lower), array->Get(upper));
        array->Set(static_cast<int64_t>(upper), lowerValue);
    }
}

}  // namespace

bool ArrayEquals(VXArray* a, VXArray* b) {
    struct Step {
        VXArray* a;
        VXArray* b;
        uint64_t length;
        uint64_t next;
    };
    if (a->Length() != b->Length()) return false;
    const double epsilon = CurrentThread().epsilon;
    std::vector<Step> stack{{a, b, a->Length(), 0}};
    std::unordered_set<ArrayPair, ArrayPairHash> open{{a, b}};
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next == step.length) {
            open.erase({step.a, step.b});
            stack.pop_back();
            continue;
        }
        // The index advances before any push, so this step resumes at the next element once the
        // nested pair is done. The push_back below may move the stack's storage, so step must not
        // be used after it.
        const uint64_t i = step.next++;
        const twval x = step.a->Get(i);
        const twval y = step.b->Get(i);
        VXArray* xArray = ValueToArray(x);
        VXArray* yArray = ValueToArray(y);
        if (xArray && yArray) {
            if (open.contains({xArray, yArray})) continue;
            if (xArray->Length() != yArray->Length()) return false;
            open.insert({xArray, yArray});
            stack.push_back({xArray, yArray, xArray->Length(), 0});
            continue;
        }
        if (CompareValues(x, y, epsilon, false) != 0) return false;
    }
    return true;
}

void ArraySort(VXArray* array, twval self, twval order) {
    HandleScope handles;
    handles.Hold(BoxLeaf(array));
    handles.Hold(self);
    handles.Hold(order);
    ArrayElements elements(array->GetWrapper());
    const int64_t length = elements.Length();
    if (JS_IsCallable(order)) {
        ScriptOrder byFunction(self, order);
        QuickSortElements(elements, byFunction).Sort(0, length - 1);
        return;
    }
    DefaultElementOrder byValue;
    QuickSortElements(elements, byValue).Sort(0, length - 1);
    // The reversal also moves the undefined elements to the front: 3, undefined, 1 sorts to 1, 3,
    // undefined and ends as undefined, 3, 1.
    if (!ArgToBool(order)) ReverseInPlace(array);
}

}  // namespace tw
