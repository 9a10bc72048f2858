// Instances of the tool-built tiledraw game drawn by their layer's walk: the default drawing of
// their sprite, a Draw event that draws a tile instead, and instances left out because they are
// invisible or deactivated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixture.h"
#include "framework/Render/Camera.h"
#include "framework/Render/DrawColour.h"
#include "instances/Instance.h"
#include "modules/Modules.h"
#include "tiledraw/TileDraw.h"
#include "twroom/Layer.h"
#include "twroom/Room.h"
#include "twroom/Tileset.h"
#include "twsprite/CSpriteTW.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace twtest {
namespace {

using namespace tw;

class DrawEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        VMInit(2, false);
        RegisterAllModules();
    }
};
// GoogleTest takes ownership of the environment and runs its SetUp before the first test, so the
// VM and modules are ready when the fixture starts.
[[maybe_unused]] ::testing::Environment* const gDraw = ::testing::AddGlobalTestEnvironment(new DrawEnvironment);

// The lookup goes through the global object, so it works once the game's instances are stored
// there under these names.
CInstance* Named(const char* name) { return ValueAsInstance(GetGlobalObject()->OpGetByName(name)); }

class InstanceDrawTest : public RenderTest {
protected:
    void TearDown() override {
        if (CRoomTW* room = GetCurrentRoom()) {
            // The loop runs over a copy of the active list, so the list itself may change while
            // its instances are destroyed.
            for (CInstance* i : std::vector<CInstance*>(room->active)) i->Destroy();
            if (CRoomTW::PrepareLeave(room)) CRoomTW::Reset(room);
        }
        SetCurrentRoom(nullptr);
        RenderTest::TearDown();
    }
};

TEST_F(InstanceDrawTest, TheLayerWalkDrawsSpritesAndDrawEventsAndSkipsHiddenInstances) {
    // The loader's output is held back and shown only when loading fails.
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(TILEDRAW_GAME);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
    UploadAllSpriteTextures();
    UploadTilesetTextures();
    CRoomTW* room = GetRoom(0);
    ASSERT_NE(room, nullptr);
    SetCurrentRoom(room);
    if (CRoomTW::NeedsBuild(room)) CRoomTW::Build(room);
    // The flag is set after the room is built, on an instance that already has its layer element,
    // so the walk still meets it.
    Named("inst_off")->flags |= kInstanceDeactivated;
    Named("inst_wide")->SetImageXScale(2);

    ResetDrawColourState();
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewport(0, 0, kWidth, kHeight);
    // The clear colour is the background that the expected image starts from.
    ClearTargets(0xFF000000, 1.0f, 0, 7);
    SetDefaultCameraViewArea(0, 0, kWidth, kHeight, 0);
    const VisibleRect rect{0, 0, float(kWidth), float(kHeight)};
    int32_t drawn = 0;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (e->elementType == kElementInstance) {
                // Hidden instances are handed over as well, because leaving them out is the job of
                // DrawInstanceElement; the count of 5 is of elements visited, not of sprites seen.
                DrawInstanceElement(room, rect, layer, static_cast<CLayerInstanceElement*>(e));
                ++drawn;
            }
    EXPECT_EQ(drawn, 5);
    // Draws are batched, so the batch has to be flushed before the target is read back.
    FlushBatch(true);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);

    std::vector<uint32_t> expected(pixels.size(), 0xFF000000);
    auto fill = [&](int32_t x0, int32_t w, uint32_t colour) {
        for (int32_t y = 2; y < 4; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) expected[size_t(y) * kWidth + x] = colour;
    };
    // Red is in the lowest byte of a pixel, so 0xFF0000FF is opaque red. Each fill covers rows 2
    // and 3, and the doubled x scale turns a width of 2 into 4.
    fill(2, 2, 0xFF0000FF);   // the plain instance's red sprite
    fill(10, 2, 0xFF00FF00);  // the Draw event's green tile in place of the sprite
    fill(40, 4, 0xFF0000FF);  // the sprite twice as wide
    // Comparing the whole target also catches a hidden instance that was drawn, as it would leave
    // pixels where the background is expected.
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], expected[i]) << "(" << i % kWidth << ", " << i / kWidth << ")";
}

}  // namespace
}  // namespace twtest
