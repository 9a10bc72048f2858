#include <gtest/gtest.h>

#include <vector>

#include "skeleton/SkeletonKit.h"

namespace {

const std::vector<float> kBoundsTestSquare = {0, 0, 10, 0, 10, 10, 0, 10};
// A U opening upwards: the notch x in (10, 20), y above 10 is outside.
const std::vector<float> kBoundsTestU = {0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30};
// A pentagram drawn through every second corner of a pentagon of radius 10 (corners at 90 + 72k
// degrees: (0,10) (-9.511,3.090) (-5.878,-8.090) (5.878,-8.090) (9.511,3.090)): its edges cross,
// and by the even-odd rule the centre pentagon is outside while the tips are inside.
const std::vector<float> kBoundsTestPentagram = {0, 10, -5.878f, -8.090f, 9.511f, 3.090f, -9.511f, 3.090f, 5.878f, -8.090f};

struct BoundsTestPoint {
    const char* name;
    const std::vector<float>* polygon;
    float x, y;
    bool inside;
};

TEST(SkeletonBounds, PolygonContainsPointByEvenOdd) {
    const BoundsTestPoint cases[] = {
        {"square centre", &kBoundsTestSquare, 5, 5, true},
        {"square, right of it", &kBoundsTestSquare, 15, 5, false},
        {"square, just left of it", &kBoundsTestSquare, -0.001f, 5, false},
        {"square, level with a corner", &kBoundsTestSquare, 5, 10.001f, false},
        {"U, left arm", &kBoundsTestU, 5, 20, true},
        {"U, in the notch", &kBoundsTestU, 15, 20, false},
        {"U, under the notch", &kBoundsTestU, 15, 5, true},
        {"U, right arm", &kBoundsTestU, 25, 20, true},
        {"pentagram, top tip", &kBoundsTestPentagram, 0, 8, true},
        {"pentagram, centre (crossed twice)", &kBoundsTestPentagram, 0, 0, false},
        {"pentagram, outside", &kBoundsTestPentagram, 8, 8, false},
    };
    for (const BoundsTestPoint& c : cases) {
        spPolygon polygon{*c.polygon};
        EXPECT_EQ(spPolygon_containsPoint(&polygon, c.x, c.y) != 0, c.inside) << c.name;
    }
    spPolygon line{{0, 0, 10, 10}};
    EXPECT_FALSE(spPolygon_containsPoint(&line, 5, 5));
}

struct BoundsTestSegment {
    const char* name;
    float x1, y1, x2, y2;
    bool hits;
};

// The segment is tested against the edges: one wholly inside the polygon meets none of them.
TEST(SkeletonBounds, PolygonIntersectsSegmentOnItsEdges) {
    const BoundsTestSegment cases[] = {
        {"crosses the left edge", -5, 5, 5, 5, true},
        {"wholly inside", 2, 2, 8, 8, false},
        {"ends on a corner", 10, 10, 20, 20, true},
        {"runs along the bottom edge", 5, 0, 15, 0, true},
        {"on the bottom edge's line, past it", 11, 0, 15, 0, false},
        {"parallel below", 0, -1, 10, -1, false},
        {"passes outside a corner", 9, -2, 12, 1, false},
        {"a point on an edge", 5, 0, 5, 0, true},
        {"a point inside", 5, 5, 5, 5, false},
        {"a point off an edge's line", 5, -3, 5, -3, false},
        {"vertical through both horizontal edges", 3, -5, 3, 15, true},
    };
    spPolygon square{kBoundsTestSquare};
    for (const BoundsTestSegment& c : cases)
        EXPECT_EQ(spPolygon_intersectsSegment(&square, c.x1, c.y1, c.x2, c.y2) != 0, c.hits) << c.name;
}

TEST(SkeletonBounds, BoxTests) {
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    // No polygon: no box, whatever its numbers say.
    EXPECT_FALSE(spSkeletonBounds_aabbContainsPoint(bounds, 0, 0));
    EXPECT_FALSE(spSkeletonBounds_aabbIntersectsSegment(bounds, -1, -1, 1, 1));

    bounds->polygons.push_back(new spPolygon{kBoundsTestSquare});
    bounds->count = 1;
    bounds->minX = 0, bounds->minY = 0, bounds->maxX = 10, bounds->maxY = 10;
    EXPECT_TRUE(spSkeletonBounds_aabbContainsPoint(bounds, 10, 0));
    EXPECT_FALSE(spSkeletonBounds_aabbContainsPoint(bounds, 10.01f, 5));
    const BoundsTestSegment cases[] = {
        {"crosses", -5, 5, 5, 5, true},
        {"inside", 2, 2, 3, 3, true},
        {"touches the right side", 10, -5, 10, 20, true},
        {"right of it", 11, -5, 11, 20, false},
        {"passes outside a corner", 9, -2, 12, 1, false},
        {"stops short", -5, 5, -1, 5, false},
    };
    for (const BoundsTestSegment& c : cases)
        EXPECT_EQ(spSkeletonBounds_aabbIntersectsSegment(bounds, c.x1, c.y1, c.x2, c.y2) != 0, c.hits) << c.name;

    spSkeletonBounds* other = spSkeletonBounds_create();
    other->polygons.push_back(new spPolygon{kBoundsTestSquare});
    other->count = 1;
    other->minX = 10, other->minY = 5, other->maxX = 20, other->maxY = 6;
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSkeleton(bounds, other));
    other->minX = 10.5f;
    EXPECT_FALSE(spSkeletonBounds_aabbIntersectsSkeleton(bounds, other));
    spSkeletonBounds_dispose(other);
    spSkeletonBounds_dispose(bounds);
}

// A skeleton of two bones and four slots filled by hand: a box on a bone moved by (100, 50), a
// region (not a box), a box on an inactive bone, and a box on a bone turned 90 degrees.
struct BoundsTestRig {
    spBoneData rootData, turnedData;
    spBone root, turned, hidden;
    spSlotData slotData[4];
    spSlot slots[4];
    spBoundingBoxAttachment body, hiddenBox, arm;
    spRegionAttachment picture;
    spSkeleton skeleton;

    BoundsTestRig() {
        root.data = &rootData;
        root.worldX = 100, root.worldY = 50;
        root.active = true;
        turned.data = &turnedData;
        turned.a = 0, turned.b = -1, turned.c = 1, turned.d = 0;  // (x, y) -> (-y, x)
        turned.active = true;
        hidden.data = &turnedData;
        hidden.active = false;
        setBox(body, "body", {0, 0, 10, 0, 10, 20, 0, 20});
        setBox(hiddenBox, "hidden", {0, 0, 1, 0, 1, 1});
        setBox(arm, "arm", {0, 0, 4, 0, 4, 2});
        picture.name = "picture";
        spBone* bones[4] = {&root, &root, &hidden, &turned};
        spAttachment* attachments[4] = {&body, &picture, &hiddenBox, &arm};
        for (int i = 0; i < 4; i++) {
            slotData[i].index = i;
            slots[i].data = &slotData[i];
            slots[i].bone = bones[i];
            slots[i].attachment = attachments[i];
            skeleton.slots.push_back(&slots[i]);
            skeleton.drawOrder.push_back(&slots[i]);
        }
    }
    static void setBox(spBoundingBoxAttachment& box, const char* name, std::vector<float> vertices) {
        box.name = name;
        box.type = SP_ATTACHMENT_BOUNDING_BOX;
        box.worldVerticesLength = static_cast<int>(vertices.size());
        box.vertices = std::move(vertices);
    }
};

TEST(SkeletonBounds, UpdateCollectsTheActiveBoxesInWorldSpace) {
    BoundsTestRig rig;
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, &rig.skeleton, 1);
    ASSERT_EQ(bounds->count, 2);
    EXPECT_EQ(bounds->boundingBoxes[0], &rig.body);
    EXPECT_EQ(bounds->boundingBoxes[1], &rig.arm);
    // The body moved by the bone; the arm turned: (4, 0) -> (0, 4), (4, 2) -> (-2, 4).
    EXPECT_EQ(bounds->polygons[0]->vertices, (std::vector<float>{100, 50, 110, 50, 110, 70, 100, 70}));
    EXPECT_EQ(bounds->polygons[1]->vertices, (std::vector<float>{0, 0, 0, 4, -2, 4}));
    EXPECT_EQ(bounds->minX, -2);
    EXPECT_EQ(bounds->minY, 0);
    EXPECT_EQ(bounds->maxX, 110);
    EXPECT_EQ(bounds->maxY, 70);
    EXPECT_EQ(spSkeletonBounds_getPolygon(bounds, &rig.arm), bounds->polygons[1]);
    EXPECT_EQ(spSkeletonBounds_getPolygon(bounds, &rig.hiddenBox), nullptr);

    // The first box holding the point answers; a segment through the arm only finds the arm.
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 105, 60), &rig.body);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, -0.5f, 3), &rig.arm);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 50, 30), nullptr);
    EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, -5, 3, 5, 3), &rig.arm);
    EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, 50, 0, 50, 100), nullptr);

    // The polygons are kept: a second update refills them in place; a hidden box leaves the list.
    const float* bodyVertices = bounds->polygons[0]->vertices.data();
    rig.slots[3].attachment = nullptr;
    rig.root.worldX = 0;
    spSkeletonBounds_update(bounds, &rig.skeleton, 1);
    ASSERT_EQ(bounds->count, 1);
    EXPECT_EQ(bounds->polygons[0]->vertices.data(), bodyVertices);
    EXPECT_EQ(bounds->minX, 0);
    EXPECT_EQ(bounds->maxX, 10);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, -0.5f, 3), nullptr);

    // Without the box update the box stays as it was.
    rig.root.worldX = 500;
    spSkeletonBounds_update(bounds, &rig.skeleton, 0);
    EXPECT_EQ(bounds->maxX, 10);
    spSkeletonBounds_dispose(bounds);
}

}  // namespace
