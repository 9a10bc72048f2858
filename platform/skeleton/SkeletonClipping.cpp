// Clipping of drawn triangles by a clipping attachment's polygon. The polygon is made clockwise and
// split into convex parts once per clip; each triangle is then cut against each part
// (Sutherland-Hodgman), the pieces emitted as fans with uvs interpolated from the source triangle.
// All buffers keep their storage, so clipping a similar amount again allocates nothing.
#include <algorithm>

#include "skeleton/SkeletonKit.h"

namespace {

// Which side of the clip edge a -> b the point lies: <= 0 inside (the polygon is clockwise).
float clippingSide(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Cuts the polygon in `input` (x, y pairs) by the convex clockwise polygon `part`; the result is
// left in `input` (`scratch` is the other half of the ping-pong). False when nothing remains.
bool clippingCutByPart(std::vector<float>& input, std::vector<float>& scratch, const std::vector<float>& part) {
    size_t partCount = part.size() & ~size_t(1);
    for (size_t e = 0; e < partCount; e += 2) {
        float ax = part[e], ay = part[e + 1];
        size_t next = (e + 2) % partCount;
        float bx = part[next], by = part[next + 1];
        scratch.clear();
        size_t count = input.size();
        for (size_t i = 0; i < count; i += 2) {
            size_t prev = (i + count - 2) % count;
            float sx = input[prev], sy = input[prev + 1], px = input[i], py = input[i + 1];
            float sSide = clippingSide(ax, ay, bx, by, sx, sy), pSide = clippingSide(ax, ay, bx, by, px, py);
            // Points on the edge count as inside; a crossing is added only where the sides differ
            // strictly, so no point is doubled.
            if ((sSide < 0 && pSide > 0) || (sSide > 0 && pSide < 0)) {
                float t = sSide / (sSide - pSide);
                scratch.push_back(sx + (px - sx) * t);
                scratch.push_back(sy + (py - sy) * t);
            }
            if (pSide <= 0) {
                scratch.push_back(px);
                scratch.push_back(py);
            }
        }
        input.swap(scratch);
        if (input.size() < 6) return false;
    }
    return true;
}

void clippingMakeClockwise(std::vector<float>& polygon) {
    size_t count = polygon.size() & ~size_t(1);
    float area = 0;
    for (size_t i = 0, j = count - 2; i < count; j = i, i += 2) area += polygon[j] * polygon[i + 1] - polygon[i] * polygon[j + 1];
    if (area <= 0) return;
    for (size_t i = 0, j = count - 2; i < j; i += 2, j -= 2) {
        std::swap(polygon[i], polygon[j]);
        std::swap(polygon[i + 1], polygon[j + 1]);
    }
}

}  // namespace

spSkeletonClipping* spSkeletonClipping_create() {
    auto* clipping = new spSkeletonClipping();
    clipping->triangulator = spTriangulator_create();
    return clipping;
}

void spSkeletonClipping_dispose(spSkeletonClipping* clipping) {
    if (!clipping) return;
    spTriangulator_dispose(clipping->triangulator);
    delete clipping;
}

int spSkeletonClipping_clipStartWorld(spSkeletonClipping* clipping, spClippingAttachment* clip,
                                      const float* worldVertices, int count) {
    if (!clipping || !clip || clipping->clipAttachment) return 0;
    count &= ~1;
    // Parts index the polygon's points in 16 bits.
    if (!worldVertices || count < 6 || count > 2 * 65536) return 0;
    clipping->clippingPolygon.assign(worldVertices, worldVertices + count);
    clippingMakeClockwise(clipping->clippingPolygon);
    const float* polygon = clipping->clippingPolygon.data();
    std::vector<unsigned short>* triangles = spTriangulator_triangulate(clipping->triangulator, polygon, count);
    clipping->clippingPolygons = spTriangulator_decompose(clipping->triangulator, polygon, count, *triangles);
    clipping->clipAttachment = clip;
    return static_cast<int>(clipping->clippingPolygons->size());
}

int spSkeletonClipping_clipStart(spSkeletonClipping* clipping, spSlot* slot, spClippingAttachment* clip) {
    if (!clipping || !slot || !clip || clipping->clipAttachment) return 0;
    int count = clip->worldVerticesLength & ~1;
    if (count < 6 || count > 2 * 65536) return 0;
    clipping->scratch.resize(static_cast<size_t>(count));
    spVertexAttachment_computeWorldVertices(clip, slot, 0, count, clipping->scratch.data(), 0, 2);
    // The world vertices go through clippingPolygon, so scratch is free again afterwards.
    return spSkeletonClipping_clipStartWorld(clipping, clip, clipping->scratch.data(), count);
}

void spSkeletonClipping_clipEnd(spSkeletonClipping* clipping, spSlot* slot) {
    if (!clipping || !clipping->clipAttachment || !slot) return;
    if (clipping->clipAttachment->endSlot && clipping->clipAttachment->endSlot == slot->data)
        spSkeletonClipping_clipEnd2(clipping);
}

void spSkeletonClipping_clipEnd2(spSkeletonClipping* clipping) {
    if (!clipping || !clipping->clipAttachment) return;
    clipping->clipAttachment = nullptr;
    clipping->clippingPolygons = nullptr;
    clipping->clippingPolygon.clear();
    clipping->clippedVertices.clear();
    clipping->clippedUVs.clear();
    clipping->clippedTriangles.clear();
}

int spSkeletonClipping_isClipping(const spSkeletonClipping* clipping) {
    return clipping && clipping->clipAttachment != nullptr;
}

void spSkeletonClipping_clipTriangles(spSkeletonClipping* clipping, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs,
                                      int stride) {
    if (!clipping) return;
    clipping->clippedVertices.clear();
    clipping->clippedUVs.clear();
    clipping->clippedTriangles.clear();
    if (!clipping->clippingPolygons || !vertices || !triangles || !uvs || stride < 2 || verticesLength < 0) return;
    const std::vector<std::vector<float>>& parts = *clipping->clippingPolygons;
    std::vector<float>& piece = clipping->clipOutput;
    std::vector<float>& scratch = clipping->scratch;
    std::vector<float>& outVertices = clipping->clippedVertices;
    std::vector<float>& outUVs = clipping->clippedUVs;
    std::vector<unsigned short>& outTriangles = clipping->clippedTriangles;
    // Vertex i is at i * stride; indices past the given vertices are skipped, not read.
    const int vertexCount = verticesLength < 2 ? 0 : (verticesLength - 2) / stride + 1;

    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        int i1 = triangles[t], i2 = triangles[t + 1], i3 = triangles[t + 2];
        if (i1 >= vertexCount || i2 >= vertexCount || i3 >= vertexCount) continue;
        float x1 = vertices[i1 * stride], y1 = vertices[i1 * stride + 1];
        float x2 = vertices[i2 * stride], y2 = vertices[i2 * stride + 1];
        float x3 = vertices[i3 * stride], y3 = vertices[i3 * stride + 1];
        float u1 = uvs[i1 * stride], v1 = uvs[i1 * stride + 1];
        float u2 = uvs[i2 * stride], v2 = uvs[i2 * stride + 1];
        float u3 = uvs[i3 * stride], v3 = uvs[i3 * stride + 1];
        // Barycentric weights of a point: ((y2 - y3)(x - x3) + (x3 - x2)(y - y3)) / d for vertex 1, etc.
        float d = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        if (d == 0) continue;  // no area: nothing would show
        float inv = 1 / d;

        for (const std::vector<float>& part : parts) {
            piece.clear();
            piece.insert(piece.end(), {x1, y1, x2, y2, x3, y3});
            if (!clippingCutByPart(piece, scratch, part)) continue;
            size_t pointCount = piece.size() / 2;
            size_t base = outVertices.size() / 2;
            if (base + pointCount > 65536) return;  // indices are 16 bits
            for (size_t k = 0; k < piece.size(); k += 2) {
                float x = piece[k], y = piece[k + 1];
                float a = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) * inv;
                float b = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) * inv;
                float c = 1 - a - b;
                outVertices.push_back(x);
                outVertices.push_back(y);
                outUVs.push_back(u1 * a + u2 * b + u3 * c);
                outUVs.push_back(v1 * a + v2 * b + v3 * c);
            }
            for (size_t k = 1; k + 1 < pointCount; k++) {
                outTriangles.push_back(static_cast<unsigned short>(base));
                outTriangles.push_back(static_cast<unsigned short>(base + k));
                outTriangles.push_back(static_cast<unsigned short>(base + k + 1));
            }
        }
    }
}
