#include "render/Batch.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/Log.h"
#include "render/VertexFormat.h"
#include "render/DefaultProgram.h"
#include "render/DrawState.h"
#include "render/GpuBuffers.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/ShaderProgram.h"

namespace tw {

namespace {

PendingBatch gBatch;
float gDrawDepth = 0.0f;
bool gCornerIds = false;

// Requests no staging buffer can hold are written here and never drawn.
uint8_t* gScratch = nullptr;
uint64_t gScratchSize = 0;

// 16-bit indices address at most this many vertices of one batch.
constexpr uint64_t kMaxIndexedVertices = 65536;
// Index padding FlushBatch may append (up to three zero indices).
constexpr uint64_t kIndexPadBytes = 8;

// Beyond this a request is refused outright (null) rather than served from scratch memory.
constexpr uint64_t kMaxScratchBytes = uint64_t(1) << 30;

void* Scratch(uint64_t bytes, const char* what) {
    log::Write(log::kError, "Render: {} of {} bytes cannot be staged; it is not drawn\n", what, bytes);
    if (bytes > kMaxScratchBytes) return nullptr;
    if (bytes > gScratchSize) {
        void* grown = std::realloc(gScratch, bytes);
        if (!grown) return nullptr;
        gScratch = static_cast<uint8_t*>(grown);
        gScratchSize = bytes;
    }
    return gScratch;
}

uint64_t UniformSize() {
    const ShaderProgram* program = GetRenderState()->shader;
    return program ? program->uniformSize : 0;
}

bool HasRoom(const StagingBuffer* buffer, uint64_t bytes) { return !buffer || buffer->remaining >= bytes; }

// Room for the next batch's vertices, indices and uniform block in the staging buffers in use; when
// one is short the frame so far is submitted, which starts fresh staging buffers.
bool StagingHasRoom(uint64_t vertexBytes, uint64_t indexBytes) {
    return HasRoom(gBatch.vertexStaging, vertexBytes) && HasRoom(gBatch.indexStaging, indexBytes) &&
           HasRoom(gBatch.uniformStaging, UniformSize());
}

uint8_t* Reserve(StagingBuffer*& current, StagingKind kind, uint64_t bytes) {
    if (!current) current = AcquireStagingBuffer(GetStagingPool(kind), bytes);
    if (!current || !current->writePointer || current->remaining < bytes) return nullptr;
    uint8_t* p = current->writePointer + current->cursor;
    current->cursor += bytes;
    current->remaining -= bytes;
    return p;
}

void StartBatch(int32_t type, VertexFormat* format, int32_t texture) {
    SetPrimitiveType(type);
    SetVertexFormat(format);
    gBatch.texture = texture;
}

// The last request that passed the whole join test (or started a batch). While no change bit is
// set, the matrices, viewport and records were not touched and nothing was applied since, the same
// request passes again after the few checks of FastJoin.
struct JoinMemo {
    int32_t type = 0;
    const VertexFormat* format = nullptr;
    int32_t texture = -1;
    uint8_t indexed = 0;
    uint64_t generation = 0;  // 0: no memo
    uint64_t applyCount = 0;
    uint64_t lightEpoch = 0;
};
JoinMemo gMemo;

bool HasNaN(const RenderState& rs, const SamplerStage* stages) {
    if (!(rs.fogStart == rs.fogStart) || !(rs.fogEnd == rs.fogEnd)) return true;
    for (int i = 0; i < kSamplerStageCount; ++i) {
        const SamplerStage& s = stages[i];
        if (!(s.minMip == s.minMip) || !(s.maxMip == s.maxMip) || !(s.mipBias == s.mipBias)) return true;
    }
    return false;
}

// Grows with every memo taken, so that what was worked out from one memo is not taken for another.
uint64_t gMemoSerial = 0;

void Remember(int32_t type, const VertexFormat* format, int32_t texture, bool indexed) {
    gMemoSerial += 1;
    // A NaN never equals its applied copy, so a state holding one never takes the quick test.
    if (HasNaN(*GetRenderState(), GetSamplerStage(0))) {
        gMemo = JoinMemo{};
        return;
    }
    gMemo = JoinMemo{type, format, texture, uint8_t(indexed), GetStateGeneration(), GetApplyCount(), GetLightEpoch()};
}

// The records the quick test reads live for the process at fixed addresses.
struct StateView {
    const RenderState* state = GetRenderState();
    const SamplerStage* stages = GetSamplerStage(0);  // the eight records lie one after another
    const AppliedState* applied = GetAppliedState();
    const float* viewport = GetViewport()->viewport;
    const int32_t* targets = GetRequestedTargets();
    const uint64_t* generation = StateGenerationCounter();
    const uint64_t* applyCount = ApplyCounter();
    VertexFormat* const* defaultFormat = DefaultVertexFormatSlot();
    const uint64_t* lightEpoch = LightEpochCounter();
    const uint8_t* lightsChanged = &GetLightState()->changed;
    const uint64_t* uniformSerial = UniformQueueSerial();
};

const StateView& MakeView() {
    static const StateView view;
    return view;
}

const StateView* gView = nullptr;

// Read on every request: a plain pointer test rather than a call through the static's guard.
inline const StateView& View() {
    if (!gView) gView = &MakeView();
    return *gView;
}

// No change bit set since the memo: the fields are what they were then (writers set the bits).
bool NothingChanged(const StateView& v) {
    uint32_t bits;
    std::memcpy(&bits, v.state->changed, 4);
    for (int i = 0; i < kSamplerStageCount; ++i) bits |= uint32_t(v.stages[i].changed[0] | v.stages[i].changed[1]);
    return bits == 0;
}

inline bool FastJoin(int32_t type, const VertexFormat* format, int32_t texture, bool indexed) {
    const StateView& v = View();
    if (gMemo.generation != *v.generation || gMemo.applyCount != *v.applyCount || gMemo.type != type ||
        gMemo.format != format || gMemo.texture != texture || gMemo.indexed != uint8_t(indexed) ||
        type == kPrimLineStrip || type == kPrimTriangleStrip || gBatch.indexed != uint8_t(indexed))
        return false;
    if (!NothingChanged(v)) return false;
    for (int i = 0; i < 4; ++i)
        if (!(v.viewport[i] == v.applied->viewport[i])) return false;
    for (int i = 0; i < 5; ++i)
        if (v.targets[i] != v.applied->targets[i]) return false;
    return UniformQueueEmpty() && LightsQuietSince(gMemo.lightEpoch);
}

}  // namespace

PendingBatch* GetPendingBatch() { return &gBatch; }

bool CanAppendToBatch(int32_t type, const VertexFormat* format, int32_t texture, bool indexed) {
    const AppliedState* applied = GetAppliedState();
    if (!applied->valid) return true;
    if (FastJoin(type, format, texture, indexed)) return true;
    const RenderState& a = applied->state;
    const RenderState& c = *GetRenderState();
    if (type != a.primType) return false;
    if (type == kPrimLineStrip || type == kPrimTriangleStrip) return false;
    if (format != c.vertexFormat && (!format || !c.vertexFormat || !format->Equals(*c.vertexFormat))) return false;
    if (texture != applied->texture) return false;
    if (static_cast<uint8_t>(indexed) != gBatch.indexed) return false;
    // Every field but the change flags and the cull mode; floats with ordered equality.
    if (c.vertexFormat != a.vertexFormat || c.blendOp != a.blendOp || c.srcBlend != a.srcBlend ||
        c.destBlend != a.destBlend || c.blendOpAlpha != a.blendOpAlpha || c.srcBlendAlpha != a.srcBlendAlpha ||
        c.destBlendAlpha != a.destBlendAlpha || c.blendEnable != a.blendEnable || c.primType != a.primType ||
        c.shader != a.shader || c.stencilRef != a.stencilRef || c.stencilEnable != a.stencilEnable ||
        c.stencilFunc != a.stencilFunc || c.stencilPassOp != a.stencilPassOp || c.stencilFailOp != a.stencilFailOp ||
        c.stencilDepthFailOp != a.stencilDepthFailOp || c.stencilReadMask != a.stencilReadMask ||
        c.stencilWriteMask != a.stencilWriteMask || c.colourWriteMask != a.colourWriteMask ||
        c.depthWriteEnable != a.depthWriteEnable || c.depthTestEnable != a.depthTestEnable ||
        c.depthFunc != a.depthFunc || c.alphaRef != a.alphaRef || c.alphaFunc != a.alphaFunc ||
        c.alphaTestEnable != a.alphaTestEnable || c.fogEnable != a.fogEnable || c.fogColour != a.fogColour ||
        !(c.fogStart == a.fogStart) || !(c.fogEnd == a.fogEnd))
        return false;
    for (int i = 0; i < kSamplerStageCount; ++i) {
        const SamplerStage& s = *GetSamplerStage(i);
        const SamplerStage& t = applied->stages[i];
        if (s.addressU != t.addressU || s.addressV != t.addressV || s.magFilter != t.magFilter ||
            s.minFilter != t.minFilter || s.maxAniso != t.maxAniso || s.mipEnable != t.mipEnable ||
            s.mipFilter != t.mipFilter || !(s.minMip == t.minMip) || !(s.maxMip == t.maxMip) ||
            !(s.mipBias == t.mipBias) || s.texture != t.texture)
            return false;
    }
    if (std::memcmp(GetMatrices(), applied->matrices, sizeof(applied->matrices)) != 0) return false;
    const float* v = GetViewport()->viewport;
    for (int i = 0; i < 4; ++i)
        if (!(v[i] == applied->viewport[i])) return false;
    const int32_t* targets = GetRequestedTargets();
    for (int i = 0; i < 5; ++i)
        if (targets[i] != applied->targets[i]) return false;
    if (!UniformQueueEmpty()) return false;
    if (LightingUniformsChanged()) return false;
    Remember(type, format, texture, indexed);
    return true;
}

void* AllocVerticesFormat(int32_t type, VertexFormat* format, int32_t texture, uint32_t count) {
    if (type == kPrimTriangleFan) return AllocFanVertices(format, texture, count);
    if (!format) return nullptr;
    uint64_t bytes = static_cast<uint64_t>(format->stride) * count;
    if (bytes > GetStagingPool(StagingKind::Vertex).chunkSize) return Scratch(bytes, "A vertex request");

    bool join = false;
    if (gBatch.vertexCount != 0) {
        if (HasRoom(gBatch.vertexStaging, bytes) && CanAppendToBatch(type, format, texture, false))
            join = true;
        else
            FlushBatch(!StagingHasRoom(bytes, 0));
    } else if (!StagingHasRoom(bytes, 0)) {
        FlushBatch(true);  // nothing pending: ends the pass and submits
    }
    if (join) {
        // The join test found the same type and an equal format in the state.
        if (GetRenderState()->vertexFormat != format) SetVertexFormat(format);
        gBatch.texture = texture;
        gBatch.vertexCount += count;
    } else {
        StartBatch(type, format, texture);
        gBatch.vertexCount = count;
        gBatch.indexCount = 0;
        ApplyDrawState();
        Remember(type, format, texture, false);
    }
    gBatch.indexed = 0;
    uint8_t* p = Reserve(gBatch.vertexStaging, StagingKind::Vertex, bytes);
    if (!p) {
        gBatch.vertexCount -= count;
        return Scratch(bytes, "A vertex request");
    }
    return p;
}

void* AllocVertices(int32_t type, int32_t texture, uint32_t count) {
    return AllocVerticesFormat(type, GetDefaultVertexFormat(), texture, count);
}

void* AllocFanVertices(VertexFormat* format, int32_t texture, uint32_t n) {
    if (!format) return nullptr;
    uint64_t bytes = static_cast<uint64_t>(format->stride) * n;
    uint64_t indices = n >= 3 ? 3 * (static_cast<uint64_t>(n) - 2) : 0;
    uint64_t indexBytes = 2 * indices;
    if (bytes > GetStagingPool(StagingKind::Vertex).chunkSize ||
        indexBytes + kIndexPadBytes > GetStagingPool(StagingKind::Index).chunkSize || n > kMaxIndexedVertices)
        return Scratch(bytes, "A fan");

    bool join = false;
    if (gBatch.vertexCount != 0) {
        bool room = StagingHasRoom(bytes, indexBytes + kIndexPadBytes);
        // 16-bit indices: a fan that would reach past vertex 65535 of the batch starts a new one.
        bool fits = gBatch.vertexCount + n <= kMaxIndexedVertices;
        if (room && fits && CanAppendToBatch(kPrimTriangleFan, format, texture, true))
            join = true;
        else
            FlushBatch(!room);
    } else if (!StagingHasRoom(bytes, indexBytes + kIndexPadBytes)) {
        FlushBatch(true);
    }
    StartBatch(kPrimTriangleFan, format, texture);
    if (!join) gBatch.vertexCount = gBatch.indexCount = 0;
    uint64_t base = gBatch.vertexCount;
    gBatch.indexCount += indices;
    gBatch.vertexCount += n;
    gBatch.indexed = 1;
    if (!join) {
        ApplyDrawState();
        Remember(kPrimTriangleFan, format, texture, true);
    }

    if (!gBatch.indexStaging) gBatch.indexStaging = AcquireStagingBuffer(GetStagingPool(StagingKind::Index), indexBytes + kIndexPadBytes);
    uint8_t* ip = Reserve(gBatch.indexStaging, StagingKind::Index, indexBytes);
    uint8_t* vp = ip ? Reserve(gBatch.vertexStaging, StagingKind::Vertex, bytes) : nullptr;
    if (!vp) {
        gBatch.vertexCount -= n;
        gBatch.indexCount -= indices;
        return Scratch(bytes, "A fan");
    }
    uint16_t* out = reinterpret_cast<uint16_t*>(ip);
    for (uint64_t k = 1; k + 1 < n; ++k) {
        *out++ = static_cast<uint16_t>(base);
        *out++ = static_cast<uint16_t>(base + k);
        *out++ = static_cast<uint16_t>(base + k + 1);
    }
    return vp;
}

uint64_t ReturnUnusedVertices(uint32_t count) {
    const VertexFormat* format = GetRenderState()->vertexFormat;
    StagingBuffer* staging = gBatch.vertexStaging;
    if (!format || !staging) return 0;
    // Never give back more than the batch holds.
    uint64_t n = count < gBatch.vertexCount ? count : gBatch.vertexCount;
    uint64_t bytes = n * static_cast<uint64_t>(format->stride);
    if (bytes > staging->cursor) return 0;
    staging->cursor -= bytes;
    staging->remaining += bytes;
    gBatch.vertexCount -= n;
    return bytes;
}

namespace {

// A run of quads that joined through the quick test: while the memo, the counters and the staging
// buffer are those the test passed with, no change bit is set, the targets are the applied ones, no
// uniform write was queued and the lights were not written, the next quad of the same texture would
// pass it again. What the run rests on is checked per quad; the rest (the format, the viewport,
// which only SetViewport writes, growing the generation; the lights' upload, which only the draw
// state's application changes) cannot have changed without one of those.
struct QuadRun {
    uint64_t memoSerial = 0;  // 0: no run
    uint64_t generation = 0, applyCount = 0, lightEpoch = 0, uniformSerial = 0;
    const StagingBuffer* staging = nullptr;
    int32_t texture = -1;
};
QuadRun gRun;

// The five target ids against the applied ones, as two 8-byte and one 4-byte word each (a library
// memcmp would be a call on the run's path).
inline bool TargetsApplied(const StateView& v) {
    uint64_t a[2], b[2];
    uint32_t a4, b4;
    std::memcpy(a, v.targets, 8 * 2);
    std::memcpy(&a4, v.targets + 4, 4);
    std::memcpy(b, v.applied->targets, 8 * 2);
    std::memcpy(&b4, v.applied->targets + 4, 4);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a4 ^ b4)) == 0;
}

// NothingChanged unrolled, a 16-bit read a stage: it runs for every quad.
inline bool NoChangeBits(const StateView& v) {
    uint32_t bits;
    std::memcpy(&bits, v.state->changed, 4);
#pragma GCC unroll 8
    for (int i = 0; i < kSamplerStageCount; ++i) {
        uint16_t stage;
        std::memcpy(&stage, v.stages[i].changed, 2);
        bits |= stage;
    }
    return bits == 0;
}

inline bool RunGoesOn(const StateView& v, const StagingBuffer* staging, int32_t texture) {
    return gRun.memoSerial == gMemoSerial && gRun.texture == texture && gRun.staging == staging &&
           gRun.generation == *v.generation && gRun.applyCount == *v.applyCount &&
           gRun.lightEpoch == *v.lightEpoch && gRun.uniformSerial == *v.uniformSerial && *v.lightsChanged == 0 &&
           v.applied->valid && NoChangeBits(v) && TargetsApplied(v);
}

constexpr uint64_t kQuadBytes = 6 * kDefaultVertexStride;

// The pending batch's staging buffer when six more vertices fit in it and could join the batch.
inline StagingBuffer* QuadStaging() {
    StagingBuffer* staging = gBatch.vertexStaging;
    if (gBatch.vertexCount == 0 || gBatch.indexed || !staging || staging->remaining < kQuadBytes ||
        !staging->writePointer)
        return nullptr;
    return staging;
}

inline uint8_t* TakeQuad(StagingBuffer* staging, int32_t texture) {
    gBatch.texture = texture;
    gBatch.vertexCount += 6;
    uint8_t* p = staging->writePointer + staging->cursor;
    staging->cursor += kQuadBytes;
    staging->remaining -= kQuadBytes;
    return p;
}

// Six vertices of the default format joining the pending batch, when the request repeats the one
// before with nothing changed since: the join test of AllocVerticesFormat without leaving this file.
// A quad that passes it starts a run that the next quads continue on RunGoesOn alone.
uint8_t* JoinQuad(int32_t texture) {
    StagingBuffer* staging = QuadStaging();
    if (!staging) return nullptr;
    const StateView& v = View();
    if (!RunGoesOn(v, staging, texture)) {
        VertexFormat* format = *v.defaultFormat;
        if (!format || format->stride != static_cast<int32_t>(kDefaultVertexStride) ||
            v.state->vertexFormat != format || !v.applied->valid ||
            !FastJoin(kPrimTriangleList, format, texture, false))
            return nullptr;
        gRun = QuadRun{gMemoSerial, *v.generation, *v.applyCount, *v.lightEpoch, *v.uniformSerial, staging, texture};
    }
    return TakeQuad(staging, texture);
}

}  // namespace

namespace {

#if defined(__SSE2__)
inline float Bits(uint32_t c) {
    float f;
    std::memcpy(&f, &c, 4);
    return f;
}
// One 16-byte block of four fields: the compiler builds it from pairs it shares between blocks.
inline void Store(uint8_t* out, float a, float b, float c, float d) {
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_setr_ps(a, b, c, d));
}
#endif

// The six vertices of a quad, 144 bytes. The six 24-byte vertices are nine 16-byte blocks built in
// registers: a store per block instead of one per field, which is what held a quad's cost to the
// store unit's rate. The colours travel as floats only bit for bit (no arithmetic touches them).
inline void WriteQuad(uint8_t* out, QuadPoint p1, QuadPoint p2, QuadPoint p3, QuadPoint p4, float z, float u0,
                      float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
#if defined(__SSE2__)
    const float f1 = Bits(c1), f2 = Bits(c2), f3 = Bits(c3), f4 = Bits(c4);
    Store(out, p1.x, p1.y, z, u0);         // P1: x y z u
    Store(out + 16, v0, f1, p2.x, p2.y);   // P1: v colour, P2: x y
    Store(out + 32, z, u1, v0, f2);        // P2: z u v colour
    Store(out + 48, p3.x, p3.y, z, u1);    // P3
    Store(out + 64, v1, f4, p3.x, p3.y);   // P3, P3 again
    Store(out + 80, z, u1, v1, f4);
    Store(out + 96, p4.x, p4.y, z, u0);    // P4
    Store(out + 112, v1, f3, p1.x, p1.y);  // P4, P1 again
    Store(out + 128, z, u0, v0, f1);
#else
    constexpr uint32_t s = kDefaultVertexStride;
    StoreDefaultVertex(out, p1.x, p1.y, z, u0, v0, c1);
    StoreDefaultVertex(out + s, p2.x, p2.y, z, u1, v0, c2);
    StoreDefaultVertex(out + 2 * s, p3.x, p3.y, z, u1, v1, c4);
    StoreDefaultVertex(out + 3 * s, p3.x, p3.y, z, u1, v1, c4);
    StoreDefaultVertex(out + 4 * s, p4.x, p4.y, z, u0, v1, c3);
    StoreDefaultVertex(out + 5 * s, p1.x, p1.y, z, u0, v0, c1);
#endif
}

// A quad that does not continue the run: the whole join test, else a batch of its own. Kept out of
// line so that the run's path makes no call, and holds the quad's numbers in registers throughout.
[[gnu::noinline]] void EmitQuadSlow(int32_t texture, QuadPoint p1, QuadPoint p2, QuadPoint p3, QuadPoint p4, float u0,
                                    float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    const float z = gDrawDepth;
    uint8_t* out = JoinQuad(texture);
    if (!out) out = static_cast<uint8_t*>(AllocVerticesFormat(kPrimTriangleList, GetDefaultVertexFormat(), texture, 6));
    if (!out) return;
    if (gCornerIds) MarkCornerIds(c1, c2, c3, c4);
    WriteQuad(out, p1, p2, p3, p4, z, u0, v0, u1, v1, c1, c2, c3, c4);
}

}  // namespace

void EmitQuadVertices(int32_t texture, QuadPoint p1, QuadPoint p2, QuadPoint p3, QuadPoint p4, float u0, float v0,
                      float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    StagingBuffer* staging = QuadStaging();
    if (!staging || gCornerIds || !gView || !RunGoesOn(*gView, staging, texture))
        return EmitQuadSlow(texture, p1, p2, p3, p4, u0, v0, u1, v1, c1, c2, c3, c4);
    WriteQuad(TakeQuad(staging, texture), p1, p2, p3, p4, gDrawDepth, u0, v0, u1, v1, c1, c2, c3, c4);
}

void DrawTexturedQuad(int32_t texture, float x1, float y1, float x2, float y2, float u0, float v0, float u1, float v1,
                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    EmitQuadVertices(texture, {x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, u0, v0, u1, v1, c1, c2, c3, c4);
}

float GetDrawDepth() { return gDrawDepth; }

float SetDrawDepth(float z) {
    if (z < -16000.0f) z = -16000.0f;
    if (z > 16000.0f) z = 16000.0f;
    gDrawDepth = z;
    return gDrawDepth;
}

void StoreDrawDepth(float z) { gDrawDepth = z; }

bool GetCornerIdFlag() { return gCornerIds; }
void SetCornerIdFlag(bool on) { gCornerIds = on; }

void MarkCornerIds(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3) {
    c0 &= ~0x00010001u;
    c1 = (c1 | 0x1u) & ~0x10000u;
    c2 |= 0x00010001u;
    c3 = (c3 & ~0x1u) | 0x10000u;
}

}  // namespace tw
