// The world polygons of a skeleton's bounding-box attachments and the box around them, with point
// and segment tests. Polygons are kept from one update to the next: once each has held its largest
// attachment, updating allocates nothing.
#include <algorithm>
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace {

// Whether segments p1-p2 and p3-p4 share a point (touching and overlapping collinear runs count).
bool boundsSegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    float dx = x2 - x1, dy = y2 - y1, ex = x4 - x3, ey = y4 - y3;
    float fx = x3 - x1, fy = y3 - y1;
    float denom = dx * ey - dy * ex;
    float along = fx * ey - fy * ex;  // t * denom on the first segment
    float across = fx * dy - fy * dx;  // u * denom on the second
    if (denom != 0) {
        if (denom < 0) {
            denom = -denom;
            along = -along;
            across = -across;
        }
        return along >= 0 && along <= denom && across >= 0 && across <= denom;
    }
    if (across != 0 || along != 0) return false;  // parallel and apart (or a point off the other's line)
    if (dx == 0 && dy == 0 && ex == 0 && ey == 0) return x1 == x3 && y1 == y3;
    // On one line: compare the spans on the axis the segments run along most.
    bool useX = std::fabs(dx) + std::fabs(ex) >= std::fabs(dy) + std::fabs(ey);
    float a0 = useX ? x1 : y1, a1 = useX ? x2 : y2, b0 = useX ? x3 : y3, b1 = useX ? x4 : y4;
    return std::max(std::min(a0, a1), std::min(b0, b1)) <= std::min(std::max(a0, a1), std::max(b0, b1));
}

}  // namespace

spSkeletonBounds* spSkeletonBounds_create() { return new spSkeletonBounds(); }

void spSkeletonBounds_dispose(spSkeletonBounds* bounds) {
    if (!bounds) return;
    for (spPolygon* polygon : bounds->polygons) delete polygon;
    delete bounds;
}

void spSkeletonBounds_update(spSkeletonBounds* bounds, spSkeleton* skeleton, int updateAabb) {
    if (!bounds) return;
    bounds->boundingBoxes.clear();
    bounds->count = 0;
    if (skeleton) {
        for (spSlot* slot : skeleton->slots) {
            if (!slot || !slot->bone || !slot->bone->active) continue;
            spAttachment* attachment = slot->attachment;
            if (!attachment || attachment->type != SP_ATTACHMENT_BOUNDING_BOX) continue;
            auto* box = static_cast<spBoundingBoxAttachment*>(attachment);
            if (bounds->count == static_cast<int>(bounds->polygons.size())) bounds->polygons.push_back(new spPolygon());
            spPolygon* polygon = bounds->polygons[bounds->count++];
            int length = std::max(box->worldVerticesLength, 0) & ~1;
            polygon->vertices.resize(static_cast<size_t>(length));
            if (length > 0) spVertexAttachment_computeWorldVertices(box, slot, 0, length, polygon->vertices.data(), 0, 2);
            bounds->boundingBoxes.push_back(box);
        }
    }
    if (!updateAabb) return;
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < bounds->count; i++) {
        const std::vector<float>& v = bounds->polygons[i]->vertices;
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
            if (!any) {
                minX = maxX = v[k];
                minY = maxY = v[k + 1];
                any = true;
                continue;
            }
            minX = std::min(minX, v[k]);
            minY = std::min(minY, v[k + 1]);
            maxX = std::max(maxX, v[k]);
            maxY = std::max(maxY, v[k + 1]);
        }
    }
    bounds->minX = minX;
    bounds->minY = minY;
    bounds->maxX = maxX;
    bounds->maxY = maxY;
}

int spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* bounds, float x, float y) {
    if (!bounds || bounds->count == 0) return 0;
    return x >= bounds->minX && x <= bounds->maxX && y >= bounds->minY && y <= bounds->maxY;
}

int spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* bounds, float x1, float y1, float x2, float y2) {
    if (!bounds || bounds->count == 0) return 0;
    // Cut the segment's parameter range down to the part inside the box, one slab at a time.
    float t0 = 0, t1 = 1;
    const float d[2] = {x2 - x1, y2 - y1};
    const float start[2] = {x1, y1};
    const float lo[2] = {bounds->minX, bounds->minY};
    const float hi[2] = {bounds->maxX, bounds->maxY};
    for (int axis = 0; axis < 2; axis++) {
        if (d[axis] == 0) {
            if (start[axis] < lo[axis] || start[axis] > hi[axis]) return 0;
            continue;
        }
        float ta = (lo[axis] - start[axis]) / d[axis], tb = (hi[axis] - start[axis]) / d[axis];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return 0;
    }
    return 1;
}

int spSkeletonBounds_aabbIntersectsSkeleton(const spSkeletonBounds* bounds, const spSkeletonBounds* other) {
    if (!bounds || !other || bounds->count == 0 || other->count == 0) return 0;
    return bounds->minX <= other->maxX && bounds->maxX >= other->minX && bounds->minY <= other->maxY &&
           bounds->maxY >= other->minY;
}

spPolygon* spSkeletonBounds_getPolygon(const spSkeletonBounds* bounds, const spBoundingBoxAttachment* box) {
    if (!bounds) return nullptr;
    for (int i = 0; i < bounds->count && i < static_cast<int>(bounds->boundingBoxes.size()); i++)
        if (bounds->boundingBoxes[i] == box) return bounds->polygons[i];
    return nullptr;
}

spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* bounds, float x, float y) {
    if (!bounds) return nullptr;
    for (int i = 0; i < bounds->count; i++)
        if (spPolygon_containsPoint(bounds->polygons[i], x, y)) return bounds->boundingBoxes[i];
    return nullptr;
}

spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2) {
    if (!bounds) return nullptr;
    for (int i = 0; i < bounds->count; i++)
        if (spPolygon_intersectsSegment(bounds->polygons[i], x1, y1, x2, y2)) return bounds->boundingBoxes[i];
    return nullptr;
}

int spPolygon_containsPoint(const spPolygon* polygon, float x, float y) {
    if (!polygon) return 0;
    const std::vector<float>& v = polygon->vertices;
    int count = static_cast<int>(v.size()) & ~1;
    if (count < 6) return 0;
    // Even-odd rule: count the edges a ray to the left of the point crosses. Each edge is
    // half-open in y so a vertex on the ray's line is counted once.
    bool inside = false;
    for (int i = 0, j = count - 2; i < count; j = i, i += 2) {
        float xi = v[i], yi = v[i + 1], xj = v[j], yj = v[j + 1];
        if ((yi < y) == (yj < y)) continue;
        float crossX = xi + (y - yi) / (yj - yi) * (xj - xi);
        if (crossX < x) inside = !inside;
    }
    return inside;
}

int spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2) {
    if (!polygon) return 0;
    const std::vector<float>& v = polygon->vertices;
    int count = static_cast<int>(v.size()) & ~1;
    if (count < 4) return 0;
    for (int i = 0, j = count - 2; i < count; j = i, i += 2)
        if (boundsSegmentsMeet(x1, y1, x2, y2, v[j], v[j + 1], v[i], v[i + 1])) return 1;
    return 0;
}
