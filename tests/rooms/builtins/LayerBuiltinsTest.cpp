// The layer, layer background, layer script and layer sprite built-ins over rooms made at run
// time: names and ids of created layers, what the listings leave out, the clamped forced depth,
// the messages raised, printed or logged at level 5, background and sprite element defaults and
// round trips, scripts run around a layer with their event values, and the sprite animation step.
// Rooms and layers of a game file are covered by the layer games.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "base/Log.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/LayerScripts.h"
#include "rooms/LayerSprites.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// Runs the layer built-ins by name, as a script would, against an empty room that the fixture
// makes current before each test. Results come back as script values, while the error and the
// printed text of the latest call land in the fixture and are replaced by the next one, so a test
// must check them first. Numbers flattens a returned array for comparison and gives {-999} when
// the value is no array. The script tests log their runs in a global, and the sprite tests extend
// the fixture with a four-frame sprite shown by one element.
std::vector<double> Numbers(twval array) {
    std::vector<double> out;
    VXArray* a = ScriptArrayOf(array);
    if (!a) return {-999};
    for (uint64_t i = 0; i < a->Length(); ++i) out.push_back(ArgToReal(a->Get(i)));
    return out;
}

// Base of the tests here. It owns the settings the built-ins change globally, so a test may alter
// the log level, the target room, the forced depth or the current room without undoing it. Other
// rooms a test adds are its own to clear.
class LayerBuiltins : public testing::Test {
protected:
    void SetUp() override {
        room = AddNewRoom();
        SetCurrentRoom(room);
    }
    // These values outlive a test, so they are put back even when an assertion ended it early. The
    // room is cleared through its own pointer, which works as well for tests that left no room
    // current.
    void TearDown() override {
        log::GetLogger()->SetLevel(log::kDefaultThreshold);
        LayerManager::LayerTargetRoom() = -1;
        LayerManager::ForceDrawDepth() = false;
        LayerManager::ForcedDrawDepth() = 0;
        SetCurrentRoom(nullptr);
        LayerManager::ClearRoomLayers(room);
    }

    // The result, or the raised error's text in `raised`; what was printed in `printed`.
    twval Call(const char* name, std::vector<twval> args) {
        // The captured texts are replaced on each call, also by empty ones, so "" in `raised`
        // means that this very call raised nothing.
        CallOutcome outcome = CallCapturing(name, std::move(args));
        raised = std::move(outcome.raised);
        printed = std::move(outcome.printed);
        return outcome.result;
    }
    double Number(const char* name, std::vector<twval> args) { return ArgToReal(Call(name, std::move(args))); }

    // Goes through the built-in, so the layer lands in the target room if one is set and in the
    // current room otherwise.
    int32_t NewLayer(int32_t depth, const char* name) {
        return ArgToInt32(Call("layer_create", {BoxInt32(depth), BoxCString(name)}));
    }

    CRoomTW* room = nullptr;
    std::string raised;
    std::string printed;

private:
    RecordErrors errors_;
};

TEST_F(LayerBuiltins, UnnamedLayersAreNamedAfterTheirIdInHex) {
    // The next id is then at least 26, or 1a in hex, where hex and decimal differ. Using max never
    // lowers the counter, so ids already given out are not used again.
    LayerManager::LastCreatedLayerId() = std::max(LayerManager::LastCreatedLayerId(), 25);
    const int32_t before = LayerManager::LastCreatedLayerId();
    const twval id = Call("layer_create", {BoxInt32(100)});
    ASSERT_EQ(id, BoxInt32(before + 1));
    const std::string expected = fmt::format("_layer_{:x}", before + 1);
    EXPECT_EQ(ValueCString(Call("layer_get_name", {id})), expected);
    // The literal can be checked only when the counter stood at exactly 25, since earlier tests
    // may have moved it on. It is the one check that does not rely on the same format call as
    // `expected`.
    if (before + 1 == 26) {
        EXPECT_EQ(expected, "_layer_1a");
    }
    // Any letter case finds it; a string given to layer_get_name is a number, not a name.
    std::string upper = expected;
    // toupper is undefined for negative values other than EOF, and a plain char can be negative,
    // hence the cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Call("layer_get_id", {BoxCString(upper.c_str())}), id);
    EXPECT_EQ(ValueCString(Call("layer_get_name", {BoxStdString(std::to_string(before + 1))})), expected);
    Call("layer_get_name", {BoxCString(expected.c_str())});
    EXPECT_EQ(raised, fmt::format("argument 'layer' was invalid in call to 'layer_get_name': "
                                  "0:unable to convert string \"{}\" to integer",
                                  expected));
    // Unlike layer_get_name, this function takes the same string as a layer name.
    EXPECT_EQ(Number("layer_get_depth", {BoxCString(expected.c_str())}), 100);
}

TEST_F(LayerBuiltins, ListingsLeaveOutDynamicLayersThatLookupsFind) {
    const int32_t a = NewLayer(10, "a");
    const int32_t b = NewLayer(10, "b");
    const int32_t c = NewLayer(-5, "c");
    CLayer* dynamic = LayerManager::CreateDynamicLayer(room, 10);
    // Layers come in ascending depth, -5 before 10, and the two at depth 10 in the order they were
    // made. The dynamic layer also has depth 10, so its absence is not a matter of depth.
    EXPECT_EQ(Numbers(Call("layer_get_all", {})), (std::vector<double>{double(c), double(a), double(b)}));
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {BoxInt32(10)})), (std::vector<double>{double(a), double(b)}));
    EXPECT_EQ(Call("layer_exists", {BoxInt32(dynamic->id)}), kTrue);
    EXPECT_EQ(Number("layer_get_depth", {BoxInt32(dynamic->id)}), 10);
}

TEST_F(LayerBuiltins, TheForcedDepthIsClamped) {
    struct Case {
        int32_t depth;
        double stored;
    };
    // The smallest int32 has no positive counterpart, so a clamp that negated it or took its
    // absolute value would overflow; it must end at -16000 like -20000.
    const Case cases[] = {{20000, 16000}, {-20000, -16000}, {123, 123}, {std::numeric_limits<int32_t>::min(), -16000}};
    for (const Case& c : cases) {
        Call("layer_force_draw_depth", {kTrue, BoxInt32(c.depth)});
        EXPECT_EQ(Number("layer_get_forced_depth", {}), c.stored) << c.depth;
        EXPECT_EQ(Call("layer_is_draw_depth_forced", {}), kTrue);
    }
    Call("layer_force_draw_depth", {kFalse, BoxInt32(0)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}), kFalse);
}

TEST_F(LayerBuiltins, MissingLayersRaisePrintOrFallBack) {
    struct Case {
        const char* name;
        std::vector<twval> args;
        const char* raises;  // or null
        const char* prints;  // or empty
        twval result;
    };
    const twval missing = BoxCString("no such layer");
    // The split does not follow setter and getter: layer_get_vspeed and layer_get_visible raise
    // like the setters, layer_get_depth prints and gives -1, and layer_get_script_begin gives -1
    // in silence. Scripts can tell these apart, so a shared lookup must keep each function's own
    // way of failing. The result column counts only for rows that raise nothing.
    const Case cases[] = {
        {"layer_depth",
         {missing, BoxInt32(3)},
         "layer_depth() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_x",
         {missing, BoxInt32(3)},
         "layer_x() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_get_vspeed",
         {missing},
         "layer_get_vspeed() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_get_visible",
         {missing},
         "layer_get_visible() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_background_create",
         {missing, BoxInt32(-1)},
         "layer_background_create() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_sprite_create",
         {missing, BoxInt32(0), BoxInt32(0), BoxInt32(-1)},
         "layer_sprite_create() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_shader",
         {missing, BoxInt32(-1)},
         "layer_shader() - could not find specified layer in current room",
         "",
         kUndefined},
        {"layer_get_depth", {missing}, nullptr, "layer_get_depth() - layer not found in current room\n", BoxInt32(-1)},
        {"layer_destroy", {BoxInt32(-7)}, nullptr, "layer_destroy() - layer not found in current room\n", kUndefined},
        {"layer_get_element_type",
         {BoxInt32(999999)},
         nullptr,
         "layer_get_element_type() - can't find specified element\n",
         BoxInt32(-1)},
        {"layer_get_script_begin", {missing}, nullptr, "", BoxInt32(-1)},
        {"layer_sprite_exists", {missing, BoxInt32(0)}, nullptr, "", kFalse},
    };
    for (const Case& c : cases) {
        const twval result = Call(c.name, c.args);
        if (c.raises) {
            // The raised text starts with "0:", as in the layer_get_name message above, so the
            // table holds the message alone.
            EXPECT_EQ(raised, std::string("0:") + c.raises) << c.name;
        } else {
            EXPECT_EQ(raised, "") << c.name;
            EXPECT_EQ(result, c.result) << c.name;
        }
        // Checked for raising rows too: a call that raises must not print as well.
        EXPECT_EQ(printed, c.prints) << c.name;
    }
}

TEST_F(LayerBuiltins, LevelFiveMessagesAppearOnlyWithTheLoggerAtFive) {
    const int32_t layer = NewLayer(0, "things");
    const int32_t sprite =
        ArgToInt32(Call("layer_sprite_create", {BoxInt32(layer), BoxInt32(0), BoxInt32(0), BoxInt32(-1)}));
    // The same call is made before and after the level changes, so the silence here is due to the
    // level and not to a missing message.
    Call("layer_get_element_layer", {BoxInt32(999999)});
    EXPECT_EQ(printed, "");
    log::GetLogger()->SetLevel(log::kDetail);
    EXPECT_EQ(Call("layer_get_element_layer", {BoxInt32(999999)}), BoxInt32(-1));
    EXPECT_EQ(printed, "layer_get_element_layer() - can't find specified element\n");
    // The id is valid but belongs to a sprite element. The getter logs the mismatch and falls back
    // to true, the same value an unknown id gives.
    EXPECT_EQ(Call("layer_background_get_visible", {BoxInt32(sprite)}), kTrue);
    EXPECT_EQ(printed, "layer_background_get_visible() - mismatch layer element type, expected background element\n");
    Call("layer_background_speed", {BoxInt32(999999), BoxInt32(2)});
    EXPECT_EQ(printed, "layer_background_speed() - could not find specified layer element\n");
    Call("layer_background_change", {BoxInt32(999999), BoxInt32(-1)});
    EXPECT_EQ(printed, "layer_background_sprite() - could not find specified layer element\n");
    Call("layer_script_end", {BoxCString("nowhere"), BoxInt32(-1)});
    EXPECT_EQ(printed, "layer_script_end() - could not find specified layer in current room\n");
    // With no current room there is nowhere to look up the element, so the destroyer has to stop
    // at the room check. Looking the sprite up again after the room is back shows that it was left
    // in place.
    SetCurrentRoom(nullptr);
    Call("layer_background_destroy", {BoxInt32(sprite)});
    EXPECT_EQ(printed, "layer_background_destroy() - room is invalid\n");
    SetCurrentRoom(room);
    EXPECT_EQ(Call("layer_get_element_layer", {BoxInt32(sprite)}), BoxInt32(layer));
}

TEST_F(LayerBuiltins, BackgroundsReadTheirSettingsAndDefaults) {
    const int32_t layer = NewLayer(0, "sky");
    const twval bg = Call("layer_background_create", {BoxInt32(layer), BoxInt32(-1)});
    EXPECT_EQ(Call("layer_background_get_blend", {bg}), BoxInt32(-1));
    EXPECT_EQ(Call("layer_background_exists", {BoxInt32(layer), bg}), kTrue);
    // Made by a script, it has no name, so the layer's background is not found by it.
    EXPECT_EQ(Call("layer_background_get_id", {BoxInt32(layer)}), BoxInt32(-1));
    // Indices lose their fraction towards zero, so 2.7 becomes 2 and -2.7 becomes -2 where
    // rounding down would give -3. 1e30 does not fit an int32 and is held at the largest one.
    Call("layer_background_index", {bg, BoxDouble(2.7)});
    EXPECT_EQ(Call("layer_background_get_index", {bg}), BoxInt32(2));
    Call("layer_background_index", {bg, BoxDouble(-2.7)});
    EXPECT_EQ(Call("layer_background_get_index", {bg}), BoxInt32(-2));
    Call("layer_background_index", {bg, BoxDouble(1e30)});
    EXPECT_EQ(Call("layer_background_get_index", {bg}), BoxInt32(std::numeric_limits<int32_t>::max()));
    Call("layer_background_blend", {bg, BoxInt32(0x123456)});
    EXPECT_EQ(Call("layer_background_get_blend", {bg}), BoxInt32(0x123456));
    Call("layer_background_alpha", {bg, BoxDouble(3.5)});  // not clamped
    EXPECT_EQ(Number("layer_background_get_alpha", {bg}), 3.5);
    // The two tiling flags are separate: setting the horizontal one must leave the vertical one
    // false.
    Call("layer_background_htiled", {bg, kTrue});
    EXPECT_EQ(Call("layer_background_get_htiled", {bg}), kTrue);
    EXPECT_EQ(Call("layer_background_get_vtiled", {bg}), kFalse);
    EXPECT_EQ(Number("layer_background_get_xscale", {bg}), 1.0);
    EXPECT_EQ(Number("layer_background_get_speed", {bg}), 1.0);
    EXPECT_EQ(Call("layer_background_get_sprite", {bg}), BoxInt32(-1));

    // An id that names no element reads the defaults.
    const twval none = BoxInt32(999999);
    EXPECT_EQ(Call("layer_background_get_visible", {none}), kTrue);
    EXPECT_EQ(Call("layer_background_get_htiled", {none}), kFalse);
    EXPECT_EQ(Call("layer_background_get_index", {none}), BoxInt32(-1));
    EXPECT_EQ(Number("layer_background_get_xscale", {none}), 1.0);
    EXPECT_EQ(Number("layer_background_get_alpha", {none}), 0.0);
    EXPECT_EQ(Call("layer_background_get_blend", {none}), BoxInt32(0));
}

TEST_F(LayerBuiltins, RemovingTheOnlyElementOfADynamicLayerRemovesTheLayer) {
    CLayer* dynamic = LayerManager::CreateDynamicLayer(room, 40);
    // Copied now because the layer is gone by the end of the test and `dynamic` must not be read
    // after that.
    const int32_t id = dynamic->id;
    const twval bg = Call("layer_background_create", {BoxInt32(id), BoxInt32(-1)});
    const twval sprite = Call("layer_sprite_create", {BoxInt32(id), BoxInt32(1), BoxInt32(2), BoxInt32(-1)});
    // Either destroyer removes any kind of element.
    Call("layer_background_destroy", {sprite});
    EXPECT_EQ(Call("layer_exists", {BoxInt32(id)}), kTrue);
    // The layer survives the first removal because the background is still in it, and the listing
    // holds that one element.
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {BoxInt32(id)})), (std::vector<double>{ArgToReal(bg)}));
    Call("layer_sprite_destroy", {bg});
    EXPECT_EQ(Call("layer_exists", {BoxInt32(id)}), kFalse);

    // A layer a script made stays when emptied.
    const int32_t plain = NewLayer(40, "plain");
    const twval other = Call("layer_background_create", {BoxInt32(plain), BoxInt32(-1)});
    Call("layer_background_destroy", {other});
    EXPECT_EQ(Call("layer_exists", {BoxInt32(plain)}), kTrue);
}

TEST_F(LayerBuiltins, ElementTypesAreTheStoredNumbers) {
    const int32_t layer = NewLayer(0, "mixed");
    CLayer* l = LayerManager::GetLayerById(room, layer);
    struct Case {
        CLayerElement* element;
        int32_t type;
    };
    // Scripts receive these numbers unchanged, so renumbering the element types would change what
    // layer_get_element_type returns to them. The table has no element of type 3.
    const Case cases[] = {{new CLayerBackgroundElement, 1},
                          {new CLayerInstanceElement, 2},
                          {new CLayerSpriteElement, 4},
                          {new CLayerTilemapElement, 5},
                          {new CLayerTileElement, 6}};
    for (const Case& c : cases) {
        // The element is handed to the layer, which is why nothing here deletes it. The returned
        // id is the handle the built-ins take.
        const int32_t id = LayerManager::AddElement(room, l, c.element, false);
        EXPECT_EQ(Call("layer_get_element_type", {BoxInt32(id)}), BoxInt32(c.type));
        EXPECT_EQ(Call("layer_get_element_layer", {BoxInt32(id)}), BoxInt32(layer));
    }
    const int32_t target = NewLayer(5, "target");
    // The target is named in another letter case than it was created with. Five elements were
    // added, so the move leaves 4 behind and puts 1 in the target.
    Call("layer_element_move", {BoxInt32(l->first->id), BoxCString("TARGET")});
    EXPECT_EQ(LayerManager::GetLayerById(room, target)->elementCount, 1);
    EXPECT_EQ(l->elementCount, 4);
}

TEST_F(LayerBuiltins, TheTargetRoomRedirectsTheFunctionsWhileItIsLoaded) {
    CRoomTW* other = AddNewRoom();
    const twval otherValue = BoxObject(other->GetWrapperUntraced());
    Call("layer_set_target_room", {otherValue});
    EXPECT_EQ(Call("layer_get_target_room", {}), otherValue);
    // NewLayer goes through layer_create, so the layer is made in the target room although `room`
    // is still the current one.
    const int32_t made = NewLayer(7, "elsewhere");
    EXPECT_EQ(LayerManager::GetLayerById(other, made)->depth, 7);
    EXPECT_EQ(LayerManager::GetLayerById(room, made), nullptr);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Call("layer_get_target_room", {}), BoxInt32(-1));
    // After the reset the lookup is back in the current room, which never had this layer, although
    // it still exists in the other.
    EXPECT_EQ(Call("layer_exists", {BoxInt32(made)}), kFalse);
    // TearDown clears only the fixture's own room.
    LayerManager::ClearRoomLayers(other);
}

// ---- layer scripts ----

struct ScriptLog {
    std::vector<CurrentEventRecord> seen;
    std::vector<twval> selves;
    // Makes RecordingScript raise after it has logged the run, so a failed run still counts in
    // `seen`.
    bool raise = false;
};
// Global because RecordingScript is a plain function with no argument through which a test could
// pass its log. A test resets it before its first run.
ScriptLog gScriptLog;

// Stores a copy of the current event as it stands during the run, since the event is put back once
// the script ends.
twval RecordingScript(twval self, twval, int32_t, twval*) {
    gScriptLog.seen.push_back(CurrentEvent);
    gScriptLog.selves.push_back(self);
    if (gScriptLog.raise) RaiseError("thrown by the layer script");
    return kUndefined;
}

// Stands in for the start of a layer's drawing: it calls the registered begin hooks in order with
// an empty rectangle and a null second argument, and draws nothing. A script set with
// layer_script_begin runs through these hooks, and its exception passes out to the caller.
void RunBeginHooks(CLayer* layer, int32_t type, int32_t number) {
    for (LayerEventHook hook : LayerBeginHooks()) hook(VisibleRect{}, nullptr, layer, type, number);
}

TEST_F(LayerBuiltins, ScriptsAreSetClearedAndKept) {
    const int32_t layer = NewLayer(0, "scripted");
    CScriptRef* begin = NewNativeFunction(RecordingScript, 0, false, "begin");
    CScriptRef* end = NewNativeFunction(RecordingScript, 0, false, "end");
    // The functions are held here in plain C++ pointers, so they are rooted to keep the collector
    // from freeing them until the release at the end.
    GCAddRoot(begin);
    GCAddRoot(end);
    Call("layer_script_begin", {BoxInt32(layer), BoxObject(begin)});
    // The layer is given by name in another letter case this time and by id in the call above;
    // both must reach the same layer.
    Call("layer_script_end", {BoxCString("Scripted"), BoxObject(end)});
    EXPECT_EQ(Call("layer_get_script_begin", {BoxInt32(layer)}), BoxObject(begin));
    EXPECT_EQ(Call("layer_get_script_end", {BoxInt32(layer)}), BoxObject(end));

    // Only -1 clears a script. 0 must leave the begin script in place and not be taken as "none".
    Call("layer_script_begin", {BoxInt32(layer), BoxInt32(0)});  // other numbers change nothing
    EXPECT_EQ(Call("layer_get_script_begin", {BoxInt32(layer)}), BoxObject(begin));

    // A copy of the room keeps them.
    CRoomTW* copy = AddNewRoom();
    LayerManager::CopyRoomLayers(copy, room);
    // The copied layer is found under the id of the original, so ids are unique within a room but
    // not across rooms.
    const LayerScriptComponent* copied = GetLayerScriptComponent(LayerManager::GetLayerById(copy, layer));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->beginScript, begin);
    EXPECT_EQ(copied->endScript, end);

    Call("layer_script_begin", {BoxInt32(layer), BoxInt32(-1)});  // -1 clears, the end script stays
    EXPECT_EQ(Call("layer_get_script_begin", {BoxInt32(layer)}), BoxInt32(-1));
    EXPECT_EQ(Call("layer_get_script_end", {BoxInt32(layer)}), BoxObject(end));
    // The copy has a script component of its own: clearing the script on the original layer must
    // not reach it.
    EXPECT_EQ(copied->beginScript, begin);

    // `copied` points into this room's layers and must not be used from here on.
    LayerManager::ClearRoomLayers(copy);
    GCReleaseRoot(begin);
    GCReleaseRoot(end);
}

TEST_F(LayerBuiltins, ABeginScriptSeesTheDrawEventAndTheCallerGetsItsOwnBack) {
    const int32_t layerId = NewLayer(0, "scripted");
    CLayer* layer = LayerManager::GetLayerById(room, layerId);
    CScriptRef* begin = NewNativeFunction(RecordingScript, 0, false, "begin");
    GCAddRoot(begin);
    Call("layer_script_begin", {BoxInt32(layerId), BoxObject(begin)});

    // The numbers 3, 3 and 1 match none of the 8, 0 and -1 the script must see, so an event left
    // over from either side shows up in the checks.
    const CurrentEventRecord outer{CInstance::StaticTypeId(), 3, 3, 1};
    CurrentEvent = outer;
    gScriptLog = {};
    RunBeginHooks(layer, 8, 0);
    gScriptLog.raise = true;
    // The second run leaves by an exception, so the caller's event has to be put back while the
    // stack unwinds, not just on a normal return. One check after both runs is enough: if the
    // first left its own event behind, the second would hand that back.
    EXPECT_THROW(RunBeginHooks(layer, 8, 0), ScriptException);
    gScriptLog.raise = false;

    ASSERT_EQ(gScriptLog.seen.size(), 2u);
    for (const CurrentEventRecord& r : gScriptLog.seen) {
        EXPECT_EQ(r.type, 8);
        EXPECT_EQ(r.number, 0);
        EXPECT_EQ(r.ownerIndex, -1);
    }
    EXPECT_EQ(CurrentEvent.type, outer.type);
    EXPECT_EQ(CurrentEvent.number, outer.number);
    EXPECT_EQ(CurrentEvent.ownerIndex, outer.ownerIndex);
    // Every run has the one layer script instance, of no object, as self.
    ASSERT_NE(LayerScriptInstance(), nullptr);
    EXPECT_EQ(LayerScriptInstance()->GetObjectIndex(), -1);
    EXPECT_EQ(gScriptLog.selves[0], BoxObject(LayerScriptInstance()->GetWrapper()));
    EXPECT_EQ(gScriptLog.selves[1], gScriptLog.selves[0]);
    // The current event is global and TearDown does not reset it, so the made-up one is removed
    // here.
    CurrentEvent = {};
    GCReleaseRoot(begin);
}

TEST_F(LayerBuiltins, WithoutLoadedShadersTheLayerHasNone) {
    const int32_t layer = NewLayer(0, "shaded");
    Call("layer_shader", {BoxInt32(layer), BoxInt32(3)});
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Call("layer_get_shader", {BoxInt32(layer)}), BoxInt32(-1));
    // The component exists even though the shader was not accepted, and it holds -1 instead of the
    // 3 that was asked for.
    EXPECT_EQ(GetLayerEffectComponent(LayerManager::GetLayerById(room, layer))->shaderId, -1);
}

// ---- layer sprites ----

class LayerSprites : public LayerBuiltins {
protected:
    // The base has to run first, because creating the layer and the element needs a current room.
    // The sprite gets four frames without images: the animation step works from the frame count
    // and never needs a picture.
    void SetUp() override {
        LayerBuiltins::SetUp();
        sprite = CreateSprite();
        sprite->frameCount = 4;
        sprite->frames.assign(4, nullptr);
        layer = NewLayer(0, "assets");
        element =
            Call("layer_sprite_create", {BoxInt32(layer), BoxDouble(3.5), BoxDouble(-2), BoxInt32(sprite->tableIndex)});
    }
    void TearDown() override {
        DeleteSprite(sprite);
        LayerBuiltins::TearDown();
    }
    // Finds the element by its id on each use instead of keeping a pointer. The cast holds because
    // `element` is only ever set from layer_sprite_create.
    CLayerSpriteElement* Element() {
        return static_cast<CLayerSpriteElement*>(LayerManager::GetElementById(room, ArgToInt32(element)));
    }

    CSpriteTW* sprite = nullptr;
    int32_t layer = -1;
    twval element = kUndefined;
};

TEST_F(LayerSprites, CreatedElementsAreNumbersWithTheDefaults) {
    EXPECT_TRUE(ValueIsInt32(element));
    EXPECT_EQ(Number("layer_sprite_get_x", {element}), 3.5);
    EXPECT_EQ(Number("layer_sprite_get_y", {element}), -2);
    EXPECT_EQ(Number("layer_sprite_get_xscale", {element}), 1);
    EXPECT_EQ(Number("layer_sprite_get_alpha", {element}), 1);
    EXPECT_EQ(Number("layer_sprite_get_speed", {element}), 1);
    EXPECT_EQ(Call("layer_sprite_get_blend", {element}), BoxInt32(0xFFFFFF));
    // The element was created with the sprite's table index, but the getter answers with the
    // sprite's object value.
    EXPECT_EQ(Call("layer_sprite_get_sprite", {element}), BoxObject(sprite->GetWrapperUntraced()));

    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, so the sum is 0x1E140A with the first number in the
    // lowest byte. Three distinct bytes reveal a swapped order, which white would hide.
    const twval blend = BoxInt32(10 + 20 * 256 + 30 * 65536);
    Call("layer_sprite_blend", {element, blend});
    EXPECT_EQ(Element()->blend, 0x1E140Au);
    EXPECT_EQ(Call("layer_sprite_get_blend", {element}), blend);
    Call("layer_sprite_blend", {element, BoxInt32(-1)});  // the lowest three bytes only
    EXPECT_EQ(Call("layer_sprite_get_blend", {element}), BoxInt32(0xFFFFFF));

    // Not a sprite element: the defaults, and setters change nothing.
    const twval bg = Call("layer_background_create", {BoxInt32(layer), BoxInt32(-1)});
    // One id names an element of another type and the other names nothing; both must behave alike.
    // Alpha falls back to 0, while the scale falls back to the 1 a new sprite also has.
    for (const twval id : {bg, BoxInt32(999999)}) {
        EXPECT_EQ(Number("layer_sprite_get_xscale", {id}), 1);
        EXPECT_EQ(Number("layer_sprite_get_alpha", {id}), 0);
        EXPECT_EQ(Number("layer_sprite_get_index", {id}), -1);
        EXPECT_EQ(Call("layer_sprite_get_sprite", {id}), BoxInt32(-1));
        EXPECT_EQ(Call("layer_sprite_get_blend", {id}), BoxInt32(0));
        Call("layer_sprite_x", {id, BoxInt32(9)});
        EXPECT_EQ(raised, "");
    }
    EXPECT_EQ(Call("layer_sprite_exists", {BoxInt32(layer), bg}), kFalse);
}

TEST_F(LayerSprites, NamesAndExistenceLookAcrossAllLayers) {
    const int32_t other = NewLayer(5, "other");
    // Set directly because layer_sprite_create takes no name.
    Element()->name = "hero_graphic";
    EXPECT_EQ(Call("layer_sprite_get_id", {BoxInt32(other), BoxCString("HERO_graphic")}), element);
    EXPECT_EQ(Call("layer_sprite_exists", {BoxInt32(other), element}), kTrue);
    // The layer argument does not narrow the search, yet it must name an existing layer: with -3
    // the result is -1 although the element would be found by its name.
    EXPECT_EQ(Call("layer_sprite_get_id", {BoxInt32(-3), BoxCString("hero_graphic")}), BoxInt32(-1));
}

TEST_F(LayerSprites, TheAnimationStepAdvancesAndWrapsOneFrameCountAtATime) {
    // `steps` holds the image index expected after each update in turn, with `start` set once
    // before the first.
    struct Case {
        float playbackSpeed;
        int32_t speedType;
        float speed;
        float gameSpeed;
        float start;
        std::vector<float> steps;
    };
    // A speed per second is divided by the game speed, so 15 at 60 moves 0.25 a step, while a
    // speed per game frame is used as it is. Both are scaled by the element's speed, so 1 x 0.5
    // takes 3 to 3.5 and then to 4, which wraps to 0. Start 10 loses 4 a step until it is below 4:
    // 6, then 2. Going backwards, 0 - 0.25 wraps up to 3.75.
    const Case cases[] = {
        {0, kSpeedFramesPerSecond, 1, 60, 10, {6, 2, 2}},  // 2.5 frame counts: one count a step
        {0, kSpeedFramesPerSecond, 1, 60, -1, {3, 3}},
        {15, kSpeedFramesPerSecond, 1, 60, 0, {0.25f, 0.5f}},
        {1, kSpeedFramesPerGameFrame, 0.5f, 60, 3, {3.5f, 0}},
        {1, kSpeedFramesPerGameFrame, 1, 0, 5, {1, 1}},  // a stopped game still wraps
        {15, kSpeedFramesPerSecond, -1, 60, 0, {3.75f, 3.5f}},
    };
    for (const Case& c : cases) {
        // Only the sprite's fields are set directly; the element's speed and index go through the
        // built-ins, so the step is tested on values a script would have stored.
        sprite->playbackSpeed = c.playbackSpeed;
        sprite->playbackSpeedType = c.speedType;
        Call("layer_sprite_speed", {element, BoxDouble(c.speed)});
        Call("layer_sprite_index", {element, BoxDouble(c.start)});
        std::vector<float> got;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            UpdateSpriteElement(Element(), c.gameSpeed);
            got.push_back(Element()->imageIndex);
        }
        // Exact comparison works because the expected values are multiples of 0.25, which a float
        // holds without error. A case with a rate such as 1/60 would need a tolerance.
        EXPECT_EQ(got, c.steps) << c.playbackSpeed << " " << c.start;
    }
    // A sprite index that names no sprite is not animated.
    Call("layer_sprite_change", {element, BoxInt32(-1)});
    Call("layer_sprite_index", {element, BoxDouble(9)});
    UpdateSpriteElement(Element(), 60);
    // 9 is beyond the four frames of the earlier sprite and still stays, so without a sprite the
    // index is not wrapped either.
    EXPECT_EQ(Element()->imageIndex, 9.0f);
}

}  // namespace
