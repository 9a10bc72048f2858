// Instance boxes and shape tests over tests/collision/shapes, built by wadtool:
// spr_box (32 x 32, margins 0..31, origin 0, rectangle), spr_corner (10 x 4, precise, only its
// bottom-right pixel solid), spr_turned (32 x 32, origin at the centre, rotated rectangle) and
// spr_ring (8 x 8, 3 frames sharing one precise mask, a one-pixel frame), each the sprite of an
// object; obj_bare has none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FileEnvironment.h"
#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "sprites/SpriteComponent.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

enum : int32_t { kBox = 0, kBare = 1, kCorner = 2, kTurned = 3, kRing = 4 };
enum : int32_t { kSprBox = 0, kSprCorner = 1, kSprTurned = 2, kSprRing = 3 };

class ShapesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(SHAPES_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
};
[[maybe_unused]] ::testing::Environment* const gShapes = twtest::AddFileEnvironment(__FILE__, new ShapesEnvironment);

class ShapeTest : public ::testing::Test {
protected:
    CInstance* Spawn(int32_t objectIndex, float x, float y) {
        CObjectTW* object = FindObjectByIndex(objectIndex);
        EXPECT_NE(object, nullptr);
        CInstance* instance = object->CreateInstance();
        RunInstanceCreatedHooks(instance);
        instance->SetPosition(x, y);
        spawned_.push_back(instance);
        return instance;
    }
    static InstanceCollisionComponent* C(CInstance* instance) { return GetInstanceCollisionComponent(instance); }
    static std::vector<int32_t> Box(CInstance* instance) {
        int32_t box[4];
        C(instance)->GetBBox(box);
        return {box[0], box[1], box[2], box[3]};
    }
    static void SetMarks(int32_t objectIndex, uint32_t flags, uint32_t solid) {
        ObjectCollisionComponent* marks = GetObjectCollisionComponent(FindObjectByIndex(objectIndex));
        ASSERT_NE(marks, nullptr);
        marks->flags = flags;
        marks->solid = solid;
    }
    // Loading marks every object; each test sets the marks it needs.
    void SetUp() override {
        for (int32_t i = kBox; i <= kRing; ++i) SetMarks(i, 0, 0);
    }
    void TearDown() override {
        for (CInstance* instance : spawned_) {
            instance->OnRemove();
            instance->Unlink();
        }
        for (int32_t i = kBox; i <= kRing; ++i) SetMarks(i, 0, 0);
        CollisionCompatibility = false;
        ChangedInstances.clear();
    }
    std::vector<CInstance*> spawned_;
};

// ---- boxes ----

TEST_F(ShapeTest, BoxesFollowTheMaskOriginScaleAndAngle) {
    CInstance* a = Spawn(kBox, 100.9f, 50.0f);
    EXPECT_EQ(Box(a), (std::vector<int32_t>{100, 50, 131, 81}));
    EXPECT_EQ(C(a)->precise, 0);

    a->SetImageXScale(-1.0f);
    EXPECT_EQ(Box(a), (std::vector<int32_t>{68, 50, 99, 81}));

    CInstance* b = Spawn(kBox, 100.0f, 50.0f);
    b->SetImageAngle(90.0f);
    EXPECT_EQ(Box(b), (std::vector<int32_t>{100, 18, 131, 49}));

    // A spriteless instance is a point at its truncated position, not precise.
    CInstance* bare = Spawn(kBare, 10.7f, -3.2f);
    EXPECT_EQ(Box(bare), (std::vector<int32_t>{10, -3, 10, -3}));
    EXPECT_EQ(C(bare)->precise, 0);

    // A precise mask makes a precise box.
    CInstance* corner = Spawn(kCorner, 0, 0);
    Box(corner);
    EXPECT_EQ(C(corner)->precise, 1);
}

TEST_F(ShapeTest, BoxHalvesRoundToEven) {
    // Positions are truncated first; the halves come from scaled margins. spr_box's 32 columns
    // at scale 0.078125 are 2.5 pixels; spr_turned's origin 16 at 0.15625 is 2.5 pixels.
    struct Case {
        int32_t object;
        float x, scale;
        int32_t left, right;
    };
    const Case cases[] = {
        {kBox, 0.0f, 0.078125f, 0, 1},       // right = rnd(2.5) - 1
        {kBox, 1.0f, 0.078125f, 1, 3},       // right = rnd(3.5) - 1
        {kTurned, 0.0f, 0.15625f, -2, 2},    // left = rnd(-2.5), right = rnd(5 - 2) - 1
        {kTurned, 0.0f, 0.21875f, -4, 2},    // left = rnd(-3.5), right = rnd(7 - 4) - 1
        {kBox, -2.5f, 1.0f, -2, 29},         // x truncates toward zero
    };
    for (const Case& c : cases) {
        CInstance* a = Spawn(c.object, c.x, 0);
        a->SetImageXScale(c.scale);
        const std::vector<int32_t> box = Box(a);
        EXPECT_EQ(box[0], c.left) << c.object << " " << c.x << " " << c.scale;
        EXPECT_EQ(box[2], c.right) << c.object << " " << c.x << " " << c.scale;
    }
}

TEST_F(ShapeTest, NonFiniteTransformsClampTheBox) {
    CInstance* a = Spawn(kBox, 0, 0);
    a->SetImageXScale(std::numeric_limits<float>::infinity());
    std::vector<int32_t> box = Box(a);
    EXPECT_EQ(box[2], std::numeric_limits<int32_t>::max() - 1);
    a->SetImageXScale(1.0f);
    a->SetX(std::nanf(""));
    box = Box(a);
    EXPECT_EQ(box[0], 0);
    a->SetX(1e30f);
    box = Box(a);
    EXPECT_EQ(box[0], std::numeric_limits<int32_t>::max());
    a->SetX(0.0f);
    a->SetImageAngle(std::nanf(""));
    box = Box(a);
    EXPECT_EQ(box, (std::vector<int32_t>{0, 0, -1, -1}));
}

TEST_F(ShapeTest, TheBoxIsCurrentRightAfterAMove) {
    CInstance* a = Spawn(kBox, 0, 0);
    EXPECT_EQ(Box(a)[0], 0);
    a->SetX(40.0f);
    EXPECT_EQ(Box(a)[0], 40);
    // A mask set later is used by the box and by every test (the object has no sprite).
    CInstance* bare = Spawn(kBare, 200, 0);
    GetSpriteComponent(bare)->SetMaskIndex(kSprBox);
    EXPECT_EQ(Box(bare), (std::vector<int32_t>{200, 0, 231, 31}));
    EXPECT_TRUE(C(bare)->CollideRectangle(210, 10, 220, 20, false));
    EXPECT_TRUE(C(bare)->CollideEllipse(210, 10, 220, 20, false));
    EXPECT_TRUE(C(bare)->CollideLine(190, 5, 240, 5, false));
    EXPECT_TRUE(C(bare)->CollideInstance(C(Spawn(kBox, 220, 20)), true));
}

// ---- the solid rule and the hooks ----

TEST_F(ShapeTest, OnlyTrackedOrSolidInstancesAreQueued) {
    CInstance* untracked = Spawn(kBox, 0, 0);
    EXPECT_EQ(C(untracked)->dirtyLink.owner, nullptr);

    SetMarks(kRing, kCollisionEvents | kCollisionKnown, 0);
    CInstance* tracked = Spawn(kRing, 0, 0);
    EXPECT_EQ(C(tracked)->dirtyLink.owner, &DirtyBoxQueue);
    EXPECT_EQ(C(tracked)->checkLink.owner, &CollisionCheckQueue);
    EXPECT_EQ(CollisionCheckQueue.first, C(tracked));

    // Filed by a query: the box is kept current, but there are no events to check.
    SetMarks(kCorner, kFiledByQuery, 0);
    CInstance* filed = Spawn(kCorner, 0, 0);
    EXPECT_EQ(C(filed)->dirtyLink.owner, &DirtyBoxQueue);
    EXPECT_EQ(C(filed)->checkLink.owner, nullptr);
    EXPECT_EQ(DirtyBoxQueue.first, C(filed));

    // Solid objects give solid instances, which are queued; clearing solid unfiles.
    SetMarks(kBox, 0, 1);
    CInstance* solid = Spawn(kBox, 0, 0);
    EXPECT_EQ(C(solid)->solid, 1);
    EXPECT_EQ(C(solid)->dirtyLink.owner, &DirtyBoxQueue);
    C(solid)->SetSolid(false);
    EXPECT_EQ(C(solid)->dirtyLink.owner, nullptr);

    // Removal leaves both queues.
    InstanceCollisionComponent::OnRemoved(tracked);
    EXPECT_EQ(C(tracked)->dirtyLink.owner, nullptr);
    EXPECT_EQ(C(tracked)->checkLink.owner, nullptr);
    EXPECT_NE(CollisionCheckQueue.first, C(tracked));
}

TEST_F(ShapeTest, ACopyTakesTheBoxButNotTheIndexEntry) {
    CInstance* source = Spawn(kBox, 10, 20);
    Box(source);
    C(source)->solid = 1;
    C(source)->inSpatialIndex = 1;
    CInstance* copy = Spawn(kBare, 0, 0);
    for (InstancePairHook hook : InstanceCopiedHooks) hook(source, copy);
    EXPECT_EQ((std::vector<int32_t>{C(copy)->left, C(copy)->top, C(copy)->right, C(copy)->bottom}),
              (std::vector<int32_t>{10, 20, 41, 51}));
    EXPECT_EQ(C(copy)->solid, 1);
    EXPECT_EQ(C(copy)->inSpatialIndex, 0);
    C(source)->inSpatialIndex = 0;
}

// ---- shape tests ----

TEST_F(ShapeTest, PointsAndRectanglesOnABox) {
    InstanceCollisionComponent* a = C(Spawn(kBox, 0, 0));
    EXPECT_TRUE(a->CollidePoint(30.99f, 0, true));
    EXPECT_FALSE(a->CollidePoint(31, 0, true));
    EXPECT_TRUE(a->CollidePoint(0, 0, true));
    EXPECT_FALSE(a->CollidePoint(-0.01f, 0, true));

    EXPECT_FALSE(a->CollideRectangle(31, 0, 40, 10, false));
    EXPECT_FALSE(a->CollideRectangle(10.2f, 10.2f, 10.4f, 10.4f, false));
    EXPECT_TRUE(a->CollideRectangle(40, 10, 30, 0, false));  // corners in any order
    CollisionCompatibility = true;
    EXPECT_TRUE(a->CollideRectangle(31, 0, 40, 10, false));
    EXPECT_TRUE(a->CollideRectangle(10.2f, 10.2f, 10.4f, 10.4f, false));
}

TEST_F(ShapeTest, EllipsesAndLinesOnABox) {
    InstanceCollisionComponent* a = C(Spawn(kBox, 100, 100));
    // Box (100, 100, 131, 131). An ellipse up and to the left whose bounding rectangle overlaps
    // the box but whose curve misses the corner.
    EXPECT_FALSE(a->CollideEllipse(80, 80, 103, 103, false));
    EXPECT_TRUE(a->CollideEllipse(80, 80, 112, 112, false));
    // Lines: crossing, beside, and clipped ends.
    EXPECT_TRUE(a->CollideLine(90, 90, 140, 140, false));
    EXPECT_FALSE(a->CollideLine(90, 120, 95, 140, false));
    EXPECT_FALSE(a->CollideLine(120, 80, 140, 105, false));  // above the box once clipped
    EXPECT_TRUE(a->CollideLine(115, 90, 115, 140, false));
    EXPECT_FALSE(a->CollideLine(131.5f, 90, 131.5f, 140, false));
}

TEST_F(ShapeTest, PreciseMasksAreTestedPixelByPixel) {
    // spr_corner at (100, 50): only room pixel (109, 53) is solid.
    CInstance* corner = Spawn(kCorner, 100, 50);
    InstanceCollisionComponent* c = C(corner);
    // Points are rounded into pixels; the box's last column takes only points before 109.
    EXPECT_TRUE(c->CollidePoint(108.6f, 52.6f, true));
    EXPECT_FALSE(c->CollidePoint(108.4f, 52.6f, true));
    EXPECT_TRUE(c->CollidePoint(108.4f, 52.6f, false));
    EXPECT_TRUE(c->CollideRectangle(105, 52, 109, 53, true));
    EXPECT_FALSE(c->CollideRectangle(100, 50, 108, 53, true));
    EXPECT_TRUE(c->CollideLine(100, 44, 109, 53, true));
    EXPECT_FALSE(c->CollideLine(100, 45, 108, 53, true));

    // The ring's hole: imprecise tests see the box, precise ones the frame.
    CInstance* ring = Spawn(kRing, 0, 0);
    EXPECT_TRUE(C(ring)->CollideRectangle(2, 2, 5, 5, false));
    EXPECT_FALSE(C(ring)->CollideRectangle(2, 2, 5, 5, true));
    EXPECT_FALSE(C(ring)->CollideEllipse(2, 2, 5, 5, true));
    EXPECT_TRUE(C(ring)->CollideEllipse(-2, -2, 4, 4, true));
    // One column wide, an ellipse is tested as a rectangle: column 3 crosses the ring's top row.
    EXPECT_TRUE(C(ring)->CollideEllipse(3.2f, -1, 3.3f, 10, true));
    // Every frame shares the one mask, however far image_index runs.
    GetSpriteComponent(ring)->imageIndex = 2;
    EXPECT_TRUE(C(ring)->CollidePoint(0, 0, true));
    EXPECT_FALSE(C(ring)->CollidePoint(3, 3, true));
    GetSpriteComponent(ring)->imageIndex = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(C(ring)->CollidePoint(0, 0, true));
}

TEST_F(ShapeTest, InstancesMeetByBoxOrByPixels) {
    InstanceCollisionComponent* a = C(Spawn(kBox, 0, 0));
    // Boxes sharing only column 31 overlap.
    EXPECT_TRUE(a->CollideInstance(C(Spawn(kBox, 31, 0)), true));
    EXPECT_FALSE(a->CollideInstance(C(Spawn(kBox, 32, 0)), true));
    EXPECT_FALSE(a->CollideInstance(a, true));

    // A maskless box is solid all over its frame. spr_corner's one pixel lands in the ring's
    // hole at (94, 100) and on its corner at (91, 97).
    InstanceCollisionComponent* r1 = C(Spawn(kRing, 100, 100));
    EXPECT_TRUE(r1->CollideInstance(C(Spawn(kBox, 90, 90)), true));
    EXPECT_FALSE(r1->CollideInstance(C(Spawn(kCorner, 94, 100)), true));
    EXPECT_TRUE(r1->CollideInstance(C(Spawn(kCorner, 91, 97)), true));
    EXPECT_TRUE(C(Spawn(kCorner, 91, 97))->CollideInstance(r1, true));

    CInstance* dead = Spawn(kBox, 100, 100);
    dead->flags |= kInstanceDeleted;
    EXPECT_FALSE(r1->CollideInstance(C(dead), true));
}

TEST_F(ShapeTest, TurnedRectanglesUseTheirOrientedBox) {
    // spr_turned at (100, 100) turned 45 degrees: a diamond reaching about 22.6 px from the centre.
    CInstance* t = Spawn(kTurned, 100, 100);
    t->SetImageAngle(45.0f);
    InstanceCollisionComponent* c = C(t);
    const std::vector<int32_t> box = Box(t);
    EXPECT_LT(box[0], 80);
    EXPECT_TRUE(c->CollidePoint(100, 100, false));
    EXPECT_TRUE(c->CollidePoint(box[0] + 1.0f, 100, false));
    // Inside the bounding box, outside the diamond.
    EXPECT_FALSE(c->CollidePoint(box[0] + 2.0f, box[1] + 2.0f, false));
    EXPECT_FALSE(c->CollideRectangle(box[0], box[1], box[0] + 4.0f, box[1] + 4.0f, false));
    EXPECT_FALSE(c->CollideLine(box[0], box[1] + 6.0f, box[0] + 6.0f, box[1], false));
    EXPECT_FALSE(c->CollideEllipse(box[0] - 2.0f, box[1] - 2.0f, box[0] + 4.0f, box[1] + 4.0f, false));
    // A rectangle one column wide has an edge of zero length: its axis separates nothing, the
    // others still decide.
    EXPECT_TRUE(c->OrientedOverlapsRectangle(100, 90, 100, 110));
    EXPECT_FALSE(c->OrientedOverlapsRectangle(78, 78, 78, 80));

    // Unturned: the oriented boxes are the boxes, half a pixel up and left.
    InstanceCollisionComponent* u = C(Spawn(kTurned, 300, 100));
    EXPECT_TRUE(u->CollideInstance(C(Spawn(kTurned, 331, 100)), true));
    EXPECT_FALSE(u->CollideInstance(C(Spawn(kTurned, 332, 100)), true));
}

TEST_F(ShapeTest, GoneInstancesMeetNothing) {
    CInstance* a = Spawn(kBox, 0, 0);
    a->flags |= kInstanceDeactivated;
    EXPECT_TRUE(C(a)->CollidePoint(5, 5, false));
    a->flags = (a->flags & ~uint32_t{kInstanceDeactivated}) | kInstanceHeldOut;
    EXPECT_FALSE(C(a)->CollidePoint(5, 5, false));
    EXPECT_FALSE(C(a)->CollideRectangle(0, 0, 10, 10, false));
    EXPECT_FALSE(C(a)->CollideEllipse(0, 0, 10, 10, false));
    EXPECT_FALSE(C(a)->CollideLine(0, 0, 10, 10, false));
    a->flags &= ~uint32_t{kInstanceHeldOut};
}

}  // namespace
}  // namespace tw
