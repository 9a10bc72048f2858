/*
 * Checks a fixed-size matrix stack through its return values, its count and its raw slots. Slot 0
 * is the base, present even when the count is 0, and each push writes the slot above the current
 * top. Matrices are compared exactly.
 */
#include <gtest/gtest.h>

#include "render/Matrix.h"
#include "render/MatrixStack.h"

namespace tw {
namespace {

Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    Matrix_Build(m, x, y, z, 0, 0, 0, 1, 1, 1);
    return m;
}

bool Same(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i]) return false;
    return true;
}

TEST(MatrixStackTest, AFullStackRefusesBothPushesAndKeepsItsSlots) {
    MatrixStack stack;
    ASSERT_TRUE(stack.IsEmpty());
    // Slot 0 is not counted, so kMaxCount pushes fill kMaxCount + 1 slots; the comparison below
    // therefore runs to kMaxCount inclusive.
    for (int i = 0; i < MatrixStack::kMaxCount; ++i) ASSERT_TRUE(stack.PushCopy()) << i;
    EXPECT_TRUE(stack.IsFull());
    stack.SetTop(Translation(1, 2, 3));
    const MatrixStack before = stack;
    EXPECT_FALSE(stack.PushCopy());
    EXPECT_FALSE(stack.Push(Translation(4, 5, 6)));
    EXPECT_EQ(stack.count, MatrixStack::kMaxCount);
    for (int i = 0; i <= MatrixStack::kMaxCount; ++i) EXPECT_TRUE(Same(stack.slots[i], before.slots[i])) << i;
}

// Pops and clears move the count only; a push writes its own slot over whatever was left there.
TEST(MatrixStackTest, PopsAndClearsLeaveTheSlotsAbove) {
    MatrixStack stack;
    stack.Push(Translation(1, 0, 0));
    stack.Push(Translation(0, 2, 0));
    EXPECT_TRUE(Same(stack.Top(), Translation(1, 2, 0)));
    stack.Clear();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(Same(stack.slots[2], Translation(1, 2, 0)));
    // Popping an empty stack leaves the count at 0.
    for (int i = 0; i < 3; ++i) stack.Pop();
    EXPECT_EQ(stack.count, 0);
    // Overwrites slot 1 with the base; slot 2 still holds the old product.
    ASSERT_TRUE(stack.PushCopy());
    EXPECT_TRUE(Same(stack.Top(), stack.slots[0]));
    EXPECT_TRUE(Same(stack.slots[2], Translation(1, 2, 0)));
}

// The pushed matrix applies first: scaling then translating moves the point by the full offset.
TEST(MatrixStackTest, APushGoesBeforeTheAccumulatedTransform) {
    MatrixStack stack;
    stack.SetTop(Translation(10, 0, 0));
    Matrix4 scale;
    Matrix_Build(scale, 0, 0, 0, 0, 0, 0, 2, 2, 2);
    ASSERT_TRUE(stack.Push(scale));
    Matrix4 expected = scale;
    Matrix_Multiply(expected, Translation(10, 0, 0));
    EXPECT_TRUE(Same(stack.Top(), expected));
    // A point at x = 1 goes to 1 * 2 + 10 = 12. In the other order the offset would be scaled too
    // and m[12] would be 20.
    EXPECT_EQ(stack.Top().m[0], 2.0f);
    EXPECT_EQ(stack.Top().m[12], 10.0f);
}

}  // namespace
}  // namespace tw
