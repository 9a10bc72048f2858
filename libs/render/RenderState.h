// The process-wide draw state: the render-state record, eight sampler stages, the five matrices, the
// viewport and scissor, and their stacks. Codes are the script's numeric constants; the pipeline and
// sampler caches translate them into device values. Setters compare before they store and set a
// change bit; nothing reaches the GPU until a batch starts (ApplyDrawState).
#pragma once

#include <cstdint>

#include "render/Matrix.h"

namespace tw {

struct VertexFormat;
struct ShaderProgram;

constexpr int32_t kSamplerStageCount = 8;

// Primitive types (pr_*).
constexpr int32_t kPrimPointList = 1;
constexpr int32_t kPrimLineList = 2;
constexpr int32_t kPrimLineStrip = 3;
constexpr int32_t kPrimTriangleList = 4;
constexpr int32_t kPrimTriangleStrip = 5;
constexpr int32_t kPrimTriangleFan = 6;

struct RenderState {
    VertexFormat* vertexFormat = nullptr;  // change byte 1, 0x04
    int32_t blendOp = 0;                   // 0:0x02
    int32_t srcBlend = 4;                  // 0:0x08
    int32_t destBlend = 5;                 // 0:0x10
    int32_t blendOpAlpha = 0;              // 0:0x04
    int32_t srcBlendAlpha = 4;             // 0:0x20
    int32_t destBlendAlpha = 5;            // 0:0x40
    uint8_t blendEnable = 1;               // 0:0x80
    int32_t primType = kPrimTriangleList;  // 1:0x01
    ShaderProgram* shader = nullptr;       // 1:0x02
    int32_t stencilRef = 0;                // 1:0x08
    uint8_t stencilEnable = 0;             // 1:0x40
    int32_t stencilFunc = 8;               // 1:0x80
    int32_t stencilPassOp = 1;             // 2:0x04
    int32_t stencilFailOp = 1;             // 2:0x01
    int32_t stencilDepthFailOp = 1;        // 2:0x02
    uint32_t stencilReadMask = 0xFFFFFFFFu;   // 1:0x20
    uint32_t stencilWriteMask = 0xFFFFFFFFu;  // 1:0x10
    int32_t cullMode = 2;                  // 2:0x10
    int32_t colourWriteMask = 15;          // 2:0x08
    uint8_t depthWriteEnable = 1;          // 2:0x20
    uint8_t depthTestEnable = 0;           // 2:0x40
    int32_t depthFunc = 4;                 // 2:0x80
    uint32_t alphaRef = 0;                 // 3:0x01
    int32_t alphaFunc = 5;                 // 3:0x02
    uint8_t alphaTestEnable = 1;           // 3:0x04
    uint8_t fogEnable = 0;                 // 3:0x80
    uint32_t fogColour = 0;                // 3:0x80
    float fogStart = 0.0f;                 // 3:0x80
    float fogEnd = 1.0f;                   // 3:0x80
    uint8_t changed[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};

struct SamplerStage {
    int32_t stageIndex = 0;
    int32_t addressU = 0;       // 0 repeat, other clamp to edge
    int32_t addressV = 0;
    int32_t magFilter = 1;      // 0 nearest, other linear
    int32_t minFilter = 1;
    int32_t maxAniso = 1;
    int32_t mipEnable = 2;      // mip_off 0, mip_on 1, mip_markedonly 2
    int32_t mipFilter = 1;
    float minMip = 0.0f;
    float maxMip = 16.0f;
    float mipBias = 0.0f;
    int32_t texture = -1;       // GPU texture id, -1 none
    uint8_t changed[2] = {0xFF, 0xFF};
};

constexpr int32_t kMatrixView = 0;
constexpr int32_t kMatrixProjection = 1;
constexpr int32_t kMatrixWorld = 2;
constexpr int32_t kMatrixWorldView = 3;
constexpr int32_t kMatrixWorldViewProjection = 4;

// Viewport x, y, width, height, then scissor x, y, width, height.
struct ViewportRecord {
    float viewport[4];
    float scissor[4];
};

// A stage record with the defaults and its own index.
SamplerStage MakeDefaultSamplerStage(int32_t index);

RenderState* GetRenderState();
RenderState* GetDefaultRenderState();
SamplerStage* GetSamplerStage(int stage);         // 0..7
SamplerStage* GetDefaultSamplerStage(int stage);  // 0..7

void SetVertexFormat(VertexFormat* format);
void SetPrimitiveType(int32_t type);
void SetBlendEquation(int32_t op);
void SetBlendEquationSeparate(int32_t colourOp, int32_t alphaOp);
void SetBlendEquationAlpha(int32_t op);
void SetSrcBlend(int32_t factor);
void SetDestBlend(int32_t factor);
void SetSrcBlendSeparate(int32_t colourFactor, int32_t alphaFactor);
void SetDestBlendSeparate(int32_t colourFactor, int32_t alphaFactor);
void SetSrcBlendAlpha(int32_t factor);
void SetDestBlendAlpha(int32_t factor);
void SetBlendEnable(int32_t flag);
void SetShader(ShaderProgram* program);  // null selects the default program
void SetStencilRef(int32_t value);
void SetStencilReadMask(uint32_t mask);
void SetStencilWriteMask(uint32_t mask);
void SetStencilEnable(int32_t flag);
void SetStencilFunc(int32_t func);
void SetStencilPassOp(int32_t op);
void SetStencilFailOp(int32_t op);
void SetStencilDepthFailOp(int32_t op);
void SetColourWriteMask(int32_t mask);
void SetCullMode(int32_t mode);
void SetZWriteEnable(int32_t flag);
void SetZTestEnable(int32_t flag);
void SetZFunc(int32_t func);
void SetAlphaRef(uint32_t ref);
void SetAlphaFunc(int32_t func);
void SetAlphaTestEnable(int32_t flag);
void SetFogEnable(int32_t flag);
void SetFogColour(uint32_t colour);
void SetFogStart(float start);  // a NaN always counts as a change
void SetFogEnd(float end);

void SetSamplerAddressU(int stage, int32_t value);
void SetSamplerAddressV(int stage, int32_t value);
void SetSamplerMagFilter(int stage, int32_t value);
void SetSamplerMinFilter(int stage, int32_t value);
void SetSamplerMaxAniso(int stage, int32_t value);
void SetSamplerMipEnable(int stage, int32_t value);
void SetSamplerMipFilter(int stage, int32_t value);
void SetSamplerMinMip(int stage, float value);  // a NaN always counts as a change
void SetSamplerMaxMip(int stage, float value);
void SetSamplerMipBias(int stage, float value);
void SetStageTexture(int stage, int32_t textureId);

void GpuPushState();
bool GpuPopState();  // the vertex format of the pending batch survives the pop
void PushSamplerStates();
void PopSamplerStates();

// Kind 0 view, 1 projection, 2 world; other kinds do nothing. Derived matrices are recomputed.
void SetMatrix(int kind, const float* m);
// Each non-null argument replaces its matrix.
void SetMatrices(const float* world, const float* view, const float* projection);
void GetMatrix(int kind, float* out);  // kind 0..4
const Matrix4* GetMatrices();          // the five, in kind order

void SetViewArea(float x, float y, float width, float height, float angleDegrees);
ViewportRecord* GetViewport();
void SetViewport(float x, float y, float width, float height);
void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
int32_t GetProjectionSign();
void SetProjectionSign(int32_t sign);

// The camera manager listens to SetViewArea to keep the room's visible rectangle.
using ViewAreaListener = void (*)(float x, float y, float width, float height, float angle);
void SetViewAreaListener(ViewAreaListener listener);

// Start-up of the draw state: makes the default format and program, sets every stage's filters from
// the pixel-interpolation option, copies the defaults over the current records, identity matrices,
// and the viewport.
void InitRenderDefaults(float x, float y, float width, float height, bool interpolate);

// Grows whenever matrices, the viewport or whole records (pops, start-up) change: together with the
// change bits it tells the batch that nothing was touched since its last full join test.
uint64_t GetStateGeneration();
// The counter itself, for the batcher's per-request check.
const uint64_t* StateGenerationCounter();

// Back to the state of static initialisation (records, stacks, matrices, sign); for start-up and tests.
void ResetRenderState();

}  // namespace tw
