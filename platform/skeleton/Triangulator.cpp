// Ear clipping of a simple polygon, then greedy merging of the triangles into convex parts. The
// clipper cuts drawn triangles against each convex part, so fewer, larger parts mean less work.
// Every list is kept between calls (parts that fall out of use wait in a pool with their storage),
// so a polygon of a size seen before is split without allocating.
#include <algorithm>
#include <cstddef>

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

// Whether the loop of indices turns the same way at every corner (straight corners allowed).
bool triangulatorLoopIsConvex(const float* v, const std::vector<unsigned short>& loop, float winding) {
    size_t n = loop.size();
    for (size_t i = 0; i < n; i++) {
        int a = loop[(i + n - 1) % n], b = loop[i], c = loop[(i + 1) % n];
        if (triangulatorCross(v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1]) * winding < 0)
            return false;
    }
    return true;
}

// Joins part q into part p when they share an edge (p runs a -> b where q runs b -> a) and the
// result is convex; the joined loop is left in `out`.
bool triangulatorTryMerge(const float* v, const std::vector<unsigned short>& p, const std::vector<unsigned short>& q,
                          float winding, std::vector<unsigned short>& out) {
    size_t pn = p.size(), qn = q.size();
    for (size_t i = 0; i < pn; i++) {
        unsigned short a = p[i], b = p[(i + 1) % pn];
        for (size_t j = 0; j < qn; j++) {
            if (q[j] != b || q[(j + 1) % qn] != a) continue;
            // p from b round to a, then q's points strictly between a and b.
            out.clear();
            for (size_t k = 0; k < pn; k++) out.push_back(p[(i + 1 + k) % pn]);
            for (size_t k = 2; k < qn; k++) out.push_back(q[(j + k) % qn]);
            return triangulatorLoopIsConvex(v, out, winding);
        }
    }
    return false;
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

    // Each part swallows later neighbours while the union stays convex.
    std::vector<unsigned short>& merged = triangulator->indices;
    for (size_t p = 0; p < parts.size(); p++) {
        for (size_t q = p + 1; q < parts.size();) {
            if (!triangulatorTryMerge(vertices, parts[p], parts[q], winding, merged)) {
                q++;
                continue;
            }
            std::swap(parts[p], merged);
            std::rotate(parts.begin() + static_cast<std::ptrdiff_t>(q), parts.begin() + static_cast<std::ptrdiff_t>(q) + 1,
                        parts.end());
            triangulator->indicesPool.push_back(std::move(parts.back()));
            parts.pop_back();
            q = p + 1;  // the grown part may now meet earlier leftovers
        }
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
