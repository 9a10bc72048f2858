// The skeleton built-ins on instances of the tool-built game tests/modules/skeletons (obj_rig shows
// the bitmap sprite spr_flat, obj_plain has no sprite), with a skeleton sprite made here whose
// skeleton data the tests fill in: bones root and arm, slots body (white) and hand, skins default
// and gear, animations walk (1 s, an event "step" at 0.5 s) and run (40 frames at 60).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "core/CoreChunks.h"
#include "core/FrameTimer.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonSprites.h"
#include "sprites/SpriteComponent.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

using namespace tw::test;

// Tests the skeleton built-ins by calling them by name on the global object, and CSkeletonInstance
// directly where exact poses matter. A global environment loads the game once and appends a
// skeleton sprite that points at gData; the fixture refills gData before each test and takes its
// instances down afterwards. Script errors are caught in Call and left as text in raised. The
// tests also touch state that outlives them, such as the event sink, the current skeleton and the
// blend mode switch, and set it back themselves.
enum : int32_t { kRig = 0, kPlain = 1 };

// Set once by the environment and used by all later tests; it is null until the game has loaded.
CSpriteTW* gSkeletonSprite = nullptr;

// The parts refer to each other by index: a bone to its parent (-1 for none), a slot to its bone,
// a skin entry to its slot. So {1, "sword"} in gear belongs to slot hand, which hangs on bone arm.
// Only gear has the sword, and hand starts with no attachment; several tests rely on both.
SkeletonData MakeData() {
    SkeletonData d;
    d.bones = {{"root", -1, 0, 0, 0, 0, 1, 1}, {"arm", 0, 12, 10, 0, 90, 1, 1}};  // length 12 at (10, 0), turned 90 degrees
    d.slots = {{"body", 0, "torso", 1, 1, 1, 1, 0}, {"hand", 1, "", 1, 1, 1, 1, 0}};
    SkeletonSkin base{"default", {{0, "torso"}, {1, "fist"}}};
    SkeletonSkin gear{"gear", {{1, "sword"}}};
    d.skins = {base, gear};
    d.defaultSkin = 0;
    d.animations = {{"walk", 1.0f, true, {{0.5f, "step", 1, 2.0f, "left"}}}, {"run", 40.0f / 60.0f, true, {}}};
    return d;
}
// The sprite keeps this object's address, so a reset must assign into it and not replace it.
SkeletonData gData = MakeData();

// GoogleTest runs SetUp once before the first test and owns the environment object, so it is not
// deleted here.
class SkeletonEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The loader's output is held back and shown only if loading fails.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(SKELETON_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        // A skeleton sprite at the end of the sprite table.
        gSkeletonSprite = new CSpriteTW;
        gSkeletonSprite->kind = kSpriteSkeleton;
        gSkeletonSprite->name = "spr_bones";
        gSkeletonSprite->playbackSpeedType = kSpeedFramesPerGameFrame;
        ResourceTable& table = SpriteTable();
        // The index is taken before the sprite is pushed, so it equals the position the sprite
        // gets: with one sprite in the table it is 1. Spawn later selects the sprite by this
        // number.
        gSkeletonSprite->tableIndex = static_cast<int32_t>(table.items.size());
        // Registered as a root so that the collector does not free a sprite which the tests hold
        // through a plain pointer.
        GCAddRoot(gSkeletonSprite);
        table.items.push_back(gSkeletonSprite);
        table.count += 1;
        SetSpriteSkeletonData(gSkeletonSprite, &gData);
        // The expected frame numbers assume 60 game frames a second: walk, 1 s long, has 60 frames
        // and run, 40/60 s, has 40. Another speed would change both.
        if (GetFrameTimer()) FrameTimer_SetSpeed(60);
    }
};
[[maybe_unused]] ::testing::Environment* const gSkeletons =
    ::testing::AddGlobalTestEnvironment(new SkeletonEnvironment);

twval Num(double d) { return BoxDouble(d); }

class SkeletonBuiltins : public testing::Test {
protected:
    // One test writes a bone's length into this shared data, so each test starts from fresh
    // values. By then TearDown has destroyed the entities of the previous test's instances, and
    // their skeletons with them.
    void SetUp() override { gData = MakeData(); }
    void TearDown() override {
        for (CInstance* instance : spawned_) {
            instance->OnRemove();
            instance->Unlink();
            // The collector frees the instance later; its components (and skeleton) go now.
            GetEntityStore().DestroyEntity(instance->entity);
            // The instance object is still alive here, so it must not keep the number of an entity
            // that is gone.
            instance->entity = 0;
        }
    }

    // Makes an instance as a test needs it: with skeleton set it shows the skeleton sprite,
    // otherwise it keeps the sprite of its object. The created hooks run before the sprite
    // component is asked for. The instance is recorded in spawned_, which is how TearDown finds
    // it, so tests should not create instances in another way.
    CInstance* Spawn(int32_t objectIndex, bool skeleton) {
        CInstance* instance = FindObjectByIndex(objectIndex)->CreateInstance();
        RunInstanceCreatedHooks(instance);
        if (skeleton) GetSpriteComponent(instance)->SetSpriteIndex(gSkeletonSprite->tableIndex);
        spawned_.push_back(instance);
        return instance;
    }

    // Calls the built-in with the instance (or another value) as this; a raised error's text goes
    // to `raised`.
    twval Call(twval self, const char* name, std::vector<twval> args) {
        // Cleared on each call, so raised speaks only for the latest one and must be checked
        // before the next. A raised error also returns undefined, which alone does not show that a
        // call failed.
        raised.clear();
        try {
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
        } catch (const ScriptException& e) {
            raised = RaisedText(e);
        }
        return kUndefined;
    }
    twval Call(CInstance* self, const char* name, std::vector<twval> args) {
        return Call(BoxObject(self->GetWrapper()), name, std::move(args));
    }
    // Built-ins may give a whole number as an int32 or as a double; the tests compare the value
    // and not its boxing.
    static double D(twval v) { return ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v); }
    static std::vector<double> Numbers(twval v) {
        std::vector<double> out;
        VXArray* array = ScriptArrayOf(v);
        // A value that is not an array gives an empty vector, so it fails against any expected
        // list of numbers and does not crash.
        for (uint64_t i = 0; array && i < array->Length(); ++i) out.push_back(D(array->Get(i)));
        return out;
    }
    static std::vector<std::string> Texts(CDS_List* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Size(); ++i) out.push_back(ValueCString(list->Get(i)));
        return out;
    }
    static twval SpriteValue(const CSpriteTW* sprite) {
        return BoxObject(const_cast<CSpriteTW*>(sprite)->GetWrapperUntraced());
    }

    std::string raised;
    std::vector<CInstance*> spawned_;

private:
    RecordErrors errors_;
};

TEST(SkeletonModule, DefinesItsNamesInOrder) {
    const std::vector<std::string> expected = {
        "skeleton_animation_set", "skeleton_animation_get_ext", "skeleton_animation_get_duration",
        "skeleton_animation_get_frames", "skeleton_animation_clear", "skeleton_animation_get_frame",
        "skeleton_animation_is_looping", "skeleton_animation_is_finished", "skeleton_animation_set_frame",
        "skeleton_animation_get_position", "skeleton_animation_set_position", "skeleton_animation_get_event_frames",
        "skeleton_get_minmax", "skeleton_get_num_bounds", "skeleton_get_bounds", "skeleton_find_slot",
        "skeleton_animation_mix", "skeleton_animation_set_ext", "skeleton_attachment_set", "skeleton_attachment_get",
        "skeleton_attachment_create", "skeleton_attachment_create_color", "skeleton_attachment_create_colour",
        "skeleton_attachment_replace", "skeleton_attachment_replace_color", "skeleton_attachment_replace_colour",
        "skeleton_attachment_destroy", "skeleton_attachment_exists", "skeleton_skin_set", "skeleton_skin_get",
        "skeleton_skin_create", "skeleton_collision_draw_set", "skeleton_bone_data_get", "skeleton_bone_data_set",
        "skeleton_bone_state_get", "skeleton_bone_state_set", "draw_skeleton", "draw_skeleton_time",
        "draw_skeleton_instance", "draw_skeleton_collision", "draw_enable_skeleton_blendmodes",
        "draw_get_enable_skeleton_blendmodes", "skeleton_animation_list", "skeleton_skin_list", "skeleton_bone_list",
        "skeleton_slot_list", "skeleton_slot_data", "skeleton_slot_data_instance", "skeleton_slot_color_set",
        "skeleton_slot_colour_set", "skeleton_slot_color_get", "skeleton_slot_colour_get", "skeleton_slot_alpha_get",
    };
    std::vector<std::string> names;
    // Own names come in the order they were defined, and the whole list is compared, so a new,
    // missing or moved built-in fails. Matching "skeleton" anywhere in the name also picks up the
    // draw_ functions.
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const std::string name = AtomName(atom);
        if (name.find("skeleton") != std::string::npos) names.push_back(name);
    }
    EXPECT_EQ(names, expected);
}

TEST_F(SkeletonBuiltins, FramesOfATrackFollowItsTimeAndTheGameSpeed) {
    CInstance* rig = Spawn(kRig, true);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetAnimationName(0), "walk");  // the first animation, from the start
    // The track loops over 1 s, so 2.5 s is 0.5 s into the animation, and 0.5 * 60 gives frame 30.
    s->SetTrackTime(0, 2.5f);
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 30.0);
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frames", {Str("walk")})), 60.0);
    // The duration is stored as a float. The expected value is divided as float and then widened,
    // because 40.0 / 60.0 in double differs in the last digits.
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_duration", {Str("run")})), static_cast<double>(40.0f / 60.0f));

    EXPECT_EQ(Call(rig, "skeleton_animation_set", {Str("run"), kTrue}), kTrue);
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(0)})), std::string("run"));
    struct Case {
        double position;
        double frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A position is a fraction of the animation, wrapped into one pass and cut down to a whole
    // frame of 40: 1.25 becomes 0.25 and frame 10, -0.25 becomes 0.75 and frame 30, 0.9999 * 40 =
    // 39.996 gives 39. NaN, infinity and values too large for a float end at frame 0.
    for (const Case& c : {Case{1.25, 10}, Case{-0.25, 30}, Case{1.0, 0}, Case{0.9999, 39}, Case{nan, 0},
                          Case{1e300, 0}, Case{-std::numeric_limits<double>::infinity(), 0}}) {
        Call(rig, "skeleton_animation_set_position", {BoxInt32(0), Num(c.position)});
        EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), c.frame) << c.position;
    }
    // The reverse way: frame 20 of 40 is position 0.5. Frame -1 wraps to the last frame, 39, and
    // NaN again gives 0.
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(20)});
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_position", {BoxInt32(0)})), 0.5);
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(-1)});
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 39.0);
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(nan)});
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 0.0);

    // Tracks that do not exist.
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(5)})), 0.0);
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(-1)})), std::string(""));
    EXPECT_EQ(Call(rig, "skeleton_animation_is_looping", {BoxInt32(5)}), kFalse);
    // The lowest int32 is the extreme case of a negative track number; the call must neither raise
    // nor create a track.
    Call(rig, "skeleton_animation_set_position", {BoxInt32(INT32_MIN), Num(0.5)});
    EXPECT_EQ(raised, "");

    // Event times come back as frames, here 0.5 s * 60 = 30. An event name the animation lacks
    // gives an array holding just -1, not an empty one.
    const std::vector<double> events = Numbers(Call(rig, "skeleton_animation_get_event_frames", {Str("walk"), Str("step")}));
    EXPECT_EQ(events, std::vector<double>{30.0});
    EXPECT_EQ(Numbers(Call(rig, "skeleton_animation_get_event_frames", {Str("walk"), Str("jump")})),
              std::vector<double>{-1.0});
}

TEST_F(SkeletonBuiltins, AnAnimationPlayedOnceFinishesAfterItsDuration) {
    CInstance* rig = Spawn(kRig, true);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    Call(rig, "skeleton_animation_set_ext", {Str("walk"), BoxInt32(0), kFalse});
    EXPECT_EQ(Call(rig, "skeleton_animation_is_looping", {BoxInt32(0)}), kFalse);
    // The first pose fixes the starting frame; later ones move the track by the difference. After
    // frame 59 the track is at 59/60 s, short of the 1 s duration, and one more frame brings it to
    // exactly 1 s, which already counts as finished.
    s->Pose(0, 0, 0, 1, 1, 0, 60.0);
    s->Pose(59, 0, 0, 1, 1, 0, 60.0);
    EXPECT_EQ(Call(rig, "skeleton_animation_is_finished", {BoxInt32(0)}), kFalse);
    s->Pose(60, 0, 0, 1, 1, 0, 60.0);  // wraps to 0: one frame on, not 59 back
    EXPECT_EQ(Call(rig, "skeleton_animation_is_finished", {BoxInt32(0)}), kTrue);
    Call(rig, "skeleton_animation_clear", {BoxInt32(0)});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(0)})), std::string(""));
}

TEST_F(SkeletonBuiltins, PosesStepAcrossTheWrapInTheDirectionOfTravel) {
    struct Case {
        float from, to;
        int32_t direction;
        float seconds;  // the track time moved, F = 30 frames of a 1 s animation
    };
    // The length is 30 frames. 29.5 to 30.5 wraps to 0.5 but moves on one frame, 1/30 s. 25 to 10
    // is ambiguous, being 15 frames back or 5 + 10 = 15 forward, so the last direction decides: 0
    // goes back half a second, 1 goes on half a second.
    const Case cases[] = {
        {29.5f, 30.5f, 1, 1.0f / 30}, {29.5f, 30.5f, 0, 1.0f / 30}, {25, 10, 0, -0.5f}, {25, 10, 1, 0.5f},
    };
    for (const Case& c : cases) {
        CSkeletonInstance s(nullptr, &gData);
        s.Pose(c.from, 0, 0, 1, 1, 0, 30.0);
        // Set after the first pose and just before the one under test, since Pose itself updates
        // this field.
        s.lastDirection = c.direction;
        const float before = s.GetTrack(0)->time;
        EXPECT_TRUE(s.Pose(c.to, 0, 0, 1, 1, 0, 30.0));
        EXPECT_NEAR(s.GetTrack(0)->time - before, c.seconds, 1e-5) << c.from << " -> " << c.to;
        EXPECT_EQ(s.lastDirection, 0);  // each step is half the length or more
        EXPECT_FALSE(s.Pose(c.to, 0, 0, 1, 1, 0, 30.0));  // the same pose again changes nothing
    }
}

// The event keys a skeleton passes reach the engine's sink in time order, once per pass.
std::vector<std::string> gReached;
void RecordEvent(void* owner, int32_t track, const SkeletonEventKey& key) {
    gReached.push_back(fmt::format("{} {} {} {}", owner != nullptr, track, key.name, key.stringValue));
}

TEST_F(SkeletonBuiltins, EventKeysReachTheSinkOncePerPass) {
    SkeletonServices& services = GetSkeletonServices();
    // The sink is shared by the whole process. The checks below are EXPECTs, which do not leave
    // the test on failure, so the restore at the end is reached even then.
    auto saved = services.event;
    services.event = RecordEvent;
    gReached.clear();
    int owner = 0;
    CSkeletonInstance s(&owner, &gData);  // walk: 1 s, "step" at 0.5 s
    s.Pose(0, 0, 0, 1, 1, 0, 60.0);
    // Frame 29 is 0.483 s, just before the key. Frame 30 is exactly 0.5 s, and a key at the end of
    // a step counts as reached.
    s.Pose(29, 0, 0, 1, 1, 0, 60.0);
    EXPECT_TRUE(gReached.empty());
    s.Pose(30, 0, 0, 1, 1, 0, 60.0);  // reaches 0.5 s
    EXPECT_EQ(gReached, std::vector<std::string>{"true 0 step left"});
    s.SetAnimationOnTrack("walk", 1, true);
    // Track 1 starts at 0.4 s, so the 15 frames from 30 to 45 (0.25 s) take it to 0.65 s, over its
    // key. Track 0 goes from 0.5 s to 0.75 s; its key was passed at the end of the previous step
    // and must not be reported again.
    s.SetTrackTime(1, 0.4f);
    s.Pose(45, 0, 0, 1, 1, 0, 60.0);  // track 1 passes its key, track 0 is past it
    EXPECT_EQ(gReached, (std::vector<std::string>{"true 0 step left", "true 1 step left"}));
    gReached.clear();
    // The 55 frames are 0.917 s, so each track crosses the key once, at 1.5 s, in its second pass.
    s.Pose(100, 0, 0, 1, 1, 0, 60.0);  // on over the loop: 0.75 s to 1.67 s on track 0, 0.65 s to 1.57 s on track 1
    EXPECT_EQ(gReached, (std::vector<std::string>{"true 0 step left", "true 1 step left"}));
    gReached.clear();
    // Frames 100 and 95 are 40 and 35 within the loop. Taken as a wrap forwards, that would be 55
    // frames on, and track 0 would go from 1.67 s to 2.58 s and pass the key at 2.5 s. An empty
    // list shows it moved 5 frames back.
    s.lastDirection = -1;  // moving back: a step back is not taken for a wrap forwards
    s.Pose(95, 0, 0, 1, 1, 0, 60.0);
    EXPECT_TRUE(gReached.empty());
    services.event = saved;
}

// What obj_rig's Animation Event saw of the event's map.
std::vector<std::string> gSeen;
// Stands in for a script handler and copies the values out during the call, because the event map
// is there only while the event runs. A call without a map is recorded as well, so it cannot go
// unnoticed.
twval ProbeAnimationEvent(twval self, twval, int32_t, twval*) {
    CDS_Map* map = SkeletonEventData();
    if (!map) {
        gSeen.push_back("no map");
        return kUndefined;
    }
    auto text = [&](const char* key) { return std::string(ValueCString(map->FindEntry(Str(key))->value)); };
    auto number = [&](const char* key) { return ValueDouble(map->FindEntry(Str(key))->value); };
    gSeen.push_back(fmt::format("{} {} {} {} {} {}", ValueAsInstance(self) != nullptr, text("name"), number("track"),
                                number("integer"), number("float"), text("string")));
    return kUndefined;
}

TEST_F(SkeletonBuiltins, AnimationEventsRunOnTheCurrentSkeletonsOwner) {
    // The handler stays on the object for the rest of the process. Without the flag, repeating the
    // tests in one process would attach it again and each event would be recorded more than once.
    static bool added = false;
    if (!added) {
        AddObjectEvent(FindObjectByIndex(kRig), 7, 59, NewNativeFunction(ProbeAnimationEvent, 0, false, "probe"));
        added = true;
    }
    gSeen.clear();
    CInstance* rig = Spawn(kRig, true);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    s->Pose(0, 0, 0, 1, 1, 0, 60.0);
    s->Pose(40, 0, 0, 1, 1, 0, 60.0);  // past "step", but no skeleton is current: nothing runs
    EXPECT_TRUE(gSeen.empty());

    // A temporary skeleton's events go to the current skeleton's owner.
    CSkeletonInstance temporary(nullptr, &gData);
    // Events are routed through this global while the pose advances: temporary has no owner, so
    // the handler runs on rig, the owner of s. It is cleared afterwards because s goes away with
    // rig in TearDown.
    CurrentSkeletonInstance = s;
    temporary.Pose(0, 0, 0, 1, 1, 0, 60.0);
    temporary.Pose(31, 0, 0, 1, 1, 0, 60.0);
    CurrentSkeletonInstance = nullptr;
    // In order: an instance was passed as self, then event name, track, integer, float and string,
    // the last three as MakeData gives them. Whole doubles print without a decimal point.
    EXPECT_EQ(gSeen, std::vector<std::string>{"true step 0 1 2 left"});
    EXPECT_EQ(SkeletonEventData(), nullptr);
}

TEST_F(SkeletonBuiltins, SlotsColoursAndAttachments) {
    CInstance* rig = Spawn(kRig, true);
    // Opaque white is 0xFFFFFFFF, which reads as -1 in an int32. An unknown slot gives -1 too, so
    // this value alone cannot tell the two apart.
    EXPECT_EQ(Call(rig, "skeleton_slot_colour_get", {Str("body")}), BoxInt32(-1));  // white
    EXPECT_EQ(Call(rig, "skeleton_slot_color_get", {Str("nothing")}), BoxInt32(-1));
    Call(rig, "skeleton_slot_color_set", {Str("body"), BoxInt32(0x0000FF), Num(0.5)});
    // The top byte stays 0xFF although alpha was set to 0.5; the alpha is read only through
    // skeleton_slot_alpha_get.
    EXPECT_EQ(Call(rig, "skeleton_slot_colour_get", {Str("body")}), BoxInt32(static_cast<int32_t>(0xFF0000FFu)));
    EXPECT_EQ(D(Call(rig, "skeleton_slot_alpha_get", {Str("body")})), 0.5);
    EXPECT_EQ(D(Call(rig, "skeleton_slot_alpha_get", {Str("nothing")})), 1.0);

    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("body")})), std::string("torso"));
    Call(rig, "skeleton_attachment_set", {Str("hand"), Str("sword")});  // from the other skin
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string("sword"));
    Call(rig, "skeleton_attachment_set", {Str("hand"), Num(3)});  // a number: nothing
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string("sword"));
    Call(rig, "skeleton_attachment_set", {Str("hand"), BoxObject(NewEmptyObject())});  // clears
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string(""));

    // A sprite frame as a run-time attachment, shown by two slots, then destroyed.
    const CSpriteTW* flat = GetSprite(0);
    ASSERT_NE(flat, nullptr);
    Call(rig, "skeleton_attachment_create", {Str("badge"), SpriteValue(flat), BoxInt32(0), Num(1), Num(2), Num(1),
                                             Num(1), Num(0)});
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("badge")}), kTrue);
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("torso")}), kFalse);  // skins are not searched
    // Two slots show the attachment so that destroying it must empty both, not just the first one
    // found.
    Call(rig, "skeleton_attachment_set", {Str("hand"), Str("badge")});
    Call(rig, "skeleton_attachment_set", {Str("body"), Str("badge")});
    Call(rig, "skeleton_attachment_destroy", {Str("badge")});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string(""));
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("body")})), std::string(""));
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("badge")}), kFalse);
    // A skeleton sprite is no attachment.
    Call(rig, "skeleton_attachment_create", {Str("bad"), SpriteValue(gSkeletonSprite), BoxInt32(0), Num(0), Num(0),
                                             Num(1), Num(1), Num(0)});
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("bad")}), kFalse);

    CDS_List* list = CDS_List::Create();
    Call(rig, "skeleton_slot_data_instance", {BoxLeaf(list)});
    ASSERT_EQ(list->Size(), 2);
    CDS_Map* hand = ValueToDSMap(list->Get(1));
    ASSERT_NE(hand, nullptr);
    EXPECT_STREQ(ValueCString(hand->FindEntry(Str("bone"))->value), "arm");
    // An empty slot is written as "(none)" in this map, while skeleton_attachment_get gives an
    // empty string for it.
    EXPECT_STREQ(ValueCString(hand->FindEntry(Str("attachment"))->value), "(none)");
}

TEST_F(SkeletonBuiltins, SkinsCombineAndTheSecondArgumentIsCheckedFirst) {
    CInstance* rig = Spawn(kRig, true);
    // Both this and argument 2 are wrong here, and the error names the argument, so the argument
    // is checked before the instance is looked for.
    Call(BoxObject(NewEmptyObject()), "skeleton_skin_create", {Str("mix"), Num(5)});
    EXPECT_EQ(raised, "5:skeleton_skin_create argument 2 incorrect type (number) expecting an Array");
    VXArray* names = VXArray::Create(0);
    // The first element is valid, so the error has to name index 1 and not simply the array.
    names->Push(Str("gear"));
    names->Push(Num(1));
    Call(rig, "skeleton_skin_create", {Str("mix"), BoxLeaf(names)});
    EXPECT_EQ(raised, "0:skeleton_skin_create argument 2 [array element 1] incorrect type (number) expecting a String");
    Call(BoxObject(NewEmptyObject()), "skeleton_skin_get", {kUndefined});
    EXPECT_EQ(raised, "5:type error");

    VXArray* good = VXArray::Create(0);
    good->Push(Str("gear"));
    good->Push(Str("nowhere"));  // skipped
    const twval skin = Call(rig, "skeleton_skin_create", {Str("mix"), BoxLeaf(good)});
    ASSERT_NE(ValueToObjectOrNull(skin), nullptr) << raised;
    // The setter takes the value returned by skeleton_skin_create as well as a skin name, as used
    // further down.
    Call(rig, "skeleton_skin_set", {skin});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("mix"));
    Call(rig, "skeleton_attachment_set", {Str("hand"), Str("sword")});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string("sword"));
    Call(rig, "skeleton_skin_set", {Str("default")});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("default"));
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("body")})), std::string("torso"));
}

TEST_F(SkeletonBuiltins, SpriteListsNeedASkeletonSprite) {
    CDS_List* list = CDS_List::Create();
    // An entry already in the list shows that these built-ins append and do not clear. The three
    // calls after Clear rely on it to gather bones, skins and slots in one list.
    list->Add(Str("kept"), 0);
    Call(kUndefined, "skeleton_animation_list", {SpriteValue(gSkeletonSprite), BoxLeaf(list)});
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"kept", "walk", "run"}));
    list->Clear();
    Call(kUndefined, "skeleton_bone_list", {SpriteValue(gSkeletonSprite), BoxLeaf(list)});
    Call(kUndefined, "skeleton_skin_list", {SpriteValue(gSkeletonSprite), BoxLeaf(list)});
    Call(kUndefined, "skeleton_slot_list", {SpriteValue(gSkeletonSprite), BoxLeaf(list)});
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"root", "arm", "default", "gear", "body", "hand"}));

    struct Case {
        const char* name;
        const char* error;
    };
    // The message for skeleton_slot_data begins with another name, skeleton_slot_map, so the
    // expected texts are spelled out and not built from the function name.
    for (const Case& c : {Case{"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
                          Case{"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
                          Case{"skeleton_slot_data", "skeleton_slot_map: Sprite is not a Skeleton"}}) {
        Call(kUndefined, c.name, {SpriteValue(GetSprite(0)), BoxLeaf(list)});
        EXPECT_EQ(raised, std::string("0:") + c.error);
    }
    Call(kUndefined, "skeleton_bone_list", {SpriteValue(gSkeletonSprite), Num(3)});
    EXPECT_NE(raised.find("argument 'list' was invalid in call to 'skeleton_bone_list'"), std::string::npos) << raised;
}

TEST_F(SkeletonBuiltins, BonesReadAndWriteThroughMaps) {
    CInstance* rig = Spawn(kRig, true);
    CInstance* other = Spawn(kRig, true);
    CDS_Map* map = CDS_Map::Create();
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("root"), BoxLeaf(map)}), kTrue);
    EXPECT_STREQ(ValueCString(map->FindEntry(Str("parent"))->value), "");
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("arm"), BoxLeaf(map)}), kTrue);
    EXPECT_STREQ(ValueCString(map->FindEntry(Str("parent"))->value), "root");
    EXPECT_EQ(D(map->FindEntry(Str("angle"))->value), 90.0);
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("tail"), BoxLeaf(map)}), kFalse);

    // Setup data belongs to the sprite's data: every skeleton of it reads the change.
    CDS_Map* change = CDS_Map::Create();
    // The change map holds only the length.
    change->AddReal("length", 30);
    Call(rig, "skeleton_bone_data_set", {Str("arm"), BoxLeaf(change)});
    Call(other, "skeleton_bone_data_get", {Str("arm"), BoxLeaf(map)});
    EXPECT_EQ(D(map->FindEntry(Str("length"))->value), 30.0);

    EXPECT_EQ(Call(rig, "skeleton_bone_state_get", {Str("root"), BoxLeaf(map)}), kTrue);
    // The map still held "parent" from the calls above, so this also shows that reading the state
    // drops old entries and does not just add to them.
    EXPECT_EQ(map->FindEntry(Str("parent")), nullptr);
    EXPECT_EQ(Call(rig, "skeleton_bone_state_get", {Str("arm"), BoxLeaf(map)}), kTrue);
    // Root sits at the origin without turn or scale, so the arm's world values equal its own: (10,
    // 0) and 90 degrees.
    EXPECT_NEAR(D(map->FindEntry(Str("worldX"))->value), 10.0, 1e-4);
    EXPECT_NEAR(D(map->FindEntry(Str("worldY"))->value), 0.0, 1e-4);
    EXPECT_NEAR(D(map->FindEntry(Str("worldAngleX"))->value), 90.0, 1e-4);

    // World values within 0.01 of the bone's: "x" and "y" count; further away they are ignored.
    CDS_Map* state = CDS_Map::Create();
    state->AddReal("worldX", 10.001)->AddReal("worldY", 0)->AddReal("x", 3)->AddReal("y", 4);
    Call(rig, "skeleton_bone_state_set", {Str("arm"), BoxLeaf(state)});
    SkeletonBone* arm = GetSkeletonInstance(rig)->FindBone("arm");
    EXPECT_EQ(arm->x, 3.0f);
    EXPECT_EQ(arm->y, 4.0f);
    // The next comparison uses the arm's world position, which still has to follow its new x and
    // y. After this call it is (3, 4).
    GetSkeletonInstance(rig)->UpdateWorldTransform();
    state->Clear();
    // worldX 8 is 5 away from 3, so the world position is used and "x" 99 is not. As root does not
    // move or turn anything, world (8, 4) becomes the same local position.
    state->AddReal("worldX", 8)->AddReal("worldY", 4)->AddReal("x", 99);
    Call(rig, "skeleton_bone_state_set", {Str("arm"), BoxLeaf(state)});
    EXPECT_NEAR(arm->x, 8.0f, 1e-5);
    EXPECT_NEAR(arm->y, 4.0f, 1e-5);
}

TEST_F(SkeletonBuiltins, WithoutASkeletonEveryBuiltInGivesItsFallback) {
    CInstance* plain = Spawn(kPlain, false);
    CInstance* flat = Spawn(kRig, false);  // a bitmap sprite
    for (CInstance* instance : {plain, flat}) {
        EXPECT_EQ(Call(instance, "skeleton_animation_set", {Str("walk"), kTrue}), kFalse);
        EXPECT_EQ(Call(instance, "skeleton_get_num_bounds", {}), BoxInt32(-1));
        EXPECT_EQ(Numbers(Call(instance, "skeleton_get_minmax", {Str(""), Str("")})),
                  (std::vector<double>{0, 0, 0, 0}));
        // Without a skeleton the result is -1, whereas a skeleton without that track gives 0. The
        // slot alpha is similar: -1 here, but 1 for an unknown slot of a real skeleton.
        EXPECT_EQ(D(Call(instance, "skeleton_animation_get_frame", {BoxInt32(0)})), -1.0);
        EXPECT_EQ(D(Call(instance, "skeleton_slot_alpha_get", {Str("body")})), -1.0);
        EXPECT_EQ(Call(instance, "skeleton_slot_colour_get", {Str("body")}), BoxInt32(-1));
        EXPECT_EQ(Call(instance, "skeleton_skin_create", {Str("x"), BoxLeaf(VXArray::Create(0))}), BoxInt32(-1));
        EXPECT_EQ(Numbers(Call(instance, "skeleton_animation_get_event_frames", {Str("walk"), Str("step")})),
                  std::vector<double>{-1.0});
    }
    // A skeleton without bounding boxes.
    CInstance* rig = Spawn(kRig, true);
    EXPECT_EQ(Call(rig, "skeleton_get_num_bounds", {}), BoxInt32(0));
    EXPECT_EQ(Numbers(Call(rig, "skeleton_get_minmax", {Str(""), Str("")})), (std::vector<double>{0, 0, 0, 0}));
    VXArray* bounds = ScriptArrayOf(Call(rig, "skeleton_get_bounds", {BoxInt32(0)}));
    ASSERT_NE(bounds, nullptr);
    ASSERT_EQ(bounds->Length(), 2u);
    EXPECT_EQ(bounds->Get(0), BoxInt32(0));

    // Without bounding polygons a skeleton has no box, misses every hit test and draws nothing.
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    // Filled with 7 to show that a failed call leaves the caller's box as it was.
    int32_t box[4] = {7, 7, 7, 7};
    EXPECT_FALSE(s->GetBoundingBox(box, 0, 10, 10, 1, 1, 0, 60.0));
    EXPECT_EQ(box[0], 7);
    const int32_t rect[4] = {-100, -100, 100, 100};
    EXPECT_FALSE(s->CollideLine(0, 0, 0, 1, 1, 0, 60.0, -100, -100, 100, 100));
    EXPECT_FALSE(s->CollideRectangle(0, 0, 0, 1, 1, 0, 60.0, -100, -100, 100, 100));
    EXPECT_FALSE(s->CollideEllipse(0, 0, 0, 1, 1, 0, 60.0, rect));
    EXPECT_EQ(s->Draw(0xFFFFFFFF, 1.0f), 0);
    CDS_List* slots = CDS_List::Create();
    slots->Add(Str("old"), 0);  // cleared first
    Call(rig, "skeleton_find_slot", {Num(0), Num(0), BoxLeaf(slots)});
    EXPECT_EQ(slots->Size(), 0);

    // A this that is no instance raises an error; the fallbacks above are for instances that
    // merely lack a skeleton.
    Call(BoxObject(NewEmptyObject()), "skeleton_get_num_bounds", {});
    EXPECT_EQ(raised, "5:type error");
    EXPECT_EQ(Call(kUndefined, "draw_get_enable_skeleton_blendmodes", {}), kFalse);
    Call(kUndefined, "draw_enable_skeleton_blendmodes", {kTrue});
    EXPECT_EQ(Call(kUndefined, "draw_get_enable_skeleton_blendmodes", {}), kTrue);
    // The switch is global and the first check above expects it off, so it is turned off again for
    // a repeated run.
    Call(kUndefined, "draw_enable_skeleton_blendmodes", {kFalse});
}

}  // namespace
}  // namespace tw
