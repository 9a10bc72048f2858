// Every graphics built-in with NaN, infinite, negative and huge numbers in every argument (a valid
// sprite where one is needed): each call returns or raises a script error, within bounds. Run under
// the sanitizers this catches undefined conversions, reads outside buffers and runaway loops.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FakeRoom.h"
#include "GraphicsFixture.h"
#include "render/Batch.h"
#include "render/DrawState.h"
#include "render/Primitives.h"
#include "render/Passes.h"
#include "instances/Instance.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "sprites/NineSliceDraw.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace twtest {
namespace {

using namespace tw;

// One row of the table below. count is the full number of arguments the loop passes, and
// takesSprite means argument 0 is a sprite, so bad numbers start at argument 1.
struct Builtin {
    const char* name;
    int32_t count;
    bool takesSprite;
};

// The counts include the sprite: draw_sprite_ext has 9, so it gets one sprite and eight bad
// numbers. A row with count 0 is still called once per value, with an empty argument list.
const Builtin kBuiltins[] = {
    {"draw_flush", 0, false}, {"draw_set_colour", 1, false}, {"draw_get_colour", 0, false},
    {"draw_set_alpha", 1, false}, {"draw_get_alpha", 0, false}, {"make_colour_rgb", 3, false},
    {"make_colour_hsv", 3, false}, {"merge_colour", 3, false}, {"colour_get_red", 1, false},
    {"colour_get_hue", 1, false}, {"colour_get_saturation", 1, false}, {"colour_get_value", 1, false},
    {"draw_enable_drawevent", 1, false}, {"draw_enable_swf_aa", 1, false}, {"draw_get_lighting", 0, false},
    {"draw_getpixel_ext", 2, false}, {"draw_getpixel", 2, false}, {"highscore_value", 1, false},
    {"highscore_name", 1, false}, {"draw_light_define_ambient", 1, false},
    {"draw_light_define_direction", 5, false}, {"draw_light_define_point", 6, false},
    {"draw_light_enable", 2, false}, {"draw_light_get", 1, false}, {"draw_set_lighting", 1, false},
    {"draw_set_swf_aa_level", 1, false}, {"draw_texture_flush", 0, false}, {"draw_clear_alpha", 2, false},
    {"draw_clear_depth", 1, false}, {"draw_clear_ext", 4, false}, {"draw_clear_stencil", 1, false},
    {"draw_clear", 1, false}, {"draw_sprite_ext", 9, true}, {"draw_sprite", 4, true},
    {"draw_sprite_pos", 11, true}, {"draw_sprite_part", 8, true}, {"draw_sprite_part_ext", 12, true},
    {"draw_sprite_general", 16, true}, {"draw_sprite_stretched", 6, true}, {"draw_sprite_stretched_ext", 8, true},
    {"draw_sprite_tiled", 4, true}, {"draw_sprite_tiled_ext", 8, true}, {"draw_circle_colour", 6, false},
    {"draw_circle", 4, false}, {"draw_ellipse_colour", 7, false}, {"draw_ellipse", 5, false},
    {"draw_line_colour", 6, false}, {"draw_line", 4, false}, {"draw_line_width_colour", 7, false},
    {"draw_line_width", 5, false}, {"draw_point_colour", 3, false}, {"draw_point", 2, false},
    {"draw_rectangle_colour", 9, false}, {"draw_rectangle", 5, false}, {"draw_roundrect_colour_ext", 9, false},
    {"draw_roundrect_ext", 7, false}, {"draw_roundrect_colour", 7, false}, {"draw_roundrect", 5, false},
    {"draw_triangle_colour", 10, false}, {"draw_triangle", 7, false}, {"draw_primitive_begin_texture", 2, false},
    {"draw_vertex", 2, false}, {"draw_vertex_colour", 4, false}, {"draw_vertex_texture", 4, false},
    {"draw_vertex_texture_colour", 6, false}, {"draw_primitive_end", 0, false}, {"draw_primitive_begin", 1, false},
    {"draw_button", 5, false}, {"draw_arrow", 5, false}, {"draw_healthbar", 11, false},
    {"draw_set_circle_precision", 1, false}, {"draw_get_circle_precision", 0, false},
};

// Each call gets a single bad value in all of its numeric arguments at once, so values are never
// mixed within a call. Sprite built-ins run through the whole value list twice, once per sprite.
TEST_F(GraphicsTest, BadNumbersInEveryArgumentStayDefined) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483648.0 and -2147483649.0 lie one step outside the int32 range, 1e300 is beyond what a
    // float can hold, and above 16777216.0 a float can no longer represent every integer.
    const double values[] = {std::nan(""), inf,     -inf, -1e300, 1e300,       -1,   0, 1e-9, -1e-9,
                             2147483648.0, -2147483649.0, 1e9,   -1e9,   0.5, 16777216.0};
    FakeRoom fake;
    fake.visible[2] = fake.visible[3] = kTargetSize;
    fake.Install();
    SetCurrentRoom(GetRoom(0));
    CInstance* self = Spawn(0);
    // A nine-slice in every tile mode goes through the sized draws too.
    CNineSliceData* nineSlice = Sprite("spr_panel")->GetNineSlice();
    // An ASSERT rather than an EXPECT, because the next lines write through this pointer.
    ASSERT_NE(nineSlice, nullptr);
    // Slot i gets mode i, so one sprite covers the modes together. The sprite outlives this loop,
    // so the end of the test sets the slots back to 0.
    for (int32_t mode = 0; mode < kNineSliceSlotCount; ++mode) nineSlice->tileModes[mode] = mode;
    nineSlice->cacheStale = true;

    int calls = 0, raisedCount = 0;
    for (const Builtin& b : kBuiltins) {
        for (const char* sprite : {"spr_frames", "spr_panel"}) {
            // Character 4 is 'p' in spr_panel and 'f' in spr_frames. Without a sprite argument the
            // second pass would only repeat the same calls.
            if (!b.takesSprite && sprite[4] == 'p') continue;
            for (double v : values) {
                std::vector<twval> args;
                for (int32_t i = 0; i < b.count; ++i)
                    args.push_back(i == 0 && b.takesSprite ? SpriteValue(sprite) : Num(v));
                // The result is ignored: coming back is enough, with or without an error left in
                // raised.
                Call(b.name, args, self);
                ++calls;
                if (!raised.empty()) ++raisedCount;
                // Checked after every call, so a failure names the built-in and the value that
                // overran the mesh.
                EXPECT_LE(nineSlice->vertexCount, kMaxNineSliceMeshVertices) << b.name << " " << v;
                // Start each call on an empty batch and unlit: a light at NaN never compares equal to
                // its uploaded copy, so every later batch would be cut after one request.
                *GetLightState() = LightState{};
                // Has to follow the reset, which replaces the whole struct including this field.
                GetLightState()->changed = 1;
                FlushBatch(true);
                BeginFrame();
            }
        }
    }
    // Fails if every call raised, since then no built-in would have got past its argument checks.
    EXPECT_GT(calls, raisedCount) << "most calls draw or return";

    // Tiling with a zero or vanishing scale draws a bounded number of tiles.
    for (double scale : {0.0, 1e-9, -1e-9}) {
        size_t drawn = 0;
        // Unlike the main loop, a script error is not accepted here: raised must be empty. The
        // limit allows 262144 tiles at six entries each, 1572864 in total.
        const auto d = Drawn([&] {
            Call("draw_sprite_tiled_ext",
                 {SpriteValue("spr_frames"), Num(0), Num(0), Num(0), Num(scale), Num(1), Num(0xFFFFFF), Num(1)},
                 self);
        });
        drawn = d.size();
        EXPECT_EQ(raised, "");
        EXPECT_LE(drawn, size_t(262144) * 6) << scale;
        FlushBatch(true);
        BeginFrame();
    }
    // Put back state that the calls and the setup changed. The last draw_set_circle_precision
    // call, for example, passed 16777216, so the precision is set to 24 again.
    for (int32_t mode = 0; mode < kNineSliceSlotCount; ++mode) nineSlice->tileModes[mode] = 0;
    nineSlice->cacheStale = true;
    SetCirclePrecision(24);
    Call("highscore_clear", {});
}

}  // namespace
}  // namespace twtest
