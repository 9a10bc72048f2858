// Binning of primitives into screen tiles, and the tiles drawn by the worker threads. Each tile
// walks its primitives in submission order, so the bytes written do not depend on the number
// of threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <variant>

#include "Pass.h"
#include "PassSerial.h"
#include "PixelCodec.h"
#include "WorkerPool.h"

namespace tw::gpu {

namespace {

// A pass drawn in several goes clears in the first alone.
bool clearsDepth(const Pass& pass) {
    const RenderPassRecord& r = *pass.record;
    return !pass.resumed && pass.depth->info.depth && r.depthLoad == WGPULoadOp_Clear && !r.depthReadOnly;
}

bool clearsStencil(const Pass& pass) {
    const RenderPassRecord& r = *pass.record;
    return !pass.resumed && pass.depth->info.stencil && r.stencilLoad == WGPULoadOp_Clear && !r.stencilReadOnly;
}

bool clearsColour(const Pass& pass, uint32_t i) {
    return !pass.resumed && pass.record->colours[i].loadOp == WGPULoadOp_Clear;
}

// What a pass does with its depth-stencil attachment's tiles.
enum class DepthTiles {
    kNone,   // no attachment, or nothing of it is cleared or pending
    kClear,  // cleared in every tile, as the colour is
    kDefer,  // every aspect is cleared: tiles no draw reads or writes keep the clear pending
    kLoad,   // loaded with a clear pending: tiles the draws read or write get its values first
};

DepthTiles depthTiles(const Pass& pass) {
    if (!pass.depth) return DepthTiles::kNone;
    const WGPUTextureImpl& t = *pass.depth;
    const bool sameSize = int64_t(t.width) == pass.width && int64_t(t.height) == pass.height &&
                          t.depth.size() == (t.info.depth ? size_t(t.width) * t.height : 0) &&
                          t.stencil.size() == (t.info.stencil ? size_t(t.width) * t.height : 0);
    const bool depthCleared = clearsDepth(pass), stencilCleared = clearsStencil(pass);
    const bool allCleared = (!t.info.depth || depthCleared) && (!t.info.stencil || stencilCleared);
    if (sameSize && allCleared) return DepthTiles::kDefer;
    if (sameSize && t.pendingClear.active && !depthCleared && !stencilCleared) return DepthTiles::kLoad;
    return depthCleared || stencilCleared ? DepthTiles::kClear : DepthTiles::kNone;
}

// The aspects of a pending clear, as bits of PendingClear::tiles.
constexpr uint8_t kPendingDepth = 1, kPendingStencil = 2;

uint8_t aspectBits(const WGPUTextureImpl& t) {
    return uint8_t((t.info.depth ? kPendingDepth : 0) | (t.info.stencil ? kPendingStencil : 0));
}

// The aspects of the depth-stencil attachment a draw state's pixels may read or write.
uint8_t touchedAspects(const Pass& pass, const DrawState& s) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    if (!pass.depth || !p->hasDepthStencil) return 0;
    const WGPUDepthStencilState& d = p->depthStencil;
    uint8_t bits = 0;
    if (pass.depth->info.depth && (d.depthCompare != WGPUCompareFunction_Always || d.depthWriteEnabled))
        bits |= kPendingDepth;
    if (pass.depth->info.stencil)
        for (const WGPUStencilFaceState* f : {&d.stencilFront, &d.stencilBack})
            if (f->compare != WGPUCompareFunction_Always || f->passOp != WGPUStencilOperation_Keep ||
                f->failOp != WGPUStencilOperation_Keep || f->depthFailOp != WGPUStencilOperation_Keep)
                bits |= kPendingStencil;
    return bits;
}

// Fills a rectangle of a depth-stencil texture's aspects with one depth and one stencil value.
void fillDepthStencil(WGPUTextureImpl& t, bool depth, float depthValue, bool stencil, uint8_t stencilValue, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1) {
    const size_t w = t.width;
    for (int32_t y = y0; y < y1; ++y) {
        size_t row = size_t(y) * w;
        if (depth)
            std::fill(t.depth.begin() + ptrdiff_t(row + size_t(x0)), t.depth.begin() + ptrdiff_t(row + size_t(x1)),
                      depthValue);
        if (stencil)
            std::fill(t.stencil.begin() + ptrdiff_t(row + size_t(x0)),
                      t.stencil.begin() + ptrdiff_t(row + size_t(x1)), stencilValue);
    }
}

// Writes the pending clear of the aspects in `aspects` into one tile of the texture, where it is
// still pending there.
void materialiseTile(WGPUTextureImpl& t, uint32_t index, int32_t tilesX, uint8_t aspects) {
    WGPUTextureImpl::PendingClear& c = t.pendingClear;
    if (!c.active || index >= c.tiles.size()) return;
    const uint8_t pending = c.tiles[index] & aspects;
    if (!pending) return;
    int32_t x0 = int32_t(index % uint32_t(tilesX)) * kTileSize, y0 = int32_t(index / uint32_t(tilesX)) * kTileSize;
    fillDepthStencil(t, t.info.depth && (pending & kPendingDepth), c.depth,
                     t.info.stencil && (pending & kPendingStencil), c.stencil, x0, y0,
                     std::min(x0 + kTileSize, int32_t(t.width)), std::min(y0 + kTileSize, int32_t(t.height)));
    c.tiles[index] = uint8_t(c.tiles[index] & ~pending);
}

// A colour attachment's clear value as its format stores it.
void clearTexel(const Pass& pass, uint32_t i, uint8_t texel[16]) {
    const WGPUColor& clear = pass.record->colours[i].clear;
    float c[4] = {float(clear.r), float(clear.g), float(clear.b), float(clear.a)};
    storeTexel(pass.colours[i].info, texel, c, 15);
}

bool coversTexture(const Pass& pass, const WGPUTextureImpl& t) {
    return int64_t(t.width) == pass.width && int64_t(t.height) == pass.height;
}

// What the tiles of one pass share.
struct TileWork {
    int32_t tilesX = 0;
    bool clearColour = false;  // some tile of a cleared colour attachment is to be cleared
    DepthTiles depth = DepthTiles::kNone;
    std::vector<uint8_t> stateAspects;  // per draw state: the aspects its pixels read or write
    uint8_t passAspects = 0;            // every state's aspects together
    std::vector<uint8_t> deferred;      // kDefer: per tile, the aspects whose clear stays pending
    // Per colour attachment cleared to what its tiles are known to hold already: those tiles.
    const std::vector<uint8_t>* alreadyClear[TWGPU_MAX_COLOR_TARGETS] = {};
    std::vector<uint8_t> drawn;  // per tile: 1 where some primitive was drawn
};

void clearColours(Pass& pass, const TileWork& work, uint32_t index, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    size_t w = size_t(pass.width);
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture || !clearsColour(pass, i)) continue;
        if (work.alreadyClear[i] && (*work.alreadyClear[i])[index]) continue;
        uint8_t texel[16];
        clearTexel(pass, i, texel);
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
}

// The pixels of primitives' bounds one more drawing thread is worth; a cleared pixel costs a
// fraction of a drawn one.
constexpr uint64_t kPixelsPerThread = 16384;
constexpr uint64_t kClearShare = 4;

// Primitives are binned in runs of this many, each run by one worker into lists of its own; a tile
// walks the runs' lists in order. The runs do not depend on the number of threads.
constexpr uint32_t kBinRun = 4096;

using Bins = std::vector<std::vector<uint32_t>>;  // per tile

// Clears the cleared aspects of the depth-stencil attachment among `aspects` inside one rectangle.
void clearDepthStencil(Pass& pass, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint8_t aspects = kPendingDepth | kPendingStencil) {
    const RenderPassRecord& r = *pass.record;
    fillDepthStencil(*pass.depth, clearsDepth(pass) && (aspects & kPendingDepth), r.depthClear,
                     clearsStencil(pass) && (aspects & kPendingStencil), uint8_t(r.stencilClear), x0, y0, x1, y1);
}

// Both ends of a record that may straddle two cache lines.
template <typename T>
inline void prefetchWhole(const T* p) {
    __builtin_prefetch(p);
    __builtin_prefetch(reinterpret_cast<const char*>(p) + sizeof(T) - 1);
}

// Clears one tile and draws its primitives, in submission order.
void drawTile(Pass& pass, uint32_t index, TileWork& work, const std::vector<Bins>& runs, size_t runCount) {
    int32_t tx = int32_t(index % uint32_t(work.tilesX)), ty = int32_t(index / uint32_t(work.tilesX));
    int32_t bx0 = tx * kTileSize, by0 = ty * kTileSize;
    int32_t bx1 = std::min(bx0 + kTileSize, pass.width), by1 = std::min(by0 + kTileSize, pass.height);
    if (work.clearColour) clearColours(pass, work, index, bx0, by0, bx1, by1);
    if (work.depth == DepthTiles::kClear) {
        clearDepthStencil(pass, bx0, by0, bx1, by1);
    } else if (work.depth != DepthTiles::kNone) {
        // Each aspect is written out only in tiles whose draws read or write it.
        uint8_t touched = 0;
        for (size_t run = 0; run < runCount && touched != work.passAspects; ++run)
            for (uint32_t i : runs[run][index]) {
                touched |= work.stateAspects[pass.prims[i].state];
                if (touched == work.passAspects) break;
            }
        if (work.depth == DepthTiles::kDefer) {
            if (touched) clearDepthStencil(pass, bx0, by0, bx1, by1, touched);
            work.deferred[index] = uint8_t(aspectBits(*pass.depth) & ~touched);
        } else if (touched) {
            materialiseTile(*pass.depth, index, work.tilesX, touched);
        }
    }
    // Noted once a tile: neighbouring tiles' flags share cache lines with other workers.
    bool drawn = false;
    for (size_t run = 0; run < runCount; ++run) {
        const std::vector<uint32_t>& list = runs[run][index];
        for (size_t n = 0; n < list.size(); ++n) {
            // A tile's primitives lie far apart and were written by other threads: ask for the ones
            // drawn next (and the quad of the next) while this one is drawn.
            // A fan's record is asked for two ahead and its outline one ahead, once the record is in.
            if (n + 3 < list.size()) prefetchWhole(&pass.prims[list[n + 3]]);
            if (n + 2 < list.size()) {
                const Prim& after = pass.prims[list[n + 2]];
                if (after.kind == kFan) prefetchWhole(&pass.listsOf(after).fans[after.first]);
            }
            if (n + 1 < list.size()) {
                const Prim& next = pass.prims[list[n + 1]];
                if (next.kind == kQuad) prefetchWhole(&pass.listsOf(next).quads[next.first]);
                if (next.kind == kFan) {
                    const PrimitiveLists& lists = pass.listsOf(next);
                    const Fan& fan = lists.fans[next.first];
                    const char* corners = reinterpret_cast<const char*>(lists.fanCorners.data() + fan.outline);
                    for (size_t at = 0; at < fan.corners * sizeof(FanPoint); at += 64) __builtin_prefetch(corners + at);
                    __builtin_prefetch(corners + fan.corners * sizeof(FanPoint) - 1);
                }
            }
            const Prim& p = pass.prims[list[n]];
            // The slices of a fan drawn as one polygon (each is binned here, so each meets the tile).
            if (p.kind == kTriangle && n + 1 < list.size()) {
                if (const size_t slices = rasterFan(pass, list.data() + n, list.size() - n, bx0, by0, bx1, by1)) {
                    drawn = true;
                    n += slices - 1;
                    continue;
                }
            }
            int32_t x0 = std::max(p.x0, bx0), x1 = std::min(p.x1, bx1);
            int32_t y0 = std::max(p.y0, by0), y1 = std::min(p.y1, by1);
            if (x0 >= x1 || y0 >= y1) continue;
            drawn = true;
            switch (p.kind) {
                case kTriangle: rasterTriangle(pass, p, x0, y0, x1, y1); break;
                case kLine: rasterLine(pass, p, x0, y0, x1, y1); break;
                case kPoint: rasterPoint(pass, p, x0, y0, x1, y1); break;
                case kQuad: rasterQuad(pass, p, x0, y0, x1, y1); break;
                case kFan: rasterFanPrim(pass, p, x0, y0, x1, y1); break;
            }
        }
    }
    if (drawn) work.drawn[index] = 1;
}

// After a pass: a cleared attachment holds its clear texel in every tile nothing was drawn in; a
// loaded one keeps what was known of such tiles.
void noteClearedTiles(Pass& pass, const TileWork& work) {
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture) continue;
        PixelBuffer::ClearedTiles& known = t.texture->colour.cleared;
        if (!coversTexture(pass, *t.texture)) {
            known.texelBytes = 0;
        } else if (clearsColour(pass, i)) {
            clearTexel(pass, i, known.texel);
            known.texelBytes = t.info.bytes;
            known.tiles.resize(work.drawn.size());
            for (size_t k = 0; k < known.tiles.size(); ++k) known.tiles[k] = work.drawn[k] ? 0 : 1;
        } else if (known.texelBytes && known.tiles.size() == work.drawn.size()) {
            for (size_t k = 0; k < known.tiles.size(); ++k)
                if (work.drawn[k]) known.tiles[k] = 0;
        } else {
            known.texelBytes = 0;
        }
    }
}

// Bins one run of primitives; returns the pixels their bounds cover, the measure of the run's work.
uint64_t binRun(const Pass& pass, uint32_t run, int32_t tilesX, Bins& bins) {
    const size_t end = std::min<size_t>(pass.prims.size(), size_t(run + 1) * kBinRun);
    uint64_t area = 0;
    for (uint32_t i = run * kBinRun; i < end; ++i) {
        const Prim& p = pass.prims[i];
        const int32_t x0 = std::max(p.x0, 0), x1 = std::min(p.x1, pass.width);
        const int32_t y0 = std::max(p.y0, 0), y1 = std::min(p.y1, pass.height);
        if (x0 >= x1 || y0 >= y1) continue;  // nothing of it on the attachments
        area += uint64_t(x1 - x0) * uint64_t(y1 - y0);
        int32_t tx0 = x0 / kTileSize, tx1 = (x1 - 1) / kTileSize;
        int32_t ty0 = y0 / kTileSize, ty1 = (y1 - 1) / kTileSize;
        if (tx0 == tx1 && ty0 == ty1) {  // most small primitives lie in one tile
            bins[size_t(ty0) * size_t(tilesX) + size_t(tx0)].push_back(i);
            continue;
        }
        for (int32_t ty = ty0; ty <= ty1; ++ty)
            for (int32_t tx = tx0; tx <= tx1; ++tx) bins[size_t(ty) * size_t(tilesX) + size_t(tx)].push_back(i);
    }
    return area;
}

}  // namespace

void prepareBoundTextures(const RenderPassRecord& record) {
    for (const PassCommand& command : record.commands) {
        const auto* set = std::get_if<CmdSetBindGroup>(&command);
        if (!set || !set->group) continue;
        for (const WGPUBindGroupImpl::Entry& e : set->group->entries) {
            if (!e.view) continue;
            WGPUTextureImpl& t = *e.view->texture.get();
            if (t.pendingClear.active) materialisePendingClear(t);
            if (t.colourInShown) restoreShownFrame(t);
        }
    }
}

void materialisePendingClear(WGPUTextureImpl& t) {
    WGPUTextureImpl::PendingClear& c = t.pendingClear;
    if (!c.active) return;
    const int32_t tilesX = (int32_t(t.width) + kTileSize - 1) / kTileSize;
    const bool whole = t.depth.size() == (t.info.depth ? size_t(t.width) * t.height : 0) &&
                       t.stencil.size() == (t.info.stencil ? size_t(t.width) * t.height : 0);
    if (whole)
        for (uint32_t i = 0; i < c.tiles.size(); ++i) materialiseTile(t, i, tilesX, kPendingDepth | kPendingStencil);
    c = {};
}

// Two tiles side by side have their rows next to each other in memory, and two cores drawing them
// at the same time slow each other down badly (a frame of large blended rectangles took twice as
// long, on two threads longer than on one). So the tiles go in four rounds by the parity of their
// column and row, each round down one column after another: no two tiles of a round touch, and
// the tiles the threads hold at one time are apart.
uint32_t tileOfJob(uint32_t job, uint32_t tilesX, uint32_t tilesY) {
    for (uint32_t round = 0; round < 4; ++round) {
        const uint32_t px = round & 1, py = round >> 1;
        const uint32_t columns = (tilesX - px + 1) / 2, rows = (tilesY - py + 1) / 2;
        if (job < columns * rows) return ((job % rows) * 2 + py) * tilesX + (job / rows) * 2 + px;
        job -= columns * rows;
    }
    return tilesX * tilesY + job;  // a job beyond the tiles: past the last one
}

// Clears and draws, tile by tile: each tile clears its own pixels, then walks its primitives. A
// depth or stencil clear that no draw of a tile reads or writes stays pending on the texture there.
namespace {
std::atomic<uint64_t> gPassSerial{0};
}  // namespace

uint64_t rasterPassSerial() { return gPassSerial.load(std::memory_order_relaxed); }

namespace {
std::atomic<uint64_t> gCommandBufferSerial{0};
}  // namespace

uint64_t commandBufferSerial() { return gCommandBufferSerial.load(std::memory_order_relaxed); }
void countCommandBuffer() { gCommandBufferSerial.fetch_add(1, std::memory_order_relaxed); }

void rasterise(Pass& pass) {
    gPassSerial.fetch_add(1, std::memory_order_relaxed);  // the workers start after this
    // A presented frame is copied back into a target that loads it (or that a resolve writes
    // part of); a target cleared whole needs none of it.
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        if (WGPUTextureImpl* t = pass.colours[i].texture; t && t->colourInShown) {
            if (clearsColour(pass, i))
                t->colourInShown = false;
            else
                restoreShownFrame(*t);
        }
        if (const auto& resolve = pass.record->colours[i].resolve) restoreShownFrame(*resolve->texture.get());
    }
    int32_t tilesX = (pass.width + kTileSize - 1) / kTileSize, tilesY = (pass.height + kTileSize - 1) / kTileSize;
    const size_t tiles = size_t(tilesX) * size_t(tilesY);
    TileWork work;
    work.tilesX = tilesX;
    // A cleared attachment's tiles that hold its clear texel already are not written again.
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture || !clearsColour(pass, i)) continue;
        const PixelBuffer::ClearedTiles& known = t.texture->colour.cleared;
        uint8_t texel[16];
        clearTexel(pass, i, texel);
        if (known.texelBytes == t.info.bytes && coversTexture(pass, *t.texture) && known.tiles.size() == tiles &&
            std::memcmp(known.texel, texel, t.info.bytes) == 0) {
            work.alreadyClear[i] = &known.tiles;
            if (std::all_of(known.tiles.begin(), known.tiles.end(), [](uint8_t clear) { return clear != 0; }))
                continue;
        }
        work.clearColour = true;
    }
    work.depth = depthTiles(pass);
    // A pass that loads one aspect and clears the other sees every older pending value first.
    if (pass.depth && work.depth != DepthTiles::kDefer && work.depth != DepthTiles::kLoad)
        materialisePendingClear(*pass.depth);
    if (work.depth == DepthTiles::kDefer) {
        // Everything the texture held before is cleared: no older pending value survives.
        pass.depth->pendingClear = {};
        work.deferred.assign(tiles, aspectBits(*pass.depth));
    }
    auto keepDeferred = [&] {
        if (work.depth != DepthTiles::kDefer) return;
        WGPUTextureImpl::PendingClear& c = pass.depth->pendingClear;
        c.depth = pass.record->depthClear;
        c.stencil = uint8_t(pass.record->stencilClear);
        c.active = std::any_of(work.deferred.begin(), work.deferred.end(), [](uint8_t bits) { return bits != 0; });
        if (c.active) c.tiles = std::move(work.deferred);
    };
    if (pass.prims.empty() && !work.clearColour && work.depth != DepthTiles::kClear) {
        keepDeferred();
        return;
    }
    if (work.depth == DepthTiles::kDefer || work.depth == DepthTiles::kLoad) {
        work.stateAspects.resize(pass.states.size());
        for (size_t i = 0; i < pass.states.size(); ++i) {
            work.stateAspects[i] = touchedAspects(pass, pass.states[i]);
            work.passAspects |= work.stateAspects[i];
        }
    }
    work.drawn.assign(tiles, 0);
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
    std::vector<uint64_t> areas(runCount, 0);
    auto bin = [&](uint32_t run) {
        try {
            areas[run] = binRun(pass, run, tilesX, runs[run]);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    auto tile = [&](uint32_t job) {
        try {
            drawTile(pass, tileOfJob(job, uint32_t(tilesX), uint32_t(tilesY)), work, runs, runCount);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::lock_guard<std::mutex> hold(passLock());
        noteTexelRuns(pass);
        pool().run(uint32_t(runCount), threadCount(), bin);
        // A frame of a few primitives is drawn on fewer threads than waking them all would cost.
        uint64_t pixels = 0;
        for (uint64_t a : areas) pixels += a;
        if (work.clearColour || work.depth == DepthTiles::kClear)
            pixels += uint64_t(pass.width) * uint64_t(pass.height) / kClearShare;
        if (!failure) pool().run(uint32_t(tiles), threadsForWork(threadCount(), pixels, kPixelsPerThread), tile);
    }
    if (failure) {
        for (uint32_t i = 0; i < pass.colourCount; ++i)
            if (pass.colours[i].texture) pass.colours[i].texture->colour.cleared.texelBytes = 0;
        std::rethrow_exception(failure);
    }
    noteClearedTiles(pass, work);
    keepDeferred();
    if (work.depth == DepthTiles::kLoad) {
        WGPUTextureImpl::PendingClear& c = pass.depth->pendingClear;
        if (std::none_of(c.tiles.begin(), c.tiles.end(), [](uint8_t bits) { return bits != 0; })) c = {};
    }
}

}  // namespace tw::gpu
