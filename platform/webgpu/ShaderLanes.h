// What the device and the WGSL executor share: batches of up to 64 lanes laid out component by
// component, the programs that run over them, and the lane-wise texture operations.
//
// Layout ("lane words"): every scalar is one 32-bit word per lane (f32 bits, i32, u32, or bool as
// 0/1), and a value is its scalar leaves one after another, each a row of kLanes words: a vec3<f32>
// is 3 x 64 words (all x, then all y, then all z), a mat2x3 its columns' components in order.
// Fragment lanes come in 2x2 quads: lane 4q+0 is the quad's top-left pixel, +1 top-right,
// +2 bottom-left, +3 bottom-right. Lanes whose bit is clear in `live` are helper lanes: they run
// so that derivatives exist, and they never write anything.
#pragma once

#include <cstdint>

#include "webgpu/twgpu.h"

struct WGPUTextureViewImpl;
struct WGPUSamplerImpl;

namespace tw::gpu {

constexpr uint32_t kLanes = 64;
using LaneMask = uint64_t;

// ---- Programs over batches -------------------------------------------------------------------

struct VertexBatch {
    uint32_t count = 0;  // lanes in use, 1..64 (lanes past count are not read)
    float attributes[TWGPU_MAX_LOCATIONS][4][kLanes];  // converted as for native programs
    uint32_t vertexIndex[kLanes];
    uint32_t instanceIndex[kLanes];
    const TwgpuResources* resources = nullptr;
};

struct VertexResults {
    float position[4][kLanes];                 // clip position
    float varyings[TWGPU_MAX_VARYINGS][kLanes];  // the program's varyingCount rows are written
};

struct FragmentBatch {
    uint32_t quads = 0;  // 1..16; lanes 0 .. 4 * quads - 1 are in use
    LaneMask live = 0;   // covered lanes
    LaneMask frontFacing = 0;
    float x[kLanes], y[kLanes];  // pixel centres in framebuffer coordinates (helper lanes too)
    float z[kLanes];             // depth after the viewport transform
    float w[kLanes];             // 1 / clip w, as @builtin(position).w
    const float* varyings = nullptr;  // varyingCount rows of kLanes floats, interpolated as declared
    const TwgpuResources* resources = nullptr;
};

struct FragmentResults {
    LaneMask kept = 0;  // live lanes not discarded
    // Lane words per target: f32 bits for float and normalized targets, the integer for sint and
    // uint targets (which a float would round past 2^24).
    uint32_t colours[TWGPU_MAX_COLOR_TARGETS][4][kLanes];
    float depth[kLanes];  // written when the program writes @builtin(frag_depth)
};

// How the rasteriser fills a varying row.
enum class Interpolation : uint8_t { Perspective, Linear, Flat };

// A program that runs in batches: the executor's form of a WGSL entry-point pair. The device owns
// the record; `user` lives as long as the shader module that made it.
struct BatchProgram {
    // Both stages return false when the draw must stop (the instruction budget ran out); the device
    // reports the program's error text and draws nothing more of that draw.
    bool (*vertex)(const VertexBatch& in, VertexResults& out, void* user) = nullptr;
    bool (*fragment)(const FragmentBatch& in, FragmentResults& out, void* user) = nullptr;
    const char* (*error)(void* user) = nullptr;  // the text of the last failure, or null
    uint32_t varyingCount = 0;
    Interpolation interpolation[TWGPU_MAX_VARYINGS] = {};
    bool writesDepth = false;
    bool usesDerivatives = false;  // fragment lanes must come in full quads
    // Bit k: the fragment stage may read varying row k (rows past 63 are always read). The
    // rasteriser need not interpolate the others.
    uint64_t varyingsRead = ~uint64_t(0);
    bool readsW = true;  // the fragment stage may read @builtin(position).w
    void* user = nullptr;
};

// ---- Lane-wise texture operations (Sampling.cpp) ---------------------------------------------

struct LaneTexture {
    const WGPUTextureViewImpl* view = nullptr;  // null: reads give (0, 0, 0, 0), writes do nothing
    const WGPUSamplerImpl* sampler = nullptr;
};

// Looks a bound texture and sampler up once per batch.
LaneTexture ResolveLaneTexture(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding,
                               uint32_t samplerGroup, uint32_t samplerBinding);

enum class LodMode : uint8_t { Implicit, Bias, Level, Gradient };

struct SampleRequest {
    LodMode mode = LodMode::Implicit;
    const float* coord[3] = {};  // u, v (and w / cube direction z) rows
    const int32_t* layer = nullptr;  // array layer row, or null
    const float* lod = nullptr;      // Level: level rows; Bias: bias rows
    const float* ddx[3] = {};        // Gradient (and Implicit, where the executor took them from quads)
    const float* ddy[3] = {};
    int32_t offset[3] = {};           // constant texel offset
    const float* depthRef = nullptr;  // comparison samplers
    // Bit k: output row k is wanted. Rows not wanted may be left as they were (the executor skips
    // the channels a program never reads).
    uint8_t channels = 0xF;
};

// Samples for every lane in `mask`; out is 4 rows of kLanes floats.
void SampleLanes(const LaneTexture& texture, const SampleRequest& request, LaneMask mask, float out[4][kLanes]);
// Whether SampleLanes reads a request's gradient rows for this texture: only where the level of
// detail can change the result (several levels, or different minification and magnification).
bool SampleUsesGradients(const LaneTexture& texture);
// textureLoad: integer texel coordinates, level (and layer); out of bounds gives zero.
void LoadLanes(const LaneTexture& texture, const int32_t* const coord[3], const int32_t* layer, const int32_t* level,
               LaneMask mask, uint32_t out[4][kLanes]);
// textureStore on a storage texture; out-of-bounds writes are dropped.
void StoreLanes(const LaneTexture& texture, const int32_t* const coord[3], const int32_t* layer,
                const uint32_t value[4][kLanes], LaneMask mask);
// textureDimensions / textureNumLevels / textureNumLayers of a level.
void TextureSize(const LaneTexture& texture, int32_t level, uint32_t size[3], uint32_t* levels, uint32_t* layers);

}  // namespace tw::gpu
