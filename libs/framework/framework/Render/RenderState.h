// The process-wide draw state: the render-state record, eight sampler stages, the five matrices, the
// viewport and scissor, and their stacks. Setters compare before they store and set a change bit;
// nothing reaches the GPU until a batch starts (ApplyDrawState).
#pragma once

#include <cstdint>

#include "framework/Math/Matrix.h"

namespace tw {

struct VertexFormat;
struct ShaderProgram;

// Codes stored in the state (translated to device values when pipelines and samplers are made).
enum PrimitiveType : int32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

enum MatrixKind : int32_t {
    kMatrixView = 0,
    kMatrixProjection = 1,
    kMatrixWorld = 2,
    kMatrixWorldView = 3,
    kMatrixWorldViewProjection = 4,
};

struct RenderState {
    const VertexFormat* vertexFormat;  // 1:0x04
    int32_t blendOp;                   // 0:0x02
    int32_t srcBlend;                  // 0:0x08
    int32_t destBlend;                 // 0:0x10
    int32_t blendOpAlpha;              // 0:0x04
    int32_t srcBlendAlpha;             // 0:0x20
    int32_t destBlendAlpha;            // 0:0x40
    uint8_t blendEnable;               // 0:0x80
    int32_t primType;                  // 1:0x01
    ShaderProgram* shader;             // 1:0x02
    int32_t stencilRef;                // 1:0x08
    uint8_t stencilEnable;             // 1:0x40
    int32_t stencilFunc;               // 1:0x80
    int32_t stencilPassOp;             // 2:0x04
    int32_t stencilFailOp;             // 2:0x01
    int32_t stencilDepthFailOp;        // 2:0x02
    uint32_t stencilReadMask;          // 1:0x20
    uint32_t stencilWriteMask;         // 1:0x10
    int32_t cullMode;                  // 2:0x10
    int32_t colourWriteMask;           // 2:0x08
    uint8_t zWriteEnable;              // 2:0x20
    uint8_t zTestEnable;               // 2:0x40
    int32_t zFunc;                     // 2:0x80
    uint32_t alphaRef;                 // 3:0x01
    int32_t alphaFunc;                 // 3:0x02
    uint8_t alphaTestEnable;           // 3:0x04
    uint8_t fogEnable;                 // 3:0x80 (all four fog fields)
    uint32_t fogColour;
    float fogStart;
    float fogEnd;
    uint8_t changed[4];
};

struct SamplerStage {
    int32_t stageIndex;
    int32_t addressU;   // 0:0x01; 0 repeat, else clamp
    int32_t addressV;   // 0:0x02
    int32_t magFilter;  // 0:0x04; 0 nearest, else linear
    int32_t minFilter;  // 0:0x08
    int32_t maxAniso;   // 0:0x10
    int32_t mipEnable;  // 0:0x20
    int32_t mipFilter;  // 0:0x40
    float minMip;       // 0:0x80
    float maxMip;       // 1:0x01
    float mipBias;      // 1:0x02
    int32_t texture;    // 1:0x04; GPU texture id, -1 none
    uint8_t changed[2];
};

constexpr int kSamplerStageCount = 8;

// Viewport x, y, width, height, then scissor x, y, width, height.
struct ViewportRecord {
    float viewport[4];
    float scissor[4];
};

// The record defaults (vertex format and shader null), as static initialisation leaves them.
RenderState MakeDefaultRenderState();
SamplerStage MakeDefaultSamplerStage(int32_t index);

RenderState* GetRenderState();
RenderState* GetDefaultRenderState();
SamplerStage* GetSamplerStage(int stage);         // 0..7
SamplerStage* GetDefaultSamplerStage(int stage);  // 0..7

void SetVertexFormat(const VertexFormat* format);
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

// Back to the state of static initialisation (records, stacks, matrices, sign); for start-up and tests.
void ResetRenderState();

}  // namespace tw
