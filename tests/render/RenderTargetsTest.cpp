/*
 * Checks the records of render targets, looked up by id, and the colour and depth ids chosen for a
 * pass. A headless window owns both views and is found under two ids, while a swap chain window
 * has one id and starts without a colour view. Replacing a view marks the record as changed.
 */
#include <gtest/gtest.h>

#include "GpuFixture.h"
#include "render/GpuTextures.h"
#include "render/RenderTargets.h"

namespace tw {
namespace {

class RenderTargets : public twtest::GpuTest {};

TEST_F(RenderTargets, HeadlessWindowAnswersUnderBothIds) {
    CreateRenderTarget(kWindowTargetId, 640, 480, 640, 480, 1, 6);
    const RenderTarget* colour = FindRenderTarget(0xABCD);
    const RenderTarget* depth = FindRenderTarget(0x7F00ABCD);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_NE(colour->colourView, nullptr);
    EXPECT_NE(colour->depthView, nullptr);
    EXPECT_EQ(colour->colourView, depth->colourView);
    EXPECT_EQ(colour->depthView, depth->depthView);
    EXPECT_EQ(colour->width, 640);
    EXPECT_EQ(colour->colourViewChanged, 1);
    EXPECT_NE(FindGpuTexture(0xABCD), nullptr);
    EXPECT_NE(FindGpuTexture(0x7F00ABCD), nullptr);
    // Asking again, even at another size, changes nothing.
    WGPUTextureView before = colour->colourView;
    CreateRenderTarget(kWindowTargetId, 32, 32, 32, 32, 1, 6);
    EXPECT_EQ(FindRenderTarget(0xABCD)->colourView, before);
    EXPECT_EQ(FindRenderTarget(0xABCD)->width, 640);
}

TEST_F(RenderTargets, SwapChainWindowAnswersOnlyUnderItsId) {
    CreateSwapChainRenderTarget(kWindowTargetId, 320, 200, 1);
    ASSERT_NE(FindRenderTarget(0xABCD), nullptr);
    EXPECT_EQ(FindRenderTarget(0x7F00ABCD), nullptr);
    EXPECT_EQ(FindRenderTarget(0xABCD)->colourView, nullptr);
    EXPECT_EQ(FindRenderTarget(0xABCD)->textureWidth, 320);
}

TEST_F(RenderTargets, ViewsReplacedMarkTheTargetChanged) {
    CreateRenderTarget(200, 4, 4, 4, 4, 1, 6);
    RenderTarget* t = FindRenderTarget(200);
    // Creation already raises the colour flag, so both are lowered before the replacements.
    t->colourViewChanged = 0;
    t->depthViewChanged = 0;
    WGPUTextureView same = t->colourView;
    // Unlike the render state's setters, this one does not compare: handing back the same view
    // still raises the flag.
    SetRenderTargetColourView(200, same);
    EXPECT_EQ(t->colourView, same);
    EXPECT_EQ(t->colourViewChanged, 1);
    SetRenderTargetDepthView(200, nullptr);
    EXPECT_EQ(t->depthView, nullptr);
    EXPECT_EQ(t->depthViewChanged, 1);
    SetRenderTargetColourView(201, same);  // no record: nothing
    EXPECT_EQ(FindRenderTarget(201), nullptr);
    EraseRenderTarget(200);
    EXPECT_EQ(FindRenderTarget(200), nullptr);
}

TEST_F(RenderTargets, PassTargetsKeepTheDepthOfSlotZeroOnly) {
    PassTargets& p = GetPassTargets();
    EXPECT_EQ(p.depth, -1);
    SetPassTarget(0, 5, 6);
    // The depth id 8 is dropped because it comes with slot 1; slot 0's 6 stays. The reference p
    // sees these later writes.
    SetPassTarget(1, 7, 8);
    SetPassTarget(4, 9, 9);  // no such slot
    EXPECT_EQ(p.colour[0], 5);
    EXPECT_EQ(p.colour[1], 7);
    EXPECT_EQ(p.depth, 6);
}

}  // namespace
}  // namespace tw
