// The rasteriser: vertex processing, clipping, primitive set-up on the submitting thread, then
// screen tiles rasterised by worker threads. Each tile walks its primitives in submission order,
// so the bytes written do not depend on the number of threads.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Internal.h"

using namespace tw::gpu;

namespace {

// Replays a recorded render pass on the CPU in two stages. First executeRenderPass walks the
// commands and keeps what is bound in Bound; a draw turns that into a DrawState, runs the vertex
// callback and lets Recorder append projected vertices and primitives to the vectors of Pass. Then
// rasterise sorts the primitives into tiles and the pool fills them, each tile writing only its
// own pixels, so no pixel needs a lock. Triangles, lines and points reach shadeFragment pixel by
// pixel, whereas rectangles found by Recorder::quad are written row by row in rasterQuad.
constexpr int kTileSize = 64;
// Triangle corners are rounded to this grid, so coverage is decided with exact integers. Pixel 2
// starts at 512 and its centre lies at 2 * 256 + 128 = 640.
constexpr int64_t kSub = 256;  // sub-pixel steps per pixel in fixed point

// ---- Worker pool ----------------------------------------------------------------------------

class WorkerPool {
public:
    // Workers block in loop() until told to quit, so they must be joined before the mutex and the
    // condition variables below are destroyed.
    ~WorkerPool() { stop(); }

    // Runs job(i) for i in [0, count) on `threads` threads (the caller included).
    void run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job) {
        // With one thread or one job the caller does the work itself and touches no lock, worker
        // or shared counter.
        if (threads <= 1 || count <= 1) {
            for (uint32_t i = 0; i < count; ++i) job(i);
            return;
        }
        std::unique_lock<std::mutex> hold(lock_);
        // The caller works too, so 8 threads mean 7 workers. A different number stops the present
        // workers and starts a new set.
        if (workers_.size() != threads - 1) {
            // stop() takes this mutex itself, and the workers need it to leave their wait, so it
            // must be free during the join.
            hold.unlock();
            stop();
            hold.lock();
            quit_ = false;
            // The mutex is held while the workers start, so they first look at generation_ after
            // it has been raised below and take part in this round at once.
            for (uint32_t i = 0; i + 1 < threads; ++i) workers_.emplace_back([this] { loop(); });
        }
        job_ = &job;
        count_ = count;
        next_.store(0);
        // Counts each worker, also one that will find no index left. busy_ therefore reaches zero
        // only when no worker can still use job, which belongs to the caller and may be gone after
        // run() returns.
        busy_ = uint32_t(workers_.size());
        // A worker compares this number with the last round it saw, so a spurious wake-up does not
        // make it run the same round twice.
        ++generation_;
        wake_.notify_all();
        hold.unlock();
        work(job);
        hold.lock();
        finished_.wait(hold, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void work(const std::function<void(uint32_t)>& job) {
        for (;;) {
            // fetch_add hands each index to one thread. Once they are used up, a thread draws a
            // number at or above count_ and leaves: with count_ 3, drawing 3 or 4 ends the loop.
            uint32_t i = next_.fetch_add(1);
            if (i >= count_) return;
            job(i);
        }
    }

    void loop() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            const std::function<void(uint32_t)>* job = job_;
            // Jobs run without the mutex; holding it would make the workers take turns.
            hold.unlock();
            work(*job);
            hold.lock();
            if (--busy_ == 0) finished_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Set under the mutex, so a worker cannot miss it between testing its condition and
            // going to sleep. run() clears it before it starts new workers.
            quit_ = true;
            wake_.notify_all();
        }
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> workers_;
    const std::function<void(uint32_t)>* job_ = nullptr;
    std::atomic<uint32_t> next_{0};
    uint32_t count_ = 0;
    uint32_t busy_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

WorkerPool& pool() {
    static WorkerPool workers;
    return workers;
}

// rasterise holds this around pool().run(), because run() keeps its job, count and progress in
// members that a second caller would overwrite.
std::mutex& passLock() {  // one pass at a time uses the pool
    static std::mutex lock;
    return lock;
}

// ---- Texel conversion -----------------------------------------------------------------------

inline float clamp01(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN becomes 0
}

inline uint8_t toUnorm8(float x) {
    // 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, which truncates to 255.
    return uint8_t(int32_t(clamp01(x) * 255.0f + 0.5f));  // non-negative: truncation is floor
}

void loadTexel(const FormatInfo& info, const uint8_t* p, float out[4]) {
    // Channels the format lacks keep 0 for colour and 1 for alpha, so a one-channel 8-bit texel of
    // 51 reads as 0.2, 0, 0, 1.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (info.channel) {
        case Channel::Unorm8:
            for (uint32_t c = 0; c < info.channels; ++c) out[c] = p[c] * (1.0f / 255.0f);
            // Such a format stores blue first; callers expect red first.
            if (info.bgra) std::swap(out[0], out[2]);
            break;
        case Channel::Float16:
            for (uint32_t c = 0; c < info.channels; ++c) {
                uint16_t h;
                std::memcpy(&h, p + 2 * c, 2);
                out[c] = halfToFloat(h);
            }
            break;
        case Channel::Float32:
            for (uint32_t c = 0; c < info.channels; ++c) std::memcpy(&out[c], p + 4 * c, 4);
            break;
        default: break;
    }
}

// Stores the channels selected by `mask` (bit 0 red .. bit 3 alpha).
void storeTexel(const FormatInfo& info, uint8_t* p, const float in[4], uint32_t mask) {
    switch (info.channel) {
        case Channel::Unorm8:
            for (uint32_t c = 0; c < info.channels; ++c) {
                if (!(mask & (1u << c))) continue;
                // In a bgra format red goes to byte 2 and blue to byte 0. The mask is tested by
                // colour channel, not by byte.
                uint32_t at = info.bgra && c != 3 ? 2 - c : c;
                p[at] = toUnorm8(in[c]);
            }
            break;
        case Channel::Float16:
            for (uint32_t c = 0; c < info.channels; ++c) {
                if (!(mask & (1u << c))) continue;
                uint16_t h = floatToHalf(in[c]);
                std::memcpy(p + 2 * c, &h, 2);
            }
            break;
        case Channel::Float32:
            for (uint32_t c = 0; c < info.channels; ++c)
                if (mask & (1u << c)) std::memcpy(p + 4 * c, &in[c], 4);
            break;
        default: break;
    }
}

// A texel coordinate from a float, safe for any input (NaN and huge values included).
inline int32_t floorToInt(float x) {
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here. The limit of 1e9 leaves room for callers that add 1 to the result.
    if (!(x > -1e9f)) return -1000000000;
    if (x > 1e9f) return 1000000000;
    return int32_t(std::floor(x));
}

// Brings a texel index from anywhere into 0 to n - 1. n must be above zero, or the remainders
// below divide by zero.
inline int32_t address(WGPUAddressMode mode, int32_t i, int32_t n) {
    switch (mode) {
        case WGPUAddressMode_Repeat: {
            // In C++ the remainder takes the sign of i: -1 % 4 is -1, which becomes texel 3.
            int32_t r = i % n;
            return r < 0 ? r + n : r;
        }
        case WGPUAddressMode_MirrorRepeat: {
            // One period is the row forwards and then backwards. With n = 4, index 5 gives 8 - 1 -
            // 5 = 2, and index -1 becomes 7, which gives 0, so the texel at the edge appears twice
            // in a row.
            int32_t period = 2 * n;
            int32_t r = i % period;
            if (r < 0) r += period;
            return r < n ? r : period - 1 - r;
        }
        default: return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

// Reads one texel without a bounds check, so x and y must already have gone through address().
void fetch(const WGPUTextureViewImpl* view, int32_t x, int32_t y, float out[4]) {
    const WGPUTextureImpl* t = view->texture.get();
    size_t index = size_t(y) * t->width + size_t(x);
    if (t->info.depth || t->info.stencil) {
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        // Stencil values come back as whole numbers from 0 to 255, not scaled to 0..1. A texture
        // that has both parts gives its depth unless the view asks for stencil only.
        bool stencil = view->aspect == WGPUTextureAspect_StencilOnly || !t->info.depth;
        out[0] = stencil ? float(t->stencil[index]) : t->depth[index];
        return;
    }
    loadTexel(t->info, t->colour.data() + index * t->info.bytes, out);
}

// ---- Blending -------------------------------------------------------------------------------

inline float factor(WGPUBlendFactor f, const float src[4], const float dst[4], const float constant[4], int c) {
    // c is the channel being blended, 3 for alpha. The factors named after alpha read channel 3
    // whatever c is.
    switch (f) {
        case WGPUBlendFactor_Zero: return 0.0f;
        case WGPUBlendFactor_One: return 1.0f;
        case WGPUBlendFactor_Src: return src[c];
        case WGPUBlendFactor_OneMinusSrc: return 1.0f - src[c];
        case WGPUBlendFactor_SrcAlpha: return src[3];
        case WGPUBlendFactor_OneMinusSrcAlpha: return 1.0f - src[3];
        case WGPUBlendFactor_Dst: return dst[c];
        case WGPUBlendFactor_OneMinusDst: return 1.0f - dst[c];
        case WGPUBlendFactor_DstAlpha: return dst[3];
        case WGPUBlendFactor_OneMinusDstAlpha: return 1.0f - dst[3];
        // The source alpha is limited by the room left in the destination: 0.75 over a destination
        // alpha of 0.75 gives min(0.75, 0.25) = 0.25. For the alpha channel itself the factor is
        // 1.
        case WGPUBlendFactor_SrcAlphaSaturated: return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        case WGPUBlendFactor_Constant: return constant[c];
        case WGPUBlendFactor_OneMinusConstant: return 1.0f - constant[c];
        default: return 0.0f;
    }
}

// Min and Max compare the plain source and destination and ignore both factors. An operation that
// is not listed adds.
inline float combine(WGPUBlendOperation op, float s, float fs, float d, float fd) {
    switch (op) {
        case WGPUBlendOperation_Subtract: return s * fs - d * fd;
        case WGPUBlendOperation_ReverseSubtract: return d * fd - s * fs;
        case WGPUBlendOperation_Min: return std::min(s, d);
        case WGPUBlendOperation_Max: return std::max(s, d);
        default: return s * fs + d * fd;
    }
}

// The three colour channels share one operation and one pair of factors, while alpha has its own.
// With source alpha over one minus source alpha, 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.2 *
// 0.75 = 0.4.
inline void blend(const WGPUBlendState& b, const float src[4], const float dst[4], const float constant[4],
                  float out[4]) {
    for (int c = 0; c < 3; ++c)
        out[c] = combine(b.color.operation, src[c], factor(b.color.srcFactor, src, dst, constant, c), dst[c],
                         factor(b.color.dstFactor, src, dst, constant, c));
    out[3] = combine(b.alpha.operation, src[3], factor(b.alpha.srcFactor, src, dst, constant, 3), dst[3],
                     factor(b.alpha.dstFactor, src, dst, constant, 3));
}

// a is the new value and b the stored one, so Less passes when the new value is smaller. NaN fails
// the ordered tests and Equal but passes NotEqual.
inline bool compare(WGPUCompareFunction f, float a, float b) {
    switch (f) {
        case WGPUCompareFunction_Never: return false;
        case WGPUCompareFunction_Less: return a < b;
        case WGPUCompareFunction_Equal: return a == b;
        case WGPUCompareFunction_LessEqual: return a <= b;
        case WGPUCompareFunction_Greater: return a > b;
        case WGPUCompareFunction_NotEqual: return a != b;
        case WGPUCompareFunction_GreaterEqual: return a >= b;
        default: return true;
    }
}

inline bool compareStencil(WGPUCompareFunction f, uint32_t a, uint32_t b) {
    return compare(f, float(a), float(b));  // both are 8-bit values: exact as floats
}

// The clamping operations stop at 0 and 255. The wrapping ones carry round through the cast to 8
// bits: 255 + 1 becomes 0, and 0 - 1 becomes 255.
inline uint8_t stencilOp(WGPUStencilOperation op, uint8_t s, uint8_t reference) {
    switch (op) {
        case WGPUStencilOperation_Zero: return 0;
        case WGPUStencilOperation_Replace: return reference;
        case WGPUStencilOperation_Invert: return uint8_t(~s);
        case WGPUStencilOperation_IncrementClamp: return s == 255 ? 255 : uint8_t(s + 1);
        case WGPUStencilOperation_DecrementClamp: return s == 0 ? 0 : uint8_t(s - 1);
        case WGPUStencilOperation_IncrementWrap: return uint8_t(s + 1);
        case WGPUStencilOperation_DecrementWrap: return uint8_t(s - 1);
        default: return s;
    }
}

// ---- Pass state -----------------------------------------------------------------------------

struct ColourTarget {
    WGPUTextureImpl* texture = nullptr;  // null: the slot is unused
    FormatInfo info;
};

// The bound state of a draw, copied while it is recorded. Later commands change Bound before any
// pixel is shaded, so a primitive names its own DrawState by index in Pass::states.
struct DrawState {
    const WGPURenderPipelineImpl* pipeline = nullptr;
    TwgpuResources resources;
    // The ends are exclusive, and buildState has already limited them to the size of the
    // attachments.
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // scissor within the attachments
    float vx = 0, vy = 0, vw = 0, vh = 0, minDepth = 0, maxDepth = 1;
    uint8_t stencilReference = 0;
    float constant[4] = {0, 0, 0, 0};
    // Sprite fast path
    bool sprite = false;
    // A negative value means no alpha test; otherwise a fragment whose alpha is at or below this
    // is dropped.
    float alphaRef = -1.0f;
    const WGPUTextureViewImpl* spriteView = nullptr;
    const WGPUSamplerImpl* spriteSampler = nullptr;
};

enum PrimKind : uint8_t { kTriangle, kLine, kPoint, kQuad };

// X and Y decide which pixels a triangle covers, while the float sx and sy place lines and points.
// Varyings are kept multiplied by invW because only those products are linear on the screen; the
// raster functions divide them out again per pixel.
struct ScreenVertex {
    int64_t X, Y;  // fixed point
    float sx, sy, z, invW;
    float var[TWGPU_MAX_VARYINGS];  // varyings times invW
};

// A primitive ready for the tiles. Its bounds are already cut to the scissor, so the raster
// functions make no scissor test of their own.
struct Prim {
    PrimKind kind;
    bool front;
    uint32_t state;
    int32_t x0, y0, x1, y1;  // pixel bounds, end exclusive
    uint32_t first;          // first ScreenVertex, or the Quad index
};

// The half pixel that leads to the pixel centre is already included in u0 and v0, so callers
// multiply by whole pixel numbers.
struct Quad {
    float u0, dudx, v0, dvdy;  // u at pixel x is u0 + x * dudx
    float colour[4];
    float z;
};

// restart marks a break in a strip instead of a vertex. pos and var are not filled in for such an
// entry and must not be used.
struct ClipVertex {
    float pos[4];
    float var[TWGPU_MAX_VARYINGS];
    bool restart;
};

// The vectors change only while commands are replayed, and the tiles just read them. Primitives
// refer to their entries by index, since growth can move the elements.
struct Pass {
    WGPUDeviceImpl* device;
    const RenderPassRecord* record;
    int32_t width, height;
    ColourTarget colours[TWGPU_MAX_COLOR_TARGETS];
    uint32_t colourCount = 0;
    WGPUTextureImpl* depth = nullptr;
    std::vector<DrawState> states;
    std::vector<ScreenVertex> vertices;
    std::vector<Prim> prims;
    std::vector<Quad> quads;
};

// ---- Fragment processing --------------------------------------------------------------------

// Depth and stencil tests and updates; false when the fragment is dropped.
inline bool depthStencil(Pass& pass, const DrawState& s, size_t index, float z, bool front) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    WGPUTextureImpl* ds = pass.depth;
    // Without an attachment, or without a depth-stencil part in the pipeline, the fragment passes
    // and nothing is written.
    if (!ds || !p->hasDepthStencil) return true;
    const WGPUDepthStencilState& d = p->depthStencil;
    const WGPUStencilFaceState& face = front ? d.stencilFront : d.stencilBack;
    bool hasStencil = ds->info.stencil;
    bool stencilWrites = hasStencil && !pass.record->stencilReadOnly;
    uint8_t stencil = hasStencil ? ds->stencil[index] : 0;
    // At most one operation runs per fragment: failOp when the stencil test fails, depthFailOp
    // when the depth test fails, passOp when neither does.
    auto update = [&](WGPUStencilOperation op) {
        if (!stencilWrites || op == WGPUStencilOperation_Keep) return;
        uint8_t next = stencilOp(op, stencil, s.stencilReference);
        uint8_t mask = uint8_t(d.stencilWriteMask);
        // Only bits set in the write mask change: stencil 5 with next 6 and mask 1 gives (5 & 254)
        // | (6 & 1) = 4.
        ds->stencil[index] = uint8_t((stencil & ~mask) | (next & mask));
    };
    if (hasStencil) {
        uint32_t readMask = d.stencilReadMask & 0xFFu;
        // The reference stands on the left, so Less passes when the masked reference is below the
        // masked stored value.
        if (!compareStencil(face.compare, s.stencilReference & readMask, stencil & readMask)) {
            update(face.failOp);
            return false;
        }
    }
    if (ds->info.depth) {
        float lo = s.minDepth, hi = s.maxDepth;
        // Depth is limited to the viewport's range before the test, and the limited value is the
        // one stored.
        float zc = z < lo ? lo : (z > hi ? hi : z);
        if (!compare(d.depthCompare, zc, ds->depth[index])) {
            update(face.depthFailOp);
            return false;
        }
        if (d.depthWriteEnabled && !pass.record->depthReadOnly) ds->depth[index] = zc;
    }
    update(face.passOp);
    return true;
}

inline void writeColours(Pass& pass, const DrawState& s, size_t index, const float colours[][4]) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    // The shorter list decides, so neither a target without an attachment nor an attachment
    // without a target is touched.
    uint32_t n = std::min<uint32_t>(pass.colourCount, uint32_t(p->targets.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture) continue;
        const WGPURenderPipelineImpl::Target& target = p->targets[i];
        if (!target.writeMask) continue;
        uint8_t* texel = t.texture->colour.data() + index * t.info.bytes;
        float src[4] = {colours[i][0], colours[i][1], colours[i][2], colours[i][3]};
        if (target.blend) {
            float dst[4], constant[4], out[4];
            loadTexel(t.info, texel, dst);
            std::memcpy(constant, s.constant, sizeof constant);
            // An 8-bit target holds only 0 to 1, so source and constant are clamped before the
            // blend. Clamping afterwards would differ: a source of 2.0 with factor 0.5 would add
            // 1.0 instead of 0.5. Float targets keep the full range.
            if (t.info.channel == Channel::Unorm8)
                for (int c = 0; c < 4; ++c) {
                    src[c] = clamp01(src[c]);
                    constant[c] = clamp01(constant[c]);
                }
            blend(target.blendState, src, dst, constant, out);
            storeTexel(t.info, texel, out, target.writeMask);
        } else {
            storeTexel(t.info, texel, src, target.writeMask);
        }
    }
}

// Shades one covered pixel. The callback runs before the depth and stencil tests because a false
// return discards the fragment, and a discarded fragment must leave depth and stencil as they are.
void shadeFragment(Pass& pass, const DrawState& s, int32_t px, int32_t py, const float* varyings, float z, bool front) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    float colours[TWGPU_MAX_COLOR_TARGETS][4] = {};
    if (p->hasFragment) {
        TwgpuFragmentInput in;
        in.varyings = varyings;
        // The callback sees the centre of the pixel: pixel 3 reports 3.5.
        in.x = float(px) + 0.5f;
        in.y = float(py) + 0.5f;
        in.z = z;
        in.frontFacing = front;
        in.resources = &s.resources;
        if (!p->fragment.fragment(&in, colours, p->fragment.user)) return;
    }
    // One index serves colour, depth and stencil, which relies on all attachments having the width
    // of the pass.
    size_t index = size_t(py) * size_t(pass.width) + size_t(px);
    if (!depthStencil(pass, s, index, z, front)) return;
    writeColours(pass, s, index, colours);
}

// ---- Rasterisation of one primitive inside a tile --------------------------------------------

inline int64_t edge(const ScreenVertex& a, const ScreenVertex& b, int64_t px, int64_t py) {
    // Twice the signed area of a, b and the point. With y running down, it is positive when the
    // point lies to the right of the direction from a to b, which is the inner side for the vertex
    // order setupTriangle stores.
    return (b.X - a.X) * (py - a.Y) - (b.Y - a.Y) * (px - a.X);
}

// Says whether a pixel centre exactly on this edge belongs to the triangle. In the stored vertex
// order an edge that runs upwards is a left edge, and a level one that runs to the right is a top
// edge.
inline bool topLeft(const ScreenVertex& a, const ScreenVertex& b) {
    int64_t dy = b.Y - a.Y, dx = b.X - a.X;
    return dy < 0 || (dy == 0 && dx > 0);
}

void rasterTriangle(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const ScreenVertex& A = pass.vertices[prim.first];
    const ScreenVertex& B = pass.vertices[prim.first + 1];
    const ScreenVertex& C = pass.vertices[prim.first + 2];
    uint32_t nv = s.pipeline->vertex.varyingCount;
    // setupTriangle drops triangles of zero area and orders the rest so that this is positive, so
    // the divisions below are defined.
    double area = double(edge(A, B, C.X, C.Y));
    // A centre on an edge that is neither top nor left must fail. Edge values are whole numbers,
    // so subtracting 1 turns the test e >= 0 into e > 0. Two triangles that share an edge then
    // cover each centre on it once, with no gap and no double blend.
    int64_t bias0 = topLeft(B, C) ? 0 : -1, bias1 = topLeft(C, A) ? 0 : -1, bias2 = topLeft(A, B) ? 0 : -1;
    // Steps of each edge function per pixel in x and y.
    int64_t dx0 = -(C.Y - B.Y) * kSub, dy0 = (C.X - B.X) * kSub;
    int64_t dx1 = -(A.Y - C.Y) * kSub, dy1 = (A.X - C.X) * kSub;
    int64_t dx2 = -(B.Y - A.Y) * kSub, dy2 = (B.X - A.X) * kSub;
    int64_t px = int64_t(x0) * kSub + kSub / 2, py = int64_t(y0) * kSub + kSub / 2;
    // For corners at pixels (0,0), (4,0) and (0,4) the area is 1024 * 1024 = 1048576. At the first
    // centre, (128,128), the three values are 786432, 131072 and 131072, so A, B and C weigh 0.75,
    // 0.125 and 0.125.
    int64_t row0 = edge(B, C, px, py), row1 = edge(C, A, px, py), row2 = edge(A, B, px, py);
    float varyings[TWGPU_MAX_VARYINGS];
    // The edge values advance in whole-number steps, so a tile that starts in the middle of a
    // triangle gets exactly the values it would have had from any other start.
    for (int32_t y = y0; y < y1; ++y, row0 += dy0, row1 += dy1, row2 += dy2) {
        int64_t e0 = row0, e1 = row1, e2 = row2;
        for (int32_t x = x0; x < x1; ++x, e0 += dx0, e1 += dx1, e2 += dx2) {
            if ((e0 + bias0) < 0 || (e1 + bias1) < 0 || (e2 + bias2) < 0) continue;
            float l0 = float(double(e0) / area), l1 = float(double(e1) / area), l2 = float(double(e2) / area);
            // z was divided by w in project() and is linear on the screen, so unlike the varyings
            // it needs no further division.
            float z = l0 * A.z + l1 * B.z + l2 * C.z;
            float w = l0 * A.invW + l1 * B.invW + l2 * C.invW;
            // Dividing by the interpolated invW makes the varyings perspective-correct. Between a
            // varying of 0 at invW 1 and one of 1 at invW 0.5, the middle of the screen distance
            // gives 0.25 / 0.75 = 0.333.
            float inv = w != 0.0f ? 1.0f / w : 0.0f;
            for (uint32_t k = 0; k < nv; ++k) varyings[k] = (l0 * A.var[k] + l1 * B.var[k] + l2 * C.var[k]) * inv;
            shadeFragment(pass, s, x, y, varyings, z, prim.front);
        }
    }
}

// Steps one pixel at a time along the longer axis and works out the other coordinate, so a line is
// one pixel wide without gaps. t is measured from the first vertex of the line and not from the
// tile, so neighbouring tiles agree on where it runs.
void rasterLine(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const ScreenVertex& A = pass.vertices[prim.first];
    const ScreenVertex& B = pass.vertices[prim.first + 1];
    uint32_t nv = s.pipeline->vertex.varyingCount;
    float dx = B.sx - A.sx, dy = B.sy - A.sy;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float major = xMajor ? dx : dy;
    // Both differences are zero: the line has no length, and major is a divisor below.
    if (major == 0.0f) return;
    float a = xMajor ? A.sx : A.sy, b = xMajor ? B.sx : B.sy;
    float origin = a;
    // Pixel centres from the first vertex (included) towards the second (excluded): the shared
    // vertex of a strip is drawn once, by the segment that starts there.
    int32_t first, last;
    // A line from 2.5 to 5.5 covers pixels 2, 3 and 4; from 5.5 to 2.5 it covers 5, 4 and 3. The
    // pixel of the first vertex is kept in both directions.
    if (a <= b) {
        first = floorToInt(std::ceil(a - 0.5f));
        last = floorToInt(std::ceil(b - 0.5f));
    } else {
        first = floorToInt(std::floor(b - 0.5f)) + 1;
        last = floorToInt(std::floor(a - 0.5f)) + 1;
    }
    int32_t lo = xMajor ? x0 : y0, hi = xMajor ? x1 : y1;
    // Cuts the walk to the tile along the major axis; the other axis is tested for each pixel
    // below.
    first = std::max(first, lo);
    last = std::min(last, hi);
    float varyings[TWGPU_MAX_VARYINGS];
    for (int32_t m = first; m < last; ++m) {
        float t = (float(m) + 0.5f - origin) / major;
        float minor = xMajor ? A.sy + t * dy : A.sx + t * dx;
        int32_t n = floorToInt(minor);
        int32_t x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        float z = A.z + t * (B.z - A.z);
        float w = A.invW + t * (B.invW - A.invW);
        float inv = w != 0.0f ? 1.0f / w : 0.0f;
        for (uint32_t k = 0; k < nv; ++k) varyings[k] = (A.var[k] + t * (B.var[k] - A.var[k])) * inv;
        // Lines and points have no winding, so they are passed on as front-facing and use the
        // front stencil face.
        shadeFragment(pass, s, x, y, varyings, z, true);
    }
}

// A point covers the single pixel at the corner of its bounds. With nothing to interpolate, its
// varyings only need the multiplication by invW undone.
void rasterPoint(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const ScreenVertex& A = pass.vertices[prim.first];
    int32_t x = prim.x0, y = prim.y0;
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return;
    float varyings[TWGPU_MAX_VARYINGS];
    float inv = A.invW != 0.0f ? 1.0f / A.invW : 0.0f;
    for (uint32_t k = 0; k < s.pipeline->vertex.varyingCount; ++k) varyings[k] = A.var[k] * inv;
    shadeFragment(pass, s, x, y, varyings, A.z, true);
}

// Screen-aligned textured rectangles: u depends on x alone and v on y alone, so texel columns
// and their weights are found once per rectangle and texel rows once per pixel row.
struct QuadSpan {
    const uint8_t* row0;
    const uint8_t* row1;  // the second texel row of a bilinear sample
    float wy;
    // One entry per pixel for nearest sampling, two for bilinear: the left and the right texel.
    const int32_t* columns;
    const float* weights;
    const float* blended;  // bilinear: the texel row pair blended by wy, 4 floats per texel
    size_t count;
    uint8_t* out;  // first destination texel
    float* depth;  // first depth value, or null when depth is not written
    float z;
    float k[4];  // vertex colour / 255 in destination byte order
    float alphaRef;
    bool alphaOne;
    const WGPUBlendState* blend;
    const float* constant;
    bool bgra;  // destination byte order, for the general blend
};

// kReplace overwrites, kStraightAlpha is the common source-alpha blend with its own arithmetic,
// and kGeneralBlend sends the other blend states through blend().
enum QuadBlend { kReplace, kStraightAlpha, kGeneralBlend };

// Four channels at once through the compiler's vector types (plain SSE2 code on x86-64).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// Widens four bytes to four floats from 0 to 255. With Swap the first and third change places,
// which turns blue-first order into red-first order and the reverse.
template <bool Swap>
inline Float4 loadTexel4(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(w)), zero), zero);
    // 0xC6 picks lanes 2, 1, 0 and 3, the same order as the shuffle in the other branch.
    if constexpr (Swap) v = _mm_shuffle_epi32(v, 0xC6);
    return Float4(_mm_cvtepi32_ps(v));
#else
    Int4 v = {int32_t(w & 255u), int32_t((w >> 8) & 255u), int32_t((w >> 16) & 255u), int32_t(w >> 24)};
    if constexpr (Swap) v = __builtin_shuffle(v, Int4{2, 1, 0, 3});
    return __builtin_convertvector(v, Float4);
#endif
}

inline Float4 clamp4(Float4 x) {
    x = x > Float4{0, 0, 0, 0} ? x : Float4{0, 0, 0, 0};  // NaN becomes 0
    return x < Float4{1, 1, 1, 1} ? x : Float4{1, 1, 1, 1};
}

inline void storeUnorm4(uint8_t* p, Float4 x) {
    // Adding 0.5 and truncating rounds to the nearest byte exactly as toUnorm8 does, so both
    // drawing paths turn the same value into the same byte.
    Int4 v = __builtin_convertvector(clamp4(x) * 255.0f + 0.5f, Int4);
#ifdef __SSE2__
    // Narrows 32 bits to 16 and then to 8. The saturation of these packs changes nothing, since
    // the values already lie in 0 to 255.
    __m128i words = _mm_packs_epi32(__m128i(v), __m128i(v));
    int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
#else
    uint32_t w = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
#endif
    std::memcpy(p, &w, 4);
}

// row0 + wy·(row1 − row0) for texels first..last, 4 floats per texel in destination byte order.
template <bool Swap>
void blendRows(const uint8_t* row0, const uint8_t* row1, float wy, int32_t first, int32_t last, float* out) {
    // last is included. x * 4 is a byte offset in the source rows and a float offset in out.
    for (int32_t x = first; x <= last; ++x) {
        Float4 top = loadTexel4<Swap>(row0 + x * 4), bottom = loadTexel4<Swap>(row1 + x * 4);
        Float4 v = top + wy * (bottom - top);
        std::memcpy(out + size_t(x) * 4, &v, sizeof v);
    }
}

// Fills one row of a rectangle. Choices that hold for the whole row are template parameters, so
// the loop does not test them per pixel. Texels run from 0 to 255 and k is the colour divided by
// 255, so the product needs no further scaling: texel 255 with colour 0.5 gives 0.5.
template <bool Linear, bool AlphaTest, int Blend, bool Swap>
void quadSpan(const QuadSpan& q) {
    uint8_t* out = q.out;
    const Float4 k = {q.k[0], q.k[1], q.k[2], q.k[3]};
    const Float4 inv = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    for (size_t i = 0; i < q.count; ++i, out += 4) {
        Float4 t;
        if constexpr (!Linear) {
            t = loadTexel4<Swap>(q.row0 + q.columns[i]);
        } else {
            // The two texel rows are already blended by wy; columns index floats as they index bytes.
            Float4 a, b;
            // Reads the two texels side by side and mixes them by the pixel's weight: 100 and 200
            // with weight 0.25 give 125.
            std::memcpy(&a, q.blended + q.columns[2 * i], sizeof a);
            std::memcpy(&b, q.blended + q.columns[2 * i + 1], sizeof b);
            t = a + q.weights[i] * (b - a);
        }
        Float4 src = clamp4(t * k);
        if constexpr (AlphaTest) {
            // The fragment is dropped before depth is written, matching a discard in
            // shadeFragment.
            if (src[3] <= q.alphaRef) continue;
        }
        if (q.depth) q.depth[i] = q.z;  // written before the blend: a transparent texel still writes depth
        if constexpr (Blend == kReplace) {
            storeUnorm4(out, src);
        } else if constexpr (Blend == kStraightAlpha) {
            float a = src[3];
            if (a == 0.0f) continue;  // leaves the destination exactly as it is
            // The destination is read in its own byte order, hence no swap here; src was brought
            // into that order when its texel was loaded.
            Float4 dst = loadTexel4<false>(out) * inv;
            // Alpha has its own source factor. For alpha 0.5 over 0.5, factor One gives 0.5 + 0.25
            // = 0.75, while SrcAlpha gives 0.25 + 0.25 = 0.5.
            Float4 factor = {a, a, a, q.alphaOne ? 1.0f : a};
            storeUnorm4(out, src * factor + dst * (1.0f - a));
        } else {
            float d[4], r[4];
            for (int c = 0; c < 4; ++c) d[c] = float(out[c]) * (1.0f / 255.0f);
            // The blend sees red, green, blue, alpha.
            float sr[4] = {src[q.bgra ? 2 : 0], src[1], src[q.bgra ? 0 : 2], src[3]};
            float dr[4] = {d[q.bgra ? 2 : 0], d[1], d[q.bgra ? 0 : 2], d[3]};
            blend(*q.blend, sr, dr, q.constant, r);
            storeUnorm4(out, Float4{r[q.bgra ? 2 : 0], r[1], r[q.bgra ? 0 : 2], r[3]});
        }
    }
}

// Straight alpha with a white vertex colour in whole numbers. The exact value of each channel is
// (t·a + d·(255 − a)) / 255 in units of 1/255; it is never exactly halfway between two integers
// (twice the numerator is even, 255 times an odd number is odd), and the float evaluation stays
// far closer to it than 1/510, so rounding the exact value gives the same bytes as the float path.
inline uint32_t div255(uint32_t x) {  // round(x / 255) for x < 65536 - 256
    // Rounds without a division. 32640, which is 128 * 255, becomes 32768, and (32768 + 128) >> 8
    // is 128. Around the first step, x = 127 gives 0 and x = 128 gives 1.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Valid only for nearest sampling, a white colour, no alpha test and the straight-alpha blend;
// rasterQuad checks all four before choosing it.
template <bool Swap>
void whiteAlphaSpan(const QuadSpan& q) {
    uint8_t* out = q.out;
    const uint32_t alphaOne = q.alphaOne ? 1 : 0;
    if (q.depth) std::fill(q.depth, q.depth + q.count, q.z);  // no fragment is discarded here
    size_t i = 0;
#ifdef __SSE2__
    // Two pixels per step in 16-bit lanes; every sum stays below 65536 (t·a + d·(255 − a) ≤ 255²).
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    // Or-ing 255 into the alpha lanes of t turns t * a into 255 * a there, which is the factor
    // One. Without it alpha would be multiplied by itself, which is right for the factor SrcAlpha.
    const __m128i alphaLanes = alphaOne ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : zero;
    for (; i + 1 < q.count; i += 2, out += 8) {
        uint32_t w0, w1;
        std::memcpy(&w0, q.row0 + q.columns[i], 4);
        std::memcpy(&w1, q.row0 + q.columns[i + 1], 4);
        // Both pixels are fully transparent and stay as they are. If only one is, its sum is d *
        // 255, which divides back to exactly d.
        if (((w0 | w1) >> 24) == 0) continue;
        __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(uint64_t(w0) | uint64_t(w1) << 32)), zero);
        if constexpr (Swap) t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xC6), 0xC6);
        // 0xFF copies lane 3, the alpha, into all four lanes of each pixel.
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
        t = _mm_or_si128(t, alphaLanes);
        __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
        __m128i x =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(t, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), c128);
        // The same steps as div255, whose 128 is already in x. The largest value is 65025 + 128 +
        // 254 = 65407, so the 16-bit lanes do not overflow.
        x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(x, x));
    }
#endif
    // Takes the last pixel of an odd count, or the whole row when SSE2 is not available.
    for (; i < q.count; ++i, out += 4) {
        uint32_t w;
        std::memcpy(&w, q.row0 + q.columns[i], 4);
        uint32_t a = w >> 24;
        if (a == 0) continue;
        uint32_t t0 = Swap ? (w >> 16) & 255u : w & 255u, t1 = (w >> 8) & 255u, t2 = Swap ? w & 255u : (w >> 16) & 255u;
        uint32_t d;
        std::memcpy(&d, out, 4);
        uint32_t na = 255u - a;
        // Texel 200 at alpha 64 over 100 gives 200 * 64 + 100 * 191 = 31900, and 31900 / 255 =
        // 125.1 is stored as 125.
        uint32_t r0 = div255(t0 * a + (d & 255u) * na);
        uint32_t r1 = div255(t1 * a + ((d >> 8) & 255u) * na);
        uint32_t r2 = div255(t2 * a + ((d >> 16) & 255u) * na);
        uint32_t r3 = div255((alphaOne ? 255u : a) * a + (d >> 24) * na);
        uint32_t result = r0 | r1 << 8 | r2 << 16 | r3 << 24;
        std::memcpy(out, &result, 4);
    }
}

using QuadSpanFunction = void (*)(const QuadSpan&);

// The pick functions turn run-time choices into one of the 2 * 2 * 3 * 2 = 24 compiled forms of
// quadSpan, so rasterQuad decides once and then calls through a plain pointer for each row.
template <bool Linear, bool AlphaTest, int Blend>
QuadSpanFunction pickSwap(bool swap) {
    return swap ? quadSpan<Linear, AlphaTest, Blend, true> : quadSpan<Linear, AlphaTest, Blend, false>;
}

template <bool Linear, bool AlphaTest>
QuadSpanFunction pickBlend(int blendMode, bool swap) {
    switch (blendMode) {
        case kReplace: return pickSwap<Linear, AlphaTest, kReplace>(swap);
        case kStraightAlpha: return pickSwap<Linear, AlphaTest, kStraightAlpha>(swap);
        default: return pickSwap<Linear, AlphaTest, kGeneralBlend>(swap);
    }
}

QuadSpanFunction pickQuadSpan(bool linear, bool alphaTest, int blendMode, bool swap) {
    if (linear) return alphaTest ? pickBlend<true, true>(blendMode, swap) : pickBlend<true, false>(blendMode, swap);
    return alphaTest ? pickBlend<false, true>(blendMode, swap) : pickBlend<false, false>(blendMode, swap);
}

// Draws the part of a sprite rectangle that lies in one tile. Texel columns are looked up once and
// reused for all rows, and the fragment callback is not called. It relies on conditions buildState
// tests before setting sprite, such as four 8-bit channels in both texture and target.
void rasterQuad(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const Quad& q = pass.quads[prim.first];
    const WGPURenderPipelineImpl* p = s.pipeline;
    const WGPUTextureImpl* tex = s.spriteView->texture.get();
    const int32_t tw = int32_t(tex->width), th = int32_t(tex->height);
    const uint8_t* texels = tex->colour.data();
    // Reading one filter is enough, because buildState accepts a sampler here only when its two
    // filters are equal.
    const bool linear = s.spriteSampler->magFilter == WGPUFilterMode_Linear;
    const WGPUAddressMode au = s.spriteSampler->addressU, av = s.spriteSampler->addressV;
    const ColourTarget& target = pass.colours[0];
    const WGPURenderPipelineImpl::Target& ts = p->targets[0];
    // Recognises the blend that quadSpan computes without calling blend(). The source factor for
    // alpha may be One or SrcAlpha; alphaOne below tells the two apart.
    const bool straightAlpha = ts.blend && ts.blendState.color.operation == WGPUBlendOperation_Add &&
                               ts.blendState.color.srcFactor == WGPUBlendFactor_SrcAlpha &&
                               ts.blendState.color.dstFactor == WGPUBlendFactor_OneMinusSrcAlpha &&
                               ts.blendState.alpha.operation == WGPUBlendOperation_Add &&
                               ts.blendState.alpha.dstFactor == WGPUBlendFactor_OneMinusSrcAlpha &&
                               (ts.blendState.alpha.srcFactor == WGPUBlendFactor_One ||
                                ts.blendState.alpha.srcFactor == WGPUBlendFactor_SrcAlpha);
    float constant[4];
    // The target is 8-bit, so the constant is clamped here as writeColours does in the general
    // path.
    for (int c = 0; c < 4; ++c) constant[c] = clamp01(s.constant[c]);

    QuadSpan span{};
    span.bgra = target.info.bgra;
    // Vertex colour / 255 in destination byte order; a colour that is not finite counts as 0.
    float k[4];
    for (int c = 0; c < 4; ++c) k[c] = std::isfinite(q.colour[c]) ? q.colour[c] * (1.0f / 255.0f) : 0.0f;
    span.k[0] = k[span.bgra ? 2 : 0];
    span.k[1] = k[1];
    span.k[2] = k[span.bgra ? 0 : 2];
    span.k[3] = k[3];
    span.alphaRef = s.alphaRef;
    span.alphaOne = ts.blendState.alpha.srcFactor == WGPUBlendFactor_One;
    span.blend = &ts.blendState;
    span.constant = constant;
    // This path does not go through depthStencil(), so it limits the depth to the viewport's range
    // itself.
    span.z = std::min(std::max(q.z, s.minDepth), s.maxDepth);
    const bool writeDepth = pass.depth && pass.depth->info.depth && p->hasDepthStencil &&
                            p->depthStencil.depthWriteEnabled && !pass.record->depthReadOnly;
    // Texture and target differ in byte order. Red and blue then trade places as texels are
    // loaded, and the rest of the loop works in target order.
    const bool swap = tex->info.bgra != target.info.bgra;
    const int blendMode = !ts.blend ? kReplace : (straightAlpha ? kStraightAlpha : kGeneralBlend);
    const bool general = ts.writeMask != WGPUColorWriteMask_All;
    QuadSpanFunction run = pickQuadSpan(linear, s.alphaRef >= 0.0f, blendMode, swap);
    bool white = q.colour[0] == 1.0f && q.colour[1] == 1.0f && q.colour[2] == 1.0f && q.colour[3] == 1.0f;
    // A coloured vertex or a bilinear weight gives fractions, so the whole-number loop serves only
    // white with nearest sampling. It also has no alpha test and knows just this one blend.
    if (white && !linear && s.alphaRef < 0.0f && blendMode == kStraightAlpha)
        run = swap ? whiteAlphaSpan<true> : whiteAlphaSpan<false>;

    span.count = size_t(x1 - x0);
    // Several workers can draw quads at the same time, so each thread has its own buffers. They
    // keep their memory from one quad to the next.
    thread_local std::vector<int32_t> columns;  // byte offsets of texels within a row
    thread_local std::vector<float> weights;
    thread_local std::vector<uint8_t> saved;  // destination row kept for a partial write mask
    columns.resize(span.count * 2);
    weights.resize(span.count);
    for (size_t i = 0; i < span.count; ++i) {
        // u comes from the absolute pixel number, so neighbouring tiles continue the same columns.
        // For a quad from x = 0 to 8 over 4 texels, u0 is 0.0625 and dudx is 0.125; pixel 3 has u
        // = 0.4375, which times 4 is 1.75, so nearest sampling takes texel 1 at byte 4.
        float u = q.u0 + float(x0 + int32_t(i)) * q.dudx;
        if (!linear) {
            columns[i] = address(au, floorToInt(u * float(tw)), tw) * 4;
        } else {
            // Texel centres lie at half positions, hence the 0.5. The 1.75 of the nearest case
            // becomes 1.25 here: texels 1 and 2 with weight 0.25.
            float f = u * float(tw) - 0.5f, b = std::floor(f);
            int32_t ix = floorToInt(b);
            columns[2 * i] = address(au, ix, tw) * 4;
            // The right neighbour is wrapped separately, so with the repeat mode the last texel
            // blends into texel 0.
            columns[2 * i + 1] = address(au, ix + 1, tw) * 4;
            weights[i] = f - b;
        }
    }
    span.columns = columns.data();
    span.weights = weights.data();
    thread_local std::vector<float> blended;
    int32_t firstTexel = tw, lastTexel = -1;
    if (linear) {
        blended.resize(size_t(tw) * 4);
        // Finds the lowest and highest texel used, so that only those between them are blended for
        // each row. When the repeat mode wraps, this can be the full texture width.
        for (size_t i = 0; i < span.count * 2; ++i) {
            firstTexel = std::min(firstTexel, columns[i] / 4);
            lastTexel = std::max(lastTexel, columns[i] / 4);
        }
        span.blended = blended.data();
    }
    for (int32_t y = y0; y < y1; ++y) {
        float v = q.v0 + float(y) * q.dvdy;
        if (!linear) {
            span.row0 = span.row1 = texels + size_t(address(av, floorToInt(v * float(th)), th)) * size_t(tw) * 4;
            span.wy = 0.0f;
        } else {
            float f = v * float(th) - 0.5f, b = std::floor(f);
            int32_t iy = floorToInt(b);
            span.row0 = texels + size_t(address(av, iy, th)) * size_t(tw) * 4;
            span.row1 = texels + size_t(address(av, iy + 1, th)) * size_t(tw) * 4;
            span.wy = f - b;
            // Blend the two rows once for the texels this span reads (in destination byte order).
            if (swap)
                blendRows<true>(span.row0, span.row1, span.wy, firstTexel, lastTexel, blended.data());
            else
                blendRows<false>(span.row0, span.row1, span.wy, firstTexel, lastTexel, blended.data());
        }
        size_t rowIndex = size_t(y) * size_t(pass.width) + size_t(x0);
        span.out = target.texture->colour.data() + rowIndex * 4;
        span.depth = writeDepth ? pass.depth->depth.data() + rowIndex : nullptr;
        // The row functions write all four bytes of a pixel and know nothing of the write mask, so
        // the old row has to be kept before they run.
        if (general) saved.assign(span.out, span.out + span.count * 4);
        run(span);
        if (general) {
            // Put back the channels the write mask protects (in destination byte order).
            for (size_t i = 0; i < span.count; ++i)
                for (int c = 0; c < 4; ++c) {
                    int channel = c == 3 ? 3 : (span.bgra ? 2 - c : c);  // byte c holds this channel
                    if (!(ts.writeMask & (1u << channel))) span.out[i * 4 + c] = saved[i * 4 + c];
                }
        }
    }
}

// ---- Vertex processing and set-up ------------------------------------------------------------

void readAttribute(WGPUVertexFormat format, const uint8_t* p, float out[4]) {
    // Components the format lacks keep these defaults, so a Float32x2 position arrives as x, y, 0,
    // 1.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    // The helpers read through memcpy, which does not need the address to be aligned for the type.
    auto u16 = [&](int i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto s16 = [&](int i) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto u32 = [&](int i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    auto s32 = [&](int i) {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    switch (format) {
        case WGPUVertexFormat_Uint8x2:
        case WGPUVertexFormat_Uint8x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Uint8x2 ? 2 : 4); ++i) out[i] = float(p[i]);
            break;
        case WGPUVertexFormat_Sint8x2:
        case WGPUVertexFormat_Sint8x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Sint8x2 ? 2 : 4); ++i) out[i] = float(int8_t(p[i]));
            break;
        case WGPUVertexFormat_Unorm8x2:
        case WGPUVertexFormat_Unorm8x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Unorm8x2 ? 2 : 4); ++i) out[i] = float(p[i]) / 255.0f;
            break;
        case WGPUVertexFormat_Snorm8x2:
        case WGPUVertexFormat_Snorm8x4:
            // The lowest code has no positive partner: -128 / 127 lies just below -1 and is raised
            // to -1.
            for (int i = 0; i < (format == WGPUVertexFormat_Snorm8x2 ? 2 : 4); ++i)
                out[i] = std::max(float(int8_t(p[i])) / 127.0f, -1.0f);
            break;
        case WGPUVertexFormat_Uint16x2:
        case WGPUVertexFormat_Uint16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Uint16x2 ? 2 : 4); ++i) out[i] = float(u16(i));
            break;
        case WGPUVertexFormat_Sint16x2:
        case WGPUVertexFormat_Sint16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Sint16x2 ? 2 : 4); ++i) out[i] = float(s16(i));
            break;
        case WGPUVertexFormat_Unorm16x2:
        case WGPUVertexFormat_Unorm16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Unorm16x2 ? 2 : 4); ++i) out[i] = float(u16(i)) / 65535.0f;
            break;
        case WGPUVertexFormat_Snorm16x2:
        case WGPUVertexFormat_Snorm16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Snorm16x2 ? 2 : 4); ++i)
                out[i] = std::max(float(s16(i)) / 32767.0f, -1.0f);
            break;
        case WGPUVertexFormat_Float16x2:
        case WGPUVertexFormat_Float16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Float16x2 ? 2 : 4); ++i) out[i] = halfToFloat(u16(i));
            break;
        case WGPUVertexFormat_Float32:
        case WGPUVertexFormat_Float32x2:
        case WGPUVertexFormat_Float32x3:
        // The subtraction counts components and holds only while the four Float32 formats have
        // consecutive values in this order. Float32x3 gives 3, so 12 bytes are copied. The Uint32
        // and Sint32 cases below depend on the same order.
        case WGPUVertexFormat_Float32x4: std::memcpy(out, p, 4 * size_t(format - WGPUVertexFormat_Float32 + 1)); break;
        case WGPUVertexFormat_Uint32:
        case WGPUVertexFormat_Uint32x2:
        case WGPUVertexFormat_Uint32x3:
        case WGPUVertexFormat_Uint32x4:
            // Integers reach the vertex callback as floats. They are exact up to 16777216, which
            // is 2 to the power 24; larger ones can be rounded.
            for (int i = 0; i <= int(format - WGPUVertexFormat_Uint32); ++i) out[i] = float(u32(i));
            break;
        case WGPUVertexFormat_Sint32:
        case WGPUVertexFormat_Sint32x2:
        case WGPUVertexFormat_Sint32x3:
        case WGPUVertexFormat_Sint32x4:
            for (int i = 0; i <= int(format - WGPUVertexFormat_Sint32); ++i) out[i] = float(s32(i));
            break;
        case WGPUVertexFormat_Unorm10_10_10_2: {
            // The first component sits in the low ten bits and the last in the top two, so the
            // last can only be 0, 1/3, 2/3 or 1.
            uint32_t v = u32(0);
            out[0] = float(v & 1023u) / 1023.0f;
            out[1] = float((v >> 10) & 1023u) / 1023.0f;
            out[2] = float((v >> 20) & 1023u) / 1023.0f;
            out[3] = float(v >> 30) / 3.0f;
            break;
        }
        default: break;
    }
}

// recordDraw checks these sizes against the bound range before readAttribute reads, so the two
// switches must agree. A format added there needs its size here.
uint32_t attributeSize(WGPUVertexFormat format) {
    switch (format) {
        case WGPUVertexFormat_Uint8x2:
        case WGPUVertexFormat_Sint8x2:
        case WGPUVertexFormat_Unorm8x2:
        case WGPUVertexFormat_Snorm8x2: return 2;
        case WGPUVertexFormat_Uint8x4:
        case WGPUVertexFormat_Sint8x4:
        case WGPUVertexFormat_Unorm8x4:
        case WGPUVertexFormat_Snorm8x4:
        case WGPUVertexFormat_Uint16x2:
        case WGPUVertexFormat_Sint16x2:
        case WGPUVertexFormat_Unorm16x2:
        case WGPUVertexFormat_Snorm16x2:
        case WGPUVertexFormat_Float16x2:
        case WGPUVertexFormat_Float32:
        case WGPUVertexFormat_Uint32:
        case WGPUVertexFormat_Sint32:
        case WGPUVertexFormat_Unorm10_10_10_2: return 4;
        case WGPUVertexFormat_Uint16x4:
        case WGPUVertexFormat_Sint16x4:
        case WGPUVertexFormat_Unorm16x4:
        case WGPUVertexFormat_Snorm16x4:
        case WGPUVertexFormat_Float16x4:
        case WGPUVertexFormat_Float32x2:
        case WGPUVertexFormat_Uint32x2:
        case WGPUVertexFormat_Sint32x2: return 8;
        case WGPUVertexFormat_Float32x3:
        case WGPUVertexFormat_Uint32x3:
        case WGPUVertexFormat_Sint32x3: return 12;
        case WGPUVertexFormat_Float32x4:
        case WGPUVertexFormat_Uint32x4:
        case WGPUVertexFormat_Sint32x4: return 16;
        default: return 0;
    }
}

// size is the length of the bound range counted from offset, not that of the buffer; vertex reads
// are checked against it.
struct VertexBinding {
    const WGPUBufferImpl* buffer = nullptr;
    uint64_t offset = 0, size = 0;
};

// Turns the shaded vertices of one draw into primitives in pass. s points at the entry with index
// state in pass.states and stays valid because no state is added while the draw is being
// assembled.
struct Recorder {
    Pass& pass;
    uint32_t state = 0;
    const DrawState* s = nullptr;
    uint32_t varyings = 0;

    // Divides by w, so a vertex must have passed inside() or the clipper first, which keep w above
    // zero.
    ScreenVertex project(const ClipVertex& v) const {
        ScreenVertex out;
        float invW = 1.0f / v.pos[3];
        float nx = v.pos[0] * invW, ny = v.pos[1] * invW, nz = v.pos[2] * invW;
        out.sx = s->vx + (nx + 1.0f) * 0.5f * s->vw;
        // Clip space has y running up and the framebuffer has it running down, hence 1 - ny. In an
        // 800 by 600 viewport at the origin, nx = 0 and ny = 0.5 land on (400, 150), which makes X
        // 102400 in fixed point.
        out.sy = s->vy + (1.0f - ny) * 0.5f * s->vh;
        out.z = s->minDepth + nz * (s->maxDepth - s->minDepth);
        out.invW = invW;
        // Clipping keeps positions inside the viewport, which is bounded: the products fit.
        out.X = int64_t(std::nearbyint(double(out.sx) * double(kSub)));
        out.Y = int64_t(std::nearbyint(double(out.sy) * double(kSub)));
        for (uint32_t k = 0; k < varyings; ++k) out.var[k] = v.var[k] * invW;
        return out;
    }

    // Positions on the boundary count as inside. NaN makes a comparison false, and point() relies
    // on that to drop such vertices without a separate test.
    static bool inside(const ClipVertex& v) {
        const float* p = v.pos;
        return p[3] > 0.0f && p[0] >= -p[3] && p[0] <= p[3] && p[1] >= -p[3] && p[1] <= p[3] && p[2] >= 0.0f &&
               p[2] <= p[3];
    }

    // Zero or more means on the visible side. The value is linear in the position, so the
    // distances of two end points give the crossing between them. Depth runs from 0 to w, which is
    // why plane 4 tests z alone.
    static float planeDistance(const ClipVertex& v, int plane) {
        const float* p = v.pos;
        switch (plane) {
            case 0: return p[3] + p[0];
            case 1: return p[3] - p[0];
            case 2: return p[3] + p[1];
            case 3: return p[3] - p[1];
            case 4: return p[2];
            case 5: return p[3] - p[2];
            default: return p[3] - 1e-30f;  // w > 0
        }
    }

    // Works before the division by w, where positions and varyings are both linear along an edge.
    ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) const {
        ClipVertex out;
        for (int i = 0; i < 4; ++i) out.pos[i] = a.pos[i] + t * (b.pos[i] - a.pos[i]);
        for (uint32_t k = 0; k < varyings; ++k) out.var[k] = a.var[k] + t * (b.var[k] - a.var[k]);
        out.restart = false;
        return out;
    }

    // Can leave x0 >= x1 or y0 >= y1 when nothing is visible, so callers test for an empty
    // rectangle afterwards.
    void clampBounds(Prim& p) const {
        p.x0 = std::max(p.x0, s->sx0);
        p.y0 = std::max(p.y0, s->sy0);
        p.x1 = std::min(p.x1, s->sx1);
        p.y1 = std::min(p.y1, s->sy1);
    }

    // Integer division truncates towards zero, which is already the ceiling for a negative a: with
    // b = 4, -5 gives -1, while 5 needs (5 + 3) / 4 = 2.
    static int32_t ceilDiv(int64_t a, int64_t b) {  // b > 0
        int64_t q = a >= 0 ? (a + b - 1) / b : -((-a) / b);
        return int32_t(q);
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
        pass.vertices.push_back(a);
        // rasterTriangle needs a positive area, so the last two vertices are swapped when it is
        // negative.
        if (area > 0) {
            pass.vertices.push_back(b);
            pass.vertices.push_back(c);
        } else {
            pass.vertices.push_back(c);
            pass.vertices.push_back(b);
        }
        int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
        int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
        // The first pixel whose centre is at or beyond the edge: minX = 600 gives the ceiling of
        // 472 / 256, which is pixel 2 with its centre at 640. The end is one more than the same
        // value for maxX, so a centre exactly on maxX is still tested.
        p.x0 = ceilDiv(minX - kSub / 2, kSub);
        p.x1 = ceilDiv(maxX - kSub / 2, kSub) + 1;
        p.y0 = ceilDiv(minY - kSub / 2, kSub);
        p.y1 = ceilDiv(maxY - kSub / 2, kSub) + 1;
        clampBounds(p);
        if (p.x0 >= p.x1 || p.y0 >= p.y1) {
            // Takes back the three vertices just added, so a triangle outside the scissor leaves
            // no entries behind.
            pass.vertices.resize(p.first);
            return;
        }
        pass.prims.push_back(p);
    }

    // A position that is not finite cannot be clipped or placed: its primitive is dropped.
    static bool finite(const ClipVertex& v) {
        return std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) && std::isfinite(v.pos[2]) && std::isfinite(v.pos[3]);
    }

    void triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        if (!finite(a) || !finite(b) || !finite(c)) return;
        // A triangle fully inside skips the clipper and its allocations.
        if (inside(a) && inside(b) && inside(c)) {
            setupTriangle(project(a), project(b), project(c));
            return;
        }
        // Clips against one plane after another, each round cutting the polygon the last one left.
        // A convex polygon gains at most one vertex per plane, so three vertices can become ten.
        std::vector<ClipVertex> poly{a, b, c}, next;
        for (int plane = 0; plane < 7 && !poly.empty(); ++plane) {
            next.clear();
            for (size_t i = 0; i < poly.size(); ++i) {
                const ClipVertex& p = poly[i];
                const ClipVertex& q = poly[(i + 1) % poly.size()];
                float dp = planeDistance(p, plane), dq = planeDistance(q, plane);
                if (dp >= 0) next.push_back(p);
                // One distance is negative and the other is not, so the divisor is not zero. With
                // dp = 1 and dq = -3 the new vertex lies at t = 0.25.
                if ((dp >= 0) != (dq >= 0)) next.push_back(lerp(p, q, dp / (dp - dq)));
            }
            poly.swap(next);
        }
        if (poly.size() < 3) return;
        std::vector<ScreenVertex> screen;
        for (const ClipVertex& v : poly) screen.push_back(project(v));
        // The clipped polygon is convex, so a fan from its first vertex covers it: five vertices
        // give three triangles. setupTriangle culls and bounds each piece on its own.
        for (size_t i = 1; i + 1 < screen.size(); ++i) setupTriangle(screen[0], screen[i], screen[i + 1]);
    }

    void line(const ClipVertex& a, const ClipVertex& b) {
        if (!finite(a) || !finite(b)) return;
        // t0 and t1 enclose the visible part of the line, and each plane can only narrow it.
        float t0 = 0.0f, t1 = 1.0f;
        for (int plane = 0; plane < 7; ++plane) {
            float da = planeDistance(a, plane), db = planeDistance(b, plane);
            if (da < 0 && db < 0) return;
            // With da = -1 and db = 3 the line enters at -1 / -4 = 0.25.
            if (da < 0) t0 = std::max(t0, da / (da - db));
            if (db < 0) t1 = std::min(t1, da / (da - db));
        }
        // The line enters through one plane only after leaving through another, so it passes the
        // visible volume without touching it.
        if (t0 > t1) return;
        // An end that was not cut is projected as given, so interpolation does not add rounding to
        // it.
        ScreenVertex pa = project(t0 > 0 ? lerp(a, b, t0) : a), pb = project(t1 < 1 ? lerp(a, b, t1) : b);
        Prim p;
        p.kind = kLine;
        p.front = true;
        p.state = state;
        p.first = uint32_t(pass.vertices.size());
        // The bounds have a pixel of margin on each side, because rasterLine picks its pixels with
        // a rounding of its own.
        p.x0 = floorToInt(std::min(pa.sx, pb.sx)) - 1;
        p.x1 = floorToInt(std::max(pa.sx, pb.sx)) + 2;
        p.y0 = floorToInt(std::min(pa.sy, pb.sy)) - 1;
        p.y1 = floorToInt(std::max(pa.sy, pb.sy)) + 2;
        clampBounds(p);
        if (p.x0 >= p.x1 || p.y0 >= p.y1) return;
        pass.vertices.push_back(pa);
        pass.vertices.push_back(pb);
        pass.prims.push_back(p);
    }

    void point(const ClipVertex& a) {
        if (!inside(a)) return;
        ScreenVertex pa = project(a);
        Prim p;
        p.kind = kPoint;
        p.front = true;
        p.state = state;
        p.first = uint32_t(pass.vertices.size());
        p.x0 = floorToInt(pa.sx);
        p.y0 = floorToInt(pa.sy);
        p.x1 = p.x0 + 1;
        p.y1 = p.y0 + 1;
        // inside() accepts a position on the right or bottom border of the viewport, which falls
        // on the next pixel. Such a point is dropped here when that pixel lies outside the
        // scissor.
        if (p.x0 < s->sx0 || p.x0 >= s->sx1 || p.y0 < s->sy0 || p.y0 >= s->sy1) return;
        pass.vertices.push_back(pa);
        pass.prims.push_back(p);
    }

    // Two triangles that together form a screen-aligned textured rectangle become one quad.
    bool quad(const ClipVertex* v) {
        const TwgpuSpriteTraits& t = s->pipeline->sprite;
        float w = v[0].pos[3], z = v[0].pos[2];
        // Equal w and z mean the rectangle faces the viewer flat, so u and v are linear on the
        // screen, and with all six vertices inside there is nothing to clip. Returning false
        // anywhere in this function sends the vertices on as ordinary triangles.
        for (int i = 0; i < 6; ++i) {
            if (v[i].pos[3] != w || v[i].pos[2] != z || !inside(v[i])) return false;
            // One colour has to stand for the whole quad. The comparison is by bits, so 0 and -0
            // count as different.
            if (std::memcmp(&v[i].var[t.colourVarying], &v[0].var[t.colourVarying], 4 * sizeof(float)) != 0)
                return false;
        }
        ScreenVertex p[6];
        for (int i = 0; i < 6; ++i) p[i] = project(v[i]);
        // The corners are compared after rounding to the fixed-point grid, the same positions the
        // triangle path would use.
        int64_t xl = p[0].X, xr = p[0].X, yt = p[0].Y, yb = p[0].Y;
        for (int i = 1; i < 6; ++i) {
            xl = std::min(xl, p[i].X);
            xr = std::max(xr, p[i].X);
            yt = std::min(yt, p[i].Y);
            yb = std::max(yb, p[i].Y);
        }
        if (xl == xr || yt == yb) return false;
        // Every vertex a corner; u follows x alone and v follows y alone.
        float uAt[2] = {0, 0}, vAt[2] = {0, 0};
        bool uSet[2] = {false, false}, vSet[2] = {false, false};
        int corners[6];
        for (int i = 0; i < 6; ++i) {
            int cx = p[i].X == xl ? 0 : (p[i].X == xr ? 1 : -1);
            int cy = p[i].Y == yt ? 0 : (p[i].Y == yb ? 1 : -1);
            if (cx < 0 || cy < 0) return false;
            // Numbers the corners 0 top left, 1 top right, 2 bottom left and 3 bottom right.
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
        // Triangles 0 1 2 and 2 1 3 give the masks 7 and 14. Each has three bits set, together
        // they make 15, and they share 6, the diagonal between corners 1 and 2. The other
        // diagonal, corners 0 and 3, gives 9.
        int ma = mask(0), mb = mask(3);
        if (__builtin_popcount(unsigned(ma)) != 3 || __builtin_popcount(unsigned(mb)) != 3) return false;
        int shared = ma & mb;
        if ((ma | mb) != 15 || !(shared == (1 | 8) || shared == (2 | 4))) return false;

        Quad q;
        float xlf = float(xl) / float(kSub), xrf = float(xr) / float(kSub);
        float ytf = float(yt) / float(kSub), ybf = float(yb) / float(kSub);
        q.dudx = (uAt[1] - uAt[0]) / (xrf - xlf);
        // u0 belongs to the centre of pixel 0 even when the quad starts elsewhere. From x = 10 to
        // 18 with u from 0 to 1, dudx is 0.125 and u0 is -9.5 * 0.125 = -1.1875; pixel 10 then
        // gets 0.0625.
        q.u0 = uAt[0] + (0.5f - xlf) * q.dudx;
        q.dvdy = (vAt[1] - vAt[0]) / (ybf - ytf);
        q.v0 = vAt[0] + (0.5f - ytf) * q.dvdy;
        // Taken from the clip vertices, because project() has multiplied the varyings in p by
        // invW.
        std::memcpy(q.colour, &v[0].var[t.colourVarying], sizeof q.colour);
        q.z = p[0].z;
        Prim prim;
        prim.kind = kQuad;
        prim.front = true;
        prim.state = state;
        prim.first = uint32_t(pass.quads.size());
        // No extra pixel at the end, unlike in setupTriangle: a centre exactly on the right or
        // bottom border belongs to the neighbour, which agrees with topLeft().
        prim.x0 = ceilDiv(xl - kSub / 2, kSub);
        prim.x1 = ceilDiv(xr - kSub / 2, kSub);
        prim.y0 = ceilDiv(yt - kSub / 2, kSub);
        prim.y1 = ceilDiv(yb - kSub / 2, kSub);
        clampBounds(prim);
        if (prim.x0 < prim.x1 && prim.y0 < prim.y1) {
            pass.quads.push_back(q);
            pass.prims.push_back(prim);
        }
        // Also true when the scissor left nothing to draw. The six vertices have been dealt with,
        // and the caller must not try them as triangles.
        return true;
    }

    // Vertices left over at the end of a list are ignored: 8 vertices of a triangle list make two
    // triangles.
    void assemble(const std::vector<ClipVertex>& v) {
        WGPUPrimitiveTopology topology = s->pipeline->topology;
        size_t n = v.size();
        switch (topology) {
            case WGPUPrimitiveTopology_PointList:
                for (size_t i = 0; i < n; ++i) point(v[i]);
                break;
            case WGPUPrimitiveTopology_LineList:
                for (size_t i = 0; i + 1 < n; i += 2) line(v[i], v[i + 1]);
                break;
            case WGPUPrimitiveTopology_LineStrip:
                // A restart entry ends one strip and begins the next, so neither the segment
                // before it nor the one after it is drawn.
                for (size_t i = 0; i + 1 < n; ++i)
                    if (!v[i].restart && !v[i + 1].restart) line(v[i], v[i + 1]);
                break;
            case WGPUPrimitiveTopology_TriangleStrip: {
                size_t start = 0;
                for (size_t i = 0; i < n; ++i) {
                    if (v[i].restart) {
                        // k counts vertices since the last restart, so no triangle reaches back
                        // across the break.
                        start = i + 1;
                        continue;
                    }
                    size_t k = i - start;
                    if (k < 2) continue;
                    // Alternate the winding so every triangle keeps the strip's orientation.
                    if (k % 2 == 0)
                        triangle(v[i - 2], v[i - 1], v[i]);
                    else
                        triangle(v[i - 1], v[i - 2], v[i]);
                }
                break;
            }
            default:
                for (size_t i = 0; i + 2 < n; i += 3) {
                    // The fast path needs six vertices. When it takes them, 3 is added here and 3
                    // by the loop, so both triangles are passed over.
                    if (s->sprite && i + 5 < n && quad(&v[i])) {
                        i += 3;
                        continue;
                    }
                    triangle(v[i], v[i + 1], v[i + 2]);
                }
                break;
        }
    }
};

// ---- Draw validation and state --------------------------------------------------------------

struct Bound {
    // These pointers are borrowed from the commands of the record, which stays in place for the
    // whole pass.
    const WGPURenderPipelineImpl* pipeline = nullptr;
    const WGPUBindGroupImpl* groups[TWGPU_MAX_GROUPS] = {};
    VertexBinding vertexBuffers[8];
    const WGPUBufferImpl* indexBuffer = nullptr;
    WGPUIndexFormat indexFormat = WGPUIndexFormat_Uint16;
    uint64_t indexOffset = 0, indexSize = 0;
    CmdViewport viewport{};
    CmdScissor scissor{};
    uint32_t stencilReference = 0;
    WGPUColor constant{0, 0, 0, 0};
    // Set by commands that change something buildState reads, so draws in between share one
    // DrawState. Vertex and index buffers do not set it, because recordDraw reads them from here
    // directly.
    bool dirty = true;
};

// Checks the bindings and turns them into a DrawState. False means an error was reported;
// recordDraw then drops the draw and leaves dirty set, so the next draw is checked again.
bool buildState(Pass& pass, const Bound& b, DrawState& s) {
    WGPUDeviceImpl* device = pass.device;
    const WGPURenderPipelineImpl* p = b.pipeline;
    s.pipeline = p;
    s.resources = TwgpuResources{};
    size_t groupCount = p->layout ? p->layout->groups.size() : 0;
    for (uint32_t g = 0; g < TWGPU_MAX_GROUPS; ++g) {
        const WGPUBindGroupImpl* group = b.groups[g];
        if (!group) {
            // A missing group matters only where the pipeline layout has a place for it.
            if (g < groupCount) {
                device->error("draw: bind group %u is not set", g);
                return false;
            }
            continue;
        }
        if (g < groupCount && group->layout.get() != p->layout->groups[g].get()) {
            // Layouts made from equal descriptions are compatible; compare their entries.
            const auto& a = group->layout->entries;
            const auto& e = p->layout->groups[g]->entries;
            bool same = a.size() == e.size();
            for (size_t i = 0; same && i < a.size(); ++i)
                same = a[i].binding == e[i].binding && a[i].buffer.type == e[i].buffer.type &&
                       a[i].sampler.type == e[i].sampler.type && a[i].texture.sampleType == e[i].texture.sampleType;
            if (!same) {
                device->error("draw: bind group %u does not match the pipeline layout", g);
                return false;
            }
        }
        for (const WGPUBindGroupImpl::Entry& e : group->entries) {
            TwgpuResources::Slot& slot = s.resources.slots[g][e.binding];
            if (e.buffer) {
                if (e.buffer->destroyed) {
                    device->error("draw: bind group %u uses a destroyed buffer", g);
                    return false;
                }
                // The offset is already added, so a callback sees only the bound range and counts
                // size from its start.
                slot.data = e.buffer->data.data() + e.offset;
                slot.size = e.size;
            }
            if (e.view) {
                if (e.view->texture->destroyed) {
                    device->error("draw: bind group %u uses a destroyed texture", g);
                    return false;
                }
                // Sampling an attachment of the pass would read pixels other tiles are writing.
                bool attached = e.view->texture.get() == pass.depth;
                for (uint32_t i = 0; i < pass.colourCount; ++i)
                    attached |= e.view->texture.get() == pass.colours[i].texture;
                if (attached) {
                    device->error("draw: bind group %u samples a texture the pass renders to", g);
                    return false;
                }
                slot.view = e.view.get();
            }
            if (e.sampler) slot.sampler = e.sampler.get();
        }
    }
    // Attachments must match the pipeline's targets.
    for (uint32_t i = 0; i < pass.colourCount && i < p->targets.size(); ++i) {
        // An empty attachment slot and a target of undefined format are not compared.
        if (pass.colours[i].texture && p->targets[i].format != WGPUTextureFormat_Undefined &&
            pass.colours[i].texture->format != p->targets[i].format) {
            device->error("draw: colour attachment %u does not have the pipeline's format", i);
            return false;
        }
    }
    if (p->hasDepthStencil && !pass.depth) {
        device->error("draw: the pipeline needs a depth-stencil attachment");
        return false;
    }
    const CmdViewport& v = b.viewport;
    s.vx = v.x;
    s.vy = v.y;
    s.vw = v.width;
    s.vh = v.height;
    s.minDepth = v.minDepth;
    s.maxDepth = v.maxDepth;
    s.sx0 = int32_t(b.scissor.x);
    s.sy0 = int32_t(b.scissor.y);
    // The sum is taken in 64 bits so that it cannot wrap, then cut to the attachment: x = 700 with
    // width 200 ends at 800 when the pass is 800 wide.
    s.sx1 = int32_t(std::min<uint64_t>(uint64_t(b.scissor.x) + b.scissor.width, uint64_t(pass.width)));
    s.sy1 = int32_t(std::min<uint64_t>(uint64_t(b.scissor.y) + b.scissor.height, uint64_t(pass.height)));
    s.stencilReference = uint8_t(b.stencilReference & 0xFFu);
    s.constant[0] = float(b.constant.r);
    s.constant[1] = float(b.constant.g);
    s.constant[2] = float(b.constant.b);
    s.constant[3] = float(b.constant.a);

    // The sprite fast path: one 8-bit colour target, no depth or stencil test that can fail.
    s.sprite = false;
    // The sprite path covers only part of what shadeFragment can do, so other pipelines keep to
    // the general path. Culling has to be off because Recorder::quad does not look at the winding.
    if (p->hasSprite && p->topology == WGPUPrimitiveTopology_TriangleList && p->cullMode == WGPUCullMode_None &&
        pass.colourCount == 1 && pass.colours[0].texture && pass.colours[0].info.channel == Channel::Unorm8 &&
        pass.colours[0].info.channels == 4 && p->targets.size() == 1) {
        const TwgpuSpriteTraits& t = p->sprite;
        bool depthOk = !p->hasDepthStencil || !pass.depth;
        if (!depthOk) {
            const WGPUDepthStencilState& d = p->depthStencil;
            auto keeps = [&](const WGPUStencilFaceState& f) {
                return !pass.depth->info.stencil || pass.record->stencilReadOnly ||
                       (f.compare == WGPUCompareFunction_Always && f.passOp == WGPUStencilOperation_Keep);
            };
            depthOk = (!pass.depth->info.depth || d.depthCompare == WGPUCompareFunction_Always) &&
                      keeps(d.stencilFront) && keeps(d.stencilBack);
        }
        // The traits come with the pipeline and are used as array indices below and in
        // Recorder::quad, so they are checked first. A colour takes four varyings and a texture
        // coordinate two.
        bool inRange = t.uvVarying + 2 <= p->vertex.varyingCount && t.colourVarying + 4 <= p->vertex.varyingCount &&
                       t.textureGroup < TWGPU_MAX_GROUPS && t.textureBinding < TWGPU_MAX_BINDINGS &&
                       t.samplerGroup < TWGPU_MAX_GROUPS && t.samplerBinding < TWGPU_MAX_BINDINGS;
        if (depthOk && inRange) {
            const WGPUTextureViewImpl* view = s.resources.slots[t.textureGroup][t.textureBinding].view;
            const WGPUSamplerImpl* sampler = s.resources.slots[t.samplerGroup][t.samplerBinding].sampler;
            // rasterQuad steps through texels four bytes at a time and uses a single filter, so
            // other formats and mixed filters take the general path.
            bool textureOk = view && sampler && view->texture->info.channel == Channel::Unorm8 &&
                             view->texture->info.channels == 4 && sampler->magFilter == sampler->minFilter;
            float alphaRef = -1.0f;
            // The optional setup callback sees the bound resources, can refuse the fast path for
            // this state and may set the alpha reference. Without a callback there is no alpha
            // test.
            if (textureOk && (!t.setup || t.setup(&s.resources, &alphaRef, p->fragment.user))) {
                s.sprite = true;
                s.alphaRef = alphaRef;
                s.spriteView = view;
                s.spriteSampler = sampler;
            }
        }
    }
    return true;
}

// Makes its checks before it shades a vertex, so a rejected draw leaves no primitives behind.
void recordDraw(Pass& pass, Bound& b, const CmdDraw& d) {
    WGPUDeviceImpl* device = pass.device;
    if (!b.pipeline) {
        device->error("draw: no pipeline is set");
        return;
    }
    const WGPURenderPipelineImpl* p = b.pipeline;
    if (!p->runnable) return;  // reported when the pipeline was made
    if (d.count == 0 || d.instances == 0) return;
    // Vertex buffers the pipeline reads must be set and alive.
    for (size_t i = 0; i < p->buffers.size(); ++i) {
        // A buffer slot without attributes is not read and may stay unbound.
        if (p->buffers[i].attributes.empty()) continue;
        if (i >= 8 || !b.vertexBuffers[i].buffer) {
            device->error("draw: vertex buffer %zu is not set", i);
            return;
        }
        if (b.vertexBuffers[i].buffer->destroyed) {
            device->error("draw: vertex buffer %zu is destroyed", i);
            return;
        }
    }
    uint32_t indexBytes = b.indexFormat == WGPUIndexFormat_Uint32 ? 4 : 2;
    if (d.indexed) {
        if (!b.indexBuffer) {
            device->error("drawIndexed: no index buffer is set");
            return;
        }
        if (b.indexBuffer->destroyed) {
            device->error("drawIndexed: the index buffer is destroyed");
            return;
        }
        // Computed in 64 bits so that a large first cannot wrap. First 10 with count 6 and
        // two-byte indices needs 32 bytes.
        if ((uint64_t(d.first) + d.count) * indexBytes > b.indexSize) {
            device->error("drawIndexed: indices %u..%llu run past the %llu-byte index buffer range", d.first,
                          static_cast<unsigned long long>(uint64_t(d.first) + d.count),
                          static_cast<unsigned long long>(b.indexSize));
            return;
        }
    } else {
        // Vertex-step buffers must hold every vertex drawn.
        for (size_t i = 0; i < p->buffers.size(); ++i) {
            const auto& layout = p->buffers[i];
            if (layout.attributes.empty()) continue;
            // One past the last element read: instance buffers advance once per instance, the
            // others once per vertex. Both counts are above zero here, so last - 1 cannot wrap.
            uint64_t last = layout.stepMode == WGPUVertexStepMode_Instance ? uint64_t(d.firstInstance) + d.instances
                                                                           : uint64_t(d.first) + d.count;
            uint64_t need = 0;
            // The last element needs to reach only as far as its attributes, not a full stride.
            // With stride 20, last = 5 and a Float32x2 at offset 12, need is 4 * 20 + 12 + 8 =
            // 100.
            for (const auto& a : layout.attributes)
                need = std::max(need, (last - 1) * layout.stride + a.offset + attributeSize(a.format));
            if (need > b.vertexBuffers[i].size) {
                device->error("draw: vertex buffer %zu holds %llu bytes, the draw reads %llu", i,
                              static_cast<unsigned long long>(b.vertexBuffers[i].size),
                              static_cast<unsigned long long>(need));
                return;
            }
        }
    }
    // Draws with unchanged bindings reuse the newest entry of pass.states.
    if (b.dirty) {
        DrawState s;
        if (!buildState(pass, b, s)) return;
        pass.states.push_back(s);
        b.dirty = false;
    }
    // The pointer to the state serves this draw only, since a later push_back can move the vector;
    // the primitives keep the index.
    Recorder rec{pass, uint32_t(pass.states.size() - 1), &pass.states.back(), p->vertex.varyingCount};
    const uint8_t* indices = d.indexed ? b.indexBuffer->data.data() + b.indexOffset : nullptr;
    bool strip = p->topology == WGPUPrimitiveTopology_TriangleStrip || p->topology == WGPUPrimitiveTopology_LineStrip;
    uint32_t restartValue = b.indexFormat == WGPUIndexFormat_Uint32 ? 0xFFFFFFFFu : 0xFFFFu;
    std::vector<ClipVertex> shaded(d.count);
    TwgpuVertexInput in;
    in.resources = &rec.s->resources;
    // Tested by difference, so the loop runs d.instances times even if the instance number passes
    // the largest 32-bit value and wraps.
    for (uint32_t instance = d.firstInstance; instance - d.firstInstance < d.instances; ++instance) {
        for (uint32_t k = 0; k < d.count; ++k) {
            ClipVertex& out = shaded[k];
            out.restart = false;
            uint32_t vertexIndex;
            if (indices) {
                uint32_t index;
                if (indexBytes == 4) {
                    std::memcpy(&index, indices + size_t(d.first + k) * 4, 4);
                } else {
                    uint16_t i16;
                    std::memcpy(&i16, indices + size_t(d.first + k) * 2, 2);
                    index = i16;
                }
                // Only strips can restart; in a list the same number is an ordinary index.
                if (strip && index == restartValue) {
                    out.restart = true;
                    continue;
                }
                // baseVertex can be negative. A sum below zero wraps to a very large number, 2 - 5
                // to 4294967293, and the range check below then treats it like any other index
                // that is too high.
                vertexIndex = uint32_t(int64_t(index) + d.baseVertex);
            } else {
                vertexIndex = d.first + k;
            }
            // Reset for each vertex, so an attribute that is not read or lies outside its buffer
            // does not keep the value of the vertex before. It stays at 0, 0, 0, 1.
            for (auto& a : in.attributes) {
                a[0] = a[1] = a[2] = 0.0f;
                a[3] = 1.0f;
            }
            for (size_t i = 0; i < p->buffers.size() && i < 8; ++i) {
                const auto& layout = p->buffers[i];
                const VertexBinding& vb = b.vertexBuffers[i];
                if (!vb.buffer) continue;
                uint64_t element = layout.stepMode == WGPUVertexStepMode_Instance ? instance : vertexIndex;
                for (const auto& a : layout.attributes) {
                    uint64_t at = element * layout.stride + a.offset;
                    uint32_t bytes = attributeSize(a.format);
                    // Indexed reads outside the bound range read zeros rather than stray memory.
                    if (element > (1ull << 40) || at + bytes > vb.size) continue;
                    readAttribute(a.format, vb.buffer->data.data() + vb.offset + at, in.attributes[a.shaderLocation]);
                }
            }
            in.vertexIndex = vertexIndex;
            in.instanceIndex = instance;
            // shaded is reused from one instance to the next, so old varyings are wiped in case
            // the callback leaves some unwritten.
            std::memset(out.var, 0, sizeof out.var);
            p->vertex.vertex(&in, out.pos, out.var, p->vertex.user);
        }
        // Assembling per instance keeps a strip from running on into the next instance.
        rec.assemble(shaded);
    }
}

// ---- Clearing and tiling ---------------------------------------------------------------------

// Clears the attachments that load by clearing, inside one rectangle.
bool needsClear(const Pass& pass) {
    // Tells rasterise whether a pass without primitives still has work to do. A read-only depth or
    // stencil part is not cleared, whatever its load operation.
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
        // Sixteen bytes hold the largest texel storeTexel writes, four 32-bit floats. The clear
        // colour is converted once and then copied as bytes.
        uint8_t texel[16];
        storeTexel(t.info, texel, c, 15);
        uint32_t bytes = t.info.bytes;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* p = t.texture->colour.data() + (size_t(y) * w + size_t(x0)) * bytes;
            for (int32_t x = x0; x < x1; ++x, p += bytes) std::memcpy(p, texel, bytes);
        }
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

// Clears and draws, tile by tile: each tile clears its own pixels, then walks its primitives.
void rasterise(Pass& pass) {
    const bool clear = needsClear(pass);
    // With nothing drawn and nothing to clear, the attachments keep their content.
    if (pass.prims.empty() && !clear) return;
    // Rounded up: a width of 100 needs two tiles, the second 36 pixels wide.
    int32_t tilesX = (pass.width + kTileSize - 1) / kTileSize, tilesY = (pass.height + kTileSize - 1) / kTileSize;
    std::vector<std::vector<uint32_t>> bins(size_t(tilesX) * size_t(tilesY));
    // Primitives are added in index order, so each bin keeps the order of submission, on which
    // blending and depth depend. Bounds from 60 to 130 reach tiles 0 to (130 - 1) / 64 = 2; the
    // end is exclusive, hence the 1.
    for (uint32_t i = 0; i < pass.prims.size(); ++i) {
        const Prim& p = pass.prims[i];
        int32_t tx0 = std::max(p.x0, 0) / kTileSize, tx1 = (std::min(p.x1, pass.width) - 1) / kTileSize;
        int32_t ty0 = std::max(p.y0, 0) / kTileSize, ty1 = (std::min(p.y1, pass.height) - 1) / kTileSize;
        for (int32_t ty = ty0; ty <= ty1; ++ty)
            for (int32_t tx = tx0; tx <= tx1; ++tx) bins[size_t(ty) * size_t(tilesX) + size_t(tx)].push_back(i);
    }
    // Tiles do not overlap, so the workers can take them in any order. Within a tile the clear has
    // to come before the primitives.
    auto tile = [&](uint32_t index) {
        int32_t tx = int32_t(index % uint32_t(tilesX)), ty = int32_t(index / uint32_t(tilesX));
        int32_t bx0 = tx * kTileSize, by0 = ty * kTileSize;
        int32_t bx1 = std::min(bx0 + kTileSize, pass.width), by1 = std::min(by0 + kTileSize, pass.height);
        if (clear) clearRect(pass, bx0, by0, bx1, by1);
        for (uint32_t i : bins[index]) {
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
    };
    std::lock_guard<std::mutex> hold(passLock());
    pool().run(uint32_t(bins.size()), threadCount(), tile);
}

}  // namespace

namespace tw::gpu {

// Vertex callbacks run while the commands are visited; pixels change only in rasterise, after the
// last command. A destroyed attachment therefore ends the pass before anything is cleared or
// drawn.
void executeRenderPass(WGPUDeviceImpl* device, const RenderPassRecord& record) {
    Pass pass;
    pass.device = device;
    pass.record = &record;
    pass.width = int32_t(record.width);
    pass.height = int32_t(record.height);
    pass.colourCount = uint32_t(record.colours.size());
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const auto& view = record.colours[i].view;
        // An empty slot stays in place with a null texture, so later attachments keep the index
        // the pipeline's targets use.
        if (!view) continue;
        if (view->texture->destroyed) {
            device->error("render pass: colour attachment %u is destroyed", i);
            return;
        }
        pass.colours[i].texture = view->texture.get();
        pass.colours[i].info = view->texture->info;
    }
    if (record.depthStencil) {
        if (record.depthStencil->texture->destroyed) {
            device->error("render pass: the depth-stencil attachment is destroyed");
            return;
        }
        pass.depth = record.depthStencil->texture.get();
    }
    if (pass.width == 0 || pass.height == 0) return;

    Bound b;
    // Until the pass sets its own values, viewport and scissor cover the whole attachment and
    // depth runs from 0 to 1.
    b.viewport = {0, 0, float(pass.width), float(pass.height), 0, 1};
    b.scissor = {0, 0, uint32_t(pass.width), uint32_t(pass.height)};
    for (const PassCommand& command : record.commands) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, CmdSetPipeline>) {
                    b.pipeline = c.pipeline.get();
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
                    b.groups[c.index] = c.group.get();
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
                    b.vertexBuffers[c.slot] = {c.buffer.get(), c.offset, c.size};
                } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
                    b.indexBuffer = c.buffer.get();
                    b.indexFormat = c.format;
                    b.indexOffset = c.offset;
                    b.indexSize = c.size;
                } else if constexpr (std::is_same_v<T, CmdDraw>) {
                    recordDraw(pass, b, c);
                } else if constexpr (std::is_same_v<T, CmdViewport>) {
                    b.viewport = c;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdScissor>) {
                    b.scissor = c;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdStencilReference>) {
                    b.stencilReference = c.reference;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdBlendConstant>) {
                    b.constant = c.colour;
                    b.dirty = true;
                }
            },
            command);
    }
    // All tiles are finished when this returns, which the copies below rely on.
    rasterise(pass);
    // Multisampled attachments hold one sample per pixel here, so resolving is a copy.
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourAttachment& a = record.colours[i];
        if (!a.resolve || !pass.colours[i].texture) continue;
        WGPUTextureImpl* r = a.resolve->texture.get();
        if (r->destroyed) {
            device->error("render pass: resolve target %u is destroyed", i);
            continue;
        }
        // Copied only when both textures hold the same number of bytes; otherwise the resolve
        // target keeps its content.
        if (r->colour.size() == pass.colours[i].texture->colour.size()) r->colour = pass.colours[i].texture->colour;
    }
}

// Takes normalised coordinates, 0 to 1 across the texture. A missing, destroyed or empty texture
// gives opaque black, and a missing sampler gives the nearest texel with clamped edges.
void sampleTexture(const WGPUTextureViewImpl* view, const WGPUSamplerImpl* sampler, float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!view || view->texture->destroyed || view->texture->width == 0) return;
    const WGPUTextureImpl* t = view->texture.get();
    int32_t w = int32_t(t->width), h = int32_t(t->height);
    WGPUAddressMode au = sampler ? sampler->addressU : WGPUAddressMode_ClampToEdge;
    WGPUAddressMode av = sampler ? sampler->addressV : WGPUAddressMode_ClampToEdge;
    // Depth and stencil texels are not blended, whatever filter the sampler has.
    bool linear = sampler && sampler->magFilter == WGPUFilterMode_Linear && !t->info.depth && !t->info.stencil;
    if (!linear) {
        fetch(view, address(au, floorToInt(u * float(w)), w), address(av, floorToInt(v * float(h)), h), out);
        return;
    }
    float fx = u * float(w) - 0.5f, fy = v * float(h) - 0.5f;
    float bx = std::floor(fx), by = std::floor(fy);
    float ax = fx - bx, ay = fy - by;
    int32_t ix = floorToInt(bx), iy = floorToInt(by);
    float t00[4], t10[4], t01[4], t11[4];
    // fetch makes no bounds check, so each of the four neighbours is wrapped on its own. With
    // clamped edges, two of them can be the same texel at the border.
    fetch(view, address(au, ix, w), address(av, iy, h), t00);
    fetch(view, address(au, ix + 1, w), address(av, iy, h), t10);
    fetch(view, address(au, ix, w), address(av, iy + 1, h), t01);
    fetch(view, address(au, ix + 1, w), address(av, iy + 1, h), t11);
    // Rows first, then columns: the sprite path blends in the same order.
    for (int c = 0; c < 4; ++c) {
        // Float results depend on the order of the operations, so another order here could round
        // differently from quadSpan and change a stored byte.
        float left = t00[c] + ay * (t01[c] - t00[c]);
        float right = t10[c] + ay * (t11[c] - t10[c]);
        out[c] = left + ax * (right - left);
    }
}

}  // namespace tw::gpu

extern "C" {

// Gives a callback the address of a bound buffer range. Indices out of range and slots without a
// buffer give null and a size of 0; size itself may be null.
const void* twgpuUniformData(const TwgpuResources* resources, uint32_t group, uint32_t binding, uint64_t* size) {
    if (!resources || group >= TWGPU_MAX_GROUPS || binding >= TWGPU_MAX_BINDINGS) {
        if (size) *size = 0;
        return nullptr;
    }
    const TwgpuResources::Slot& slot = resources->slots[group][binding];
    if (size) *size = slot.data ? slot.size : 0;
    return slot.data;
}

void twgpuSample(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding, uint32_t samplerGroup,
                 uint32_t samplerBinding, float u, float v, float out[4]) {
    // Filled in before the checks, so a callback that passes a bad index gets opaque black and not
    // an unset array.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!resources || textureGroup >= TWGPU_MAX_GROUPS || textureBinding >= TWGPU_MAX_BINDINGS ||
        samplerGroup >= TWGPU_MAX_GROUPS || samplerBinding >= TWGPU_MAX_BINDINGS)
        return;
    tw::gpu::sampleTexture(resources->slots[textureGroup][textureBinding].view,
                           resources->slots[samplerGroup][samplerBinding].sampler, u, v, out);
}

}  // extern "C"
