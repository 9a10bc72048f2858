// Textured triangles of the sprite stage, eight pixels at a time, in kernels made for each common
// pipeline (filter, blend, constant 1/w, flat colour) so a block tests no run-time flags. Each lane
// takes the per-pixel stage's operations in their order, so the bytes are the per-pixel path's.
#pragma once

#include <cstdint>

#include "PixelLanes.h"
#include "webgpu/webgpu.h"

namespace tw::gpu {

// What a kernel reads of one triangle, found once per triangle and tile.
struct WideSpriteTriangle {
    // Barycentrics: float(e / area) of each edge value e; e steps by dx per pixel.
    double area = 0, inverse = 0;
    bool divide = false;  // 1 / area is not usable: always divide
    int64_t dx[3] = {0, 0, 0};
    // Corner values of the weights' products (depth, 1/w, u and v, colour), and the triangle's
    // constant varyings.
    float z[3] = {0, 0, 0};
    bool flatZ = false;
    float invW[3] = {0, 0, 0};
    float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    float colour[4][3] = {};
    bool colourInterpolated[4] = {};
    float colourConstant[4] = {};
    // The texture: four 8-bit channels, clamped to the edge, texel indices within 31 bits.
    const uint8_t* texels = nullptr;
    int32_t w = 0, h = 0;
    bool textureBgra = false;
    // The target: four 8-bit channels, all written; depth written when `depth` is set.
    uint8_t* target = nullptr;
    float* depth = nullptr;
    int32_t pitch = 0;  // pixels a row
    float minDepth = 0, maxDepth = 1;
    // The colour write: the target's byte order and the blend, whose factors are one number a
    // pixel.
    pw::Unorm8Write write;
};

// Where a kernel is in a triangle's rows: row y of [y, y1) within the columns [x0, x1), the edge
// values at (x0, y), their steps per row, and the biases of the fill rule.
struct TriangleWalk {
    int32_t y = 0, y1 = 0, x0 = 0, x1 = 0;
    int64_t row[3] = {0, 0, 0}, dy[3] = {0, 0, 0}, bias[3] = {0, 0, 0};
    // When the kernel returns false: where the four-pixel path takes row y over, and with `pair`,
    // row y + 1 from stopNext.
    int32_t stop = 0;
    bool pair = false;
    int32_t stopNext = 0;
};

// Draws the triangle's rows from walk.y on; true when it drew them all. False leaves walk at the
// row it could not finish, from walk.stop on (a coordinate out of the block sampler's range).
using WideSpriteKernel = bool (*)(const WideSpriteTriangle& t, TriangleWalk& walk);

// The kernel for a triangle, or null when none is made for it. Needs AVX2 (the caller checks);
// `sixteen` allows the kernels that draw two rows at once where the processor has AVX-512.
WideSpriteKernel chooseWideSpriteKernel(const WideSpriteTriangle& t, bool linear, bool sixteen);

// Whether the processor has the AVX-512 the sixteen-lane kernels use.
bool hasAvx512();

// Narrows [first, last] to the pixels k where e + k·d >= 0 (e holds the edge's bias), exactly.
// Edges that keep the whole range need no quotient; the others take it in double precision, which
// is exact to within one for values under 2^52, and correct it by the sign of the edge (a 64-bit
// division costs several times as much, and thin triangles pay it on every row).
inline void coveredRun(int64_t e, int64_t d, int64_t& first, int64_t& last) {
    constexpr int64_t kExactInDouble = int64_t(1) << 52;
    if (d == 0) {
        if (e < 0) last = first - 1;
    } else if (d > 0) {
        // k >= ceil(-e / d)
        if (e >= 0 && first >= 0) return;  // k <= 0
        int64_t n = -e, k;
        if (e > -kExactInDouble && e < kExactInDouble && d < kExactInDouble) {
            k = int64_t(double(n) / double(d));
            while (e + k * d < 0) ++k;
            while (e + (k - 1) * d >= 0) --k;
        } else {
            k = n >= 0 ? (n + d - 1) / d : -((-n) / d);
        }
        first = k > first ? k : first;
    } else {
        // k <= floor(e / -d)
        int64_t m = -d;
        if (e >= 0 && last >= 0 && last < (int64_t(1) << 20) && m < (int64_t(1) << 40) && e >= last * m) return;  // k >= last
        int64_t k;
        if (e > -kExactInDouble && e < kExactInDouble && m < kExactInDouble) {
            k = int64_t(double(e) / double(m));
            while (e - k * m < 0) --k;
            while (e - (k + 1) * m >= 0) ++k;
        } else {
            k = e >= 0 ? e / m : -((-e + m - 1) / m);
        }
        last = k < last ? k : last;
    }
}

}  // namespace tw::gpu
