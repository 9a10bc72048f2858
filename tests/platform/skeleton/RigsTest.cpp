// Whole rigs read from the hand-written files in rigs/ and posed. Each expected number says where
// it comes from: worked by hand (the comment shows how) or printed by rigs/expected.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"

namespace {

constexpr float kRigsTestTolerance = 1e-3f;

std::string rigsTestRead(const std::string& name) {
    std::ifstream in(std::string(SKELETON_RIGS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A rig read through the atlas and the JSON reader, posed by one animation state.
struct RigsTestRig {
    spAtlas* atlas = nullptr;
    spSkeletonJson* json = nullptr;
    spSkeletonData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    spAnimationStateData* stateData = nullptr;
    spAnimationState* state = nullptr;
    std::vector<std::string> firedEvents;  // "name int float string @time" per keyed event

    explicit RigsTestRig(const char* file) {
        // No textures: the rigs are only posed here.
        spAtlas_setTextureHooks(spAtlasTextureHooks{});
        std::string atlasText = rigsTestRead("rig.atlas");
        atlas = spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
        if (!atlas) return;
        json = spSkeletonJson_create(atlas);
        std::string text = rigsTestRead(file);
        data = spSkeletonJson_readSkeletonDataWithLength(json, text.data(), text.size());
        if (!data) return;
        skeleton = spSkeleton_create(data);
        stateData = spAnimationStateData_create(data);
        state = spAnimationState_create(stateData);
        state->userData = this;
        state->listener = [](spAnimationState* s, spEventType type, spTrackEntry*, spEvent* event) {
            if (type != SP_ANIMATION_EVENT || !event || !event->data) return;
            std::ostringstream line;
            line << event->data->name << " " << event->intValue << " " << event->floatValue << " "
                 << event->stringValue << " @" << event->time;
            static_cast<RigsTestRig*>(s->userData)->firedEvents.push_back(line.str());
        };
        spSkeleton_setToSetupPose(skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }
    ~RigsTestRig() {
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(stateData);
        spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(atlas);
    }
    bool ok() const { return skeleton && state; }
    std::string error() const {
        if (!atlas) return "the atlas was refused";
        if (!data) return json->error;
        return "no skeleton or animation state was made";
    }

    // Plays the animation from its start for `seconds` and poses the skeleton.
    void pose(const char* animation, float seconds) {
        spSkeleton_setToSetupPose(skeleton);
        spAnimationState_setAnimationByName(state, 0, animation, 0);
        advance(seconds);
    }
    void advance(float seconds) {
        spAnimationState_update(state, seconds);
        spAnimationState_apply(state, skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }
    spBone* bone(const char* name) const { return spSkeleton_findBone(skeleton, name); }
    spSlot* slot(const char* name) const { return spSkeleton_findSlot(skeleton, name); }
};

#define RIGS_TEST_LOAD(rig, file) \
    RigsTestRig rig(file);        \
    ASSERT_TRUE(rig.ok()) << file << ": " << rig.error()

void rigsTestExpectBoneAt(const spBone* bone, float x, float y, float rotation) {
    ASSERT_NE(bone, nullptr);
    EXPECT_NEAR(bone->worldX, x, kRigsTestTolerance) << bone->data->name;
    EXPECT_NEAR(bone->worldY, y, kRigsTestTolerance) << bone->data->name;
    EXPECT_NEAR(spBone_getWorldRotationX(bone), rotation, kRigsTestTolerance) << bone->data->name;
}

// The box around a region's four world corners: left, bottom, right, top.
std::vector<float> rigsTestRegionBox(spSlot* slot) {
    auto* region = static_cast<spRegionAttachment*>(slot->attachment);
    float corners[8];
    spRegionAttachment_computeWorldVertices(region, slot->bone, corners, 0, 2);
    std::vector<float> box = {corners[0], corners[1], corners[0], corners[1]};
    for (int i = 2; i < 8; i += 2) {
        box[0] = std::min(box[0], corners[i]);
        box[1] = std::min(box[1], corners[i + 1]);
        box[2] = std::max(box[2], corners[i]);
        box[3] = std::max(box[3], corners[i + 1]);
    }
    return box;
}

void rigsTestExpectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) EXPECT_NEAR(actual[i], expected[i], kRigsTestTolerance) << "float " << i;
}

// The world y axis flipped for as long as it lives.
struct RigsTestYDown {
    RigsTestYDown() { spBone_setYDown(1); }
    ~RigsTestYDown() { spBone_setYDown(0); }
};

TEST(SkeletonRigs, TwoBoneArm) {
    RIGS_TEST_LOAD(rig, "arm.json");
    // By hand: upper stands at the origin turned 90; lower sits at its tip (0, 30), turned back
    // to 0.
    rigsTestExpectBoneAt(rig.bone("upper"), 0, 0, 90);
    rigsTestExpectBoneAt(rig.bone("lower"), 0, 30, 0);
    // By hand: lower's region is 32 x 8 centred 10 along the bone: x -6..26, y 26..34; upper's,
    // centred 15 along a bone pointing up: x -4..4, y -1..31.
    rigsTestExpectNear(rigsTestRegionBox(rig.slot("lower")), {-6, 26, 26, 34});
    rigsTestExpectNear(rigsTestRegionBox(rig.slot("upper")), {-4, -1, 4, 31});
    // By hand: the hit box 0..30 x -4..4 along upper, turned 90: (x, y) -> (-y, x).
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, rig.skeleton, 1);
    ASSERT_EQ(bounds->count, 1);
    rigsTestExpectNear(bounds->polygons[0]->vertices, {4, 0, 4, 30, -4, 30, -4, 0});
    spSkeletonBounds_dispose(bounds);
    // The hand swaps in for the lower arm: the square's region, 8 x 8 centred 20 along lower.
    ASSERT_TRUE(spSkeleton_setAttachment(rig.skeleton, "lower", "hand"));
    EXPECT_EQ(rig.slot("lower")->attachment->name, "hand");
    rigsTestExpectNear(rigsTestRegionBox(rig.slot("lower")), {16, 26, 24, 34});

    // expected.py (arm wave 0.5s): upper turned 135, lower at (-21.2132, 21.2132) turned 45, its tip
    // at (-7.0711, 35.3553).
    rig.pose("wave", 0.5f);
    EXPECT_NEAR(spBone_getWorldRotationX(rig.bone("upper")), 135, kRigsTestTolerance);
    rigsTestExpectBoneAt(rig.bone("lower"), -21.2132f, 21.2132f, 45);
    float tipX, tipY;
    spBone_localToWorld(rig.bone("lower"), 20, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, -7.0711f, kRigsTestTolerance);
    EXPECT_NEAR(tipY, 35.3553f, kRigsTestTolerance);

    // By hand: y down mirrors the setup pose in x's axis: lower at (0, -30), upper turned -90.
    RigsTestYDown yDown;
    spSkeleton_setToSetupPose(rig.skeleton);
    spSkeleton_updateWorldTransform(rig.skeleton);
    rigsTestExpectBoneAt(rig.bone("upper"), 0, 0, -90);
    rigsTestExpectBoneAt(rig.bone("lower"), 0, -30, 0);
}

TEST(SkeletonRigs, MeshWeightedOnThreeBones) {
    RIGS_TEST_LOAD(rig, "mesh.json");
    spSlot* slot = rig.slot("skin");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->attachment, nullptr);
    ASSERT_EQ(slot->attachment->type, SP_ATTACHMENT_MESH);
    auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
    ASSERT_EQ(mesh->worldVerticesLength, 8);
    EXPECT_EQ(mesh->triangles, (std::vector<unsigned short>{0, 1, 2, 2, 3, 0}));
    std::vector<float> world(8);
    // By hand: in the setup pose every bone's placement of its local point lands on the same
    // spot, the rectangle (0,-5) (20,-5) (20,5) (0,5).
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, 8, world.data(), 0, 2);
    rigsTestExpectNear(world, {0, -5, 20, -5, 20, 5, 0, 5});
    // expected.py (mesh lift): a turned 90 and c raised by 10 pull the weighted vertices apart.
    rig.pose("lift", 0);
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, 8, world.data(), 0, 2);
    rigsTestExpectNear(world, {5, 0, 20, 0, 13.75f, 13.75f, -5, 0});
}

TEST(SkeletonRigs, InverseKinematics) {
    RIGS_TEST_LOAD(rig, "ik.json");
    // expected.py (ik setup): a 30-40-50 triangle; bending positively puts the elbow below the
    // line to the target and the tip on the target (50, 0).
    EXPECT_NEAR(spBone_getWorldRotationX(rig.bone("upper")), -53.1301f, kRigsTestTolerance);
    rigsTestExpectBoneAt(rig.bone("lower"), 18, -24, 36.8699f);
    float tipX, tipY;
    spBone_localToWorld(rig.bone("lower"), 40, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, 50, kRigsTestTolerance);
    EXPECT_NEAR(tipY, 0, kRigsTestTolerance);
    // expected.py (ik look): one bone at (0, -50) aiming at (10, -40) turns 45.
    rigsTestExpectBoneAt(rig.bone("pointer"), 0, -50, 45);

    // expected.py (ik setup, bend -1): the elbow mirrored above the line.
    spIkConstraint* reach = spSkeleton_findIkConstraint(rig.skeleton, "reach");
    ASSERT_NE(reach, nullptr);
    reach->bendDirection = -1;
    spSkeleton_updateWorldTransform(rig.skeleton);
    rigsTestExpectBoneAt(rig.bone("lower"), 18, 24, -36.8699f);

    // expected.py (ik lower-target): the target keyed to (30, 0); the tip follows it.
    rig.pose("lower-target", 0);
    EXPECT_EQ(reach->bendDirection, 1);
    rigsTestExpectBoneAt(rig.bone("target"), 30, 0, 0);
    EXPECT_NEAR(rig.bone("lower")->worldX, 3.3333f, kRigsTestTolerance);
    EXPECT_NEAR(rig.bone("lower")->worldY, -29.8142f, kRigsTestTolerance);
    spBone_localToWorld(rig.bone("lower"), 40, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, 30, kRigsTestTolerance);
    EXPECT_NEAR(tipY, 0, kRigsTestTolerance);
}

TEST(SkeletonRigs, TransformConstraint) {
    RIGS_TEST_LOAD(rig, "transform.json");
    // expected.py (transform setup): the source's point (5, 0) in full, half of its turn + 15.
    rigsTestExpectBoneAt(rig.bone("source"), 10, 20, 30);
    rigsTestExpectBoneAt(rig.bone("follower"), 14.3301f, 22.5f, 22.5f);
    // expected.py (transform turn): the source keyed to 90.
    rig.pose("turn", 0);
    rigsTestExpectBoneAt(rig.bone("follower"), 10, 25, 52.5f);
}

TEST(SkeletonRigs, PathConstraint) {
    RIGS_TEST_LOAD(rig, "path.json");
    // expected.py (path setup): halfway along the diagonal, the trailer a bone length further.
    rigsTestExpectBoneAt(rig.bone("rider"), 15, 15, 45);
    rigsTestExpectBoneAt(rig.bone("trailer"), 22.0711f, 22.0711f, 45);
    // expected.py (path start): the position keyed to 0.
    rig.pose("start", 0);
    rigsTestExpectBoneAt(rig.bone("rider"), 0, 0, 45);
    rigsTestExpectBoneAt(rig.bone("trailer"), 7.0711f, 7.0711f, 45);
}

TEST(SkeletonRigs, BoundingBoxes) {
    RIGS_TEST_LOAD(rig, "bbox.json");
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, rig.skeleton, 1);
    // By hand: the body box x -10..10, y 0..40 on the root; the head's triangle (0,-5) (10,0)
    // (0,5) on a bone at (0, 40) turned 90 becomes (5,40) (0,50) (-5,40). The picture is no box.
    ASSERT_EQ(bounds->count, 2);
    EXPECT_EQ(bounds->boundingBoxes[0]->name, "body");
    EXPECT_EQ(bounds->boundingBoxes[1]->name, "head");
    rigsTestExpectNear(bounds->polygons[1]->vertices, {5, 40, 0, 50, -5, 40});
    rigsTestExpectNear({bounds->minX, bounds->minY, bounds->maxX, bounds->maxY}, {-10, 0, 10, 50});
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 0, 20), bounds->boundingBoxes[0]);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 0, 45), bounds->boundingBoxes[1]);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 6, 41), nullptr);
    EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, -20, 45, 20, 45), bounds->boundingBoxes[1]);

    // By hand: nodding turns the head back to 0: (0,35) (10,40) (0,45), which holds (6, 41).
    rig.pose("nod", 0);
    spSkeletonBounds_update(bounds, rig.skeleton, 1);
    rigsTestExpectNear(bounds->polygons[1]->vertices, {0, 35, 10, 40, 0, 45});
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 6, 41), bounds->boundingBoxes[1]);
    spSkeletonBounds_dispose(bounds);
}

// Slots drawn in order through the clipper as a renderer does: the clip slot starts it, the
// inner square is cut to the L, the clip ends at the inner slot and the outer square is whole.
TEST(SkeletonRigs, ClippingSlot) {
    RIGS_TEST_LOAD(rig, "clip.json");
    spSkeletonClipping* clipping = spSkeletonClipping_create();
    const unsigned short quad[] = {0, 1, 2, 2, 3, 0};
    std::vector<float> innerArea, outerArea;
    for (spSlot* slot : rig.skeleton->drawOrder) {
        spAttachment* attachment = slot->attachment;
        ASSERT_NE(attachment, nullptr) << slot->data->name;
        if (attachment->type == SP_ATTACHMENT_CLIPPING) {
            EXPECT_GE(spSkeletonClipping_clipStart(clipping, slot, static_cast<spClippingAttachment*>(attachment)), 1);
            continue;
        }
        ASSERT_EQ(attachment->type, SP_ATTACHMENT_REGION);
        auto* region = static_cast<spRegionAttachment*>(attachment);
        float corners[8];
        spRegionAttachment_computeWorldVertices(region, slot->bone, corners, 0, 2);
        // By hand: rig.atlas puts "square" at (0, 32) 32 x 32 on the 64 x 64 page: u 0..0.5, v 0.5..1.
        float uMin = 1, uMax = 0, vMin = 1, vMax = 0;
        for (int i = 0; i < 8; i += 2) {
            uMin = std::min(uMin, region->uvs[i]), uMax = std::max(uMax, region->uvs[i]);
            vMin = std::min(vMin, region->uvs[i + 1]), vMax = std::max(vMax, region->uvs[i + 1]);
        }
        EXPECT_NEAR(uMin, 0, 1e-6f);
        EXPECT_NEAR(uMax, 0.5f, 1e-6f);
        EXPECT_NEAR(vMin, 0.5f, 1e-6f);
        EXPECT_NEAR(vMax, 1, 1e-6f);

        const bool clipped = spSkeletonClipping_isClipping(clipping);
        EXPECT_EQ(clipped, slot->data->name == "inner") << slot->data->name;
        const float* vertices = corners;
        const float* uvs = region->uvs;
        const unsigned short* triangles = quad;
        int triangleCount = 6;
        if (clipped) {
            spSkeletonClipping_clipTriangles(clipping, corners, 8, quad, 6, region->uvs, 2);
            vertices = clipping->clippedVertices.data();
            uvs = clipping->clippedUVs.data();
            triangles = clipping->clippedTriangles.data();
            triangleCount = static_cast<int>(clipping->clippedTriangles.size());
        }
        float area = 0;
        for (int t = 0; t < triangleCount; t += 3) {
            const float* a = vertices + triangles[t] * 2;
            const float* b = vertices + triangles[t + 1] * 2;
            const float* c = vertices + triangles[t + 2] * 2;
            area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        }
        // Every vertex keeps the square's mapping: u runs with x over -16..16, v against y.
        int count = clipped ? static_cast<int>(clipping->clippedVertices.size()) : 8;
        for (int i = 0; i < count; i += 2) {
            EXPECT_NEAR(uvs[i], (vertices[i] + 16) / 32 * 0.5f, 1e-5f);
            EXPECT_NEAR(uvs[i + 1], 0.5f + (16 - vertices[i + 1]) / 32 * 0.5f, 1e-5f);
        }
        (clipped ? innerArea : outerArea).push_back(area);
        spSkeletonClipping_clipEnd(clipping, slot);
    }
    spSkeletonClipping_clipEnd2(clipping);
    // By hand: the L (0,0) (20,0) (20,10) (10,10) (10,20) (0,20) inside the square -16..16:
    // 16 x 10 along the bottom and 10 x 6 above it, 220. The outer square is whole, 32 x 32.
    ASSERT_EQ(innerArea.size(), 1u);
    ASSERT_EQ(outerArea.size(), 1u);
    EXPECT_NEAR(innerArea[0], 220, kRigsTestTolerance);
    EXPECT_NEAR(outerArea[0], 1024, kRigsTestTolerance);
    spSkeletonClipping_dispose(clipping);
}

TEST(SkeletonRigs, EventKeyedAtHalfASecond) {
    RIGS_TEST_LOAD(rig, "events.json");
    spAnimationState_setAnimationByName(rig.state, 0, "beat", 1);
    rig.advance(0.4f);
    EXPECT_TRUE(rig.firedEvents.empty());
    // The key gives the int and the string; the float comes from the event's setup values.
    rig.advance(0.2f);
    EXPECT_EQ(rig.firedEvents, (std::vector<std::string>{"hit 3 0.25 half @0.5"}));
    // Going back fires nothing; going forward over the key again fires it again.
    rig.advance(-0.3f);
    EXPECT_EQ(rig.firedEvents.size(), 1u);
    rig.advance(0.4f);
    EXPECT_EQ(rig.firedEvents.size(), 2u);
    // Looping: from 0.7 over the end to 1.6 passes the key once more, in the second loop.
    rig.advance(0.9f);
    EXPECT_EQ(rig.firedEvents.size(), 3u);
}

}  // namespace
