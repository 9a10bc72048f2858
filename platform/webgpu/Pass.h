// The state of one render pass as it is drawn: draw states, projected vertices and the
// primitives the tiles rasterise, and the steps between the files that build and draw them.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Internal.h"

namespace tw::gpu {

constexpr int kTileSize = 64;
constexpr int64_t kSub = 256;  // sub-pixel steps per pixel in fixed point

// The tile a pass draws as its `job`th of tilesX × tilesY: the order keeps tiles drawn at the same
// time on different cores apart (see Tiling.cpp). Every tile once.
uint32_t tileOfJob(uint32_t job, uint32_t tilesX, uint32_t tilesY);

// A screen coordinate in fixed point: rounded to the nearest step, ties to even, as nearbyint does
// in the default rounding mode. Below 2^51, adding and taking away 1.5 * 2^52 leaves exactly that
// without a library call (the build keeps IEEE arithmetic, so the two are not folded).
inline int64_t toFixed(float v) {
    const double x = double(v) * double(kSub);
    if (!(std::fabs(x) < 0x1p51)) return int64_t(std::nearbyint(x));
    constexpr double kRound = 0x1.8p52;
    return int64_t((x + kRound) - kRound);
}

// Whether n floats are the same bits (a call to memcmp cost more than the few words compared).
inline bool sameFloatBits(const float* a, const float* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        if (x != y) return false;
    }
    return true;
}

// Leaves the elements a resize adds uninitialised: the chunks of a pass are joined by sizing its
// lists once and copying every chunk into place on the workers, and zeroing them first would be
// a serial pass over all of it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using PassVector = std::vector<T, UninitialisedAllocator<T>>;

struct ColourTarget {
    WGPUTextureImpl* texture = nullptr;  // null: the slot is unused
    FormatInfo info;
};

struct DrawState {
    const WGPURenderPipelineImpl* pipeline = nullptr;
    TwgpuResources resources;
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // scissor within the attachments
    float vx = 0, vy = 0, vw = 0, vh = 0, minDepth = 0, maxDepth = 1;
    uint8_t stencilReference = 0;
    float constant[4] = {0, 0, 0, 0};
    // Sprite fast path
    bool sprite = false;
    bool solid = false;  // the sprite stage's conditions for any topology (the solid-primitive path)
    float alphaRef = -1.0f;
    const WGPUTextureViewImpl* spriteView = nullptr;
    const WGPUSamplerImpl* spriteSampler = nullptr;
};

// Whether solid primitives may take their fast path (twgpuUseSolidTriangles).
extern std::atomic<bool> gSolidTriangles;

enum PrimKind : uint8_t { kTriangle, kLine, kPoint, kQuad, kFan };

// A vertex placed on the screen, as clipping and set-up see it.
struct ScreenVertex {
    int64_t X, Y;  // fixed point
    float sx, sy, z, invW;
    float var[TWGPU_MAX_VARYINGS];  // varyings times invW
};

// A vertex of a set-up primitive: its varyings are kept in Pass::varyings, as many as its
// program writes.
struct PlacedVertex {
    int64_t X, Y;  // fixed point
    float sx, sy, z, invW;
    size_t var;  // index of its first varying
};

struct Prim {
    PrimKind kind;
    bool front;
    uint16_t segment;  // the Pass::segments entry holding its vertices or quad
    uint32_t state;
    int32_t x0, y0, x1, y1;  // pixel bounds, end exclusive
    uint32_t first;          // first PlacedVertex, or the Quad index
};

// A fan of flat solid triangles that tile a convex polygon (a circle's slices about its centre),
// drawn as that polygon: one run a row between its edges instead of each slice's set-up and short
// runs, with the one colour and depth every slice would write.
struct FanPoint {
    int64_t X, Y;  // fixed point
    bool operator==(const FanPoint& o) const { return X == o.X && Y == o.Y; }
};

struct Fan {
    uint32_t outline, corners;  // in PrimitiveLists::fanCorners, the inside on the left of each edge
    float colour[4];            // the flat write's
    float z;                    // clamped to the viewport's depth range
};

struct Quad {
    float u0, dudx, v0, dvdy;  // u at pixel x is u0 + x * dudx
    float colour[4];
    float z;
};

struct ClipVertex {
    float pos[4];
    float var[TWGPU_MAX_VARYINGS];  // as many as the program writes are set
    bool restart;
};

using ShadedVertices = PassVector<ClipVertex>;

// What primitive assembly makes: placed vertices with their varyings, primitives and quads.
// Vertices shaded in parallel are assembled into one per chunk; the pass then orders the chunks'
// primitives and leaves their vertices where they are.
struct PrimitiveLists {
    PassVector<PlacedVertex> vertices;
    PassVector<float> varyings;  // of the placed vertices
    PassVector<Prim> prims;
    PassVector<Quad> quads;
    PassVector<Fan> fans;  // a kFan primitive's `first` names one
    PassVector<FanPoint> fanCorners;
};

struct Pass {
    // The primitives drawn next, in submission order: a pass too long to hold at once is drawn in
    // several goes, each from the chunks assembled since the one before.
    PassVector<Prim> prims;
    std::vector<const PrimitiveLists*> segments;  // where the primitives' vertices and quads are
    bool resumed = false;  // drawn in part already: attachments load what the earlier goes left
    const PrimitiveLists& listsOf(const Prim& p) const { return *segments[p.segment]; }
    WGPUDeviceImpl* device;
    const RenderPassRecord* record;
    int32_t width, height;
    ColourTarget colours[TWGPU_MAX_COLOR_TARGETS];
    uint32_t colourCount = 0;
    WGPUTextureImpl* depth = nullptr;
    std::vector<DrawState> states;
    // The programs whose stop this pass has reported (under the device's pending lock): tiles and
    // batches on other threads stop alike, and the first report may be delivered before they do.
    mutable std::vector<const void*> stopsReported;
};

// Draw one primitive, clipped to the pixel rectangle [x0, x1) x [y0, y1) (Rasterisers.cpp, SpanKernels.cpp).
void rasterTriangle(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void rasterLine(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void rasterPoint(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void rasterQuad(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Before a pass draws: forgets the runs of one texel (TexelRuns) of its attachments, and builds
// those of the textures its premultiplied sprites sample once three command buffers have sampled
// them unchanged (SpanKernels.cpp).
void noteTexelRuns(Pass& pass);
// Draws the slices of a fan of flat solid triangles that open a tile's list (`count` indices into
// pass.prims from `list` on) as the convex polygons they tile, inside the tile [bx0, bx1) x [by0, by1)
// (Rasterisers.cpp). Returns how many it drew: 0 where the first is no such slice.
size_t rasterFan(Pass& pass, const uint32_t* list, size_t count, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1);
// Draws a kFan primitive inside [x0, x1) x [y0, y1) (Rasterisers.cpp).
void rasterFanPrim(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Replaces the runs of fan slices among `lists.prims` from `from` on that a tile would draw as
// convex polygons by kFan primitives, once a chunk is assembled rather than in every tile it meets
// (Rasterisers.cpp). The primitives before `from` keep their places.
void mergeFans(const Pass& pass, PrimitiveLists& lists, size_t from);

// Merges the fan slices among triangles as they are set up, one after another, into the kFan
// primitives mergeFans would make of the finished list, so that the slices' corners need not be
// stored (Rasterisers.cpp). A list that takes triangles through a merger takes every other
// primitive only after flushFans, and flushFans once more at its end, instead of mergeFans.
struct FanMerger;
// This thread's merger, emptied, for chunks of `pass`.
FanMerger& threadFanMerger(const Pass& pass);
// Adds a triangle set up as `p` with corners `a`, `b`, `c` in set-up order, not yet stored.
void mergeFanTriangle(FanMerger& merger, PrimitiveLists& lists, Prim p, const ScreenVertex& a, const ScreenVertex& b,
                      const ScreenVertex& c, uint32_t varyings);
// Adds the fan held open, if any.
void flushFans(FanMerger& merger, PrimitiveLists& lists);

// Reads one vertex attribute as four floats (missing components 0, 0, 0, 1) (VertexFetch.cpp).
void readAttribute(WGPUVertexFormat format, const uint8_t* p, float out[4]);

// The last vertices of a strip since its start or restart, carried from one chunk to the next.
struct StripState {
    ClipVertex previous[2];  // [1] is the latest
    size_t count = 0;
    void push(const ClipVertex& v) {
        previous[0] = previous[1];
        previous[1] = v;
        ++count;
    }
};

// The sizes of a PrimitiveLists' four lists.
struct ListSizes {
    size_t vertices = 0, varyings = 0, prims = 0, quads = 0;
};

// Whether a sprite list's first triangle was drawn alone (it did not pair with the next), and
// the sizes of the lists just after it.
struct FirstTriangle {
    bool alone = false;
    ListSizes after;
};

// Clips, projects and sets up the primitives of one chunk of shaded vertices drawn with `s`, the
// pass's state number `state`, into `out`; `last` marks a draw's final chunk. Returns the vertices
// consumed: the rest open the next chunk (Clipping.cpp). `first`, when given, learns what became
// of the first triangle of a sprite list.
// `fans`, when given, takes the triangles (and `first` is not).
size_t assemblePrimitives(PrimitiveLists& out, const DrawState& s, uint32_t state,
                          const ShadedVertices& vertices, StripState& strip, bool last,
                          FirstTriangle* first = nullptr, FanMerger* fans = nullptr);

// Clears and draws the pass's primitives, tile by tile, on the worker threads (Tiling.cpp). Once
// `resumed` is set, nothing is cleared: the attachments are loaded.
void rasterise(Pass& pass);

// Reports a batch program's stop (its instruction budget ran out) as a validation error at the
// caller's next fence, once a pass however many tiles and batches stopped.
void reportProgramStop(const Pass& pass, const BatchProgram& program);

}  // namespace tw::gpu
