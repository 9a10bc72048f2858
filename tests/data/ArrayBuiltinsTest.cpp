#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ScriptCalls.h"
#include "twvm/Array.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// An array holding an array holding ... `depth` levels down to an empty one.
twval NestedArrays(int32_t depth) {
    VXArray* inner = VXArray::Create(0, kArrayFillZero);
    for (int32_t i = 0; i < depth; i++) {
        VXArray* outer = VXArray::Create(1, kArrayFillZero);
        outer->SetElement(0, BoxLeaf(inner));
        inner = outer;
    }
    return BoxLeaf(inner);
}

// Nesting far deeper than a native recursion over the levels could go is compared from the heap.
TEST(ArrayBuiltins, EqualsComparesNestingDeeperThanTheNativeStackCouldRecurse) {
    constexpr int32_t kDepth = 100000;
    const twval a = NestedArrays(kDepth);
    const twval b = NestedArrays(kDepth);
    EXPECT_EQ(CallGlobal("array_equals", {a, b}), kTrue);
    EXPECT_EQ(CallGlobal("array_equals", {a, NestedArrays(kDepth + 1)}), kFalse);
}

}  // namespace
