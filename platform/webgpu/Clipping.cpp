// Primitive assembly: clipping against the view volume, projection to fixed-point screen
// positions, culling, and the detection of screen-aligned sprite rectangles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Pass.h"
#include "PixelCodec.h"

namespace tw::gpu {

namespace {

// The smallest clip-space w kept: 1 / w and every position divided by it stay finite. A smaller
// positive w (down to the denormals) would turn a vertex into infinities.
constexpr float kMinW = 1e-30f;
// Screen positions lie within the viewport, at most twice the largest texture size from the origin.
constexpr float kMaxScreen = 1e6f;

struct Recorder {
    PrimitiveLists& pass;
    uint32_t state = 0;
    const DrawState* s = nullptr;
    uint32_t varyings = 0;
    // Bit k: varying k is interpolated linearly in screen space or not at all (a batch program's
    // linear and flat varyings), so it is kept as it is rather than times 1 / w.
    uint64_t unscaled = 0;
    FanMerger* fans = nullptr;  // takes the triangles, when set

    // Before any other primitive is added: the fan held open goes first.
    void flushFans() {
        if (fans) tw::gpu::flushFans(*fans, pass);
    }

    // Screen position of clip-space (x, y) for 1/w = invW.
    void place(const float* pos, float invW, float& sx, float& sy) const {
        float nx = pos[0] * invW, ny = pos[1] * invW;
        sx = s->vx + (nx + 1.0f) * 0.5f * s->vw;
        sy = s->vy + (1.0f - ny) * 0.5f * s->vh;
    }


    // Places a clipped vertex on the screen. False when rounding at the edges of the float range
    // left it without a finite place: its primitive is dropped.
    bool project(const ClipVertex& v, ScreenVertex& out) const {
        float invW = 1.0f / std::max(v.pos[3], kMinW);
        place(v.pos, invW, out.sx, out.sy);
        out.z = s->minDepth + v.pos[2] * invW * (s->maxDepth - s->minDepth);
        out.invW = invW;
        // Clipping keeps positions inside the viewport, which is bounded: the products fit.
        if (!(std::fabs(out.sx) < kMaxScreen && std::fabs(out.sy) < kMaxScreen && std::isfinite(out.z))) return false;
        out.X = toFixed(out.sx);
        out.Y = toFixed(out.sy);
        if (!unscaled) {
            for (uint32_t k = 0; k < varyings; ++k) out.var[k] = v.var[k] * invW;
        } else {
            for (uint32_t k = 0; k < varyings; ++k) out.var[k] = (unscaled >> k) & 1u ? v.var[k] : v.var[k] * invW;
        }
        return true;
    }

    static bool inside(const ClipVertex& v) {
        const float* p = v.pos;
        return p[3] >= kMinW && p[0] >= -p[3] && p[0] <= p[3] && p[1] >= -p[3] && p[1] <= p[3] && p[2] >= 0.0f &&
               p[2] <= p[3];
    }

    static float planeDistance(const ClipVertex& v, int plane) {
        const float* p = v.pos;
        switch (plane) {
            case 0: return p[3] + p[0];
            case 1: return p[3] - p[0];
            case 2: return p[3] + p[1];
            case 3: return p[3] - p[1];
            case 4: return p[2];
            case 5: return p[3] - p[2];
            default: return p[3] - kMinW;
        }
    }

    ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) const {
        ClipVertex out;
        for (int i = 0; i < 4; ++i) out.pos[i] = a.pos[i] + t * (b.pos[i] - a.pos[i]);
        for (uint32_t k = 0; k < varyings; ++k) out.var[k] = a.var[k] + t * (b.var[k] - a.var[k]);
        out.restart = false;
        return out;
    }

    void clampBounds(Prim& p) const {
        p.x0 = std::max(p.x0, s->sx0);
        p.y0 = std::max(p.y0, s->sy0);
        p.x1 = std::min(p.x1, s->sx1);
        p.y1 = std::min(p.y1, s->sy1);
    }

    static int32_t ceilDiv(int64_t a, int64_t b) {  // b > 0
        int64_t q = a >= 0 ? (a + b - 1) / b : -((-a) / b);
        return int32_t(q);
    }

    void store(const ScreenVertex& v) {
        const size_t at = pass.varyings.size();
        pass.vertices.push_back({v.X, v.Y, v.sx, v.sy, v.z, v.invW, at});
        pass.varyings.resize(at + varyings);
        // A loop: a vertex has a few varyings, fewer than a call to memmove costs.
        float* to = pass.varyings.data() + at;
        for (uint32_t k = 0; k < varyings; ++k) to[k] = v.var[k];
    }

    void setupTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
        int64_t area = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
        if (area == 0) return;  // degenerate: covers nothing
        // Framebuffer y runs down: a negative area here is counter-clockwise in clip space.
        bool front = s->pipeline->frontFace == WGPUFrontFace_CCW ? area < 0 : area > 0;
        WGPUCullMode cull = s->pipeline->cullMode;
        if ((cull == WGPUCullMode_Front && front) || (cull == WGPUCullMode_Back && !front)) return;
        Prim p;
        p.kind = kTriangle;
        p.front = front;
        p.state = state;
        p.first = uint32_t(pass.vertices.size());
        int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
        int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
        p.x0 = ceilDiv(minX - kSub / 2, kSub);
        p.x1 = ceilDiv(maxX - kSub / 2, kSub) + 1;
        p.y0 = ceilDiv(minY - kSub / 2, kSub);
        p.y1 = ceilDiv(maxY - kSub / 2, kSub) + 1;
        clampBounds(p);
        if (p.x0 >= p.x1 || p.y0 >= p.y1) return;
        const ScreenVertex& second = area > 0 ? b : c;
        const ScreenVertex& third = area > 0 ? c : b;
        if (fans) return mergeFanTriangle(*fans, pass, p, a, second, third, varyings);
        store(a);
        store(second);
        store(third);
        pass.prims.push_back(p);
    }

    // A position that is not finite cannot be clipped or placed: its primitive is dropped.
    static bool finite(const ClipVertex& v) {
        return std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) && std::isfinite(v.pos[2]) && std::isfinite(v.pos[3]);
    }

    // Corners placed for the triangle before, kept by their clip position and varyings: a fan's
    // slices share their centre with the one before and their second corner is its third, so most
    // of a fan's corners are placed once. Two pairs, so a pair is written while the other is read.
    struct PlacedCorner {
        bool set = false;
        float pos[4];
        float var[TWGPU_MAX_VARYINGS];
        ScreenVertex at;
    };
    PlacedCorner placedCorners[2][2] = {};
    int placedPair = 0;

    const ScreenVertex* placedBefore(const ClipVertex& v) const {
        for (const PlacedCorner& c : placedCorners[placedPair])
            if (c.set && sameFloatBits(c.pos, v.pos, 4) && sameFloatBits(c.var, v.var, varyings)) return &c.at;
        return nullptr;
    }

    void keepPlaced(PlacedCorner& c, const ClipVertex& v, const ScreenVertex& at) const {
        c.set = true;
        std::memcpy(c.pos, v.pos, sizeof c.pos);
        c.at.X = at.X;
        c.at.Y = at.Y;
        c.at.sx = at.sx;
        c.at.sy = at.sy;
        c.at.z = at.z;
        c.at.invW = at.invW;
        for (uint32_t k = 0; k < varyings; ++k) {
            c.var[k] = v.var[k];
            c.at.var[k] = at.var[k];
        }
    }

    void triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        if (!finite(a) || !finite(b) || !finite(c)) return;
        if (inside(a) && inside(b) && inside(c)) {
            ScreenVertex fresh[3];
            const ClipVertex* corners[3] = {&a, &b, &c};
            const ScreenVertex* placed[3];
            for (int k = 0; k < 3; ++k) {
                placed[k] = placedBefore(*corners[k]);
                if (placed[k]) continue;
                if (!project(*corners[k], fresh[k])) return;
                placed[k] = &fresh[k];
            }
            setupTriangle(*placed[0], *placed[1], *placed[2]);
            keepPlaced(placedCorners[placedPair ^ 1][0], a, *placed[0]);
            keepPlaced(placedCorners[placedPair ^ 1][1], c, *placed[2]);
            placedPair ^= 1;
            return;
        }
        // Wholly beyond one plane it clips to nothing: off-screen sprites and tiles end here,
        // without building the polygon.
        for (int plane = 0; plane < 7; ++plane)
            if (planeDistance(a, plane) < 0 && planeDistance(b, plane) < 0 && planeDistance(c, plane) < 0) return;
        std::vector<ClipVertex> poly{a, b, c}, next;
        for (int plane = 0; plane < 7 && !poly.empty(); ++plane) {
            next.clear();
            for (size_t i = 0; i < poly.size(); ++i) {
                const ClipVertex& p = poly[i];
                const ClipVertex& q = poly[(i + 1) % poly.size()];
                float dp = planeDistance(p, plane), dq = planeDistance(q, plane);
                if (dp >= 0) next.push_back(p);
                if ((dp >= 0) != (dq >= 0)) next.push_back(lerp(p, q, dp / (dp - dq)));
            }
            poly.swap(next);
        }
        if (poly.size() < 3) return;
        std::vector<ScreenVertex> screen(poly.size());
        for (size_t i = 0; i < poly.size(); ++i)
            if (!project(poly[i], screen[i])) return;
        for (size_t i = 1; i + 1 < screen.size(); ++i) setupTriangle(screen[0], screen[i], screen[i + 1]);
    }

    // Whether two shaded vertices are the same, bit for bit.
    bool sameVertex(const ClipVertex& a, const ClipVertex& b) const {
        return sameFloatBits(a.pos, b.pos, 4) && sameFloatBits(a.var, b.var, varyings);
    }

    // How many triangles from `v` on (of the `n` vertices there) are slices of one fan written out
    // in full: each opens with the first one's centre and takes the slice before's last corner as
    // its second. Fewer than two: none.
    size_t fanLength(const ClipVertex* v, size_t n) const {
        size_t k = 1;
        while (3 * k + 2 < n && sameVertex(v[3 * k], v[0]) && sameVertex(v[3 * k + 1], v[3 * k - 1])) ++k;
        return k;
    }

    // The `k` slices of a fan from `v` on, as triangle() sets each up: the centre and each rim corner
    // are placed once. A fan reaching outside the view volume is clipped slice by slice.
    void fan(const ClipVertex* v, size_t k) {
        const ClipVertex& centre = v[0];
        auto rim = [&](size_t j) -> const ClipVertex& { return j == 0 ? v[1] : v[3 * j - 1]; };
        bool inView = finite(centre) && inside(centre);
        for (size_t j = 0; j <= k && inView; ++j) inView = finite(rim(j)) && inside(rim(j));
        if (!inView) {
            for (size_t j = 0; j < k; ++j) triangle(v[3 * j], v[3 * j + 1], v[3 * j + 2]);
            return;
        }
        ScreenVertex middle, at[2];
        if (!project(centre, middle)) return;  // every slice would be dropped
        bool placed[2];
        placed[0] = project(rim(0), at[0]);
        for (size_t j = 0; j < k; ++j) {
            const int from = int(j & 1), to = from ^ 1;
            placed[to] = project(rim(j + 1), at[to]);
            if (placed[from] && placed[to]) setupTriangle(middle, at[from], at[to]);
        }
    }

    void line(const ClipVertex& a, const ClipVertex& b) {
        if (!finite(a) || !finite(b)) return;
        float t0 = 0.0f, t1 = 1.0f;
        for (int plane = 0; plane < 7; ++plane) {
            float da = planeDistance(a, plane), db = planeDistance(b, plane);
            if (da < 0 && db < 0) return;
            if (da < 0) t0 = std::max(t0, da / (da - db));
            if (db < 0) t1 = std::min(t1, da / (da - db));
        }
        if (t0 > t1) return;
        ScreenVertex pa, pb;
        if (!project(t0 > 0 ? lerp(a, b, t0) : a, pa) || !project(t1 < 1 ? lerp(a, b, t1) : b, pb)) return;
        Prim p;
        p.kind = kLine;
        p.front = true;
        p.state = state;
        p.x0 = floorToInt(std::min(pa.sx, pb.sx)) - 1;
        p.x1 = floorToInt(std::max(pa.sx, pb.sx)) + 2;
        p.y0 = floorToInt(std::min(pa.sy, pb.sy)) - 1;
        p.y1 = floorToInt(std::max(pa.sy, pb.sy)) + 2;
        clampBounds(p);
        if (p.x0 >= p.x1 || p.y0 >= p.y1) return;
        flushFans();
        p.first = uint32_t(pass.vertices.size());  // after the fan held open gave back its corners
        store(pa);
        store(pb);
        pass.prims.push_back(p);
    }

    void point(const ClipVertex& a) {
        ScreenVertex pa;
        if (!finite(a) || !inside(a) || !project(a, pa)) return;
        Prim p;
        p.kind = kPoint;
        p.front = true;
        p.state = state;
        p.x0 = floorToInt(pa.sx);
        p.y0 = floorToInt(pa.sy);
        p.x1 = p.x0 + 1;
        p.y1 = p.y0 + 1;
        if (p.x0 < s->sx0 || p.x0 >= s->sx1 || p.y0 < s->sy0 || p.y0 >= s->sy1) return;
        flushFans();
        p.first = uint32_t(pass.vertices.size());  // after the fan held open gave back its corners
        store(pa);
        pass.prims.push_back(p);
    }

    // Two triangles that together form a screen-aligned textured rectangle become one quad. Its
    // corners may lie beyond the viewport: the quad is cut to the viewport and keeps the whole
    // rectangle's texture mapping, as the clipped triangles would.
    bool quad(const ClipVertex* v) {
        const TwgpuSpriteTraits& t = s->pipeline->sprite;
        const float w = v[0].pos[3], z = v[0].pos[2];
        // One w in front of the eye and one depth inside the depth range, which clipping would keep.
        if (!(w >= kMinW && w <= std::numeric_limits<float>::max() && z >= 0.0f && z <= w)) return false;
        for (int i = 0; i < 6; ++i) {
            if (v[i].pos[3] != w || v[i].pos[2] != z || !std::isfinite(v[i].pos[0]) || !std::isfinite(v[i].pos[1]))
                return false;
            if (std::memcmp(&v[i].var[t.colourVarying], &v[0].var[t.colourVarying], 4 * sizeof(float)) != 0)
                return false;
        }
        // Every vertex a corner: two distinct screen columns, checked before the rows, which turns
        // fans and strips of shapes away after six positions.
        const float invW = 1.0f / w;
        float sx[6], sy[6];
        int64_t X[6], Y[6];
        for (int i = 0; i < 6; ++i) {
            place(v[i].pos, invW, sx[i], sy[i]);
            if (!(std::fabs(sx[i]) < kMaxScreen)) return false;
            X[i] = toFixed(sx[i]);
        }
        int64_t xl = X[0], xr = X[0];
        for (int i = 1; i < 6; ++i) {
            if (X[i] == xl || X[i] == xr) continue;
            if (xl != xr) return false;  // a third column
            (X[i] < xl ? xl : xr) = X[i];
        }
        if (xl == xr) return false;
        int64_t yt = 0, yb = 0;
        for (int i = 0; i < 6; ++i) {
            if (!(std::fabs(sy[i]) < kMaxScreen)) return false;
            Y[i] = toFixed(sy[i]);
            if (i == 0) {
                yt = yb = Y[0];
            } else if (Y[i] != yt && Y[i] != yb) {
                if (yt != yb) return false;
                (Y[i] < yt ? yt : yb) = Y[i];
            }
        }
        if (yt == yb) return false;
        // u follows x alone and v follows y alone.
        float uAt[2] = {0, 0}, vAt[2] = {0, 0};
        bool uSet[2] = {false, false}, vSet[2] = {false, false};
        int corners[6];
        for (int i = 0; i < 6; ++i) {
            int cx = X[i] == xl ? 0 : 1, cy = Y[i] == yt ? 0 : 1;
            corners[i] = cx + 2 * cy;
            float u = v[i].var[t.uvVarying], vv = v[i].var[t.uvVarying + 1];
            if (uSet[cx] && uAt[cx] != u) return false;
            if (vSet[cy] && vAt[cy] != vv) return false;
            uAt[cx] = u;
            uSet[cx] = true;
            vAt[cy] = vv;
            vSet[cy] = true;
        }
        // Each triangle uses three distinct corners and they share a diagonal.
        auto mask = [&](int base) {
            int m = (1 << corners[base]) | (1 << corners[base + 1]) | (1 << corners[base + 2]);
            return m;
        };
        int ma = mask(0), mb = mask(3);
        if (__builtin_popcount(unsigned(ma)) != 3 || __builtin_popcount(unsigned(mb)) != 3) return false;
        int shared = ma & mb;
        if ((ma | mb) != 15 || !(shared == (1 | 8) || shared == (2 | 4))) return false;

        Quad q;
        float xlf = float(xl) / float(kSub), xrf = float(xr) / float(kSub);
        float ytf = float(yt) / float(kSub), ybf = float(yb) / float(kSub);
        q.dudx = (uAt[1] - uAt[0]) / (xrf - xlf);
        q.u0 = uAt[0] + (0.5f - xlf) * q.dudx;
        q.dvdy = (vAt[1] - vAt[0]) / (ybf - ytf);
        q.v0 = vAt[0] + (0.5f - ytf) * q.dvdy;
        std::memcpy(q.colour, &v[0].var[t.colourVarying], sizeof q.colour);
        q.z = s->minDepth + z * invW * (s->maxDepth - s->minDepth);
        // Pixel centres inside the rectangle and the viewport: left and top edges included, right
        // and bottom ones not, as the triangles' fill rule has them.
        const int64_t left = std::max(xl, toFixed(s->vx)), right = std::min(xr, toFixed(s->vx + s->vw));
        const int64_t top = std::max(yt, toFixed(s->vy)), bottom = std::min(yb, toFixed(s->vy + s->vh));
        Prim prim;
        prim.kind = kQuad;
        prim.front = true;
        prim.state = state;
        prim.first = uint32_t(pass.quads.size());
        prim.x0 = ceilDiv(left - kSub / 2, kSub);
        prim.x1 = ceilDiv(right - kSub / 2, kSub);
        prim.y0 = ceilDiv(top - kSub / 2, kSub);
        prim.y1 = ceilDiv(bottom - kSub / 2, kSub);
        clampBounds(prim);
        if (prim.x0 < prim.x1 && prim.y0 < prim.y1) {
            flushFans();
            pass.quads.push_back(q);
            pass.prims.push_back(prim);
        }
        return true;
    }

    // Assembles the primitives of `v`, one chunk of a draw's vertices. Lists come in whole
    // primitives, except that a triangle whose sprite partner may follow in the next chunk is left
    // over; strips carry their last vertices across chunks. Returns the vertices consumed.
    size_t assemble(const ShadedVertices& v, StripState& strip, bool last, FirstTriangle* first) {
        WGPUPrimitiveTopology topology = s->pipeline->topology;
        size_t n = v.size();
        switch (topology) {
            case WGPUPrimitiveTopology_PointList:
                for (size_t i = 0; i < n; ++i) point(v[i]);
                return n;
            case WGPUPrimitiveTopology_LineList: {
                size_t i = 0;
                for (; i + 1 < n; i += 2) line(v[i], v[i + 1]);
                return last ? n : i;
            }
            case WGPUPrimitiveTopology_LineStrip:
                for (size_t i = 0; i < n; ++i) {
                    if (v[i].restart) {
                        strip.count = 0;
                        continue;
                    }
                    if (strip.count >= 1) line(strip.previous[1], v[i]);
                    strip.push(v[i]);
                }
                return n;
            case WGPUPrimitiveTopology_TriangleStrip:
                for (size_t i = 0; i < n; ++i) {
                    if (v[i].restart) {
                        strip.count = 0;
                        continue;
                    }
                    // Alternate the winding so every triangle keeps the strip's orientation.
                    if (strip.count >= 2) {
                        if (strip.count % 2 == 0)
                            triangle(strip.previous[0], strip.previous[1], v[i]);
                        else
                            triangle(strip.previous[1], strip.previous[0], v[i]);
                    }
                    strip.push(v[i]);
                }
                return n;
            default: {
                size_t i = 0;
                for (; i + 2 < n; i += 3) {
                    if (s->sprite && i + 5 < n && quad(&v[i])) {
                        i += 3;
                        continue;
                    }
                    if (s->sprite && !last && i + 5 >= n) break;  // its partner may open the next chunk
                    if (fans && !s->sprite && i + 5 < n) {
                        const size_t k = fanLength(&v[i], n - i);
                        if (k >= 2) {
                            fan(&v[i], k);
                            i += 3 * (k - 1);
                            continue;
                        }
                    }
                    triangle(v[i], v[i + 1], v[i + 2]);
                    if (i == 0 && first && s->sprite)
                        *first = {true, {pass.vertices.size(), pass.varyings.size(), pass.prims.size(), pass.quads.size()}};
                }
                return last ? n : i;
            }
        }
    }
};

}  // namespace

size_t assemblePrimitives(PrimitiveLists& out, const DrawState& s, uint32_t state,
                          const ShadedVertices& vertices, StripState& strip, bool last, FirstTriangle* first,
                          FanMerger* fans) {
    Recorder rec{out, state, &s, s.pipeline->vertex.varyingCount};
    rec.fans = fans;
    if (s.pipeline->hasBatch)
        for (uint32_t k = 0; k < s.pipeline->batch.varyingCount && k < 64; ++k)
            if (s.pipeline->batch.interpolation[k] != Interpolation::Perspective) rec.unscaled |= uint64_t(1) << k;
    return rec.assemble(vertices, strip, last, first);
}

}  // namespace tw::gpu
