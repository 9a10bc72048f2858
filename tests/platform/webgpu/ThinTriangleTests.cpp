// Thin triangles (circle fans, long slivers) cover exactly the pixels the fill rule gives, on every
// path that finds a row's covered run: flat colour, interpolated colour and per-pixel fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "Harness.h"

namespace twtest {
namespace {

constexpr uint32_t kThinWidth = 256, kThinHeight = 128;
const WGPUColor kThinClear{0, 0, 0, 0};

// A point on the screen in 1/256 pixel steps, the device's fixed point: with a 256 x 128 target
// its clip coordinates are exact floats, so the device places it exactly here.
struct FixedPoint {
    int64_t X, Y;
};

Vertex thinVertex(FixedPoint p, uint32_t rgba) {
    const float x = float(double(p.X) / 256.0 / 128.0 - 1.0), y = float(1.0 - double(p.Y) / 256.0 / 64.0);
    return V(x, y, rgba);
}

// The pixels whose centres the triangle covers, by the top-left rule, counted into `coverage`.
void coverThin(FixedPoint a, FixedPoint b, FixedPoint c, std::vector<int>& coverage) {
    auto edge = [](FixedPoint p, FixedPoint q, int64_t x, int64_t y) {
        return (q.X - p.X) * (y - p.Y) - (q.Y - p.Y) * (x - p.X);
    };
    const int64_t area = edge(a, b, c.X, c.Y);
    if (area == 0) return;
    if (area < 0) std::swap(b, c);
    auto topLeft = [](FixedPoint p, FixedPoint q) { return q.Y - p.Y < 0 || (q.Y == p.Y && q.X - p.X > 0); };
    const int64_t bias[3] = {topLeft(b, c) ? 0 : -1, topLeft(c, a) ? 0 : -1, topLeft(a, b) ? 0 : -1};
    for (uint32_t py = 0; py < kThinHeight; ++py)
        for (uint32_t px = 0; px < kThinWidth; ++px) {
            const int64_t x = int64_t(px) * 256 + 128, y = int64_t(py) * 256 + 128;
            if (edge(b, c, x, y) + bias[0] >= 0 && edge(c, a, x, y) + bias[1] >= 0 && edge(a, b, x, y) + bias[2] >= 0)
                ++coverage[py * kThinWidth + px];
        }
}

TEST(WebGpuThinTriangles, CoverThePixelsOfTheFillRuleOnEveryPath) {
    std::mt19937 random(11);
    // Corners stay inside the target: clipping would move them off the grid.
    std::uniform_int_distribution<int64_t> anyX(0, kThinWidth * 256), anyY(0, kThinHeight * 256),
        radius(6 * 256, 40 * 256), jitter(-300, 300);
    auto inside = [](FixedPoint p) {
        return FixedPoint{std::clamp<int64_t>(p.X, 0, kThinWidth * 256), std::clamp<int64_t>(p.Y, 0, kThinHeight * 256)};
    };
    std::vector<FixedPoint> corners;  // three a triangle
    // Fans like the render core's circles, some cut by the target's edges, crossing tiles.
    for (int fan = 0; fan < 10; ++fan) {
        const FixedPoint centre{anyX(random), anyY(random)};
        const double r = double(radius(random));
        const int segments = fan % 2 ? 32 : 64;
        FixedPoint previous{};
        for (int k = 0; k <= segments; ++k) {
            const double angle = 6.283185307179586 * k / segments;
            const FixedPoint rim = inside({centre.X + int64_t(std::lround(r * std::cos(angle))),
                                           centre.Y + int64_t(std::lround(r * std::sin(angle)))});
            if (k > 0) corners.insert(corners.end(), {centre, previous, rim});
            previous = rim;
        }
    }
    // Long slivers at steep and shallow slopes, and corners on pixel centres (ties of the rule).
    for (int i = 0; i < 40; ++i) {
        const FixedPoint a{anyX(random), anyY(random)}, b{anyX(random), anyY(random)};
        const FixedPoint c = inside({b.X + jitter(random), b.Y + jitter(random)});
        corners.insert(corners.end(), {a, b, c});
    }
    for (int i = 0; i < 20; ++i) {
        const FixedPoint a{(i * 37 % 200) * 256 + 128, 128}, b{(i * 53 % 250) * 256 + 128, 127 * 256 + 128};
        corners.insert(corners.end(), {a, b, FixedPoint{b.X + 256 * (1 + i % 3), b.Y}});
    }
    std::vector<int> expected(size_t(kThinWidth) * kThinHeight, 0);
    for (size_t i = 0; i < corners.size(); i += 3) coverThin(corners[i], corners[i + 1], corners[i + 2], expected);

    Gpu gpu;
    WGPUTexture target = gpu.texture(kThinWidth, kThinHeight, WGPUTextureFormat_RGBA8Unorm);
    // Each covering adds one to red.
    PipelineOptions o;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
    const struct {
        const char* name;
        const char* program;
        bool varying;  // green differs at the corners, so the colour is interpolated
    } paths[] = {{"flat colour", kColourStageProgram, false},
                 {"interpolated colour", kColourStageProgram, true},
                 {"fragment program", kColourProgram, true}};
    for (const auto& path : paths) {
        o.program = path.program;
        WGPURenderPipeline pipeline = gpu.pipeline(o);
        std::vector<Vertex> vertices;
        for (size_t i = 0; i < corners.size(); ++i)
            vertices.push_back(thinVertex(corners[i], path.varying ? 0x01000000u | uint32_t(i % 3) << 17 : 0x01000000u));
        gpu.pass(target, {{pipeline, nullptr, vertices, {}, nullptr}}, &kThinClear);
        const std::vector<uint8_t> bytes = gpu.read(target);
        for (uint32_t i = 0; i < kThinWidth * kThinHeight; ++i)
            ASSERT_EQ(int(bytes[i * 4]), expected[i]) << path.name << ": pixel " << i % kThinWidth << ","
                                                      << i / kThinWidth;
    }
    EXPECT_TRUE(gpu.errors.empty());
}

// Slices of a fan that tile a convex polygon are drawn as that polygon: the pixels must still be
// the slices' own, each covered as often as the slices cover it. Circles both ways round, open
// fans short of, at and past half a turn, fans winding round twice, the same circle twice in a row,
// stars, repeated rim points and a fan that folds back, inside tiles and across their edges, at
// sub-pixel centres and on pixel centres.
TEST(WebGpuThinTriangles, FansCoverThePixelsOfTheirSlices) {
    const struct {
        double turns;   // of the rim about the centre
        int segments;
        double inner;   // every other rim point at this share of the radius (a star); 1: a circle
        bool reverse;   // slices wound the other way
        int repeat;     // every this many rim points is given twice (a slice covering nothing); 0: none
        bool fold;      // the second half of the rim goes back the way the first came
        int copies;     // the fan drawn this many times in a row
    } fans[] = {
        {1.0, 32, 1.0, false, 0, false, 1},  {1.0, 32, 1.0, true, 0, false, 1},  {1.0, 3, 1.0, false, 0, false, 1},
        {1.0, 64, 1.0, false, 0, false, 1},  {0.25, 8, 1.0, false, 0, false, 1}, {0.5, 16, 1.0, true, 0, false, 1},
        {0.75, 24, 1.0, false, 0, false, 1}, {0.97, 31, 1.0, true, 0, false, 1}, {2.0, 64, 1.0, false, 0, false, 1},
        {1.0, 24, 1.0, false, 0, false, 2},  {1.0, 32, 0.5, false, 0, false, 1}, {1.0, 32, 1.0, false, 5, false, 1},
        {1.0, 32, 1.0, true, 0, true, 1},    {1.0, 24, 0.9, true, 3, false, 1},
    };
    std::mt19937 random(5);
    std::uniform_int_distribution<int64_t> anyX(0, kThinWidth * 256), anyY(0, kThinHeight * 256), sub(0, 255),
        radius(2 * 256, 50 * 256);
    std::vector<FixedPoint> corners;
    for (int round = 0; round < 3; ++round) {
        for (const auto& fan : fans) {
            // Centres anywhere (crossing tiles and the target's edges), or on a pixel centre.
            FixedPoint centre{anyX(random), anyY(random)};
            if (round == 1) centre = {centre.X / 256 * 256 + 128, centre.Y / 256 * 256 + 128};
            if (round == 2) centre = {64 * 256 + sub(random) - 128, 64 * 256 + sub(random) - 128};
            const double r = double(radius(random));
            std::vector<FixedPoint> rim;
            for (int k = 0; k <= fan.segments; ++k) {
                const int step = fan.fold && k > fan.segments / 2 ? fan.segments - k : k;
                const double angle = 6.283185307179586 * fan.turns * step / fan.segments;
                const double reach = k % 2 ? r * fan.inner : r;
                FixedPoint p{centre.X + int64_t(std::lround(reach * std::cos(angle))),
                             centre.Y + int64_t(std::lround(reach * std::sin(angle)))};
                p = {std::clamp<int64_t>(p.X, 0, kThinWidth * 256), std::clamp<int64_t>(p.Y, 0, kThinHeight * 256)};
                rim.push_back(p);
                if (fan.repeat && k % fan.repeat == 0 && k < fan.segments) rim.push_back(p);
            }
            for (int copy = 0; copy < fan.copies; ++copy)
                for (size_t k = 0; k + 1 < rim.size(); ++k) {
                    if (fan.reverse)
                        corners.insert(corners.end(), {centre, rim[k + 1], rim[k]});
                    else
                        corners.insert(corners.end(), {centre, rim[k], rim[k + 1]});
                }
        }
    }
    std::vector<int> expected(size_t(kThinWidth) * kThinHeight, 0);
    for (size_t i = 0; i < corners.size(); i += 3) coverThin(corners[i], corners[i + 1], corners[i + 2], expected);

    Gpu gpu;
    WGPUTexture target = gpu.texture(kThinWidth, kThinHeight, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions o;
    o.program = kColourStageProgram;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
    WGPURenderPipeline pipeline = gpu.pipeline(o);
    std::vector<Vertex> vertices;
    for (const FixedPoint& p : corners) vertices.push_back(thinVertex(p, 0x01000000u));
    gpu.pass(target, {{pipeline, nullptr, vertices, {}, nullptr}}, &kThinClear);
    const std::vector<uint8_t> bytes = gpu.read(target);
    for (uint32_t i = 0; i < kThinWidth * kThinHeight; ++i)
        ASSERT_EQ(int(bytes[i * 4]), expected[i]) << "pixel " << i % kThinWidth << "," << i / kThinWidth;
    EXPECT_TRUE(gpu.errors.empty());
}

}  // namespace
}  // namespace twtest
