// The draw-state records: the render state and the eight sampler stages. Codes are the script's
// numeric constants; the pipeline and sampler caches translate them into device values.
#pragma once

#include <cstdint>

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

}  // namespace tw
