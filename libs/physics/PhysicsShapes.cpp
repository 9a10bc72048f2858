/*
 * Vets point lists before a polygon or chain is built from them, and translates finished shapes in
 * place. Each check returns null for acceptable points, otherwise a sentence fragment such as "has
 * no area" that reads on from a subject the caller supplies. ShiftShape is independent of the
 * checks: it edits only the shape's local coordinates and touches no body or fixture.
 */
#include "physics/PhysicsShapes.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>

namespace tw {

const char* CheckPolygonPoints(const b2Vec2* points, int32_t count) {
    if (count < 3) return "has fewer than 3 points";
    // This limit also bounds the writes to unique below, which has room for exactly that many
    // points.
    if (count > b2_maxPolygonVertices) return "has more than 8 points";
    // The library welds points closer than half its linear slop and needs 3 distinct ones.
    b2Vec2 unique[b2_maxPolygonVertices];
    int32_t n = 0;
    const float weld = 0.5f * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return "has a point that is not finite";
        bool distinct = true;
        for (int32_t j = 0; j < n && distinct; ++j)
            if (b2DistanceSquared(points[i], unique[j]) < weld * weld) distinct = false;
        if (distinct) unique[n++] = points[i];
    }
    if (n < 3) return "has fewer than 3 distinct points";
    // The area of the convex hull: the points are convex (checked as they were added), so the
    // fan from the first point gives it.
    float area = 0.0f;
    // For (0,0), (1,0), (1,1) the single triangle gives 0.5 * 1 = 0.5. Clockwise points give a
    // negative sum, hence the fabs below.
    for (int32_t i = 1; i + 1 < n; ++i) area += 0.5f * b2Cross(unique[i] - unique[0], unique[i + 1] - unique[0]);
    // Negated so that a NaN area is refused as well.
    if (!(std::fabs(area) > kMinShapeArea)) return "has no area (its points are collinear)";
    return nullptr;
}

const char* CheckChainPoints(const b2Vec2* points, int32_t count, bool loop) {
    if (count < (loop ? 3 : 2)) return loop ? "has fewer than 3 points" : "has fewer than 2 points";
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return "has a point that is not finite";
    const float slop2 = b2_linearSlop * b2_linearSlop;
    for (int32_t i = 1; i < count; ++i)
        if (!(b2DistanceSquared(points[i - 1], points[i]) > slop2)) return "has two neighbouring points too close together";
    // A loop closes itself, so a list that repeats its first point at the end is refused here.
    if (loop && !(b2DistanceSquared(points[count - 1], points[0]) > slop2))
        return "has its last point too close to its first";
    return nullptr;
}

void ShiftShape(b2Shape* shape, float dx, float dy) {
    if (!shape || (dx == 0.0f && dy == 0.0f)) return;
    const b2Vec2 d(dx, dy);
    switch (shape->GetType()) {
        case b2Shape::e_circle:
            static_cast<b2CircleShape*>(shape)->m_p += d;
            break;
        case b2Shape::e_edge: {
            auto* edge = static_cast<b2EdgeShape*>(shape);
            // Vertices 0 and 3 are the ghost neighbours; left behind, they would change how bodies
            // slide over the edge's ends.
            edge->m_vertex0 += d;
            edge->m_vertex1 += d;
            edge->m_vertex2 += d;
            edge->m_vertex3 += d;
            break;
        }
        case b2Shape::e_polygon: {
            auto* polygon = static_cast<b2PolygonShape*>(shape);
            // The normals need no change, since a translation does not turn them.
            for (int32_t i = 0; i < polygon->m_count; ++i) polygon->m_vertices[i] += d;
            polygon->m_centroid += d;
            break;
        }
        case b2Shape::e_chain: {
            auto* chain = static_cast<b2ChainShape*>(shape);
            for (int32_t i = 0; i < chain->m_count; ++i) chain->m_vertices[i] += d;
            chain->m_prevVertex += d;
            chain->m_nextVertex += d;
            break;
        }
        default:
            break;
    }
}

}  // namespace tw
