// Bind-group layouts and render pipelines made from the draw state, cached by 64-bit keys, and the
// translation of the render-state codes into device values.
#pragma once

#include "base/Hash.h"

#include <cstdint>

#include "webgpu/webgpu.h"

namespace tw {

struct RenderState;
struct SamplerStage;
struct ShaderProgram;

// Code translation (unknown codes take the documented fallback).
WGPUPrimitiveState ToPrimitiveState(int32_t primType, int32_t cullMode);
WGPUBlendState ToBlendState(int32_t op, int32_t src, int32_t dst, int32_t opAlpha, int32_t srcAlpha,
                            int32_t dstAlpha);
WGPUBlendOperation ToBlendOperation(int32_t op);
WGPUBlendFactor ToBlendFactor(int32_t factor);
WGPUStencilOperation ToStencilOperation(int32_t op);
WGPUCompareFunction ToCompareFunction(int32_t func);
WGPUVertexFormat ToVertexFormat(int32_t type);
WGPUFilterMode ToFilterMode(int32_t filter);
WGPUAddressMode ToAddressMode(int32_t mode);

// The field hashing of the caches: FNV-1a-64 (base/Hash.h) over little-endian bytes, folded
// into a seed.
void HashCombine(uint64_t& seed, const void* data, uint64_t size);
void HashCombineU32(uint64_t& seed, uint32_t value);
void HashCombineU64(uint64_t& seed, uint64_t value);
void HashCombineFloat(uint64_t& seed, float value);  // -0 hashes as +0

struct BindGroupLayoutEntry {
    uint64_t key;
    WGPUBindGroupLayout layout;  // one reference held by the cache
};
struct RenderPipelineEntry {
    uint64_t key;
    WGPURenderPipeline pipeline;  // one reference held by the cache
};

// The layout of the program's bindings for the current sampler slots and these stages.
BindGroupLayoutEntry* GetOrCreateBindGroupLayout(const ShaderProgram* program, const SamplerStage* stages);
// The pipeline of the render state, the pass targets and the layout.
RenderPipelineEntry* GetOrCreateRenderPipeline(const RenderState& state, const BindGroupLayoutEntry* layout);

int32_t BindGroupLayoutCacheCount();
int32_t RenderPipelineCacheCount();
// Releases both caches (process exit, tests).
void ReleasePipelineCaches();

}  // namespace tw
