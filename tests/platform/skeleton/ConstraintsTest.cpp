// IK, transform and path constraints on hand-built rigs (HandRig.h). Every expected number is
// worked by hand in the comment beside it.
#include <gtest/gtest.h>

#include <cmath>

#include "HandRig.h"

namespace constrainttest {

using handrig::Rig;

constexpr float kNear = 1e-3f;

void ExpectAngle(float actual, float expected, const char* what) {
    EXPECT_NEAR(std::remainder(actual - expected, 360.0f), 0, 1e-2f) << what << ": " << actual;
}

// ---- IK ----

struct IkOneCase {
    const char* what;
    float targetX, targetY, mix;
    bool compress, stretch, uniform;
    float rotation, scaleX, scaleY;
};

// "arm" (length 10) lies along +x from the origin; the target sits at (targetX, targetY).
class IkOneBone : public testing::TestWithParam<IkOneCase> {};

TEST_P(IkOneBone, AimsAndScales) {
    const IkOneCase& param = GetParam();
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* arm = rig.Bone("arm", root, 0, 0, 0, 10);
    spIkConstraintData* ik = rig.Ik("aim", {arm}, rig.Bone("target", root, param.targetX, param.targetY));
    ik->mix = param.mix, ik->compress = param.compress, ik->stretch = param.stretch, ik->uniform = param.uniform;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    const spBone* bone = skeleton->bones[1];
    ExpectAngle(spBone_getWorldRotationX(bone), param.rotation, param.what);
    EXPECT_NEAR(spBone_getWorldScaleX(bone), param.scaleX, kNear) << param.what;
    EXPECT_NEAR(spBone_getWorldScaleY(bone), param.scaleY, kNear) << param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IkOneBone,
    testing::Values(IkOneCase{"aims", 0, 5, 1, false, false, false, 90, 1, 1},
                    IkOneCase{"half mix turns half way", 0, 5, 0.5f, false, false, false, 45, 1, 1},
                    // 20 away, length 10: scale 2.
                    IkOneCase{"stretches", 0, 20, 1, false, true, false, 90, 2, 1},
                    IkOneCase{"stretches uniformly", 0, 20, 1, false, true, true, 90, 2, 2},
                    IkOneCase{"stretch ignores a near target", 0, 5, 1, false, true, false, 90, 1, 1},
                    IkOneCase{"compresses", 0, 5, 1, true, false, false, 90, 0.5f, 1},
                    // (2 - 1) * 0.5 + 1.
                    IkOneCase{"half mix stretches half", 0, 20, 0.5f, false, true, false, 45, 1.5f, 1}));

// Whatever the bone inherits, one-bone IK points its x axis at the target: the bone hangs at
// (3, 1) under a parent turned 60 and scaled (1.5, 0.8), the target at (-4, 9).
class IkOneBoneModes : public testing::TestWithParam<spTransformMode> {};

TEST_P(IkOneBoneModes, PointsAtTheTarget) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* parent = rig.Bone("p", root, 2, -1, 60);
    parent->scaleX = 1.5f, parent->scaleY = 0.8f;
    spBoneData* arm = rig.Bone("arm", parent, 3, 1, 20, 10);
    arm->transformMode = GetParam();
    rig.Ik("aim", {arm}, rig.Bone("target", root, -4, 9));
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    const spBone* bone = skeleton->bones[2];
    const float toTarget = std::atan2(9 - bone->worldY, -4 - bone->worldX) * 180 / 3.14159265f;
    ExpectAngle(spBone_getWorldRotationX(bone), toTarget, "mode");
}

INSTANTIATE_TEST_SUITE_P(Modes, IkOneBoneModes,
                         testing::Values(SP_TRANSFORMMODE_NORMAL, SP_TRANSFORMMODE_ONLYTRANSLATION,
                                         SP_TRANSFORMMODE_NOROTATIONORREFLECTION, SP_TRANSFORMMODE_NOSCALE,
                                         SP_TRANSFORMMODE_NOSCALEORREFLECTION));

struct IkTwoCase {
    const char* what;
    float targetX, targetY;
    int bend;
    bool stretch;
    float softness;
    float tipX, tipY, upperRotation;
};

// "upper" (length 10) from the origin, "lower" (length 10) at its end, "hand" at the lower's end.
class IkTwoBones : public testing::TestWithParam<IkTwoCase> {};

TEST_P(IkTwoBones, BendsToReach) {
    const IkTwoCase& param = GetParam();
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* upper = rig.Bone("upper", root, 0, 0, 0, 10);
    spBoneData* lower = rig.Bone("lower", upper, 10, 0, 0, 10);
    rig.Bone("hand", lower, 10, 0);
    spIkConstraintData* ik = rig.Ik("reach", {upper, lower}, rig.Bone("target", root, param.targetX, param.targetY));
    ik->bendDirection = param.bend, ik->stretch = param.stretch, ik->softness = param.softness;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    float tipX = 0, tipY = 0;
    handrig::Tip(skeleton->bones[2], &tipX, &tipY);
    EXPECT_NEAR(tipX, param.tipX, kNear) << param.what;
    EXPECT_NEAR(tipY, param.tipY, kNear) << param.what;
    ExpectAngle(spBone_getWorldRotationX(skeleton->bones[1]), param.upperRotation, param.what);
    // The bone below the chain is posed after it, from the moved lower bone.
    EXPECT_NEAR(skeleton->bones[3]->worldX, tipX, kNear) << param.what;
    EXPECT_NEAR(skeleton->bones[3]->worldY, tipY, kNear) << param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IkTwoBones,
    testing::Values(
        // (10, 10) is sqrt 200 away: the law of cosines gives a right angle at the elbow, so the
        // upper bone lies along x (bending up) or along y (bending down).
        IkTwoCase{"bends up", 10, 10, 1, false, 0, 10, 10, 0},
        IkTwoCase{"bends down", 10, 10, -1, false, 0, 10, 10, 90},
        // Out of reach: the straight arm points at the target; with stretch the upper bone
        // scales by 30 / 20 and the lower, inheriting it, reaches 30.
        IkTwoCase{"straight when out of reach", 30, 0, 1, false, 0, 20, 0, 0},
        IkTwoCase{"stretches to reach", 30, 0, 1, true, 0, 30, 0, 0},
        // Softness 2 at full reach 20: sd = 20 - 20 + 2 = 2, p = min(1, 2 / 4) - 1 = -0.5,
        // the target moves in by 2 - 2 * (1 - 0.25) = 0.5 to 19.5.
        IkTwoCase{"softness eases the last stretch", 20, 0, 1, false, 2, 19.5f, 0, -12.8386f}));
// The upper rotation of the softness case: the elbow angle a2 = acos((19.5^2 - 200) / 200) =
// 25.6771; the upper bone turns back by atan2(10 sin a2, 10 + 10 cos a2) = a2 / 2.

// With a parent scaled unevenly the elbow solves against an ellipse; either way the tip reaches a
// reachable target.
TEST(IkTwoBonesUneven, ParentScaleStillReaches) {
    for (int bend : {1, -1}) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spBoneData* upper = rig.Bone("upper", root, 0, 0, 0, 10);
        upper->scaleY = 2;
        spBoneData* lower = rig.Bone("lower", upper, 10, 0, 0, 10);
        spIkConstraintData* ik = rig.Ik("reach", {upper, lower}, rig.Bone("target", root, 8, 12));
        ik->bendDirection = bend;
        handrig::Skeleton skeleton = handrig::Pose(rig);
        ASSERT_TRUE(skeleton);
        float tipX = 0, tipY = 0;
        handrig::Tip(skeleton->bones[2], &tipX, &tipY);
        EXPECT_NEAR(tipX, 8, 1e-2f) << "bend " << bend;
        EXPECT_NEAR(tipY, 12, 1e-2f) << "bend " << bend;
    }
}

// ---- transform ----

struct TransformCase {
    const char* what;
    bool local, relative;
    float mixRotate, mixXY, mixScale;
    float offsetRotation, offsetX;
    float rotation, worldX, worldY, scaleX;
};

// The target "t" sits at (20, 10) turned 90 with x scale 2 (axes (0, 2), (-1, 0)). The constrained
// bone "b" (length 5) is at the origin under "p", which is turned 90, and turns 30 itself (120 in
// the world). Its child "bc" sits at its end.
class TransformConstraint : public testing::TestWithParam<TransformCase> {};

TEST_P(TransformConstraint, FollowsTheTarget) {
    const TransformCase& param = GetParam();
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* target = rig.Bone("t", root, 20, 10, 90);
    target->scaleX = 2;
    spBoneData* parent = rig.Bone("p", root, 0, 0, 90);
    spBoneData* bone = rig.Bone("b", parent, 0, 0, 30, 5);
    rig.Bone("bc", bone, 5, 0);
    spTransformConstraintData* c = rig.Transform("follow", {bone}, target);
    c->local = param.local, c->relative = param.relative;
    c->mixRotate = param.mixRotate;
    c->mixX = c->mixY = param.mixXY;
    c->mixScaleX = c->mixScaleY = param.mixScale;
    c->mixShearY = 0;
    c->offsetRotation = param.offsetRotation, c->offsetX = param.offsetX;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    const spBone* b = skeleton->bones[3];
    ExpectAngle(spBone_getWorldRotationX(b), param.rotation, param.what);
    EXPECT_NEAR(b->worldX, param.worldX, kNear) << param.what;
    EXPECT_NEAR(b->worldY, param.worldY, kNear) << param.what;
    EXPECT_NEAR(spBone_getWorldScaleX(b), param.scaleX, kNear) << param.what;
    float tipX = 0, tipY = 0;
    handrig::Tip(b, &tipX, &tipY);
    EXPECT_NEAR(skeleton->bones[4]->worldX, tipX, kNear) << param.what;
    EXPECT_NEAR(skeleton->bones[4]->worldY, tipY, kNear) << param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransformConstraint,
    testing::Values(
        // World, absolute: the target's world rotation, position and x scale.
        TransformCase{"world absolute", false, false, 1, 1, 1, 0, 0, 90, 20, 10, 2},
        // Half the rotation only: 120 + (90 - 120) / 2.
        TransformCase{"world absolute, half rotation", false, false, 0.5f, 0, 0, 0, 0, 105, 0, 0, 1},
        // Offsets: rotation 90 + 10; position 1 along the target's x axis: (20, 10) + (0, 2).
        TransformCase{"world absolute, offsets", false, false, 1, 1, 0, 10, 1, 100, 20, 12, 1},
        // World, relative: 120 + 90; position plus the target's (20, 10); scale 1 * (2 - 1 + 1).
        TransformCase{"world relative", false, true, 1, 1, 1, 0, 0, 210, 20, 10, 2},
        // Local, absolute: the target's local values under "p": rotation 90 + 90, position
        // (20, 10) through p's axes ((0, 1), (-1, 0)) = (-10, 20), scale 2.
        TransformCase{"local absolute", true, false, 1, 1, 1, 0, 0, 180, -10, 20, 2},
        // Local, relative: 30 + 90 local, 210 in the world; position 0 + (20, 10) as above.
        TransformCase{"local relative", true, true, 1, 1, 1, 0, 0, 210, -10, 20, 2}));

// Shear alone: the target's y axis stands 110 from its x axis (90 + its y shear 20). The bone's x
// axis stays at 120 and its y axis, 90 on from it, moves to 110 on: 230, in every mode (relative
// modes add the target's 20 to the bone's none).
TEST(TransformConstraintShear, CopiesTheAngleBetweenTheAxes) {
    for (int mode = 0; mode < 4; ++mode) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spBoneData* target = rig.Bone("t", root, 20, 10, 90);
        target->scaleX = 2, target->shearY = 20;
        spBoneData* bone = rig.Bone("b", rig.Bone("p", root, 0, 0, 90), 0, 0, 30, 5);
        spTransformConstraintData* c = rig.Transform("shear", {bone}, target);
        c->local = mode & 1, c->relative = (mode & 2) != 0;
        c->mixRotate = c->mixX = c->mixY = c->mixScaleX = c->mixScaleY = 0;
        handrig::Skeleton skeleton = handrig::Pose(rig);
        ASSERT_TRUE(skeleton);
        const spBone* b = skeleton->bones[3];
        ExpectAngle(spBone_getWorldRotationX(b), 120, c->local ? "local" : "world");
        ExpectAngle(spBone_getWorldRotationY(b), 230, c->relative ? "relative" : "absolute");
    }
}

// Constraints run in their order: a transform constraint that copies an IK-turned bone sees the
// turn only when the IK comes first.
TEST(ConstraintOrder, LaterConstraintsSeeEarlierOnes) {
    for (bool ikFirst : {true, false}) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spBoneData* arm = rig.Bone("arm", root, 0, 0, 0, 10);
        spBoneData* follower = rig.Bone("follower", root);
        rig.Ik("aim", {arm}, rig.Bone("target", root, 0, 5), ikFirst ? 0 : 1);
        spTransformConstraintData* copy = rig.Transform("copy", {follower}, arm, ikFirst ? 1 : 0);
        copy->mixX = copy->mixY = copy->mixScaleX = copy->mixScaleY = copy->mixShearY = 0;
        handrig::Skeleton skeleton = handrig::Pose(rig);
        ASSERT_TRUE(skeleton);
        ExpectAngle(spBone_getWorldRotationX(skeleton->bones[2]), ikFirst ? 90 : 0, ikFirst ? "IK first" : "IK last");
    }
}

// ---- path ----

struct PathCase {
    const char* what;
    bool constantSpeed;
    spPositionMode positionMode;
    spSpacingMode spacingMode;
    spRotateMode rotateMode;
    float position, spacing;
    float x[3];  // where the three bones land on y = 0, turned 0
    float scaleX;
};

// A straight path along y = 0 from (0, 0) to (30, 0), handles at the thirds (so its parameter is
// even along it): in0 (-10, 0), p0, out0 (10, 0), in1 (20, 0), p1 (30, 0), out1 (40, 0). Three
// bones of length 10, chained and standing up at (0, 50), follow it. As a chain each bone starts
// at the previous one's tip; with chain scale each stretches to the next position instead.
class StraightPath : public testing::TestWithParam<PathCase> {};

TEST_P(StraightPath, PlacesTheChain) {
    const PathCase& param = GetParam();
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spSlotData* rail = rig.Slot("rail", root, "rail");
    auto* path = rig.Attach<spPathAttachment>(rig.Skin("default", true), rail, "rail");
    path->vertices = {-10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0};
    path->worldVerticesLength = 12;
    path->lengths = {30};
    path->constantSpeed = param.constantSpeed;
    spBoneData* c0 = rig.Bone("c0", root, 0, 50, 90, 10);
    spBoneData* c1 = rig.Bone("c1", c0, 10, 0, 0, 10);
    spBoneData* c2 = rig.Bone("c2", c1, 10, 0, 0, 10);
    spPathConstraintData* c = rig.Path("ride", {c0, c1, c2}, rail);
    c->positionMode = param.positionMode, c->spacingMode = param.spacingMode, c->rotateMode = param.rotateMode;
    c->position = param.position, c->spacing = param.spacing;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    for (int i = 0; i < 3; ++i) {
        const spBone* bone = skeleton->bones[static_cast<size_t>(i) + 1];
        EXPECT_NEAR(bone->worldX, param.x[i], kNear) << param.what << " bone " << i;
        EXPECT_NEAR(bone->worldY, 0, kNear) << param.what << " bone " << i;
        ExpectAngle(spBone_getWorldRotationX(bone), 0, param.what);
        EXPECT_NEAR(spBone_getWorldScaleX(bone), param.scaleX, kNear) << param.what << " bone " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StraightPath,
    testing::Values(
        // Bones 10 long, spacing 0 in length mode: 10 apart from 5.
        PathCase{"fixed position", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_LENGTH, SP_ROTATE_MODE_CHAIN, 5, 0,
                 {5, 15, 25}, 1},
        PathCase{"uneven speed, same path", false, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_LENGTH,
                 SP_ROTATE_MODE_CHAIN, 5, 0, {5, 15, 25}, 1},
        // Half of 30; the last bone (35) and its aim point run on past the end, straight on.
        PathCase{"percent position", true, SP_POSITION_MODE_PERCENT, SP_SPACING_MODE_LENGTH, SP_ROTATE_MODE_CHAIN,
                 0.5f, 0, {15, 25, 35}, 1},
        PathCase{"before the start", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_LENGTH, SP_ROTATE_MODE_CHAIN, -5,
                 0, {-5, 5, 15}, 1},
        // A chain keeps its bones joined whatever the spacing: 10 apart.
        PathCase{"chain ignores spacing", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_FIXED, SP_ROTATE_MODE_CHAIN,
                 5, 12, {5, 15, 25}, 1},
        // Length mode adds the spacing to each bone's length: 12 apart, each bone 12 / 10 long.
        PathCase{"length spacing", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_LENGTH, SP_ROTATE_MODE_CHAIN_SCALE,
                 5, 2, {5, 17, 29}, 1.2f},
        PathCase{"fixed spacing", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_FIXED, SP_ROTATE_MODE_CHAIN_SCALE, 5,
                 12, {5, 17, 29}, 1.2f},
        // A quarter of the path (7.5) apart.
        PathCase{"percent spacing", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_PERCENT, SP_ROTATE_MODE_CHAIN_SCALE,
                 5, 0.25f, {5, 12.5f, 20}, 0.75f},
        // Spaces by bone length (10 each of 30) scaled so four spaces span spacing x the path:
        // 10 x (4 / 30) x (30 / 4) = 10.
        PathCase{"proportional spacing", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_PROPORTIONAL,
                 SP_ROTATE_MODE_CHAIN_SCALE, 5, 1, {5, 15, 25}, 1},
        // Tangents: each bone on its own position, turned along the path.
        PathCase{"tangents", true, SP_POSITION_MODE_FIXED, SP_SPACING_MODE_FIXED, SP_ROTATE_MODE_TANGENT, 5, 12,
                 {5, 17, 29}, 1}));

// A closed square 10 on a side, corners (0, 0), (10, 0), (10, 10), (0, 10), handles at the thirds
// of each side: 40 around, each side even. One bone rides it with tangents.
struct ClosedCase {
    float percent, x, y, rotation;
};

TEST(ClosedPath, WrapsAroundBothWays) {
    const ClosedCase cases[] = {
        {0.375f, 10, 5, 90},  // 15: 5 up the second side
        {1.125f, 5, 0, 0},    // 45 wraps to 5
        {-0.125f, 0, 5, -90}, // -5 wraps to 35: half down the closing side
    };
    for (bool constantSpeed : {true, false}) {
        for (const ClosedCase& c : cases) {
            Rig rig;
            spBoneData* root = rig.Bone("root", nullptr);
            spSlotData* loop = rig.Slot("loop", root);
            auto* path = rig.Attach<spPathAttachment>(nullptr, loop, "loop");
            const float t = 10.0f / 3, u = 20.0f / 3;
            path->vertices = {0, t, 0, 0, t, 0, u, 0, 10, 0, 10, t, 10, u, 10, 10, u, 10, t, 10, 0, 10, 0, u};
            path->worldVerticesLength = 24;
            path->lengths = {10, 20, 30, 40};
            path->closed = true;
            path->constantSpeed = constantSpeed;
            spBoneData* rider = rig.Bone("rider", root, 3, 3, 45);
            spPathConstraintData* data = rig.Path("ride", {rider}, loop);
            data->positionMode = SP_POSITION_MODE_PERCENT, data->rotateMode = SP_ROTATE_MODE_TANGENT;
            data->position = c.percent;
            handrig::Skeleton skeleton(spSkeleton_create(&rig.data));
            ASSERT_TRUE(skeleton);
            spSlot_setAttachment(skeleton->slots[0], path);
            spSkeleton_updateWorldTransform(skeleton.get());
            const spBone* bone = skeleton->bones[1];
            EXPECT_NEAR(bone->worldX, c.x, kNear) << c.percent << " constant " << constantSpeed;
            EXPECT_NEAR(bone->worldY, c.y, kNear) << c.percent << " constant " << constantSpeed;
            ExpectAngle(spBone_getWorldRotationX(bone), c.rotation, "closed");
        }
    }
}

// A quarter circle of radius 10 about the origin as one cubic, from (10, 0) to (0, 10), handles
// k = 5.523 along the tangents. By symmetry half its length is at t = 0.5:
// 0.125 x 10 + 0.375 x 10 + 0.375 x 5.523 = 7.071125 on both axes, heading 135.
TEST(CurvedPath, TangentsAlongAQuarterCircle) {
    const float k = 5.523f;
    const struct {
        float percent, x, y, rotation;
    } cases[] = {{0, 10, 0, 90}, {0.5f, 7.071125f, 7.071125f, 135}, {1, 0, 10, 180}};
    for (const auto& c : cases) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spSlotData* arc = rig.Slot("arc", root, "arc");
        auto* path = rig.Attach<spPathAttachment>(rig.Skin("default", true), arc, "arc");
        path->vertices = {10, -k, 10, 0, 10, k, k, 10, 0, 10, -k, 10};
        path->worldVerticesLength = 12;
        spBoneData* rider = rig.Bone("rider", root);
        spPathConstraintData* data = rig.Path("ride", {rider}, arc);
        data->positionMode = SP_POSITION_MODE_PERCENT, data->rotateMode = SP_ROTATE_MODE_TANGENT;
        data->position = c.percent;
        handrig::Skeleton skeleton = handrig::Pose(rig);
        ASSERT_TRUE(skeleton);
        const spBone* bone = skeleton->bones[1];
        EXPECT_NEAR(bone->worldX, c.x, kNear) << c.percent;
        EXPECT_NEAR(bone->worldY, c.y, kNear) << c.percent;
        ExpectAngle(spBone_getWorldRotationX(bone), c.rotation, "arc");
    }
}

// Paths whose vertex counts do not make curves are left alone, with no reads past the vertices.
TEST(PathConstraint, MalformedPathsMoveNothing) {
    const struct {
        int worldVerticesLength;
        size_t vertexFloats;
        bool constantSpeed, stays;
    } cases[] = {{10, 10, true, true}, {12, 12, false, true}, {0, 0, true, true},
                 {12, 4, true, false}};  // the last reads zeros for the missing vertices
    for (const auto& c : cases) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spSlotData* slot = rig.Slot("rail", root, "rail");
        auto* path = rig.Attach<spPathAttachment>(rig.Skin("default", true), slot, "rail");
        path->vertices.assign(c.vertexFloats, 1.0f);
        path->worldVerticesLength = c.worldVerticesLength;
        path->constantSpeed = c.constantSpeed;  // and no lengths when not constant speed
        rig.Path("ride", {rig.Bone("rider", root, 7, 8)}, slot);
        handrig::Skeleton skeleton = handrig::Pose(rig);
        ASSERT_TRUE(skeleton);
        if (!c.stays) continue;
        EXPECT_NEAR(skeleton->bones[1]->worldX, 7, kNear) << c.worldVerticesLength;
        EXPECT_NEAR(skeleton->bones[1]->worldY, 8, kNear) << c.worldVerticesLength;
    }
}

}  // namespace constrainttest
