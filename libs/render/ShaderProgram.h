// Shader programs: two stages with their code and reflection, the program's uniform bytes, writes
// into them by name or index, the queue of script uniform writes and the shader-module cache.
#pragma once

#include <cstdint>

#include "webgpu/webgpu.h"

namespace tw {

constexpr int32_t kCodeKindWgsl = 1;
constexpr int32_t kCodeKindSpirv = 2;

// Name of the block that holds a program's built-in and script uniforms.
constexpr const char* kGlobalBlockName = "$Global";

struct UniformBlockInfo {
    const char* name;
    uint32_t group;
    uint32_t binding;
    uint32_t size;  // bytes
};
struct UniformInfo {
    const char* name;
    int32_t tag;          // 0 vertex, 1 fragment (informational)
    uint32_t offset;      // bytes inside its block
    uint32_t elementSize; // bytes of one element (0 for a plain member)
    uint32_t elementCount;
    int32_t arrayMarker;  // -1: a plain member
};
struct SamplerInfo {
    const char* name;
    uint32_t group;
    uint32_t binding;
};
struct TextureInfo {
    const char* name;
    uint32_t group;
    uint32_t binding;
};
struct VertexInputInfo {
    const char* name;
    uint32_t usage;  // kVertexUsage*
    int32_t usageIndex;
    uint32_t location;
};

// What a stage's code declares. The lists are borrowed by CreateShaderProgram, which copies them.
struct StageReflection {
    int32_t blockCount = 0;
    int32_t uniformCount = 0;
    int32_t samplerCount = 0;
    int32_t textureCount = 0;
    int32_t inputCount = 0;
    int32_t colourOutputCount = 0;
    const UniformBlockInfo* blocks = nullptr;
    const UniformInfo* uniforms = nullptr;
    const SamplerInfo* samplers = nullptr;
    const TextureInfo* textures = nullptr;
    const VertexInputInfo* inputs = nullptr;
};

struct ProgramStage {
    const char* name;
    int32_t codeKind;  // kCodeKindWgsl or kCodeKindSpirv
    const void* code;
    uint32_t codeSize;  // bytes
    StageReflection reflection;  // owns its lists
};

struct ShaderProgram {
    ProgramStage* vertex = nullptr;
    ProgramStage* fragment = nullptr;
    uint8_t uniformDirty = 1;
    uint64_t uniformSize = 0;
    uint8_t* uniformData = nullptr;  // uniformSize bytes, zeroed at creation
    // Distinct for every stage pair a program is made from: what was worked out from the stages'
    // reflection (where members lie) holds while it stays the same.
    uint64_t layoutSerial = 0;

    // Index of a uniform: i for the vertex stage's i-th member, 1000 + i for the fragment stage's;
    // -1 when neither stage (with a "$Global" block) has it.
    int32_t GetUniformIndex(const char* name) const;
    // Sampler stage a sampler reads: its position (fragment samplers after the vertex ones); the
    // vertex sampler count - 1 when absent.
    int32_t GetSamplerIndex(const char* name) const;
    // Byte offset of a block of a stage in the uniform data; -1 when the stage has no such block.
    int64_t BlockOffset(bool fragment, const char* blockName) const;
};

ShaderProgram* CreateShaderProgram(const void* vertexCode, const char* vertexName, uint32_t vertexCodeSize,
                                   int32_t vertexCodeKind, const void* fragmentCode, const char* fragmentName,
                                   uint32_t fragmentCodeSize, int32_t fragmentCodeKind,
                                   const StageReflection& vertexReflection,
                                   const StageReflection& fragmentReflection);
void DestroyShaderProgram(ShaderProgram* program);
// Stores the stages, marks the uniforms dirty and allocates the zeroed uniform data.
void InitShaderProgram(ShaderProgram* program, ProgramStage* vertex, ProgramStage* fragment);
// Uniform layout: vertex blocks then fragment blocks, each at a multiple of 256 bytes.
uint64_t ComputeUniformSize(const ProgramStage* vertex, const ProgramStage* fragment);

// Writes n bytes into a member, at extraOffset + the block's offset + the member's offset, in every
// stage that has the block and member. Writes never pass the member or the uniform data; an array
// member given packed elements gets one per 16 bytes.
void SetUniformByName(ShaderProgram* program, const char* block, const char* member, const void* data, uint64_t n,
                      uint64_t extraOffset);
void SetUniformByIndex(ShaderProgram* program, const char* block, int32_t index, const void* data, uint64_t n);

// Where SetUniformByName writes one member in each stage, looked up once: the draw state writes
// its built-in members at every application, and finding them by name cost more than the writes.
struct UniformTarget {
    uint64_t start = 0, end = 0;  // the member's bytes in the uniform data; end 0: not in the stage
    uint64_t extent = 0;          // bytes the member spans
    uint32_t elementSize = 0, elementCount = 0;
    bool array = false;
};
struct ResolvedUniform {
    UniformTarget stages[2];  // vertex, fragment
};
ResolvedUniform ResolveUniform(const ShaderProgram* program, const char* block, const char* member);
// SetUniformByName through a resolved member of the same program.
void WriteResolvedUniform(ShaderProgram* program, const ResolvedUniform& member, const void* data, uint64_t n,
                          uint64_t extraOffset);
// Binds the texture to the sampler of that name in each stage (slot = its sampler index).
void SetSamplerTextureByName(ShaderProgram* program, const char* samplerName, int32_t textureId);
// Stores the texture id in the sampler slot (0..7; others ignored).
void SetSamplerTexture(int32_t slot, int32_t textureId);

// Script uniform writes, applied in order by the next draw-state application.
struct QueuedUniformWrite {
    int32_t index;
    uint8_t* bytes;  // owned
    uint32_t size;
};
void QueueUniformWrite(int32_t index, const void* bytes, uint32_t size);
// Grows with every queued write: the batcher's per-quad check that the queue is still as empty as
// its full test found it.
const uint64_t* UniformQueueSerial();
void SetShaderUniformData(int32_t index, int32_t count, const void* values);
void SetShaderUniformF(int32_t index, int32_t count, float a, float b, float c, float d);
void SetShaderUniformI(int32_t index, int32_t count, int32_t a, int32_t b, int32_t c, int32_t d);
bool UniformQueueEmpty();
int32_t QueuedUniformWriteCount();
const QueuedUniformWrite* QueuedUniformWrites();
// Writes the queued entries into the program's "$Global" block in order and empties the queue.
void ApplyQueuedUniformWrites(ShaderProgram* program);
// Frees the queued writes without applying them (at submission).
void FreeQueuedUniformWrites();

// The stage's shader module (cached by stage); null for an unknown code kind or without device.
WGPUShaderModule GetShaderModule(const ProgramStage* stage);
void ReleaseShaderModules();

}  // namespace tw
