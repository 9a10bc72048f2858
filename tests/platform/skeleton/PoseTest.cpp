// Posing: bones through their inherit modes, y-down, conversions, skins and attachments, and the
// world vertices of regions, meshes and points. Rigs are built by hand (HandRig.h); every
// expected number is worked by hand in the comment beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "HandRig.h"
#include "LoadFixtures.h"

namespace posetest {

using handrig::Rig;

constexpr float kNear = 1e-4f;

void ExpectAxes(const spBone* bone, float a, float b, float c, float d) {
    EXPECT_NEAR(bone->a, a, kNear);
    EXPECT_NEAR(bone->b, b, kNear);
    EXPECT_NEAR(bone->c, c, kNear);
    EXPECT_NEAR(bone->d, d, kNear);
}

// Angles compared modulo a full turn.
void ExpectAngle(float actual, float expected) { EXPECT_NEAR(std::remainder(actual - expected, 360.0f), 0, 1e-3f); }

struct InheritCase {
    spTransformMode mode;
    float parentScaleY;
    float a, b, c, d;
};

// The parent "upper" is turned 90 with scale (2, parentScaleY): its x axis is (0, 2) and its y
// axis (-1, 0), or (1, 0) when reflected. The child sits 5 along it, unturned and unscaled.
class ArmInheritModes : public testing::TestWithParam<InheritCase> {};

TEST_P(ArmInheritModes, ChildAxesFollowTheMode) {
    const InheritCase& param = GetParam();
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* upper = rig.Bone("upper", root, 0, 0, 90, 5);
    upper->scaleX = 2;
    upper->scaleY = param.parentScaleY;
    spBoneData* fore = rig.Bone("fore", upper, 5, 0, 0, 5);
    fore->transformMode = param.mode;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    const spBone* bone = skeleton->bones[2];
    // Position always goes through the parent: 5 along (0, 2).
    EXPECT_NEAR(bone->worldX, 0, kNear);
    EXPECT_NEAR(bone->worldY, 10, kNear);
    ExpectAxes(bone, param.a, param.b, param.c, param.d);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArmInheritModes,
    testing::Values(
        // Normal: the parent's axes as they are.
        InheritCase{SP_TRANSFORMMODE_NORMAL, 1, 0, -1, 2, 0}, InheritCase{SP_TRANSFORMMODE_NORMAL, -1, 0, 1, 2, 0},
        // Only translation: the child's own axes.
        InheritCase{SP_TRANSFORMMODE_ONLYTRANSLATION, 1, 1, 0, 0, 1},
        InheritCase{SP_TRANSFORMMODE_ONLYTRANSLATION, -1, 1, 0, 0, 1},
        // No rotation or reflection: the parent made perpendicular (y length |det| / |x| = 1) and
        // turned back by its 90: (0, 2), (-1, 0) times a turn of -90 gives (1, 0), (0, 2); the
        // reflected parent gives the same.
        InheritCase{SP_TRANSFORMMODE_NOROTATIONORREFLECTION, 1, 1, 0, 0, 2},
        InheritCase{SP_TRANSFORMMODE_NOROTATIONORREFLECTION, -1, 1, 0, 0, 2},
        // No scale: the parent's direction (0, 1) at unit length, y axis a quarter turn on; the
        // reflected parent flips the y axis to (1, 0) unless reflection is dropped too.
        InheritCase{SP_TRANSFORMMODE_NOSCALE, 1, 0, -1, 1, 0}, InheritCase{SP_TRANSFORMMODE_NOSCALE, -1, 0, 1, 1, 0},
        InheritCase{SP_TRANSFORMMODE_NOSCALEORREFLECTION, 1, 0, -1, 1, 0},
        InheritCase{SP_TRANSFORMMODE_NOSCALEORREFLECTION, -1, 0, -1, 1, 0}));

// Rotation 30 with shear (15, -20) puts the x axis at 45 and the y axis at 30 + 90 - 20 = 100;
// scales 2 and 3 are their lengths. The skeleton's position and scale come last.
TEST(SkeletonPose, RootRotationScaleShearAndSkeletonPlacement) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr, 4, 6, 30);
    root->scaleX = 2, root->scaleY = 3, root->shearX = 15, root->shearY = -20;
    handrig::Skeleton skeleton(spSkeleton_create(&rig.data));
    ASSERT_TRUE(skeleton);
    skeleton->x = 100, skeleton->y = 50, skeleton->scaleX = -1;
    spSkeleton_updateWorldTransform(skeleton.get());
    const spBone* bone = skeleton->bones[0];
    const float r45 = std::sqrt(2.0f) / 2;
    ExpectAxes(bone, -2 * r45, -3 * std::cos(100 * 3.14159265f / 180), 2 * r45, 3 * std::sin(100 * 3.14159265f / 180));
    EXPECT_NEAR(bone->worldX, 96, kNear);  // 100 + 4 * -1
    EXPECT_NEAR(bone->worldY, 56, kNear);
    ExpectAngle(spBone_getWorldRotationX(bone), 135);  // (-cos 45, sin 45)
    ExpectAngle(spBone_getWorldRotationY(bone), 80);   // mirrored 100
    EXPECT_NEAR(spBone_getWorldScaleX(bone), 2, kNear);
    EXPECT_NEAR(spBone_getWorldScaleY(bone), 3, kNear);
}

// With y down the root's y axis is flipped: a bone at y 10 lands at -10, turned 90 it points to -y.
TEST(SkeletonPose, YDownFlipsTheRootsYAxis) {
    struct Restore {
        ~Restore() { spBone_setYDown(0); }
    } restore;
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr, 0, 10, 90);
    rig.Bone("child", root, 5, 0);
    spBone_setYDown(1);
    EXPECT_EQ(spBone_isYDown(), 1);
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    const spBone* bone = skeleton->bones[0];
    EXPECT_NEAR(bone->worldY, -10, kNear);
    ExpectAxes(bone, 0, -1, -1, 0);  // x axis (0, -1); y axis (cos 180, -sin 180)
    EXPECT_NEAR(skeleton->bones[1]->worldX, 0, kNear);
    EXPECT_NEAR(skeleton->bones[1]->worldY, -15, kNear);
}

TEST(SkeletonPose, WorldAndLocalConversionsRoundTrip) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr, 10, 0, 90);
    spBoneData* odd = rig.Bone("odd", root, 3, -2, 37);
    odd->scaleX = -1.5f, odd->scaleY = 0.6f, odd->shearX = 12, odd->shearY = -25;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);

    // By hand: the root turned 90 at (10, 0) sees (10, 5) as 5 along its x axis.
    float lx = 0, ly = 0;
    spBone_worldToLocal(skeleton->bones[0], 10, 5, &lx, &ly);
    EXPECT_NEAR(lx, 5, kNear);
    EXPECT_NEAR(ly, 0, kNear);

    const spBone* bone = skeleton->bones[1];
    const float points[][2] = {{-7, 4}, {0, 0}, {123.5f, -88}};
    for (const auto& point : points) {
        float wx = 0, wy = 0;
        spBone_localToWorld(bone, point[0], point[1], &wx, &wy);
        spBone_worldToLocal(bone, wx, wy, &lx, &ly);
        EXPECT_NEAR(lx, point[0], 1e-3f);
        EXPECT_NEAR(ly, point[1], 1e-3f);
    }
    for (float rotation : {0.0f, 45.0f, -170.0f}) {
        ExpectAngle(spBone_localToWorldRotation(bone, spBone_worldToLocalRotation(bone, rotation)), rotation);
    }
    // The bone's own rotation value points along its world x axis.
    ExpectAngle(spBone_localToWorldRotation(bone, bone->rotation), spBone_getWorldRotationX(bone));
}

// Recovering the applied values from the world transform gives back the local values (the
// shear-free case decomposes uniquely), and posing with them gives the same world transform.
class AppliedRoundTrip : public testing::TestWithParam<spTransformMode> {};

TEST_P(AppliedRoundTrip, WorldTransformGivesBackTheLocalValues) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr, 2, 3, 15);
    spBoneData* parent = rig.Bone("parent", root, 4, 1, 40);
    parent->scaleX = 1.5f, parent->scaleY = -0.8f, parent->shearY = 12;
    spBoneData* child = rig.Bone("child", parent, 6, -2, 25);
    child->scaleX = 1.2f, child->scaleY = 0.7f, child->shearY = 10;
    child->transformMode = GetParam();
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spBone* bone = skeleton->bones[2];
    const spBone world = *bone;
    bone->ax = bone->ay = bone->arotation = bone->ashearY = 0;
    bone->ascaleX = bone->ascaleY = 1;
    spBone_updateAppliedTransform(bone);
    EXPECT_NEAR(bone->ax, 6, kNear);
    EXPECT_NEAR(bone->ay, -2, kNear);
    ExpectAngle(bone->arotation, 25);
    EXPECT_NEAR(bone->ascaleX, 1.2f, kNear);
    EXPECT_NEAR(bone->ascaleY, 0.7f, kNear);
    EXPECT_NEAR(bone->ashearX, 0, 1e-3f);
    ExpectAngle(bone->ashearY, 10);
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation, bone->ascaleX, bone->ascaleY,
                                    bone->ashearX, bone->ashearY);
    ExpectAxes(bone, world.a, world.b, world.c, world.d);
    EXPECT_NEAR(bone->worldX, world.worldX, kNear);
    EXPECT_NEAR(bone->worldY, world.worldY, kNear);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppliedRoundTrip,
                         testing::Values(SP_TRANSFORMMODE_NORMAL, SP_TRANSFORMMODE_ONLYTRANSLATION,
                                         SP_TRANSFORMMODE_NOROTATIONORREFLECTION, SP_TRANSFORMMODE_NOSCALE,
                                         SP_TRANSFORMMODE_NOSCALEORREFLECTION));

struct RegionCase {
    const char* what;
    float rotation, scaleX;
    float originalWidth, originalHeight, packedWidth, packedHeight, offsetX, offsetY;
    float corners[8];  // bottom-left, top-left, top-right, bottom-right
};

// A 20 x 10 region 5 right of its bone. Corners by hand: centred at (0, 0) they span -10..10 and
// -5..5, then the attachment's turn, scale and (5, 0).
class RegionCorners : public testing::TestWithParam<RegionCase> {};

TEST_P(RegionCorners, OffsetsPlaceTheCorners) {
    const RegionCase& param = GetParam();
    spRegionAttachment region;
    region.width = 20, region.height = 10, region.x = 5, region.rotation = param.rotation, region.scaleX = param.scaleX;
    region.regionOriginalWidth = param.originalWidth, region.regionOriginalHeight = param.originalHeight;
    region.regionWidth = param.packedWidth, region.regionHeight = param.packedHeight;
    region.regionOffsetX = param.offsetX, region.regionOffsetY = param.offsetY;
    spRegionAttachment_updateOffset(&region);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region.offset[i], param.corners[i], kNear) << param.what << " float " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCorners,
    testing::Values(
        RegionCase{"whole", 0, 1, 20, 10, 20, 10, 0, 0, {-5, -5, -5, 5, 15, 5, 15, -5}},
        // No atlas region: the attachment's own size.
        RegionCase{"no region", 0, 1, 0, 0, 0, 0, 0, 0, {-5, -5, -5, 5, 15, 5, 15, -5}},
        // Packed 10 x 4 of the 20 x 10 image, 2 in from the left and 3 up from the bottom:
        // x -10 + 2 .. -8 + 10, y -5 + 3 .. -2 + 4.
        RegionCase{"whitespace stripped", 0, 1, 20, 10, 10, 4, 2, 3, {-3, -2, -3, 2, 7, 2, 7, -2}},
        // An atlas image at twice the attachment's size: the same corners.
        RegionCase{"half-size image", 0, 1, 40, 20, 40, 20, 0, 0, {-5, -5, -5, 5, 15, 5, 15, -5}},
        RegionCase{"scaled x 2", 0, 2, 20, 10, 20, 10, 0, 0, {-15, -5, -15, 5, 25, 5, 25, -5}},
        // Turned 90: (x, y) -> (-y, x), then + (5, 0).
        RegionCase{"turned 90", 90, 1, 20, 10, 20, 10, 0, 0, {10, -10, 0, -10, 0, 10, 10, 10}}));

// The turned region's corners on a bone turned 90 at (100, 0): (x, y) -> (100 - y, x), written
// every fourth float from float 1.
TEST(SkeletonPose, RegionWorldVerticesOnABone) {
    Rig rig;
    rig.Bone("root", nullptr, 100, 0, 90);
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spRegionAttachment region;
    region.width = 20, region.height = 10, region.x = 5, region.rotation = 90;
    spRegionAttachment_updateOffset(&region);
    float out[17] = {};
    spRegionAttachment_computeWorldVertices(&region, skeleton->bones[0], out, 1, 4);
    const float expected[4][2] = {{110, 10}, {110, 0}, {90, 0}, {90, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[1 + i * 4], expected[i][0], kNear) << "corner " << i;
        EXPECT_NEAR(out[2 + i * 4], expected[i][1], kNear) << "corner " << i;
        EXPECT_EQ(out[3 + i * 4], 0) << "stride gap " << i;
    }
}

// Three bones: b0 at the origin, b1 at (10, 0), b2 at (0, 10) turned 90 (local (x, y) -> (-y, x)).
struct ThreeBones {
    Rig rig;
    spSlotData* slot;
    handrig::Skeleton skeleton;
    ThreeBones() {
        spBoneData* b0 = rig.Bone("b0", nullptr);
        rig.Bone("b1", b0, 10, 0);
        spBoneData* b2 = rig.Bone("b2", b0, 0, 10, 90);
        slot = rig.Slot("mesh", b2);
        skeleton = handrig::Pose(rig);
    }
};

TEST(SkeletonPose, MeshWeightedOnThreeBones) {
    ThreeBones rig;
    ASSERT_TRUE(rig.skeleton);
    spMeshAttachment mesh;
    mesh.type = SP_ATTACHMENT_MESH;
    // Vertex 0: b0 (1, 0) x .5 -> (1, 0); b1 (0, 0) x .25 -> (10, 0); b2 (1, 0) x .25 -> (0, 11):
    //   (0.5 + 2.5, 2.75) = (3, 2.75).
    // Vertex 1: b2 (2, 0) x 1 -> (0, 12).
    // Vertex 2: b1 (0, 4) x .5 -> (10, 4); b0 (2, 2) x .5 -> (2, 2): (6, 3).
    mesh.bones = {3, 0, 1, 2, 1, 2, 2, 1, 0};
    mesh.vertices = {1, 0, .5f, 0, 0, .25f, 1, 0, .25f, 2, 0, 1, 0, 4, .5f, 2, 2, .5f};
    mesh.worldVerticesLength = 6;
    spSlot* slot = rig.skeleton->slots[0];
    float out[6] = {};
    spVertexAttachment_computeWorldVertices(&mesh, slot, 0, 6, out, 0, 2);
    const float all[6] = {3, 2.75f, 0, 12, 6, 3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], all[i], kNear) << i;

    // From vertex 1 on: the bone lists of vertex 0 are skipped.
    float tail[4] = {};
    spVertexAttachment_computeWorldVertices(&mesh, slot, 2, 4, tail, 0, 2);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(tail[i], all[2 + i], kNear) << i;

    // Deform offsets go per (vertex, bone) pair: pair 3 is vertex 1's (2, 0) on b2, moved to (4, 0) -> (0, 14).
    slot->deform.assign(12, 0.0f);
    slot->deform[6] = 2;
    spVertexAttachment_computeWorldVertices(&mesh, slot, 2, 2, tail, 0, 2);
    EXPECT_NEAR(tail[0], 0, kNear);
    EXPECT_NEAR(tail[1], 14, kNear);
}

TEST(SkeletonPose, UnweightedVerticesTakeTheDeform) {
    ThreeBones rig;
    ASSERT_TRUE(rig.skeleton);
    spBoundingBoxAttachment box;
    box.type = SP_ATTACHMENT_BOUNDING_BOX;
    box.vertices = {1, 0, 0, 1};  // on b2: (0, 11) and (-1, 10)
    box.worldVerticesLength = 4;
    spSlot* slot = rig.skeleton->slots[0];
    float out[4] = {};
    spVertexAttachment_computeWorldVertices(&box, slot, 0, 4, out, 0, 2);
    const float plain[4] = {0, 11, -1, 10};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], plain[i], kNear) << i;
    slot->deform = {2, 0, 0, 2};  // the deform replaces the vertices: (0, 12) and (-2, 10)
    spVertexAttachment_computeWorldVertices(&box, slot, 0, 4, out, 0, 2);
    const float deformed[4] = {0, 12, -2, 10};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], deformed[i], kNear) << i;
}

// Vertex data that does not match its bones (from a damaged file or a deform of another length)
// gives zeros where it falls short, never a read past it.
TEST(SkeletonPose, ShortOrStrayVertexDataGivesZeros) {
    ThreeBones rig;
    ASSERT_TRUE(rig.skeleton);
    spSlot* slot = rig.skeleton->slots[0];
    spMeshAttachment mesh;
    mesh.type = SP_ATTACHMENT_MESH;
    // Vertex 0: b1 (1, 1) x 1 -> (11, 1) and a bone 99 that is not there; vertex 1: bone -3;
    // vertex 2: a count running past the list.
    mesh.bones = {2, 1, 99, 1, -3, 5};
    mesh.vertices = {1, 1, 1, 4, 4, 1, 7, 7, 1};
    float out[8];
    std::fill(out, out + 8, -1.0f);
    slot->deform = {0, 0};  // shorter than the pairs: only pair 0 takes it
    spVertexAttachment_computeWorldVertices(&mesh, slot, 0, 8, out, 0, 2);
    const float weighted[8] = {11, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], weighted[i]) << i;

    spBoundingBoxAttachment box;
    box.type = SP_ATTACHMENT_BOUNDING_BOX;
    box.vertices = {1, 0, 0, 1, 5};
    slot->deform.clear();
    std::fill(out, out + 8, -1.0f);
    spVertexAttachment_computeWorldVertices(&box, slot, 2, 6, out, 0, 2);  // from vertex 1: (0, 1) -> (-1, 10)
    const float plain[6] = {-1, 10, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], plain[i], kNear) << i;
}

// (3, 0) on b2 -> (0, 13); its 45 on a bone pointing at 90 points at 135.
TEST(SkeletonPose, PointOnABone) {
    ThreeBones rig;
    ASSERT_TRUE(rig.skeleton);
    spPointAttachment point;
    point.x = 3, point.rotation = 45;
    float x = 0, y = 0;
    spPointAttachment_computeWorldPosition(&point, rig.skeleton->bones[2], &x, &y);
    EXPECT_NEAR(x, 0, kNear);
    EXPECT_NEAR(y, 13, kNear);
    ExpectAngle(spPointAttachment_computeWorldRotation(&point, rig.skeleton->bones[2]), 135);
}

bool InCache(const spSkeleton* skeleton, const void* object) {
    for (const spUpdate& update : skeleton->updateCache) {
        if (update.object == object) return true;
    }
    return false;
}

// A bone the skin needs (and its skin-only parent) is posed only while that skin is shown, and so
// are the constraints the skin lists.
TEST(SkeletonPose, SkinRequiredBonesAndConstraintsFollowTheSkin) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spBoneData* capeRoot = rig.Bone("capeRoot", root, 0, 0, 0, 10);
    capeRoot->skinRequired = true;
    spBoneData* cape = rig.Bone("cape", capeRoot, 10, 0, 0, 10);
    cape->skinRequired = true;
    spBoneData* aim = rig.Bone("aim", root, 0, 10);
    spIkConstraintData* ik = rig.Ik("capeAim", {cape}, aim);
    ik->skinRequired = true;
    rig.Ik("followsCape", {aim}, cape, 1);  // targets a skin-only bone
    spSkin* hero = rig.Skin("hero");
    hero->bones = {cape};
    hero->ikConstraints = {ik};
    rig.Skin("plain");

    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spBone* capeBone = spSkeleton_findBone(skeleton.get(), "cape");
    spBone* capeRootBone = spSkeleton_findBone(skeleton.get(), "capeRoot");
    ASSERT_TRUE(capeBone && capeRootBone);
    spIkConstraint* capeAim = spSkeleton_findIkConstraint(skeleton.get(), "capeAim");
    spIkConstraint* followsCape = spSkeleton_findIkConstraint(skeleton.get(), "followsCape");
    ASSERT_TRUE(capeAim && followsCape);
    EXPECT_FALSE(capeBone->active);
    EXPECT_FALSE(capeRootBone->active);
    EXPECT_FALSE(capeAim->active);
    EXPECT_FALSE(followsCape->active);
    EXPECT_FALSE(InCache(skeleton.get(), capeBone));
    EXPECT_FALSE(InCache(skeleton.get(), capeAim));

    ASSERT_EQ(spSkeleton_setSkinByName(skeleton.get(), "hero"), 1);
    EXPECT_TRUE(capeBone->active);
    EXPECT_TRUE(capeRootBone->active);  // the parent of a needed bone is needed too
    EXPECT_TRUE(capeAim->active);
    EXPECT_TRUE(followsCape->active);
    EXPECT_TRUE(InCache(skeleton.get(), capeBone));
    EXPECT_TRUE(InCache(skeleton.get(), capeAim));

    ASSERT_EQ(spSkeleton_setSkinByName(skeleton.get(), "plain"), 1);
    EXPECT_FALSE(capeBone->active);
    EXPECT_FALSE(capeAim->active);
    EXPECT_FALSE(InCache(skeleton.get(), capeBone));
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton.get(), "missing"), 0);
    EXPECT_EQ(skeleton->skin, rig.data.skins[1]);
}

// The first skin fills slots from their setup attachment names; a later one replaces only what
// the old skin was showing; no skin leaves the attachments as they are.
TEST(SkeletonPose, SetSkinSwitchesAttachments) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr);
    spSlotData* hand = rig.Slot("hand", root, "weapon");
    spSlotData* head = rig.Slot("head", root, "hat");
    spSlotData* back = rig.Slot("back", root);
    spSkin* base = rig.Skin("default", true);
    auto* shield = rig.Attach<spRegionAttachment>(base, hand, "shield");
    auto* hood = rig.Attach<spRegionAttachment>(base, head, "hat");
    spSkin* knight = rig.Skin("knight");
    auto* sword = rig.Attach<spRegionAttachment>(knight, hand, "weapon");
    auto* cape = rig.Attach<spRegionAttachment>(knight, back, "cape");
    spSkin* archer = rig.Skin("archer");
    auto* bow = rig.Attach<spRegionAttachment>(archer, hand, "weapon");
    auto* quiver = rig.Attach<spRegionAttachment>(archer, back, "cape");

    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spSlot* handSlot = skeleton->slots[0];
    spSlot* headSlot = skeleton->slots[1];
    spSlot* backSlot = skeleton->slots[2];
    EXPECT_EQ(handSlot->attachment, nullptr);  // "weapon" is in no shown skin yet
    EXPECT_EQ(headSlot->attachment, hood);     // the default skin answers

    spSkeleton_setSkin(skeleton.get(), knight);
    EXPECT_EQ(handSlot->attachment, sword);
    EXPECT_EQ(backSlot->attachment, nullptr);  // no setup name: left empty
    ASSERT_EQ(spSkeleton_setAttachment(skeleton.get(), "back", "cape"), 1);
    EXPECT_EQ(backSlot->attachment, cape);

    spSkeleton_setSkin(skeleton.get(), archer);
    EXPECT_EQ(handSlot->attachment, bow);
    EXPECT_EQ(backSlot->attachment, quiver);
    EXPECT_EQ(headSlot->attachment, hood);  // not the old skin's: kept

    ASSERT_EQ(spSkeleton_setAttachment(skeleton.get(), "hand", "shield"), 1);  // from the default skin
    EXPECT_EQ(handSlot->attachment, shield);
    spSkeleton_setSkin(skeleton.get(), knight);
    EXPECT_EQ(handSlot->attachment, shield);  // the default skin's attachment stays
    EXPECT_EQ(backSlot->attachment, cape);

    spSkeleton_setSkin(skeleton.get(), nullptr);
    EXPECT_EQ(backSlot->attachment, cape);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "back", "cape"), 0);  // only the knight had it
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "nowhere", "cape"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "back", nullptr), 1);
    EXPECT_EQ(backSlot->attachment, nullptr);
}

// Changing attachment drops the slot's deform unless both take their deform keys from one source.
TEST(SkeletonPose, SlotAttachmentKeepsASharedDeform) {
    Rig rig;
    spSlotData* slotData = rig.Slot("s", rig.Bone("root", nullptr));
    auto* parent = rig.Attach<spMeshAttachment>(nullptr, slotData, "parent");
    auto* linked = rig.Attach<spMeshAttachment>(nullptr, slotData, "linked");
    auto* other = rig.Attach<spMeshAttachment>(nullptr, slotData, "other");
    parent->deformAttachment = parent;
    linked->deformAttachment = parent;
    other->deformAttachment = other;
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spSlot* slot = skeleton->slots[0];
    spSlot_setAttachment(slot, parent);
    slot->deform = {1, 2};
    spSlot_setAttachment(slot, linked);
    EXPECT_EQ(slot->deform.size(), 2u);
    spSlot_setAttachment(slot, other);
    EXPECT_TRUE(slot->deform.empty());
}

TEST(SkeletonPose, SetupPoseRestoresBonesSlotsAndDrawOrder) {
    Rig rig;
    spBoneData* root = rig.Bone("root", nullptr, 1, 2, 30);
    spSlotData* a = rig.Slot("a", root, "pic");
    a->color = {0.5f, 0.25f, 1, 0.75f};
    rig.Slot("b", root);
    auto* pic = rig.Attach<spRegionAttachment>(rig.Skin("default", true), a, "pic");
    handrig::Skeleton skeleton = handrig::Pose(rig);
    ASSERT_TRUE(skeleton);
    spBone* bone = skeleton->bones[0];
    spSlot* slot = skeleton->slots[0];
    EXPECT_EQ(slot->attachment, pic);
    bone->x = 9, bone->rotation = 0, bone->scaleY = 4;
    slot->color = {};
    spSlot_setAttachment(slot, nullptr);
    std::swap(skeleton->drawOrder[0], skeleton->drawOrder[1]);
    spSkeleton_setToSetupPose(skeleton.get());
    EXPECT_EQ(bone->x, 1);
    EXPECT_EQ(bone->rotation, 30);
    EXPECT_EQ(bone->scaleY, 1);
    EXPECT_EQ(slot->color.g, 0.25f);
    EXPECT_EQ(slot->attachment, pic);
    EXPECT_EQ(skeleton->drawOrder[0], slot);
}

// Data whose references do not hold together makes no skeleton.
TEST(SkeletonPose, InconsistentDataMakesNoSkeleton) {
    struct Case {
        const char* what;
        void (*spoil)(Rig&);
    };
    const Case cases[] = {
        {"parent after child", [](Rig& rig) { rig.data.bones[1]->parent = rig.data.bones[2]; }},
        {"parent from elsewhere", [](Rig& rig) {
             static spBoneData stray;
             rig.data.bones[1]->parent = &stray;
         }},
        {"index out of place", [](Rig& rig) { rig.data.bones[2]->index = 7; }},
        {"slot on a stray bone", [](Rig& rig) { rig.data.slots[0]->boneData = nullptr; }},
        {"three-bone IK", [](Rig& rig) { rig.data.ikConstraints[0]->bones.push_back(rig.data.bones[0]); }},
        {"IK without target", [](Rig& rig) { rig.data.ikConstraints[0]->target = nullptr; }},
        {"path on a stray slot", [](Rig& rig) { rig.data.pathConstraints[0]->target = nullptr; }},
    };
    for (const Case& c : cases) {
        Rig rig;
        spBoneData* root = rig.Bone("root", nullptr);
        spBoneData* arm = rig.Bone("arm", root);
        spBoneData* hand = rig.Bone("hand", arm);
        spSlotData* slot = rig.Slot("s", hand);
        rig.Ik("ik", {arm, hand}, root);
        rig.Path("path", {arm}, slot);
        ASSERT_TRUE(handrig::Pose(rig)) << c.what;
        c.spoil(rig);
        EXPECT_FALSE(handrig::Pose(rig)) << c.what;
    }
}

// A rig read from JSON poses the same way: load-arm.json's "upper" (at (1, 2), turned 30, x scale
// 2) has its tip at (1, 2) + 10 x 2 x (cos 30, sin 30) = (18.3205, 12) with its IK mixed out;
// "lower" needs the "armoured" skin, whose "upper" attachment then replaces the default one.
TEST(SkeletonPose, JsonRigPosesAndSwitchesSkin) {
    const std::string atlasText = ReadRigFile("load-arm.atlas");
    const std::string json = ReadRigFile("load-arm.json");
    spAtlas* atlas = spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
    ASSERT_TRUE(atlas);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    spSkeletonData* data = spSkeletonJson_readSkeletonDataWithLength(reader, json.data(), json.size());
    ASSERT_TRUE(data) << reader->error;
    handrig::Skeleton skeleton(spSkeleton_create(data));
    ASSERT_TRUE(skeleton);
    spIkConstraint* reach = spSkeleton_findIkConstraint(skeleton.get(), "reach");
    ASSERT_TRUE(reach);
    reach->mix = 0;
    spSkeleton_updateWorldTransform(skeleton.get());
    float tipX = 0, tipY = 0;
    handrig::Tip(spSkeleton_findBone(skeleton.get(), "upper"), &tipX, &tipY);
    EXPECT_NEAR(tipX, 18.3205f, kNear);
    EXPECT_NEAR(tipY, 12, kNear);
    spBone* lower = spSkeleton_findBone(skeleton.get(), "lower");
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->active);
    spSlot* upperSlot = spSkeleton_findSlot(skeleton.get(), "upper");
    const spAttachment* plain = upperSlot->attachment;
    ASSERT_TRUE(plain);

    ASSERT_EQ(spSkeleton_setSkinByName(skeleton.get(), "armoured"), 1);
    EXPECT_TRUE(lower->active);
    EXPECT_NE(upperSlot->attachment, plain);
    EXPECT_EQ(upperSlot->attachment, spSkin_getAttachment(skeleton->skin, upperSlot->data->index, "upper"));

    skeleton.reset();
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

}  // namespace posetest
