/*
 * Checks the script built-ins for matrices against the render state and the matrix stack, both
 * shared by the whole process. Matrices go to scripts as arrays of 16 numbers through MatrixValue
 * and come back through MatrixOf. One test sets a matrix from a script and reads the renderer, one
 * sets the renderer and reads from a script, and the last works on the stack and checks that the
 * renderer did not change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ScriptCalls.h"
#include "render/Matrix.h"
#include "render/MatrixStack.h"
#include "render/RenderState.h"
#include "twvm/Array.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// Each float widens to a double without loss, and MatrixOf narrows it back to the same float, so a
// round trip can be compared exactly.
twval MatrixValue(const Matrix4& m) {
    return BoxObject(NewArrayFromDoubles(std::vector<double>(m.m, m.m + 16), kArrayFillUndefined)->GetWrapper());
}

// A value that is no array fails the test and gives the zero matrix, so the caller can go on
// without a null check.
Matrix4 MatrixOf(twval v) {
    VXArray* array = ValueAs<VXArray>(v);
    Matrix4 m{};
    EXPECT_TRUE(array && array->Length() == 16);
    if (!array) return m;
    for (uint64_t i = 0; i < 16; i++) m.m[i] = static_cast<float>(ValueDouble(array->Get(i)));
    return m;
}

// Elements are compared with no tolerance: the expected matrices must come from the same
// operations in the same order as the renderer's.
void ExpectSame(const Matrix4& got, const Matrix4& expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.m[i], expected.m[i]) << what << " element " << i;
}

// The render state and the stack are the process's: each test starts and ends with them fresh.
class MatrixModule : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        ResetRenderState();
        GetMatrixStack() = MatrixStack{};
    }
};

// A world set by a script reaches the renderer's derived matrices, which it recomputes.
TEST_F(MatrixModule, SetWorldRecomputesTheDerivedMatrices) {
    Matrix4 view, world, projection;
    Matrix_BuildLookAt2D(view, 100, 50, -16000, 0);
    Matrix_BuildOrtho(projection, 640, 480, 1, 32000);
    // No world is passed here, so the world read back below can come only from matrix_set.
    SetMatrices(nullptr, view.m, projection.m);
    Matrix_Build(world, 3, 4, 5, 0.1f, 0.2f, 0.3f, 1, 2, 3);

    CallGlobal("matrix_set", {BoxInt32(kMatrixWorld), MatrixValue(world)});

    Matrix4 got;
    GetMatrix(kMatrixWorld, got.m);
    ExpectSame(got, world, "world");
    Matrix4 worldView = world;
    // The product replaces the first argument, so the world comes first, then the view, then the
    // projection.
    Matrix_Multiply(worldView, view);
    GetMatrix(kMatrixWorldView, got.m);
    ExpectSame(got, worldView, "world-view");
    Matrix4 all = worldView;
    Matrix_Multiply(all, projection);
    GetMatrix(kMatrixWorldViewProjection, got.m);
    ExpectSame(got, all, "world-view-projection");
}

// What the engine sets (a room view's camera, say) is what scripts read, type by type.
TEST_F(MatrixModule, GetReadsWhatTheEngineSet) {
    Matrix4 world, view, projection;
    Matrix_Build(world, 1, 2, 3, 0.5f, 0, 0, 1, 1, 1);
    Matrix_BuildLookAt2D(view, 320, 240, -16000, 0.5f);
    Matrix_BuildOrtho(projection, 640, -480, 1, 32000);
    SetMatrices(world.m, view.m, projection.m);
    ExpectSame(MatrixOf(CallGlobal("matrix_get", {BoxInt32(kMatrixView)})), view, "view");
    ExpectSame(MatrixOf(CallGlobal("matrix_get", {BoxInt32(kMatrixProjection)})), projection, "projection");
    ExpectSame(MatrixOf(CallGlobal("matrix_get", {BoxInt32(kMatrixWorld)})), world, "world");
}

// The stack is separate from the renderer until its top is handed over.
TEST_F(MatrixModule, TheStackLeavesTheRendererAlone) {
    Matrix4 t;
    Matrix_Build(t, 1, 2, 3, 0, 0, 0, 1, 1, 1);
    // Taken after the reset and before the stack calls, so a state change made by one of the three
    // calls shows as a new generation.
    const uint64_t generation = GetStateGeneration();
    CallGlobal("matrix_stack_push", {MatrixValue(t)});
    CallGlobal("matrix_stack_set", {MatrixValue(t)});
    CallGlobal("matrix_stack_pop", {});
    EXPECT_EQ(GetStateGeneration(), generation);
    Matrix4 identity;
    Matrix_Identity(identity);
    Matrix4 world;
    GetMatrix(kMatrixWorld, world.m);
    ExpectSame(world, identity, "world");
    // Slot 0 is the base and the push wrote slot 1. The pop lowers the top but leaves the slot's
    // contents, which is why they can still be read here.
    ExpectSame(GetMatrixStack().slots[1], t, "pushed slot");
}

}  // namespace
