#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "skeleton/SkeletonKit.h"

namespace {

float clipTestSignedArea(const std::vector<float>& v) {
    float area = 0;
    size_t n = v.size();
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) area += v[j] * v[i + 1] - v[i] * v[j + 1];
    return area / 2;
}

float clipTestTriangleArea(const float* v, int a, int b, int c, int stride = 2) {
    float ax = v[a * stride], ay = v[a * stride + 1], bx = v[b * stride], by = v[b * stride + 1];
    float cx = v[c * stride], cy = v[c * stride + 1];
    return ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
}

struct ClipTestShape {
    const char* name;
    std::vector<float> points;
};

// Simple polygons of both windings, concave ones and ones with straight corners.
const ClipTestShape kClipTestShapes[] = {
    {"square ccw", {0, 0, 10, 0, 10, 10, 0, 10}},
    {"square cw", {0, 0, 0, 10, 10, 10, 10, 0}},
    {"L shape", {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20}},
    {"L shape cw", {0, 20, 10, 20, 10, 10, 20, 10, 20, 0, 0, 0}},
    {"collinear points on the edges", {0, 0, 5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5}},
    {"arrow (reflex corner at the notch)", {0, 0, 10, 5, 0, 10, 3, 5}},
    {"comb", {0, 0, 30, 0, 30, 20, 25, 20, 25, 5, 20, 5, 20, 20, 15, 20, 15, 5, 10, 5, 10, 20, 0, 20}},
    {"star", {0, 10, 3, 3, 10, 2, 4, -2, 6, -10, 0, -5, -6, -10, -4, -2, -10, 2, -3, 3}},
};

// Every triangle lies inside the polygon, turns the polygon's way, and together they cover it.
TEST(Triangulator, EarsCoverTheShapeExactly) {
    spTriangulator* triangulator = spTriangulator_create();
    for (const ClipTestShape& shape : kClipTestShapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<float>& v = shape.points;
        int n = static_cast<int>(v.size() / 2);
        std::vector<unsigned short>* triangles = spTriangulator_triangulate(triangulator, v.data(), n * 2);
        ASSERT_EQ(triangles->size(), static_cast<size_t>(3 * (n - 2)));
        float polygonArea = clipTestSignedArea(v), total = 0;
        spPolygon polygon{v};
        for (size_t t = 0; t < triangles->size(); t += 3) {
            int a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
            ASSERT_LT(a, n);
            ASSERT_LT(b, n);
            ASSERT_LT(c, n);
            float area = clipTestTriangleArea(v.data(), a, b, c);
            EXPECT_GT(area * polygonArea, 0) << "triangle " << t / 3 << " is flat or turned over";
            total += area;
            float cx = (v[a * 2] + v[b * 2] + v[c * 2]) / 3, cy = (v[a * 2 + 1] + v[b * 2 + 1] + v[c * 2 + 1]) / 3;
            EXPECT_TRUE(spPolygon_containsPoint(&polygon, cx, cy)) << "triangle " << t / 3 << " lies outside";
        }
        EXPECT_NEAR(total, polygonArea, 1e-3f);
    }
    spTriangulator_dispose(triangulator);
}

// The parts are convex, keep the polygon's winding and area, and a convex polygon stays whole.
TEST(Triangulator, DecomposedPartsAreConvexAndCoverTheShape) {
    spTriangulator* triangulator = spTriangulator_create();
    for (const ClipTestShape& shape : kClipTestShapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<float>& v = shape.points;
        int count = static_cast<int>(v.size());
        std::vector<unsigned short> triangles = *spTriangulator_triangulate(triangulator, v.data(), count);
        std::vector<std::vector<float>>* parts = spTriangulator_decompose(triangulator, v.data(), count, triangles);
        ASSERT_FALSE(parts->empty());
        ASSERT_LE(parts->size(), triangles.size() / 3);
        float polygonArea = clipTestSignedArea(v), total = 0;
        for (const std::vector<float>& part : *parts) {
            ASSERT_GE(part.size(), 6u);
            size_t m = part.size();
            for (size_t i = 0; i < m; i += 2) {
                const float* p = part.data();
                size_t j = (i + 2) % m, k = (i + 4) % m;
                float turn = (p[j] - p[i]) * (p[k + 1] - p[j + 1]) - (p[j + 1] - p[i + 1]) * (p[k] - p[j]);
                EXPECT_GE(turn * polygonArea, 0) << "part corner " << j / 2 << " is reflex";
            }
            total += clipTestSignedArea(part);
        }
        EXPECT_NEAR(total, polygonArea, 1e-3f);
    }
    // Convex inputs, even with straight corners, come back as one part.
    for (int s : {0, 1, 4}) {
        const std::vector<float>& v = kClipTestShapes[s].points;
        int count = static_cast<int>(v.size());
        std::vector<unsigned short> triangles = *spTriangulator_triangulate(triangulator, v.data(), count);
        EXPECT_EQ(spTriangulator_decompose(triangulator, v.data(), count, triangles)->size(), 1u)
            << kClipTestShapes[s].name;
    }
    spTriangulator_dispose(triangulator);
}

TEST(Triangulator, TooFewPointsGiveNothing) {
    spTriangulator* triangulator = spTriangulator_create();
    const float line[] = {0, 0, 5, 5};
    EXPECT_TRUE(spTriangulator_triangulate(triangulator, line, 4)->empty());
    EXPECT_TRUE(spTriangulator_decompose(triangulator, line, 4, {})->empty());
    spTriangulator_dispose(triangulator);
}

// A clipper cutting by the polygon given (in world space) with an end slot.
struct ClipTestClipper {
    spSkeletonClipping* clipping = spSkeletonClipping_create();
    spSlotData endData;
    spClippingAttachment clip;
    ClipTestClipper() { clip.endSlot = &endData; }
    ~ClipTestClipper() { spSkeletonClipping_dispose(clipping); }
    int start(const std::vector<float>& polygon) {
        return spSkeletonClipping_clipStartWorld(clipping, &clip, polygon.data(), static_cast<int>(polygon.size()));
    }
    // Clips with uvs that are a linear function of position, u = x / 20, v = 1 - y / 40, so every
    // clipped vertex's uv can be checked against its position.
    void clip3(float x1, float y1, float x2, float y2, float x3, float y3) {
        const float positions[] = {x1, y1, x2, y2, x3, y3};
        float uvs[6];
        for (int i = 0; i < 3; i++) {
            uvs[i * 2] = positions[i * 2] / 20;
            uvs[i * 2 + 1] = 1 - positions[i * 2 + 1] / 40;
        }
        const unsigned short triangle[] = {0, 1, 2};
        spSkeletonClipping_clipTriangles(clipping, positions, 6, triangle, 3, uvs, 2);
    }
    float clippedArea() const {
        float total = 0;
        const std::vector<unsigned short>& t = clipping->clippedTriangles;
        for (size_t i = 0; i < t.size(); i += 3)
            total += std::fabs(clipTestTriangleArea(clipping->clippedVertices.data(), t[i], t[i + 1], t[i + 2]));
        return total;
    }
    void expectUVsFollowPositions() const {
        const std::vector<float>& v = clipping->clippedVertices;
        const std::vector<float>& uv = clipping->clippedUVs;
        ASSERT_EQ(v.size(), uv.size());
        for (size_t i = 0; i < v.size(); i += 2) {
            EXPECT_NEAR(uv[i], v[i] / 20, 1e-5f) << "vertex " << i / 2;
            EXPECT_NEAR(uv[i + 1], 1 - v[i + 1] / 40, 1e-5f) << "vertex " << i / 2;
        }
    }
};

const std::vector<float> kClipTestSquare = {0, 0, 10, 0, 10, 10, 0, 10};

struct ClipTestCase {
    const char* name;
    std::vector<float> clip;
    float triangle[6];
    float area;  // of the triangle's part inside the clip, worked by hand
};

const ClipTestCase kClipTestCases[] = {
    // Wholly inside: the triangle itself.
    {"inside", kClipTestSquare, {1, 1, 9, 1, 1, 9}, 32},
    // Right triangle (0,0) (20,0) (0,20) over the square: the square minus nothing (x + y <= 20 holds).
    {"covers the square", kClipTestSquare, {0, 0, 20, 0, 0, 20}, 100},
    // (5,5) (15,5) (5,15) is x >= 5, y >= 5, x + y <= 20; in the square that is the square
    // [5,10] x [5,10] (its far corner has x + y = 20): 25.
    {"corner overlap", kClipTestSquare, {5, 5, 15, 5, 5, 15}, 25},
    {"outside", kClipTestSquare, {20, 20, 30, 20, 20, 30}, 0},
    // Clockwise clip polygon: the same as the counter-clockwise one.
    {"clockwise clip", {0, 0, 0, 10, 10, 10, 10, 0}, {5, 5, 15, 5, 5, 15}, 25},
    // An L of area 300 (20x20 with the 10x10 top-right square cut out) under a triangle covering
    // all of it: the L itself, cut through its two convex parts.
    {"concave clip", {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20}, {-1, -1, 50, -1, -1, 50}, 300},
    // The triangle (0,15) (20,15) (0,35) only meets the L's upper arm x in [0,10], y in [15,20]:
    // the arm is under the hypotenuse x + y <= 35 everywhere, so 10 * 5 = 50.
    {"concave clip, one arm", {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20}, {0, 15, 20, 15, 0, 35}, 50},
};

TEST(SkeletonClipping, TrianglesKeepOnlyTheirPartInsideTheClip) {
    for (const ClipTestCase& c : kClipTestCases) {
        SCOPED_TRACE(c.name);
        ClipTestClipper clipper;
        ASSERT_GE(clipper.start(c.clip), 1);
        ASSERT_TRUE(spSkeletonClipping_isClipping(clipper.clipping));
        const float* t = c.triangle;
        clipper.clip3(t[0], t[1], t[2], t[3], t[4], t[5]);
        EXPECT_NEAR(clipper.clippedArea(), c.area, 1e-3f);
        clipper.expectUVsFollowPositions();
        const std::vector<float>& v = clipper.clipping->clippedVertices;
        spPolygon clipPolygon{c.clip};
        for (size_t i = 0; i < v.size(); i += 2) {
            // Inside or on the border: nudging towards the clip's inside point must land inside.
            bool inside = spPolygon_containsPoint(&clipPolygon, v[i], v[i + 1]) ||
                          spPolygon_containsPoint(&clipPolygon, v[i] + 0.01f * (5 - v[i]) , v[i + 1] + 0.01f * (5 - v[i + 1]));
            EXPECT_TRUE(inside) << "vertex (" << v[i] << ", " << v[i + 1] << ")";
        }
        // Each piece keeps the source triangle's winding.
        const std::vector<unsigned short>& tri = clipper.clipping->clippedTriangles;
        float sourceTurn = (t[2] - t[0]) * (t[5] - t[1]) - (t[3] - t[1]) * (t[4] - t[0]);
        for (size_t i = 0; i < tri.size(); i += 3)
            EXPECT_GE(clipTestTriangleArea(v.data(), tri[i], tri[i + 1], tri[i + 2]) * sourceTurn, 0);
    }
}

// A triangle wholly inside comes back as itself: same points in the same order, same uvs.
TEST(SkeletonClipping, AnInsideTriangleIsUnchanged) {
    ClipTestClipper clipper;
    clipper.start(kClipTestSquare);
    clipper.clip3(1, 1, 9, 2, 3, 8);
    const std::vector<float> expected = {1, 1, 9, 2, 3, 8};
    EXPECT_EQ(clipper.clipping->clippedVertices, expected);
    EXPECT_EQ(clipper.clipping->clippedTriangles, (std::vector<unsigned short>{0, 1, 2}));
    clipper.expectUVsFollowPositions();
}

// Positions and uvs interleaved four floats apart; indices past the vertices are skipped, not read.
TEST(SkeletonClipping, StrideAndBadIndices) {
    ClipTestClipper clipper;
    clipper.start(kClipTestSquare);
    // x, y, then two floats of something else per vertex.
    const float interleaved[] = {1, 1, -7, -7, 9, 1, -7, -7, 1, 9, -7, -7};
    const float uvs[] = {0.1f, 0.2f, -7, -7, 0.3f, 0.4f, -7, -7, 0.5f, 0.6f, -7, -7};
    const unsigned short triangles[] = {0, 1, 2, 0, 1, 3, 2, 1, 60000};
    spSkeletonClipping_clipTriangles(clipper.clipping, interleaved, 12, triangles, 9, uvs, 4);
    EXPECT_EQ(clipper.clipping->clippedVertices, (std::vector<float>{1, 1, 9, 1, 1, 9}));
    EXPECT_EQ(clipper.clipping->clippedUVs, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(clipper.clipping->clippedTriangles.size(), 3u);
}

// One clip at a time; it ends at its end slot (not another) or when ended outright.
TEST(SkeletonClipping, StartAndEnd) {
    ClipTestClipper clipper;
    spSkeletonClipping* clipping = clipper.clipping;
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping));
    const std::vector<float> tooSmall = {0, 0, 10, 10};
    EXPECT_EQ(clipper.start(tooSmall), 0);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping));

    EXPECT_EQ(clipper.start(kClipTestSquare), 1);
    // A second start while clipping is ignored: the first polygon still cuts.
    const std::vector<float> far = {100, 100, 110, 100, 110, 110, 100, 110};
    EXPECT_EQ(clipper.start(far), 0);
    clipper.clip3(1, 1, 9, 1, 1, 9);
    EXPECT_EQ(clipper.clipping->clippedTriangles.size(), 3u);

    spSlotData otherData;
    spSlot other;
    other.data = &otherData;
    spSkeletonClipping_clipEnd(clipping, &other);
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipping));
    spSlot end;
    end.data = &clipper.endData;
    spSkeletonClipping_clipEnd(clipping, &end);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping));
    EXPECT_TRUE(clipping->clippedVertices.empty());

    // Without an end slot only clipEnd2 ends it.
    clipper.clip.endSlot = nullptr;
    clipper.start(kClipTestSquare);
    spSkeletonClipping_clipEnd(clipping, &end);
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipping));
    spSkeletonClipping_clipEnd2(clipping);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping));
    spSkeletonClipping_clipEnd2(clipping);  // ending twice is harmless
}

// Polygons no editor makes: nothing crashes, and what comes out indexes only what came out.
TEST(SkeletonClipping, MalformedClipPolygons) {
    const float nan = std::nanf("");
    const std::vector<std::vector<float>> polygons = {
        {0, 0, 10, 0, 20, 0, 30, 0},                     // all on one line
        {0, 0, 10, 10, 10, 0, 0, 10},                    // a bow tie (edges cross)
        {0, 0, 0, 0, 0, 0, 5, 5, 5, 5},                  // repeated points
        {0, 0, 10, 0, nan, 5, 0, 10},                    // a NaN
        {-1e30f, -1e30f, 1e30f, -1e30f, 0, 1e30f},       // huge
        {0, 0, 10, 0, 10, 10, 0, 10, 5, 5, 15, 15, 5},   // an odd float count
    };
    for (size_t i = 0; i < polygons.size(); i++) {
        SCOPED_TRACE(i);
        ClipTestClipper clipper;
        clipper.start(polygons[i]);
        clipper.clip3(-5, -5, 25, -5, -5, 25);
        const spSkeletonClipping* c = clipper.clipping;
        ASSERT_EQ(c->clippedVertices.size(), c->clippedUVs.size());
        for (unsigned short index : c->clippedTriangles) ASSERT_LT(index * 2u, c->clippedVertices.size());
        spSkeletonClipping_clipEnd2(clipper.clipping);
    }
}

// Clipping again by a polygon of the same size reuses every buffer.
TEST(SkeletonClipping, RepeatedClipsKeepTheirStorage) {
    ClipTestClipper clipper;
    const std::vector<float> lShape = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
    clipper.start(lShape);
    clipper.clip3(-1, -1, 50, -1, -1, 50);
    spSkeletonClipping_clipEnd2(clipper.clipping);
    clipper.start(lShape);
    const float* parts = clipper.clipping->clippingPolygons->front().data();
    clipper.clip3(-1, -1, 50, -1, -1, 50);
    const float* vertices = clipper.clipping->clippedVertices.data();
    const float* uvs = clipper.clipping->clippedUVs.data();
    const unsigned short* triangles = clipper.clipping->clippedTriangles.data();
    spSkeletonClipping_clipEnd2(clipper.clipping);

    clipper.start(lShape);
    clipper.clip3(-1, -1, 50, -1, -1, 50);
    EXPECT_EQ(clipper.clipping->clippingPolygons->front().data(), parts);
    EXPECT_EQ(clipper.clipping->clippedVertices.data(), vertices);
    EXPECT_EQ(clipper.clipping->clippedUVs.data(), uvs);
    EXPECT_EQ(clipper.clipping->clippedTriangles.data(), triangles);
    EXPECT_NEAR(clipper.clippedArea(), 300, 1e-3f);
}

}  // namespace
