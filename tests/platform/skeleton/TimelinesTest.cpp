#include <gtest/gtest.h>

#include <string>

#include "AnimationRig.h"
#include "skeleton/SkeletonKit.h"

namespace {

// ---- curves ----

// A two-key rotate timeline from 0 to 10 over 0..2 s whose segment is the given Bezier.
struct BezierCase {
    const char* name;
    float points[8];
    float time;
    float expected;
};

TEST(Timelines, BezierIsSolvedForTimeThenValue) {
    // Expected values: rigs/curve_values.py (bisection on x(t) = time, then y(t)); the symmetric
    // ease-in-out meets the straight line at mid-time by symmetry (worked by hand).
    const BezierCase cases[] = {
        {"symmetric ease at mid-time", {0, 0, 0.5f, 0, 1.5f, 10, 2, 10}, 1.0f, 5.0f},
        {"ease-out at mid-time", {0, 0, 0.2f, 8, 0.8f, 10, 2, 10}, 1.0f, 9.201080f},
        {"ease-out near the end", {0, 0, 0.2f, 8, 0.8f, 10, 2, 10}, 1.5f, 9.851618f},
        {"control times outside the segment", {0, 0, -0.5f, 1, 1.5f, 0, 1, 1}, 0.25f, 0.479055f},
    };
    for (const BezierCase& c : cases) {
        SCOPED_TRACE(c.name);
        spTimeline timeline;
        spTimeline_init(&timeline, SP_TIMELINE_ROTATE, 2, 2, 1, 0);
        timeline.frames = {c.points[0], c.points[1], c.points[6], c.points[7]};
        spCurveTimeline_setBezier(&timeline, 0, 0, 0, c.points[0], c.points[1], c.points[2], c.points[3], c.points[4],
                                  c.points[5], c.points[6], c.points[7]);
        EXPECT_NEAR(spCurveTimeline_getCurveValue(&timeline, c.time), c.expected, 1e-5f);
        // The ends are the keys themselves.
        EXPECT_NEAR(spCurveTimeline_getCurveValue(&timeline, c.points[0]), c.points[1], 1e-5f);
        EXPECT_NEAR(spCurveTimeline_getCurveValue(&timeline, c.points[6]), c.points[7], 1e-5f);
    }
}

// A translate timeline's y has its own Bezier after x's; linear and stepped keys around it.
TEST(Timelines, EachValueFollowsItsOwnCurve) {
    AnimationRig rig;
    spBone* bone = rig.AddBone("root");
    spAnimation* animation = rig.AddAnimation("move", 4);
    spTimeline* timeline = AddKeys(animation, SP_TIMELINE_TRANSLATE, 0,
                                   {{0, 0, 0}, {2, 10, 10}, {3, 20, 40}, {4, 30, 50}});
    // Key 0: x eases out (rigs/curve_values.py: 9.201080 at 1 s), y runs straight (controls on
    // the line). Key 1 steps, key 2 is linear.
    spCurveTimeline_setBezier(timeline, 0, 0, 0, 0, 0, 0.2f, 8, 0.8f, 10, 2, 10);
    spCurveTimeline_setBezier(timeline, 1, 0, 1, 0, 0, 0.5f, 2.5f, 1.5f, 7.5f, 2, 10);
    spCurveTimeline_setStepped(timeline, 1);
    struct {
        float time, x, y;
    } const cases[] = {
        {1.0f, 9.201080f, 5.0f},  // Beziers
        {2.5f, 10.0f, 10.0f},     // stepped: key 1 holds
        {3.0f, 20.0f, 40.0f},     // exactly on key 2
        {3.5f, 25.0f, 45.0f},     // linear, by hand
        {9.0f, 30.0f, 50.0f},     // after the last key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        spTimeline_apply(timeline, &rig.skeleton, 0, c.time, nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
        EXPECT_NEAR(bone->x, c.x, 1e-5f);
        EXPECT_NEAR(bone->y, c.y, 1e-5f);
    }
}

// ---- blends ----

// Setup x is 2 and the key adds 10 (keyed pose 12); the bone starts at 100. Worked by hand from
// the blend rules: setup starts from setup, first and replace move from the current value
// towards the keyed pose, add adds the key; before the first key setup resets, first moves back
// towards setup and the others leave the bone alone.
TEST(Timelines, OffsetBlends) {
    struct {
        spMixBlend blend;
        float time, alpha, expected;
    } const cases[] = {
        {SP_MIX_BLEND_SETUP, 1, 0.5f, 7},   {SP_MIX_BLEND_FIRST, 1, 0.5f, 56},
        {SP_MIX_BLEND_REPLACE, 1, 0.5f, 56}, {SP_MIX_BLEND_ADD, 1, 0.5f, 105},
        {SP_MIX_BLEND_REPLACE, 1, 1, 12},   {SP_MIX_BLEND_ADD, 1, 1, 110},
        {SP_MIX_BLEND_SETUP, 0, 0.5f, 2},   {SP_MIX_BLEND_FIRST, 0, 0.5f, 51},
        {SP_MIX_BLEND_REPLACE, 0, 0.5f, 100}, {SP_MIX_BLEND_ADD, 0, 0.5f, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " time " << c.time << " alpha " << c.alpha);
        AnimationRig rig;
        spBone* bone = rig.AddBone("root", 2);
        spAnimation* animation = rig.AddAnimation("a", 1);
        AddKeys(animation, SP_TIMELINE_TRANSLATEX, 0, {{0.5f, 10}, {2, 10}});
        bone->x = 100;
        spAnimation_apply(animation, &rig.skeleton, 0, c.time, 0, nullptr, c.alpha, c.blend, SP_MIX_DIRECTION_IN);
        EXPECT_FLOAT_EQ(bone->x, c.expected);
    }
}

// Scale keys are factors of setup (2 x 3 = 6). Mixing keeps the sign of the side mixed towards
// instead of passing through 0: in from -4 starts at +4; out of it towards the key goes to -6.
TEST(Timelines, ScaleBlendsKeepTheSignMixedTowards) {
    struct {
        spMixBlend blend;
        spMixDirection direction;
        float alpha, start, expected;
    } const cases[] = {
        {SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN, 1, -4, 6},     // the keyed scale
        {SP_MIX_BLEND_ADD, SP_MIX_DIRECTION_IN, 1, 5, 9},          // 5 + (6 - 2)
        {SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN, 0.5f, -4, 5},  // 4 + (6 - 4) / 2
        {SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_OUT, 0.5f, -4, -5},  // -4 + (-6 + 4) / 2
        {SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN, 0.5f, 100, 4},   // 2 + (6 - 2) / 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " direction " << c.direction << " alpha " << c.alpha);
        AnimationRig rig;
        spBone* bone = rig.AddBone("root", 0, 0, 0, 2, 2);
        spAnimation* animation = rig.AddAnimation("a", 1);
        AddKeys(animation, SP_TIMELINE_SCALEX, 0, {{0, 3}});
        bone->scaleX = c.start;
        spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, c.alpha, c.blend, c.direction);
        EXPECT_FLOAT_EQ(bone->scaleX, c.expected);
        EXPECT_FLOAT_EQ(bone->scaleY, 2);  // a scale-x timeline leaves y alone
    }
}

TEST(Timelines, ColourKindsTouchOnlyTheirChannels) {
    AnimationRig rig;
    rig.AddBone("root");
    spSlot* slot = rig.AddSlot("s", 0);
    slot->data->darkColor = {0.2f, 0.2f, 0.2f, 1};
    spAnimation* animation = rig.AddAnimation("a", 1);
    AddKeys(animation, SP_TIMELINE_RGB2, 0, {{0, 0, 0, 0, 1, 1, 1}});
    AddKeys(animation, SP_TIMELINE_ALPHA, 0, {{0, 0}});
    // Setup blend at half alpha: each channel halfway from setup (white, dark 0.2) to the key.
    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 0.5f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_FLOAT_EQ(slot->color.r, 0.5f);
    EXPECT_FLOAT_EQ(slot->color.a, 0.5f);
    EXPECT_FLOAT_EQ(slot->darkColor.g, 0.6f);
    EXPECT_FLOAT_EQ(slot->darkColor.a, 0.0f);  // dark alpha is never keyed
}

// ---- deform ----

// Unweighted keys are vertex positions; weighted keys are offsets from the bound positions.
TEST(Timelines, DeformKeysPositionsOrOffsets) {
    AnimationRig rig;
    rig.AddBone("root");
    spSlot* slot = rig.AddSlot("s", 0);
    auto* plain = new spMeshAttachment;
    plain->type = SP_ATTACHMENT_MESH;
    plain->vertices = {0, 0, 10, 0};
    plain->deformAttachment = plain;
    auto* weighted = new spMeshAttachment;
    weighted->type = SP_ATTACHMENT_MESH;
    weighted->bones = {1, 0};
    weighted->vertices = {5, 5, 1};  // one vertex on one bone: x, y, weight
    weighted->deformAttachment = weighted;
    rig.attachments = {plain, weighted};
    spAnimation* animation = rig.AddAnimation("a", 1);
    spTimeline* plainKeys = AddKeys(animation, SP_TIMELINE_DEFORM, 0, {{0}, {1}});
    plainKeys->attachment = plain;
    plainKeys->deformVertices = {{2, 2, 12, 2}, {4, 4, 14, 4}};
    spTimeline* weightedKeys = AddKeys(animation, SP_TIMELINE_DEFORM, 0, {{0}, {1}});
    weightedKeys->attachment = weighted;
    weightedKeys->deformVertices = {{0, 0}, {2, 4}};

    // Worked by hand: halfway between the keys; then halfway from setup (positions 0 0 10 0,
    // offsets 0 0) to the last key.
    slot->attachment = plain;
    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(slot->deform, (std::vector<float>{3, 3, 13, 3}));
    spAnimation_apply(animation, &rig.skeleton, 0, 1, 0, nullptr, 0.5f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(slot->deform, (std::vector<float>{2, 2, 12, 2}));

    slot->attachment = weighted;
    slot->deform.clear();
    spAnimation_apply(animation, &rig.skeleton, 0, 1, 0, nullptr, 0.5f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(slot->deform, (std::vector<float>{1, 2}));
    spAnimation_apply(animation, &rig.skeleton, 0, 1, 0, nullptr, 1, SP_MIX_BLEND_ADD, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(slot->deform, (std::vector<float>{3, 6}));
    // Before the first key the setup blend drops the deform.
    spAnimation_apply(animation, &rig.skeleton, 0, -1, 0, nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_TRUE(slot->deform.empty());
}

// Keys whose length does not match the attachment are not applied (a rig that lies about its
// vertex count must not write past the deform).
TEST(Timelines, DeformKeysOfTheWrongLengthAreIgnored) {
    AnimationRig rig;
    rig.AddBone("root");
    spSlot* slot = rig.AddSlot("s", 0);
    auto* mesh = new spMeshAttachment;
    mesh->type = SP_ATTACHMENT_MESH;
    mesh->vertices = {0, 0, 10, 0};
    mesh->deformAttachment = mesh;
    rig.attachments = {mesh};
    slot->attachment = mesh;
    spAnimation* animation = rig.AddAnimation("a", 1);
    spTimeline* keys = AddKeys(animation, SP_TIMELINE_DEFORM, 0, {{0}, {1}});
    keys->attachment = mesh;
    keys->deformVertices = {{2, 2, 12, 2}, {4, 4}};
    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_TRUE(slot->deform.empty());
}

// ---- events ----

std::string Names(const std::vector<spEvent*>& events) {
    std::string names;
    for (const spEvent* event : events) names += event->data->name + " ";
    return names;
}

// Keys fire once when lastTime < key <= time; a loop fires the keys to its end first, then those
// from its start. lastTime -1 is before everything (a key at 0 fires on the first apply).
TEST(Timelines, EventsFireOncePerKeyCrossed) {
    AnimationRig rig;
    rig.AddBone("root");
    spAnimation* animation = rig.AddAnimation("a", 1);
    AddEvents(animation, {{0, rig.AddEvent("zero")}, {0.5f, rig.AddEvent("half")}, {0.9f, rig.AddEvent("late")}});
    struct {
        float lastTime, time;
        int loop;
        const char* fired;
    } const cases[] = {
        {-1, 0, 1, "zero "},
        {0, 0.5f, 1, "half "},
        {0.5f, 0.5f, 1, ""},
        {0.5f, 0.89f, 1, ""},
        {0.7f, 1.2f, 1, "late zero "},      // wraps: the end first
        {1.95f, 2.05f, 1, "zero "},          // 0.95 to 0.05: nothing left before the wrap
        {0.7f, 1.2f, 0, "late "},          // no loop: nothing after the end
        {0.95f, 5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastTime << " to " << c.time << " loop " << c.loop);
        std::vector<spEvent*> events;
        spAnimation_apply(animation, &rig.skeleton, c.lastTime, c.time, c.loop, &events, 1, SP_MIX_BLEND_REPLACE,
                          SP_MIX_DIRECTION_IN);
        EXPECT_EQ(Names(events), c.fired);
    }
}

// ---- skeleton-wide and constraint timelines ----

TEST(Timelines, DrawOrderKeysReorderAndMixOutToSetup) {
    AnimationRig rig;
    rig.AddBone("root");
    spSlot* a = rig.AddSlot("a", 0);
    spSlot* b = rig.AddSlot("b", 0);
    spSlot* c = rig.AddSlot("c", 0);
    spAnimation* animation = rig.AddAnimation("a", 1);
    spTimeline* timeline = AddKeys(animation, SP_TIMELINE_DRAWORDER, -1, {{0}, {0.5f}, {0.8f}});
    timeline->drawOrders = {{2, 0, 1}, {}, {0, 5, 1}};  // the last key names a slot that does not exist
    const std::vector<spSlot*> reordered{c, a, b}, setup{a, b, c};
    spAnimation_apply(animation, &rig.skeleton, 0, 0.2f, 0, nullptr, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(rig.skeleton.drawOrder, reordered);
    spAnimation_apply(animation, &rig.skeleton, 0, 0.9f, 0, nullptr, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(rig.skeleton.drawOrder, reordered);  // the bad key changes nothing
    spAnimation_apply(animation, &rig.skeleton, 0, 0.6f, 0, nullptr, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(rig.skeleton.drawOrder, setup);  // an empty key is the setup order
    rig.skeleton.drawOrder = reordered;
    spAnimation_apply(animation, &rig.skeleton, 0, 0.2f, 0, nullptr, 0.3f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_OUT);
    EXPECT_EQ(rig.skeleton.drawOrder, setup);
}

// IK mix and softness blend; bend direction, compress and stretch step, and mixing out leaves
// the setup's.
TEST(Timelines, IkKeysBlendNumbersAndStepSwitches) {
    AnimationRig rig;
    rig.AddBone("root");
    auto* data = new spIkConstraintData;
    data->mix = 1, data->softness = 0, data->bendDirection = 1;
    rig.data.ikConstraints.push_back(data);
    auto* ik = new spIkConstraint;
    ik->data = data;
    ik->active = true;
    rig.skeleton.ikConstraints.push_back(ik);
    spAnimation* animation = rig.AddAnimation("a", 1);
    AddKeys(animation, SP_TIMELINE_IKCONSTRAINT, 0, {{0, 0.5f, 4, -1, 1, 0}});

    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 0.5f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_FLOAT_EQ(ik->mix, 0.75f);  // 1 + (0.5 - 1) / 2
    EXPECT_FLOAT_EQ(ik->softness, 2);
    EXPECT_EQ(ik->bendDirection, -1);
    EXPECT_TRUE(ik->compress);
    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 0.5f, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_OUT);
    EXPECT_EQ(ik->bendDirection, 1);
    EXPECT_FALSE(ik->compress);
}

// Transform and path constraint mixes: setup blends start from the setup mixes (all 1 here, the
// position 10), other blends from the current values (0.2). Worked by hand at alpha 0.5.
TEST(Timelines, ConstraintMixesBlend) {
    AnimationRig rig;
    rig.AddBone("root");
    spTransformConstraintData transformData;
    spPathConstraintData pathData;
    pathData.position = 10;
    spTransformConstraint transform;
    transform.data = &transformData;
    transform.active = true;
    spPathConstraint path;
    path.data = &pathData;
    path.active = true;
    rig.skeleton.transformConstraints.push_back(&transform);
    rig.skeleton.pathConstraints.push_back(&path);
    spAnimation* animation = rig.AddAnimation("a", 1);
    AddKeys(animation, SP_TIMELINE_TRANSFORMCONSTRAINT, 0, {{0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}});
    AddKeys(animation, SP_TIMELINE_PATHCONSTRAINTMIX, 0, {{0, 0, 0.5f, 0.6f}});
    AddKeys(animation, SP_TIMELINE_PATHCONSTRAINTPOSITION, 0, {{0, 20}});
    AddKeys(animation, SP_TIMELINE_PATHCONSTRAINTSPACING, 0, {{0, 4}});
    for (spMixBlend blend : {SP_MIX_BLEND_SETUP, SP_MIX_BLEND_REPLACE}) {
        SCOPED_TRACE(blend);
        const float from = blend == SP_MIX_BLEND_SETUP ? 1 : 0.2f;
        for (float* value : {&transform.mixRotate, &transform.mixX, &transform.mixY, &transform.mixScaleX,
                             &transform.mixScaleY, &transform.mixShearY, &path.mixRotate, &path.mixX, &path.mixY})
            *value = 0.2f;
        path.position = path.spacing = 0.2f;
        spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 0, nullptr, 0.5f, blend, SP_MIX_DIRECTION_IN);
        EXPECT_FLOAT_EQ(transform.mixRotate, from / 2);
        EXPECT_FLOAT_EQ(transform.mixY, (from + 0.2f) / 2);
        EXPECT_FLOAT_EQ(transform.mixShearY, (from + 0.5f) / 2);
        EXPECT_FLOAT_EQ(path.mixX, (from + 0.5f) / 2);
        EXPECT_FLOAT_EQ(path.mixY, (from + 0.6f) / 2);
        EXPECT_FLOAT_EQ(path.position, ((blend == SP_MIX_BLEND_SETUP ? 10 : 0.2f) + 20) / 2);
        EXPECT_FLOAT_EQ(path.spacing, ((blend == SP_MIX_BLEND_SETUP ? 0 : 0.2f) + 4) / 2);
    }
    rig.skeleton.transformConstraints.clear();
    rig.skeleton.pathConstraints.clear();
}

// Timelines whose index names nothing, or whose keys are too short for their kind, do nothing.
TEST(Timelines, OutOfRangeTargetsAreSkipped) {
    AnimationRig rig;
    spBone* bone = rig.AddBone("root", 1);
    spAnimation* animation = rig.AddAnimation("a", 1);
    AddKeys(animation, SP_TIMELINE_TRANSLATEX, 7, {{0, 10}});
    AddKeys(animation, SP_TIMELINE_RGBA, 0, {{0, 1}});
    AddKeys(animation, SP_TIMELINE_TRANSFORMCONSTRAINT, 3, {{0, 1, 1, 1, 1, 1, 1}});
    AddKeys(animation, SP_TIMELINE_TRANSLATE, -1, {{0, 1, 1}});
    auto* empty = new spTimeline;
    spTimeline_init(empty, SP_TIMELINE_ROTATE, 2, 0, 0, 0);
    animation->timelines.push_back(empty);
    spAnimation_apply(animation, &rig.skeleton, 0, 0.5f, 1, nullptr, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(bone->x, 1);
    EXPECT_EQ(bone->rotation, 0);
}

}  // namespace
