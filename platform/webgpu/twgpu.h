// Extensions of the software device: native shader programs, worker-thread count, present hook
// and read-back of presented frames.
#pragma once

#include "webgpu/webgpu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TWGPU_MAX_VARYINGS 64   // floats passed from vertex to fragment stage (16 four-float variables)
#define TWGPU_MAX_LOCATIONS 16  // vertex attribute locations
#define TWGPU_MAX_GROUPS 4
#define TWGPU_MAX_BINDINGS 1000  // binding numbers 0..999 per group
#define TWGPU_MAX_COLOR_TARGETS 8

// What a shader stage sees of the bound resources; read it through the functions below.
typedef struct TwgpuResources TwgpuResources;

typedef struct TwgpuVertexInput {
    float attributes[TWGPU_MAX_LOCATIONS][4];  // per location, converted to float (missing parts 0, 0, 0, 1)
    uint32_t vertexIndex;
    uint32_t instanceIndex;
    const TwgpuResources* resources;
} TwgpuVertexInput;

typedef struct TwgpuFragmentInput {
    const float* varyings;  // interpolated, perspective-correct
    float x, y;             // pixel centre in framebuffer coordinates
    float z;                // depth after the viewport transform
    WGPUBool frontFacing;
    const TwgpuResources* resources;
} TwgpuFragmentInput;

// Vertex and fragment functions run on the device's worker threads, several at once: they may read
// the resources and their `user` data but write nothing shared.

// Writes the clip position and the varyings of one vertex.
typedef void (*TwgpuVertexFunction)(const TwgpuVertexInput* input, float position[4], float* varyings, void* user);
// Writes one colour per target; returns 0 to discard the fragment.
typedef int (*TwgpuFragmentFunction)(const TwgpuFragmentInput* input, float colours[][4], void* user);

// A fragment stage that is "texture sample times colour varying" (with an optional alpha test) may
// describe itself so that screen-aligned textured quads take the span fast path.
typedef struct TwgpuSpriteTraits {
    uint32_t uvVarying;      // index of u; v follows
    uint32_t colourVarying;  // index of red; green, blue, alpha follow
    uint32_t textureGroup, textureBinding;
    uint32_t samplerGroup, samplerBinding;
    // Optional. Returns 0 when the fast path must not be taken for these resources (the stage
    // does more than sampling times colour); otherwise sets *alphaRef: fragments with alpha <=
    // *alphaRef are discarded, a negative value disables the test.
    int (*setup)(const TwgpuResources* resources, float* alphaRef, void* user);
} TwgpuSpriteTraits;

// A fragment stage that is its colour varying alone (untextured: colour = varyings[colourVarying..+3],
// nothing discarded) describes itself with sprite traits whose textureGroup is TWGPU_NO_TEXTURE and
// whose setup is null; its texture and sampler fields are not read. Its pixels are then coloured
// without calling the fragment function.
#define TWGPU_NO_TEXTURE 0xFFFFFFFFu

typedef struct TwgpuNativeProgram {
    TwgpuVertexFunction vertex;       // may be null for a fragment-only module
    TwgpuFragmentFunction fragment;   // may be null for a vertex-only module
    uint32_t varyingCount;            // floats written by the vertex function
    const TwgpuSpriteTraits* sprite;  // optional
    void* user;
} TwgpuNativeProgram;

// Registers a native program under a module's source: a shader module whose WGSL text equals
// `source` byte for byte runs `program`. The record is copied; registering the same source again
// replaces it. Process-wide; call before the modules are created.
void twgpuRegisterNativeProgram(const char* source, const TwgpuNativeProgram* program);
void twgpuUnregisterNativeProgram(const char* source);

// Bound resources, addressed by group and binding. Null / zero when nothing of that kind is bound.
const void* twgpuUniformData(const TwgpuResources* resources, uint32_t group, uint32_t binding, uint64_t* size);
// Samples a 2D texture through a sampler at (u, v); missing bindings give (0, 0, 0, 1). Textures
// have one mip level and fragments carry no derivatives, so the magnification filter is used.
void twgpuSample(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding, uint32_t samplerGroup,
                 uint32_t samplerBinding, float u, float v, float out[4]);

// Name, description and documentation link of a feature the adapter may report; 0 when unknown.
WGPUBool twgpuGetFeatureInfo(WGPUFeatureName feature, const char** name, const char** description, const char** link);

// Worker threads used by the rasteriser: 0 = the TWGPU_THREADS environment variable, else the
// cores the process may run on (its CPU affinity). Takes effect at the next render pass of any
// device; a pass with little work uses fewer.
void twgpuSetThreadCount(uint32_t count);
uint32_t twgpuGetThreadCount(void);

// The most memory, in bytes, that a render pass's assembled vertices and primitives held at once
// since the last reset; `reset` starts counting afresh. A long pass is drawn in several goes, so
// this stays bounded whatever a draw's vertex count.
uint64_t twgpuGetPassMemoryPeak(WGPUBool reset);
// Render passes the device has run since the process began (those an occlusion query runs to count
// a draw's pixels included): what a frame costs in passes, for tests and benchmarks.
uint64_t twgpuGetRenderPassCount(void);

// Span kernels for AVX2 are chosen at run time where the processor has it; they give the same
// bytes as the SSE2 ones. Passing 0 keeps the SSE2 kernels (to compare the two), 1 allows the
// wide ones again. Returns whether the wide kernels are in use now.
WGPUBool twgpuUseWideKernels(WGPUBool use);

// A texture that render passes go on sampling unchanged, texel for pixel under the premultiplied
// blend (a layer composited over each frame), gets its rows' runs of one texel noted, and its
// sprites read a run's pixels from that one texel, not from the texture; the bytes are the same.
// Passing 0 reads every texel from the texture (to compare the two), 1 allows the runs again.
// Returns the setting now.
WGPUBool twgpuUseTexelRuns(WGPUBool use);
// Pixels sprites drew from runs of one texel since the process began, for tests and benchmarks.
uint64_t twgpuGetTexelRunPixels(void);

// Solid triangles (a sampled-times-colour stage over a one-texel texture) skip the sampler and the
// fragment call, and flat ones the barycentrics; the bytes are the per-pixel path's. Passing 0
// sends them through the per-pixel path (to compare the two), 1 allows the solid path again.
WGPUBool twgpuUseSolidTriangles(WGPUBool use);

// Sprite, solid and colour-only fragment stages run inline over blocks of pixels; the bytes are
// the per-pixel stages'. Passing 0 sends every pixel through the per-pixel stage (and colour-only
// stages through their fragment function), to compare the two; 1 allows the blocks again.
WGPUBool twgpuUsePixelBlocks(WGPUBool use);
// Sprite blocks run eight pixels wide where the processor has AVX2 (the same bytes as four wide).
// Passing 0 keeps them four wide; returns whether eight-wide blocks are in use now.
WGPUBool twgpuUseWidePixelBlocks(WGPUBool use);
// Eight-wide sprite blocks of the common pipelines (clamped textures, depth and stencil that always
// pass) run in kernels made for their filter, blend, 1/w and colour (the same bytes). Passing 0
// sends them through the eight-wide blocks that test the pipeline's state per block; returns
// whether the kernels are in use now (they need AVX2).
WGPUBool twgpuUsePipelineKernels(WGPUBool use);
// Those kernels draw two rows of eight pixels at once where the processor has AVX-512 (the same
// bytes). Passing 0 keeps them to one row of eight; returns whether two-row kernels are in use now.
WGPUBool twgpuUseAvx512Kernels(WGPUBool use);
// Submitted command buffers run on the device's own thread, so wgpuQueueSubmit returns before
// their drawing ends; the bytes are those of running them at the call. Buffer and texture writes
// keep their place in the queue (their data is copied at the call). Mapping (at the tick that
// answers it), presenting, reading a presented frame, destroying a buffer or texture and
// wgpuQueueOnSubmittedWorkDone's tick wait for the work queued before them. Errors found while the
// queue runs are reported on the calling thread, in order, at the next of those waits, the next
// submission or the next error found at a call. Passing 0 runs submissions at the call (the default).
// The TWGPU_QUEUE_THREAD environment variable, when set, overrides the program ("0" off, else on).
// Returns whether the queue thread is in use now.
WGPUBool twgpuUseQueueThread(WGPUBool use);

// WGSL modules whose text has no native program run through the shader executor. Passing 0 makes
// pipelines created from then on ignore native programs too (to compare the two); 1 lets them take
// native programs again. Returns the setting now.
WGPUBool twgpuUseNativePrograms(WGPUBool use);

// Called by wgpuSwapChainPresent with the finished BGRA8 frame (rows `stride` bytes apart).
typedef void (*TwgpuPresentHook)(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, void* user);
void twgpuSurfaceSetPresentHook(WGPUSurface surface, TwgpuPresentHook hook, void* user);

// Memory for a surface's frames from the surface's owner, so that the display reads each frame
// where it was drawn. A swap chain on the surface keeps up to three frame buffers: the one drawn
// into, the last one presented, and one the display may still be reading. `allocate` returns
// `bytes` writable bytes for frames of width × height (rows of width × 4 bytes) and a token for
// them, or null: that buffer is then the device's own. `ready` tells whether the display has
// finished reading every frame presented from a buffer; with `wait` set it returns once it has.
// It is asked through the surface's memory at the time: a buffer the owner does not know is ready.
// `release` gives a buffer back when the device no longer uses it; it may come on any thread,
// after the surface and its owner are gone. Buffers allocated before keep being used (and given
// back) after the memory is changed.
typedef struct TwgpuFrameMemory {
    uint8_t* (*allocate)(uint32_t width, uint32_t height, size_t bytes, void** token, void* user);
    WGPUBool (*ready)(void* token, WGPUBool wait, void* user);
    void (*release)(void* token);
    void* user;
} TwgpuFrameMemory;
// Null gives the swap chains made from now on frame buffers of the device's own.
void twgpuSurfaceSetFrameMemory(WGPUSurface surface, const TwgpuFrameMemory* memory);

// The last presented frame of a swap chain (BGRA8, tightly packed rows of width × 4 bytes).
// Returns 0 when nothing was presented yet.
WGPUBool twgpuSwapChainGetLastFrame(WGPUSwapChain swapChain, const uint8_t** pixels, uint32_t* width, uint32_t* height);

// A texture made as wgpuDeviceCreateTexture makes it whose first level starts out as `size` bytes
// at `pixels` (packed rows) instead of zeros. A 2D colour texture of one level and one layer whose
// first level is exactly `size` bytes takes the bytes over: the device reads and writes them in
// place and gives them back with `release(token)`, on any thread, when the texture's memory goes.
// Otherwise the bytes (as many as fit) are copied in and given back before this returns.
WGPUTexture twgpuDeviceCreateTextureWithPixels(WGPUDevice device, WGPUTextureDescriptor const* descriptor,
                                               uint8_t* pixels, size_t size, void (*release)(void* token),
                                               void* token);

// Counts the buffer's maps and unmaps: a mapped range taken under one count is stale once it
// changed. 0 for a null buffer.
uint64_t twgpuBufferGetMapGeneration(WGPUBuffer buffer);

#ifdef __cplusplus
}  // extern "C"
#endif
