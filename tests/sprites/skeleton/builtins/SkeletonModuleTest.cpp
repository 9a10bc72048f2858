// The skeleton built-ins, the skeleton instances behind them and collision against a rig, on the
// tool-built game tests/sprites/skeleton/builtins: obj_rig shows spr_rig, a skeleton sprite read from
// rig/rig.json and rig/rig.atlas (bones root and arm, slots body, hand and box, skins default and
// gear, animations walk (1 s, the event "step" at 0.5 s) and run (0.6666667 s, 40 frames at 60));
// spr_rig plays at 30 frames a second of its own; obj_flat shows the 16 x 16 bitmap spr_flat;
// obj_plain has no sprite.
//
// The rig's only bounding box is the polygon (-1.7, -2.5)-(10.4, -20.49) on the root bone: posed
// y-down at (x, y) it covers (x - 1.7, y + 2.5)-(x + 10.4, y + 20.49).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FileEnvironment.h"
#include "ScriptCalls.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SkeletonInstance.h"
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

// Indices into the loaded game's object table, used with FindObjectByIndex. They follow the order
// of the objects in the tool-built game, so adding or moving an object there means changing these.
enum : int32_t { kRig = 0, kPlain = 1, kFlat = 2 };
// Sprite indices are a separate numbering from the object indices above: the flat sprite is 0
// although its object is 2, and the rig is 1 although its object is 0.
enum : int32_t { kFlatSprite = 0, kRigSprite = 1 };

// Loads the game once for the tests here, which then share its objects and sprites. A test that
// changes shared data has to write it back, as BonesReadAndWriteThroughMaps does with the arm's
// length.
class SkeletonEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The loader's output is held back so that it shows up only as the message of a failed
        // load. The capture is closed before the assertion, because the assertion prints the
        // captured text.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(SKELETON_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        // Frames count at the game speed, 60 unless a test sets another.
        if (!GetFrameTimer()) TimingInit();
        // The frame numbers expected below rest on this speed: walk lasts 1 s and so has 60
        // frames, and run lasts 0.6666667 s and so has 40.
        FrameTimer_SetSpeed(60);
    }
};
// Registered while the program's globals are initialised, so the environment is known before the
// tests run. The pointer exists only to make that call happen.
[[maybe_unused]] ::testing::Environment* const gSkeletons =
    twtest::AddFileEnvironment(__FILE__, new SkeletonEnvironment);

// Boxes a double even for a whole number, so Num(3) is not the same kind of value as BoxInt32(3).
// Where a test compares boxed values directly, the kind has to match what the built-in returns.
twval Num(double d) { return BoxDouble(d); }

// Sets the game speed for one test.
class GameSpeed {
public:
    explicit GameSpeed(double fps) { FrameTimer_SetSpeed(fps); }
    // Goes back to the fixed 60 and not to the speed found at construction, so two of these must
    // not be nested. Being a destructor, it also runs when a failed ASSERT leaves the test early.
    ~GameSpeed() { FrameTimer_SetSpeed(60); }
};

// What obj_rig's Animation Update (Other 58) and Animation Event (Other 59) saw.
int gUpdates = 0;
std::vector<std::string> gSeen;

// Makes the next Animation Update destroy the components of the instance it runs on. SetUp resets
// only gUpdates and gSeen, so a test that sets this flag clears it again itself, straight after
// the pose.
bool gDestroyOnUpdate = false;

// Runs as obj_rig's Animation Update event. It counts calls, so a test can tell that the event ran
// even when the pose itself changed nothing.
twval ProbeAnimationUpdate(twval self, twval, int32_t, twval*) {
    ++gUpdates;
    CInstance* instance = ValueAsInstance(self);
    if (gDestroyOnUpdate && instance) {
        // The instance's components, its skeleton's included, go while that skeleton poses.
        GetEntityStore().DestroyEntity(instance->entity);
        // A zero handle tells TearDown that the components are already gone, so the entity is not
        // destroyed a second time.
        instance->entity = 0;
    }
    return kUndefined;
}

// Turns the event's map into one line: whether self is an instance, then name, track, integer,
// float and string, for example "true step 0 1 2 left". The values are copied into text here
// because the current event data is emptied once the event is over.
twval ProbeAnimationEvent(twval self, twval, int32_t, twval*) {
    CDS_Map* map = ValueToDSMap(GetCurrentEventData());
    // A missing map is recorded as text instead of failing here, so the test's comparison of gSeen
    // shows what happened.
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

// Gives each test cleared probe records and helpers to spawn instances and call built-ins by name.
// Whatever Spawn makes is unregistered again in TearDown, while the loaded game stays for the next
// test.
class SkeletonBuiltins : public testing::Test {
protected:
    void SetUp() override {
        // The object belongs to the loaded game and outlives the fixture, so the probes are
        // attached by whichever test runs first and stay attached for the rest of the run.
        static bool added = false;
        if (!added) {
            CObjectTW* rig = FindObjectByIndex(kRig);
            AddObjectEvent(rig, 7, 58, NewNativeFunction(ProbeAnimationUpdate, 0, false, "update"));
            AddObjectEvent(rig, 7, 59, NewNativeFunction(ProbeAnimationEvent, 0, false, "event"));
            added = true;
        }
        gUpdates = 0;
        gSeen.clear();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use Rig()
        // and its data without checking for null.
        ASSERT_NE(RigData(), nullptr) << "the rig's skeleton did not load";
    }
    void TearDown() override {
        // Cleared first because it may still point at a skeleton owned by the components destroyed
        // below, or at one that lived on the test's stack, when a test ended early.
        CurrentSkeletonInstance = nullptr;
        for (CInstance* instance : spawned_) {
            // The id is taken out before the instance is dismantled, so that a later lookup by id
            // cannot find an instance without its components.
            GetInstanceIdMap().Remove(instance->id);
            instance->OnRemove();
            instance->Unlink();
            // The collector frees the instance later; its components (and skeleton) go now.
            if (instance->entity) GetEntityStore().DestroyEntity(instance->entity);
            instance->entity = 0;
        }
    }

    static SkeletonAnimation* Rig() {
        const CSpriteTW* sprite = GetSprite(kRigSprite);
        return sprite ? sprite->skeleton : nullptr;
    }
    static spSkeletonData* RigData() { return Rig() ? Rig()->skeletonData : nullptr; }

    // Makes an instance directly from its object, without needing a room. The position is in place
    // before the created hooks run, while the id is given and registered only after them.
    CInstance* Spawn(int32_t objectIndex, float x = 0, float y = 0) {
        CInstance* instance = FindObjectByIndex(objectIndex)->CreateInstance();
        instance->x = x;
        instance->y = y;
        RunInstanceCreatedHooks(instance);
        // The counter is static, so ids keep rising over the whole run and no two spawned
        // instances share one. It starts 50000 above the first instance id to keep away from low
        // ids.
        static int32_t nextId = kFirstInstanceId + 50000;
        instance->id = nextId++;
        GetInstanceIdMap().Insert(instance->id, instance);  // for the queries that name it
        spawned_.push_back(instance);
        return instance;
    }

    // Calls the built-in with the instance (or another value) as this; a raised error's text goes
    // to `raised`.
    twval Call(twval self, const char* name, std::vector<twval> args) {
        // Cleared on each call, so a check of `raised` speaks only for the latest one. A call that
        // raises returns undefined, which looks the same as a built-in that returns undefined; the
        // text, such as "5:type error", tells them apart.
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
    // Built-ins answer with int32 or double values depending on the result. This reads both, so a
    // test can compare the number without caring about its kind.
    static double D(twval v) { return ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v); }
    // Gives an empty vector when the value holds no array, so a wrong result fails the caller's
    // comparison of sizes or contents instead of being read through a null pointer.
    static std::vector<double> Numbers(twval v) {
        std::vector<double> out;
        VXArray* array = ScriptArrayOf(v);
        for (uint64_t i = 0; array && i < array->Length(); ++i) out.push_back(D(array->Get(i)));
        return out;
    }
    static std::vector<std::string> Texts(CDS_List* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Size(); ++i) out.push_back(ValueCString(list->Get(i)));
        return out;
    }
    static twval SpriteValue(int32_t index) { return BoxObject(GetSprite(index)->GetWrapperUntraced()); }
    // The raw time of the track, which is not wrapped into the animation's length, or -1 when
    // nothing plays on that track. Tests subtract two readings to see how far a pose moved it.
    static float TrackTime(const CSkeletonInstance& s, int32_t track) {
        const spTrackEntry* entry = spAnimationState_getCurrent(s.state, track);
        return entry ? entry->trackTime : -1.0f;
    }

    std::string raised;
    std::vector<CInstance*> spawned_;

private:
    RecordErrors errors_;
};

// The comparison is exact and follows the order in which the global object lists its own names. A
// built-in that is missing, added or moved fails it, so a new one has to be entered at its own
// place in the list.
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
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const std::string name = AtomName(atom);
        // Looks for the word anywhere in the name, because the draw functions carry it in the
        // middle, as in draw_enable_skeleton_blendmodes.
        if (name.find("skeleton") != std::string::npos) names.push_back(name);
    }
    EXPECT_EQ(names, expected);
}

TEST_F(SkeletonBuiltins, FramesOfATrackFollowItsTimeAndTheGameSpeed) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetAnimationName(0), "walk");  // the first animation, from the start
    // Two and a half loops of the 1 s walk: the time wraps to 0.5 s, which is frame 30 of 60.
    spAnimationState_getCurrent(s->state, 0)->trackTime = 2.5f;
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 30.0);
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frames", {Str("walk")})), 60.0);
    // The duration is stored as a float, so the expected value has to be the float widened to
    // double; the double literal 0.6666667 would differ in its last digits.
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_duration", {Str("run")})), static_cast<double>(0.6666667f));

    EXPECT_EQ(Call(rig, "skeleton_animation_set", {Str("run"), kTrue}), kTrue);
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(0)})), std::string("run"));
    struct Case {
        double position;
        double frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positions are fractions of run's 40 frames, wrapped into 0 to 1 and cut down to a whole
    // frame: 1.25 wraps to 0.25 and gives 10, -0.25 wraps to 0.75 and gives 30, and 0.9999 gives
    // 39.996, so 39. NaN, infinity and 1e300 have no usable fraction and give 0.
    for (const Case& c : {Case{1.25, 10}, Case{-0.25, 30}, Case{1.0, 0}, Case{0.9999, 39}, Case{nan, 0},
                          Case{1e300, 0}, Case{-std::numeric_limits<double>::infinity(), 0}}) {
        Call(rig, "skeleton_animation_set_position", {BoxInt32(0), Num(c.position)});
        EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), c.frame) << c.position;
    }
    // Frame 20 of 40 is position 0.5. The -1 set next wraps to the last frame, 39.
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(20)});
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_position", {BoxInt32(0)})), 0.5);
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(-1)});
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 39.0);
    Call(rig, "skeleton_animation_set_frame", {BoxInt32(0), Num(nan)});  // NaN is frame 0
    EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(0)})), 0.0);

    // Tracks that do not exist, negative and huge ones included, change nothing.
    for (int32_t track : {5, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(D(Call(rig, "skeleton_animation_get_frame", {BoxInt32(track)})), 0.0) << track;
        EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(track)})), std::string(""));
        EXPECT_EQ(Call(rig, "skeleton_animation_is_looping", {BoxInt32(track)}), kFalse);
        Call(rig, "skeleton_animation_set_position", {BoxInt32(track), Num(0.5)});
        Call(rig, "skeleton_animation_set_ext", {Str("walk"), BoxInt32(track), kTrue});
        Call(rig, "skeleton_animation_clear", {BoxInt32(track)});
        EXPECT_EQ(raised, "");
    }
    // Setting walk on track 5 may lengthen the list to six entries, 0 to 5. The bound leaves room
    // for that and no more, so a list grown for INT32_MAX would fail here.
    EXPECT_EQ(s->state->tracks.size() <= 6u, true);  // no track list grown to a huge index

    // An event keyed at 0.5 s is frame 30 at 60 frames a second; 59.9 counts 59 frames a second.
    EXPECT_EQ(Numbers(Call(rig, "skeleton_animation_get_event_frames", {Str("walk"), Str("step")})),
              std::vector<double>{30.0});
    // A single -1 stands for "no such event". It is the answer both for an event name that the rig
    // lacks and for an animation, like run, that does not key the event.
    EXPECT_EQ(Numbers(Call(rig, "skeleton_animation_get_event_frames", {Str("walk"), Str("jump")})),
              std::vector<double>{-1.0});
    EXPECT_EQ(Numbers(Call(rig, "skeleton_animation_get_event_frames", {Str("run"), Str("step")})),
              std::vector<double>{-1.0});
    {
        GameSpeed speed(59.9);
        EXPECT_EQ(s->GetAnimationFrameCount("walk"), 59);
    }
}

TEST_F(SkeletonBuiltins, AnAnimationPlayedOnceFinishesAfterItsDuration) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    Call(rig, "skeleton_animation_set_ext", {Str("walk"), BoxInt32(0), kFalse});
    EXPECT_EQ(Call(rig, "skeleton_animation_is_looping", {BoxInt32(0)}), kFalse);
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    // Moves the track on by 59/60 s, just short of walk's 1 s. The next pose adds one more frame
    // and reaches 60/60, which finishes it; reading the wrap as 59 frames back would return the
    // track to its start and it would never finish.
    s->Pose(59, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Call(rig, "skeleton_animation_is_finished", {BoxInt32(0)}), kFalse);
    s->Pose(60, 0, 0, 1, 1, 0, nullptr, nullptr);  // wraps to 0: one frame on, not 59 back
    EXPECT_EQ(Call(rig, "skeleton_animation_is_finished", {BoxInt32(0)}), kTrue);
    Call(rig, "skeleton_animation_clear", {BoxInt32(0)});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_animation_get_ext", {BoxInt32(0)})), std::string(""));
}

TEST_F(SkeletonBuiltins, PosesStepAcrossTheWrapInTheDirectionOfTravel) {
    GameSpeed speed(30);  // walk is 30 frames long
    struct Case {
        float from, to;
        int32_t direction;
        float seconds;  // the track time moved
    };
    // F in the notes is the frame count, 30. Frame 30.5 wraps to 0.5, which lies one frame after
    // 29.5. A jump from 25 to 10 is exactly half the length, so the direction decides: 15 frames
    // back, -0.5 s, when there is none, or 15 frames on through the wrap when the last travel was
    // forwards.
    const Case cases[] = {
        {29.5f, 30.5f, 1, 1.0f / 30},  // forwards over the wrap: one frame on
        {29.5f, 30.5f, 0, 1.0f / 30},  // old - new = 29 >= F - 1: still one frame on
        {25, 10, 0, -0.5f},            // back 15 frames
        {25, 10, 1, 0.5f},             // on 15 frames, taken as a wrap
    };
    for (const Case& c : cases) {
        CSkeletonInstance s(nullptr, Rig());
        ASSERT_NE(s.GetSkeleton(), nullptr);
        s.Pose(c.from, 0, 0, 1, 1, 0, nullptr, nullptr);
        // Set between the two poses because a pose writes this field itself: the check after the
        // second pose finds 0 even where 1 was put in here.
        s.lastDirection = c.direction;
        const float before = TrackTime(s, 0);
        EXPECT_TRUE(s.Pose(c.to, 0, 0, 1, 1, 0, nullptr, nullptr));
        EXPECT_NEAR(TrackTime(s, 0) - before, c.seconds, 1e-5) << c.from << " -> " << c.to;
        EXPECT_EQ(s.lastDirection, 0);  // each step is half the length or more
        // The frame is kept as it was passed, so 30.5 stays 30.5 and is not stored as the wrapped
        // 0.5.
        EXPECT_EQ(s.lastFrame, c.to);
    }
}

TEST_F(SkeletonBuiltins, AnIdenticalPoseChangesNothingButStillRunsTheUpdateEvent) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Pose(10, 5, 6, 1, 1, 0, rig, nullptr));
    const float time = TrackTime(*s, 0);
    // The same frame, place, scale and angle as the pose before: the result is false and the track
    // time stays put, yet the owner's update event runs again, which makes two.
    EXPECT_FALSE(s->Pose(10, 5, 6, 1, 1, 0, rig, nullptr));
    EXPECT_EQ(TrackTime(*s, 0), time);
    EXPECT_EQ(gUpdates, 2);
    EXPECT_TRUE(s->Pose(10, 5, 6, 1, 1, 45, rig, nullptr));  // a new angle is a new pose
    // NaN frames pose frame 0, and infinities too.
    EXPECT_TRUE(s->Pose(std::numeric_limits<float>::quiet_NaN(), 5, 6, 1, 1, 45, rig, nullptr));
    EXPECT_EQ(s->lastFrame, 0.0f);
    EXPECT_FALSE(std::isnan(TrackTime(*s, 0)));
    // Infinity is taken as frame 0, which the NaN pose before it already showed with the same
    // place and angle, so this counts as an identical pose and gives false.
    EXPECT_FALSE(s->Pose(std::numeric_limits<float>::infinity(), 5, 6, 1, 1, 45, rig, nullptr));
}

TEST_F(SkeletonBuiltins, ASkeletonTakenAwayByItsOwnersEventLivesOutThePose) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    gDestroyOnUpdate = true;
    // The owner's update event runs inside this pose and destroys the components, s among them,
    // before Pose has returned. Pose must still finish and report true.
    EXPECT_TRUE(s->Pose(3, 0, 0, 1, 1, 0, rig, nullptr));
    gDestroyOnUpdate = false;
    // These reads of s have to come before the GetSkeletonInstance call below, since that lookup
    // frees the retired skeleton and leaves s dangling.
    EXPECT_EQ(s->GetOwner(), nullptr);  // retired, still readable by the code that posed it
    EXPECT_EQ(s->GetBoundsCount(), 1);
    EXPECT_EQ(GetSkeletonInstance(rig), nullptr);  // the next lookup frees it
}

TEST_F(SkeletonBuiltins, AMixOfZeroOnTrackZeroRestartsAndOtherTracksReportNoMix) {
    CSkeletonInstance s(nullptr, Rig());
    ASSERT_NE(s.GetSkeleton(), nullptr);
    s.Pose(12, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(s.lastFrame, 12.0f);
    // The result tells whether the change is a crossfade. With no mix set it is false although the
    // animation did change; on track 0 the frame then goes back to 0 and an update is forced, so
    // the next pose is not skipped as identical.
    EXPECT_FALSE(s.SetAnimationOnTrack("run", 0, true, nullptr));
    EXPECT_EQ(s.lastFrame, 0.0f);
    EXPECT_EQ(s.forceUpdate, 1);
    ASSERT_NE(s.currentAnimation, nullptr);
    EXPECT_EQ(s.currentAnimation->name, "run");

    EXPECT_FALSE(s.SetAnimationOnTrack("walk", 1, true, nullptr));
    EXPECT_EQ(s.GetAnimationName(0), "run");
    EXPECT_EQ(s.GetAnimationName(1), "walk");
    // currentAnimation follows track 0 alone: playing walk on track 1 leaves it at run.
    EXPECT_EQ(s.currentAnimation->name, "run");

    // A mix set between the two makes the next change a crossfade (from run once it has played).
    s.SetMix("run", "walk", 0.25f);
    s.Pose(5, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(s.SetAnimationOnTrack("walk", 0, true, nullptr));
    // An unknown name also gives false, but here nothing changes, as the walk still on track 0
    // shows. False alone therefore does not tell a hard change from a refused one.
    EXPECT_FALSE(s.SetAnimationOnTrack("nothing", 0, true, nullptr));
    EXPECT_EQ(s.GetAnimationName(0), "walk");
}

TEST_F(SkeletonBuiltins, AnimationEventsRunOnTheCurrentSkeletonsOwner) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    s->Pose(40, 0, 0, 1, 1, 0, nullptr, nullptr);  // past "step", but no skeleton is current: nothing runs
    EXPECT_TRUE(gSeen.empty());

    // A temporary skeleton's events go to the current skeleton's owner, with the event's map.
    CSkeletonInstance temporary(nullptr, Rig());
    CurrentSkeletonInstance = s;
    temporary.Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    // "step" is keyed at 0.5 s, frame 30 at 60 frames a second. Frame 29 stops just before it and
    // frame 31 just after, so the event can only come from the second step.
    temporary.Pose(29, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(gSeen.empty());
    temporary.Pose(31, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(gSeen, std::vector<std::string>{"true step 0 1 2 left"});
    // Moving back over the key fires nothing (travelling backwards, so 31 -> 20 is no wrap).
    temporary.lastDirection = -1;
    temporary.Pose(20, 0, 0, 1, 1, 0, nullptr, nullptr);
    // Frame 20 lies at about 0.33 s, so the time really went back past the key, and the missing
    // second event is not just a pose that did nothing.
    EXPECT_LT(TrackTime(temporary, 0), 0.5f);
    CurrentSkeletonInstance = nullptr;
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(ValueToDSMap(GetCurrentEventData()), nullptr);  // the slot is emptied afterwards
}

TEST_F(SkeletonBuiltins, SlotsColoursAndAttachments) {
    CInstance* rig = Spawn(kRig);
    // Opaque white, 0xFFFFFFFF, read as a signed 32-bit number is -1. An unknown slot gives the
    // same value, so a script cannot tell the two apart by the colour.
    EXPECT_EQ(Call(rig, "skeleton_slot_colour_get", {Str("body")}), BoxInt32(-1));  // white
    EXPECT_EQ(Call(rig, "skeleton_slot_color_get", {Str("nothing")}), BoxInt32(-1));
    EXPECT_EQ(GetSkeletonInstance(rig)->GetSlotColour("nothing"), 0xFFFFFFFFu);
    Call(rig, "skeleton_slot_color_set", {Str("body"), BoxInt32(0x0000FF), Num(0.5)});
    // The top byte reads back as 255 although the alpha was set to 0.5: the colour getter reports
    // only the colour, and the alpha is asked for on its own.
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

    // A sprite frame as a run-time attachment, shown by two slots, made again, then destroyed.
    const twval flat = SpriteValue(kFlatSprite);
    // The frame index is the lowest int32 on purpose: an index far out of range must still produce
    // a usable attachment from the one-frame sprite.
    Call(rig, "skeleton_attachment_create", {Str("badge"), flat, BoxInt32(INT32_MIN), Num(1), Num(2), Num(1), Num(1),
                                             Num(0)});
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("badge")}), kTrue);
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("torso")}), kFalse);  // skins are not searched
    Call(rig, "skeleton_attachment_set", {Str("hand"), Str("badge")});
    Call(rig, "skeleton_attachment_set", {Str("body"), Str("badge")});
    Call(rig, "skeleton_attachment_replace_colour", {Str("badge"), flat, BoxInt32(0), Num(0), Num(0), Num(2), Num(2),
                                                     Num(0), BoxInt32(0xFF), Num(0.5)});
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_EQ(s->runtimeAttachments.size(), 1u);  // replaced, not added
    // Replacing an attachment also has to re-point the slots showing the old one. The hand was
    // never set again after the replacement, yet it must hold the new object.
    EXPECT_EQ(spSkeleton_findSlot(s->GetSkeleton(), "hand")->attachment, s->runtimeAttachments[0]);
    EXPECT_EQ(static_cast<spRegionAttachment*>(s->runtimeAttachments[0])->scaleX, 2.0f);
    Call(rig, "skeleton_attachment_destroy", {Str("badge")});
    // Destroying the attachment empties both slots that showed it, so neither is left pointing at
    // something gone.
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string(""));
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("body")})), std::string(""));
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("badge")}), kFalse);
    // A skeleton sprite is no attachment.
    Call(rig, "skeleton_attachment_create", {Str("bad"), SpriteValue(kRigSprite), BoxInt32(0), Num(0), Num(0), Num(1),
                                             Num(1), Num(0)});
    EXPECT_EQ(Call(rig, "skeleton_attachment_exists", {Str("bad")}), kFalse);

    CDS_List* list = CDS_List::Create();
    Call(rig, "skeleton_slot_data_instance", {BoxLeaf(list)});
    ASSERT_EQ(list->Size(), 3);
    // The maps come in slot order, body, hand, box, so entry 1 is the hand. An empty slot is
    // reported as "(none)" here, while skeleton_attachment_get gives an empty string for it.
    CDS_Map* hand = ValueToDSMap(list->Get(1));
    ASSERT_NE(hand, nullptr);
    EXPECT_STREQ(ValueCString(hand->FindEntry(Str("name"))->value), "hand");
    EXPECT_STREQ(ValueCString(hand->FindEntry(Str("bone"))->value), "arm");
    EXPECT_STREQ(ValueCString(hand->FindEntry(Str("attachment"))->value), "(none)");
}

TEST_F(SkeletonBuiltins, SkinsCombineAndTheSecondArgumentIsCheckedFirst) {
    CInstance* rig = Spawn(kRig);
    // Self is not an instance, which by itself raises "5:type error", as the skeleton_skin_get
    // call below shows. The complaint about argument 2 proves that the argument is looked at
    // before self.
    Call(BoxObject(NewEmptyObject()), "skeleton_skin_create", {Str("mix"), Num(5)});
    EXPECT_EQ(raised, "5:skeleton_skin_create argument 2 incorrect type (number) expecting an Array");
    VXArray* names = VXArray::Create(0);
    names->Push(Str("gear"));
    // The text names the element counting from 0: "gear" is element 0 and passes, the number is
    // element 1 and is refused.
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
    Call(rig, "skeleton_skin_set", {skin});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("mix"));
    // The sword belongs to gear, so finding it while "mix" is shown means that gear's attachments
    // were copied or linked into the combined skin.
    Call(rig, "skeleton_attachment_set", {Str("hand"), Str("sword")});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("hand")})), std::string("sword"));
    // The skin outlives every script reference while the skeleton shows it.
    GCCollectFull();
    Call(rig, "skeleton_skin_set", {Str("default")});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("default"));
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_attachment_get", {Str("body")})), std::string("torso"));
    // A skin naming a slot this skeleton lacks is refused.
    spSkin* alien = spSkin_create("alien");
    // The rig has three slots, 0 to 2, so an attachment for slot 99 has nowhere to go. The skin
    // shown before, default, must remain.
    spSkin_setAttachment(alien, 99, "ghost", spBoundingBoxAttachment_create("ghost"));
    Call(rig, "skeleton_skin_set", {BoxObject((new CSkeletonSkin(alien, true))->GetWrapper())});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("default"));
    // Values that are neither names nor skins change nothing.
    for (twval odd : {Num(3), kUndefined, BoxObject(NewEmptyObject())}) Call(rig, "skeleton_skin_set", {odd});
    EXPECT_EQ(ValueCString(Call(rig, "skeleton_skin_get", {kUndefined})), std::string("default"));
    EXPECT_EQ(raised, "");
}

TEST_F(SkeletonBuiltins, SpriteListsNeedASkeletonSprite) {
    CDS_List* list = CDS_List::Create();
    list->Add(Str("kept"), 0);
    // The list already holds an entry, and it is still there afterwards: these built-ins append to
    // the list and leave clearing it to the caller.
    Call(kUndefined, "skeleton_animation_list", {SpriteValue(kRigSprite), BoxLeaf(list)});
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"kept", "walk", "run"}));
    list->Clear();
    Call(kUndefined, "skeleton_bone_list", {SpriteValue(kRigSprite), BoxLeaf(list)});
    Call(kUndefined, "skeleton_skin_list", {SpriteValue(kRigSprite), BoxLeaf(list)});
    Call(kUndefined, "skeleton_slot_list", {SpriteValue(kRigSprite), BoxLeaf(list)});
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"root", "arm", "default", "gear", "body", "hand", "box"}));

    struct Case {
        const char* name;
        const char* error;
    };
    // The text is not always made from the name that was called: skeleton_slot_data reports itself
    // as skeleton_slot_map, and the comparison here is exact.
    for (const Case& c : {Case{"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
                          Case{"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
                          Case{"skeleton_slot_data", "skeleton_slot_map: Sprite is not a Skeleton"}}) {
        Call(kUndefined, c.name, {SpriteValue(kFlatSprite), BoxLeaf(list)});
        EXPECT_EQ(raised, std::string("0:") + c.error);
    }
    Call(kUndefined, "skeleton_bone_list", {SpriteValue(kRigSprite), Num(3)});
    EXPECT_NE(raised.find("argument 'list' was invalid in call to 'skeleton_bone_list'"), std::string::npos) << raised;
}

TEST_F(SkeletonBuiltins, BonesReadAndWriteThroughMaps) {
    CInstance* rig = Spawn(kRig);
    CInstance* other = Spawn(kRig);
    CDS_Map* map = CDS_Map::Create();
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("root"), BoxLeaf(map)}), kTrue);
    EXPECT_STREQ(ValueCString(map->FindEntry(Str("parent"))->value), "");
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("arm"), BoxLeaf(map)}), kTrue);
    EXPECT_STREQ(ValueCString(map->FindEntry(Str("parent"))->value), "root");
    EXPECT_EQ(D(map->FindEntry(Str("angle"))->value), 90.0);
    EXPECT_EQ(Call(rig, "skeleton_bone_data_get", {Str("tail"), BoxLeaf(map)}), kFalse);

    // Setup data belongs to the sprite's data: every skeleton of it reads the change.
    CDS_Map* change = CDS_Map::Create();
    change->AddReal("length", 30);
    Call(rig, "skeleton_bone_data_set", {Str("arm"), BoxLeaf(change)});
    Call(other, "skeleton_bone_data_get", {Str("arm"), BoxLeaf(map)});
    EXPECT_EQ(D(map->FindEntry(Str("length"))->value), 30.0);
    change->Clear();
    // The setup data outlives this test, so the length is written once more instead of leaving the
    // 30 for whatever reads the arm next.
    change->AddReal("length", 12);
    Call(rig, "skeleton_bone_data_set", {Str("arm"), BoxLeaf(change)});

    CSkeletonInstance* s = GetSkeletonInstance(rig);
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Call(rig, "skeleton_bone_state_get", {Str("root"), BoxLeaf(map)}), kTrue);
    // The earlier skeleton_bone_data_get calls put a parent into this same map. Its absence shows
    // that reading the root's state does not leave the old entry behind; the setup data, in
    // contrast, gives an empty string for the root's parent.
    EXPECT_EQ(map->FindEntry(Str("parent")), nullptr);
    EXPECT_EQ(Call(rig, "skeleton_bone_state_get", {Str("arm"), BoxLeaf(map)}), kTrue);
    EXPECT_NEAR(D(map->FindEntry(Str("worldX"))->value), 10.0, 1e-4);
    EXPECT_NEAR(D(map->FindEntry(Str("worldY"))->value), 0.0, 1e-4);
    EXPECT_NEAR(D(map->FindEntry(Str("appliedAngle"))->value), 90.0, 1e-4);
    // Turned by image_angle 90 about the skeleton's position (0, 0): (10, 0) goes to (0, -10).
    rig->imageAngle = 90;
    Call(rig, "skeleton_bone_state_get", {Str("arm"), BoxLeaf(map)});
    EXPECT_NEAR(D(map->FindEntry(Str("worldX"))->value), 0.0, 1e-4);
    EXPECT_NEAR(D(map->FindEntry(Str("worldY"))->value), -10.0, 1e-4);
    rig->imageAngle = 0;

    // World values within 0.01 of the bone's: "x" and "y" count; further away they are ignored.
    CDS_Map* state = CDS_Map::Create();
    state->AddReal("worldX", 10.001)->AddReal("worldY", 0)->AddReal("x", 3)->AddReal("y", 4);
    Call(rig, "skeleton_bone_state_set", {Str("arm"), BoxLeaf(state)});
    spBone* arm = spSkeleton_findBone(s->GetSkeleton(), "arm");
    EXPECT_EQ(arm->x, 3.0f);
    EXPECT_EQ(arm->y, 4.0f);
    // Brings the arm's world position in line with its new local one: (3, 4) below the root
    // becomes (3, -4) on screen. The world values (8, 4) set next are well over 0.01 away, so they
    // win and "x" 99 is ignored.
    spSkeleton_updateWorldTransform(s->GetSkeleton());
    state->Clear();
    state->AddReal("worldX", 8)->AddReal("worldY", 4)->AddReal("x", 99);
    Call(rig, "skeleton_bone_state_set", {Str("arm"), BoxLeaf(state)});
    // Through the root, whose y axis points down the screen.
    EXPECT_NEAR(arm->x, 8.0f, 1e-5);
    EXPECT_NEAR(arm->y, -4.0f, 1e-5);
}

TEST_F(SkeletonBuiltins, BoundsAndTheirTests) {
    CInstance* rig = Spawn(kRig);
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    // Filled with sevens so that the check after the failed call can tell that the box was not
    // written to.
    int32_t box[4] = {7, 7, 7, 7};
    EXPECT_FALSE(s->GetBoundingBox(box, 0, 0, 0, 1, 1, 0));  // never posed: no polygons yet
    EXPECT_EQ(box[0], 7);
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(s->GetBoundingBox(box, 0, 0, 0, 1, 1, 0));
    // The values are those of adding a half and cutting toward zero: -1.7 + 0.5 is -1.2 and gives
    // -1, 2.5 gives 3, 10.4 gives 10 and 20.49 + 0.5 is 20.99 and gives 20. Rounding to the
    // nearest would give -2 on the left.
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-1, 3, 10, 20}));  // rounded, toward zero

    EXPECT_EQ(Call(rig, "skeleton_get_num_bounds", {}), BoxInt32(1));
    const std::vector<double> bounds = Numbers(Call(rig, "skeleton_get_bounds", {BoxInt32(0)}));
    // The point count, 4, comes first, then one more entry, then four pairs of coordinates. The
    // first point, (-1.7, 2.5), therefore starts at index 2.
    ASSERT_EQ(bounds.size(), 10u);
    EXPECT_EQ(bounds[0], 4.0);
    EXPECT_NEAR(bounds[2], -1.7, 1e-5);
    EXPECT_NEAR(bounds[3], 2.5, 1e-5);
    // An index outside the polygons, below zero or past the last, gives an array of two entries
    // with no coordinates in it.
    for (int32_t index : {1, -1, INT32_MIN})
        EXPECT_EQ(Numbers(Call(rig, "skeleton_get_bounds", {BoxInt32(index)})).size(), 2u) << index;

    // Turned 90 degrees about (0, 0) the box turns; skeleton_get_minmax reads the unturned one.
    s->Pose(0, 0, 0, 1, 1, 90, nullptr, nullptr);
    // A turn of 90 degrees takes (x, y) to (y, -x) with y down. The y range 2.5 to 20.49 becomes
    // the x range, and the x range -1.7 to 10.4 becomes the y range -10.4 to 1.7.
    const spSkeletonBounds* turned = s->GetBoundsObject();
    EXPECT_NEAR(turned->minX, 2.5, 1e-5);
    EXPECT_NEAR(turned->minY, -10.4, 1e-5);
    EXPECT_NEAR(turned->maxX, 20.49, 1e-4);
    EXPECT_NEAR(turned->maxY, 1.7, 1e-5);
    const std::vector<double> minmax = Numbers(Call(rig, "skeleton_get_minmax", {Str(""), Str("")}));
    ASSERT_EQ(minmax.size(), 4u);
    EXPECT_NEAR(minmax[0], -1.7, 1e-5);
    EXPECT_NEAR(minmax[3], 20.49, 1e-4);

    // A rectangle wholly holding the polygon away from its diagonal misses; one whose diagonal
    // crosses it hits. Lines and ellipses likewise.
    EXPECT_FALSE(s->CollideRectangle(0, 0, 0, 1, 1, 0, -20, -5, 15, 120));
    EXPECT_TRUE(s->CollideRectangle(0, 0, 0, 1, 1, 0, -20, -5, 15, 40));
    EXPECT_TRUE(s->CollideLine(0, 0, 0, 1, 1, 0, -10, 10, 20, 10));
    // The pose passed with the test counts, not the last one. The skeleton was last posed at 90
    // degrees, where this line would cross the polygon, but the test passes angle 0 and must miss.
    EXPECT_FALSE(s->CollideLine(0, 0, 0, 1, 1, 0, -10, -10, 20, -10));
    const int32_t inside[4] = {0, 5, 8, 15};
    const int32_t outside[4] = {40, 40, 60, 60};
    EXPECT_TRUE(s->CollideEllipse(0, 0, 0, 1, 1, 0, inside));
    EXPECT_FALSE(s->CollideEllipse(0, 0, 0, 1, 1, 0, outside));
    EXPECT_TRUE(s->CollidePoint(0, 0, 0, 1, 1, 0, 5, 10));
    EXPECT_FALSE(s->CollidePoint(0, 0, 0, 1, 1, 0, 5, 30));
}

TEST_F(SkeletonBuiltins, CollisionAgainstARigUsesItsBoundingBoxes) {
    SetCurrentRoom(AddNewRoom());
    CInstance* rig = Spawn(kRig, 100, 100);  // the polygon covers (98.3, 102.5)-(110.4, 120.49)
    CSkeletonInstance* s = GetSkeletonInstance(rig);
    ASSERT_NE(s, nullptr);
    // The skeleton has no polygons until it is posed once, as BoundsAndTheirTests shows, so
    // without this the collision tests would have no box to meet.
    s->Pose(0, 100, 100, 1, 1, 0, nullptr, nullptr);  // as a draw would
    CSkeletonInstance outer(nullptr, Rig());  // the skeleton being drawn while the tests run
    CSkeletonInstance* before = &outer;
    CurrentSkeletonInstance = before;
    const twval target = BoxObject(rig->GetWrapper());
    struct Case {
        float x, y;
        bool meets;
    };
    // A 16 x 16 box from (x, y): the rig's sprite box alone is the one pixel (100, 100).
    for (const Case& c : {Case{101, 112, true}, Case{84, 80, false}, Case{112, 100, false}, Case{95, 119, true}}) {
        CInstance* flat = Spawn(kFlat, c.x, c.y);
        EXPECT_EQ(Call(flat, "place_meeting", {Num(c.x), Num(c.y), target}), c.meets ? kTrue : kFalse)
            << c.x << ", " << c.y << " " << raised;
        EXPECT_EQ(CurrentSkeletonInstance, before);  // restored after each test
    }
    // collision_rectangle goes through the polygon when precise: the one that holds it away from
    // its diagonal misses.
    CInstance* plain = Spawn(kPlain);
    struct Rect {
        double x1, y1, x2, y2;
        bool prec;
        bool hits;
    };
    // The rectangles of BoundsAndTheirTests moved by (100, 100). The first one's diagonal is at
    // about y 160 at the polygon's left side and misses, but without precision the boxes overlap
    // and it hits. The third one's is at about 118.5 there and hits.
    for (const Rect& r : {Rect{80, 95, 115, 220, true, false}, Rect{80, 95, 115, 220, false, true},
                          Rect{80, 95, 115, 140, true, true}, Rect{0, 0, 50, 50, true, false}}) {
        const twval hit = Call(plain, "collision_rectangle",
                               {Num(r.x1), Num(r.y1), Num(r.x2), Num(r.y2), target, r.prec ? kTrue : kFalse, kFalse});
        EXPECT_EQ(ValueAsInstance(hit) == rig, r.hits) << r.x1 << " " << r.y2 << " " << r.prec << " " << raised;
        EXPECT_EQ(CurrentSkeletonInstance, before);
    }
    // A point inside the box but beside the polygon meets it only when the test is not precise.
    struct Point {
        double x, y;
        bool prec;
        bool hits;
    };
    // The polygon's left edge is at 98.3, but the whole-number box around it starts at 98. The
    // point at 98.1 falls between the two, so the precise test misses it and the other one hits.
    for (const Point& p : {Point{105, 110, true, true}, Point{98.1, 110, true, false}, Point{98.1, 110, false, true}}) {
        const twval hit = Call(plain, "collision_point", {Num(p.x), Num(p.y), target, p.prec ? kTrue : kFalse, kFalse});
        EXPECT_EQ(ValueAsInstance(hit) == rig, p.hits) << p.x << " " << p.prec << " " << raised;
        EXPECT_EQ(CurrentSkeletonInstance, before);
    }
    // `outer` lives on this test's stack, so the global must stop pointing at it before the test
    // returns. The room is unset as well, so that later tests do not run inside it.
    CurrentSkeletonInstance = nullptr;
    SetCurrentRoom(nullptr);
}

TEST_F(SkeletonBuiltins, WithoutASkeletonEveryBuiltInGivesItsFallback) {
    CInstance* plain = Spawn(kPlain);
    CInstance* flat = Spawn(kFlat);  // a bitmap sprite
    for (CInstance* instance : {plain, flat}) {
        EXPECT_EQ(Call(instance, "skeleton_animation_set", {Str("walk"), kTrue}), kFalse);
        EXPECT_EQ(Call(instance, "skeleton_get_num_bounds", {}), BoxInt32(-1));
        EXPECT_EQ(Numbers(Call(instance, "skeleton_get_minmax", {Str(""), Str("")})),
                  (std::vector<double>{0, 0, 0, 0}));
        // The fallbacks differ from the answers of a real skeleton: without one the frame and the
        // slot alpha are -1, while a skeleton gives frame 0 for a missing track and alpha 1 for an
        // unknown slot.
        EXPECT_EQ(D(Call(instance, "skeleton_animation_get_frame", {BoxInt32(0)})), -1.0);
        EXPECT_EQ(D(Call(instance, "skeleton_slot_alpha_get", {Str("body")})), -1.0);
        EXPECT_EQ(Call(instance, "skeleton_slot_colour_get", {Str("body")}), BoxInt32(-1));
        EXPECT_EQ(Call(instance, "skeleton_skin_create", {Str("x"), BoxLeaf(VXArray::Create(0))}), BoxInt32(-1));
        EXPECT_EQ(Numbers(Call(instance, "skeleton_animation_get_event_frames", {Str("walk"), Str("step")})),
                  std::vector<double>{-1.0});
    }
    // An instance without a skeleton gets a fallback value, but a self that is no instance at all
    // raises an error.
    Call(BoxObject(NewEmptyObject()), "skeleton_get_num_bounds", {});
    EXPECT_EQ(raised, "5:type error");
    EXPECT_EQ(Call(kUndefined, "draw_get_enable_skeleton_blendmodes", {}), kFalse);
    Call(kUndefined, "draw_enable_skeleton_blendmodes", {kTrue});
    EXPECT_EQ(Call(kUndefined, "draw_get_enable_skeleton_blendmodes", {}), kTrue);
    // The switch is global and stays as it was last set, so it is turned off again for the tests
    // that follow.
    Call(kUndefined, "draw_enable_skeleton_blendmodes", {kFalse});

    // Drawing built-ins given objects that are not skeleton sprites, and odd numbers, draw nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (twval spr : {SpriteValue(kFlatSprite), BoxObject(NewEmptyObject())}) {
        Call(plain, "draw_skeleton", {spr, Str("walk"), Str(""), Num(nan), Num(0), Num(0), Num(1), Num(1), Num(0),
                                      BoxInt32(INT32_MIN), Num(1)});
        Call(kUndefined, "draw_skeleton_time", {spr, Str("walk"), Str(""), Num(nan), Num(0), Num(0), Num(1), Num(1),
                                                Num(0), BoxInt32(-1), Num(1)});
        Call(kUndefined, "draw_skeleton_collision", {spr, Str("walk"), Num(nan), Num(0), Num(0), Num(1), Num(1),
                                                     Num(0), BoxInt32(-1)});
        EXPECT_EQ(raised, "");
    }
    Call(kUndefined, "draw_skeleton_instance", {BoxObject(plain->GetWrapper()), Str("walk"), Str(""), Num(0), Num(0),
                                                Num(0), Num(1), Num(1), Num(0), BoxInt32(-1), Num(1)});
    EXPECT_EQ(raised, "");
}

// Uses only the loaded game and needs no fixture. The rig's count comes from the sprite's own
// speed of 30 and not from the game speed of 60, which would give 60.
TEST(SkeletonFrames, GetSpriteFrameCountByKind) {
    EXPECT_EQ(GetSpriteFrameCount(kFlatSprite), 1);
    EXPECT_EQ(GetSpriteFrameCount(kRigSprite), 30);  // walk, 1 s at the sprite's own 30 frames a second
    // An index outside the sprite table, negative or far too high, counts 0 frames.
    EXPECT_EQ(GetSpriteFrameCount(-1), 0);
    EXPECT_EQ(GetSpriteFrameCount(1 << 20), 0);
}

}  // namespace
}  // namespace tw
