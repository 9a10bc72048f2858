#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnimationRig.h"
#include "LoadFixtures.h"
#include "skeleton/SkeletonKit.h"

namespace {

// A rig with a root bone and a state over it whose listener writes down every notification as
// "type animation[ event]".
struct StateRig : AnimationRig {
    spAnimationStateData* mixes = nullptr;
    spAnimationState* state = nullptr;
    std::vector<std::string> heard;
    // Run once from the listener on the first notification of this type (a listener may change
    // the state).
    spEventType reactTo = SP_ANIMATION_DISPOSE;
    void (*reaction)(StateRig*) = nullptr;

    StateRig() {
        AddBone("root");
        mixes = spAnimationStateData_create(&data);
        state = spAnimationState_create(mixes);
        state->rendererObject = this;
        state->listener = [](spAnimationState* s, spEventType type, spTrackEntry* entry, spEvent* event) {
            auto* rig = static_cast<StateRig*>(s->rendererObject);
            static const char* const kTypes[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
            std::string line = std::string(kTypes[type]) + " " + entry->animation->name;
            if (event) line += " " + event->data->name;
            rig->heard.push_back(line);
            if (rig->reaction && type == rig->reactTo) {
                auto* reaction = rig->reaction;
                rig->reaction = nullptr;
                reaction(rig);
            }
        };
    }
    ~StateRig() {
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(mixes);
    }

    spBone* Root() { return skeleton.bones[0]; }
    void Step(float delta) {
        spAnimationState_update(state, delta);
        spAnimationState_apply(state, &skeleton);
    }
    std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
};

using Lines = std::vector<std::string>;

// One looping track: x runs 0 to 10 over a second; a completion per loop, and the pose wraps.
TEST(AnimationState, OneTrackLoops) {
    StateRig rig;
    spAnimation* walk = rig.AddAnimation("walk", 1);
    AddKeys(walk, SP_TIMELINE_TRANSLATEX, 0, {{0, 0}, {1, 10}});
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, walk, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), entry);
    EXPECT_EQ(rig.Heard(), Lines{"start walk"});
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 2.5f);
    rig.Step(1);
    EXPECT_FLOAT_EQ(entry->trackTime, 1.25f);
    EXPECT_NEAR(rig.Root()->x, 2.5f, 1e-5f);
    EXPECT_EQ(rig.Heard(), Lines{"complete walk"});
    rig.Step(0.5f);
    EXPECT_EQ(rig.Heard(), Lines{});
}

// The state's arguments are checked: no track entry for bad tracks, no apply without tracks.
TEST(AnimationState, RefusesBadTracks) {
    StateRig rig;
    spAnimation* walk = rig.AddAnimation("walk", 1);
    EXPECT_EQ(spAnimationState_setAnimation(rig.state, -1, walk, 1), nullptr);
    EXPECT_EQ(spAnimationState_setAnimation(rig.state, 1 << 30, walk, 1), nullptr);
    EXPECT_EQ(spAnimationState_addAnimation(rig.state, -5, walk, 1, 0), nullptr);
    EXPECT_EQ(spAnimationState_setAnimation(rig.state, 0, nullptr, 1), nullptr);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, -1), nullptr);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 3), nullptr);
    spAnimationState_clearTrack(rig.state, -1);
    spAnimationState_clearTrack(rig.state, 99);
    EXPECT_TRUE(rig.state->tracks.empty());
    EXPECT_FALSE(spAnimationState_apply(rig.state, &rig.skeleton));
    spAnimationState_update(rig.state, NAN);  // counts as no time
    EXPECT_EQ(rig.Heard(), Lines{});
}

TEST(AnimationState, MixTableFallsBackToTheDefault) {
    StateRig rig;
    spAnimation* walk = rig.AddAnimation("walk", 1);
    spAnimation* run = rig.AddAnimation("run", 1);
    rig.mixes->defaultMix = 0.25f;
    spAnimationStateData_setMix(rig.mixes, walk, run, 0.5f);
    spAnimationStateData_setMix(rig.mixes, walk, run, 0.75f);  // replaces
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(rig.mixes, walk, run), 0.75f);
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(rig.mixes, run, walk), 0.25f);
    EXPECT_EQ(rig.mixes->mixes.size(), 1u);
    spAnimationStateData_setMixByName(rig.mixes, "run", "walk", 0.5f);
    spAnimationStateData_setMixByName(rig.mixes, "run", "swim", 2);  // no such animation: nothing
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(rig.mixes, run, walk), 0.5f);
    EXPECT_EQ(rig.mixes->mixes.size(), 2u);

    EXPECT_EQ(spAnimationState_setAnimationByName(rig.state, 0, "swim", 1), nullptr);
    ASSERT_NE(spAnimationState_setAnimationByName(rig.state, 0, "walk", 1), nullptr);
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(spAnimationState_setAnimationByName(rig.state, 0, "run", 1)->mixDuration, 0.75f);
    spTrackEntry* queued = spAnimationState_addAnimationByName(rig.state, 0, "walk", 1, 0.1f);
    ASSERT_NE(queued, nullptr);
    EXPECT_FLOAT_EQ(queued->mixDuration, 0.5f);
}

// A and B both key x (10 and 20); only A keys y (30). Halfway through a 0.5 s crossfade x is
// halfway between the two poses and y halfway back to setup; at the end B's pose alone. Worked
// by hand.
TEST(AnimationState, CrossfadeHalfway) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_TRANSLATEX, 0, {{0, 10}});
    AddKeys(a, SP_TIMELINE_TRANSLATEY, 0, {{0, 30}});
    spAnimation* b = rig.AddAnimation("b", 1);
    AddKeys(b, SP_TIMELINE_TRANSLATEX, 0, {{0, 20}});
    spAnimationStateData_setMix(rig.mixes, a, b, 0.5f);
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 10);
    EXPECT_FLOAT_EQ(rig.Root()->y, 30);
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, b, 1);
    ASSERT_NE(entry->mixingFrom, nullptr);
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 15);
    EXPECT_FLOAT_EQ(rig.Root()->y, 15);
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 20);
    EXPECT_FLOAT_EQ(rig.Root()->y, 0);
    rig.Heard();
    rig.Step(0.1f);
    EXPECT_EQ(entry->mixingFrom, nullptr);
    EXPECT_EQ(rig.Heard(), (Lines{"end a", "dispose a"}));
}

// From 170 degrees to -170 the mix goes the short way through 180, never back through 0, and
// keeps that way as it goes on.
TEST(AnimationState, RotationMixesTheShortWay) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_ROTATE, 0, {{0, 170}});
    spAnimation* b = rig.AddAnimation("b", 1);
    AddKeys(b, SP_TIMELINE_ROTATE, 0, {{0, -170}});
    rig.mixes->defaultMix = 1;
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.1f);
    spAnimationState_setAnimation(rig.state, 0, b, 1);
    for (float mixed : {0.25f, 0.5f, 0.75f}) {
        rig.Step(0.25f);
        SCOPED_TRACE(mixed);
        EXPECT_NEAR(rig.Root()->rotation, 170 + 20 * mixed, 1e-3f);  // 175, 180, 185
    }
}

// An empty animation mixes what was keyed back to setup, then leaves the track.
TEST(AnimationState, EmptyAnimationReturnsToSetup) {
    StateRig rig;
    rig.Root()->data->x = 4;
    rig.Root()->x = 4;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_TRANSLATEX, 0, {{0, 10}});  // x = 14
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 14);
    spTrackEntry* empty = spAnimationState_setEmptyAnimation(rig.state, 0, 0.5f);
    EXPECT_FLOAT_EQ(empty->mixDuration, 0.5f);
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 9);
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 4);
    rig.Step(0.25f);
    rig.Step(0.25f);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), nullptr);
    EXPECT_FLOAT_EQ(rig.Root()->x, 4);
    // The empty animation has no length: it completes on its first apply.
    EXPECT_EQ(rig.Heard(), (Lines{"start a", "interrupt a", "start <empty>", "complete <empty>", "end a", "dispose a",
                                  "end <empty>", "dispose <empty>"}));
}

// Time goes back: the pose follows, no keyed event fires and no loop completes, not even when
// the time goes back across the loop's start (which looks like a wrap). Going forward again
// fires the keys crossed anew.
TEST(AnimationState, NegativeUpdateMovesBackSilently) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_TRANSLATEX, 0, {{0, 0}, {1, 10}});
    AddEvents(a, {{0.5f, rig.AddEvent("half")}, {0.9f, rig.AddEvent("late")}});
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.6f);
    EXPECT_EQ(rig.Heard(), (Lines{"start a", "event a half"}));
    // Back and a little forward again before applying: still behind the last apply.
    spAnimationState_update(rig.state, -0.4f);
    rig.Step(0.1f);
    EXPECT_NEAR(entry->trackTime, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 3);
    rig.Step(-0.4f);  // back across the start: 0.9 s into the loop
    EXPECT_NEAR(spTrackEntry_getAnimationTime(entry), 0.9f, 1e-5f);
    EXPECT_NEAR(rig.Root()->x, 9, 1e-4f);
    EXPECT_EQ(rig.Heard(), Lines{});
    rig.Step(0.5f);  // 0.9 -> 0.4 across the wrap
    EXPECT_EQ(rig.Heard(), Lines{"complete a"});
    rig.Step(0.2f);
    EXPECT_EQ(rig.Heard(), Lines{"event a half"});
}

// Keys before a loop's end fire before its completion, keys after its start after it.
TEST(AnimationState, EventsAroundALoopWrapKeepTheirOrder) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddEvents(a, {{0, rig.AddEvent("zero")}, {0.2f, rig.AddEvent("early")}, {0.97f, rig.AddEvent("late")}});
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.95f);
    EXPECT_EQ(rig.Heard(), (Lines{"start a", "event a zero", "event a early"}));
    rig.Step(0.3f);
    EXPECT_EQ(rig.Heard(), (Lines{"event a late", "complete a", "event a zero", "event a early"}));
}

// A queued entry with no delay starts so that its mix ends where the one before completes
// (1 s - 0.2 s); a positive delay counts from the start of the one before.
TEST(AnimationState, QueuedEntryStartsAfterItsDelay) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    spAnimation* b = rig.AddAnimation("b", 1);
    rig.mixes->defaultMix = 0.2f;
    spTrackEntry* first = spAnimationState_setAnimation(rig.state, 0, a, 0);
    spTrackEntry* queued = spAnimationState_addAnimation(rig.state, 0, b, 0, 0);
    EXPECT_EQ(first->next, queued);
    EXPECT_FLOAT_EQ(queued->delay, 0.8f);
    rig.Step(0.5f);
    rig.Step(0.25f);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), first);
    rig.Step(0.25f);  // the last apply was at 0.75: not yet
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), first);
    rig.Heard();
    rig.Step(0.1f);  // started at 0.8; 0.3 s since then
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), queued);
    EXPECT_EQ(queued->mixingFrom, first);
    EXPECT_NEAR(queued->trackTime, 0.3f, 1e-5f);
    EXPECT_EQ(rig.Heard(), (Lines{"interrupt a", "start b"}));

    spTrackEntry* later = spAnimationState_addAnimation(rig.state, 0, a, 1, 0.7f);
    EXPECT_FLOAT_EQ(later->delay, 0.7f);
    // Queued on an empty track: it is current at once, and its delay holds its time still.
    spTrackEntry* waiting = spAnimationState_addAnimation(rig.state, 1, b, 0, 0.5f);
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 1), waiting);
    rig.Step(0.3f);
    EXPECT_FLOAT_EQ(waiting->trackTime, 0);
    EXPECT_FLOAT_EQ(waiting->delay, 0.2f);
}

// start, event, complete, then (the listener sets the next animation while hearing completion)
// interrupt and start in the same delivery, and end and dispose once the mix is over.
TEST(AnimationState, ListenerHearsEachStepInOrder) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddEvents(a, {{0.5f, rig.AddEvent("hit")}});
    static spAnimation* next = nullptr;
    next = rig.AddAnimation("b", 1);
    rig.reactTo = SP_ANIMATION_COMPLETE;
    rig.reaction = [](StateRig* r) { spAnimationState_setAnimation(r->state, 0, next, 0); };
    spAnimationState_setAnimation(rig.state, 0, a, 0);
    rig.Step(0.6f);
    rig.Step(0.5f);
    rig.Step(0.1f);
    rig.Step(0.1f);
    EXPECT_EQ(rig.Heard(), (Lines{"start a", "event a hit", "complete a", "interrupt a", "start b", "end a",
                                  "dispose a"}));
    spAnimationState_clearTrack(rig.state, 0);
    EXPECT_EQ(rig.Heard(), (Lines{"end b", "dispose b"}));
    EXPECT_EQ(spAnimationState_getCurrent(rig.state, 0), nullptr);
}

// An entry replaced before it was ever applied is dropped (not mixed from); queued entries that
// never started are disposed without an end.
TEST(AnimationState, ReplacedEntriesAreDisposed) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    spAnimation* b = rig.AddAnimation("b", 1);
    spAnimation* c = rig.AddAnimation("c", 1);
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.1f);
    spAnimationState_addAnimation(rig.state, 0, c, 1, 2);
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, b, 1);
    spTrackEntry* last = spAnimationState_setAnimation(rig.state, 0, c, 1);
    EXPECT_NE(last->mixingFrom, entry);
    EXPECT_EQ(last->mixingFrom->animation, a);
    EXPECT_EQ(rig.Heard(), (Lines{"start a", "dispose c", "interrupt a", "start b", "interrupt b", "end b",
                                  "dispose b", "start c"}));
}

// A property keyed by A and B but not by C, while C interrupts the A-to-B crossfade: A holds it
// only as long as C mixes in, so at the end of C's mix it is back at setup.
TEST(AnimationState, HeldPropertiesFadeWithTheEntryThatDropsThem) {
    StateRig rig;
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_TRANSLATEX, 0, {{0, 10}});
    spAnimation* b = rig.AddAnimation("b", 1);
    AddKeys(b, SP_TIMELINE_TRANSLATEX, 0, {{0, 20}});
    spAnimation* c = rig.AddAnimation("c", 1);
    AddKeys(c, SP_TIMELINE_TRANSLATEY, 0, {{0, 5}});
    rig.mixes->defaultMix = 1;
    spAnimationState_setAnimation(rig.state, 0, a, 1);
    rig.Step(0.1f);
    spAnimationState_setAnimation(rig.state, 0, b, 1);
    rig.Step(0.5f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 15);
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, c, 1);
    EXPECT_FLOAT_EQ(entry->interruptAlpha, 0.5f);  // B had mixed in halfway
    rig.Step(0.5f);
    EXPECT_GT(rig.Root()->x, 0);
    EXPECT_LT(rig.Root()->x, 15);
    rig.Step(0.5f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 0);
    EXPECT_FLOAT_EQ(rig.Root()->y, 5);
}

// Below the draw-order threshold the outgoing entry's draw order stays; past it the setup order
// returns.
TEST(AnimationState, DrawOrderThreshold) {
    StateRig rig;
    spSlot* first = rig.AddSlot("first", 0);
    spSlot* second = rig.AddSlot("second", 0);
    spAnimation* a = rig.AddAnimation("a", 1);
    AddKeys(a, SP_TIMELINE_DRAWORDER, -1, {{0}})->drawOrders = {{1, 0}};
    spAnimation* b = rig.AddAnimation("b", 1);
    rig.mixes->defaultMix = 1;
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, a, 1);
    entry->drawOrderThreshold = 0.5f;
    rig.Step(0.1f);
    const std::vector<spSlot*> swapped{second, first}, setup{first, second};
    EXPECT_EQ(rig.skeleton.drawOrder, swapped);
    spAnimationState_setAnimation(rig.state, 0, b, 1);
    rig.Step(0.25f);
    EXPECT_EQ(rig.skeleton.drawOrder, swapped);
    rig.Step(0.5f);
    EXPECT_EQ(rig.skeleton.drawOrder, setup);
}

// A higher track lays its keys over track 0 at its alpha; add blends add to what is below.
TEST(AnimationState, HigherTracksBlendOverLowerOnes) {
    StateRig rig;
    spAnimation* base = rig.AddAnimation("base", 1);
    AddKeys(base, SP_TIMELINE_TRANSLATEX, 0, {{0, 10}});
    spAnimation* over = rig.AddAnimation("over", 1);
    AddKeys(over, SP_TIMELINE_TRANSLATEX, 0, {{0, 30}});
    spAnimationState_setAnimation(rig.state, 0, base, 1);
    spTrackEntry* top = spAnimationState_setAnimation(rig.state, 1, over, 1);
    top->alpha = 0.25f;
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 15);  // 10 + (30 - 10) / 4
    top->mixBlend = SP_MIX_BLEND_ADD;
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(rig.Root()->x, 17.5f);  // 10 + 30 / 4
}

}  // namespace

namespace {

// Track changes in any order, times going both ways and listeners that change the state while
// hearing: entries stay linked both ways, the pose stays finite, and (under the address
// sanitizer) no entry is touched after it was freed.
TEST(AnimationState, SurvivesRandomUse) {
    StateRig rig;
    rig.AddSlot("a", 0);
    rig.AddSlot("b", 0);
    spEventData* hit = rig.AddEvent("hit");
    std::vector<spAnimation*> animations;
    for (int i = 0; i < 3; ++i) {
        spAnimation* animation = rig.AddAnimation(("anim" + std::to_string(i)).c_str(), 0.5f + i * 0.4f);
        AddKeys(animation, SP_TIMELINE_TRANSLATE, 0, {{0, 0, 0}, {0.3f, 10.0f * i, 5}});
        AddKeys(animation, SP_TIMELINE_ROTATE, 0, {{0, 170.0f - 120 * i}});
        if (i != 1) AddKeys(animation, SP_TIMELINE_DRAWORDER, -1, {{0.1f}})->drawOrders = {{1, 0}};
        AddEvents(animation, {{0.2f, hit}, {0.2f, hit}});
        animations.push_back(animation);
    }
    rig.mixes->defaultMix = 0.3f;
    spAnimationStateData_setMix(rig.mixes, animations[0], animations[2], 0);

    static uint32_t seed;
    static std::vector<spAnimation*>* shared;
    seed = 12345;
    shared = &animations;
    auto next = [](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    static uint32_t (*random)(uint32_t) = nullptr;
    random = next;
    // Every notification may set, queue, empty or clear a track.
    rig.state->listener = [](spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent*) {
        ASSERT_NE(entry, nullptr);
        if (type == SP_ANIMATION_DISPOSE) return;
        switch (random(12)) {
        case 0: spAnimationState_setAnimation(state, static_cast<int>(random(3)), (*shared)[random(3)], 1); break;
        case 1: spAnimationState_addAnimation(state, static_cast<int>(random(3)), (*shared)[random(3)], 0, 0); break;
        case 2: spAnimationState_setEmptyAnimation(state, static_cast<int>(random(3)), 0.2f); break;
        case 3: spAnimationState_clearTrack(state, static_cast<int>(random(3))); break;
        default: break;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const int track = static_cast<int>(random(3));
        spAnimation* animation = animations[random(3)];
        switch (random(10)) {
        case 0: spAnimationState_setAnimation(rig.state, track, animation, static_cast<int>(random(2))); break;
        case 1: spAnimationState_addAnimation(rig.state, track, animation, 1, random(3) * 0.2f - 0.2f); break;
        case 2: spAnimationState_setEmptyAnimation(rig.state, track, random(2) * 0.25f); break;
        case 3: spAnimationState_addEmptyAnimation(rig.state, track, 0.2f, random(2) * 0.3f); break;
        case 4: spAnimationState_clearTrack(rig.state, track); break;
        case 5: spAnimationState_setEmptyAnimations(rig.state, 0.1f); break;
        case 6:
            if (random(20) == 0) spAnimationState_clearTracks(rig.state);
            break;
        default: break;
        }
        const float deltas[] = {0.05f, 0.2f, -0.15f, 0.7f, NAN, 0};
        rig.Step(deltas[random(6)]);
        for (size_t i = 0; i < rig.state->tracks.size(); ++i) {
            for (spTrackEntry* entry = rig.state->tracks[i]; entry; entry = entry->mixingFrom) {
                ASSERT_EQ(entry->trackIndex, static_cast<int>(i));
                if (entry->mixingFrom) {
                    ASSERT_EQ(entry->mixingFrom->mixingTo, entry);
                }
            }
        }
        ASSERT_TRUE(std::isfinite(rig.Root()->x) && std::isfinite(rig.Root()->rotation)) << "step " << step;
        ASSERT_EQ(rig.skeleton.drawOrder.size(), 2u);
    }
}

}  // namespace

namespace {

// A hand slot showing "open" at setup; A keys "fist", B keys nothing there.
struct GripRig : StateRig {
    spSlot* hand = nullptr;
    spAttachment* open = nullptr;
    spAttachment* fist = nullptr;
    spAnimation* a = nullptr;
    spAnimation* b = nullptr;
    GripRig() {
        hand = AddSlot("hand", 0);
        hand->data->attachmentName = "open";
        data.defaultSkin = spSkin_create("default");
        data.skins.push_back(data.defaultSkin);
        open = spRegionAttachment_create("open");
        fist = spRegionAttachment_create("fist");
        spSkin_setAttachment(data.defaultSkin, 0, "open", open);
        spSkin_setAttachment(data.defaultSkin, 0, "fist", fist);
        hand->attachment = open;
        a = AddAnimation("a", 1);
        spTimeline* keys = AddKeys(a, SP_TIMELINE_ATTACHMENT, 0, {{0}});
        keys->attachmentNames = {"fist"};
        b = AddAnimation("b", 1);
        mixes->defaultMix = 1;
    }
    ~GripRig() { spSkin_dispose(data.defaultSkin); }
};

// Attachment keys do not blend: the outgoing one shows until its mix passes the threshold, then
// the slot returns to its setup attachment.
TEST(AnimationState, AttachmentThreshold) {
    GripRig rig;
    spTrackEntry* entry = spAnimationState_setAnimation(rig.state, 0, rig.a, 1);
    entry->attachmentThreshold = 0.5f;
    rig.Step(0.1f);
    EXPECT_EQ(rig.hand->attachment, rig.fist);
    spAnimationState_setAnimation(rig.state, 0, rig.b, 1);
    rig.Step(0.25f);
    EXPECT_EQ(rig.hand->attachment, rig.fist);
    rig.Step(0.5f);
    EXPECT_EQ(rig.hand->attachment, rig.open);
}

// Without a threshold the setup attachment returns as soon as the crossfade starts; a slot that
// no timeline keys keeps what code set on it.
TEST(AnimationState, UnkeyedSlotsReturnToSetupOnlyWhenKeyedBefore) {
    GripRig rig;
    spSlot* other = rig.AddSlot("other", 0);
    other->attachment = rig.fist;  // set by code, never keyed
    spAnimationState_setAnimation(rig.state, 0, rig.a, 1);
    rig.Step(0.1f);
    EXPECT_EQ(rig.hand->attachment, rig.fist);
    spAnimationState_setAnimation(rig.state, 0, rig.b, 1);
    rig.Step(0.1f);
    EXPECT_EQ(rig.hand->attachment, rig.open);
    EXPECT_EQ(other->attachment, rig.fist);
}

}  // namespace

namespace {

// The arm rig read from rigs/load-arm.json plays through a track. Expected values worked by hand
// from the file: the rotate curve (0,0) (0.25,10) (0.75,80) (1,90) is symmetric about
// (0.5, 45), so at 0.5 s the upper arm is at 30 + 45; the translate key at 0 steps (x 1 + 1,
// y 2 + 2 until 0.5 s); the "lower" slot shows nothing from 0.25 s to 0.75 s; the draw order key
// at 0.5 s moves "upper" two places down; the events take the event data's values unless the
// key gives its own.
TEST(AnimationState, ReadRigPlaysThroughATrack) {
    const std::string atlasText = ReadRigFile("load-arm.atlas"), json = ReadRigFile("load-arm.json");
    spAtlas* atlas = spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    spSkeletonData* data = spSkeletonJson_readSkeletonDataWithLength(reader, json.data(), json.size());
    ASSERT_NE(data, nullptr) << reader->error;
    spSkeleton* skeleton = spSkeleton_create(data);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(spSkeleton_setSkinByName(skeleton, "armoured"));  // the "lower" bone needs it
    spAnimationStateData* mixes = spAnimationStateData_create(data);
    spAnimationState* state = spAnimationState_create(mixes);
    static std::vector<std::string> heard;
    heard.clear();
    state->listener = [](spAnimationState*, spEventType type, spTrackEntry*, spEvent* event) {
        if (type == SP_ANIMATION_COMPLETE) heard.push_back("complete");
        if (event)
            heard.push_back(event->data->name + " " + std::to_string(event->intValue) + " " +
                            std::to_string(event->floatValue) + " " + event->stringValue);
    };
    ASSERT_NE(spAnimationState_setAnimationByName(state, 0, "swing", 1), nullptr);
    spBone* upper = spSkeleton_findBone(skeleton, "upper");
    spSlot* lower = spSkeleton_findSlot(skeleton, "lower");
    spAttachment* lowerSetup = lower->attachment;
    ASSERT_NE(lowerSetup, nullptr);
    auto step = [&](float delta) {
        spAnimationState_update(state, delta);
        spAnimationState_apply(state, skeleton);
    };

    step(0.25f);
    EXPECT_FLOAT_EQ(upper->x, 2);
    EXPECT_FLOAT_EQ(upper->y, 4);
    EXPECT_EQ(lower->attachment, nullptr);
    step(0.25f);
    EXPECT_NEAR(upper->rotation, 75, 1e-4f);
    EXPECT_FLOAT_EQ(upper->x, 4);  // on the key at 0.5 s: x 3, y 0
    EXPECT_FLOAT_EQ(upper->y, 2);
    ASSERT_EQ(skeleton->drawOrder.size(), 3u);
    EXPECT_EQ(skeleton->drawOrder[2]->data->name, "upper");
    EXPECT_EQ(heard, (std::vector<std::string>{"hit 7 0.500000 thud"}));
    step(1);
    EXPECT_EQ(lower->attachment, lowerSetup);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "upper");
    step(0.6f);  // 2.1 s: a loop of 2 s is complete
    EXPECT_EQ(heard, (std::vector<std::string>{"hit 7 0.500000 thud", "hit 9 0.500000 clang", "complete"}));

    spAnimationState_dispose(state);
    spAnimationStateData_dispose(mixes);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

}  // namespace
