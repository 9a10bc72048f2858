/*
 * Keeps a program's uniforms in one byte buffer laid out from the reflection of its two stages,
 * and turns names or handles into byte ranges of it. The shader setters copy values into a global
 * queue without needing a program; ApplyQueuedUniformWrites later resolves each handle against the
 * program it is given and empties the queue. Writes by name skip the queue. Both routes end in
 * WriteTarget, which clips to the member and raises the dirty flag. Shader modules are built on
 * first request and cached by stage pointer until the program is destroyed or all modules are
 * released.
 */
#include "render/ShaderProgram.h"

#include <cstring>
#include <vector>

#include "base/Hash.h"
#include "base/MemoryManager.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"

namespace tw {

namespace {

// Every block starts on a multiple of 256, WebGPU's default minimum alignment for uniform buffer
// offsets.
constexpr uint64_t kBlockAlign = 256;

// Exact multiples stay as they are: with a = 256, 256 gives 256 and 257 gives 512. The alignment
// must not be 0.
uint64_t RoundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

template <typename T>
const T* CopyList(const T* list, int32_t count) {
    if (!list || count <= 0) return nullptr;
    T* copy = new T[size_t(count)];
    // The elements are copied bytewise, so pointers inside them, such as names, still refer to the
    // caller's strings, which have to outlive the copy.
    std::memcpy(static_cast<void*>(copy), list, sizeof(T) * size_t(count));
    return copy;
}

StageReflection CopyReflection(const StageReflection& r) {
    // The plain copy brings over all other fields; the list pointers are then replaced, so that
    // the result owns its arrays and FreeReflection can delete them.
    StageReflection c = r;
    c.blocks = CopyList(r.blocks, r.blockCount);
    c.uniforms = CopyList(r.uniforms, r.uniformCount);
    c.samplers = CopyList(r.samplers, r.samplerCount);
    c.textures = CopyList(r.textures, r.textureCount);
    c.inputs = CopyList(r.inputs, r.inputCount);
    // Counts of lists that were not given are 0, so nothing reads past them.
    if (!c.blocks) c.blockCount = 0;
    if (!c.uniforms) c.uniformCount = 0;
    if (!c.samplers) c.samplerCount = 0;
    if (!c.textures) c.textureCount = 0;
    if (!c.inputs) c.inputCount = 0;
    return c;
}

// Expects lists made by CopyReflection, since they are freed with delete[]. Resetting the struct
// also zeroes the counts along with the pointers.
void FreeReflection(StageReflection& r) {
    delete[] r.blocks;
    delete[] r.uniforms;
    delete[] r.samplers;
    delete[] r.textures;
    delete[] r.inputs;
    r = StageReflection{};
}

// Index of the last block of that name in the stage, or -1.
int32_t FindBlock(const ProgramStage* stage, const char* name) {
    int32_t found = -1;
    if (!stage || !name) return -1;
    for (int32_t i = 0; i < stage->reflection.blockCount; ++i)
        if (stage->reflection.blocks[i].name && std::strcmp(stage->reflection.blocks[i].name, name) == 0) found = i;
    return found;
}

// Offset of block i of the stage; fragment blocks follow all vertex blocks.
uint64_t BlockStart(const ShaderProgram* p, bool fragment, int32_t block) {
    // With vertex blocks of 80 and 300 bytes, the second vertex block starts at 256 and the first
    // fragment block at 256 + 512 = 768. ComputeUniformSize must use the same order and rounding,
    // or blocks would run past the buffer.
    uint64_t offset = 0;
    if (fragment && p->vertex)
        for (int32_t i = 0; i < p->vertex->reflection.blockCount; ++i)
            offset += RoundUp(p->vertex->reflection.blocks[i].size, kBlockAlign);
    const ProgramStage* s = fragment ? p->fragment : p->vertex;
    for (int32_t i = 0; i < block; ++i) offset += RoundUp(s->reflection.blocks[i].size, kBlockAlign);
    return offset;
}

// Bytes a member occupies: its elements when the reflection gives their size, otherwise up to the
// next member of the stage (or the end of the block).
uint64_t MemberExtent(const StageReflection& r, const UniformInfo& m, uint64_t blockSize) {
    if (m.elementSize > 0 && m.elementCount > 0) {
        // Array elements are spaced at multiples of 16 bytes, as the uniform layout rules ask:
        // eight 4-byte floats take 8 * 16 = 128 bytes, not 32.
        uint64_t stride = m.arrayMarker != -1 ? RoundUp(m.elementSize, 16) : m.elementSize;
        return stride * m.elementCount;
    }
    // Takes the nearest larger offset as the end: for a member at 64 in a 256-byte block, with
    // others at 80 and 128, the end is 80 and the extent 16. The list need not be sorted.
    uint64_t end = blockSize;
    for (int32_t i = 0; i < r.uniformCount; ++i) {
        uint64_t o = r.uniforms[i].offset;
        if (o > m.offset && o < end) end = o;
    }
    return end > m.offset ? end - m.offset : 0;
}

// Turns a member into a byte range of the whole uniform buffer. The block index must be valid for
// the stage, as FindBlock returns it; it is not tested here.
UniformTarget TargetOf(const ShaderProgram* p, bool fragment, int32_t block, const UniformInfo& m) {
    const ProgramStage* s = fragment ? p->fragment : p->vertex;
    UniformTarget t;
    t.extent = MemberExtent(s->reflection, m, s->reflection.blocks[block].size);
    t.start = BlockStart(p, fragment, block) + m.offset;
    t.end = t.start + t.extent;
    // The end is cut to the buffer while the extent is not, so WriteTarget checks against both.
    if (t.end > p->uniformSize) t.end = p->uniformSize;
    t.elementSize = m.elementSize;
    t.elementCount = m.elementCount;
    // Spreading elements needs a known size and count; without them the member is written as plain
    // bytes.
    t.array = m.arrayMarker != -1 && m.elementSize > 0 && m.elementCount > 0;
    return t;
}

void WriteTarget(ShaderProgram* p, const UniformTarget& t, const void* data, uint64_t n, uint64_t extra) {
    // The extra offset counts bytes from the member's start. A write starting at or beyond its end
    // is dropped whole and leaves the dirty flag alone.
    if (!data || n == 0 || extra >= t.extent) return;
    uint64_t at = t.start + extra;
    if (at >= t.end) return;
    uint64_t stride = RoundUp(t.elementSize, 16);
    // Data of exactly count * stride bytes is taken as already spaced and copied in one piece. Any
    // other size is read as packed: for three 4-byte elements, 48 bytes go straight in, while 12
    // bytes are spread to offsets 0, 16 and 32.
    if (t.array && n != uint64_t(t.elementCount) * stride) {
        // Packed elements: one per 16 bytes, never more than the array holds; elements not given
        // keep their bytes.
        uint64_t given = n / t.elementSize;
        if (given > t.elementCount) given = t.elementCount;
        const auto* src = static_cast<const uint8_t*>(data);
        for (uint64_t j = 0; j < given; ++j) {
            uint64_t dst = at + j * stride;
            if (dst + t.elementSize > t.end) break;
            std::memcpy(p->uniformData + dst, src + j * t.elementSize, t.elementSize);
        }
    } else {
        // Surplus bytes are cut so that a write cannot spill into the next member.
        if (n > t.end - at) n = t.end - at;
        std::memcpy(p->uniformData + at, data, size_t(n));
    }
    p->uniformDirty = 1;
}

void WriteMember(ShaderProgram* p, bool fragment, int32_t block, const UniformInfo& m, const void* data, uint64_t n,
                 uint64_t extra) {
    WriteTarget(p, TargetOf(p, fragment, block, m), data, n, extra);
}

uint64_t gLayoutSerial = 0;

// Each entry owns its byte copy until FreeQueuedUniformWrites frees it.
std::vector<QueuedUniformWrite> gQueue;
uint64_t gQueueSerial = 0;
// Maps a stage's address to its module and holds the module's reference; GetShaderModule hands the
// module out without adding one.
HashTable<PointerKey, WGPUShaderModule, 128> gModules;

}  // namespace

uint64_t ComputeUniformSize(const ProgramStage* vertex, const ProgramStage* fragment) {
    uint64_t size = 0;
    for (const ProgramStage* s : {vertex, fragment})
        if (s)
            for (int32_t i = 0; i < s->reflection.blockCount; ++i)
                size += RoundUp(s->reflection.blocks[i].size, kBlockAlign);
    return size;
}

void InitShaderProgram(ShaderProgram* program, ProgramStage* vertex, ProgramStage* fragment) {
    program->vertex = vertex;
    program->fragment = fragment;
    // A fresh buffer counts as changed, although nothing has been written to it yet.
    program->uniformDirty = 1;
    program->uniformSize = ComputeUniformSize(vertex, fragment);
    // Each initialisation takes a new number, even for the same stages. The first is 1, so 0 is
    // never handed out short of wrap-around.
    program->layoutSerial = ++gLayoutSerial;
    // Initialising a program again frees its previous buffer, so uniformData must be null or a
    // live allocation on entry.
    TW_FREE(program->uniformData);
    program->uniformData = static_cast<uint8_t*>(TW_ALLOC(size_t(program->uniformSize), true));
}

ShaderProgram* CreateShaderProgram(const void* vertexCode, const char* vertexName, uint32_t vertexCodeSize,
                                   int32_t vertexCodeKind, const void* fragmentCode, const char* fragmentName,
                                   uint32_t fragmentCodeSize, int32_t fragmentCodeKind,
                                   const StageReflection& vertexReflection,
                                   const StageReflection& fragmentReflection) {
    // The reflection lists are copied, but the code and the name are kept as pointers. Both must
    // stay valid at least until GetShaderModule has built the stage's module.
    auto* vertex = new ProgramStage{vertexName, vertexCodeKind, vertexCode, vertexCodeSize,
                                    CopyReflection(vertexReflection)};
    auto* fragment = new ProgramStage{fragmentName, fragmentCodeKind, fragmentCode, fragmentCodeSize,
                                      CopyReflection(fragmentReflection)};
    auto* program = new ShaderProgram();
    InitShaderProgram(program, vertex, fragment);
    return program;
}

void DestroyShaderProgram(ShaderProgram* program) {
    if (!program) return;
    for (ProgramStage* s : {program->vertex, program->fragment}) {
        if (!s) continue;
        // The cache entry must go before the stage is deleted: a later stage allocated at the same
        // address would otherwise be given this one's module.
        if (WGPUShaderModule* m = gModules.Find(PtrKey(s))) {
            if (*m) wgpuShaderModuleRelease(*m);
            gModules.Remove(PtrKey(s));
        }
        FreeReflection(s->reflection);
        delete s;
    }
    TW_FREE(program->uniformData);
    delete program;
}

int64_t ShaderProgram::BlockOffset(bool inFragment, const char* blockName) const {
    const ProgramStage* s = inFragment ? fragment : vertex;
    int32_t b = FindBlock(s, blockName);
    // A block can start at offset 0, so absence is reported as -1.
    return b < 0 ? -1 : int64_t(BlockStart(this, inFragment, b));
}

int32_t ShaderProgram::GetUniformIndex(const char* name) const {
    if (!name) return -1;
    // A stage is searched only if it has the global block, and the vertex stage wins when both
    // know the name. Fragment handles are offset by 1000, so fragment uniform 5 becomes 1005;
    // SetUniformByIndex undoes exactly this.
    if (FindBlock(vertex, kGlobalBlockName) >= 0)
        for (int32_t i = 0; i < vertex->reflection.uniformCount; ++i)
            if (std::strcmp(vertex->reflection.uniforms[i].name, name) == 0) return i;
    if (FindBlock(fragment, kGlobalBlockName) >= 0)
        for (int32_t i = 0; i < fragment->reflection.uniformCount; ++i)
            if (std::strcmp(fragment->reflection.uniforms[i].name, name) == 0) return 1000 + i;
    return -1;
}

int32_t ShaderProgram::GetSamplerIndex(const char* name) const {
    // Sampler slots run through the vertex stage first: with 2 vertex samplers, fragment sampler 1
    // gets index 3. SetSamplerTextureByName numbers them the same way.
    int32_t v = vertex ? vertex->reflection.samplerCount : 0;
    if (!name) return v - 1;
    for (int32_t i = 0; i < v; ++i)
        if (std::strcmp(vertex->reflection.samplers[i].name, name) == 0) return i;
    if (fragment)
        for (int32_t i = 0; i < fragment->reflection.samplerCount; ++i)
            if (std::strcmp(fragment->reflection.samplers[i].name, name) == 0) return v + i;
    return v - 1;
}

ResolvedUniform ResolveUniform(const ShaderProgram* program, const char* block, const char* member) {
    ResolvedUniform r;
    if (!program || !member) return r;
    // Both stages are resolved, since each has its own copy of the block in the buffer. A stage
    // lacking the block or the member keeps its default range, which WriteResolvedUniform
    // recognises by an end of 0.
    for (bool fragment : {false, true}) {
        const ProgramStage* s = fragment ? program->fragment : program->vertex;
        int32_t b = FindBlock(s, block);
        if (b < 0) continue;
        for (int32_t i = 0; i < s->reflection.uniformCount; ++i) {
            if (std::strcmp(s->reflection.uniforms[i].name, member) != 0) continue;
            r.stages[fragment ? 1 : 0] = TargetOf(program, fragment, b, s->reflection.uniforms[i]);
            break;
        }
    }
    return r;
}

// The ranges are offsets into the buffer of the program they were resolved for. Resolve again
// after that program is initialised anew, and do not use them with another one.
void WriteResolvedUniform(ShaderProgram* program, const ResolvedUniform& member, const void* data, uint64_t n,
                          uint64_t extraOffset) {
    if (!program) return;
    for (const UniformTarget& t : member.stages)
        if (t.end != 0) WriteTarget(program, t, data, n, extraOffset);
}

void SetUniformByName(ShaderProgram* program, const char* block, const char* member, const void* data, uint64_t n,
                      uint64_t extraOffset) {
    WriteResolvedUniform(program, ResolveUniform(program, block, member), data, n, extraOffset);
}

void SetUniformByIndex(ShaderProgram* program, const char* block, int32_t index, const void* data, uint64_t n) {
    if (!program || index < 0) return;
    // One handle addresses one stage, so unlike a write by name this does not update a uniform of
    // the same name in the other stage.
    bool fragment = index >= 1000;
    int32_t i = fragment ? index - 1000 : index;
    const ProgramStage* s = fragment ? program->fragment : program->vertex;
    int32_t b = FindBlock(s, block);
    // The handle may come from a different program than the one now being drawn with, so its index
    // is checked against this stage's own list.
    if (b < 0 || i >= s->reflection.uniformCount) return;
    WriteMember(program, fragment, b, s->reflection.uniforms[i], data, n, 0);
}

void SetSamplerTextureByName(ShaderProgram* program, const char* samplerName, int32_t textureId) {
    if (!program || !samplerName) return;
    // A sampler name found in both stages sets a slot for each, so the loops run independently and
    // the first does not end the search.
    int32_t v = program->vertex ? program->vertex->reflection.samplerCount : 0;
    for (int32_t k = 0; k < v; ++k)
        if (std::strcmp(program->vertex->reflection.samplers[k].name, samplerName) == 0) {
            SetSamplerTexture(k, textureId);
            break;
        }
    if (program->fragment)
        for (int32_t k = 0; k < program->fragment->reflection.samplerCount; ++k)
            if (std::strcmp(program->fragment->reflection.samplers[k].name, samplerName) == 0) {
                SetSamplerTexture(v + k, textureId);
                break;
            }
}

void SetSamplerTexture(int32_t slot, int32_t textureId) {
    if (slot < 0 || slot >= kSamplerSlotCount) return;
    GetSamplerSlots()[slot].texture = textureId;
}

void QueueUniformWrite(int32_t index, const void* bytes, uint32_t size) {
    if (index < 0 || (size > 0 && !bytes)) return;
    // The caller's memory is needed only during this call; the queue keeps its own copy. A size of
    // 0 is allowed and still adds an entry.
    auto* copy = static_cast<uint8_t*>(TW_ALLOC(size, false));
    if (size) std::memcpy(copy, bytes, size);
    gQueue.push_back({index, copy, size});
    // Counts every accepted write and is not reset when the queue is emptied, so a changed value
    // shows that something was queued since it was last read.
    gQueueSerial += 1;
}

void SetShaderUniformData(int32_t index, int32_t count, const void* values) {
    if (count <= 0) return;
    // A uniform is at most a few kilobytes; larger counts are cut by the member's size anyway.
    if (count > (1 << 20)) count = 1 << 20;
    QueueUniformWrite(index, values, uint32_t(count) * 4);
}

void SetShaderUniformF(int32_t index, int32_t count, float a, float b, float c, float d) {
    if (count < 1) return;
    // Only the first count values are queued, so a count of 2 writes 8 bytes and leaves the rest
    // of a larger member unchanged.
    if (count > 4) count = 4;
    float v[4] = {a, b, c, d};
    QueueUniformWrite(index, v, uint32_t(count) * 4);
}

void SetShaderUniformI(int32_t index, int32_t count, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (count < 1) return;
    if (count > 4) count = 4;
    int32_t v[4] = {a, b, c, d};
    QueueUniformWrite(index, v, uint32_t(count) * 4);
}

bool UniformQueueEmpty() { return gQueue.empty(); }
const uint64_t* UniformQueueSerial() { return &gQueueSerial; }
int32_t QueuedUniformWriteCount() { return int32_t(gQueue.size()); }
// The pointer is good only until the next write is queued or the queue is freed, as either may
// move or discard the entries.
const QueuedUniformWrite* QueuedUniformWrites() { return gQueue.data(); }

void ApplyQueuedUniformWrites(ShaderProgram* program) {
    // Writes are applied in the order they were queued, so the last one to a member wins. The
    // queue is emptied even when the program is null or does not know a handle; such writes are
    // lost, not kept for the next program.
    for (const QueuedUniformWrite& w : gQueue) SetUniformByIndex(program, kGlobalBlockName, w.index, w.bytes, w.size);
    FreeQueuedUniformWrites();
}

void FreeQueuedUniformWrites() {
    for (QueuedUniformWrite& w : gQueue) TW_FREE(w.bytes);
    gQueue.clear();
}

WGPUShaderModule GetShaderModule(const ProgramStage* stage) {
    if (!stage) return nullptr;
    if (WGPUShaderModule* m = gModules.Find(PtrKey(stage))) return *m;
    // Nothing is cached while there is no device, so a later call can still build the module.
    if (!Device()) return nullptr;
    WGPUShaderModule module = nullptr;
    if (stage->codeKind == kCodeKindWgsl) {
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor},
                                            static_cast<const char*>(stage->code)};
        WGPUShaderModuleDescriptor d{&wgsl.chain, stage->name};
        module = wgpuDeviceCreateShaderModule(Device(), &d);
    } else if (stage->codeKind == kCodeKindSpirv) {
        // SPIR-V sizes are given in 32-bit words, hence the division: 1024 bytes of code are
        // passed as 256.
        WGPUShaderModuleSPIRVDescriptor spirv{{nullptr, WGPUSType_ShaderModuleSPIRVDescriptor}, stage->codeSize / 4,
                                              static_cast<const uint32_t*>(stage->code)};
        WGPUShaderModuleDescriptor d{&spirv.chain, stage->name};
        module = wgpuDeviceCreateShaderModule(Device(), &d);
    } else {
        return nullptr;
    }
    // A null module is stored as well, so a creation that returned null is not tried again for
    // this stage. The places that release modules test for null because of this.
    gModules.Insert(PtrKey(stage), module);
    return module;
}

void ReleaseShaderModules() {
    for (int32_t i = 0; i < gModules.Capacity(); ++i)
        if (gModules.SlotAt(i).hash != 0 && gModules.ValueAt(i)) wgpuShaderModuleRelease(gModules.ValueAt(i));
    // The modules are released first, since emptying the table loses the only record of them.
    // Stages remain intact and get new modules when asked for again.
    gModules.FreeSlots();
}

}  // namespace tw
