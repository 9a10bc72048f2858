#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

twval CallGlobal(const char* name, std::vector<twval> args) {
    twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
}

// An array holding an array holding ... `depth` levels down to an empty one.
twval Nested(int32_t depth) {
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
    const twval a = Nested(kDepth);
    const twval b = Nested(kDepth);
    EXPECT_EQ(CallGlobal("array_equals", {a, b}), kTrue);
    EXPECT_EQ(CallGlobal("array_equals", {a, Nested(kDepth + 1)}), kFalse);
}

}  // namespace
