/*
 * Keeps one StateStore for the whole process and reports its changes in two ways. Setters for
 * single fields write the current record or a sampler stage and raise a bit in its changed bytes,
 * but only when the value differs. Matrix and viewport updates, pops, start-up and reset move the
 * generation counter instead, because no single bit describes them. InitRenderDefaults must run
 * before drawing, since until then the records hold no vertex format or shader. SetScissor is the
 * exception that acts at once, flushing the batch and opening a new pass.
 */
#include "render/RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "render/DefaultProgram.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/RenderTargets.h"

namespace tw {


// The record starts with no texture and with all change bits set, so a fresh stage counts as
// wholly changed.
SamplerStage MakeDefaultSamplerStage(int32_t index) {
    SamplerStage s;
    s.stageIndex = index;
    return s;
}

namespace {

// Current records sit beside the defaults they are started from. Each stack holds full copies, so
// a pop needs nothing but the saved record.
struct StateStore {
    RenderState current;
    RenderState defaults;
    SamplerStage stages[kSamplerStageCount];
    SamplerStage defaultStages[kSamplerStageCount];
    // Indexed by the kMatrix constants: view, projection and world are inputs, the last two are
    // products kept up to date by RecomputeDerived.
    Matrix4 matrices[5];
    ViewportRecord viewport;
    int32_t projectionSign = 1;
    std::deque<RenderState> stateStack;
    std::deque<SamplerStage> samplerStack;
    ViewAreaListener viewAreaListener = nullptr;

    // Runs during static initialisation, so the getters give identity matrices and default records
    // even before InitRenderDefaults.
    StateStore() { Reset(); }

    // Leaves the generation and the view-area listener alone; ResetRenderState moves the
    // generation itself.
    void Reset() {
        current = RenderState{};
        defaults = RenderState{};
        for (int i = 0; i < kSamplerStageCount; ++i) {
            stages[i] = MakeDefaultSamplerStage(i);
            defaultStages[i] = MakeDefaultSamplerStage(i);
        }
        for (Matrix4& m : matrices) Matrix_Identity(m);
        std::memset(&viewport, 0, sizeof(viewport));
        projectionSign = 1;
        stateStack.clear();
        samplerStack.clear();
    }
};

StateStore gStore;
uint64_t gGeneration = 1;

inline StateStore& Store() { return gStore; }
// The counter only grows, so a remembered value that still matches proves that no such change
// happened in between.
inline void Touch() { gGeneration += 1; }

// Bits are only added, never cleared. Going from 0 to 1 and back to 0 leaves the bit set although
// the value is what it was.
template <typename T>
void SetField(T& field, T value, uint8_t& flags, uint8_t bit) {
    if (field == value) return;
    field = value;
    flags |= bit;
}

// Floats: an unordered comparison (a NaN on either side) counts as a change.
void SetFloatField(float& field, float value, uint8_t& flags, uint8_t bit) {
    // Negative zero equals zero here, so a change of only that sign is neither stored nor flagged.
    if (field == value) return;
    field = value;
    flags |= bit;
}

// Only the low byte counts: 256 becomes 0 and so disables, -1 becomes 255. Values are not reduced
// to 0 or 1, so going from 1 to 2 still registers as a change.
uint8_t LowByte(int32_t flag) { return static_cast<uint8_t>(flag & 0xFF); }

RenderState& Cur() { return Store().current; }

// Null outside 0 to 7, which turns the stage setters into no-ops for a bad index.
SamplerStage* Stage(int stage) {
    if (stage < 0 || stage >= kSamplerStageCount) return nullptr;
    return &Store().stages[stage];
}

// Must follow every write to an input matrix. World-view is finished first because the full
// product starts from a copy of it; each product is built in place in its own slot, leaving the
// inputs intact.
void RecomputeDerived() {
    Touch();
    Matrix4* m = Store().matrices;
    m[kMatrixWorldView] = m[kMatrixWorld];
    Matrix_Multiply(m[kMatrixWorldView], m[kMatrixView]);
    m[kMatrixWorldViewProjection] = m[kMatrixWorldView];
    Matrix_Multiply(m[kMatrixWorldViewProjection], m[kMatrixProjection]);
}

}  // namespace

// Writing through this pointer raises no change bit and does not move the generation, unlike the
// setters.
RenderState* GetRenderState() { return &Store().current; }
RenderState* GetDefaultRenderState() { return &Store().defaults; }
SamplerStage* GetSamplerStage(int stage) { return Stage(stage); }
SamplerStage* GetDefaultSamplerStage(int stage) {
    if (stage < 0 || stage >= kSamplerStageCount) return nullptr;
    return &Store().defaultStages[stage];
}

// Formats are compared by address, so two equal formats at different addresses count as a change.
void SetVertexFormat(VertexFormat* format) { SetField(Cur().vertexFormat, format, Cur().changed[1], 0x04); }
void SetPrimitiveType(int32_t type) { SetField(Cur().primType, type, Cur().changed[1], 0x01); }

// Sets colour and alpha together, so it overwrites an earlier SetBlendEquationAlpha; a separate
// alpha operation has to be set afterwards. SetSrcBlend and SetDestBlend behave the same way.
void SetBlendEquation(int32_t op) {
    SetField(Cur().blendOp, op, Cur().changed[0], 0x02);
    SetField(Cur().blendOpAlpha, op, Cur().changed[0], 0x04);
}
void SetBlendEquationSeparate(int32_t colourOp, int32_t alphaOp) {
    SetField(Cur().blendOp, colourOp, Cur().changed[0], 0x02);
    SetField(Cur().blendOpAlpha, alphaOp, Cur().changed[0], 0x04);
}
void SetBlendEquationAlpha(int32_t op) { SetField(Cur().blendOpAlpha, op, Cur().changed[0], 0x04); }
void SetSrcBlend(int32_t factor) {
    SetField(Cur().srcBlend, factor, Cur().changed[0], 0x08);
    SetField(Cur().srcBlendAlpha, factor, Cur().changed[0], 0x20);
}
void SetDestBlend(int32_t factor) {
    SetField(Cur().destBlend, factor, Cur().changed[0], 0x10);
    SetField(Cur().destBlendAlpha, factor, Cur().changed[0], 0x40);
}
void SetSrcBlendSeparate(int32_t colourFactor, int32_t alphaFactor) {
    SetField(Cur().srcBlend, colourFactor, Cur().changed[0], 0x08);
    SetField(Cur().srcBlendAlpha, alphaFactor, Cur().changed[0], 0x20);
}
void SetDestBlendSeparate(int32_t colourFactor, int32_t alphaFactor) {
    SetField(Cur().destBlend, colourFactor, Cur().changed[0], 0x10);
    SetField(Cur().destBlendAlpha, alphaFactor, Cur().changed[0], 0x40);
}
void SetSrcBlendAlpha(int32_t factor) { SetField(Cur().srcBlendAlpha, factor, Cur().changed[0], 0x20); }
void SetDestBlendAlpha(int32_t factor) { SetField(Cur().destBlendAlpha, factor, Cur().changed[0], 0x40); }
void SetBlendEnable(int32_t flag) { SetField(Cur().blendEnable, LowByte(flag), Cur().changed[0], 0x80); }

void SetShader(ShaderProgram* program) {
    // Replaced before the comparison, so passing null while the default program is current changes
    // nothing.
    if (!program) program = GetDefaultShader();
    SetField(Cur().shader, program, Cur().changed[1], 0x02);
}

void SetStencilRef(int32_t value) { SetField(Cur().stencilRef, value, Cur().changed[1], 0x08); }
void SetStencilReadMask(uint32_t mask) { SetField(Cur().stencilReadMask, mask, Cur().changed[1], 0x20); }
void SetStencilWriteMask(uint32_t mask) { SetField(Cur().stencilWriteMask, mask, Cur().changed[1], 0x10); }
void SetStencilEnable(int32_t flag) { SetField(Cur().stencilEnable, LowByte(flag), Cur().changed[1], 0x40); }
void SetStencilFunc(int32_t func) { SetField(Cur().stencilFunc, func, Cur().changed[1], 0x80); }
void SetStencilPassOp(int32_t op) { SetField(Cur().stencilPassOp, op, Cur().changed[2], 0x04); }
void SetStencilFailOp(int32_t op) { SetField(Cur().stencilFailOp, op, Cur().changed[2], 0x01); }
void SetStencilDepthFailOp(int32_t op) { SetField(Cur().stencilDepthFailOp, op, Cur().changed[2], 0x02); }
void SetColourWriteMask(int32_t mask) { SetField(Cur().colourWriteMask, mask, Cur().changed[2], 0x08); }
void SetCullMode(int32_t mode) { SetField(Cur().cullMode, mode, Cur().changed[2], 0x10); }
void SetZWriteEnable(int32_t flag) { SetField(Cur().depthWriteEnable, LowByte(flag), Cur().changed[2], 0x20); }
void SetZTestEnable(int32_t flag) { SetField(Cur().depthTestEnable, LowByte(flag), Cur().changed[2], 0x40); }
void SetZFunc(int32_t func) { SetField(Cur().depthFunc, func, Cur().changed[2], 0x80); }
void SetAlphaRef(uint32_t ref) { SetField(Cur().alphaRef, ref, Cur().changed[3], 0x01); }
void SetAlphaFunc(int32_t func) { SetField(Cur().alphaFunc, func, Cur().changed[3], 0x02); }
void SetAlphaTestEnable(int32_t flag) { SetField(Cur().alphaTestEnable, LowByte(flag), Cur().changed[3], 0x04); }
// The four fog fields share one bit, so it tells that fog changed but not which value.
void SetFogEnable(int32_t flag) { SetField(Cur().fogEnable, LowByte(flag), Cur().changed[3], 0x80); }
void SetFogColour(uint32_t colour) { SetField(Cur().fogColour, colour, Cur().changed[3], 0x80); }
void SetFogStart(float start) { SetFloatField(Cur().fogStart, start, Cur().changed[3], 0x80); }
void SetFogEnd(float end) { SetFloatField(Cur().fogEnd, end, Cur().changed[3], 0x80); }

// Generates one integer setter per sampler field. byte and bit pick the flag in that stage's own
// changed array, not in the render state's.
#define TW_STAGE_SETTER(Name, field, byte, bit)                                  \
    void Name(int stage, int32_t value) {                                        \
        if (SamplerStage* s = Stage(stage)) SetField(s->field, value, s->changed[byte], bit); \
    }
// Byte 0 is fully used: these take 0x01 to 0x40 and the minimum mip takes 0x80. In byte 1 the
// maximum mip has 0x01, the bias 0x02 and the texture 0x04.
TW_STAGE_SETTER(SetSamplerAddressU, addressU, 0, 0x01)
TW_STAGE_SETTER(SetSamplerAddressV, addressV, 0, 0x02)
TW_STAGE_SETTER(SetSamplerMagFilter, magFilter, 0, 0x04)
TW_STAGE_SETTER(SetSamplerMinFilter, minFilter, 0, 0x08)
TW_STAGE_SETTER(SetSamplerMaxAniso, maxAniso, 0, 0x10)
TW_STAGE_SETTER(SetSamplerMipEnable, mipEnable, 0, 0x20)
TW_STAGE_SETTER(SetSamplerMipFilter, mipFilter, 0, 0x40)
TW_STAGE_SETTER(SetStageTexture, texture, 1, 0x04)
#undef TW_STAGE_SETTER

void SetSamplerMinMip(int stage, float value) {
    if (SamplerStage* s = Stage(stage)) SetFloatField(s->minMip, value, s->changed[0], 0x80);
}
void SetSamplerMaxMip(int stage, float value) {
    if (SamplerStage* s = Stage(stage)) SetFloatField(s->maxMip, value, s->changed[1], 0x01);
}
void SetSamplerMipBias(int stage, float value) {
    if (SamplerStage* s = Stage(stage)) SetFloatField(s->mipBias, value, s->changed[1], 0x02);
}

// Saves the render-state record with its change bits; sampler stages, matrices and viewport are
// not part of it.
void GpuPushState() { Store().stateStack.push_back(Store().current); }

// Returns true even when the stack is empty, in which case nothing changes.
bool GpuPopState() {
    StateStore& st = Store();
    if (st.stateStack.empty()) return true;
    VertexFormat* format = st.current.vertexFormat;
    st.current = st.stateStack.back();
    st.stateStack.pop_back();
    // The saved change bits come back too and may hide a difference: if blendOp was 0 with its bit
    // clear, was set to 2 and is then popped, it is 0 with a clear bit again. Only the generation
    // shows that something happened.
    Touch();
    // The format in use before the pop is put back, with its bit raised because it differs from
    // the restored record.
    if (st.current.vertexFormat != format) {
        st.current.vertexFormat = format;
        st.current.changed[1] |= 0x04;
    }
    return true;
}

// Adds eight entries per call, stage 7 on top; PopSamplerStates relies on that order.
void PushSamplerStates() {
    for (int i = 0; i < kSamplerStageCount; ++i) Store().samplerStack.push_back(Store().stages[i]);
}

void PopSamplerStates() {
    StateStore& st = Store();
    // Entries come and go in groups of eight, so this is true only for an empty stack, and a pop
    // without a push does nothing.
    if (st.samplerStack.size() < static_cast<size_t>(kSamplerStageCount)) return;
    Touch();
    for (int i = kSamplerStageCount - 1; i >= 0; --i) {
        st.stages[i] = st.samplerStack.back();
        st.samplerStack.pop_back();
    }
}

void SetMatrix(int kind, const float* m) {
    // Only the three input matrices can be set; a derived one would be overwritten by the next
    // recompute.
    if (kind < kMatrixView || kind > kMatrixWorld || !m) return;
    std::memcpy(Store().matrices[kind].m, m, sizeof(Matrix4));
    RecomputeDerived();
}

// Recomputes once for up to three matrices, and moves the generation even when all arguments are
// null.
void SetMatrices(const float* world, const float* view, const float* projection) {
    Matrix4* m = Store().matrices;
    if (world) std::memcpy(m[kMatrixWorld].m, world, sizeof(Matrix4));
    if (view) std::memcpy(m[kMatrixView].m, view, sizeof(Matrix4));
    if (projection) std::memcpy(m[kMatrixProjection].m, projection, sizeof(Matrix4));
    RecomputeDerived();
}

void GetMatrix(int kind, float* out) {
    // An invalid kind leaves out untouched.
    if (kind < 0 || kind > kMatrixWorldViewProjection || !out) return;
    std::memcpy(out, Store().matrices[kind].m, sizeof(Matrix4));
}

const Matrix4* GetMatrices() { return Store().matrices; }

void SetViewArea(float x, float y, float width, float height, float angleDegrees) {
    StateStore& st = Store();
    // The listener gets the arguments as passed, before the matrices change.
    if (st.viewAreaListener) st.viewAreaListener(x, y, width, height, angleDegrees);
    Matrix4* m = st.matrices;
    // The camera looks at the middle of the area, so x 0 and width 640 give 320. The factor turns
    // degrees into radians and reverses the sense: 90 becomes about -1.571.
    Matrix_BuildLookAt2D(m[kMatrixView], x + width * 0.5f, y + height * 0.5f, -16000.0f,
                         angleDegrees * -0.017453292f);
    // The projection sign flips the picture vertically: a height of 480 is passed as -480 with
    // sign 1 and as 480 with sign -1.
    Matrix_BuildOrtho(m[kMatrixProjection], width, -height * static_cast<float>(st.projectionSign), 1.0f, 32000.0f);
    RecomputeDerived();
}

ViewportRecord* GetViewport() { return &Store().viewport; }

// Only records the rectangle and moves the generation; no batch is flushed here.
void SetViewport(float x, float y, float width, float height) {
    Touch();
    float* v = Store().viewport.viewport;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
}

void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Stores the rectangle as requested, before any cutting, so GetViewport returns the caller's
    // numbers even when the function leaves early.
    float* s = Store().viewport.scissor;
    s[0] = static_cast<float>(x);
    s[1] = static_cast<float>(y);
    s[2] = static_cast<float>(width);
    s[3] = static_cast<float>(height);
    // What was drawn before the call keeps the rectangle it was drawn under. The rectangle goes on a
    // pass of the chosen targets: an open pass may still be on those of before a target change.
    FlushBatch(false);
    EndRenderPass();
    EnsureRenderPass();
    WGPURenderPassEncoder pass = GetRenderPass();
    const RenderTarget* target = FindRenderTarget(GetPassTargets().colour[0]);
    if (!pass || !target) return;
    // The device refuses a rectangle reaching outside the attachment (and drops the whole pass), so
    // the rectangle is cut to it; a negative size or one wholly outside leaves nothing to draw.
    const int64_t limitW = target->textureWidth > 0 ? target->textureWidth : target->width;
    // The texture's own size wins when it is known, as it may differ from the target's nominal
    // size.
    const int64_t limitH = target->textureHeight > 0 ? target->textureHeight : target->height;
    // 64-bit sums keep start + size from overflowing. The end is taken before the start is
    // clamped, so the outside part is lost: start -10, size 50, limit 100 gives 0 and 40, while
    // start 120 gives 100 and 0.
    auto cut = [](int64_t start, int64_t size, int64_t limit, uint32_t& outStart, uint32_t& outSize) {
        int64_t end = size > 0 ? start + size : start;
        start = std::clamp<int64_t>(start, 0, limit);
        end = std::clamp<int64_t>(end, start, limit);
        outStart = static_cast<uint32_t>(start);
        outSize = static_cast<uint32_t>(end - start);
    };
    uint32_t sx, sy, sw, sh;
    cut(x, width, limitW, sx, sw);
    cut(y, height, limitH, sy, sh);
    wgpuRenderPassEncoderSetScissorRect(pass, sx, sy, sw, sh);
}

int32_t GetProjectionSign() { return Store().projectionSign; }
// Takes effect at the next SetViewArea; the present projection matrix is not rebuilt.
void SetProjectionSign(int32_t sign) { Store().projectionSign = sign; }
void SetViewAreaListener(ViewAreaListener listener) { Store().viewAreaListener = listener; }

void InitRenderDefaults(float x, float y, float width, float height, bool interpolate) {
    StateStore& st = Store();
    // Has to come first, as the default vertex format and program are fetched below.
    CreateRenderDefaults();
    RenderState& d = st.defaults;
    if (d.vertexFormat != GetDefaultVertexFormat()) {
        d.vertexFormat = GetDefaultVertexFormat();
        d.changed[1] |= 0x04;
    }
    int32_t filter = interpolate ? 1 : 0;
    for (int i = 0; i < kSamplerStageCount; ++i) {
        SamplerStage& s = st.defaultStages[i];
        s.stageIndex = i;
        SetField(s.magFilter, filter, s.changed[0], 0x04);
        SetField(s.minFilter, filter, s.changed[0], 0x08);
        SetField(s.mipFilter, filter, s.changed[0], 0x40);
        // Replaces the whole current stage, so a bound texture or changed address mode is lost as
        // well.
        st.stages[i] = s;
    }
    if (d.shader != GetDefaultShader()) {
        d.shader = GetDefaultShader();
        d.changed[1] |= 0x02;
    }
    Touch();
    // Copied after the format, program and filters are in place, so drawing starts from the
    // completed defaults.
    st.current = d;
    for (Matrix4& m : st.matrices) Matrix_Identity(m);
    RecomputeDerived();
    SetViewport(x, y, width, height);
    // A read-back waiting for its bytes draws the pending batch without ending the frame.
    SetReadbackFlush([] { FlushBatch(false); });
}

uint64_t GetStateGeneration() { return gGeneration; }
// Points at static storage, so it stays valid for the life of the process and can be kept.
const uint64_t* StateGenerationCounter() { return &gGeneration; }

// The listener survives, and the generation moves on instead of restarting, so a value remembered
// earlier cannot match by accident. The default format and program are null again until
// InitRenderDefaults runs.
void ResetRenderState() {
    Touch();
    ViewAreaListener listener = Store().viewAreaListener;
    Store().Reset();
    Store().viewAreaListener = listener;
}

}  // namespace tw
