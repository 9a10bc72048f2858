// Vector sprite drawing against bitmap quads of as many vertices, one run: a frame of a
// 2,000-triangle shape with anti-aliased outline strips inside a clipping layer, drawn scaled and
// turned, against DrawPageEntryExt writing quads until it has written the same number of vertices
// (target: at most 1.5 times as long per vertex). Nothing is submitted; the batch is drawn into the
// open pass whenever it fills, alike on both sides. Each figure is the best of several runs, the
// two sides taking turns; the allocations counted while the vector frames draw show that a draw
// allocates nothing (the work buffers and the clip stack are grown by a warm-up draw). Exits with 1
// when the target or that check fails. Meant for the Release build of scripts/bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "CountingNew.h"
#include "VectorBlock.h"
#include "images/TexturePageEntry.h"
#include "render/Batch.h"
#include "render/DrawSwitches.h"
#include "render/Passes.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"
#include "webgpu/twgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kColumns = 40, kRows = 25;  // 1,000 cells of two triangles
constexpr int kFramesPerRun = 50;
constexpr int kRuns = 20;
constexpr float kDegreesToRadians = 0.0174532924f;

// A grid of triangles with its boundary as anti-aliasing edges, extruded outwards, and a square
// clip over most of it.
twtest::VectorSpec GridSpec() {
    using namespace twtest;
    VecMeshSpec mesh;
    mesh.fill = 0;
    const float cell = 160;  // twips: 8 pixels
    auto index = [](int x, int y) { return y * (kColumns + 1) + x; };
    for (int y = 0; y <= kRows; ++y)
        for (int x = 0; x <= kColumns; ++x) {
            mesh.fillVertices.insert(mesh.fillVertices.end(), {x * cell, y * cell});
            const float nx = x == 0 ? -1.0f : x == kColumns ? 1.0f : 0.0f;
            const float ny = y == 0 ? -1.0f : y == kRows ? 1.0f : 0.0f;
            mesh.fillExtrusions.insert(mesh.fillExtrusions.end(), {nx, ny});
        }
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            mesh.fillTriangles.insert(mesh.fillTriangles.end(),
                                      {index(x, y), index(x + 1, y), index(x + 1, y + 1), index(x + 1, y + 1),
                                       index(x, y + 1), index(x, y)});
    for (int x = 0; x < kColumns; ++x) {
        mesh.fillAAEdges.insert(mesh.fillAAEdges.end(), {index(x, 0), index(x + 1, 0)});
        mesh.fillAAEdges.insert(mesh.fillAAEdges.end(), {index(x + 1, kRows), index(x, kRows)});
    }
    for (int y = 0; y < kRows; ++y) {
        mesh.fillAAEdges.insert(mesh.fillAAEdges.end(), {index(kColumns, y), index(kColumns, y + 1)});
        mesh.fillAAEdges.insert(mesh.fillAAEdges.end(), {index(0, y + 1), index(0, y)});
    }
    VecSubShapeSpec sub;
    sub.fills.push_back(VecFillSpec{});
    sub.fills[0].colour = 0xFF3080F0;
    sub.meshes.push_back(mesh);
    VecItemSpec grid;
    grid.id = 1;
    grid.subShapes.push_back(sub);

    VectorSpec spec;
    spec.items = {SquareItem(2, 400, 400, kColumns * cell - 400, kRows * cell - 400, 0xFFFFFFFF), grid};
    spec.frames.resize(1);
    VecObjectSpec clip;
    clip.item = 0;
    clip.depth = 1;
    clip.clipDepth = 2;
    VecObjectSpec shape;
    shape.item = 1;
    shape.depth = 2;
    spec.frames[0].objects = {clip, shape};
    return spec;
}

struct Scene : BenchRenderCore {
    std::vector<uint8_t> block = twtest::BuildVectorBlock(GridSpec());
    tw::CSpriteTW* sprite = new tw::CSpriteTW;
    tw::TexturePageEntry entry{};
    uint32_t vectorVertices = 0;

    Scene() : BenchRenderCore(kWidth, kHeight) {
        const std::vector<uint8_t> texels = RoundSpriteTexels(64);
        const int32_t page = tw::NextDynamicTextureId();
        tw::CreateTextureFromData(page, 64, 64, texels.data(), int64_t(texels.size()), tw::kTextureFormatRGBA8);
        tw::UploadTextureImage(page, false);
        entry = tw::TexturePageEntry{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, page};

        sprite->name = "spr_vector_bench";
        sprite->kind = tw::kSpriteVector;
        sprite->vectorData = block.data();
        sprite->vectorDataSize = int64_t(block.size());
        tw::LoadSpriteVectorData(sprite);
        tw::SetVectorAntiAliasEnabled(true);
        // What one frame writes: the clip twice (drawn, then taken back), the grid's strips and
        // triangles.
        const tw::SWFData& data = *sprite->vector;
        const tw::SWFMesh& clipMesh = data.items[0].subShapes[0].meshes[0];
        const tw::SWFMesh& gridMesh = data.items[1].subShapes[0].meshes[0];
        vectorVertices = uint32_t(2 * clipMesh.fillTriangles.size() + gridMesh.fillTriangles.size() +
                                  gridMesh.fillAAEdges.size() / 2 * 6);
    }
    ~Scene() { delete sprite; }

    void BeginFrame() {
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, kWidth, kHeight);
        tw::SetViewArea(0, 0, kWidth, kHeight, 0);
    }

    template <class F>
    double Time(F&& draw, uint64_t& allocations) {
        BeginFrame();
        const long before = gAllocations.load();
        auto t0 = Clock::now();
        for (int i = 0; i < kFramesPerRun; ++i) draw(i);
        const double s = Seconds(Clock::now() - t0);
        allocations = uint64_t(gAllocations.load() - before);
        tw::GetPendingBatch()->vertexCount = 0;
        tw::FlushBatch(true);
        wgpuDeviceTick(device);
        return s;
    }

    double VectorSeconds(uint64_t& allocations) {
        return Time([&](int i) { sprite->Draw(0, 300 + i, 200, 1.5f, 1.25f, float(i * 7), 0xFFFFFF, 0.8f); },
                    allocations);
    }

    // Quads of the same vertex count, scaled and turned like the vector frames.
    double QuadSeconds(uint64_t& allocations) {
        const uint32_t quads = vectorVertices / 6;
        return Time(
            [&](int i) {
                for (uint32_t q = 0; q < quads; ++q)
                    tw::DrawPageEntryExt(&entry, 32, 32, float(q % 40) * 16, float(q / 40) * 16, 1.5f, 1.25f,
                                         float(i * 7) * kDegreesToRadians, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                         0.8);
            },
            allocations);
    }
};

}  // namespace

int main() {
    twgpuSetThreadCount(0);
    double vector = 1e30, quads = 1e30;
    uint64_t vectorAllocations = 0, quadAllocations = 0;
    uint32_t vertices = 0;
    {
        Scene scene;
        vertices = scene.vectorVertices;
        uint64_t warmUp = 0;
        scene.VectorSeconds(warmUp);
        for (int run = 0; run < kRuns; ++run) {
            quads = std::min(quads, scene.QuadSeconds(quadAllocations));
            vector = std::min(vector, scene.VectorSeconds(vectorAllocations));
        }
    }
    const double perFrame = vector / kFramesPerRun, quadPerFrame = quads / kFramesPerRun;
    std::printf("%-56s %12s %12s %8s %8s\n", "comparison (best run, per frame)", "vector", "quads", "ratio",
                "target");
    std::printf("%-56s %10.3f ms %10.3f ms %8.2f %8.2f\n", "2,000 AA triangles in a clip vs quads, same vertices",
                perFrame * 1e3, quadPerFrame * 1e3, vector / quads, 1.5);
    std::printf("vertices per frame: %u; ns per vertex: vector %.2f, quads %.2f\n", vertices,
                perFrame * 1e9 / vertices, quadPerFrame * 1e9 / (vertices / 6 * 6));
    std::printf("allocations in the last run: vector %llu, quads %llu\n",
                static_cast<unsigned long long>(vectorAllocations), static_cast<unsigned long long>(quadAllocations));
    // The render core's list of submitted batches grows by doubling within a frame (both sides show
    // it at draws 1, 2, 4, 9, ...); the vector side breaks batches at each stencil change, so it
    // makes a few more of those, but far fewer than one per draw: a draw allocates nothing.
    return vector / quads <= 1.5 && vectorAllocations < uint64_t(kFramesPerRun / 2) ? 0 : 1;
}
