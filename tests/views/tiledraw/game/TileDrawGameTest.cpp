// Instances of the tool-built tiledraw game drawn by their layer's walk: the default drawing of
// their sprite, a Draw event that draws a tile instead, instances left out because they are
// invisible or deactivated, and sprites the view cannot see skipped without changing a pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "instances/Instance.h"
#include "modules/Modules.h"
#include "views/TileDraw.h"
#include "rooms/Layer.h"
#include "rooms/Room.h"
#include "rooms/Tileset.h"
#include "views/TilesetTextures.h"
#include "sprites/CSpriteTW.h"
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
[[maybe_unused]] ::testing::Environment* const gDraw = ::testing::AddGlobalTestEnvironment(new DrawEnvironment);

CInstance* Named(const char* name) { return ValueAsInstance(GetGlobalObject()->OpGetByName(name)); }

class InstanceDrawTest : public RenderTest {
protected:
    CRoomTW* Load() {
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(TILEDRAW_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(loaded) << output;
        if (!loaded) return nullptr;
        UploadAllSpriteTextures();
        UploadTilesetTextures();
        CRoomTW* room = GetRoom(0);
        if (!room) return nullptr;
        SetCurrentRoom(room);
        if (CRoomTW::NeedsBuild(room)) CRoomTW::Build(room);
        return room;
    }

    void BeginFrame() {
        ResetDrawColourState();
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(0xFF000000, 1.0f, 0, 7);
    }

    std::vector<uint32_t> EndFrame() {
        FlushBatch(true);
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        return pixels;
    }

    void TearDown() override {
        if (CRoomTW* room = GetCurrentRoom()) {
            for (CInstance* i : std::vector<CInstance*>(room->active)) i->Destroy();
            if (CRoomTW::PrepareLeave(room)) CRoomTW::Reset(room);
        }
        SetCurrentRoom(nullptr);
        RenderTest::TearDown();
    }
};

TEST_F(InstanceDrawTest, TheLayerWalkDrawsSpritesAndDrawEventsAndSkipsHiddenInstances) {
    CRoomTW* room = Load();
    ASSERT_NE(room, nullptr);
    Named("inst_off")->flags |= kInstanceDeactivated;
    Named("inst_wide")->SetImageXScale(2);

    ResetDrawColourState();
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewport(0, 0, kWidth, kHeight);
    ClearTargets(0xFF000000, 1.0f, 0, 7);
    SetDefaultCameraViewArea(0, 0, kWidth, kHeight, 0);
    const VisibleRect rect{0, 0, float(kWidth), float(kHeight)};
    int32_t drawn = 0;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (e->elementType == kElementInstance) {
                DrawInstanceElement(room, rect, layer, static_cast<CLayerInstanceElement*>(e));
                ++drawn;
            }
    EXPECT_EQ(drawn, 5);
    FlushBatch(true);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);

    std::vector<uint32_t> expected(pixels.size(), 0xFF000000);
    auto fill = [&](int32_t x0, int32_t w, uint32_t colour) {
        for (int32_t y = 2; y < 4; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) expected[size_t(y) * kWidth + x] = colour;
    };
    fill(2, 2, 0xFF0000FF);   // the plain instance's red sprite
    fill(10, 2, 0xFF00FF00);  // the Draw event's green tile in place of the sprite
    fill(40, 4, 0xFF0000FF);  // the sprite twice as wide
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], expected[i]) << "(" << i % kWidth << ", " << i / kWidth << ")";
}

// The element of an instance in the room's layers.
CLayerInstanceElement* ElementOf(CRoomTW* room, CInstance* instance, CLayer** layerOut) {
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (e->elementType == kElementInstance && static_cast<CLayerInstanceElement*>(e)->instance == instance) {
                *layerOut = layer;
                return static_cast<CLayerInstanceElement*>(e);
            }
    return nullptr;
}

// The 2 x 2 dot through a 32 x 32 view at (16, 16) shown 2:1 in the 64 x 64 window, and through the
// same view turned: placed, scaled, mirrored and turned so that it falls wholly outside the view or
// reaches in by a pixel or more. Each frame must match the dot's drawing that never skips, byte for
// byte; only what cannot be seen is skipped.
TEST_F(InstanceDrawTest, SpritesWhollyOutsideTheViewAreSkippedAndOnlyThose) {
    CRoomTW* room = Load();
    ASSERT_NE(room, nullptr);
    CInstance* dot = Named("inst_plain");
    ASSERT_NE(dot, nullptr);
    CLayer* layer = nullptr;
    CLayerInstanceElement* element = ElementOf(room, dot, &layer);
    ASSERT_NE(element, nullptr);

    struct Case {
        const char* what;
        float x, y, xscale, yscale, angle, viewAngle;
        bool drawn;
    };
    const Case cases[] = {
        {"inside", 30, 30, 1, 1, 0, 0, true},
        {"a pixel in at the left", 15, 30, 1, 1, 0, 0, true},
        {"a pixel in at the bottom", 30, 47, 1, 1, 0, 0, true},
        {"left of the view", 10, 30, 1, 1, 0, 0, false},
        {"right of the view", 52, 30, 1, 1, 0, 0, false},
        {"above the view", 30, 10, 1, 1, 0, 0, false},
        {"below the view", 30, 52, 1, 1, 0, 0, false},
        {"far away", -5000, 9000, 1, 1, 0, 0, false},
        {"stretched in from the left", 8, 30, 5, 1, 0, 0, true},
        {"mirrored in from the right", 56, 30, -5, 1, 0, 0, true},
        {"mirrored away to the left", 14, 30, -5, 1, 0, 0, false},
        {"flipped in from below", 30, 56, 1, -5, 0, 0, true},
        {"turned in from the left", 13, 30, 4, 1, 20, 0, true},
        {"turned, far above", 30, -40, 4, 4, 30, 0, false},
        {"left of a turned view", 6, 30, 1, 1, 0, 30, false},
        {"inside a turned view", 30, 30, 1, 1, 0, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dot->SetX(c.x);
        dot->SetY(c.y);
        dot->SetImageXScale(c.xscale);
        dot->SetImageYScale(c.yscale);
        dot->SetImageAngle(c.angle);
        std::vector<uint32_t> frames[2];
        uint64_t vertices[2] = {};
        for (int32_t reference = 0; reference < 2; ++reference) {
            BeginFrame();
            SetDefaultCameraViewArea(16, 16, 32, 32, c.viewAngle);
            const uint64_t before = GetPendingBatch()->vertexCount;
            if (reference)
                DrawInstanceSelf(dot);
            else
                DrawInstanceElement(room, VisibleRect{16, 16, 48, 48}, layer, element);
            vertices[reference] = GetPendingBatch()->vertexCount - before;
            frames[reference] = EndFrame();
        }
        EXPECT_EQ(vertices[1], 6u);
        EXPECT_EQ(vertices[0], c.drawn ? 6u : 0u);
        EXPECT_TRUE(frames[0] == frames[1]);
        if (c.drawn) {
            EXPECT_TRUE(frames[0] != std::vector<uint32_t>(frames[0].size(), 0xFF000000)) << "nothing shows";
        }
    }

    // An instance with a Draw event runs it wherever it is: here it draws a tile the view cannot see.
    CInstance* drawer = Named("inst_drawer");
    CLayerInstanceElement* drawerElement = ElementOf(room, drawer, &layer);
    ASSERT_NE(drawerElement, nullptr);
    drawer->SetX(60);
    drawer->SetY(60);
    BeginFrame();
    SetDefaultCameraViewArea(16, 16, 32, 32, 0);
    const uint64_t before = GetPendingBatch()->vertexCount;
    DrawInstanceElement(room, VisibleRect{16, 16, 48, 48}, layer, drawerElement);
    EXPECT_EQ(GetPendingBatch()->vertexCount - before, 6u);
    EndFrame();
}

}  // namespace
}  // namespace twtest
