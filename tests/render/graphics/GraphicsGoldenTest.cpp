// Frames drawn by the graphics built-ins, compared byte for byte with the PNG files of golden/
// (KORVEL_UPDATE_GOLDENS=1 writes them instead). The Draw event of obj_drawer runs here on an
// instance, into the headless window target, with the current room's visible area 0..64.
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeRoom.h"
#include "GraphicsFixture.h"
#include "Png.h"
#include "render/Passes.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"

namespace twtest {
namespace {

using namespace tw;

void CheckGolden(const char* name, const std::vector<uint8_t>& pixels) {
    CheckGoldenPng(name, std::string(GRAPHICS_GOLDEN_DIR) + "/" + name + ".png", pixels, kTargetSize, kTargetSize);
}

TEST_F(GraphicsTest, ADrawEventUsingEveryFamily) {
    FakeRoom fake;
    fake.visible[2] = fake.visible[3] = kTargetSize;
    fake.Install();
    SetCurrentRoom(GetRoom(0));
    CInstance* drawer = Spawn(0);
    drawer->SetPosition(54, 38);
    drawer->PerformEvent(kEventDraw, 0);
    CheckGolden("draw_event", ReadFrame());
    EXPECT_STREQ(ValueCString(Call("highscore_name", {Int(0)})), "drawer");
    Call("highscore_clear", {});
}

// At its own size with nearest sampling the nine-slice gives back the sprite's own pixels, in the
// direct path and through the cached mesh alike.
TEST_F(GraphicsTest, ANineSliceAtItsOwnSizeReproducesItsImage) {
    std::vector<uint8_t> image;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(GRAPHICS_GAME_DIR "/panel.png", image, w, h));
    ASSERT_EQ(w, 32u);
    CNineSliceData* settings = Sprite("spr_panel")->GetNineSlice();
    for (int32_t mode : {kNineSliceStretch, kNineSliceRepeat, kNineSliceMirror}) {
        SCOPED_TRACE(mode);
        for (int32_t& m : settings->tileModes) m = mode;
        settings->cacheStale = true;
        BeginFrame();
        Call("draw_sprite", {SpriteValue("spr_panel"), Int(0), Num(16), Num(8)});
        const std::vector<uint8_t> frame = ReadFrame();
        BeginFrame();
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    ASSERT_EQ(frame[((y + 8) * kTargetSize + x + 16) * 4 + c], image[(y * 32 + x) * 4 + c])
                        << "pixel " << x << ", " << y << " channel " << c;
    }
    for (int32_t& m : settings->tileModes) m = kNineSliceStretch;
    settings->cacheStale = true;
}

}  // namespace
}  // namespace twtest
