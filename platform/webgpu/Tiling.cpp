// Binning of primitives into screen tiles, and the tiles drawn by the worker threads. Each tile
// walks its primitives in submission order, so the bytes written do not depend on the number
// of threads.
#include <algorithm>
#include <cstring>
#include <exception>

#include "Pass.h"
#include "PixelCodec.h"
#include "WorkerPool.h"

namespace tw::gpu {

namespace {

// Clears the attachments that load by clearing, inside one rectangle.
bool needsClear(const Pass& pass) {
    const RenderPassRecord& r = *pass.record;
    for (uint32_t i = 0; i < pass.colourCount; ++i)
        if (pass.colours[i].texture && r.colours[i].loadOp == WGPULoadOp_Clear) return true;
    return pass.depth && ((pass.depth->info.depth && r.depthLoad == WGPULoadOp_Clear && !r.depthReadOnly) ||
                          (pass.depth->info.stencil && r.stencilLoad == WGPULoadOp_Clear && !r.stencilReadOnly));
}

void clearRect(Pass& pass, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const RenderPassRecord& r = *pass.record;
    size_t w = size_t(pass.width);
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture || r.colours[i].loadOp != WGPULoadOp_Clear) continue;
        float c[4] = {float(r.colours[i].clear.r), float(r.colours[i].clear.g), float(r.colours[i].clear.b),
                      float(r.colours[i].clear.a)};
        uint8_t texel[16];
        storeTexel(t.info, texel, c, 15);
        uint32_t bytes = t.info.bytes;
        if (x0 >= x1) continue;
        // One row of the tile is built once and copied to every row: a copy call per texel made
        // clearing most of an empty frame's time.
        uint8_t row[kTileSize * 16];
        const size_t rowBytes = size_t(x1 - x0) * bytes;
        if (rowBytes > sizeof row) {
            for (int32_t y = y0; y < y1; ++y) {
                uint8_t* p = t.texture->colour.data() + (size_t(y) * w + size_t(x0)) * bytes;
                for (int32_t x = x0; x < x1; ++x, p += bytes) std::memcpy(p, texel, bytes);
            }
            continue;
        }
        for (size_t at = 0; at < rowBytes; at += bytes) std::memcpy(row + at, texel, bytes);
        for (int32_t y = y0; y < y1; ++y)
            std::memcpy(t.texture->colour.data() + (size_t(y) * w + size_t(x0)) * bytes, row, rowBytes);
    }
    if (!pass.depth) return;
    for (int32_t y = y0; y < y1; ++y) {
        size_t row = size_t(y) * w;
        if (pass.depth->info.depth && r.depthLoad == WGPULoadOp_Clear && !r.depthReadOnly)
            std::fill(pass.depth->depth.begin() + ptrdiff_t(row + size_t(x0)),
                      pass.depth->depth.begin() + ptrdiff_t(row + size_t(x1)), r.depthClear);
        if (pass.depth->info.stencil && r.stencilLoad == WGPULoadOp_Clear && !r.stencilReadOnly)
            std::fill(pass.depth->stencil.begin() + ptrdiff_t(row + size_t(x0)),
                      pass.depth->stencil.begin() + ptrdiff_t(row + size_t(x1)), uint8_t(r.stencilClear));
    }
}

// Primitives are binned in runs of this many, each run by one worker into lists of its own; a tile
// walks the runs' lists in order. The runs do not depend on the number of threads.
constexpr uint32_t kBinRun = 4096;

using Bins = std::vector<std::vector<uint32_t>>;  // per tile

// Clears one tile and draws its primitives, in submission order.
void drawTile(Pass& pass, uint32_t index, int32_t tilesX, bool clear, const std::vector<Bins>& runs, size_t runCount) {
    int32_t tx = int32_t(index % uint32_t(tilesX)), ty = int32_t(index / uint32_t(tilesX));
    int32_t bx0 = tx * kTileSize, by0 = ty * kTileSize;
    int32_t bx1 = std::min(bx0 + kTileSize, pass.width), by1 = std::min(by0 + kTileSize, pass.height);
    if (clear) clearRect(pass, bx0, by0, bx1, by1);
    for (size_t run = 0; run < runCount; ++run)
        for (uint32_t i : runs[run][index]) {
        const Prim& p = pass.prims[i];
        int32_t x0 = std::max(p.x0, bx0), x1 = std::min(p.x1, bx1);
        int32_t y0 = std::max(p.y0, by0), y1 = std::min(p.y1, by1);
        if (x0 >= x1 || y0 >= y1) continue;
        switch (p.kind) {
            case kTriangle: rasterTriangle(pass, p, x0, y0, x1, y1); break;
            case kLine: rasterLine(pass, p, x0, y0, x1, y1); break;
            case kPoint: rasterPoint(pass, p, x0, y0, x1, y1); break;
            case kQuad: rasterQuad(pass, p, x0, y0, x1, y1); break;
        }
        }
}

void binRun(const Pass& pass, uint32_t run, int32_t tilesX, Bins& bins) {
    const size_t end = std::min<size_t>(pass.prims.size(), size_t(run + 1) * kBinRun);
    for (uint32_t i = run * kBinRun; i < end; ++i) {
        const Prim& p = pass.prims[i];
        int32_t tx0 = std::max(p.x0, 0) / kTileSize, tx1 = (std::min(p.x1, pass.width) - 1) / kTileSize;
        int32_t ty0 = std::max(p.y0, 0) / kTileSize, ty1 = (std::min(p.y1, pass.height) - 1) / kTileSize;
        for (int32_t ty = ty0; ty <= ty1; ++ty)
            for (int32_t tx = tx0; tx <= tx1; ++tx) bins[size_t(ty) * size_t(tilesX) + size_t(tx)].push_back(i);
    }
}

}  // namespace

// Clears and draws, tile by tile: each tile clears its own pixels, then walks its primitives.
void rasterise(Pass& pass) {
    const bool clear = needsClear(pass);
    if (pass.prims.empty() && !clear) return;
    int32_t tilesX = (pass.width + kTileSize - 1) / kTileSize, tilesY = (pass.height + kTileSize - 1) / kTileSize;
    const size_t tiles = size_t(tilesX) * size_t(tilesY);
    const size_t runCount = std::max<size_t>(1, (pass.prims.size() + kBinRun - 1) / kBinRun);
    // Kept with their memory for the thread's next pass.
    thread_local std::vector<Bins> kept;
    std::vector<Bins>& runs = kept;  // the workers see this thread's lists, not their own
    if (runs.size() < runCount) runs.resize(runCount);
    for (size_t run = 0; run < runCount; ++run) {
        runs[run].resize(tiles);
        for (std::vector<uint32_t>& bin : runs[run]) bin.clear();
    }
    // A tile that fails (out of memory, or a fragment program that throws) stops there; the first
    // failure is raised again on the submitting thread, which reports it.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto bin = [&](uint32_t run) {
        try {
            binRun(pass, run, tilesX, runs[run]);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    auto tile = [&](uint32_t index) {
        try {
            drawTile(pass, index, tilesX, clear, runs, runCount);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::lock_guard<std::mutex> hold(passLock());
        pool().run(uint32_t(runCount), threadCount(), bin);
        if (!failure) pool().run(uint32_t(tiles), threadCount(), tile);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tw::gpu
