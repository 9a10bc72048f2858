// Triangles, lines and points through the per-pixel path: fragment program, depth and stencil,
// blending; sprite, solid and untextured colour stages over blocks of pixels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>

#include "Barycentric.h"
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TW_WIDE_BLOCKS 1
#endif

#include "Blend.h"
#include "Pass.h"
#include "PassSerial.h"
#include "PixelCodec.h"
#include "PixelLanes.h"
#include "WideSprites.h"

namespace tw::gpu {

std::atomic<bool> gSolidTriangles{true};
std::atomic<bool> gPixelBlocks{true};  // twgpuUsePixelBlocks
std::atomic<bool> gWideBlocks{true};   // twgpuUseWidePixelBlocks
std::atomic<bool> gPipelineKernels{true};  // twgpuUsePipelineKernels
std::atomic<bool> gAvx512Kernels{true};    // twgpuUseAvx512Kernels

namespace {

// Depth and stencil tests and updates; false when the fragment is dropped.
inline bool depthStencil(Pass& pass, const DrawState& s, size_t index, float z, bool front) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    WGPUTextureImpl* ds = pass.depth;
    if (!ds || !p->hasDepthStencil) return true;
    const WGPUDepthStencilState& d = p->depthStencil;
    const WGPUStencilFaceState& face = front ? d.stencilFront : d.stencilBack;
    bool hasStencil = ds->info.stencil;
    bool stencilWrites = hasStencil && !pass.record->stencilReadOnly;
    uint8_t stencil = hasStencil ? ds->stencil[index] : 0;
    auto update = [&](WGPUStencilOperation op) {
        if (!stencilWrites || op == WGPUStencilOperation_Keep) return;
        uint8_t next = stencilOp(op, stencil, s.stencilReference);
        uint8_t mask = uint8_t(d.stencilWriteMask);
        ds->stencil[index] = uint8_t((stencil & ~mask) | (next & mask));
    };
    if (hasStencil) {
        uint32_t readMask = d.stencilReadMask & 0xFFu;
        if (!compareStencil(face.compare, s.stencilReference & readMask, stencil & readMask)) {
            update(face.failOp);
            return false;
        }
    }
    if (ds->info.depth) {
        const float zc = pw::clampDepth(z, s.minDepth, s.maxDepth);
        if (!compare(d.depthCompare, zc, ds->depth[index])) {
            update(face.depthFailOp);
            return false;
        }
        if (d.depthWriteEnabled && !pass.record->depthReadOnly) ds->depth[index] = zc;
    }
    update(face.passOp);
    return true;
}

// The common target, drawn without the format and factor switches per channel: the pass's only
// colour texture has four 8-bit channels, every channel is written, and blending (if any) adds
// terms whose factors are the same for every colour channel.
bool singleUnorm8Target(const Pass& pass, const DrawState& s) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    if (pass.colourCount != 1 || p->targets.size() != 1 || !pass.colours[0].texture) return false;
    const FormatInfo& info = pass.colours[0].info;
    const WGPURenderPipelineImpl::Target& t = p->targets[0];
    if (info.channel != Channel::Unorm8 || info.channels != 4 || info.bytes != 4 || t.writeMask != WGPUColorWriteMask_All)
        return false;
    return !t.blend || pw::channelFreeBlend(t.blendState);
}

// What the write of a target singleUnorm8Target accepts reads of the pipeline.
inline pw::Unorm8Write unorm8Write(const Pass& pass, const DrawState& s) {
    const WGPURenderPipelineImpl::Target& target = s.pipeline->targets[0];
    pw::Unorm8Write w;
    w.bgra = pass.colours[0].info.bgra;
    w.blend = target.blend;
    w.colourSrc = target.blendState.color.srcFactor;
    w.colourDst = target.blendState.color.dstFactor;
    w.alphaSrc = target.blendState.alpha.srcFactor;
    w.alphaDst = target.blendState.alpha.dstFactor;
    return w;
}

// writeColours for a target singleUnorm8Target accepts; the arithmetic is blend's, term for term.
inline void writeUnorm8(Pass& pass, const DrawState& s, size_t index, const float colour[4]) {
    const float channels[4] = {colour[0], colour[1], colour[2], colour[3]};
    pw::writeUnorm8Lanes<1>(unorm8Write(pass, s), pass.colours[0].texture->colour.data() + index * 4, channels, 1u);
}

// Writes one float colour into target `i` at `index`, blending where the pipeline says.
inline void writeTarget(const ColourTarget& t, const WGPURenderPipelineImpl::Target& target, const DrawState& s,
                        size_t index, const float colour[4]) {
    uint8_t* texel = t.texture->colour.data() + index * t.info.bytes;
    float src[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (target.blend) {
        float dst[4], constant[4], out[4];
        loadTexel(t.info, texel, dst);
        std::memcpy(constant, s.constant, sizeof constant);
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

inline void writeColours(Pass& pass, const DrawState& s, size_t index, const float colours[][4]) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    uint32_t n = std::min<uint32_t>(pass.colourCount, uint32_t(p->targets.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const ColourTarget& t = pass.colours[i];
        if (!t.texture) continue;
        const WGPURenderPipelineImpl::Target& target = p->targets[i];
        if (!target.writeMask) continue;
        writeTarget(t, target, s, index, colours[i]);
    }
}

}  // namespace

// What a draw's pixels need, found once a primitive: the shortcuts below give the bytes of the
// general steps they replace. (Outside the unnamed namespace: a FanMerger holds one.)
struct PixelPlan {
    bool unorm8 = false;       // singleUnorm8Target
    bool depthAlways = false;  // depth and stencil tests always pass and the stencil keeps its value
    bool writeDepth = false;   // with depthAlways: the clamped depth is written
    bool spriteStage = false;  // the fragment stage is texture sample times colour, with no alpha test
    bool colourStage = false;  // the fragment stage is its colour varying, untextured
};

namespace {

PixelPlan planPixels(const Pass& pass, const DrawState& s) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    PixelPlan plan;
    plan.unorm8 = singleUnorm8Target(pass, s);
    const WGPUTextureImpl* ds = pass.depth;
    if (!ds || !p->hasDepthStencil) {
        plan.depthAlways = true;
    } else {
        const WGPUDepthStencilState& d = p->depthStencil;
        auto keeps = [&](const WGPUStencilFaceState& f) {
            return f.compare == WGPUCompareFunction_Always &&
                   (pass.record->stencilReadOnly || f.passOp == WGPUStencilOperation_Keep);
        };
        bool stencilPasses = !ds->info.stencil || (keeps(d.stencilFront) && keeps(d.stencilBack));
        bool depthPasses = !ds->info.depth || d.depthCompare == WGPUCompareFunction_Always;
        plan.depthAlways = stencilPasses && depthPasses;
        plan.writeDepth = ds->info.depth && d.depthWriteEnabled && !pass.record->depthReadOnly;
    }
    plan.spriteStage = s.sprite && s.alphaRef < 0.0f && p->hasFragment && plan.unorm8;
    const TwgpuSpriteTraits& t = p->sprite;
    plan.colourStage = p->hasSprite && t.textureGroup == TWGPU_NO_TEXTURE && !t.setup && p->hasFragment &&
                       plan.unorm8 && t.colourVarying < p->vertex.varyingCount &&
                       p->vertex.varyingCount - t.colourVarying >= 4 && gPixelBlocks.load(std::memory_order_relaxed);
    return plan;
}

// planPixels of a pass's draw state, worked out once a state and go on each thread rather than for
// every triangle in every tile: small triangles paid for it more than for their pixels. A go's
// serial tells its states from those of other passes that reuse the same memory.
const PixelPlan& statePlan(const Pass& pass, uint32_t state) {
    struct Kept {
        uint64_t serial = 0;
        const Pass* pass = nullptr;
        uint32_t state = 0;
        PixelPlan plan;
    };
    thread_local Kept kept;
    const uint64_t serial = rasterPassSerial();
    if (kept.pass != &pass || kept.serial != serial || kept.state != state)
        kept = {serial, &pass, state, planPixels(pass, pass.states[state])};
    return kept.plan;
}

void shadeFragment(Pass& pass, const DrawState& s, int32_t px, int32_t py, const float* varyings, float z, bool front,
                   const PixelPlan& plan) {
    const WGPURenderPipelineImpl* p = s.pipeline;
    // Only the rows of the pipeline's targets are read back.
    float colours[TWGPU_MAX_COLOR_TARGETS][4];
    if (plan.colourStage) {
        std::memcpy(colours[0], varyings + p->sprite.colourVarying, sizeof colours[0]);
    } else if (plan.spriteStage) {
        const TwgpuSpriteTraits& t = p->sprite;
        float texel[4];
        sampleTexture(s.spriteView, s.spriteSampler, varyings[t.uvVarying], varyings[t.uvVarying + 1], texel);
        for (int c = 0; c < 4; ++c) colours[0][c] = texel[c] * varyings[t.colourVarying + c];
    } else {
        std::memset(colours, 0, sizeof colours[0] * std::min<size_t>(p->targets.size(), TWGPU_MAX_COLOR_TARGETS));
        if (p->hasFragment) {
            TwgpuFragmentInput in;
            in.varyings = varyings;
            in.x = float(px) + 0.5f;
            in.y = float(py) + 0.5f;
            in.z = z;
            in.frontFacing = front;
            in.resources = &s.resources;
            if (!p->fragment.fragment(&in, colours, p->fragment.user)) return;
        }
    }
    size_t index = size_t(py) * size_t(pass.width) + size_t(px);
    if (plan.depthAlways) {
        if (plan.writeDepth) {
            pass.depth->depth[index] = pw::clampDepth(z, s.minDepth, s.maxDepth);
        }
    } else if (!depthStencil(pass, s, index, z, front)) {
        return;
    }
    if (plan.unorm8)
        writeUnorm8(pass, s, index, colours[0]);
    else
        writeColours(pass, s, index, colours);
}

// ---- Rasterisation of one primitive inside a tile --------------------------------------------

inline int64_t edge(const PlacedVertex& a, const PlacedVertex& b, int64_t px, int64_t py) {
    return (b.X - a.X) * (py - a.Y) - (b.Y - a.Y) * (px - a.X);
}

inline bool topLeft(const PlacedVertex& a, const PlacedVertex& b) {
    int64_t dy = b.Y - a.Y, dx = b.X - a.X;
    return dy < 0 || (dy == 0 && dx > 0);
}

// The covered runs of a triangle's rows, row after row: coveredRun's runs, with each edge's bound
// stepped from one row to the next by a whole quotient and a carried remainder (as a line is
// stepped) instead of a division every row. Thin triangles have few pixels a row, so those
// divisions were much of their cost. Exact wherever the edge values fit 64 bits, as the rows'
// own edge values must.
class CoveredRows {
public:
    // `e`: the edges' biased values at pixel 0 of the first row; `d`, `dy`: their steps a pixel and
    // a row; `width`: the pixels of a row.
    void Start(const int64_t e[3], const int64_t d[3], const int64_t dy[3], int64_t width) {
        last_ = width - 1;
        for (int i = 0; i < 3; ++i) bounds_[i].Start(e[i], d[i], dy[i]);
    }

    // This row's run [first, last] (first > last: nothing covered), then on to the next row.
    inline void Next(int64_t& first, int64_t& last) {
        first = 0;
        last = last_;
        for (Bound& b : bounds_) b.Narrow(first, last);
    }

private:
    struct Bound {
        enum Kind : uint8_t { kLevel, kFirst, kLast } kind = kLevel;
        int64_t e = 0, dy = 0;  // kLevel: the biased value, stepped by dy; the row is covered while e >= 0
        int64_t k = 0, r = 0;   // kFirst: k = ceil(-e / m), r = k·m + e; kLast: k = floor(e / m), r = e - k·m
        int64_t m = 0;          // |d|
        int64_t q = 0, rq = 0;  // a row's step of k as q with rq carried into r, 0 <= rq < m

        static int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
            const int64_t q = a / b;
            return (a % b != 0 && a < 0) ? q - 1 : q;
        }

        void Start(int64_t biased, int64_t d, int64_t step) {
            e = biased;
            dy = step;
            if (d == 0) {
                kind = kLevel;
            } else if (d > 0) {
                // The first pixel with e + k·d >= 0; a row later e is e + dy.
                kind = kFirst;
                m = d;
                k = -FloorDiv(biased, d);
                r = k * d + biased;
                q = FloorDiv(-step, d);
                rq = -step - q * d;
            } else {
                // The last pixel with e - k·m >= 0.
                kind = kLast;
                m = -d;
                k = FloorDiv(biased, m);
                r = biased - k * m;
                q = FloorDiv(step, m);
                rq = step - q * m;
            }
        }

        inline void Narrow(int64_t& first, int64_t& last) {
            switch (kind) {
                case kLevel:
                    if (e < 0) last = first - 1;
                    e += dy;
                    break;
                case kFirst:
                    // r must stay in [0, m): r - rq below 0 moves the first pixel one further.
                    first = k > first ? k : first;
                    k += q;
                    r -= rq;
                    if (r < 0) {
                        r += m;
                        k += 1;
                    }
                    break;
                case kLast:
                    last = k < last ? k : last;
                    k += q;
                    r += rq;
                    if (r >= m) {
                        r -= m;
                        k += 1;
                    }
                    break;
            }
        }
    };

    Bound bounds_[3];
    int64_t last_ = -1;
};

// Rows from which stepping the runs costs less than a division a row.
constexpr int32_t kSteppedRows = 3;

}  // namespace

namespace {

// What stays the same over a triangle. A varying equal at its three corners (with equal 1/w), and a
// depth equal at all three, are used as they are rather than interpolated, so a flat primitive is
// exactly flat (as a GPU's plane equations with zero slopes keep it).
struct TriangleConstants {
    uint64_t mask = 0;  // bit k: varying k is constant
    bool flatZ = false;
    float value[TWGPU_MAX_VARYINGS];
};

void findConstants(const PlacedVertex& A, const PlacedVertex& B, const PlacedVertex& C, const float* av,
                   const float* bv, const float* cv, uint32_t nv, TriangleConstants& out) {
    out.flatZ = A.z == B.z && B.z == C.z;
    out.mask = 0;
    if (!(A.invW == B.invW && B.invW == C.invW)) return;
    const float inv = A.invW != 0.0f ? 1.0f / A.invW : 0.0f;
    for (uint32_t k = 0; k < nv && k < 64; ++k) {
        if (av[k] == bv[k] && bv[k] == cv[k]) {
            out.mask |= uint64_t(1) << k;
            out.value[k] = av[k] * inv;
        }
    }
}

inline bool isConstant(const TriangleConstants& c, uint32_t k) { return k < 64 && ((c.mask >> k) & 1u) != 0; }

bool wideBlocks();

// ---- Batch programs: fragments in 2x2 quads ---------------------------------------------------
//
// A pipeline that runs through the executor gets its fragments as 2x2 quads on even pixel
// coordinates, up to 16 quads a batch. Lanes outside the primitive or the tile are helper lanes:
// they are interpolated like the others (so derivatives exist) and never written. The kept lanes
// go through the depth and stencil test and are written in lane order, quad after quad as the
// primitive's pixels were found, so pixels covered twice keep the order of their primitives.
class QuadBatch {
public:
    QuadBatch(Pass& pass, const DrawState& s, bool front)
        : pass_(pass), s_(s), program_(s.pipeline->batch), plan_(planPixels(pass, s)), front_(front) {
        nv_ = std::min<uint32_t>(s.pipeline->vertex.varyingCount, TWGPU_MAX_VARYINGS);
        if (plan_.unorm8) {
            unorm8_ = unorm8Write(pass, s);
            blend_ = pw::unorm8Blend(unorm8_);
            if (program_.fragment && s.pipeline->hasFragment) target_ = pass.colours[0].texture->colour.data();
        }
        in_.resources = &s.resources;
        in_.varyings = &varyings_[0][0];
    }
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    bool stopped() const { return stopped_; }
    uint32_t varyings() const { return nv_; }
    const BatchProgram& program() const { return program_; }

    // Opens a quad whose top-left pixel is (qx, qy), `live` its covered lanes (bit 0 top-left .. bit 3
    // bottom-right); returns its first lane, whose four lanes the caller fills with lane().
    uint32_t open(int32_t qx, int32_t qy, uint32_t live) {
        if (quads_ == 16) flush();
        const uint32_t base = 4 * quads_++;
        const pw::I4 x = qx + pw::I4{0, 1, 0, 1}, y = qy + pw::I4{0, 0, 1, 1};
        const pw::F4 cx = pw::toFloat(x) + 0.5f, cy = pw::toFloat(y) + 0.5f;
        std::memcpy(px_ + base, &x, sizeof x);
        std::memcpy(py_ + base, &y, sizeof y);
        std::memcpy(in_.x + base, &cx, sizeof cx);
        std::memcpy(in_.y + base, &cy, sizeof cy);
        live_ |= LaneMask(live & 0xFu) << base;
        if (target_ && ((qx & 14) == 0 || base == 0)) {
            // The quad's two target rows, wanted when the batch is written after the program runs:
            // a 64-byte line holds eight quads' rows, asked for by the first quad on it.
            uint8_t* row = target_ + (size_t(qy) * size_t(pass_.width) + size_t(qx)) * 4;
            __builtin_prefetch(row, 1);
            __builtin_prefetch(row + size_t(pass_.width) * 4, 1);
        }
        return base;
    }

    // Depth, 1 / w and varying row k of a lane.
    void place(uint32_t lane, float z, float invW) {
        in_.z[lane] = z;
        in_.w[lane] = invW;
    }
    float& varying(uint32_t k, uint32_t lane) { return varyings_[k][lane]; }

    // The same for the four lanes of a quad from its first lane on.
    void placeQuad(uint32_t base, pw::F4 z, pw::F4 invW) {
        std::memcpy(in_.z + base, &z, sizeof z);
        std::memcpy(in_.w + base, &invW, sizeof invW);
    }
    void varyingQuad(uint32_t k, uint32_t base, pw::F4 value) { std::memcpy(varyings_[k] + base, &value, sizeof value); }

    // Opens `count` quads side by side from (qx, qy) on, every lane covered, as open, placeQuad and
    // varyingQuad would one by one: depth `z`, 1 / w zero, and each varying row k of `rows` the
    // value values[k] (a triangle that needs no weights: flat and constant rows alone). The batch's
    // state stays in registers over the run rather than being read back after every store.
    void openWholeRun(int32_t qx, int32_t qy, uint32_t count, float z, uint64_t rows, const float* values) {
        const pw::F4 depth = pw::splat<pw::F4>(z), zero = pw::splat<pw::F4>(0.0f);
        const pw::I4 dx = pw::I4{0, 1, 0, 1}, dy = qy + pw::I4{0, 0, 1, 1};
        const pw::F4 cy = pw::toFloat(dy) + 0.5f;
        const size_t width = size_t(pass_.width);
        while (count && !stopped_) {
            if (quads_ == 16) {
                flush();
                continue;
            }
            const uint32_t first = quads_, take = std::min(count, 16 - first);
            int32_t *px = px_, *py = py_;
            float *xs = in_.x, *ys = in_.y, *zs = in_.z, *ws = in_.w;
            uint8_t* const target = target_;
            for (uint32_t q = first; q < first + take; ++q, qx += 2) {
                const uint32_t base = 4 * q;
                const pw::I4 x = qx + dx;
                const pw::F4 cx = pw::toFloat(x) + 0.5f;
                std::memcpy(px + base, &x, sizeof x);
                std::memcpy(py + base, &dy, sizeof dy);
                std::memcpy(xs + base, &cx, sizeof cx);
                std::memcpy(ys + base, &cy, sizeof cy);
                std::memcpy(zs + base, &depth, sizeof depth);
                std::memcpy(ws + base, &zero, sizeof zero);
                if (target && ((qx & 14) == 0 || base == 0)) {
                    uint8_t* row = target + (size_t(qy) * width + size_t(qx)) * 4;
                    __builtin_prefetch(row, 1);
                    __builtin_prefetch(row + width * 4, 1);
                }
            }
            for (uint64_t rest = rows; rest; rest &= rest - 1) {
                const uint32_t k = uint32_t(__builtin_ctzll(rest));
                std::fill_n(varyings_[k] + 4 * first, 4 * take, values[k]);
            }
            const uint32_t lanes = 4 * take;
            live_ |= (lanes == kLanes ? ~LaneMask(0) : (LaneMask(1) << lanes) - 1) << (4 * first);
            quads_ = first + take;
            count -= take;
        }
    }

    // Runs the program over the quads gathered and writes the kept lanes.
    void flush() {
        if (!quads_) return;
        const uint32_t lanes = 4 * quads_;
        const LaneMask used = lanes == kLanes ? ~LaneMask(0) : (LaneMask(1) << lanes) - 1;
        if (lanes < kLanes) {
            // Lanes past the batch hold zeros, not what the stack held: a program that computes
            // every lane meets no stray denormals or NaNs there.
            const size_t rest = kLanes - lanes;
            for (float* row : {in_.x, in_.y, in_.z, in_.w}) std::fill_n(row + lanes, rest, 0.0f);
            for (uint32_t k = 0; k < nv_; ++k) std::fill_n(varyings_[k] + lanes, rest, 0.0f);
        }
        in_.quads = quads_;
        in_.live = live_;
        in_.frontFacing = front_ ? used : 0;
        LaneMask kept = live_;
        const bool shaded = program_.fragment && s_.pipeline->hasFragment;
        if (shaded) {
            out_.kept = 0;
            if (!program_.fragment(in_, out_, program_.user)) {
                // The program's budget ran out: nothing more of this primitive is drawn, and the
                // program's text is reported once, at the caller's next fence.
                reportStop();
                stopped_ = true;
                quads_ = 0;
                live_ = 0;
                return;
            }
            kept &= out_.kept;
        }
        if (shaded && plan_.unorm8) {
            // One write a batch, made for the pipeline's blend: its blocks test no flag for it.
            switch (blend_) {
                case pw::Unorm8Blend::kNone: writeQuads<pw::Unorm8Blend::kNone>(kept); break;
                case pw::Unorm8Blend::kOver: writeQuads<pw::Unorm8Blend::kOver>(kept); break;
                case pw::Unorm8Blend::kPremultiplied: writeQuads<pw::Unorm8Blend::kPremultiplied>(kept); break;
                default: writeQuads<pw::Unorm8Blend::kChannelFree>(kept); break;
            }
        } else {
            for (LaneMask rest = kept; rest; rest &= rest - 1) write(uint32_t(__builtin_ctzll(rest)), shaded);
        }
        quads_ = 0;
        live_ = 0;
    }

private:
    // The depth and stencil test and update of a kept lane; false when the lane is dropped.
    bool depthPasses(uint32_t lane, bool shaded, size_t index) {
        const float z = shaded && program_.writesDepth ? out_.depth[lane] : in_.z[lane];
        if (plan_.depthAlways) {
            if (plan_.writeDepth) {
                pass_.depth->depth[index] = pw::clampDepth(z, s_.minDepth, s_.maxDepth);
            }
            return true;
        }
        return depthStencil(pass_, s_, index, z, front_);
    }

    // The kept lanes `kept` of quad q on a target singleUnorm8Target accepts, by the write made for
    // the blend kind K: the depth of each lane, then the colours of those that pass, four at a time
    // (a quad's pixels are distinct, so the order within it does not matter).
    template <pw::Unorm8Blend K>
    void writeQuad(uint32_t q, unsigned kept) {
        if (!kept) return;
        const uint32_t base = 4 * q;
        const size_t width = size_t(pass_.width);
        const size_t index = size_t(py_[base]) * width + size_t(px_[base]);
        if (!plan_.depthAlways || plan_.writeDepth)
            for (uint32_t j = 0; j < 4; ++j)
                if ((kept & (1u << j)) && !depthPasses(base + j, true, index + (j >> 1) * width + (j & 1u)))
                    kept &= ~(1u << j);
        if (!kept) return;
        pw::F4 colour[4];
        for (int c = 0; c < 4; ++c) std::memcpy(&colour[c], out_.colours[0][c] + base, sizeof colour[c]);
        // Lanes 0 and 1 are side by side on the quad's first row, 2 and 3 on the next.
        uint8_t* rows[2] = {pass_.colours[0].texture->colour.data() + index * 4, nullptr};
        if (kept & 0xCu) rows[1] = rows[0] + width * 4;
        int32_t words[4] = {0, 0, 0, 0};
        if constexpr (K != pw::Unorm8Blend::kNone)
            for (uint32_t j = 0; j < 4; ++j)
                if (kept & (1u << j)) std::memcpy(&words[j], rows[j >> 1] + 4 * (j & 1u), 4);
        pw::I4 dst;
        std::memcpy(&dst, words, sizeof dst);
        const pw::I4 out = pw::unorm8Words<K>(unorm8_, colour, dst);
        std::memcpy(words, &out, sizeof words);
        for (uint32_t r = 0; r < 2; ++r) {
            const unsigned pair = (kept >> (2 * r)) & 3u;
            if (pair == 3u)
                std::memcpy(rows[r], &words[2 * r], 8);
            else if (pair)
                std::memcpy(rows[r] + 4 * (pair >> 1), &words[2 * r + (pair >> 1)], 4);
        }
    }

    // The kept lanes of the batch's quads, by the write made for the blend kind K: eight lanes at a
    // time where the processor has AVX2.
    template <pw::Unorm8Blend K>
    void writeQuads(LaneMask kept) {
#ifdef TW_WIDE_BLOCKS
        if (wideBlocks()) {
            writeQuadsWide<K>(kept);
            return;
        }
#endif
        for (uint32_t q = 0; q < quads_; ++q) writeQuad<K>(q, unsigned(kept >> (4 * q)) & 0xFu);
    }

#ifdef TW_WIDE_BLOCKS
    // writeQuad for every quad of the batch, two quads (eight lanes) at a time, by the write made
    // for the batch's blend kind K: the depth of each kept lane first, then the colours of those
    // that pass. Each row of a quad is two pixels side by side, one 8-byte word of the target. The
    // quads of a batch are distinct pixels of one primitive, so the order of their writes does not
    // matter.
    template <pw::Unorm8Blend K>
    __attribute__((target("avx2"))) void writeQuadsWide(LaneMask kept) {
        constexpr bool kReadsTarget = K != pw::Unorm8Blend::kNone;
        const pw::Unorm8Write write = unorm8_;  // a copy the stores to the target cannot alias
        const size_t width = size_t(pass_.width);
        if (!plan_.depthAlways || plan_.writeDepth)
            for (LaneMask rest = kept; rest; rest &= rest - 1) {
                const uint32_t lane = uint32_t(__builtin_ctzll(rest));
                if (!depthPasses(lane, true, size_t(py_[lane]) * width + size_t(px_[lane])))
                    kept &= ~(LaneMask(1) << lane);
            }
        uint8_t* const target = pass_.colours[0].texture->colour.data();
        for (uint32_t base = 0; base < 4 * quads_; base += 8) {
            const unsigned lanes = unsigned(kept >> base) & 0xFFu;
            if (!lanes) continue;
            // Built in registers, not through memory: pieces stored and read back whole stall.
            pw::F8 colour[4];
            for (int c = 0; c < 4; ++c) colour[c] = pw::F8(_mm256_castsi256_ps(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out_.colours[0][c] + base))));
            uint8_t* pairs[4] = {};
            for (uint32_t k = 0; k < 4; ++k)
                if ((lanes >> (2 * k)) & 3u) {
                    const uint32_t lane = base + 2 * k;
                    pairs[k] = target + (size_t(py_[lane]) * width + size_t(px_[lane])) * 4;
                }
            if (lanes == 0xFFu) {
                __m256i dst = _mm256_setzero_si256();
                if constexpr (kReadsTarget)
                    dst = _mm256_set_m128i(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[2])),
                                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[3]))),
                                           _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[0])),
                                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[1]))));
                const __m256i out = __m256i(pw::unorm8Words<K>(write, colour, pw::I8(dst)));
                const __m128i low = _mm256_castsi256_si128(out), high = _mm256_extracti128_si256(out, 1);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs[0]), low);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs[1]), _mm_unpackhi_epi64(low, low));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs[2]), high);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs[3]), _mm_unpackhi_epi64(high, high));
                continue;
            }
            // An edge of the primitive: pixel by pixel.
            alignas(32) int32_t words[8] = {};
            for (uint32_t k = 0; k < 4; ++k) {
                const unsigned two = (lanes >> (2 * k)) & 3u;
                if (!two || !kReadsTarget) continue;
                for (uint32_t j = 0; j < 2; ++j)
                    if (two & (1u << j)) std::memcpy(&words[2 * k + j], pairs[k] + 4 * j, 4);
            }
            const __m256i out = __m256i(
                pw::unorm8Words<K>(write, colour, pw::I8(_mm256_load_si256(reinterpret_cast<const __m256i*>(words)))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(words), out);
            for (uint32_t k = 0; k < 4; ++k) {
                const unsigned two = (lanes >> (2 * k)) & 3u;
                for (uint32_t j = 0; j < 2; ++j)
                    if (two & (1u << j)) std::memcpy(pairs[k] + 4 * j, &words[2 * k + j], 4);
            }
        }
    }
#endif

    void write(uint32_t lane, bool shaded) {
        const size_t index = size_t(py_[lane]) * size_t(pass_.width) + size_t(px_[lane]);
        if (!depthPasses(lane, shaded, index)) return;
        if (!shaded) return;
        const WGPURenderPipelineImpl* p = s_.pipeline;
        const uint32_t n = std::min<uint32_t>(pass_.colourCount, uint32_t(p->targets.size()));
        for (uint32_t i = 0; i < n; ++i) {
            const ColourTarget& t = pass_.colours[i];
            const WGPURenderPipelineImpl::Target& target = p->targets[i];
            if (!t.texture || !target.writeMask) continue;
            const uint32_t words[4] = {out_.colours[i][0][lane], out_.colours[i][1][lane], out_.colours[i][2][lane],
                                       out_.colours[i][3][lane]};
            if (t.info.channel == Channel::Uint || t.info.channel == Channel::Sint) {
                // Integers are stored as they are: integer targets do not blend.
                storeTexelWords(t.info, t.texture->colour.data() + index * t.info.bytes, words, target.writeMask);
            } else {
                float colour[4];
                std::memcpy(colour, words, sizeof colour);
                writeTarget(t, target, s_, index, colour);
            }
        }
    }

    void reportStop() { reportProgramStop(pass_, program_); }

    Pass& pass_;
    const DrawState& s_;
    const BatchProgram& program_;
    const PixelPlan plan_;
    const bool front_;
    pw::Unorm8Write unorm8_;
    pw::Unorm8Blend blend_ = pw::Unorm8Blend::kNone;  // the least general kind of unorm8_
    uint8_t* target_ = nullptr;  // the 8-bit target the program's colours go to, prefetched a quad ahead
    uint32_t nv_ = 0;
    uint32_t quads_ = 0;
    bool stopped_ = false;
    LaneMask live_ = 0;
    int32_t px_[kLanes], py_[kLanes];
    FragmentBatch in_;
    alignas(64) float varyings_[TWGPU_MAX_VARYINGS][kLanes];
    FragmentResults out_;
};

// The varyings of one lane from its weights on the corners' values (which are times 1 / w for
// perspective varyings): perspective ones divided by the interpolated 1 / w, linear ones as they
// are, flat ones the first corner's. Varyings equal at the three corners (with equal 1 / w) are
// the triangle's constants, as the per-pixel path keeps them.
struct LaneVaryings {
    const BatchProgram* program;
    const TriangleConstants* consts;  // null for lines and points
    const float *av, *bv, *cv;          // cv null for a line, bv and cv for a point
    uint32_t nv;

    void fill(QuadBatch& batch, uint32_t lane, float l0, float l1, float l2, float inv) const {
        for (uint32_t k = 0; k < nv; ++k) {
            const Interpolation mode = program->interpolation[k];
            float value;
            if (mode == Interpolation::Flat) {
                value = av[k];
            } else if (consts && isConstant(*consts, k)) {
                value = mode == Interpolation::Perspective ? consts->value[k] : av[k];
            } else {
                // Corners a line or point lacks add no term (an infinite value stays infinite).
                const float sum = cv ? l0 * av[k] + l1 * bv[k] + l2 * cv[k] : bv ? l0 * av[k] + l1 * bv[k] : av[k];
                value = mode == Interpolation::Perspective ? sum * inv : sum;
            }
            batch.varying(k, lane) = value;
        }
    }

    // fill for the four lanes of a triangle's quad from `base` on, each lane by fill's operations.
    void fillQuad(QuadBatch& batch, uint32_t base, pw::F4 l0, pw::F4 l1, pw::F4 l2, pw::F4 inv) const {
        // Only the rows the program reads.
        const uint64_t rows = program->varyingsRead & (nv >= 64 ? ~uint64_t(0) : (uint64_t(1) << nv) - 1);
        for (uint64_t rest = rows; rest; rest &= rest - 1) {
            const uint32_t k = uint32_t(__builtin_ctzll(rest));
            const Interpolation mode = program->interpolation[k];
            pw::F4 value;
            if (mode == Interpolation::Flat) {
                value = pw::splat<pw::F4>(av[k]);
            } else if (isConstant(*consts, k)) {
                value = pw::splat<pw::F4>(mode == Interpolation::Perspective ? consts->value[k] : av[k]);
            } else {
                const pw::F4 sum = l0 * av[k] + l1 * bv[k] + l2 * cv[k];
                value = mode == Interpolation::Perspective ? sum * inv : sum;
            }
            batch.varyingQuad(k, base, value);
        }
    }
};

// The three edge values at the centre of pixel (x, y).
struct EdgeValues {
    int64_t e[3];
};

EdgeValues row0Of(const PlacedVertex& A, const PlacedVertex& B, const PlacedVertex& C, int32_t x, int32_t y) {
    const int64_t px = int64_t(x) * kSub + kSub / 2, py = int64_t(y) * kSub + kSub / 2;
    return {{edge(B, C, px, py), edge(C, A, px, py), edge(A, B, px, py)}};
}

// Whether every edge value of the `columns` x `rows` pixels from the one whose values are `at`
// is a whole number below 2^52 in magnitude (an edge function is linear: its largest magnitude
// over a rectangle is at a corner), so doubles hold them and their sums exactly.
bool quadEdgesExact(const EdgeValues& at, const int64_t dx[3], const int64_t dy[3], int64_t columns, int64_t rows) {
    constexpr int64_t kExact = int64_t(1) << 52, kLimit = int64_t(1) << 61;
    if (columns > 65536 || rows > 65536) return false;
    for (int k = 0; k < 3; ++k) {
        if (!(at.e[k] > -kLimit && at.e[k] < kLimit && dx[k] > -kLimit / 65536 && dx[k] < kLimit / 65536 &&
              dy[k] > -kLimit / 65536 && dy[k] < kLimit / 65536))
            return false;
        for (int64_t cx : {int64_t(0), columns})
            for (int64_t cy : {int64_t(0), rows}) {
                const int64_t e = at.e[k] + cx * dx[k] + cy * dy[k];
                if (!(e > -kExact && e < kExact)) return false;
            }
    }
    return true;
}

#ifdef TW_WIDE_BLOCKS
// What the quad walk reads of its triangle: each edge's value at the centre of the first quad's
// top-left pixel on a row, its steps, and the top-left rule's least covered value.
struct QuadEdges {
    const PlacedVertex *A, *B, *C;
    int64_t dx[3], dy[3], bias[3];
};

// barycentric4 of one quad's four edge values in one vector: float(e / area), dividing where the
// product lies near a float's rounding midpoint (see Barycentric.h).
__attribute__((target("avx2"), always_inline)) inline __m128 quadWeights(__m256d e, __m256d inverse, __m256d area,
                                                                         bool divide) {
    __m256d q = _mm256_mul_pd(e, inverse);
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(q), _mm256_set1_epi64x(0x1FFFFFFF));
    const __m256i d = _mm256_sub_epi32(low, _mm256_set1_epi32((1 << 28) - 8));
    const __m256i near = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), d),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(17), d));
    if (divide || _mm256_movemask_epi8(near) != 0) q = _mm256_div_pd(e, area);
    return _mm256_cvtpd_ps(q);
}

// The quads of the rectangle [x0, x1) x [y0, y1) from even coordinates, their four lanes' edge values
// in one vector of doubles each, stepped from quad to quad (every value a whole number below 2^52 in
// magnitude: the sums are exact); `shade` takes each quad with covered lanes and its weights.
// Without `weighted` the quads are given no weights (zeros): nothing the program reads needs them.
// Without weights, quads whose four lanes are all covered go to `whole` as runs side by side on a
// row (whole(qx, qy, count)), in the order they were found: a full-screen pass spends its time on
// the program, not on opening quads one at a time.
template <class Shade, class Whole>
__attribute__((target("avx2"))) bool walkQuadsAvx2(const QuadEdges& g, double area, int32_t x0, int32_t y0,
                                                   int32_t x1, int32_t y1, bool weighted, Shade&& shade,
                                                   Whole&& whole) {
    const pw::F4 none[3] = {};
    const double inv = 1.0 / area;
    const bool divide = !std::isfinite(inv) || inv == 0.0;
    const __m256d inverse = _mm256_set1_pd(inv), areas = _mm256_set1_pd(area);
    __m256d offset[3], step[3], least[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = _mm256_setr_pd(0.0, double(g.dx[k]), double(g.dy[k]), double(g.dx[k] + g.dy[k]));
        step[k] = _mm256_set1_pd(double(2 * g.dx[k]));
        least[k] = _mm256_set1_pd(double(-g.bias[k]));
    }
    const int32_t qx0 = x0 & ~1;
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        const int64_t px = int64_t(qx0) * kSub + kSub / 2, py = int64_t(qy) * kSub + kSub / 2;
        const int64_t row[3] = {edge(*g.B, *g.C, px, py), edge(*g.C, *g.A, px, py), edge(*g.A, *g.B, px, py)};
        __m256d e[3];
        for (int k = 0; k < 3; ++k) e[k] = _mm256_add_pd(_mm256_set1_pd(double(row[k])), offset[k]);
        const uint32_t rows = (qy >= y0 ? 0x3u : 0u) | (qy + 1 < y1 ? 0xCu : 0u);
        if (!weighted && rows == 0xFu && qx0 == x0 && (x1 & 1) == 0 && x1 > x0) {
            // A row whose first and last quads are whole is whole between them (an edge function is
            // linear): one run, without a test a quad.
            const double last = double((x1 - x0) / 2 - 1);
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const __m256d end = _mm256_add_pd(e[k], _mm256_mul_pd(step[k], _mm256_set1_pd(last)));
                inside = inside && _mm256_movemask_pd(_mm256_cmp_pd(e[k], least[k], _CMP_GE_OQ)) == 0xF &&
                         _mm256_movemask_pd(_mm256_cmp_pd(end, least[k], _CMP_GE_OQ)) == 0xF;
            }
            if (inside) {
                if (!whole(x0, qy, uint32_t((x1 - x0) / 2))) return false;
                continue;
            }
        }
        int32_t runStart = 0;
        uint32_t runLength = 0;  // whole quads found and not yet given to `whole`
        for (int32_t qx = qx0; qx < x1; qx += 2) {
            uint32_t live = rows & ((qx >= x0 ? 0x5u : 0u) | (qx + 1 < x1 ? 0xAu : 0u));
            const __m256d at[3] = {e[0], e[1], e[2]};
            for (int k = 0; k < 3; ++k) {
                live &= uint32_t(_mm256_movemask_pd(_mm256_cmp_pd(at[k], least[k], _CMP_GE_OQ)));
                e[k] = _mm256_add_pd(e[k], step[k]);
            }
            if (!live) continue;
            if (!weighted) {
                if (live == 0xFu && (runLength == 0 || qx == runStart + 2 * int32_t(runLength))) {
                    if (runLength++ == 0) runStart = qx;
                    continue;
                }
                if (runLength && !whole(runStart, qy, runLength)) return false;
                runLength = 0;
                if (live == 0xFu) {
                    runStart = qx;
                    runLength = 1;
                    continue;
                }
                if (!shade(qx, qy, live, none)) return false;
                continue;
            }
            const pw::F4 l[3] = {pw::F4(quadWeights(at[0], inverse, areas, divide)),
                                 pw::F4(quadWeights(at[1], inverse, areas, divide)),
                                 pw::F4(quadWeights(at[2], inverse, areas, divide))};
            if (!shade(qx, qy, live, l)) return false;
        }
        if (runLength && !whole(runStart, qy, runLength)) return false;
    }
    return true;
}
#endif

void rasterTriangleQuads(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const PlacedVertex& A = pass.listsOf(prim).vertices[prim.first];
    const PlacedVertex& B = pass.listsOf(prim).vertices[prim.first + 1];
    const PlacedVertex& C = pass.listsOf(prim).vertices[prim.first + 2];
    const float *av = pass.listsOf(prim).varyings.data() + A.var, *bv = pass.listsOf(prim).varyings.data() + B.var,
                *cv = pass.listsOf(prim).varyings.data() + C.var;
    const int64_t bias0 = topLeft(B, C) ? 0 : -1, bias1 = topLeft(C, A) ? 0 : -1, bias2 = topLeft(A, B) ? 0 : -1;
    {
        // A triangle whose bounds reach into the rectangle but that covers none of its pixels (the
        // far half of a tile a long edge passes by): an edge function is linear, so where it leaves
        // the four corner pixels out it leaves out every pixel between them.
        const int64_t cx[2] = {int64_t(x0) * kSub + kSub / 2, int64_t(x1 - 1) * kSub + kSub / 2};
        const int64_t cy[2] = {int64_t(y0) * kSub + kSub / 2, int64_t(y1 - 1) * kSub + kSub / 2};
        const PlacedVertex* const from[3] = {&B, &C, &A};
        const PlacedVertex* const to[3] = {&C, &A, &B};
        const int64_t edgeBias[3] = {bias0, bias1, bias2};
        for (int k = 0; k < 3; ++k) {
            bool outside = true;
            for (int corner = 0; corner < 4 && outside; ++corner)
                outside = edge(*from[k], *to[k], cx[corner & 1], cy[corner >> 1]) + edgeBias[k] < 0;
            if (outside) return;
        }
    }
    QuadBatch batch(pass, s, prim.front);
    const uint32_t nv = batch.varyings();
    const double area = double(edge(A, B, C.X, C.Y));
    TriangleConstants consts;
    findConstants(A, B, C, av, bv, cv, nv, consts);
    const LaneVaryings lanes{&batch.program(), &consts, av, bv, cv, nv};
    // Whether any varying the program reads is divided by the interpolated w.
    bool perspective = false;
    for (uint32_t k = 0; k < nv; ++k)
        perspective = perspective || (((batch.program().varyingsRead >> k) & 1u) &&
                                      batch.program().interpolation[k] == Interpolation::Perspective &&
                                      !isConstant(consts, k));
    // The weights are wanted for a depth that changes over the triangle, for 1 / w where the program
    // reads it, and for a varying it reads that is neither flat nor constant. A full-screen pass
    // whose colour comes from the pixel's place wants none of them.
    bool weighted = !consts.flatZ || batch.program().readsW;
    for (uint32_t k = 0; k < nv && !weighted; ++k)
        weighted = k >= 64 || (((batch.program().varyingsRead >> k) & 1u) &&
                               batch.program().interpolation[k] != Interpolation::Flat && !isConstant(consts, k));
    // Steps of each edge function per pixel in x and y, and the top-left rule's biases.
    const int64_t dx[3] = {-(C.Y - B.Y) * kSub, -(A.Y - C.Y) * kSub, -(B.Y - A.Y) * kSub};
    const int64_t dy[3] = {(C.X - B.X) * kSub, (A.X - C.X) * kSub, (B.X - A.X) * kSub};
    const int64_t bias[3] = {bias0, bias1, bias2};
#ifdef __SSE2__
    const BarycentricScale scale(area);
#endif
    // Quads sit on even coordinates of the framebuffer, so neighbouring tiles make the same ones.
    const int32_t qx0 = x0 & ~1;
    // Each lane by the per-pixel path's operations: depth, 1 / w (0 where w is 0), varyings.
    auto shadeQuad = [&](int32_t qx, int32_t qy, uint32_t live, const pw::F4 (&l)[3]) {
        const uint32_t base = batch.open(qx, qy, live);
        const pw::F4 zero = pw::splat<pw::F4>(0.0f);
        const pw::F4 z = consts.flatZ ? pw::splat<pw::F4>(A.z) : l[0] * A.z + l[1] * B.z + l[2] * C.z;
        const pw::F4 w = weighted ? l[0] * A.invW + l[1] * B.invW + l[2] * C.invW : zero;
        const pw::F4 inv = perspective ? (w != zero ? 1.0f / w : zero) : zero;
        batch.placeQuad(base, z, w);
        lanes.fillQuad(batch, base, l[0], l[1], l[2], inv);
    };
#ifdef __SSE2__
    if (quadEdgesExact(row0Of(A, B, C, qx0, y0 & ~1), dx, dy, x1 + 2 - qx0, y1 + 2 - (y0 & ~1))) {
#ifdef TW_WIDE_BLOCKS
        if (wideBlocks()) {
            const QuadEdges g{&A, &B, &C, {dx[0], dx[1], dx[2]}, {dy[0], dy[1], dy[2]}, {bias[0], bias[1], bias[2]}};
            // Without weights every varying row the program reads is flat or constant: one value.
            float values[TWGPU_MAX_VARYINGS] = {};
            const uint64_t readRows =
                batch.program().varyingsRead & (nv >= 64 ? ~uint64_t(0) : (uint64_t(1) << nv) - 1);
            for (uint64_t rest = weighted ? 0 : readRows; rest; rest &= rest - 1) {
                const uint32_t k = uint32_t(__builtin_ctzll(rest));
                const Interpolation mode = batch.program().interpolation[k];
                values[k] = mode == Interpolation::Perspective ? consts.value[k] : av[k];
            }
            const bool done = walkQuadsAvx2(
                g, area, x0, y0, x1, y1, weighted,
                [&](int32_t qx, int32_t qy, uint32_t live, const pw::F4(&l)[3]) {
                    shadeQuad(qx, qy, live, l);
                    return !batch.stopped();
                },
                [&](int32_t qx, int32_t qy, uint32_t count) {
                    batch.openWholeRun(qx, qy, count, A.z, readRows, values);
                    return !batch.stopped();
                });
            if (done) batch.flush();
            return;
        }
#endif
        // The edge values of a quad's lanes as doubles, stepped from quad to quad without a
        // conversion each: every value is a whole number below 2^52 in magnitude, so the sums are
        // exact. A lane is covered where e + bias >= 0, that is e >= -bias.
        __m128d offsetLo[3], offsetHi[3], step[3], least[3];
        for (int k = 0; k < 3; ++k) {
            offsetLo[k] = _mm_setr_pd(0.0, double(dx[k]));
            offsetHi[k] = _mm_setr_pd(double(dy[k]), double(dx[k] + dy[k]));
            step[k] = _mm_set1_pd(double(2 * dx[k]));
            least[k] = _mm_set1_pd(double(-bias[k]));
        }
        for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
            const int64_t px = int64_t(qx0) * kSub + kSub / 2, py = int64_t(qy) * kSub + kSub / 2;
            __m128d e[3] = {_mm_set1_pd(double(edge(B, C, px, py))), _mm_set1_pd(double(edge(C, A, px, py))),
                            _mm_set1_pd(double(edge(A, B, px, py)))};
            // The lanes inside the tile: rows first, then columns (only the first and last quads
            // of a row can lose a column).
            const uint32_t rows = (qy >= y0 ? 0x3u : 0u) | (qy + 1 < y1 ? 0xCu : 0u);
            for (int32_t qx = qx0; qx < x1; qx += 2) {
                uint32_t live = rows & ((qx >= x0 ? 0x5u : 0u) | (qx + 1 < x1 ? 0xAu : 0u));
                __m128d lo[3], hi[3];
                for (int k = 0; k < 3; ++k) {
                    lo[k] = _mm_add_pd(e[k], offsetLo[k]);
                    hi[k] = _mm_add_pd(e[k], offsetHi[k]);
                    e[k] = _mm_add_pd(e[k], step[k]);
                    live &= uint32_t(_mm_movemask_pd(_mm_cmpge_pd(lo[k], least[k]))) |
                            uint32_t(_mm_movemask_pd(_mm_cmpge_pd(hi[k], least[k]))) << 2;
                }
                if (!live) continue;
                // The weights are float(e / area), as the per-pixel path takes them.
                const pw::F4 l[3] = {pw::F4(barycentric4(lo[0], hi[0], scale)), pw::F4(barycentric4(lo[1], hi[1], scale)),
                                     pw::F4(barycentric4(lo[2], hi[2], scale))};
                shadeQuad(qx, qy, live, l);
                if (batch.stopped()) return;
            }
        }
        batch.flush();
        return;
    }
#endif
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        const int64_t px = int64_t(qx0) * kSub + kSub / 2, py = int64_t(qy) * kSub + kSub / 2;
        int64_t row[3] = {edge(B, C, px, py), edge(C, A, px, py), edge(A, B, px, py)};
        for (int32_t qx = qx0; qx < x1; qx += 2) {
            int64_t e[3][4];  // per edge, per lane
            uint32_t live = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                const int32_t x = qx + int32_t(j & 1u), y = qy + int32_t(j >> 1);
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                for (int k = 0; k < 3; ++k) {
                    e[k][j] = row[k] + (j & 1u ? dx[k] : 0) + (j >> 1 ? dy[k] : 0);
                    inside = inside && e[k][j] + bias[k] >= 0;
                }
                live |= uint32_t(inside) << j;
            }
            for (int k = 0; k < 3; ++k) row[k] += 2 * dx[k];
            if (!live) continue;
            // The weights are float(e / area), as the per-pixel path takes them.
            pw::F4 l[3];
            for (int k = 0; k < 3; ++k) {
#ifdef __SSE2__
                const __m128d lo = _mm_setr_pd(double(e[k][0]), double(e[k][1]));
                const __m128d hi = _mm_setr_pd(double(e[k][2]), double(e[k][3]));
                l[k] = pw::F4(barycentric4(lo, hi, scale));
#else
                for (uint32_t j = 0; j < 4; ++j) l[k][j] = float(double(e[k][j]) / area);
#endif
            }
            shadeQuad(qx, qy, live, l);
            if (batch.stopped()) return;
        }
    }
    batch.flush();
}

}  // namespace

// Solid triangles: a sprite-traits stage (texture sample times colour, optional alpha test) over a
// texture that gives one texel wherever it is sampled (1 × 1, or nothing bound), on one 8-bit target
// with no depth or stencil test that can fail. The texel is sampled once; flat ones (one colour and
// one depth) need no barycentrics at all, vertex-coloured ones interpolate only their colour. The
// bytes are those of the per-pixel path, step for step.
struct SolidPlan {
    float texel[4];
    uint32_t colourVarying = 0;
    bool flat = false;
    float colour[4];  // flat: texel × colour
};

namespace {

// Whether every pixel of a nearest-sampled primitive reads the same texel of a larger texture: its
// corners carry one texture coordinate and one 1/w (a shape drawn from a single texel of an atlas).
// Sets `u` and `v` to that coordinate, divided by w as a triangle's constant varyings are. Where a
// pixel's coordinate is interpolated instead, it differs from that by a few units in the last
// place, about 1e-6 of it: with the coordinate under 4,096 texels and at least 1/64 texel from a
// texel edge, every pixel's sample still lands in the texel the corners name.
bool oneTexelUnder(const PlacedVertex* const* corners, const float* const* varyings, int n, uint32_t uv,
                   uint32_t width, uint32_t height, float& u, float& v) {
    const float w = corners[0]->invW;
    if (!(w > 0.0f) || !std::isfinite(w)) return false;
    for (int i = 1; i < n; ++i)
        if (corners[i]->invW != w || varyings[i][uv] != varyings[0][uv] || varyings[i][uv + 1] != varyings[0][uv + 1])
            return false;
    const float inv = 1.0f / w;
    u = varyings[0][uv] * inv;
    v = varyings[0][uv + 1] * inv;
    auto clearOfEdges = [](float coordinate, uint32_t size) {
        const float f = coordinate * float(size);
        if (!(std::fabs(f) < 4096.0f)) return false;
        const float within = f - std::floor(f);
        return within >= 1.0f / 64.0f && within <= 1.0f - 1.0f / 64.0f;
    };
    return clearOfEdges(u, width) && clearOfEdges(v, height);
}

// The texel of a solid primitive whose corners are `corners` (two for a line, three for a
// triangle); false when the primitive must take the per-pixel path.
bool solidTexel(const DrawState& s, const PixelPlan& plan, const PlacedVertex* const* corners,
                const float* const* varyings, int n, uint32_t nv, SolidPlan& out) {
    if (!gSolidTriangles.load(std::memory_order_relaxed)) return false;
    const WGPURenderPipelineImpl* p = s.pipeline;
    if (!(s.solid || plan.colourStage) || !plan.unorm8 || !plan.depthAlways || !p->hasFragment) return false;
    const TwgpuSpriteTraits& t = p->sprite;
    if (plan.colourStage) {
        // Colour times a white texel is the colour, bit for bit.
        for (float& c : out.texel) c = 1.0f;
        out.colourVarying = t.colourVarying;
        return true;
    }
    if (t.uvVarying >= nv || nv - t.uvVarying < 2 || t.colourVarying >= nv || nv - t.colourVarying < 4) return false;
    const WGPUTextureViewImpl* view = s.spriteView;
    if (view && !view->texture->destroyed && view->texture->width != 0) {
        const WGPUTextureImpl* tex = view->texture.get();
        const WGPUSamplerImpl* sampler = s.spriteSampler;
        bool linear = sampler && sampler->magFilter == WGPUFilterMode_Linear && !tex->info.depth && !tex->info.stencil;
        if (tex->width != 1 || tex->height != 1) {
            if (linear || !view->firstLevelOnly()) return false;
            float u = 0.0f, v = 0.0f;
            if (!oneTexelUnder(corners, varyings, n, t.uvVarying, tex->width, tex->height, u, v)) return false;
            sampleTexture(view, sampler, u, v, out.texel);
            out.colourVarying = t.colourVarying;
            return true;
        }
        if (linear) {
            // Bilinear weights over one texel give that texel exactly while the coordinates stay finite.
            const float w = corners[0]->invW;
            if (!(w > 0.0f) || !std::isfinite(w)) return false;
            for (int i = 0; i < n; ++i) {
                if (corners[i]->invW != w) return false;
                for (int j = 0; j < 2; ++j)
                    if (!(std::fabs(varyings[i][t.uvVarying + j]) < 1e6f)) return false;
            }
        }
    }
    sampleTexture(view, s.spriteSampler, 0.0f, 0.0f, out.texel);
    out.colourVarying = t.colourVarying;
    return true;
}

bool planSolid(const DrawState& s, const PixelPlan& plan, const TriangleConstants& consts, const PlacedVertex& A,
               const PlacedVertex& B, const PlacedVertex& C, const float* av, const float* bv, const float* cv,
               uint32_t nv, SolidPlan& out) {
    const PlacedVertex* corners[3] = {&A, &B, &C};
    const float* varyings[3] = {av, bv, cv};
    if (!solidTexel(s, plan, corners, varyings, 3, nv, out)) return false;
    out.flat = consts.flatZ;
    for (uint32_t c = 0; c < 4; ++c) out.flat = out.flat && isConstant(consts, out.colourVarying + c);
    if (out.flat)
        for (int c = 0; c < 4; ++c) out.colour[c] = out.texel[c] * consts.value[out.colourVarying + c];
    return true;
}

// writeUnorm8 of one colour over many pixels (pw::FlatUnorm8): what the colour alone decides is
// found once, and runs are written eight pixels at a time where the processor has AVX2 (`wide`),
// else four; every pixel takes writeUnorm8's operations in its order.
struct FlatWriter {
    pw::FlatUnorm8 flat;
    bool wide = false;

    void Prepare(const Pass& pass, const DrawState& s, const float colour[4], bool wideRuns) {
        flat = pw::flatUnorm8(unorm8Write(pass, s), colour);
        wide = wideRuns;
    }

    inline void Write(Pass& pass, size_t index) const {
        pw::writeFlatLanes<1>(flat, pass.colours[0].texture->colour.data() + index * 4, 1u);
    }

    // Write over `count` pixels of a row from `index` on.
    __attribute__((always_inline)) inline void WriteRun(Pass& pass, size_t index, size_t count) const {
        uint8_t* texels = pass.colours[0].texture->colour.data() + index * 4;
        if ((wide && count >= 16) || flat.copy || !flat.fixed) return pw::writeFlatRunBest(flat, texels, count, wide);
        // A short run (a shape's top and bottom rows, and rows cut by a tile's edge) four pixels at
        // a time, then one.
        size_t i = 0;
        for (; i + 4 <= count; i += 4) pw::writeFlatLanes<4>(flat, texels + 4 * i, 0xFu);
        for (; i < count; ++i) pw::writeFlatPixel(flat, texels + 4 * i);
    }
};

bool wideBlocks();

// A FlatWriter prepared for a state and colour, kept on each thread for the next triangle: the
// triangles of one shape mostly share both.
const FlatWriter& flatWriter(const Pass& pass, uint32_t state, const float colour[4]) {
    struct Kept {
        uint64_t serial = 0;
        const Pass* pass = nullptr;
        uint32_t state = 0;
        bool wide = false;
        float colour[4] = {};
        FlatWriter writer;
    };
    thread_local Kept kept;
    const uint64_t serial = rasterPassSerial();
    const bool wide = wideBlocks();
    // Compared bit for bit.
    if (kept.pass != &pass || kept.serial != serial || kept.state != state || kept.wide != wide ||
        std::memcmp(kept.colour, colour, sizeof kept.colour) != 0) {
        kept.pass = &pass;
        kept.serial = serial;
        kept.state = state;
        kept.wide = wide;
        std::memcpy(kept.colour, colour, sizeof kept.colour);
        kept.writer = FlatWriter{};
        kept.writer.Prepare(pass, pass.states[state], colour, wide);
    }
    return kept.writer;
}

// One solid pixel: the alpha test of the stage, the depth write, the colour.
inline void solidPixel(Pass& pass, const DrawState& s, const PixelPlan& plan, int32_t x, int32_t y,
                       const float colour[4], float z) {
    if (s.alphaRef >= 0.0f && colour[3] <= s.alphaRef) return;
    size_t index = size_t(y) * size_t(pass.width) + size_t(x);
    if (plan.writeDepth) {
        pass.depth->depth[index] = pw::clampDepth(z, s.minDepth, s.maxDepth);
    }
    writeUnorm8(pass, s, index, colour);
}

#ifdef __SSE2__
// ---- Stages over blocks of pixels -------------------------------------------------------------
//
// A block is four pixels of a row, or eight where the processor has AVX2 (the same templates,
// compiled into an AVX2 function). Each lane is one pixel, each vector one channel. Every lane
// takes the operations of the per-pixel stage, sampler and writeUnorm8 in their order, so a block
// writes the bytes its pixels would one at a time.

// Eight-lane values pass between the templates below only inside the AVX2 function that takes
// them at eight lanes (they always inline), so the note on their ABI without AVX does not apply.
// Templates are instantiated at the end of the file, so the note is off from here on.
#pragma GCC diagnostic ignored "-Wpsabi"

// sampleTexture over a colour texture of four 8-bit channels, set up once a primitive.
struct BlockSampler {
    const uint8_t* texels = nullptr;
    int32_t w = 0, h = 0;
    float fw = 0, fh = 0;
    WGPUAddressMode au = WGPUAddressMode_ClampToEdge, av = WGPUAddressMode_ClampToEdge;
    bool linear = false;
    bool clamp = false;  // both axes clamp to the edge (address's default)
    bool bgra = false;

    // False when the texture is not one this sampler reads (the per-pixel sampler takes it).
    bool Prepare(const WGPUTextureViewImpl* view, const WGPUSamplerImpl* sampler) {
        if (!view || view->texture->destroyed || view->texture->width == 0) return false;
        const WGPUTextureImpl* t = view->texture.get();
        if (t->info.channel != Channel::Unorm8 || t->info.channels != 4 || t->info.depth || t->info.stencil)
            return false;
        if (t->width > (1u << 20) || t->height > (1u << 20)) return false;
        texels = t->colour.data();
        w = int32_t(t->width);
        h = int32_t(t->height);
        fw = float(w);
        fh = float(h);
        au = sampler ? sampler->addressU : WGPUAddressMode_ClampToEdge;
        av = sampler ? sampler->addressV : WGPUAddressMode_ClampToEdge;
        linear = sampler && sampler->magFilter == WGPUFilterMode_Linear;
        clamp = au != WGPUAddressMode_Repeat && au != WGPUAddressMode_MirrorRepeat && av != WGPUAddressMode_Repeat &&
                av != WGPUAddressMode_MirrorRepeat;
        bgra = t->info.bgra;
        return true;
    }

    inline int32_t word(int32_t x, int32_t y) const {
        int32_t out;
        std::memcpy(&out, texels + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
        return out;
    }
};

// What the blocks read of their triangle and stage, found once a primitive.
struct BlockTriangle {
    Pass* pass;
    const DrawState* s;
    const PixelPlan* plan;
    bool front;
    double area, inverse;
    bool divide;  // 1 / area is not usable (BarycentricScale)
    int64_t dx[3];
    float az, bz, cz, aw, bw, cw;
    bool flatZ;
    const float *av, *bv, *cv;
    const uint32_t* interpolated;
    uint32_t ni;
    const bool* isInterpolated;
    const float* constants;
    uint32_t uvVarying, colourVarying;
    const float* texel;  // the solid stage's one texel
    const BlockSampler* sampler;
    pw::Unorm8Write write;
    uint8_t* target;
};

// The block's N lanes of varying k: interpolated, or the triangle's constant.
template <int N>
TW_PX typename pw::Lanes<N>::F blockVarying(const BlockTriangle& t, const float (*lanes)[N], uint32_t k) {
    using F = typename pw::Lanes<N>::F;
    F v;
    if (!t.isInterpolated[k]) return pw::splat<F>(t.constants[k]);
    std::memcpy(&v, lanes[k], sizeof v);
    return v;
}

// The weights of the N pixels whose edge values are e0, e1, e2 (and steps of dx on), their depths
// into zs and their interpolated varyings into lanes.
template <int N>
TW_PX void blockLanes(const BlockTriangle& t, int64_t e0, int64_t e1, int64_t e2, float (*lanes)[N], float* zs) {
    using F = typename pw::Lanes<N>::F;
    const F l0 = pw::barycentricLanes<N>(e0, t.dx[0], t.area, t.inverse, t.divide);
    const F l1 = pw::barycentricLanes<N>(e1, t.dx[1], t.area, t.inverse, t.divide);
    const F l2 = pw::barycentricLanes<N>(e2, t.dx[2], t.area, t.inverse, t.divide);
    const F z = t.flatZ ? pw::splat<F>(t.az) : (l0 * t.az + l1 * t.bz) + l2 * t.cz;
    std::memcpy(zs, &z, sizeof z);
    const F w = (l0 * t.aw + l1 * t.bw) + l2 * t.cw;
    const F inv = w != F{} ? pw::splat<F>(1.0f) / w : F{};  // 1/w, or 0
    for (uint32_t j = 0; j < t.ni; ++j) {
        const uint32_t k = t.interpolated[j];
        const F v = ((l0 * t.av[k] + l1 * t.bv[k]) + l2 * t.cv[k]) * inv;
        std::memcpy(lanes[k], &v, sizeof v);
    }
}

// The channels of N texel words (red first) from their stored order.
template <int N>
TW_PX void unpackWords(const int32_t* words, bool bgra, typename pw::Lanes<N>::F out[4]) {
    typename pw::Lanes<N>::I v;
    std::memcpy(&v, words, sizeof v);
    for (int c = 0; c < 4; ++c) out[c] = pw::unpackChannel<typename pw::Lanes<N>::F>(v, pw::channelByte(bgra, c));
}

// The sampler's texels at the floors (bx, by) of (fx, fy), whole numbers ix, iy, for N lanes:
// sampleTexture's steps for each.
template <int N>
TW_PX void sampleLanes(const BlockSampler& s, const typename pw::Lanes<N>::F& fx, const typename pw::Lanes<N>::F& fy,
                       const typename pw::Lanes<N>::F& bx, const typename pw::Lanes<N>::F& by,
                       const typename pw::Lanes<N>::I& ix, const typename pw::Lanes<N>::I& iy,
                       typename pw::Lanes<N>::F texel[4]) {
    using F = typename pw::Lanes<N>::F;
    using I = typename pw::Lanes<N>::I;
    int32_t cx[N], cy[N];
    if (s.linear) {
        int32_t x0[N], x1[N], y0[N], y1[N];
        if (s.clamp) {
            const I one = I{} + 1;
            const I xs[4] = {pw::clampIndex(ix, s.w), pw::clampIndex(ix + one, s.w), pw::clampIndex(iy, s.h),
                             pw::clampIndex(iy + one, s.h)};
            std::memcpy(x0, &xs[0], sizeof x0);
            std::memcpy(x1, &xs[1], sizeof x1);
            std::memcpy(y0, &xs[2], sizeof y0);
            std::memcpy(y1, &xs[3], sizeof y1);
        } else {
            std::memcpy(cx, &ix, sizeof cx);
            std::memcpy(cy, &iy, sizeof cy);
            for (int i = 0; i < N; ++i) {
                x0[i] = address(s.au, cx[i], s.w);
                x1[i] = address(s.au, cx[i] + 1, s.w);
                y0[i] = address(s.av, cy[i], s.h);
                y1[i] = address(s.av, cy[i] + 1, s.h);
            }
        }
        int32_t w00[N], w10[N], w01[N], w11[N];
        for (int i = 0; i < N; ++i) {
            w00[i] = s.word(x0[i], y0[i]);
            w10[i] = s.word(x1[i], y0[i]);
            w01[i] = s.word(x0[i], y1[i]);
            w11[i] = s.word(x1[i], y1[i]);
        }
        F t00[4], t10[4], t01[4], t11[4];
        unpackWords<N>(w00, s.bgra, t00);
        unpackWords<N>(w10, s.bgra, t10);
        unpackWords<N>(w01, s.bgra, t01);
        unpackWords<N>(w11, s.bgra, t11);
        const F ax = fx - bx, ay = fy - by;
        for (int c = 0; c < 4; ++c) texel[c] = pw::bilinear(t00[c], t10[c], t01[c], t11[c], ax, ay);
        return;
    }
    int32_t words[N];
    std::memcpy(cx, &ix, sizeof cx);
    std::memcpy(cy, &iy, sizeof cy);
    // Indices inside the texture are their own address in every mode: the wrapping modes' division
    // is left to lanes beyond an edge.
    if (pw::withinSize<N>(ix, s.w) && pw::withinSize<N>(iy, s.h)) {
        for (int i = 0; i < N; ++i) words[i] = s.word(cx[i], cy[i]);
    } else {
        for (int i = 0; i < N; ++i) words[i] = s.word(address(s.au, cx[i], s.w), address(s.av, cy[i], s.h));
    }
    unpackWords<N>(words, s.bgra, texel);
}

// The sprite stage (texture sample times colour) over the first `count` lanes of a block from
// pixel `index` on, with blockLanes' results; false when a texture coordinate is beyond the block
// sampler's range (the per-pixel sampler takes the block).
template <int N>
TW_PX bool spriteBlock(const BlockTriangle& t, const float (*lanes)[N], const float* zs, size_t index, int count) {
    using F = typename pw::Lanes<N>::F;
    using I = typename pw::Lanes<N>::I;
    const BlockSampler& sampler = *t.sampler;
    const PixelPlan& plan = *t.plan;
    F fx = blockVarying<N>(t, lanes, t.uvVarying) * sampler.fw;
    F fy = blockVarying<N>(t, lanes, t.uvVarying + 1) * sampler.fh;
    if (sampler.linear) {
        fx = fx - 0.5f;
        fy = fy - 0.5f;
    }
    F bx, by;
    I ix, iy;
    if (!pw::floorSmall<N>(fx, bx, ix) || !pw::floorSmall<N>(fy, by, iy)) return false;
    unsigned kept = (1u << count) - 1;
    if (plan.depthAlways) {
        if (plan.writeDepth) {
            F z;
            std::memcpy(&z, zs, sizeof z);
            pw::storeFloats<N>(t.pass->depth->depth.data() + index, pw::clampDepth(z, t.s->minDepth, t.s->maxDepth),
                               kept);
        }
    } else {
        for (int i = 0; i < count; ++i)
            if (!depthStencil(*t.pass, *t.s, index + size_t(i), zs[i], t.front)) kept &= ~(1u << i);
        if (!kept) return true;
    }
    // Every lane is sampled (lanes past the run too: their coordinates passed the range check);
    // only the kept ones are written.
    F texel[4];
    sampleLanes<N>(sampler, fx, fy, bx, by, ix, iy, texel);
    F colour[4];
    for (int c = 0; c < 4; ++c) colour[c] = texel[c] * blockVarying<N>(t, lanes, t.colourVarying + uint32_t(c));
    pw::writeUnorm8Lanes<N>(t.write, t.target + index * 4, colour, kept);
    return true;
}

// The solid stage (one texel times the colour, the alpha test) over the first `count` lanes of a
// block from pixel `index` on.
template <int N>
TW_PX void solidBlock(const BlockTriangle& t, const float (*lanes)[N], const float* zs, size_t index, int count) {
    using F = typename pw::Lanes<N>::F;
    F colour[4];
    for (int c = 0; c < 4; ++c)
        colour[c] = pw::splat<F>(t.texel[c]) * blockVarying<N>(t, lanes, t.colourVarying + uint32_t(c));
    unsigned kept = (1u << count) - 1;
    if (t.s->alphaRef >= 0.0f) kept &= ~pw::laneBits(colour[3] <= t.s->alphaRef);
    if (!kept) return;
    if (t.plan->writeDepth) {
        F z;
        std::memcpy(&z, zs, sizeof z);
        pw::storeFloats<N>(t.pass->depth->depth.data() + index, pw::clampDepth(z, t.s->minDepth, t.s->maxDepth), kept);
    }
    pw::writeUnorm8Lanes<N>(t.write, t.target + index * 4, colour, kept);
}
#endif

#ifdef TW_WIDE_BLOCKS
// Draws the sprite stage (or with `solid` the solid stage) over a row's covered run [x, xb) eight
// pixels at a time, from edge values e0, e1, e2 at x, for processors with AVX2; returns where it
// stopped (xb, or the first sprite block it leaves to the four-pixel path).
__attribute__((target("avx2"))) int32_t wideBlockRun(const BlockTriangle& t, bool solid, int32_t y, int32_t x,
                                                     int32_t xb, int64_t e0, int64_t e1, int64_t e2) {
    const size_t rowStart = size_t(y) * size_t(t.pass->width);
    alignas(32) float lanes[TWGPU_MAX_VARYINGS][8];
    alignas(32) float zs[8];
    for (; x < xb; x += 8, e0 += 8 * t.dx[0], e1 += 8 * t.dx[1], e2 += 8 * t.dx[2]) {
        blockLanes<8>(t, e0, e1, e2, lanes, zs);
        const size_t index = rowStart + size_t(x);
        const int count = std::min(8, xb - x);
        if (solid)
            solidBlock<8>(t, lanes, zs, index, count);
        else if (!spriteBlock<8>(t, lanes, zs, index, count))
            return x;
    }
    return x;
}
#endif

bool wideBlocks() {
#ifdef TW_WIDE_BLOCKS
    static const bool has = __builtin_cpu_supports("avx2");
    return has && gWideBlocks.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace

void rasterTriangle(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    if (s.pipeline->hasBatch) {
        rasterTriangleQuads(pass, prim, x0, y0, x1, y1);
        return;
    }
    const PlacedVertex& A = pass.listsOf(prim).vertices[prim.first];
    const PlacedVertex& B = pass.listsOf(prim).vertices[prim.first + 1];
    const PlacedVertex& C = pass.listsOf(prim).vertices[prim.first + 2];
    const float *av = pass.listsOf(prim).varyings.data() + A.var, *bv = pass.listsOf(prim).varyings.data() + B.var,
                *cv = pass.listsOf(prim).varyings.data() + C.var;
    uint32_t nv = s.pipeline->vertex.varyingCount;
    double area = double(edge(A, B, C.X, C.Y));
    int64_t bias0 = topLeft(B, C) ? 0 : -1, bias1 = topLeft(C, A) ? 0 : -1, bias2 = topLeft(A, B) ? 0 : -1;
    // Steps of each edge function per pixel in x and y.
    int64_t dx0 = -(C.Y - B.Y) * kSub, dy0 = (C.X - B.X) * kSub;
    int64_t dx1 = -(A.Y - C.Y) * kSub, dy1 = (A.X - C.X) * kSub;
    int64_t dx2 = -(B.Y - A.Y) * kSub, dy2 = (B.X - A.X) * kSub;
    int64_t px = int64_t(x0) * kSub + kSub / 2, py = int64_t(y0) * kSub + kSub / 2;
    int64_t row0 = edge(B, C, px, py), row1 = edge(C, A, px, py), row2 = edge(A, B, px, py);
    const PixelPlan& plan = statePlan(pass, prim.state);
    TriangleConstants consts;
    findConstants(A, B, C, av, bv, cv, nv, consts);
    SolidPlan solid;
    const bool isSolid = planSolid(s, plan, consts, A, B, C, av, bv, cv, nv, solid);
    if (isSolid && solid.flat) {
        // Coverage row by row from the edge functions, then one colour and one depth.
        if (s.alphaRef >= 0.0f && solid.colour[3] <= s.alphaRef) return;
        const FlatWriter& writer = flatWriter(pass, prim.state, solid.colour);
        const float z = pw::clampDepth(A.z, s.minDepth, s.maxDepth);
        const bool stepped = y1 - y0 >= kSteppedRows;
        CoveredRows rows;
        if (stepped) {
            const int64_t starts[3] = {row0 + bias0, row1 + bias1, row2 + bias2}, dxs[3] = {dx0, dx1, dx2},
                          dys[3] = {dy0, dy1, dy2};
            rows.Start(starts, dxs, dys, int64_t(x1 - x0));
        }
        for (int32_t y = y0; y < y1; ++y, row0 += dy0, row1 += dy1, row2 += dy2) {
            int64_t first = 0, last = int64_t(x1 - x0) - 1;
            if (stepped) {
                rows.Next(first, last);
            } else {
                coveredRun(row0 + bias0, dx0, first, last);
                coveredRun(row1 + bias1, dx1, first, last);
                coveredRun(row2 + bias2, dx2, first, last);
            }
            if (first > last) continue;
            const size_t start = size_t(y) * size_t(pass.width) + size_t(x0) + size_t(first);
            const size_t count = size_t(last - first + 1);
            if (plan.writeDepth) std::fill_n(pass.depth->depth.begin() + ptrdiff_t(start), count, z);
            writer.WriteRun(pass, start, count);
        }
        return;
    }
    // The varyings interpolated per pixel: every one that is not constant, or only the colour of a
    // solid triangle.
    uint32_t interpolated[TWGPU_MAX_VARYINGS];
    uint32_t ni = 0;
    for (uint32_t k = 0; k < nv; ++k) {
        if (isConstant(consts, k)) continue;
        if (isSolid && (k < solid.colourVarying || k >= solid.colourVarying + 4)) continue;
        interpolated[ni++] = k;
    }
    float varyings[TWGPU_MAX_VARYINGS];
    for (uint32_t k = 0; k < nv; ++k)
        if (isConstant(consts, k)) varyings[k] = consts.value[k];
    auto shade = [&](int32_t x, int32_t y, float z) {
        if (isSolid) {
            float colour[4];
            for (uint32_t c = 0; c < 4; ++c) colour[c] = solid.texel[c] * varyings[solid.colourVarying + c];
            solidPixel(pass, s, plan, x, y, colour, z);
        } else {
            shadeFragment(pass, s, x, y, varyings, z, prim.front, plan);
        }
    };
#ifdef __SSE2__
    // Four pixels of a row's covered run at a time: each lane's barycentrics, depth, 1/w and
    // varyings by the same operations, in the same order, as one pixel alone would take, so the
    // bytes do not depend on the grouping.
    const BarycentricScale scale(area);
    alignas(16) float lanes[TWGPU_MAX_VARYINGS][4];
    alignas(16) float zs[4];
    // Sprite and solid stages run inline over the block; any other goes pixel by pixel.
    enum class BlockStage { kPerPixel, kSprite, kSolid } stage = BlockStage::kPerPixel;
    BlockSampler sampler;
    bool isInterpolated[TWGPU_MAX_VARYINGS] = {};
    for (uint32_t j = 0; j < ni; ++j) isInterpolated[interpolated[j]] = true;
    uint32_t colourVarying = 0;
    if (gPixelBlocks.load(std::memory_order_relaxed)) {
        if (isSolid) {
            stage = BlockStage::kSolid;
            colourVarying = solid.colourVarying;
        } else if (plan.spriteStage && sampler.Prepare(s.spriteView, s.spriteSampler)) {
            stage = BlockStage::kSprite;
            colourVarying = s.pipeline->sprite.colourVarying;
        }
    }
    const uint32_t uvVarying = s.pipeline->sprite.uvVarying;
    uint8_t* const target = stage != BlockStage::kPerPixel ? pass.colours[0].texture->colour.data() : nullptr;
    BlockTriangle block;
    block.pass = &pass;
    block.s = &s;
    block.plan = &plan;
    block.front = prim.front;
    block.area = area;
    block.inverse = _mm_cvtsd_f64(scale.inverse);
    block.divide = scale.divide;
    block.dx[0] = dx0;
    block.dx[1] = dx1;
    block.dx[2] = dx2;
    block.az = A.z, block.bz = B.z, block.cz = C.z;
    block.aw = A.invW, block.bw = B.invW, block.cw = C.invW;
    block.flatZ = consts.flatZ;
    block.av = av, block.bv = bv, block.cv = cv;
    block.interpolated = interpolated;
    block.ni = ni;
    block.isInterpolated = isInterpolated;
    block.constants = varyings;
    block.uvVarying = uvVarying;
    block.colourVarying = colourVarying;
    block.texel = solid.texel;
    block.sampler = &sampler;
    if (stage != BlockStage::kPerPixel) block.write = unorm8Write(pass, s);
    block.target = target;
#ifdef TW_WIDE_BLOCKS
    // Clamped sprites whose texel indices fit 32 bits, and solid shapes, run eight pixels at a time
    // where AVX2 is.
    const bool wide = stage == BlockStage::kSprite && sampler.clamp &&
                      uint64_t(sampler.w) * uint64_t(sampler.h) < (uint64_t(1) << 31) && wideBlocks();
    const bool wideSolid = stage == BlockStage::kSolid && wideBlocks();
    // Rows shorter than this stay with the four-pixel blocks: eight-pixel blocks would compute
    // lanes no pixel uses.
    constexpr int32_t kWideSolidRun = 12;
    // The common pipelines take a kernel made for them.
    WideSpriteTriangle kernelTriangle;
    WideSpriteKernel kernel = nullptr;
    if (wide && plan.depthAlways && gPipelineKernels.load(std::memory_order_relaxed) &&
        (uvVarying + 2 <= colourVarying || colourVarying + 4 <= uvVarying) && isInterpolated[uvVarying] &&
        isInterpolated[uvVarying + 1]) {
        WideSpriteTriangle& k = kernelTriangle;
        k.area = area;
        k.inverse = _mm_cvtsd_f64(scale.inverse);
        k.divide = scale.divide;
        k.dx[0] = dx0;
        k.dx[1] = dx1;
        k.dx[2] = dx2;
        const PlacedVertex* corners[3] = {&A, &B, &C};
        const float* cornerVaryings[3] = {av, bv, cv};
        for (int i = 0; i < 3; ++i) {
            k.z[i] = corners[i]->z;
            k.invW[i] = corners[i]->invW;
            k.u[i] = cornerVaryings[i][uvVarying];
            k.v[i] = cornerVaryings[i][uvVarying + 1];
            for (uint32_t c = 0; c < 4; ++c) k.colour[c][i] = cornerVaryings[i][colourVarying + c];
        }
        k.flatZ = consts.flatZ;
        for (uint32_t c = 0; c < 4; ++c) {
            k.colourInterpolated[c] = isInterpolated[colourVarying + c];
            k.colourConstant[c] = varyings[colourVarying + c];
        }
        k.texels = sampler.texels;
        k.w = sampler.w;
        k.h = sampler.h;
        k.textureBgra = sampler.bgra;
        k.target = target;
        k.depth = plan.writeDepth ? pass.depth->depth.data() : nullptr;
        k.pitch = pass.width;
        k.minDepth = s.minDepth;
        k.maxDepth = s.maxDepth;
        k.write = block.write;
        kernel = chooseWideSpriteKernel(k, sampler.linear, gAvx512Kernels.load(std::memory_order_relaxed));
    }
#endif
    bool nextResumed = false;  // the kernel left the next row to the four-pixel path too
    int32_t nextResume = 0;
    // Without a kernel (which may take rows over) the rows come one after another.
    bool stepped = y1 - y0 >= kSteppedRows;
#ifdef TW_WIDE_BLOCKS
    stepped = stepped && !kernel;
#endif
    CoveredRows rows;
    if (stepped) {
        const int64_t starts[3] = {row0 + bias0, row1 + bias1, row2 + bias2}, dxs[3] = {dx0, dx1, dx2},
                      dys[3] = {dy0, dy1, dy2};
        rows.Start(starts, dxs, dys, int64_t(x1 - x0));
    }
    for (int32_t y = y0; y < y1; ++y, row0 += dy0, row1 += dy1, row2 += dy2) {
        bool resumed = false;  // the kernel left this row to the four-pixel path from `resume` on
        int32_t resume = 0;
#ifdef TW_WIDE_BLOCKS
        if (nextResumed) {
            resumed = true;
            resume = nextResume;
            nextResumed = false;
        } else if (kernel) {
            TriangleWalk walk;
            walk.y = y;
            walk.y1 = y1;
            walk.x0 = x0;
            walk.x1 = x1;
            walk.row[0] = row0;
            walk.row[1] = row1;
            walk.row[2] = row2;
            walk.dy[0] = dy0;
            walk.dy[1] = dy1;
            walk.dy[2] = dy2;
            walk.bias[0] = bias0;
            walk.bias[1] = bias1;
            walk.bias[2] = bias2;
            if (kernel(kernelTriangle, walk)) break;
            const int64_t rows = walk.y - y;
            row0 += rows * dy0;
            row1 += rows * dy1;
            row2 += rows * dy2;
            y = walk.y;
            resume = walk.stop;
            resumed = true;
            nextResumed = walk.pair;
            nextResume = walk.stopNext;
        }
#endif
        // The row's covered pixels are one run: solve each edge for its first or last pixel.
        int64_t first = 0, last = int64_t(x1 - x0) - 1;
        if (stepped) {
            rows.Next(first, last);
        } else {
            coveredRun(row0 + bias0, dx0, first, last);
            coveredRun(row1 + bias1, dx1, first, last);
            coveredRun(row2 + bias2, dx2, first, last);
        }
        if (first > last) continue;
        const int32_t xa = x0 + int32_t(first), xb = x0 + int32_t(last) + 1;
        const size_t rowStart = size_t(y) * size_t(pass.width);
        int32_t from = xa;
#ifdef TW_WIDE_BLOCKS
        if (resumed) {
            from = resume;
        } else if (wide || (wideSolid && xb - xa >= kWideSolidRun)) {
            from = wideBlockRun(block, wideSolid, y, xa, xb, row0 + first * dx0, row1 + first * dx1,
                                row2 + first * dx2);
        }
#endif
        const int64_t skipped = int64_t(from - x0);
        int64_t e0 = row0 + skipped * dx0, e1 = row1 + skipped * dx1, e2 = row2 + skipped * dx2;
        for (int32_t x = from; x < xb; x += 4, e0 += 4 * dx0, e1 += 4 * dx1, e2 += 4 * dx2) {
            const int32_t count = std::min(4, xb - x);
            blockLanes<4>(block, e0, e1, e2, lanes, zs);
            const size_t index = rowStart + size_t(x);
            if (stage == BlockStage::kSolid) {
                solidBlock<4>(block, lanes, zs, index, count);
                continue;
            }
            // A coordinate out of the block sampler's range leaves the block to the per-pixel sampler.
            if (stage == BlockStage::kSprite && spriteBlock<4>(block, lanes, zs, index, count)) continue;
            for (int32_t i = 0; i < count; ++i) {
                for (uint32_t j = 0; j < ni; ++j) varyings[interpolated[j]] = lanes[interpolated[j]][i];
                shade(x + i, y, zs[i]);
            }
        }
    }
#else
    for (int32_t y = y0; y < y1; ++y, row0 += dy0, row1 += dy1, row2 += dy2) {
        int64_t e0 = row0, e1 = row1, e2 = row2;
        for (int32_t x = x0; x < x1; ++x, e0 += dx0, e1 += dx1, e2 += dx2) {
            if ((e0 + bias0) < 0 || (e1 + bias1) < 0 || (e2 + bias2) < 0) continue;
            float l0 = float(double(e0) / area), l1 = float(double(e1) / area), l2 = float(double(e2) / area);
            float z = consts.flatZ ? A.z : l0 * A.z + l1 * B.z + l2 * C.z;
            float w = l0 * A.invW + l1 * B.invW + l2 * C.invW;
            float inv = w != 0.0f ? 1.0f / w : 0.0f;
            for (uint32_t j = 0; j < ni; ++j) {
                const uint32_t k = interpolated[j];
                varyings[k] = (l0 * av[k] + l1 * bv[k] + l2 * cv[k]) * inv;
            }
            shade(x, y, z);
        }
    }
#endif
}

namespace {

// ---- Fans of flat solid triangles --------------------------------------------------------------
//
// A shape drawn as a fan (a circle's 32 slices about its centre) gives a tile a run of thin
// triangles, each paying its set-up and a short run on each of its rows. Where the slices next to
// each other in a tile's list share their centre and edges, carry the same depth, 1/w and
// varyings, and would each be drawn as a flat solid triangle, they are drawn as the convex polygon
// they tile: one run a row bounded by the polygon's edges. The fill rule counts a pixel whose
// centre lies on an edge as inside exactly when the centre moved by (ε, ε²) is, for infinitely
// small ε; such a moved centre lies on no edge, so it is inside exactly one slice of a polygon the
// slices tile without overlap, and inside the polygon exactly when it is on the inner side of every
// edge of the polygon's outline. So the polygon covers the pixels the slices cover, each once, and
// every pixel takes the same flat write: the bytes are the slices'.

constexpr size_t kMaxFan = 128;

struct FanSlice {
    const Prim* prim;
    FanPoint b, c;  // the corners after the centre, as set up (counter-clockwise on the screen)
};

// Whether the outline `v` (n corners, the inside on the left of each edge as set up) is convex and
// goes round once: every turn is to the inside or straight on, and the edges' vertical direction
// changes twice (a convex outline going round twice changes it four times).
bool convexOnce(const FanPoint* v, size_t n) {
    int changes = 0, lastSign = 0;
    for (size_t i = 0; i < n; ++i) {
        const FanPoint& p = v[i];
        const FanPoint& q = v[(i + 1) % n];
        const FanPoint& r = v[(i + 2) % n];
        const int64_t ex = q.X - p.X, ey = q.Y - p.Y, fx = r.X - q.X, fy = r.Y - q.Y;
        if ((ex == 0 && ey == 0) || (fx == 0 && fy == 0)) return false;
        const int64_t turn = ex * fy - ey * fx;
        if (turn < 0 || (turn == 0 && ex * fx + ey * fy <= 0)) return false;
        const int sign = ey > 0 ? 1 : ey < 0 ? -1 : 0;
        if (sign != 0) {
            if (lastSign != 0 && sign != lastSign) ++changes;
            lastSign = sign;
        }
    }
    // The count above misses the change between the last edge with a vertical direction and the
    // first.
    int firstSign = 0;
    for (size_t i = 0; i < n && firstSign == 0; ++i) {
        const int64_t ey = v[(i + 1) % n].Y - v[i].Y;
        firstSign = ey > 0 ? 1 : ey < 0 ? -1 : 0;
    }
    if (firstSign != 0 && lastSign != 0 && firstSign != lastSign) ++changes;
    return changes == 2;
}

// What a fan's polygons are drawn with: the flat write of its first slice, which every slice shares.
struct FanDraw {
    Pass* pass;
    const DrawState* s;
    const PixelPlan* plan;
    const FlatWriter* writer;
    const float* colour;
    float z;
    int32_t bx0, by0, bx1, by1;  // the tile
};

// Fills the convex outline `v` (n corners) inside the pixel rectangle [x0, x1) x [y0, y1). A row's
// moved centres cross the outline on two edges, one on each side of it, and the run between them
// is the row's pixels. From the highest corner the outline runs down to the lowest on both sides,
// so each side's edges come in the order of the rows they reach: each side tests the edges that
// reach the row, which include the one it is crossed on (any more edges of the outline change
// nothing, the polygon being inside them all).
void fillConvex(const FanDraw& d, const FanPoint* v, size_t n, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    struct Edge {
        FanPoint a, b;
        int64_t minY, maxY, step, bias;
    };
    Edge edges[kMaxFan + 2];
    size_t highest = 0, lowest = 0;
    for (size_t i = 0; i < n; ++i) {
        const FanPoint& a = v[i];
        const FanPoint& b = v[i + 1 < n ? i + 1 : 0];
        const int64_t dy = b.Y - a.Y, dx = b.X - a.X;
        edges[i] = {a, b, std::min(a.Y, b.Y), std::max(a.Y, b.Y), -dy * kSub, (dy < 0 || (dy == 0 && dx > 0)) ? 0 : -1};
        if (a.Y < v[highest].Y) highest = i;
        if (a.Y > v[lowest].Y) lowest = i;
    }
    const int64_t top = v[highest].Y, bottom = v[lowest].Y;
    // The sides as edge numbers from the highest corner: forwards to the lowest, and backwards.
    const size_t forward = (lowest + n - highest) % n, backward = n - forward;
    auto forwardEdge = [&](size_t k) -> const Edge& { return edges[(highest + k) % n]; };
    auto backwardEdge = [&](size_t k) -> const Edge& { return edges[(highest + n - 1 - k) % n]; };
    size_t f = 0, b = 0;  // each side's first edge still reaching the rows to come
    Pass& pass = *d.pass;
    const int64_t px = int64_t(x0) * kSub + kSub / 2;
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t py = int64_t(y) * kSub + kSub / 2;
        // Centres moved below the lowest corner or onto the highest corner's row and above it are
        // outside.
        if (py < top || py >= bottom) continue;
        int64_t first = 0, last = int64_t(x1 - x0) - 1;
        auto test = [&](const Edge& e) {
            const int64_t value = (e.b.X - e.a.X) * (py - e.a.Y) - (e.b.Y - e.a.Y) * (px - e.a.X);
            coveredRun(value + e.bias, e.step, first, last);
        };
        while (f < forward && forwardEdge(f).maxY < py) ++f;
        for (size_t k = f; k < forward && forwardEdge(k).minY <= py; ++k) test(forwardEdge(k));
        while (b < backward && backwardEdge(b).maxY < py) ++b;
        for (size_t k = b; k < backward && backwardEdge(k).minY <= py; ++k) test(backwardEdge(k));
        if (first > last) continue;
        const size_t start = size_t(y) * size_t(pass.width) + size_t(x0) + size_t(first);
        const size_t count = size_t(last - first + 1);
        // The same pixels two rows down are asked for while this row is written: a shape's rows lie
        // a target row apart, and their short runs leave the processor nothing to guess from.
        if (y + 2 < y1) {
            const size_t ahead = start + 2 * size_t(pass.width);
            const uint8_t* colour = pass.colours[0].texture->colour.data();
            for (size_t at = ahead * 4; at < (ahead + count) * 4; at += 64) __builtin_prefetch(colour + at, 1);
            __builtin_prefetch(colour + (ahead + count) * 4 - 1, 1);
            if (d.plan->writeDepth) {
                const float* depth = pass.depth->depth.data();
                for (size_t at = ahead; at < ahead + count; at += 16) __builtin_prefetch(depth + at, 1);
                __builtin_prefetch(depth + ahead + count - 1, 1);
            }
        }
        if (d.plan->writeDepth) std::fill_n(pass.depth->depth.begin() + ptrdiff_t(start), count, d.z);
        d.writer->WriteRun(pass, start, count);
    }
}

// The outline of slices [lo, hi) with the inside on the left of each edge: the slices' outer edges
// in turn, and the centre between the first and the last unless they close round it. Returns the
// corners written to `outline` (room for kMaxFan + 2).
size_t fanOutline(const FanPoint& centre, const FanSlice* slices, size_t lo, size_t hi, int direction, bool closed,
                  FanPoint* outline) {
    size_t n = 0;
    if (!closed) outline[n++] = centre;
    if (direction > 0) {
        for (size_t i = lo; i < hi; ++i) outline[n++] = slices[i].b;
        if (!closed) outline[n++] = slices[hi - 1].c;
    } else {
        for (size_t i = hi; i-- > lo;) outline[n++] = slices[i].b;
        if (!closed) outline[n++] = slices[lo].c;
    }
    return n;
}

// Draws slices [lo, hi) of a fan that turns `direction` (1: each slice's third corner is the next
// one's second; -1: the reverse), whose slices close round the centre when `closed`: as one convex
// polygon where they tile one, else halved until they do or a slice is left alone.
void drawSlices(const FanDraw& d, const FanPoint& centre, const FanSlice* slices, size_t lo, size_t hi, int direction,
                bool closed) {
    int32_t x0 = d.bx1, y0 = d.by1, x1 = d.bx0, y1 = d.by0;
    for (size_t i = lo; i < hi; ++i) {
        const Prim& p = *slices[i].prim;
        x0 = std::min(x0, std::max(p.x0, d.bx0));
        y0 = std::min(y0, std::max(p.y0, d.by0));
        x1 = std::max(x1, std::min(p.x1, d.bx1));
        y1 = std::max(y1, std::min(p.y1, d.by1));
    }
    if (hi - lo == 1) {
        if (x0 < x1 && y0 < y1) rasterTriangle(*d.pass, *slices[lo].prim, x0, y0, x1, y1);
        return;
    }
    FanPoint outline[kMaxFan + 2];
    const size_t n = fanOutline(centre, slices, lo, hi, direction, closed, outline);
    if (convexOnce(outline, n)) {
        if (x0 < x1 && y0 < y1) fillConvex(d, outline, n, x0, y0, x1, y1);
        return;
    }
    const size_t mid = lo + (hi - lo) / 2;
    drawSlices(d, centre, slices, lo, mid, direction, false);
    drawSlices(d, centre, slices, mid, hi, direction, false);
}

}  // namespace

namespace {

// Whether `head` opens a fan of flat solid slices for the plan `plan`: a triangle whose corners
// carry one depth, 1/w and set of varyings, which the stage fills with one colour. Sets `solid`.
bool fanHead(const Pass& pass, const PrimitiveLists& lists, const Prim& head, const PixelPlan& plan,
             SolidPlan& solid) {
    const DrawState& s = pass.states[head.state];
    if (head.kind != kTriangle || s.pipeline->hasBatch) return false;
    if (!(s.solid || plan.colourStage) || !plan.unorm8 || !plan.depthAlways) return false;  // never solid
    const PlacedVertex& A = lists.vertices[head.first];
    const PlacedVertex& B = lists.vertices[head.first + 1];
    const PlacedVertex& C = lists.vertices[head.first + 2];
    const float* av = lists.varyings.data() + A.var;
    const uint32_t nv = s.pipeline->vertex.varyingCount;
    TriangleConstants consts;
    findConstants(A, B, C, av, lists.varyings.data() + B.var, lists.varyings.data() + C.var, nv, consts);
    return planSolid(s, plan, consts, A, B, C, av, lists.varyings.data() + B.var, lists.varyings.data() + C.var, nv,
                     solid) &&
           solid.flat && !(s.alphaRef >= 0.0f && solid.colour[3] <= s.alphaRef);
}

// The slices of a fan from `head` on (slice(i) gives the i-th primitive and its lists, null past
// the end): every corner with the centre's depth, 1/w and varyings, bit for bit, so each slice's
// plan is the head's, and each slice's third corner the next one's second (`direction` 1) or the
// reverse (-1). Returns how many, at most kMaxFan.
template <typename SliceAt>
size_t gatherSlices(const Pass& pass, const PrimitiveLists& lists, const Prim& head, SliceAt slice, FanSlice* slices,
                    int& direction) {
    const PlacedVertex& A = lists.vertices[head.first];
    const float* av = lists.varyings.data() + A.var;
    const uint32_t nv = pass.states[head.state].pipeline->vertex.varyingCount;
    auto same = [&](const PrimitiveLists& l, const PlacedVertex& v) {
        return sameFloatBits(&v.z, &A.z, 1) && sameFloatBits(&v.invW, &A.invW, 1) &&
               sameFloatBits(l.varyings.data() + v.var, av, nv);
    };
    size_t m = 0;
    direction = 0;
    for (size_t i = 0; m < kMaxFan; ++i) {
        const PrimitiveLists* l = nullptr;
        const Prim* p = slice(i, l);
        if (!p || p->kind != kTriangle || p->state != head.state) break;
        const PlacedVertex& a = l->vertices[p->first];
        const PlacedVertex& b = l->vertices[p->first + 1];
        const PlacedVertex& c = l->vertices[p->first + 2];
        if (a.X != A.X || a.Y != A.Y || !same(*l, a) || !same(*l, b) || !same(*l, c)) break;
        const FanSlice next{p, {b.X, b.Y}, {c.X, c.Y}};
        if (m > 0) {
            const FanSlice& previous = slices[m - 1];
            const int turn = previous.c == next.b ? 1 : previous.b == next.c ? -1 : 0;
            if (turn == 0 || (direction != 0 && turn != direction)) break;
            direction = turn;
        }
        slices[m++] = next;
    }
    return m;
}

// Splits slices [lo, hi) as drawSlices does into convex parts of two slices or more, each handed to
// `part` as a kFan primitive drawn with `fan`'s colour and depth (its outline and Fan added to
// `lists`), and slices left alone, handed to `single`.
template <typename Single, typename Part>
void splitFan(PrimitiveLists& lists, const FanPoint& centre, const FanSlice* slices, size_t lo, size_t hi,
              int direction, bool closed, const Fan& fan, Single& single, Part& part) {
    if (hi - lo == 1) {
        single(lo);
        return;
    }
    FanPoint outline[kMaxFan + 2];
    const size_t n = fanOutline(centre, slices, lo, hi, direction, closed, outline);
    if (!convexOnce(outline, n)) {
        const size_t mid = lo + (hi - lo) / 2;
        splitFan(lists, centre, slices, lo, mid, direction, false, fan, single, part);
        splitFan(lists, centre, slices, mid, hi, direction, false, fan, single, part);
        return;
    }
    Prim merged = *slices[lo].prim;
    merged.kind = kFan;
    for (size_t i = lo + 1; i < hi; ++i) {
        const Prim& p = *slices[i].prim;
        merged.x0 = std::min(merged.x0, p.x0);
        merged.y0 = std::min(merged.y0, p.y0);
        merged.x1 = std::max(merged.x1, p.x1);
        merged.y1 = std::max(merged.y1, p.y1);
    }
    merged.first = uint32_t(lists.fans.size());
    Fan kept = fan;
    kept.outline = uint32_t(lists.fanCorners.size());
    kept.corners = uint32_t(n);
    lists.fans.push_back(kept);
    lists.fanCorners.insert(lists.fanCorners.end(), outline, outline + n);
    part(merged);
}

// Keeps the parts of slices [lo, hi) at lists.prims[out] on. The slices' own primitives lie in the
// same list at or after `out`: each part is read before its place is written, and no part writes
// past its own slices.
void keepFanParts(PrimitiveLists& lists, const FanPoint& centre, const FanSlice* slices, size_t lo, size_t hi,
                  int direction, bool closed, const Fan& fan, size_t& out) {
    auto single = [&](size_t i) { lists.prims[out++] = *slices[i].prim; };
    auto part = [&](const Prim& merged) { lists.prims[out++] = merged; };
    splitFan(lists, centre, slices, lo, hi, direction, closed, fan, single, part);
}

}  // namespace

size_t rasterFan(Pass& pass, const uint32_t* list, size_t count, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) {
    if (count < 2) return 0;
    const Prim& head = pass.prims[list[0]];
    const Prim& next = pass.prims[list[1]];
    if (head.kind != kTriangle || next.kind != kTriangle || next.state != head.state) return 0;
    const PrimitiveLists& lists = pass.listsOf(head);
    const PlacedVertex& A = lists.vertices[head.first];
    const PlacedVertex& nextA = pass.listsOf(next).vertices[next.first];
    if (nextA.X != A.X || nextA.Y != A.Y) return 0;
    const PixelPlan& plan = statePlan(pass, head.state);
    SolidPlan solid;
    if (!fanHead(pass, lists, head, plan, solid)) return 0;
    FanSlice slices[kMaxFan];
    int direction = 0;
    const size_t m = gatherSlices(pass, lists, head, [&](size_t i, const PrimitiveLists*& l) -> const Prim* {
        if (i >= count) return nullptr;
        const Prim& p = pass.prims[list[i]];
        l = &pass.listsOf(p);
        return &p;
    }, slices, direction);
    if (m < 2) return 0;
    const bool closed = direction > 0 ? slices[m - 1].c == slices[0].b : slices[m - 1].b == slices[0].c;
    const DrawState& s = pass.states[head.state];
    const FanDraw draw{&pass, &s, &plan, &flatWriter(pass, head.state, solid.colour), solid.colour,
                       pw::clampDepth(A.z, s.minDepth, s.maxDepth), bx0, by0, bx1, by1};
    drawSlices(draw, FanPoint{A.X, A.Y}, slices, 0, m, direction, closed);
    return m;
}

void mergeFans(const Pass& pass, PrimitiveLists& lists, size_t from) {
    const size_t count = lists.prims.size();
    size_t out = from;
    // The plan of the last state seen: a chunk's primitives mostly share one.
    uint32_t planned = UINT32_MAX;
    PixelPlan plan;
    FanSlice slices[kMaxFan];
    for (size_t i = from; i < count;) {
        const Prim& head = lists.prims[i];
        size_t m = 0;
        int direction = 0;
        SolidPlan solid;
        if (head.kind == kTriangle && i + 1 < count) {
            if (head.state != planned) {
                plan = planPixels(pass, pass.states[head.state]);
                planned = head.state;
            }
            if (fanHead(pass, lists, head, plan, solid))
                m = gatherSlices(pass, lists, head, [&](size_t k, const PrimitiveLists*& l) -> const Prim* {
                    if (i + k >= count) return nullptr;
                    l = &lists;
                    return &lists.prims[i + k];
                }, slices, direction);
        }
        if (m < 2) {
            lists.prims[out++] = lists.prims[i++];
            continue;
        }
        const bool closed = direction > 0 ? slices[m - 1].c == slices[0].b : slices[m - 1].b == slices[0].c;
        const DrawState& s = pass.states[head.state];
        const PlacedVertex& A = lists.vertices[head.first];
        Fan fan{};
        std::memcpy(fan.colour, solid.colour, sizeof fan.colour);
        fan.z = pw::clampDepth(A.z, s.minDepth, s.maxDepth);
        keepFanParts(lists, FanPoint{A.X, A.Y}, slices, 0, m, direction, closed, fan, out);
        i += m;
    }
    lists.prims.resize(out);
}

// The fan a merger holds open: its first slice (the head, its corners stored), and every slice
// with its corners as set up, which are stored only for a slice the fan's parts leave alone.
struct FanMerger {
    struct Corner {
        int64_t X, Y;
        float sx, sy;
    };
    struct Slice {
        Prim prim;
        Corner corners[3];
        FanPoint b() const { return {corners[1].X, corners[1].Y}; }
        FanPoint c() const { return {corners[2].X, corners[2].Y}; }
    };
    const Pass* pass = nullptr;
    uint32_t planned = UINT32_MAX;  // the state `plan` is of
    PixelPlan plan;
    SolidPlan solid;  // the head's
    size_t count = 0;
    int direction = 0;
    // The head's depth, 1/w and varyings, side by side as a ScreenVertex has them, which every
    // slice's corners carry, bit for bit.
    float carried[2 + TWGPU_MAX_VARYINGS];
    uint32_t varyings = 0;
    Slice slices[kMaxFan];

    float z() const { return carried[0]; }
    float invW() const { return carried[1]; }
    const float* var() const { return carried + 2; }
    // Compared in one pass without a branch a word: the words are few and mostly equal.
    bool same(const ScreenVertex& v) const {
        const float* from = &v.z;
        uint32_t differ = 0;
        for (uint32_t i = 0; i < 2 + varyings; ++i) {
            uint32_t x, y;
            std::memcpy(&x, from + i, 4);
            std::memcpy(&y, carried + i, 4);
            differ |= x ^ y;
        }
        return differ == 0;
    }
};
static_assert(offsetof(ScreenVertex, invW) == offsetof(ScreenVertex, z) + sizeof(float) &&
                  offsetof(ScreenVertex, var) == offsetof(ScreenVertex, invW) + sizeof(float),
              "a ScreenVertex keeps its depth, 1/w and varyings side by side");

namespace {

void storeCorner(PrimitiveLists& lists, const FanMerger::Corner& at, float z, float invW, const float* var,
                 uint32_t varyings) {
    const size_t first = lists.varyings.size();
    lists.vertices.push_back({at.X, at.Y, at.sx, at.sy, z, invW, first});
    lists.varyings.resize(first + varyings);
    float* to = lists.varyings.data() + first;
    for (uint32_t k = 0; k < varyings; ++k) to[k] = var[k];
}

}  // namespace

FanMerger& threadFanMerger(const Pass& pass) {
    thread_local std::unique_ptr<FanMerger> merger;
    if (!merger) merger = std::make_unique<FanMerger>();
    merger->pass = &pass;
    merger->planned = UINT32_MAX;
    merger->count = 0;
    return *merger;
}

void flushFans(FanMerger& f, PrimitiveLists& lists) {
    const size_t m = f.count;
    f.count = 0;
    if (m == 0) return;
    const Prim& head = f.slices[0].prim;
    if (m == 1) {  // its corners are stored
        lists.prims.push_back(head);
        return;
    }
    // The head's corners are the last stored: the parts need them no more than the other slices'.
    const PlacedVertex& A = lists.vertices[head.first];
    lists.varyings.resize(A.var);
    lists.vertices.resize(head.first);
    FanSlice slices[kMaxFan];
    for (size_t i = 0; i < m; ++i) slices[i] = {&f.slices[i].prim, f.slices[i].b(), f.slices[i].c()};
    const int direction = f.direction;
    const bool closed = direction > 0 ? slices[m - 1].c == slices[0].b : slices[m - 1].b == slices[0].c;
    const DrawState& s = f.pass->states[head.state];
    Fan fan{};
    std::memcpy(fan.colour, f.solid.colour, sizeof fan.colour);
    fan.z = pw::clampDepth(f.z(), s.minDepth, s.maxDepth);
    auto single = [&](size_t i) {
        Prim p = f.slices[i].prim;
        p.first = uint32_t(lists.vertices.size());
        for (const FanMerger::Corner& at : f.slices[i].corners)
            storeCorner(lists, at, f.z(), f.invW(), f.var(), f.varyings);
        lists.prims.push_back(p);
    };
    auto part = [&](const Prim& merged) { lists.prims.push_back(merged); };
    const FanMerger::Corner& centre = f.slices[0].corners[0];
    splitFan(lists, FanPoint{centre.X, centre.Y}, slices, 0, m, direction, closed, fan, single, part);
}

void mergeFanTriangle(FanMerger& f, PrimitiveLists& lists, Prim p, const ScreenVertex& a, const ScreenVertex& b,
                      const ScreenVertex& c, uint32_t varyings) {
    auto corner = [](const ScreenVertex& v) { return FanMerger::Corner{v.X, v.Y, v.sx, v.sy}; };
    if (f.count > 0) {
        // The open fan takes the triangle where gatherSlices would: the head's state, centre, depth,
        // 1/w and varyings, and an edge shared with the slice before, turning the fan's way.
        const FanMerger::Slice& head = f.slices[0];
        const FanMerger::Slice& previous = f.slices[f.count - 1];
        int turn = 0;
        if (f.count < kMaxFan && p.state == head.prim.state && a.X == head.corners[0].X &&
            a.Y == head.corners[0].Y && f.same(a) && f.same(b) && f.same(c)) {
            const FanPoint nb{b.X, b.Y}, nc{c.X, c.Y};
            turn = previous.c() == nb ? 1 : previous.b() == nc ? -1 : 0;
            if (f.direction != 0 && turn != f.direction) turn = 0;
        }
        if (turn != 0) {
            f.direction = turn;
            f.slices[f.count++] = {p, {corner(a), corner(b), corner(c)}};
            return;
        }
        flushFans(f, lists);
    }
    p.first = uint32_t(lists.vertices.size());
    for (const ScreenVertex* v : {&a, &b, &c}) storeCorner(lists, corner(*v), v->z, v->invW, v->var, varyings);
    if (p.state != f.planned) {
        f.plan = planPixels(*f.pass, f.pass->states[p.state]);
        f.planned = p.state;
    }
    f.varyings = varyings;
    std::memcpy(f.carried, &a.z, sizeof(float) * (2 + varyings));
    if (!fanHead(*f.pass, lists, p, f.plan, f.solid) || !f.same(b) || !f.same(c)) {
        lists.prims.push_back(p);
        return;
    }
    f.direction = 0;
    f.slices[0] = {p, {corner(a), corner(b), corner(c)}};
    f.count = 1;
}

void rasterFanPrim(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const PrimitiveLists& lists = pass.listsOf(prim);
    const Fan& fan = lists.fans[prim.first];
    const DrawState& s = pass.states[prim.state];
    const PixelPlan& plan = statePlan(pass, prim.state);
    const FanDraw draw{&pass, &s, &plan, &flatWriter(pass, prim.state, fan.colour), fan.colour, fan.z, x0, y0, x1, y1};
    fillConvex(draw, lists.fanCorners.data() + fan.outline, fan.corners, x0, y0, x1, y1);
}

void rasterLine(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const PlacedVertex& A = pass.listsOf(prim).vertices[prim.first];
    const PlacedVertex& B = pass.listsOf(prim).vertices[prim.first + 1];
    const float *av = pass.listsOf(prim).varyings.data() + A.var, *bv = pass.listsOf(prim).varyings.data() + B.var;
    uint32_t nv = s.pipeline->vertex.varyingCount;
    float dx = B.sx - A.sx, dy = B.sy - A.sy;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float major = xMajor ? dx : dy;
    if (major == 0.0f) return;
    float a = xMajor ? A.sx : A.sy, b = xMajor ? B.sx : B.sy;
    float origin = a;
    // Pixel centres from the first vertex (included) towards the second (excluded): the shared
    // vertex of a strip is drawn once, by the segment that starts there.
    int32_t first, last;
    if (a <= b) {
        first = floorToInt(std::ceil(a - 0.5f));
        last = floorToInt(std::ceil(b - 0.5f));
    } else {
        first = floorToInt(std::floor(b - 0.5f)) + 1;
        last = floorToInt(std::floor(a - 0.5f)) + 1;
    }
    int32_t lo = xMajor ? x0 : y0, hi = xMajor ? x1 : y1;
    first = std::max(first, lo);
    last = std::min(last, hi);
    // The pixel of step m along the major axis, and the line's parameter there.
    auto pixelAt = [&](int32_t m, float& t, int32_t& x, int32_t& y) {
        t = (float(m) + 0.5f - origin) / major;
        float minor = xMajor ? A.sy + t * dy : A.sx + t * dx;
        int32_t n = floorToInt(minor);
        x = xMajor ? m : n;
        y = xMajor ? n : m;
    };
    if (s.pipeline->hasBatch) {
        // Each pixel opens a quad; its helper lanes take the line's values at their own steps.
        QuadBatch batch(pass, s, true);
        const LaneVaryings lanes{&batch.program(), nullptr, av, bv, nullptr, batch.varyings()};
        for (int32_t m = first; m < last; ++m) {
            float t;
            int32_t x, y;
            pixelAt(m, t, x, y);
            if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
            const int32_t qx = x & ~1, qy = y & ~1;
            const uint32_t base = batch.open(qx, qy, 1u << ((x & 1) + 2 * (y & 1)));
            for (uint32_t j = 0; j < 4; ++j) {
                const int32_t step = xMajor ? qx + int32_t(j & 1u) : qy + int32_t(j >> 1);
                const float tj = (float(step) + 0.5f - origin) / major;
                const float w = A.invW + tj * (B.invW - A.invW);
                batch.place(base + j, A.z + tj * (B.z - A.z), w);
                lanes.fill(batch, base + j, 1.0f - tj, tj, 0.0f, w != 0.0f ? 1.0f / w : 0.0f);
            }
            if (batch.stopped()) return;
        }
        batch.flush();
        return;
    }
    const PixelPlan& plan = statePlan(pass, prim.state);
    // A solid line samples its texel once; a flat one (one colour, one depth, finite ends) also
    // has one colour, which the per-pixel path reaches exactly (its steps add t · 0).
    SolidPlan solid;
    const PlacedVertex* corners[2] = {&A, &B};
    const float* cornerVaryings[2] = {av, bv};
    const bool isSolid = solidTexel(s, plan, corners, cornerVaryings, 2, nv, solid);
    bool flat = false;
    FlatWriter writer;
    float flatZ = 0.0f;
    if (isSolid) {
        const uint32_t cv = solid.colourVarying;
        flat = A.z == B.z && A.invW == B.invW && std::isfinite(A.sx) && std::isfinite(A.sy) &&
               std::isfinite(B.sx) && std::isfinite(B.sy);
        for (uint32_t c = 0; c < 4; ++c) flat = flat && av[cv + c] == bv[cv + c];
        if (flat) {
            const float inv = A.invW != 0.0f ? 1.0f / A.invW : 0.0f;
            for (uint32_t c = 0; c < 4; ++c) solid.colour[c] = solid.texel[c] * (av[cv + c] * inv);
            if (s.alphaRef >= 0.0f && solid.colour[3] <= s.alphaRef) return;
            writer.Prepare(pass, s, solid.colour, false);
            flatZ = pw::clampDepth(A.z, s.minDepth, s.maxDepth);
        }
    }
    float varyings[TWGPU_MAX_VARYINGS];
    for (int32_t m = first; m < last; ++m) {
        float t;
        int32_t x, y;
        pixelAt(m, t, x, y);
        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        if (flat) {
            const size_t index = size_t(y) * size_t(pass.width) + size_t(x);
            if (plan.writeDepth) pass.depth->depth[index] = flatZ;
            writer.Write(pass, index);
            continue;
        }
        float z = A.z + t * (B.z - A.z);
        float w = A.invW + t * (B.invW - A.invW);
        float inv = w != 0.0f ? 1.0f / w : 0.0f;
        if (isSolid) {
            float colour[4];
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t k = solid.colourVarying + c;
                colour[c] = solid.texel[c] * ((av[k] + t * (bv[k] - av[k])) * inv);
            }
            solidPixel(pass, s, plan, x, y, colour, z);
            continue;
        }
        for (uint32_t k = 0; k < nv; ++k) varyings[k] = (av[k] + t * (bv[k] - av[k])) * inv;
        shadeFragment(pass, s, x, y, varyings, z, true, plan);
    }
}

void rasterPoint(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const PlacedVertex& A = pass.listsOf(prim).vertices[prim.first];
    const float* av = pass.listsOf(prim).varyings.data() + A.var;
    int32_t x = prim.x0, y = prim.y0;
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return;
    if (s.pipeline->hasBatch) {
        // One pixel: its quad's helper lanes carry the same values.
        QuadBatch batch(pass, s, true);
        const LaneVaryings lanes{&batch.program(), nullptr, av, nullptr, nullptr, batch.varyings()};
        const uint32_t base = batch.open(x & ~1, y & ~1, 1u << ((x & 1) + 2 * (y & 1)));
        const float inv = A.invW != 0.0f ? 1.0f / A.invW : 0.0f;
        for (uint32_t j = 0; j < 4; ++j) {
            batch.place(base + j, A.z, A.invW);
            lanes.fill(batch, base + j, 1.0f, 0.0f, 0.0f, inv);
        }
        batch.flush();
        return;
    }
    float varyings[TWGPU_MAX_VARYINGS];
    float inv = A.invW != 0.0f ? 1.0f / A.invW : 0.0f;
    for (uint32_t k = 0; k < s.pipeline->vertex.varyingCount; ++k) varyings[k] = av[k] * inv;
    shadeFragment(pass, s, x, y, varyings, A.z, true, statePlan(pass, prim.state));
}

}  // namespace tw::gpu

WGPUBool twgpuUseWidePixelBlocks(WGPUBool use) {
    tw::gpu::gWideBlocks.store(use != 0, std::memory_order_relaxed);
    return tw::gpu::wideBlocks();
}

WGPUBool twgpuUsePipelineKernels(WGPUBool use) {
    tw::gpu::gPipelineKernels.store(use != 0, std::memory_order_relaxed);
    return use != 0 && tw::gpu::wideBlocks();
}

WGPUBool twgpuUseAvx512Kernels(WGPUBool use) {
    tw::gpu::gAvx512Kernels.store(use != 0, std::memory_order_relaxed);
    return use != 0 && tw::gpu::wideBlocks() && tw::gpu::hasAvx512();
}

WGPUBool twgpuUsePixelBlocks(WGPUBool use) {
    tw::gpu::gPixelBlocks.store(use != 0, std::memory_order_relaxed);
    return use != 0;
}

WGPUBool twgpuUseSolidTriangles(WGPUBool use) {
    tw::gpu::gSolidTriangles.store(use != 0, std::memory_order_relaxed);
    return use != 0;
}
