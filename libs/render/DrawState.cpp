/*
 * Brings the GPU into line with the requested render state before a batch is drawn. ApplyDrawState
 * compares the live state with a snapshot of the last application, opens a pass if needed, fills
 * and stages the uniforms, then finds the layout, pipeline and bind group and records a new
 * snapshot. The handles, caches and snapshot live in one static DrawContext that all these
 * functions share. The light functions scale the light colours and tell callers whether the lights
 * differ from what was last written to the uniforms.
 */
#include "render/DrawState.h"

#include <cstring>
#include <vector>

#include "base/Hash.h"
#include "render/VertexFormat.h"
#include "render/Batch.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"

namespace tw {

namespace {

// With valid at 0 the next ApplyDrawState treats everything as changed, whatever the other fields
// hold.
AppliedState MakeAppliedState() {
    AppliedState a;
    a.state = RenderState{};
    for (SamplerStage& s : a.stages) s = MakeDefaultSamplerStage(0);
    for (Matrix4& m : a.matrices) Matrix_Identity(m);
    std::memset(a.viewport, 0, sizeof(a.viewport));
    a.texture = -1;
    for (int32_t& t : a.targets) t = -1;
    a.valid = 0;
    return a;
}

// The light values as WriteBuiltInUniforms last wrote them; valid stays 0 until the first write.
struct UploadedLights {
    float lightingEnabled;
    float ambient[4];
    float direction[8][4];
    float posRange[8][4];
    float colour[8][4];
    uint8_t valid;
};

struct DrawContext {
    AppliedState applied = MakeAppliedState();
    LightState lights{};
    float lightColours[8][4] = {};
    UploadedLights uploaded{};
    BindGroupLayoutEntry* layout = nullptr;  // cache entries live for the run
    WGPURenderPipeline pipeline = nullptr;
    // Holds the reference each group was created with, until ResetDrawState.
    HashTable<PointerKey, WGPUBindGroup, 128> bindGroups;
    // One entry, with its own reference, for each application that used a group, so the same group
    // can appear many times.
    std::vector<WGPUBindGroup> frameBindGroups;
    uint64_t passSerial = 0;  // the pass the pipeline, stencil reference and viewport were set on
    // The uniform block staged last and a copy of its bytes. A batch that changes only what the
    // uniforms do not hold (its texture, the blend) would stage the same bytes again: it binds that
    // block instead, and so also finds the bind group made for it.
    struct StagedBlock {
        const ShaderProgram* program = nullptr;  // null: none to reuse
        const StagingBuffer* staging = nullptr;
        uint64_t cursorEnd = 0;   // the staging cursor just after it
        uint32_t chunkIndex = 0;
        WGPUBuffer chunkBuffer = nullptr;
        uint64_t offset = 0;      // in the chunk
        uint64_t size = 0;
    } staged;
    std::vector<uint8_t> stagedBytes;

    // Makes the first GetLightColours call compute the scaled colours.
    DrawContext() { lights.changed = 1; }
};

DrawContext& Ctx() {
    static DrawContext ctx;
    return ctx;
}

// A NaN never matches, so it counts as a change each time.
bool SameFloats(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Compares values and leaves out the stage's changed flags, so setting a field to the value it
// already has is no change.
bool SameStage(const SamplerStage& s, const SamplerStage& t) {
    return s.addressU == t.addressU && s.addressV == t.addressV && s.magFilter == t.magFilter &&
           s.minFilter == t.minFilter && s.maxAniso == t.maxAniso && s.mipEnable == t.mipEnable &&
           s.mipFilter == t.mipFilter && s.minMip == t.minMip && s.maxMip == t.maxMip && s.mipBias == t.mipBias &&
           s.texture == t.texture;
}

// The fields a pipeline is made from (alpha-test and fog fields only feed uniforms).
bool SamePipelineFields(const RenderState& c, const RenderState& a) {
    // Switches are compared as on or off, so 1 and 2 count as the same setting.
    return c.vertexFormat == a.vertexFormat && c.blendOp == a.blendOp && c.srcBlend == a.srcBlend &&
           c.destBlend == a.destBlend && c.blendOpAlpha == a.blendOpAlpha && c.srcBlendAlpha == a.srcBlendAlpha &&
           c.destBlendAlpha == a.destBlendAlpha && (c.blendEnable != 0) == (a.blendEnable != 0) &&
           c.primType == a.primType && c.shader == a.shader && c.stencilRef == a.stencilRef &&
           (c.stencilEnable != 0) == (a.stencilEnable != 0) && c.stencilFunc == a.stencilFunc &&
           c.stencilPassOp == a.stencilPassOp && c.stencilFailOp == a.stencilFailOp &&
           c.stencilDepthFailOp == a.stencilDepthFailOp && c.stencilReadMask == a.stencilReadMask &&
           c.stencilWriteMask == a.stencilWriteMask && c.cullMode == a.cullMode &&
           c.colourWriteMask == a.colourWriteMask && (c.depthWriteEnable != 0) == (a.depthWriteEnable != 0) &&
           (c.depthTestEnable != 0) == (a.depthTestEnable != 0) && c.depthFunc == a.depthFunc;
}

// 1 and 256 both give 256, and 257 gives 512. WebGPU's default limits ask for uniform offsets in
// steps of 256.
uint64_t RoundUp256(uint64_t n) { return (n + 255) & ~uint64_t(255); }

// The built-in members the draw state writes at every application.
enum BuiltIn : int {
    kMatrices,
    kAlphaTestEnabled,
    kAlphaRefValue,
    kVsFogEnabled,
    kFogStart,
    kRcpFogRange,
    kPsFogEnabled,
    kFogColour,
    kLightingEnabled,
    kAmbientColour,
    kLightsDirection,
    kLightsPosRange,
    kLightsColour,
    kMipBias,
    kBuiltInCount
};
// Paired with BuiltIn by index: a new member must take the same place in both lists, before
// kBuiltInCount.
constexpr const char* kBuiltInNames[kBuiltInCount] = {
    "tw_Matrices",       "tw_AlphaTestEnabled", "tw_AlphaRefValue",    "tw_VS_FogEnabled", "tw_FogStart",
    "tw_RcpFogRange",    "tw_PS_FogEnabled",    "tw_FogColour",        "tw_LightingEnabled", "tw_AmbientColour",
    "tw_Lights_Direction", "tw_Lights_PosRange", "tw_Lights_Colour",   "tw_MipBias"};

// Where the built-in members lie in the program last applied, found by name once per program.
struct BuiltInTargets {
    const ShaderProgram* program = nullptr;
    uint64_t layoutSerial = 0;
    ResolvedUniform members[kBuiltInCount];
};
BuiltInTargets gBuiltIns;

const BuiltInTargets& BuiltInsOf(const ShaderProgram* program) {
    // The layout serial is checked along with the pointer, because the same program with a new
    // layout would leave the resolved members out of date.
    if (gBuiltIns.program != program || gBuiltIns.layoutSerial != program->layoutSerial) {
        gBuiltIns.program = program;
        gBuiltIns.layoutSerial = program->layoutSerial;
        for (int i = 0; i < kBuiltInCount; ++i)
            gBuiltIns.members[i] = ResolveUniform(program, kGlobalBlockName, kBuiltInNames[i]);
    }
    return gBuiltIns;
}

// extra is handed on as a further offset; ApplyDrawState uses it to reach each stage's place in
// tw_MipBias, 4 bytes apart.
void Write(ShaderProgram* program, BuiltIn member, const void* data, uint64_t n, uint64_t extra = 0) {
    WriteResolvedUniform(program, BuiltInsOf(program).members[member], data, n, extra);
}

// Writes every built-in member whether or not it changed. ApplyDrawState later compares the
// finished bytes with the block staged last, so unchanged values need not be staged again.
void WriteBuiltInUniforms(ShaderProgram* program) {
    DrawContext& ctx = Ctx();
    const RenderState& rs = *GetRenderState();
    Write(program, kMatrices, GetMatrices(), sizeof(Matrix4) * 5);
    float alphaTest = rs.alphaTestEnable ? 1.0f : 0.0f;
    Write(program, kAlphaTestEnabled, &alphaTest, 4);
    float alphaRef = static_cast<float>(rs.alphaRef) / 255.0f;
    Write(program, kAlphaRefValue, &alphaRef, 4);
    float fog = rs.fogEnable ? 1.0f : 0.0f;
    Write(program, kVsFogEnabled, &fog, 4);
    Write(program, kFogStart, &rs.fogStart, 4);
    // Equal start and end would divide by zero, so the factor is then 1. A range from 100 to 300
    // gives 0.005.
    float rcpRange = rs.fogEnd == rs.fogStart ? 1.0f : 1.0f / (rs.fogEnd - rs.fogStart);
    Write(program, kRcpFogRange, &rcpRange, 4);
    Write(program, kPsFogEnabled, &fog, 4);
    // Red is in the low byte, as in vertex colours; the alpha byte is ignored and 1 is written.
    float fogColour[4] = {static_cast<float>(rs.fogColour & 0xFF) / 255.0f,
                          static_cast<float>((rs.fogColour >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((rs.fogColour >> 16) & 0xFF) / 255.0f, 1.0f};
    Write(program, kFogColour, fogColour, 16);

    UploadedLights& up = ctx.uploaded;
    const LightState& ls = ctx.lights;
    // Without normals in the vertex format the shader is told that lighting is off, even when the
    // light state has it on.
    bool hasNormal = rs.vertexFormat && rs.vertexFormat->normalCount > 0;
    up.lightingEnabled = hasNormal && ls.lightingEnable != 0.0f ? 1.0f : 0.0f;
    std::memcpy(up.ambient, ls.ambient, sizeof(up.ambient));
    std::memcpy(up.direction, ls.direction, sizeof(up.direction));
    std::memcpy(up.posRange, ls.posRange, sizeof(up.posRange));
    // Takes the scaled colours instead of ls.colour; the call also recomputes them if a change is
    // pending.
    std::memcpy(up.colour, GetLightColours(), sizeof(up.colour));
    up.valid = 1;
    Write(program, kLightingEnabled, &up.lightingEnabled, 4);
    Write(program, kAmbientColour, up.ambient, sizeof(up.ambient));
    Write(program, kLightsDirection, up.direction, sizeof(up.direction));
    Write(program, kLightsPosRange, up.posRange, sizeof(up.posRange));
    Write(program, kLightsColour, up.colour, sizeof(up.colour));
}

void Fold(uint64_t& key, uint32_t v) { HashCombineU32(key, v); }
void Fold64(uint64_t& key, uint64_t v) { HashCombineU64(key, v); }

}  // namespace

uint64_t gApplyCount = 0;
uint64_t gLightEpoch = 0;

AppliedState* GetAppliedState() { return &Ctx().applied; }
uint64_t GetApplyCount() { return gApplyCount; }
// Hands out the counter's address, so that a caller can watch it without a call.
const uint64_t* ApplyCounter() { return &gApplyCount; }
LightState* GetLightState() { return &Ctx().lights; }

const float (*GetLightColours())[4] {
    DrawContext& ctx = Ctx();
    LightState& ls = ctx.lights;
    // The scaled copy is rebuilt only when changed is set, so code that writes colours, enables or
    // the lighting switch must set it or the old copy is returned.
    if (ls.changed) {
        bool on = ls.lightingEnable != 0.0f;  // a NaN counts as on
        // All four channels are multiplied by the light's enable value, so a disabled light
        // becomes zero; with lighting off all eight do.
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 4; ++c) ctx.lightColours[i][c] = on ? ls.colour[i][c] * ls.enable[i] : 0.0f;
        ls.changed = 0;
        // Raised here too, so an epoch read before the rebuild no longer matches in
        // LightsQuietSince.
        gLightEpoch += 1;
    }
    return ctx.lightColours;
}

uint64_t GetLightEpoch() { return gLightEpoch; }
const uint64_t* LightEpochCounter() { return &gLightEpoch; }
// Moves only the epoch; the scaled colours are still rebuilt only when changed is set.
void NoteLightWrite() { gLightEpoch += 1; }

// The quick test: it compares no light arrays, so it relies on writers setting changed or calling
// NoteLightWrite. Before the first upload there is nothing to differ from, and a matching epoch is
// enough.
bool LightsQuietSince(uint64_t epoch) {
    const DrawContext& ctx = Ctx();
    if (ctx.lights.changed || epoch != gLightEpoch) return false;
    if (!ctx.uploaded.valid) return true;
    float enabled = ctx.lights.lightingEnable != 0.0f ? 1.0f : 0.0f;
    return enabled == ctx.uploaded.lightingEnabled;
}

// The thorough test, which compares the arrays byte by byte with the last upload. It returns false
// before the first upload, and its call to GetLightColours can rebuild the colours and raise the
// light epoch.
bool LightingUniformsChanged() {
    DrawContext& ctx = Ctx();
    const UploadedLights& up = ctx.uploaded;
    if (!up.valid) return false;
    const LightState& ls = ctx.lights;
    float enabled = ls.lightingEnable != 0.0f ? 1.0f : 0.0f;
    if (enabled != up.lightingEnabled) return true;
    return std::memcmp(ls.direction, up.direction, sizeof(up.direction)) != 0 ||
           std::memcmp(ls.posRange, up.posRange, sizeof(up.posRange)) != 0 ||
           std::memcmp(GetLightColours(), up.colour, sizeof(up.colour)) != 0 ||
           std::memcmp(ls.ambient, up.ambient, sizeof(up.ambient)) != 0;
}

void ApplyDrawState() {
    DrawContext& ctx = Ctx();
    AppliedState& a = ctx.applied;
    RenderState& rs = *GetRenderState();
    ShaderProgram* program = rs.shader;
    PendingBatch& batch = *GetPendingBatch();
    const int32_t* targets = GetRequestedTargets();
    RenderStats& stats = GetRenderStats();
    if (!program) return;

    // 1. What changed since the last application.
    bool all = !a.valid;
    // Found by comparing values with the snapshot, not by reading the changed flags.
    bool stateChanged = all || !SamePipelineFields(rs, a.state);
    bool shaderChanged = all || rs.shader != a.state.shader;
    bool stencilRefChanged = all || rs.stencilRef != a.state.stencilRef;
    bool textureChanged = all || batch.texture != a.texture;
    bool viewportChanged = all || !SameFloats(GetViewport()->viewport, a.viewport, 4);
    bool stagesChanged = all;
    for (int i = 0; i < kSamplerStageCount && !stagesChanged; ++i)
        stagesChanged = !SameStage(*GetSamplerStage(i), a.stages[i]);
    bool targetsChanged = all || std::memcmp(targets, a.targets, sizeof(a.targets)) != 0;

    // 2-3. The pass.
    bool passEnded = false;
    // A WebGPU pass keeps its targets for its whole life, so new targets need a new pass.
    // passEnded becomes true only if a pass was really open.
    if (all || targetsChanged) {
        passEnded = IsRenderPassOpen();
        EndRenderPass();
    }
    // A pass is new to this state also when someone else opened it (SetScissor does).
    if (!IsRenderPassOpen()) EnsureRenderPass();
    // A different serial means that the open pass has not yet received this state's pipeline,
    // viewport or stencil reference.
    bool passNew = IsRenderPassOpen() && GetPassSerial() != ctx.passSerial;
    if (WGPURenderPassEncoder open = GetRenderPass(); open && (passNew || stencilRefChanged)) {
        wgpuRenderPassEncoderSetStencilReference(open, static_cast<uint32_t>(rs.stencilRef));
        stats.stencilRefSets += 1;
    }
    // Can be null when no pass could be opened; the steps below then still update caches and
    // uniforms but skip the encoder calls.
    WGPURenderPassEncoder pass = GetRenderPass();

    // 4. The uniform chunk this batch's block goes to.
    uint64_t S = program->uniformSize;
    GpuChunkSet& uniformSet = GetChunkSet(kChunkUniform);
    // Chosen before anything below reads uniformSet.current or uniformChunk.used, since the
    // block's offset and the bind-group key are built from them.
    GpuChunk& uniformChunk = SelectChunk(kChunkUniform, S);

    // 5-8. Uniform values and texture slots.
    WriteBuiltInUniforms(program);
    for (int i = 0; i < kSamplerStageCount; ++i) {
        const SamplerStage& stage = *GetSamplerStage(i);
        Write(program, kMipBias, &stage.mipBias, 4, 4 * static_cast<uint64_t>(i));
        if (stagesChanged) SetSamplerTexture(i, stage.texture);
    }
    // Comes after the built-in values and before staging, so that queued writes are part of the
    // bytes copied in step 11.
    ApplyQueuedUniformWrites(program);
    // The stage textures written above replaced the batch texture in its slot: bind it again then too.
    if (textureChanged || stagesChanged) SetSamplerTextureByName(program, "tw_BaseTexture", batch.texture);

    // 9. Bind-group layout.
    bool layoutChanged = false;
    // The layout is looked up from the program and the sampler stages, so it is kept while neither
    // changes.
    if (stagesChanged || shaderChanged || !ctx.layout) {
        int32_t before = BindGroupLayoutCacheCount();
        BindGroupLayoutEntry* entry = GetOrCreateBindGroupLayout(program, GetSamplerStage(0));
        // The growth of the cache tells a new entry from a hit: 4 before and 5 after adds 1, a hit
        // adds 0.
        stats.bindGroupLayoutsMade += static_cast<uint64_t>(BindGroupLayoutCacheCount() - before);
        if (entry && entry != ctx.layout) {
            ctx.layout = entry;
            layoutChanged = true;
        }
    }
    // Leaves before the snapshot is written, so the next call finds the same changes again.
    if (!ctx.layout) return;

    // 10. Pipeline. A new pass always gets the pipeline, also one opened after a submission.
    bool pipelineSet = false;
    if (layoutChanged || !ctx.pipeline || stateChanged || passEnded) {
        int32_t before = RenderPipelineCacheCount();
        RenderPipelineEntry* entry = GetOrCreateRenderPipeline(rs, ctx.layout);
        stats.pipelinesMade += static_cast<uint64_t>(RenderPipelineCacheCount() - before);
        // A lookup often finds the pipeline already in use; setting it again is needed only in a
        // new pass, which the next step handles.
        if (entry && entry->pipeline != ctx.pipeline) {
            ctx.pipeline = entry->pipeline;
            if (pass) wgpuRenderPassEncoderSetPipeline(pass, ctx.pipeline);
            pipelineSet = true;
            stats.pipelineSets += 1;
        }
    }
    // A new pass starts without a pipeline, so the kept one has to be set even though no state
    // changed.
    if (passNew && !pipelineSet && pass && ctx.pipeline) {
        wgpuRenderPassEncoderSetPipeline(pass, ctx.pipeline);
        stats.pipelineSets += 1;
    }

    // 11. Stage the program's uniform bytes, unless the block staged last holds them already (and
    // nothing was staged or submitted since).
    if (!batch.uniformStaging) batch.uniformStaging = AcquireStagingBuffer(GetStagingPool(StagingKind::Uniform), S);
    StagingBuffer* ubo = batch.uniformStaging;
    DrawContext::StagedBlock& last = ctx.staged;
    // The block's place in the GPU chunk, which is separate from ubo->cursor, its place in the
    // staging buffer.
    uint64_t blockStart = uniformChunk.used;
    // The staging cursor and the chunk's used size must both still end exactly at the last block,
    // which shows that nothing was added after it. The byte comparison comes last, once last.size
    // == S has ensured that stagedBytes holds S bytes.
    const bool reuse = S > 0 && last.program == program && last.size == S && ubo && last.staging == ubo &&
                       ubo->cursor == last.cursorEnd && last.chunkIndex == uniformSet.current &&
                       last.chunkBuffer == uniformChunk.buffer && last.offset + S == uniformChunk.used &&
                       std::memcmp(ctx.stagedBytes.data(), program->uniformData, S) == 0;
    if (reuse) {
        blockStart = last.offset;
    } else if (ubo && ubo->writePointer && ubo->remaining >= S) {
        std::memcpy(ubo->writePointer + ubo->cursor, program->uniformData, S);
        ubo->cursor += S;
        ubo->remaining -= S;
        // cursorEnd is taken after the cursor has moved, because the reuse test compares it with
        // the cursor of the next call.
        last = {program, ubo, ubo->cursor, uniformSet.current, uniformChunk.buffer, blockStart, S};
        ctx.stagedBytes.assign(program->uniformData, program->uniformData + S);
    } else {
        // Nothing was staged, so the next call must not find a block to reuse.
        last = {};
    }
    program->uniformDirty = 0;

    // 12-13. Bind-group entries and their key.
    const StageReflection& vr = program->vertex->reflection;
    const StageReflection& fr = program->fragment->reflection;
    WGPUBindGroupEntry entries[96];  // samplers, textures and blocks of two stages
    uint32_t count = 0;
    // program is a pointer, so its address is hashed here, not the contents of the struct.
    uint64_t key = Fnv1a64(&program, sizeof(program)) + 0x9E3779B9ull;
    uint64_t blockOffset = blockStart;
    uint64_t uniformChunkIndex = uniformSet.current;
    SamplerSlot* slots = GetSamplerSlots();
    const int32_t whiteId = GetWhiteTextureId();
    // Folds the entry's position and binding into the key and returns the cleared entry for the
    // caller to fill. It does not check the array's size; the loops in addStage do that before
    // each call.
    auto add = [&](uint32_t binding) -> WGPUBindGroupEntry& {
        WGPUBindGroupEntry& e = entries[count];
        std::memset(&e, 0, sizeof(e));
        e.binding = binding;
        Fold(key, count);
        Fold(key, binding);
        ++count;
        return e;
    };
    auto addStage = [&](const StageReflection& r, int32_t samplerBase, int32_t textureBase) {
        for (int32_t k = 0; k < r.samplerCount && count < std::size(entries); ++k) {
            int32_t stageIndex = samplerBase + k;
            if (stageIndex >= kSamplerStageCount) break;
            const SamplerStage& stage = *GetSamplerStage(stageIndex);
            // The returned value is not used; the sampler is read from the slot after this call.
            GetOrCreateSampler(stage);
            WGPUBindGroupEntry& e = add(r.samplers[k].binding);
            e.sampler = slots[stageIndex].sampler;
            Fold(key, static_cast<uint32_t>(stageIndex));
            Fold64(key, HashSamplerKey(stage));
        }
        for (int32_t k = 0; k < r.textureCount && count < std::size(entries); ++k) {
            int32_t slot = textureBase + k;
            if (slot >= kSamplerSlotCount) break;
            int32_t id = slots[slot].texture;
            // The key is built from the replacement id, so missing textures share the bind group
            // made for the white one.
            if (!TextureExists(id)) id = whiteId;
            GpuTextureEntry* gpu = FindGpuTexture(id);
            WGPUBindGroupEntry& e = add(r.textures[k].binding);
            e.textureView = gpu ? gpu->samplingView : nullptr;
            Fold(key, static_cast<uint32_t>(id));
        }
        for (int32_t k = 0; k < r.blockCount && count < std::size(entries); ++k) {
            uint64_t size = r.blocks[k].size;
            WGPUBindGroupEntry& e = add(r.blocks[k].binding);
            e.buffer = uniformChunk.buffer;
            e.offset = blockOffset;
            e.size = size;
            // The aligned end and the size together stand for the block's place in the chunk. A
            // block of 100 bytes at offset 512 ends at 612, so 768 is folded in.
            Fold64(key, RoundUp256(blockOffset + size));
            Fold(key, static_cast<uint32_t>(size));
            Fold64(key, uniformChunkIndex);
            // blockOffset is shared by both addStage calls, so the fragment blocks follow the
            // vertex blocks, each starting at a multiple of 256 from there on.
            blockOffset = RoundUp256(blockOffset + size);
        }
    };
    addStage(vr, 0, 0);
    // Fragment samplers and textures are numbered after the vertex ones: if the vertex stage has
    // one texture, the fragment stage's first texture is in slot 1.
    addStage(fr, vr.samplerCount, vr.textureCount);

    // 14. The bind group, cached by key.
    WGPUBindGroup group = nullptr;
    if (WGPUBindGroup* cached = ctx.bindGroups.Find(key)) {
        group = *cached;
    } else if (Device()) {
        WGPUBindGroupDescriptor desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.layout = ctx.layout->layout;
        desc.entryCount = count;
        desc.entries = entries;
        group = wgpuDeviceCreateBindGroup(Device(), &desc);
        ctx.bindGroups.Insert(key, group);
        stats.bindGroupsMade += 1;
    }
    if (group) {
        // The cache keeps the creation reference and the frame list takes this one, so a group
        // stays alive for the frame whatever happens to its cache entry.
        wgpuBindGroupAddRef(group);
        ctx.frameBindGroups.push_back(group);
    }

    // 15-16.
    if (!reuse) uniformChunk.used += S;
    // Needed at each application, as the block offsets are fixed inside the group and no dynamic
    // offsets are passed.
    if (pass && group) wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    // A new WebGPU pass starts with a viewport covering the whole target, so ours has to be set
    // again even if it did not change.
    if (pass && (viewportChanged || passNew)) {
        const float* v = GetViewport()->viewport;
        wgpuRenderPassEncoderSetViewport(pass, v[0], v[1], v[2], v[3], 0.0f, 1.0f);
        stats.viewportSets += 1;
    }

    // 17. Remember what was applied.
    gApplyCount += 1;
    // Recorded only when there is a pass, so a pass opened later still counts as new.
    if (pass) ctx.passSerial = GetPassSerial();
    a.state = rs;
    for (int i = 0; i < kSamplerStageCount; ++i) a.stages[i] = *GetSamplerStage(i);
    // ApplyDrawState does not compare the matrices; they are kept for callers of GetAppliedState.
    std::memcpy(a.matrices, GetMatrices(), sizeof(a.matrices));
    std::memcpy(a.viewport, GetViewport()->viewport, sizeof(a.viewport));
    a.texture = batch.texture;
    std::memcpy(a.targets, targets, sizeof(a.targets));
    a.valid = 1;
    // The flags are cleared after the copy, so a.state still shows which of them were set for this
    // application.
    std::memset(rs.changed, 0, sizeof(rs.changed));
    for (int i = 0; i < kSamplerStageCount; ++i) std::memset(GetSamplerStage(i)->changed, 0, 2);
}

void ReleaseFrameBindGroups() {
    DrawContext& ctx = Ctx();
    // Gives back one reference per application; the cached groups live on through the cache's own
    // reference.
    for (WGPUBindGroup g : ctx.frameBindGroups) wgpuBindGroupRelease(g);
    ctx.frameBindGroups.clear();
}

int32_t BindGroupCacheCount() { return Ctx().bindGroups.Count(); }

void ResetDrawState() {
    DrawContext& ctx = Ctx();
    ReleaseFrameBindGroups();
    // A hash of 0 marks an empty slot. The groups must be released before FreeSlots, which drops
    // the table's only record of them.
    for (int32_t i = 0; i < ctx.bindGroups.Capacity(); ++i)
        if (ctx.bindGroups.SlotAt(i).hash != 0) wgpuBindGroupRelease(ctx.bindGroups.SlotAt(i).value);
    ctx.bindGroups.FreeSlots();
    ctx.applied = MakeAppliedState();
    ctx.lights = LightState{};
    ctx.lights.changed = 1;
    std::memset(ctx.lightColours, 0, sizeof(ctx.lightColours));
    ctx.uploaded = UploadedLights{};
    // Only forgotten, not released: the layout and pipeline came from caches that other code
    // holds.
    ctx.layout = nullptr;
    ctx.pipeline = nullptr;
    ctx.passSerial = 0;
    // A null program rules out reuse, so the old stagedBytes can stay. The apply counter and light
    // epoch are not reset and keep rising.
    ctx.staged = {};
}

}  // namespace tw
