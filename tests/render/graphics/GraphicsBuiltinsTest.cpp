// The graphics built-ins' results, errors and vertices.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FakeRoom.h"
#include "GraphicsFixture.h"
#include "render/VertexFormat.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/DrawState.h"
#include "render/Passes.h"
#include "render/Primitives.h"
#include "render/ViewPorts.h"
#include "render/PageEntryRegistry.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "instances/Instance.h"
#include "views/RoomBackground.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Ordinary.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace twtest {
namespace {

using namespace tw;

// Flattens a script array into doubles so that whole results compare in one assertion. Booleans
// become 1 or 0, and int32 values are told apart from doubles before unboxing. When ScriptArrayOf
// yields null the loop never runs and the result is empty, so a built-in that returned no array
// fails the comparison instead of crashing.
std::vector<double> Numbers(twval v) {
    std::vector<double> out;
    VXArray* array = ScriptArrayOf(v);
    for (uint64_t i = 0; array && i < array->Length(); ++i) {
        twval e = array->Get(i);
        out.push_back(ValueIsBool(e) ? (e == kTrue ? 1 : 0) : (ValueIsInt32(e) ? ValueInt32(e) : ValueDouble(e)));
    }
    return out;
}

TEST_F(GraphicsTest, DefinesItsNamesInTheRegistrationOrder) {
    // The order of this list is part of the check, both spellings included. A new built-in of this
    // group has to be entered at the place where it is registered.
    const std::vector<std::string> expected = {
        "background_colour", "background_color", "background_showcolour", "background_showcolor", "draw_flush",
        "draw_set_color", "draw_set_colour", "draw_get_color", "draw_get_colour", "draw_set_alpha", "draw_get_alpha",
        "make_color_rgb", "make_colour_rgb", "make_color_hsv", "make_colour_hsv", "merge_colour", "merge_color",
        "colour_get_blue", "color_get_blue", "colour_get_green", "color_get_green", "colour_get_red",
        "color_get_red", "colour_get_hue", "color_get_hue", "colour_get_saturation", "color_get_saturation",
        "colour_get_value", "color_get_value", "draw_enable_drawevent", "draw_enable_swf_aa", "draw_get_lighting",
        "draw_get_swf_aa_level", "draw_getpixel_ext", "draw_getpixel", "highscore_clear", "highscore_add",
        "highscore_value", "highscore_name", "draw_highscore", "draw_light_define_ambient",
        "draw_light_define_direction",
        "draw_light_define_point", "draw_light_enable", "draw_light_get", "draw_light_get_ambient",
        "draw_set_lighting", "draw_set_swf_aa_level", "draw_texture_flush", "draw_clear_alpha", "draw_clear_depth",
        "draw_clear_ext", "draw_clear_stencil", "draw_clear", "draw_self", "draw_sprite_ext", "draw_sprite",
        "draw_sprite_pos", "draw_sprite_part", "draw_sprite_part_ext", "draw_sprite_general",
        "draw_sprite_stretched", "draw_sprite_stretched_ext", "draw_sprite_tiled", "draw_sprite_tiled_ext",
        "draw_circle_colour", "draw_circle_color", "draw_circle", "draw_ellipse_colour", "draw_ellipse_color",
        "draw_ellipse", "draw_line_colour", "draw_line_color", "draw_line", "draw_line_width_colour",
        "draw_line_width_color", "draw_line_width", "draw_point_colour", "draw_point_color", "draw_point",
        "draw_rectangle_colour", "draw_rectangle_color", "draw_rectangle", "draw_roundrect_colour_ext",
        "draw_roundrect_color_ext", "draw_roundrect_ext", "draw_roundrect_colour", "draw_roundrect_color",
        "draw_roundrect", "draw_triangle_colour", "draw_triangle_color", "draw_triangle",
        "draw_primitive_begin_texture", "draw_primitive_begin", "draw_primitive_end", "draw_button", "draw_arrow",
        "draw_healthbar", "draw_get_circle_precision", "draw_set_circle_precision", "draw_vertex",
        "draw_vertex_colour", "draw_vertex_color", "draw_vertex_texture", "draw_vertex_texture_colour",
        "draw_vertex_texture_color",
    };
    // The set only filters: names that belong to other groups may stand between these without
    // upsetting the test. The names found keep the order OwnAtoms gives them, so the final
    // comparison catches a missing name as well as a moved one.
    const std::set<std::string> ours(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms())
        if (const char* name = AtomName(atom); name && ours.count(name)) names.push_back(name);
    EXPECT_EQ(names, expected);
}

TEST_F(GraphicsTest, ColourArithmetic) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Red sits in the low byte and blue in the third, so 0x123456 has red 0x56, green 0x34 and
    // blue 0x12. Out of range, 300 and -1 both end as 255, giving 255 + 255 * 256 = 65535. The
    // merges also show that a colour's top byte is dropped and that an amount of 2 gives the whole
    // second colour.
    const Case cases[] = {
        {"make_colour_rgb", {255, 0, 0}, 255},
        {"make_color_rgb", {0, 0, 255}, 16711680},
        {"make_colour_rgb", {300, -1, 0}, 65535},
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_color_hsv", {0, 0, 255}, 16777215},
        {"colour_get_hue", {255}, 0},
        {"colour_get_hue", {65280}, 120},
        {"color_get_hue", {16711680}, 240},
        {"colour_get_saturation", {8421504}, 0},
        {"colour_get_saturation", {255}, 255},
        {"colour_get_value", {128}, 128},
        {"colour_get_red", {0x123456}, 0x56},
        {"color_get_green", {0x123456}, 0x34},
        {"colour_get_blue", {0x123456}, 0x12},
        {"merge_colour", {0x7F102030, 0xFFFFFF, 0}, 0x102030},
        {"merge_color", {0x102030, 0x7F405060, 2}, 0x405060},
        // -0.1 keeps the low byte of -25: A = 231, close to col2.
        {"merge_colour", {0, 0xFFFFFF, -0.1}, 0xE7E7E7},
    };
    for (const Case& c : cases) {
        std::vector<twval> args;
        // The arguments go in as doubles, even the whole ones, so the built-ins do their own
        // conversion to integers.
        for (double a : c.args) args.push_back(Num(a));
        EXPECT_EQ(Number(Call(c.name, args)), c.expected) << c.name << " " << c.args[0] << ": " << raised;
    }
}

TEST_F(GraphicsTest, DrawColourAndAlphaReadBackAsTheRenderCoreKeepsThem) {
    // -1 has all 32 bits set. Only the low 24 are kept, which leaves 0xFFFFFF = 16777215, and the
    // value comes back as a double.
    Call("draw_set_colour", {Int(-1)});
    const twval colour = Call("draw_get_colour", {});
    EXPECT_TRUE(ValueIsDouble(colour));
    EXPECT_EQ(Number(colour), 16777215);
    Call("draw_set_alpha", {Num(0.5)});
    // 0.5 * 255 = 127.5 is stored as the byte 127, so the value read back is 127 / 255 and not
    // 0.5. The division is done in float and then widened, and doing it in double here would miss
    // the exact comparison.
    EXPECT_EQ(Number(Call("draw_get_alpha", {})), double(127.0f / 255.0f));
    // -0.1 * 255 = -25.5 truncates to -25, whose low byte is 256 - 25 = 231. Negative alphas wrap
    // where large ones stop at 255.
    Call("draw_set_alpha", {Num(-0.1)});
    EXPECT_EQ(GetDrawAlphaByte(), 231u);
    Call("draw_enable_drawevent", {kFalse});
    EXPECT_EQ(GetApplicationSurfaceState().drawEventsEnabled, 0);
    Call("draw_enable_drawevent", {kTrue});
    EXPECT_EQ(GetApplicationSurfaceState().drawEventsEnabled, 1);
}

TEST_F(GraphicsTest, BackgroundVariablesFollowTheCurrentRoom) {
    VXObjectBase* global = CurrentThread().globalObject;
    auto get = [&](const char* name) { return Number(JS_Get(global, InternAtom(name))); };
    // The write goes through the ordinary property path with the global object as receiver, so the
    // variable's setter runs just as it would for a script assignment.
    auto set = [&](const char* name, twval v) { OrdinarySet(global, v, InternAtom(name), global, nullptr); };
    // SetUp leaves no current room. Reads then give the fallbacks, 12632256 (0xC0C0C0) and -1, and
    // the two writes below are dropped without an error.
    EXPECT_EQ(get("background_colour"), 12632256);
    EXPECT_EQ(get("background_showcolour"), -1);
    set("background_colour", Int(255));
    set("background_showcolor", Int(1));
    EXPECT_EQ(get("background_color"), 12632256);
    EXPECT_EQ(get("background_showcolour"), -1);

    CRoomTW* room = GetRoom(0);
    ASSERT_NE(room, nullptr);
    // The room's entity may have no background component yet, and creating a second one is
    // avoided. It is in place before the room becomes current, so the reads below find it.
    if (!GetRoomBackgroundComponent(room->entity)) CreateRoomBackgroundComponent(room->entity);
    SetCurrentRoom(room);
    EXPECT_EQ(get("background_showcolour"), 0);
    set("background_colour", Int(255));
    EXPECT_EQ(get("background_color"), 255);
    set("background_showcolour", Num(2));
    // The switch reads back as 0 or 1 whatever number was written. 2 becomes 1, while 0.9 further
    // down becomes 0 because its fraction is dropped before the test for zero.
    EXPECT_EQ(get("background_showcolor"), 1);
    set("background_showcolour", Num(0.9));
    EXPECT_EQ(get("background_showcolour"), 0);
    // The setters name themselves in their errors.
    raised.clear();
    // This write doesn't go through Call, so the test has to catch the script exception itself.
    // raised is emptied first, so a setter that throws nothing leaves it without the name and the
    // last check fails.
    try {
        set("background_color", Str("red"));
    } catch (const ScriptException& e) {
        raised = ValueIsString(e.value) ? ValueCString(e.value) : "";
    }
    EXPECT_NE(raised.find("SET_background_color"), std::string::npos) << raised;
}

// A light moved with its colour unchanged raises no changed flag, yet lit drawing after it must
// not join the batch drawn before it.
TEST_F(GraphicsTest, AMovedLightBreaksTheLitBatch) {
    VertexFormat lit;
    lit.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    lit.AddElement(kVertexTypeFloat3, kVertexUsageNormal, 2);
    lit.AddElement(kVertexTypeColour, kVertexUsageColour, 4);
    lit.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 8);
    const int32_t white = GetWhiteTextureId();
    // Each entry differs from the baseline set at the top of the loop. The first turns the
    // direction from z to x and the second makes light 1 a point light, both keeping colour 255,
    // and the third changes the ambient colour from 0.
    const std::vector<std::pair<const char*, std::vector<twval>>> moves = {
        {"draw_light_define_direction", {Int(1), Num(1), Num(0), Num(0), Int(255)}},
        {"draw_light_define_point", {Int(1), Num(5), Num(6), Num(7), Num(50), Int(255)}},
        {"draw_light_define_ambient", {Int(0x00FF00)}},
    };
    // Lighting and light 1 both have to be on, since the case under test is drawing that the moved
    // light affects.
    Call("draw_set_lighting", {kTrue});
    Call("draw_light_enable", {Int(1), kTrue});
    for (const auto& [name, args] : moves) {
        SCOPED_TRACE(name);
        // Every round starts from this same light and ambient colour, so what the previous round
        // left behind can't decide whether the next move counts as a change.
        Call("draw_light_define_direction", {Int(1), Num(0), Num(0), Num(1), Int(255)});
        Call("draw_light_define_ambient", {Int(0)});
        // Emptying the batch here makes the counts below exact: two requests of 3 vertices with
        // equal state must share one batch of 6.
        FlushBatch(true);
        AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
        AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
        ASSERT_EQ(GetPendingBatch()->vertexCount, 6u);
        Call(name, args);
        AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
        // A count of 3 means the pending batch holds only the vertices requested after the move.
        // The 6 from before were closed off with the old light.
        EXPECT_EQ(GetPendingBatch()->vertexCount, 3u);
        // Defined again as it stands: the batch goes on.
        Call(name, args);
        AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
        // Repeating the same definition changes nothing, so these 3 vertices join the 3 already
        // pending.
        EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);
    }
    // The batch is emptied while the local vertex format still exists, and before the lights go
    // back to their defaults.
    FlushBatch(true);
    *GetLightState() = LightState{};
    // The line above replaces the state directly, past the built-ins that raise the flag, so the
    // flag is raised by hand.
    GetLightState()->changed = 1;
}

TEST_F(GraphicsTest, LightsKeepTheirFieldsAndChangedFlag) {
    // This is a reference to the live state and not a copy, so the test can lower the changed flag
    // between calls and see which call raises it.
    LightState& lights = *GetLightState();
    Call("draw_light_define_direction", {Int(0), Num(0), Num(0), Num(2), Int(16777215)});
    // The direction (0, 0, 2) is stored at unit length and reversed, hence z = -1. The second
    // element is 0 for a directional light and 1 for a point light. The colour comes back with its
    // alpha byte full, as the unsigned number 0xFFFFFFFF.
    EXPECT_EQ(Numbers(Call("draw_light_get", {Int(0)})), (std::vector<double>{0, 0, 0, 0, -1, 0, 4294967295.0}));
    // A light that was never defined reads as a point light with everything else zero.
    EXPECT_EQ(Numbers(Call("draw_light_get", {Int(3)})), (std::vector<double>{0, 1, 0, 0, 0, 0, 0}));
    // Only colours and switches raise the flag.
    lights.changed = 0;
    Call("draw_light_define_point", {Int(0), Num(5), Num(6), Num(7), Num(100), Int(16777215)});
    // The kind, position and range have all changed here, but the colour is still white, so the
    // flag stays down.
    EXPECT_EQ(lights.changed, 0);
    EXPECT_EQ(Numbers(Call("draw_light_get", {Int(0)})), (std::vector<double>{0, 1, 5, 6, 7, 100, 4294967295.0}));
    Call("draw_light_define_point", {Int(0), Num(5), Num(6), Num(7), Num(100), Int(255)});
    EXPECT_EQ(lights.changed, 1);
    lights.changed = 0;
    Call("draw_light_enable", {Int(0), kTrue});
    EXPECT_EQ(lights.changed, 1);
    lights.changed = 0;
    // Light 0 is already on, so switching it on again is no change. The flag was lowered just
    // before to make that visible.
    Call("draw_light_enable", {Int(0), kTrue});
    EXPECT_EQ(lights.changed, 0);
    Call("draw_set_lighting", {kTrue});
    EXPECT_EQ(Call("draw_get_lighting", {}), kTrue);
    Call("draw_set_lighting", {kFalse});
    Call("draw_light_define_ambient", {Int(0x0000FF)});
    // The ambient colour also gains a full alpha byte but is returned as a signed number:
    // 0xFF0000FF reads as -16776961. draw_light_get gives its colours unsigned.
    EXPECT_EQ(Number(Call("draw_light_get_ambient", {})), double(int32_t(0xFF0000FFu)));
    // 8 and -1 lie just outside the eight valid indices on either side. The defining calls share
    // one message, while draw_light_get has its own wording.
    for (int32_t bad : {8, -1}) {
        Call("draw_light_enable", {Int(bad), kTrue});
        EXPECT_EQ(raised, "Light index out of range - must be between 0 and 7 (inclusive)");
        Call("draw_light_define_direction", {Int(bad), Num(0), Num(0), Num(1), Int(0)});
        EXPECT_EQ(raised, "Light index out of range - must be between 0 and 7 (inclusive)");
        Call("draw_light_get", {Int(bad)});
        EXPECT_EQ(raised, "draw_light_get() - light index out of range");
    }
    Call("draw_set_swf_aa_level", {Num(3)});
    // The level is held between 0 and 1 here: 3 reads back as 1, and -1 as 0.
    EXPECT_EQ(Number(Call("draw_get_swf_aa_level", {})), 1);
    Call("draw_set_swf_aa_level", {Num(-1)});
    EXPECT_EQ(Number(Call("draw_get_swf_aa_level", {})), 0);
    // The light state outlives a single test, so it is put back to its defaults with the flag
    // raised for whatever draws next.
    lights = LightState{};
    lights.changed = 1;
}

TEST_F(GraphicsTest, HighscoresKeepTheTenBestInOrder) {
    Call("highscore_clear", {});
    Call("highscore_add", {Str("first"), Int(5)});
    Call("highscore_add", {Str("best"), Int(7)});
    Call("highscore_add", {Str("second"), Int(5)});
    std::vector<std::string> names;
    for (int32_t i = 0; i < 3; ++i) names.push_back(ValueCString(Call("highscore_name", {Int(i)})));
    // Higher scores come first, and of two equal scores the one added earlier stays ahead, so
    // "second" lands below "first".
    EXPECT_EQ(names, (std::vector<std::string>{"best", "first", "second"}));
    // Seven fillers with scores 10 to 16 bring the table to exactly ten entries: 16 down to 10,
    // then 7, 5 and 5. A score of 1 finds no place after them.
    for (int32_t i = 0; i < 7; ++i) Call("highscore_add", {Str("filler"), Int(10 + i)});
    Call("highscore_add", {Str("lowest"), Int(1)});
    // Places count from 0, so 9 is the last one and still holds "second" with 5. Reading outside
    // the table raises nothing and gives the empty entry, "<nobody>" or 0.
    EXPECT_EQ(Number(Call("highscore_value", {Int(9)})), 5);
    EXPECT_STREQ(ValueCString(Call("highscore_name", {Int(9)})), "second");
    EXPECT_STREQ(ValueCString(Call("highscore_name", {Int(10)})), "<nobody>");
    EXPECT_EQ(Number(Call("highscore_value", {Int(-1)})), 0);
    Call("highscore_clear", {});
    EXPECT_STREQ(ValueCString(Call("highscore_name", {Int(0)})), "<nobody>");
}

// ---- sprites ----

TEST_F(GraphicsTest, NegativeSubImagesTakeTheCallersFrame) {
    CSpriteTW* frames = Sprite("spr_frames");
    CInstance* drawer = Spawn(0);
    // The fraction is dropped when the frame is chosen: 2.7 draws frame 2, the one the expected
    // vertices are taken from.
    GetSpriteComponent(drawer)->imageIndex = 2.7f;
    const auto expected = Drawn([&] { frames->DrawSimple(10, 10, 2); });
    // One plain sprite is two triangles, 6 vertices. The check also keeps the comparisons below
    // from passing on two empty lists.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(Drawn([&] { Call("draw_sprite", {SpriteValue("spr_frames"), Int(-1), Num(10), Num(10)}, drawer); }),
              expected);
    EXPECT_EQ(raised, "");
    // 5 of 3 frames wraps to frame 2.
    EXPECT_EQ(Drawn([&] { Call("draw_sprite", {SpriteValue("spr_frames"), Int(5), Num(10), Num(10)}); }), expected);
    // Without an instance, Call passes the global object as self, which has no current frame to
    // lend.
    Call("draw_sprite", {SpriteValue("spr_frames"), Int(-1), Num(10), Num(10)});
    EXPECT_EQ(raised, "Trying to draw negative subimage index on a non-instance.");
    // draw_sprite_pos takes -1 as the last frame, with or without an instance.
    const auto last = Drawn([&] { frames->DrawPos(2, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1); });
    EXPECT_EQ(Drawn([&] {
                  Call("draw_sprite_pos", {SpriteValue("spr_frames"), Int(-1), Num(0), Num(0), Num(8), Num(0), Num(8),
                                           Num(8), Num(0), Num(8), Num(1)});
              }),
              last);
    EXPECT_EQ(raised, "");
}

TEST_F(GraphicsTest, SpriteReferences) {
    const int32_t index = Sprite("spr_frames")->tableIndex;
    // The notice goes to standard output, so it is captured around the draw. The match is exact:
    // one notice, no line break after it, and nothing else printed by the draw.
    testing::internal::CaptureStdout();
    const auto byNumber = Drawn([&] { Call("draw_sprite", {Int(index), Int(0), Num(0), Num(0)}); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(byNumber.size(), 6u);
    EXPECT_EQ(printed, "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates");
    testing::internal::CaptureStdout();
    // An index that names no sprite raises an error and prints no deprecation notice.
    Call("draw_sprite", {Int(-1), Int(0), Num(0), Num(0)});
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(raised, "asset not found");
    EXPECT_EQ(printed, "");
    // A string is not looked up as a sprite name. It gets a different error from a number that
    // finds nothing.
    Call("draw_sprite_ext", {Str("spr_frames"), Int(0), Num(0), Num(0), Num(1), Num(1), Num(0), Int(0), Num(1)});
    EXPECT_EQ(raised, "value was not an asset ref");
}

TEST_F(GraphicsTest, KindsTheBuiltinsRefuse) {
    struct Case {
        const char* builtin;
        const char* sprite;
        const char* message;
    };
    // The texts are matched whole. Note that draw_sprite_part_ext reports skeleton and vector
    // sprites under the name draw_sprite_part, but nine-slices under its own. An empty message
    // means the call must raise nothing.
    const Case cases[] = {
        {"draw_sprite_pos", "spr_bones", "draw_sprite_pos: not supported for skeleton based sprites"},
        {"draw_sprite_pos", "spr_vector", "draw_sprite_pos: not supported for vector sprites"},
        {"draw_sprite_pos", "spr_panel", "draw_sprite_pos: not supported for nine-slice enabled sprites"},
        {"draw_sprite_part", "spr_bones", "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part", "spr_panel", "draw_sprite_part: not supported for nine-slice enabled sprites"},
        {"draw_sprite_part_ext", "spr_bones", "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part_ext", "spr_vector", "draw_sprite_part: not supported for vector sprites"},
        {"draw_sprite_part_ext", "spr_panel", "draw_sprite_part_ext: not supported for nine-slice enabled sprites"},
        {"draw_sprite_general", "spr_vector", "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_general", "spr_panel", "draw_sprite_general: not supported for nine-slice enabled sprites"},
        {"draw_sprite_stretched", "spr_bones", "draw_sprite_stretched: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext", "spr_bones",
         "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_sprite_tiled", "spr_panel", "draw_sprite_tiled: not supported for nine-slice enabled sprites"},
        {"draw_sprite_tiled_ext", "spr_bones", "draw_sprite_tiled_ext: not supported for skeleton based sprites"},
        // Drawn, not refused.
        {"draw_sprite_stretched", "spr_vector", ""},
        {"draw_sprite_stretched", "spr_panel", ""},
        {"draw_sprite_ext", "spr_bones", ""},
        {"draw_sprite", "spr_bones", ""},
        {"draw_sprite_tiled", "spr_vector", ""},
    };
    // A room is installed because the tiled forms return early without one, and the refusals
    // expected of them would never be raised.
    FakeRoom fake;
    fake.visible[2] = fake.visible[3] = kTargetSize;
    fake.Install();
    SetCurrentRoom(GetRoom(0));
    for (const Case& c : cases) {
        std::vector<twval> args = {SpriteValue(c.sprite), Int(0)};
        // The padding length comes from the function's own "length" property, so one loop serves
        // built-ins of different arity. Every case starts with the sprite and sub-image 0, and the
        // remaining arguments are 1. A name that isn't defined counts as length 0.
        const int32_t count = CurrentThread().globalObject->GetPropertyByName(c.builtin) != kUndefined
                                  ? int32_t(Number(ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(
                                                                           c.builtin))
                                                       ->GetPropertyByName("length")))
                                  : 0;
        while (int32_t(args.size()) < count) args.push_back(Num(1));
        Call(c.builtin, args);
        EXPECT_EQ(raised, c.message) << c.builtin << " " << c.sprite;
    }
}

TEST_F(GraphicsTest, TilingNeedsARoomAndScalesItsStep) {
    // SetUp has cleared the current room. With a room, a sprite index that finds nothing would
    // raise an error, so the empty message shows that the call returned before it looked at the
    // sprite.
    Call("draw_sprite_tiled", {Int(999), Int(0), Num(0), Num(0)});
    EXPECT_EQ(raised, "") << "no room: not even the lookup";
    FakeRoom fake;
    fake.visible[2] = fake.visible[3] = kTargetSize;
    fake.Install();
    SetCurrentRoom(GetRoom(0));
    const auto plain = Drawn([&] {
        Call("draw_sprite_tiled_ext",
             {SpriteValue("spr_frames"), Int(0), Num(0), Num(0), Num(1), Num(1), Int(0xFFFFFF), Num(1)});
    });
    const auto doubled = Drawn([&] {
        Call("draw_sprite_tiled_ext",
             {SpriteValue("spr_frames"), Int(0), Num(0), Num(0), Num(2), Num(1), Int(0xFFFFFF), Num(1)});
    });
    // Two tiles of 6 vertices are the least needed below, because index 6 is the first vertex of
    // the second tile.
    ASSERT_GE(plain.size(), 12u);
    ASSERT_GE(doubled.size(), 12u);
    EXPECT_EQ(plain[1].x - plain[0].x, 8);
    // The step between tiles equals the tile's drawn width, so tiles meet edge to edge. At scale 1
    // both are 8, and at scale 2 both are 16.
    EXPECT_EQ(plain[6].x - plain[0].x, 8);
    EXPECT_EQ(doubled[1].x - doubled[0].x, 16);
    EXPECT_EQ(doubled[6].x - doubled[0].x, 16);
}

TEST_F(GraphicsTest, ShortFormsDrawWhiteWithTheDrawAlpha) {
    Call("draw_set_alpha", {Num(0.5)});
    auto d = Drawn([&] { Call("draw_sprite", {SpriteValue("spr_frames"), Int(0), Num(0), Num(0)}); });
    ASSERT_EQ(d.size(), 6u);
    // Alpha 0.5 becomes the byte 127, or 0x7F, in the top byte, over white.
    EXPECT_EQ(d[0].colour, 0x7FFFFFFFu);
    // A nine-slice through draw_sprite: laid out at the sprite's size; stretched: at the size given.
    d = Drawn([&] { Call("draw_sprite", {SpriteValue("spr_panel"), Int(0), Num(0), Num(0)}); });
    // Nine patches of 6 vertices make 54. Vertex 53 is the last one of the bottom right patch, so
    // its position gives the far corner of the whole panel: 32 across at the sprite's own size,
    // and (50, 40) when stretched.
    ASSERT_EQ(d.size(), 54u);
    EXPECT_EQ(d[0].colour, 0x7FFFFFFFu);
    EXPECT_EQ(d[53].x, 32);
    d = Drawn([&] {
        Call("draw_sprite_stretched", {SpriteValue("spr_panel"), Int(0), Num(0), Num(0), Num(50), Num(40)});
    });
    ASSERT_EQ(d.size(), 54u);
    EXPECT_EQ(d[53].x, 50);
    EXPECT_EQ(d[53].y, 40);
}

TEST_F(GraphicsTest, DrawSelfDrawsTheCallingInstance) {
    CInstance* drawer = Spawn(0);
    drawer->x = 20;
    drawer->y = 30;
    // Frame, position, scale, angle, colour and alpha come from the instance. What was not set
    // here must match the plain values in the expected call: scale 1, angle 0, white, alpha 1.
    GetSpriteComponent(drawer)->imageIndex = 1;
    auto expected = Drawn([&] { Sprite("spr_frames")->Draw(1, 20, 30, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(Drawn([&] { Call("draw_self", {}, drawer); }), expected);
    // Scaled and turned, between frames: the instance's own drawing, as the room draws it.
    GetSpriteComponent(drawer)->imageIndex = 1.6f;
    drawer->imageXScale = -2;
    drawer->imageAngle = 30;
    // Image index 1.6 still draws frame 1, and the untouched vertical scale stays 1.
    expected = Drawn([&] { Sprite("spr_frames")->Draw(1, 20, 30, -2, 1, 30, 0xFFFFFF, 1); });
    EXPECT_EQ(Drawn([&] { Call("draw_self", {}, drawer); }), expected);
    EXPECT_EQ(Drawn([&] { drawer->DrawSelf(); }), expected);
    // With no instance given, self is the global object, which draw_self rejects.
    Call("draw_self", {});
    EXPECT_EQ(raised, "type error");
}

// ---- shapes and primitives ----

TEST_F(GraphicsTest, ShapesPassTheirDefaultsAndColours) {
    const int32_t white = GetWhiteTextureId();
    EXPECT_EQ(Number(Call("draw_get_circle_precision", {})), 24);
    // The short form supplies corner radii of 10 by 10. Comparing with the drawing function itself
    // checks the pass-through and leaves the shape's geometry aside.
    EXPECT_EQ(Drawn([&] { Call("draw_roundrect", {Num(0), Num(0), Num(100), Num(50), kFalse}); }),
              Drawn([&] { DrawRoundRectExt(white, 0, 0, 100, 50, 10, 10, false); }));
    // Radii past the rectangle's width give corners as wide as the rectangle: the top of the rim is
    // reached half-way across.
    const auto wide =
        Drawn([&] { Call("draw_roundrect_ext", {Num(0), Num(0), Num(100), Num(50), Num(500), Num(10), kFalse}); });
    // 500 and 5000 are both wider than the 100 wide rectangle, so both are cut to the same limit
    // and give identical vertices.
    EXPECT_EQ(wide, Drawn([&] { DrawRoundRectExt(white, 0, 0, 100, 50, 5000, 10, false); }));
    // This is an assertion that stops the test, because the next lines index the list.
    ASSERT_GT(wide.size(), 21u);
    EXPECT_FLOAT_EQ(wide[21].x, 50.005f);
    EXPECT_EQ(wide[21].y, 0);
    // Health bars: the middle colour is the half-way blend (amount byte 127).
    const uint32_t red = 0x0000FF, blue = 0xFF0000, middle = MergeColourAmount(red, blue, 0.5);
    // An amount of 127 out of 255 leaves 128 of red (0x80) and takes 127 of blue (0x7F).
    EXPECT_EQ(middle, 0x7F0080u);
    // Both trailing switches are off, so the first vertex belongs to the bar itself and an amount
    // of 0 can leave no vertices at all.
    auto bar = [&](double amount, int32_t direction) {
        return Drawn([&] {
            Call("draw_healthbar", {Num(0), Num(0), Num(40), Num(10), Num(amount), Int(0), Int(red), Int(blue),
                                    Int(direction), kFalse, kFalse});
        });
    };
    EXPECT_EQ(bar(50, 0)[0].colour, 0xFF000000u | middle);
    // Amounts above 100 are treated as 100 and take the full end colour. An unknown direction, 9
    // in the next check, falls back to direction 0.
    EXPECT_EQ(bar(150, 0)[0].colour, 0xFF000000u | blue);
    EXPECT_EQ(bar(70, 9), bar(70, 0));
    EXPECT_TRUE(bar(0, 0).empty());
    // A pressed button is light at (x1, y1).
    const auto button = Drawn([&] { Call("draw_button", {Num(0), Num(0), Num(20), Num(10), kTrue}); });
    ASSERT_FALSE(button.empty());
    EXPECT_EQ(button[0].x, 0);
    EXPECT_EQ(button[0].y, 0);
    EXPECT_EQ(button[0].colour, 0xFFFFFFFFu);
}

TEST_F(GraphicsTest, PrimitivesAndTheirTextures) {
    // The batch records the GPU's texture id and not the index in the texture table, so the white
    // texture is translated before comparing.
    const int32_t whiteGpu = GetTextureId(FindTexture(GetWhiteTextureId()));
    // Draws one triangle with the given texture value. The textured form puts (1, 1) at each
    // vertex, so the u that comes out shows directly which scale the texture value selected.
    auto triangle = [&](twval texture, bool textured) {
        return Drawn([&] {
            Call("draw_primitive_begin_texture", {Int(4), texture});
            for (int i = 0; i < 3; ++i) {
                if (textured)
                    Call("draw_vertex_texture", {Num(i), Num(0), Num(1), Num(1)});
                else
                    Call("draw_vertex", {Num(i), Num(0)});
            }
            Call("draw_primitive_end", {});
        });
    };
    // -1 stands for no texture. The vertices are still drawn, with the white texture bound.
    EXPECT_EQ(triangle(Int(-1), false).size(), 3u);
    EXPECT_EQ(GetPendingBatch()->texture, whiteGpu);
    // A page entry: 0..1 spans its region.
    const TexturePageEntry* entry = Sprite("spr_frames")->GetFrameEntry(1);
    const twval entryValue = Call("sprite_get_texture", {SpriteValue("spr_frames"), Int(1)});
    Texture* page = FindTexture(entry->texture);
    auto d = triangle(entryValue, true);
    ASSERT_EQ(d.size(), 3u);
    // For a page entry, u = 1 is the right edge of the sprite's region: the region's left plus its
    // width, in texels, times the size of one texel.
    EXPECT_FLOAT_EQ(d[0].u, float((entry->x + entry->crop_width) * double(page->texelWidth)));
    EXPECT_EQ(GetPendingBatch()->texture, GetTextureId(page));
    // A resident id: texel units.
    d = triangle(Int(entry->texture), true);
    ASSERT_EQ(d.size(), 3u);
    // With a plain texture id, u = 1 means one texel, so it comes out as exactly one texel width.
    EXPECT_FLOAT_EQ(d[0].u, page->texelWidth);
    // A pointer the system never handed out draws with the white texture.
    TexturePageEntry forged = *entry;
    d = triangle(BoxPtr(&forged), true);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(GetPendingBatch()->texture, whiteGpu);
    // An entry freed with its run-time sprite is forgotten.
    ForgetPageEntry(entry);
    triangle(entryValue, true);
    EXPECT_EQ(GetPendingBatch()->texture, whiteGpu);
    // The result is dropped on purpose. The call is made for its effect, entering the entry again
    // after it was forgotten above, so later use of the sprite's texture finds it known.
    PageEntryValue(entry);

    // A line list of 3 emits 3; kind 7 nothing; alpha 2 gives 255.
    d = Drawn([&] {
        Call("draw_primitive_begin", {Int(2)});
        for (int i = 0; i < 3; ++i) Call("draw_vertex_colour", {Num(i), Num(0), Int(0x00FF00), Num(2)});
        Call("draw_primitive_end", {});
    });
    // The odd third vertex of a line list is passed on and not trimmed to a whole line.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].colour, 0xFF00FF00u);
    EXPECT_TRUE(Drawn([&] {
                    Call("draw_primitive_begin", {Int(7)});
                    for (int i = 0; i < 3; ++i) Call("draw_vertex", {Num(i), Num(0)});
                    Call("draw_primitive_end", {});
                }).empty());
}

TEST_F(GraphicsTest, ArgumentErrors) {
    // Five arguments where six are needed: the count is checked before any drawing, and the
    // message gives both numbers.
    Call("draw_line_colour", {Num(0), Num(0), Num(1), Num(1), Int(0)});
    EXPECT_EQ(raised, "at least 6 arguments required in call to 'draw_line_colour', got 5");
    Call("draw_point", {Str("left"), Num(0)});
    // rfind with position 0 is a starts-with test. Only the beginning of the message is fixed
    // here, and the rest is free.
    EXPECT_EQ(raised.rfind("argument 'x' was invalid in call to 'draw_point'", 0), 0u) << raised;
    Call("draw_primitive_begin_texture", {Int(4), kUndefined});
    EXPECT_EQ(raised, "I32 argument is undefined");
    // A colour without an alpha is an error, though leaving out both is allowed, as the clearing
    // test below shows.
    Call("draw_clear_ext", {Int(255)});
    EXPECT_EQ(raised, "draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
}

// ---- clears and pixels ----

TEST_F(GraphicsTest, ClearsAndPixelReads) {
    // Reads one pixel and then begins a new frame, which clears the target to opaque black. Each
    // check therefore needs its own clear before it, and two reads in a row would not see the same
    // picture. The frame is a copy, so it stays valid after that clear.
    auto pixel = [&](int x, int y) {
        const std::vector<uint8_t> frame = ReadFrame();
        BeginFrame();
        const uint8_t* p = &frame[size_t(y * kTargetSize + x) * 4];
        // Red goes in the low byte and alpha in the top one, the same layout as the colours the
        // built-ins take.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    Call("draw_clear", {Int(0x00FF00)});
    // If this call cleared with some default, the green from the line before would be gone.
    Call("draw_clear_ext", {});
    EXPECT_EQ(pixel(5, 5), 0xFF00FF00u) << "no argument clears nothing";
    Call("draw_clear_ext", {Int(255), Num(0.5)});
    // Alpha 0.5 gives 0x7F, and it is written to the target as it is, not blended with the green
    // below. An alpha of 2 in the next check stops at 0xFF.
    EXPECT_EQ(pixel(5, 5), 0x7F0000FFu);
    Call("draw_clear_alpha", {Int(16777215), Num(2)});
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFFFu);

    // The target is black again after the last pixel read, so white is drawn anew for the two
    // built-ins.
    Call("draw_clear", {Int(16777215)});
    EXPECT_EQ(Number(Call("draw_getpixel", {Int(3), Int(4)})), 16777215);
    // The extended form returns all 32 bits as a signed number, so opaque white, 0xFFFFFFFF, is
    // -1. The plain form leaves out alpha and gives 16777215.
    EXPECT_EQ(Number(Call("draw_getpixel_ext", {Int(3), Int(4)})), -1);
    // Outside the window nothing is read.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {kTargetSize, 0}, {0, kTargetSize}, {1 << 30, 1 << 30}})
        EXPECT_EQ(Number(Call("draw_getpixel", {Int(x), Int(y)})), 0) << x << ", " << y;
}

}  // namespace
}  // namespace twtest
