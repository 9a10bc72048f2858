// Ear clipping of a simple polygon, then greedy merging of the triangles into convex parts. The
// clipper cuts drawn triangles against each convex part, so fewer, larger parts mean less work.
// Every list is kept between calls (parts that fall out of use wait in a pool with their storage),
// so a polygon of a size seen before is split without allocating.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "skeleton/SkeletonKit.h"

namespace {

// Twice the signed area: positive for counter-clockwise points when y grows upwards.
float triangulatorSignedArea(const float* v, int count) {
    float area = 0;
    for (int i = 0, j = count - 2; i < count; j = i, i += 2) area += v[j] * v[i + 1] - v[i] * v[j + 1];
    return area;
}

float triangulatorCross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
}

// On the inner side of the turn a -> b -> c, given the polygon's winding (+1 or -1).
bool triangulatorIsConvex(const float* v, int a, int b, int c, float winding) {
    return triangulatorCross(v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1]) * winding > 0;
}

// Inside or on the border of triangle a, b, c (either winding).
bool triangulatorInTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    float d1 = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    float d2 = (cx - bx) * (py - by) - (cy - by) * (px - bx);
    float d3 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
    bool hasNeg = d1 < 0 || d2 < 0 || d3 < 0;
    bool hasPos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNeg && hasPos);
}

// A part's index list from the pool (its storage kept), or a new one.
std::vector<unsigned short>& triangulatorTakeIndices(spTriangulator* t) {
    if (!t->indicesPool.empty()) {
        t->convexPolygonsIndices.push_back(std::move(t->indicesPool.back()));
        t->indicesPool.pop_back();
    } else {
        t->convexPolygonsIndices.emplace_back();
    }
    t->convexPolygonsIndices.back().clear();
    return t->convexPolygonsIndices.back();
}

void triangulatorReleaseParts(spTriangulator* t) {
    while (!t->convexPolygonsIndices.empty()) {
        t->indicesPool.push_back(std::move(t->convexPolygonsIndices.back()));
        t->convexPolygonsIndices.pop_back();
    }
    while (!t->convexPolygons.empty()) {
        t->polygonPool.push_back(std::move(t->convexPolygons.back()));
        t->convexPolygons.pop_back();
    }
}

// The edge table: one entry per directed edge a -> b of a part, a << 48 | b << 32 | part,
// sorted, so the part across an edge is found by searching for b -> a.
uint64_t triangulatorEdgeKey(unsigned a, unsigned b) { return uint64_t(a) << 48 | uint64_t(b) << 32; }

int triangulatorFindEdge(const std::vector<uint64_t>& edges, unsigned a, unsigned b) {
    uint64_t key = triangulatorEdgeKey(a, b);
    auto it = std::lower_bound(edges.begin(), edges.end(), key);
    if (it == edges.end() || (*it & ~uint64_t(0xFFFFFFFF)) != key) return -1;
    return static_cast<int>(it - edges.begin());
}

float triangulatorTurn(const float* v, int a, int b, int c) {
    return triangulatorCross(v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1]);
}

// Joins part q into part p across p's edge i (a -> b), q's edge j (b -> a), when the two corners
// the seam makes at a and b stay convex (the other corners do not change); the joined loop is
// left in `out`.
bool triangulatorTryMerge(const float* v, const std::vector<unsigned short>& p, size_t i,
                          const std::vector<unsigned short>& q, size_t j, float winding,
                          std::vector<unsigned short>& out) {
    size_t pn = p.size(), qn = q.size();
    unsigned short a = p[i], b = p[(i + 1) % pn];
    unsigned short beforeA = p[(i + pn - 1) % pn], afterA = q[(j + 2) % qn];
    unsigned short beforeB = q[(j + qn - 1) % qn], afterB = p[(i + 2) % pn];
    if (triangulatorTurn(v, beforeA, a, afterA) * winding < 0) return false;
    if (triangulatorTurn(v, beforeB, b, afterB) * winding < 0) return false;
    // p from b round to a, then q's points strictly between a and b.
    out.clear();
    for (size_t k = 0; k < pn; k++) out.push_back(p[(i + 1 + k) % pn]);
    for (size_t k = 2; k < qn; k++) out.push_back(q[(j + k) % qn]);
    return true;
}

}  // namespace

spTriangulator* spTriangulator_create() { return new spTriangulator(); }

void spTriangulator_dispose(spTriangulator* triangulator) { delete triangulator; }

std::vector<unsigned short>* spTriangulator_triangulate(spTriangulator* triangulator, const float* vertices,
                                                        int count) {
    std::vector<unsigned short>& triangles = triangulator->triangles;
    triangles.clear();
    int n = count / 2;
    if (!vertices || n < 3 || n > 65536) return &triangles;
    float winding = triangulatorSignedArea(vertices, n * 2) < 0 ? -1.0f : 1.0f;

    std::vector<unsigned short>& indices = triangulator->indices;
    std::vector<int>& reflex = triangulator->isConcave;
    indices.resize(n);
    reflex.resize(n);
    for (int i = 0; i < n; i++) indices[i] = static_cast<unsigned short>(i);
    for (int i = 0; i < n; i++) reflex[i] = !triangulatorIsConvex(vertices, indices[(i + n - 1) % n], i, indices[(i + 1) % n], winding);

    int remaining = n;
    while (remaining > 3) {
        int ear = -1;
        for (int i = 0; i < remaining && ear < 0; i++) {
            if (reflex[i]) continue;
            int prev = indices[(i + remaining - 1) % remaining], tip = indices[i], next = indices[(i + 1) % remaining];
            float ax = vertices[prev * 2], ay = vertices[prev * 2 + 1];
            float bx = vertices[tip * 2], by = vertices[tip * 2 + 1];
            float cx = vertices[next * 2], cy = vertices[next * 2 + 1];
            bool blocked = false;
            // Only a reflex or straight corner can lie inside a convex corner's triangle.
            for (int k = 0; k < remaining && !blocked; k++) {
                if (!reflex[k]) continue;
                int o = indices[k];
                if (o == prev || o == tip || o == next) continue;
                float ox = vertices[o * 2], oy = vertices[o * 2 + 1];
                if ((ox == ax && oy == ay) || (ox == bx && oy == by) || (ox == cx && oy == cy)) continue;
                blocked = triangulatorInTriangle(ox, oy, ax, ay, bx, by, cx, cy);
            }
            if (!blocked) ear = i;
        }
        // A polygon that is not simple can leave no clean ear; cutting a convex corner (or the
        // first) anyway still ends the loop.
        if (ear < 0) {
            for (int i = 0; i < remaining && ear < 0; i++)
                if (!reflex[i]) ear = i;
            if (ear < 0) ear = 0;
        }
        int prevSlot = (ear + remaining - 1) % remaining, nextSlot = (ear + 1) % remaining;
        triangles.push_back(indices[prevSlot]);
        triangles.push_back(indices[ear]);
        triangles.push_back(indices[nextSlot]);
        indices.erase(indices.begin() + ear);
        reflex.erase(reflex.begin() + ear);
        remaining--;
        // The two neighbours now have new corners.
        int left = (ear + remaining - 1) % remaining, right = ear % remaining;
        for (int slot : {left, right}) {
            reflex[slot] = !triangulatorIsConvex(vertices, indices[(slot + remaining - 1) % remaining], indices[slot],
                                                 indices[(slot + 1) % remaining], winding);
        }
    }
    triangles.push_back(indices[0]);
    triangles.push_back(indices[1]);
    triangles.push_back(indices[2]);
    return &triangles;
}

std::vector<std::vector<float>>* spTriangulator_decompose(spTriangulator* triangulator, const float* vertices,
                                                          int count, const std::vector<unsigned short>& triangles) {
    triangulatorReleaseParts(triangulator);
    int n = count / 2;
    if (!vertices || n < 3) return &triangulator->convexPolygons;
    float winding = triangulatorSignedArea(vertices, n * 2) < 0 ? -1.0f : 1.0f;

    // Every triangle starts as a part of its own, wound like the polygon.
    auto& parts = triangulator->convexPolygonsIndices;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        unsigned short a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        if (a >= n || b >= n || c >= n) continue;
        std::vector<unsigned short>& part = triangulatorTakeIndices(triangulator);
        part.push_back(a);
        if (triangulatorCross(vertices[a * 2], vertices[a * 2 + 1], vertices[b * 2], vertices[b * 2 + 1],
                              vertices[c * 2], vertices[c * 2 + 1]) * winding < 0) {
            part.push_back(c);
            part.push_back(b);
        } else {
            part.push_back(b);
            part.push_back(c);
        }
    }

    // Each part swallows its neighbours while the union stays convex. Swallowed parts stay in the
    // list, empty, until the end.
    std::vector<uint64_t>& edges = triangulator->edges;
    edges.clear();
    for (size_t p = 0; p < parts.size(); p++) {
        const std::vector<unsigned short>& part = parts[p];
        for (size_t k = 0; k < part.size(); k++)
            edges.push_back(triangulatorEdgeKey(part[k], part[(k + 1) % part.size()]) | p);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<unsigned short>& merged = triangulator->indices;
    for (size_t p = 0; p < parts.size(); p++) {
        // Edges i .. stop - 1 are tried (taken round the loop).
        for (size_t i = 0, stop = parts[p].size(); i < stop;) {
            std::vector<unsigned short>& part = parts[p];
            size_t pn = part.size(), at = i % pn;
            unsigned short a = part[at], b = part[(at + 1) % pn];
            int found = triangulatorFindEdge(edges, b, a);
            size_t q = found < 0 ? p : static_cast<size_t>(edges[found] & 0xFFFFFFFF);
            size_t j = 0;
            if (q != p) {
                const std::vector<unsigned short>& other = parts[q];
                while (j < other.size() && (other[j] != b || other[(j + 1) % other.size()] != a)) j++;
                if (j == other.size()) q = p;  // a stale entry (the edge was inside a join)
            }
            if (q == p || !triangulatorTryMerge(vertices, part, at, parts[q], j, winding, merged)) {
                i++;
                continue;
            }
            // q's edges now belong to p.
            const std::vector<unsigned short>& other = parts[q];
            for (size_t k = 0; k < other.size(); k++) {
                uint64_t key = triangulatorEdgeKey(other[k], other[(k + 1) % other.size()]);
                for (int e = triangulatorFindEdge(edges, other[k], other[(k + 1) % other.size()]);
                     e >= 0 && static_cast<size_t>(e) < edges.size() && (edges[e] & ~uint64_t(0xFFFFFFFF)) == key; e++) {
                    if ((edges[e] & 0xFFFFFFFF) == q) edges[e] = key | p;
                }
            }
            std::swap(parts[p], merged);
            parts[q].clear();
            // The joined loop starts at b and reaches a at pn - 1. Only the tries next to the seam
            // can turn out differently now: the edge into a, the edges taken from q, and the edge
            // out of b (index 0, reached as the loop's size).
            i = pn - 2;
            stop = parts[p].size() + 1;
        }
    }
    // Drop the emptied parts, keeping the order and every list's storage.
    size_t kept = 0;
    for (size_t p = 0; p < parts.size(); p++)
        if (!parts[p].empty()) std::swap(parts[kept++], parts[p]);
    while (parts.size() > kept) {
        triangulator->indicesPool.push_back(std::move(parts.back()));
        parts.pop_back();
    }

    for (const std::vector<unsigned short>& part : parts) {
        if (!triangulator->polygonPool.empty()) {
            triangulator->convexPolygons.push_back(std::move(triangulator->polygonPool.back()));
            triangulator->polygonPool.pop_back();
        } else {
            triangulator->convexPolygons.emplace_back();
        }
        std::vector<float>& polygon = triangulator->convexPolygons.back();
        polygon.clear();
        for (unsigned short index : part) {
            polygon.push_back(vertices[index * 2]);
            polygon.push_back(vertices[index * 2 + 1]);
        }
    }
    return &triangulator->convexPolygons;
}
