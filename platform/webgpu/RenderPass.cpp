// One render pass: the recorded commands replayed into draw states and primitives, then the
// tiles rasterised.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <variant>

#include "Pass.h"
#include "WorkerPool.h"

namespace tw::gpu {

void reportProgramStop(const Pass& pass, const BatchProgram& program) {
    const char* text = program.error ? program.error(program.user) : nullptr;
    std::string message = text ? text : "a shader program stopped";
    std::lock_guard<std::mutex> hold(pass.device->pendingLock);
    for (const void* reported : pass.stopsReported)
        if (reported == program.user) return;
    pass.stopsReported.push_back(program.user);
    pass.device->deferredErrors.emplace_back(WGPUErrorType_Validation, std::move(message));
}

bool groupLayoutsCompatible(const WGPUBindGroupLayoutImpl& x, const WGPUBindGroupLayoutImpl& y) {
    if (&x == &y) return true;
    // Layouts made from equal descriptions are compatible; compare their entries.
    const auto& a = x.entries;
    const auto& e = y.entries;
    bool same = a.size() == e.size();
    for (size_t i = 0; same && i < a.size(); ++i)
        same = a[i].binding == e[i].binding && a[i].buffer.type == e[i].buffer.type &&
               a[i].buffer.hasDynamicOffset == e[i].buffer.hasDynamicOffset && a[i].sampler.type == e[i].sampler.type &&
               a[i].texture.sampleType == e[i].texture.sampleType &&
               a[i].storageTexture.access == e[i].storageTexture.access;
    return same;
}

namespace {

struct VertexBinding {
    const WGPUBufferImpl* buffer = nullptr;
    uint64_t offset = 0, size = 0;
};

// The end of an attribute of element `element` within its buffer range; false past 2^64.
bool elementEnd(uint64_t element, uint64_t stride, const WGPUVertexAttribute& a, uint64_t* end) {
    uint64_t at;
    return !__builtin_mul_overflow(element, stride, &at) && !__builtin_add_overflow(at, a.offset, &at) &&
           !__builtin_add_overflow(at, uint64_t(attributeSize(a.format)), end);
}

struct Bound {
    const WGPURenderPipelineImpl* pipeline = nullptr;
    const WGPUBindGroupImpl* groups[TWGPU_MAX_GROUPS] = {};
    const uint32_t* dynamicOffsets[TWGPU_MAX_GROUPS] = {};  // the setting command's, which the pass keeps
    VertexBinding vertexBuffers[8];
    const WGPUBufferImpl* indexBuffer = nullptr;
    WGPUIndexFormat indexFormat = WGPUIndexFormat_Uint16;
    uint64_t indexOffset = 0, indexSize = 0;
    CmdViewport viewport{};
    CmdScissor scissor{};
    uint32_t stencilReference = 0;
    WGPUColor constant{0, 0, 0, 0};
    bool dirty = true;
    uint32_t state = 0;  // the pass's draw state made from the above, once not dirty
};

// What a draw state is made of besides the pass. Draws that bind alike share one state: a frame that
// switches between a few textures builds each state once rather than at every switch.
struct StateInputs {
    const WGPURenderPipelineImpl* pipeline;
    const WGPUBindGroupImpl* groups[TWGPU_MAX_GROUPS];
    uint32_t offsets[TWGPU_MAX_GROUPS][kMaxDynamicOffsets + kMaxDynamicStorageOffsets];
    CmdViewport viewport;
    CmdScissor scissor;
    uint32_t stencilReference;
    WGPUColor constant;
};

// Compared and hashed as bytes, so every byte is written (padding included).
StateInputs stateInputsOf(const Bound& b) {
    StateInputs in;
    std::memset(&in, 0, sizeof in);
    in.pipeline = b.pipeline;
    for (uint32_t g = 0; g < TWGPU_MAX_GROUPS; ++g) {
        in.groups[g] = b.groups[g];
        if (b.groups[g] && b.dynamicOffsets[g]) std::memcpy(in.offsets[g], b.dynamicOffsets[g], sizeof in.offsets[g]);
    }
    in.viewport = b.viewport;
    in.scissor = b.scissor;
    in.stencilReference = b.stencilReference;
    in.constant = b.constant;
    return in;
}

uint64_t hashStateInputs(const StateInputs& in) {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = reinterpret_cast<const uint8_t*>(&in);
    for (size_t i = 0; i + 8 <= sizeof in; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

// The states a pass has made, found by what they were made of.
struct StateTable {
    static constexpr uint32_t kSlots = 1024;  // open addressing; at most half used
    std::vector<int32_t> slots;               // state index, -1 empty
    std::vector<StateInputs> inputs;          // per state
    uint32_t used = 0;

    void clear() {
        slots.assign(kSlots, -1);
        inputs.clear();
        used = 0;
    }
    int32_t find(const StateInputs& in, uint64_t h) const {
        for (uint32_t i = uint32_t(h) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
            const int32_t s = slots[i];
            if (s < 0) return -1;
            if (std::memcmp(&inputs[size_t(s)], &in, sizeof in) == 0) return s;
        }
    }
    void add(const StateInputs& in, uint64_t h, uint32_t state) {
        if (inputs.size() <= state) inputs.resize(size_t(state) + 1);
        inputs[state] = in;
        if (used >= kSlots / 2) return;  // full: later states are made anew each time
        uint32_t i = uint32_t(h) & (kSlots - 1);
        while (slots[i] >= 0) i = (i + 1) & (kSlots - 1);
        slots[i] = int32_t(state);
        ++used;
    }
};

bool buildState(Pass& pass, const Bound& b, DrawState& s) {
    WGPUDeviceImpl* device = pass.device;
    const WGPURenderPipelineImpl* p = b.pipeline;
    s.pipeline = p;
    s.resources = TwgpuResources{};
    size_t groupCount = p->layout ? p->layout->groups.size() : 0;
    for (uint32_t g = 0; g < TWGPU_MAX_GROUPS; ++g) {
        const WGPUBindGroupImpl* group = b.groups[g];
        if (!group) {
            if (g < groupCount) {
                device->error("draw: bind group %u is not set", g);
                return false;
            }
            continue;
        }
        if (!group->valid || !group->layout) {  // refused when set; never drawn with
            device->error("draw: bind group %u is invalid", g);
            return false;
        }
        if (g < groupCount && !groupLayoutsCompatible(*group->layout.get(), *p->layout->groups[g].get())) {
            {
                device->error("draw: bind group %u does not match the pipeline layout", g);
                return false;
            }
        }
        for (const WGPUBindGroupImpl::Entry& e : group->entries) {
            TwgpuResources::Slot& slot = s.resources.at(g, e.binding);
            if (e.buffer) {
                if (e.buffer->destroyed) {
                    device->error("draw: bind group %u uses a destroyed buffer", g);
                    return false;
                }
                slot.data = e.buffer->data.data() + e.offset + (e.dynamicIndex >= 0 ? b.dynamicOffsets[g][e.dynamicIndex] : 0);
                slot.size = e.size;
            }
            if (e.view) {
                if (e.view->texture->destroyed) {
                    device->error("draw: bind group %u uses a destroyed texture", g);
                    return false;
                }
                // Sampling an attachment of the pass would read pixels other tiles are writing.
                bool attached = e.view->texture.get() == pass.depth;
                for (uint32_t i = 0; i < pass.colourCount; ++i)
                    attached |= e.view->texture.get() == pass.colours[i].texture;
                if (attached) {
                    device->error("draw: bind group %u samples a texture the pass renders to", g);
                    return false;
                }
                slot.view = e.view.get();
            }
            if (e.sampler) slot.sampler = e.sampler.get();
        }
    }
    // Attachments must match the pipeline's targets.
    for (uint32_t i = 0; i < pass.colourCount && i < p->targets.size(); ++i) {
        if (pass.colours[i].texture && p->targets[i].format != WGPUTextureFormat_Undefined &&
            pass.colours[i].texture->format != p->targets[i].format) {
            device->error("draw: colour attachment %u does not have the pipeline's format", i);
            return false;
        }
    }
    // The pass's depth-stencil attachment and the pipeline's depth-stencil state name one format
    // (or both none).
    WGPUTextureFormat passDepth =
        pass.record->depthStencil ? pass.record->depthStencil->format : WGPUTextureFormat_Undefined;
    WGPUTextureFormat pipelineDepth = p->hasDepthStencil ? p->depthStencil.format : WGPUTextureFormat_Undefined;
    if (passDepth != pipelineDepth) {
        if (!pass.depth)
            device->error("draw: the pipeline needs a depth-stencil attachment");
        else
            device->error("draw: the depth-stencil attachment's format %d differs from the pipeline's %d",
                          int(passDepth), int(pipelineDepth));
        return false;
    }
    const CmdViewport& v = b.viewport;
    s.vx = v.x;
    s.vy = v.y;
    s.vw = v.width;
    s.vh = v.height;
    s.minDepth = v.minDepth;
    s.maxDepth = v.maxDepth;
    s.sx0 = int32_t(b.scissor.x);
    s.sy0 = int32_t(b.scissor.y);
    s.sx1 = int32_t(std::min<uint64_t>(uint64_t(b.scissor.x) + b.scissor.width, uint64_t(pass.width)));
    s.sy1 = int32_t(std::min<uint64_t>(uint64_t(b.scissor.y) + b.scissor.height, uint64_t(pass.height)));
    s.stencilReference = uint8_t(b.stencilReference & 0xFFu);
    s.constant[0] = float(b.constant.r);
    s.constant[1] = float(b.constant.g);
    s.constant[2] = float(b.constant.b);
    s.constant[3] = float(b.constant.a);

    // The sprite fast path: one 8-bit colour target, no depth or stencil test that can fail. Solid
    // primitives (any topology) need the same of the stage and its resources.
    s.sprite = false;
    s.solid = false;
    if (p->hasSprite && pass.colourCount == 1 && pass.colours[0].texture && pass.colours[0].info.channel == Channel::Unorm8 &&
        pass.colours[0].info.channels == 4 && p->targets.size() == 1) {
        const TwgpuSpriteTraits& t = p->sprite;
        bool depthOk = !p->hasDepthStencil || !pass.depth;
        if (!depthOk) {
            const WGPUDepthStencilState& d = p->depthStencil;
            auto keeps = [&](const WGPUStencilFaceState& f) {
                return !pass.depth->info.stencil || pass.record->stencilReadOnly ||
                       (f.compare == WGPUCompareFunction_Always && f.passOp == WGPUStencilOperation_Keep);
            };
            depthOk = (!pass.depth->info.depth || d.depthCompare == WGPUCompareFunction_Always) &&
                      keeps(d.stencilFront) && keeps(d.stencilBack);
        }
        const TwgpuResources::Slot* textureSlot = s.resources.find(t.textureGroup, t.textureBinding);
        const TwgpuResources::Slot* samplerSlot = s.resources.find(t.samplerGroup, t.samplerBinding);
        const uint32_t nv = p->vertex.varyingCount;
        bool inRange = t.uvVarying < nv && nv - t.uvVarying >= 2 && t.colourVarying < nv && nv - t.colourVarying >= 4 &&
                       textureSlot && samplerSlot;
        if (depthOk && inRange) {
            const WGPUTextureViewImpl* view = textureSlot->view;
            const WGPUSamplerImpl* sampler = samplerSlot->sampler;
            bool textureOk = view && sampler && view->texture->info.channel == Channel::Unorm8 &&
                             view->texture->info.channels == 4 && sampler->magFilter == sampler->minFilter &&
                             view->firstLevelOnly();
            float alphaRef = -1.0f;
            if (textureOk && (!t.setup || t.setup(&s.resources, &alphaRef, p->fragment.user))) {
                s.solid = true;
                s.sprite = p->topology == WGPUPrimitiveTopology_TriangleList && p->cullMode == WGPUCullMode_None;
                s.alphaRef = alphaRef;
                s.spriteView = view;
                s.spriteSampler = sampler;
            }
        }
    }
    return true;
}

// Vertices are shaded and assembled a chunk at a time, so a draw of any count needs a fixed amount
// of memory for them. The chunk is a whole number of points, lines, triangles and sprite
// rectangles. A frame's sprites (a few tens of thousands of vertices) make enough chunks to keep
// every worker busy to the end.
constexpr uint32_t kChunk = 384;

// A draw as the walk over the pass's commands left it: its state and the buffers bound for it.
struct DrawJob {
    uint32_t state = 0;
    CmdDraw draw{};
    VertexBinding vertexBuffers[8];
    const uint8_t* indices = nullptr;
    uint32_t indexBytes = 2;
    uint32_t restartValue = 0xFFFFu;
    bool strip = false;
};

// A run of one instance's vertices, shaded and assembled by one worker. Small draws that follow
// one another share a chunk: `jobs` draws from `job` on, each of one instance, whole. A frame that
// changes texture every few sprites makes hundreds of such draws, and a chunk each cost more in
// handing out, assembly set-up and joining than their vertices did.
struct Chunk {
    uint32_t job;
    uint32_t instance;
    uint64_t first, count;  // vertex numbers within the draw (of all its draws, when it has several)
    bool last;              // the instance's final chunk
    bool whole;             // a strip: the whole instance, in order
    uint32_t jobs = 1;
};

struct ChunkResult {
    PrimitiveLists lists;
    PrimitiveLists prefix;  // a triangle carried in from the chunk before, drawn alone
    ShadedVertices head, tail;
    std::exception_ptr failure;
    FirstTriangle first;          // of a sprite chunk
    ListSizes skipped;            // the start of `lists` the join leaves out
    ListSizes prefixAt, listsAt;  // where the join puts them
};

// The draws of one pass, shaded once the commands have been walked, or sooner where they have
// made enough chunks.
struct PassWork {
    std::vector<DrawJob> jobs;
    std::vector<Chunk> chunks;
    std::vector<ChunkResult> results;  // kept with their memory for the next pass
    ShadedVertices carry;              // a triangle left waiting by the last chunk joined
    StateTable states;
};

// The work one more thread is worth: shading and assembling this many vertices, ordering this
// many primitives.
constexpr uint64_t kVerticesPerThread = 1536;
constexpr uint64_t kPrimsPerThread = 8192;

// Chunks are shaded, assembled and drawn this many at a time at most, so that a pass of any
// vertex count (or instance count) needs a fixed amount of memory for them: about 600,000
// vertices' worth, so a frame of 5,000 circles of 32 triangles is drawn in one go.
constexpr size_t kMaxChunks = 1536;

void drawChunks(Pass& pass, PassWork& work);

// The counts of an indirect draw, read from its buffer as the pass runs: four words (vertex count,
// instance count, first vertex, first instance) or five for an indexed draw (index count, instance
// count, first index, base vertex, first instance). False when nothing is to be drawn: a first
// instance other than 0 needs a feature the device does not have, and such a draw is skipped.
bool indirectDraw(WGPUDeviceImpl* device, const CmdDrawIndirect& c, CmdDraw& draw) {
    const WGPUBufferImpl* buffer = c.buffer.get();
    if (buffer->destroyed) {
        device->error("%s: the indirect buffer is destroyed", c.indexed ? "drawIndexedIndirect" : "drawIndirect");
        return false;
    }
    uint32_t words[5] = {};
    std::memcpy(words, buffer->data.data() + c.offset, c.indexed ? 20 : 16);
    draw.indexed = c.indexed;
    draw.count = words[0];
    draw.instances = words[1];
    draw.first = words[2];
    if (c.indexed) {
        std::memcpy(&draw.baseVertex, &words[3], 4);
        draw.firstInstance = words[4];
    } else {
        draw.baseVertex = 0;
        draw.firstInstance = words[3];
    }
    return draw.firstInstance == 0;
}

// Records a draw; `indirect`: its counts came from a buffer, so counts that reach past the bound
// index or vertex buffers skip the draw without an error, as the standard has it for indirect draws.
void recordDraw(Pass& pass, PassWork& work, Bound& b, const CmdDraw& d, bool indirect = false) {
    WGPUDeviceImpl* device = pass.device;
    if (!b.pipeline) {
        device->error("draw: no pipeline is set");
        return;
    }
    const WGPURenderPipelineImpl* p = b.pipeline;
    if (!p->runnable) return;  // reported when the pipeline was made
    if (d.count == 0 || d.instances == 0) return;
    // Vertex buffers the pipeline reads must be set and alive.
    for (size_t i = 0; i < p->buffers.size(); ++i) {
        if (p->buffers[i].attributes.empty()) continue;
        if (i >= 8 || !b.vertexBuffers[i].buffer) {
            device->error("draw: vertex buffer %zu is not set", i);
            return;
        }
        if (b.vertexBuffers[i].buffer->destroyed) {
            device->error("draw: vertex buffer %zu is destroyed", i);
            return;
        }
    }
    uint32_t indexBytes = b.indexFormat == WGPUIndexFormat_Uint32 ? 4 : 2;
    if (d.indexed) {
        if (!b.indexBuffer) {
            device->error("drawIndexed: no index buffer is set");
            return;
        }
        if (b.indexBuffer->destroyed) {
            device->error("drawIndexed: the index buffer is destroyed");
            return;
        }
        if ((uint64_t(d.first) + d.count) * indexBytes > b.indexSize) {
            if (indirect) return;
            device->error("drawIndexed: indices %u..%llu run past the %llu-byte index buffer range", d.first,
                          static_cast<unsigned long long>(uint64_t(d.first) + d.count),
                          static_cast<unsigned long long>(b.indexSize));
            return;
        }
    }
    // Vertex-step buffers must hold every vertex of a non-indexed draw, instance-step buffers every
    // instance of any draw (indexed reads are checked one by one as they are fetched).
    for (size_t i = 0; i < p->buffers.size(); ++i) {
        const auto& layout = p->buffers[i];
        if (layout.attributes.empty()) continue;
        bool instanced = layout.stepMode == WGPUVertexStepMode_Instance;
        if (d.indexed && !instanced) continue;
        uint64_t last = instanced ? uint64_t(d.firstInstance) + d.instances : uint64_t(d.first) + d.count;
        uint64_t need = 0;
        for (const auto& a : layout.attributes) {
            uint64_t end;
            if (!elementEnd(last - 1, layout.stride, a, &end)) end = UINT64_MAX;
            need = std::max(need, end);
        }
        if (need > b.vertexBuffers[i].size) {
            if (indirect) return;
            device->error("draw: vertex buffer %zu holds %llu bytes, the draw reads %llu", i,
                          static_cast<unsigned long long>(b.vertexBuffers[i].size),
                          static_cast<unsigned long long>(need));
            return;
        }
    }
    if (b.dirty) {
        const StateInputs in = stateInputsOf(b);
        const uint64_t h = hashStateInputs(in);
        const int32_t known = work.states.find(in, h);
        if (known >= 0) {
            b.state = uint32_t(known);
        } else {
            DrawState s;
            if (!buildState(pass, b, s)) return;
            pass.states.push_back(s);
            b.state = uint32_t(pass.states.size() - 1);
            work.states.add(in, h, b.state);
        }
        b.dirty = false;
    }
    DrawJob job;
    job.state = b.state;
    job.draw = d;
    std::copy(std::begin(b.vertexBuffers), std::end(b.vertexBuffers), std::begin(job.vertexBuffers));
    job.indices = d.indexed ? b.indexBuffer->data.data() + b.indexOffset : nullptr;
    job.indexBytes = indexBytes;
    job.strip = p->topology == WGPUPrimitiveTopology_TriangleStrip || p->topology == WGPUPrimitiveTopology_LineStrip;
    job.restartValue = b.indexFormat == WGPUIndexFormat_Uint32 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t index = uint32_t(work.jobs.size());
    work.jobs.push_back(job);
    // Lists are cut into chunks that workers shade and assemble at once; a strip carries its last
    // vertices from one vertex to the next, so one worker takes each instance of it whole.
    // A draw of one instance that fits in one chunk joins the chunk before when that one also
    // holds only whole draws and has room: nothing is carried from one draw to the next, so each is
    // assembled as a chunk of its own would assemble it.
    if (!job.strip && d.instances == 1 && d.count <= kChunk && !work.chunks.empty()) {
        Chunk& back = work.chunks.back();
        if (!back.whole && back.first == 0 && back.last && back.job + back.jobs == index &&
            back.count + d.count <= kChunk) {
            back.jobs += 1;
            back.count += d.count;
            return;
        }
    }
    for (uint32_t instance = d.firstInstance; instance - d.firstInstance < d.instances; ++instance) {
        if (job.strip) {
            work.chunks.push_back({index, instance, 0, d.count, true, true});
            if (work.chunks.size() >= kMaxChunks) drawChunks(pass, work);
            continue;
        }
        for (uint64_t k0 = 0; k0 < d.count; k0 += kChunk) {
            const uint64_t n = std::min<uint64_t>(kChunk, d.count - k0);
            work.chunks.push_back({index, instance, k0, n, k0 + n == d.count, false});
            if (work.chunks.size() >= kMaxChunks) drawChunks(pass, work);
        }
    }
}

// One attribute as a draw fetches it: where element 0 starts, and how many elements lie wholly
// inside the bound range (indexed reads beyond them read the defaults rather than stray memory).
struct AttributeFetch {
    const uint8_t* base;
    uint64_t stride, elements;
    WGPUVertexFormat format;
    uint32_t location;
    bool instanced;
};

struct FetchPlan {
    AttributeFetch attributes[TWGPU_MAX_LOCATIONS];
    uint32_t count = 0;
};

FetchPlan planFetch(const WGPURenderPipelineImpl* p, const DrawJob& job) {
    FetchPlan plan;
    for (size_t i = 0; i < p->buffers.size() && i < 8; ++i) {
        const auto& layout = p->buffers[i];
        const VertexBinding& vb = job.vertexBuffers[i];
        if (!vb.buffer || layout.stepMode == WGPUVertexStepMode_VertexBufferNotUsed) continue;
        for (const auto& a : layout.attributes) {
            if (plan.count == TWGPU_MAX_LOCATIONS) break;  // locations are unique, so never
            const uint64_t size = attributeSize(a.format);
            uint64_t elements = 0;
            if (size && vb.size >= size && vb.size - size >= a.offset)
                elements = layout.stride ? (vb.size - size - a.offset) / layout.stride + 1 : UINT64_MAX;
            plan.attributes[plan.count++] = {vb.buffer->data.data() + vb.offset + a.offset, layout.stride, elements,
                                             a.format, a.shaderLocation,
                                             layout.stepMode == WGPUVertexStepMode_Instance};
        }
    }
    return plan;
}

// Every byte as a unorm8 channel reads it, b / 255: a division per channel of every vertex's
// colour was a quarter of fetching and shading a frame of untextured shapes.
struct Unorm8Table {
    float value[256];
    Unorm8Table() {
        for (int b = 0; b < 256; ++b) value[b] = float(b) / 255.0f;
    }
};
const Unorm8Table kUnorm8;

// The formats vertices mostly come in are read here; the rest as readAttribute reads them.
inline void fetchAttribute(WGPUVertexFormat format, const uint8_t* p, float out[4]) {
    switch (format) {
        case WGPUVertexFormat_Float32x2:
            std::memcpy(out, p, 8);
            out[2] = 0.0f;
            out[3] = 1.0f;
            return;
        case WGPUVertexFormat_Float32x3:
            std::memcpy(out, p, 12);
            out[3] = 1.0f;
            return;
        case WGPUVertexFormat_Float32x4: std::memcpy(out, p, 16); return;
        case WGPUVertexFormat_Unorm8x4:
            for (int i = 0; i < 4; ++i) out[i] = kUnorm8.value[p[i]];
            return;
        default: readAttribute(format, p, out);
    }
}

// The vertex index a draw's vertex number `k` reads, or false for a strip's restart index.
inline bool vertexIndexOf(const DrawJob& job, uint32_t k, uint32_t* vertexIndex) {
    const CmdDraw& d = job.draw;
    if (!job.indices) {
        *vertexIndex = d.first + k;
        return true;
    }
    uint32_t index;
    if (job.indexBytes == 4) {
        std::memcpy(&index, job.indices + (uint64_t(d.first) + k) * 4, 4);
    } else {
        uint16_t i16;
        std::memcpy(&i16, job.indices + (uint64_t(d.first) + k) * 2, 2);
        index = i16;
    }
    if (job.strip && index == job.restartValue) return false;
    *vertexIndex = uint32_t(int64_t(index) + d.baseVertex);
    return true;
}

// Reads the attributes of one vertex into `to` (TWGPU_MAX_LOCATIONS x 4 floats, locations no
// attribute feeds untouched).
inline void fetchVertex(const FetchPlan& plan, uint32_t vertexIndex, uint32_t instance,
                        float (*to)[4]) {
    for (uint32_t i = 0; i < plan.count; ++i) {
        const AttributeFetch& a = plan.attributes[i];
        const uint64_t element = a.instanced ? instance : vertexIndex;
        float* out = to[a.location];
        if (element < a.elements) {
            fetchAttribute(a.format, a.base + element * a.stride, out);
        } else {
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = 1.0f;
        }
    }
}

// Shades vertices through the pipeline's batch program, up to a batch's lanes at a time.
void shadeBatches(const Pass& pass, const DrawJob& job, const FetchPlan& plan, uint32_t instance, uint64_t first,
                  uint32_t count, ClipVertex* out) {
    const WGPURenderPipelineImpl* p = pass.states[job.state].pipeline;
    const BatchProgram& program = p->batch;
    thread_local std::unique_ptr<VertexBatch> batchStore;
    thread_local std::unique_ptr<VertexResults> resultStore;
    if (!batchStore) {
        batchStore = std::make_unique<VertexBatch>();
        resultStore = std::make_unique<VertexResults>();
    }
    VertexBatch& in = *batchStore;
    VertexResults& results = *resultStore;
    in.resources = &pass.states[job.state].resources;
    const uint32_t varyings = std::min<uint32_t>({program.varyingCount, p->vertex.varyingCount, TWGPU_MAX_VARYINGS});
    // Locations no attribute feeds read the defaults in every lane; the rest are written per vertex.
    bool fed[TWGPU_MAX_LOCATIONS] = {};
    for (uint32_t i = 0; i < plan.count; ++i) fed[plan.attributes[i].location] = true;
    for (uint32_t l = 0; l < TWGPU_MAX_LOCATIONS; ++l) {
        if (fed[l]) continue;
        for (uint32_t c = 0; c < 4; ++c) std::fill(in.attributes[l][c], in.attributes[l][c] + kLanes, c == 3 ? 1.0f : 0.0f);
    }
    ClipVertex* lane[kLanes];
    uint32_t j = 0;
    while (j < count) {
        uint32_t n = 0;
        for (; j < count && n < kLanes; ++j) {
            ClipVertex& v = out[j];
            v.restart = false;
            std::memset(v.pos, 0, sizeof v.pos);
            std::memset(v.var, 0, sizeof(float) * p->vertex.varyingCount);
            uint32_t vertexIndex;
            if (!vertexIndexOf(job, uint32_t(first) + j, &vertexIndex)) {
                v.restart = true;
                continue;
            }
            float attributes[TWGPU_MAX_LOCATIONS][4];
            fetchVertex(plan, vertexIndex, instance, attributes);
            for (uint32_t i = 0; i < plan.count; ++i) {
                const uint32_t l = plan.attributes[i].location;
                for (uint32_t c = 0; c < 4; ++c) in.attributes[l][c][n] = attributes[l][c];
            }
            in.vertexIndex[n] = vertexIndex;
            in.instanceIndex[n] = instance;
            lane[n++] = &v;
        }
        if (n == 0) continue;
        in.count = n;
        if (!program.vertex(in, results, program.user)) {
            // The program ran out of its budget: the rest of the draw's vertices get no position,
            // which clipping drops, and the program's text is reported once.
            reportProgramStop(pass, program);
            const float nan = std::nanf("");
            for (uint32_t k = 0; k < n; ++k) std::fill_n(lane[k]->pos, 4, nan);
            for (; j < count; ++j) {
                out[j].restart = false;
                std::fill_n(out[j].pos, 4, nan);
            }
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            ClipVertex& v = *lane[k];
            for (uint32_t c = 0; c < 4; ++c) v.pos[c] = results.position[c][k];
            for (uint32_t c = 0; c < varyings; ++c) v.var[c] = results.varyings[c][k];
        }
    }
}

// Fetches and shades `count` vertices of a draw's instance from its vertex number `first`, appending
// them to `shaded`.
void shadeVertices(const Pass& pass, const DrawJob& job, uint32_t instance, uint64_t first, uint32_t count,
                   ShadedVertices& shaded) {
    const WGPURenderPipelineImpl* p = pass.states[job.state].pipeline;
    const FetchPlan plan = planFetch(p, job);
    const size_t carried = shaded.size();
    shaded.resize(carried + count);
    if (p->hasBatch && p->batch.vertex) {
        shadeBatches(pass, job, plan, instance, first, count, shaded.data() + carried);
        return;
    }
    TwgpuVertexInput in;
    in.resources = &pass.states[job.state].resources;
    // Locations no attribute feeds keep the defaults throughout.
    for (auto& a : in.attributes) {
        a[0] = a[1] = a[2] = 0.0f;
        a[3] = 1.0f;
    }
    const uint32_t varyings = p->vertex.varyingCount;
    for (uint32_t j = 0; j < count; ++j) {
        ClipVertex& out = shaded[carried + j];
        out.restart = false;
        std::memset(out.pos, 0, sizeof out.pos);
        for (uint32_t k = 0; k < varyings; ++k) out.var[k] = 0.0f;  // a few: cheaper than a call
        uint32_t vertexIndex;
        if (!vertexIndexOf(job, uint32_t(first) + j, &vertexIndex)) {
            out.restart = true;
            continue;
        }
        fetchVertex(plan, vertexIndex, instance, in.attributes);
        in.vertexIndex = vertexIndex;
        in.instanceIndex = instance;
        p->vertex.vertex(&in, out.pos, out.var, p->vertex.user);
    }
}

void clearLists(PrimitiveLists& l) {
    l.vertices.clear();
    l.varyings.clear();
    l.prims.clear();
    l.quads.clear();
    l.fans.clear();
    l.fanCorners.clear();
}

// Shades and assembles one chunk into its own lists. A sprite list keeps its first triangle and the
// triangle left waiting for a partner, which the join needs.
void runChunk(const Pass& pass, const PassWork& work, const Chunk& c, ChunkResult& r) {
    thread_local ShadedVertices shaded;
    // Fans are merged as their slices are set up, but for a sprite list's first triangle, which may
    // yet pair with the chunk before's last.
    FanMerger& fans = threadFanMerger(pass);
    if (c.jobs > 1) {
        // Whole draws one after another, each assembled to its end: nothing is left to carry.
        for (uint32_t j = c.job; j < c.job + c.jobs; ++j) {
            const DrawJob& job = work.jobs[j];
            shaded.clear();
            StripState strip;
            shadeVertices(pass, job, j == c.job ? c.instance : job.draw.firstInstance, 0, job.draw.count, shaded);
            assemblePrimitives(r.lists, pass.states[job.state], job.state, shaded, strip, true, nullptr, &fans);
        }
        flushFans(fans, r.lists);
        return;
    }
    const DrawJob& job = work.jobs[c.job];
    const DrawState& s = pass.states[job.state];
    shaded.clear();
    StripState strip;
    if (c.whole) {
        for (uint64_t k0 = 0; k0 < c.count; k0 += kChunk) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kChunk, c.count - k0));
            shadeVertices(pass, job, c.instance, c.first + k0, n, shaded);
            size_t used = assemblePrimitives(r.lists, s, job.state, shaded, strip, k0 + n == c.count, nullptr, &fans);
            shaded.erase(shaded.begin(), shaded.begin() + ptrdiff_t(used));
        }
        flushFans(fans, r.lists);
        return;
    }
    shadeVertices(pass, job, c.instance, c.first, uint32_t(c.count), shaded);
    if (!s.sprite) {
        size_t used = assemblePrimitives(r.lists, s, job.state, shaded, strip, c.last, nullptr, &fans);
        flushFans(fans, r.lists);
        r.tail.assign(shaded.begin() + ptrdiff_t(used), shaded.end());
        return;
    }
    size_t used = assemblePrimitives(r.lists, s, job.state, shaded, strip, c.last, &r.first);
    // A first triangle drawn alone may yet give way to a pair with the chunk before's last.
    mergeFans(pass, r.lists, r.first.alone ? r.first.after.prims : 0);
    if (shaded.size() >= 3) r.head.assign(shaded.begin(), shaded.begin() + 3);
    r.tail.assign(shaded.begin() + ptrdiff_t(used), shaded.end());
}

// A chunk was assembled as if it opened its instance; when the chunk before left a triangle
// waiting, assembly in order would first have tried to pair the two. Where not, the triangle is
// drawn alone before the chunk. Where they pair and the chunk drew its first triangle alone, the
// rest of the chunk is what assembly behind the pair makes: the pair goes before it in place of
// that triangle. Only where the first triangle had paired with the next is the chunk assembled
// again, behind the carried one.
void joinCarried(const Pass& pass, const PassWork& work, const Chunk& c, const ShadedVertices& carry,
                 ChunkResult& r) {
    const DrawJob& job = work.jobs[c.job];
    const DrawState& s = pass.states[job.state];
    StripState strip;
    ShadedVertices v = carry;
    if (r.head.size() == 3) {
        v.insert(v.end(), r.head.begin(), r.head.end());
        if (assemblePrimitives(r.prefix, s, job.state, v, strip, false) != v.size()) return;  // drawn alone
        if (r.first.alone) {
            r.skipped = r.first.after;
            return;
        }
        clearLists(r.prefix);
        clearLists(r.lists);
        v = carry;
        shadeVertices(pass, job, c.instance, c.first, uint32_t(c.count), v);
        size_t used = assemblePrimitives(r.lists, s, job.state, v, strip, c.last);
        mergeFans(pass, r.lists, 0);
        r.tail.assign(v.begin() + ptrdiff_t(used), v.end());
        return;
    }
    assemblePrimitives(r.prefix, s, job.state, v, strip, true);
}

// Memory the pass's primitive lists hold, and the most they held at once.
std::atomic<uint64_t> gPassBytesPeak{0};

template <typename V>
uint64_t heldBytes(const V& v) {
    return uint64_t(v.capacity()) * sizeof(typename V::value_type);
}

uint64_t heldBytes(const PrimitiveLists& l) {
    return heldBytes(l.vertices) + heldBytes(l.varyings) + heldBytes(l.prims) + heldBytes(l.quads) +
           heldBytes(l.fans) + heldBytes(l.fanCorners);
}

// Copies one chunk's primitives, less the first `skip`, into their place in the pass's, naming
// the segment their vertices stay in.
void placePrims(Pass& pass, const PrimitiveLists& from, size_t at, size_t skip, uint16_t segment) {
    Prim* to = pass.prims.data() + at;
    for (size_t i = skip; i < from.prims.size(); ++i, ++to) {
        *to = from.prims[i];
        to->segment = segment;
    }
}

// Shades and assembles the chunks recorded so far over the workers, then joins them in order: the
// primitives, and so the bytes, do not depend on the number of threads. Only the pairing of
// triangles across chunk ends runs in order. A chunk's vertices and quads stay in its own lists
// (the pass's segments); only its primitives are copied, in order, into the pass's list.
void assembleDraws(Pass& pass, PassWork& work) {
    pass.prims.clear();
    pass.segments.clear();
    if (work.chunks.empty()) return;
    std::vector<ChunkResult>& results = work.results;
    if (results.size() < work.chunks.size()) results.resize(work.chunks.size());
    auto chunk = [&](uint32_t i) {
        ChunkResult& r = results[i];
        clearLists(r.lists);
        clearLists(r.prefix);
        r.head.clear();
        r.tail.clear();
        r.failure = nullptr;
        r.first = {};
        r.skipped = {};
        try {
            runChunk(pass, work, work.chunks[i], r);
        } catch (...) {
            r.failure = std::current_exception();
        }
    };
    uint64_t vertices = 0;
    for (const Chunk& c : work.chunks) vertices += c.count;
    std::lock_guard<std::mutex> hold(passLock());
    pool().run(uint32_t(work.chunks.size()), threadsForWork(threadCount(), vertices, kVerticesPerThread), chunk);
    ShadedVertices& carry = work.carry;
    size_t end = 0;
    for (size_t i = 0; i < work.chunks.size(); ++i) {
        ChunkResult& r = results[i];
        // What a vertex program throws ends the pass where it would have in order.
        if (r.failure) std::rethrow_exception(r.failure);
        if (!carry.empty()) joinCarried(pass, work, work.chunks[i], carry, r);
        carry.swap(r.tail);
        r.prefixAt.prims = end;
        end += r.prefix.prims.size();
        r.listsAt.prims = end;
        end += r.lists.prims.size() - r.skipped.prims;
    }
    pass.prims.resize(end);
    pass.segments.resize(2 * work.chunks.size());
    for (size_t i = 0; i < work.chunks.size(); ++i) {
        pass.segments[2 * i] = &results[i].prefix;
        pass.segments[2 * i + 1] = &results[i].lists;
    }
    pool().run(uint32_t(work.chunks.size()), threadsForWork(threadCount(), end, kPrimsPerThread), [&](uint32_t i) {
        const ChunkResult& r = results[i];
        placePrims(pass, r.prefix, r.prefixAt.prims, 0, uint16_t(2 * i));
        placePrims(pass, r.lists, r.listsAt.prims, r.skipped.prims, uint16_t(2 * i + 1));
    });
    uint64_t held = heldBytes(pass.prims) + heldBytes(carry);
    for (const ChunkResult& r : results) held += heldBytes(r.lists) + heldBytes(r.prefix) + heldBytes(r.tail);
    uint64_t peak = gPassBytesPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPassBytesPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
    work.chunks.clear();
}

// Draws what the chunks recorded so far make, keeping the pass's memory bounded: the draws after
// them load what these drew.
void drawChunks(Pass& pass, PassWork& work) {
    assembleDraws(pass, work);
    rasterise(pass);
    pass.prims.clear();
    pass.segments.clear();
    pass.resumed = true;
}

// The lists of a pass keep their memory for the thread's next pass: made afresh each frame, their
// pages were faulted in again every frame.
class ReusedStorage {
public:
    explicit ReusedStorage(Pass& pass) : pass(pass) { Exchange(); }
    ~ReusedStorage() {
        Exchange();
        spare().states.clear();
        spare().prims.clear();
    }
    ReusedStorage(const ReusedStorage&) = delete;
    ReusedStorage& operator=(const ReusedStorage&) = delete;

private:
    struct Storage {
        std::vector<DrawState> states;
        PassVector<Prim> prims;
    };
    static Storage& spare() {
        thread_local Storage storage;
        return storage;
    }
    void Exchange() {
        pass.states.swap(spare().states);
        pass.prims.swap(spare().prims);
    }
    Pass& pass;
};

// Occlusion queries. The rasteriser's kernels count nothing, so a draw inside a query is drawn
// once more, alone, into scratch copies of the attachments as they are just before it, and the
// pixels it reached are counted there: by colour where it has a fragment stage and a target, else
// by stencil (byColour, byStencil). A pixel reached by several fragments of one draw counts once
// per sample.
class OcclusionCounter {
public:
    explicit OcclusionCounter(const RenderPassRecord& record) : record_(record) {}

    void command(const CmdOcclusionQuery& c) {
        if (c.begin) {
            active_ = true;
            index_ = c.index;
            count_ = 0;
            return;
        }
        if (active_ && record_.occlusion && index_ < record_.occlusion->results.size())
            record_.occlusion->results[index_] = count_;
        active_ = false;
    }

    bool active() const { return active_; }

    // The scratch attachments of the draw about to be recorded, taken before it is drawn.
    struct Snapshot {
        std::vector<Ref<WGPUTextureImpl>> colours;  // null where the pass has no attachment
        Ref<WGPUTextureImpl> depth;
    };

    Snapshot take(Pass& pass) {
        Snapshot shot;
        for (uint32_t i = 0; i < pass.colourCount; ++i)
            shot.colours.push_back(pass.colours[i].texture ? scratch(pass, pass.colours[i].texture->format)
                                                           : Ref<WGPUTextureImpl>());
        if (pass.depth) {
            materialisePendingClear(*pass.depth);
            shot.depth = scratch(pass, pass.depth->format);
            shot.depth->depth = pass.depth->depth;
            shot.depth->stencil = pass.depth->stencil;
        }
        return shot;
    }

    // Counts the pixels the draw reaches, with the state `b` it was recorded with.
    void count(Pass& pass, const Bound& b, const CmdDraw& draw, const Snapshot& shot) {
        const WGPURenderPipelineImpl* p = b.pipeline;
        Ref<WGPURenderPipelineImpl> copy = Ref<WGPURenderPipelineImpl>::adopt(new WGPURenderPipelineImpl());
        copyPipeline(*p, *copy.get());
        uint64_t reached =
            p->hasFragment && !p->targets.empty() && !shot.colours.empty()
                ? byColour(pass, b, draw, shot, *copy.get())
                : byStencil(pass, b, draw, shot, *copy.get());
        const WGPUTextureImpl* any = pass.colours[0].texture ? pass.colours[0].texture : pass.depth;
        count_ += reached * std::max(1u, any ? any->sampleCount : 1u);
    }

private:
    // The fragments' colour tells which pixels they reached: the copy blends nothing and writes
    // every channel, once over targets of 0x00 bytes and once over 0xFF bytes.
    uint64_t byColour(Pass& pass, const Bound& b, const CmdDraw& draw, const Snapshot& shot,
                      WGPURenderPipelineImpl& copy) {
        for (auto& t : copy.targets) {
            t.blend = false;
            t.writeMask = WGPUColorWriteMask_All;
        }
        std::vector<std::vector<uint8_t>> first;
        uint64_t reached = 0;
        for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
            for (const auto& t : shot.colours)
                if (t) t->colour.assign(t->colour.size(), fill);
            Ref<WGPUTextureImpl> depth;
            if (shot.depth) {
                depth = scratch(pass, shot.depth->format);
                depth->depth = shot.depth->depth;
                depth->stencil = shot.depth->stencil;
            }
            drawAlone(pass, b, draw, copy, shot.colours, depth.get(), record_.stencilReadOnly);
            if (fill == 0x00) {
                for (const auto& t : shot.colours)
                    first.push_back(t ? std::vector<uint8_t>(t->colour.data(), t->colour.data() + t->colour.size())
                                      : std::vector<uint8_t>());
                continue;
            }
            const size_t pixels = size_t(record_.width) * record_.height;
            for (size_t px = 0; px < pixels; ++px) {
                bool written = false;
                for (size_t i = 0; i < shot.colours.size() && !written; ++i) {
                    if (!shot.colours[i]) continue;
                    const uint32_t bytes = shot.colours[i]->info.bytes;
                    const uint8_t* a = first[i].data() + px * bytes;
                    const uint8_t* z = shot.colours[i]->colour.data() + px * bytes;
                    for (uint32_t k = 0; k < bytes && !written; ++k) written = a[k] != 0x00 || z[k] != 0xFF;
                }
                reached += written;
            }
        }
        return reached;
    }

    // A draw with no colour to see (no fragment stage, or no target) is seen by the stencil: the
    // copy increments it wherever a fragment passes the tests, on an attachment with a stencil
    // aspect (the depth values as they are; a test that always passes where the pass has no
    // depth-stencil attachment). A stencil test that depends on what earlier fragments of the same
    // draw wrote may then see other values than the draw itself does.
    uint64_t byStencil(Pass& pass, const Bound& b, const CmdDraw& draw, const Snapshot& shot,
                       WGPURenderPipelineImpl& copy) {
        const size_t pixels = size_t(record_.width) * record_.height;
        WGPUTextureFormat format = WGPUTextureFormat_Depth24PlusStencil8;
        if (shot.depth && shot.depth->info.stencil) format = shot.depth->format;
        Ref<WGPUTextureImpl> depth = scratch(pass, format);
        depth->depth = shot.depth && shot.depth->info.depth ? shot.depth->depth : std::vector<float>(pixels, 0.0f);
        depth->stencil = shot.depth && shot.depth->info.stencil ? shot.depth->stencil : std::vector<uint8_t>(pixels, 0);
        WGPUDepthStencilState& d = copy.depthStencil;
        if (!copy.hasDepthStencil) {
            d = WGPUDepthStencilState{};
            d.depthCompare = WGPUCompareFunction_Always;
            d.stencilFront.compare = d.stencilBack.compare = WGPUCompareFunction_Always;
            d.stencilReadMask = 0xFF;
        }
        copy.hasDepthStencil = true;
        d.format = format;
        if (!shot.depth || !shot.depth->info.stencil)
            d.stencilFront.compare = d.stencilBack.compare = WGPUCompareFunction_Always;
        for (WGPUStencilFaceState* face : {&d.stencilFront, &d.stencilBack}) {
            face->failOp = face->depthFailOp = WGPUStencilOperation_Keep;
            face->passOp = WGPUStencilOperation_IncrementWrap;
        }
        d.stencilWriteMask = 0xFF;
        const std::vector<uint8_t> before = depth->stencil;
        drawAlone(pass, b, draw, copy, shot.colours, depth.get(), false);
        uint64_t reached = 0;
        for (size_t i = 0; i < pixels && i < before.size(); ++i) reached += depth->stencil[i] != before[i];
        return reached;
    }

    // Draws `draw` alone with the state `b` and `pipeline` into the scratch attachments.
    void drawAlone(Pass& pass, const Bound& b, const CmdDraw& draw, WGPURenderPipelineImpl& pipeline,
                   const std::vector<Ref<WGPUTextureImpl>>& colours, WGPUTextureImpl* depth, bool stencilReadOnly) {
        RenderPassRecord r;
        r.width = record_.width;
        r.height = record_.height;
        r.depthReadOnly = record_.depthReadOnly;
        r.stencilReadOnly = stencilReadOnly;
        for (const auto& t : colours)
            r.colours.push_back({t ? view(t.get()) : Ref<WGPUTextureViewImpl>(), {}, WGPULoadOp_Load, {}});
        if (depth) r.depthStencil = view(depth);
        r.commands.emplace_back(CmdSetPipeline{Ref<WGPURenderPipelineImpl>(&pipeline)});
        for (uint32_t g = 0; g < TWGPU_MAX_GROUPS; ++g) {
            if (!b.groups[g]) continue;
            CmdSetBindGroup set{g, Ref<WGPUBindGroupImpl>(const_cast<WGPUBindGroupImpl*>(b.groups[g]))};
            if (b.dynamicOffsets[g]) std::copy_n(b.dynamicOffsets[g], std::size(set.offsets), set.offsets);
            r.commands.emplace_back(std::move(set));
        }
        for (uint32_t i = 0; i < 8; ++i)
            if (b.vertexBuffers[i].buffer)
                r.commands.emplace_back(
                    CmdSetVertexBuffer{i, Ref<WGPUBufferImpl>(const_cast<WGPUBufferImpl*>(b.vertexBuffers[i].buffer)),
                                       b.vertexBuffers[i].offset, b.vertexBuffers[i].size});
        if (b.indexBuffer)
            r.commands.emplace_back(
                CmdSetIndexBuffer{Ref<WGPUBufferImpl>(const_cast<WGPUBufferImpl*>(b.indexBuffer)), b.indexFormat,
                                  b.indexOffset, b.indexSize});
        r.commands.emplace_back(b.viewport);
        r.commands.emplace_back(b.scissor);
        r.commands.emplace_back(CmdStencilReference{b.stencilReference});
        r.commands.emplace_back(CmdBlendConstant{b.constant});
        r.commands.emplace_back(draw);
        executeRenderPass(pass.device, r);
    }

    static Ref<WGPUTextureImpl> scratch(const Pass& pass, WGPUTextureFormat format) {
        auto* t = new WGPUTextureImpl();
        t->width = uint32_t(pass.width);
        t->height = uint32_t(pass.height);
        t->format = format;
        t->info = formatInfo(format);
        t->usage = WGPUTextureUsage_RenderAttachment;
        if (!t->info.depth && !t->info.stencil) t->colour.assign(size_t(t->width) * t->height * t->info.bytes, 0);
        return Ref<WGPUTextureImpl>::adopt(t);
    }
    static Ref<WGPUTextureViewImpl> view(WGPUTextureImpl* t) {
        auto* v = new WGPUTextureViewImpl();
        v->texture = Ref<WGPUTextureImpl>(t);
        v->format = t->format;
        return Ref<WGPUTextureViewImpl>::adopt(v);
    }
    static void copyPipeline(const WGPURenderPipelineImpl& from, WGPURenderPipelineImpl& to) {
        to.label = from.label;
        to.layout = from.layout;
        to.autoGroups = from.autoGroups;
        to.runnable = from.runnable;
        to.vertex = from.vertex;
        to.fragment = from.fragment;
        to.hasBatch = from.hasBatch;
        to.batch = from.batch;
        to.batchOwner = from.batchOwner;
        to.hasFragment = from.hasFragment;
        to.hasSprite = from.hasSprite;
        to.sprite = from.sprite;
        to.buffers = from.buffers;
        to.topology = from.topology;
        to.frontFace = from.frontFace;
        to.cullMode = from.cullMode;
        to.hasDepthStencil = from.hasDepthStencil;
        to.depthStencil = from.depthStencil;
        to.targets = from.targets;
    }

    const RenderPassRecord& record_;
    bool active_ = false;
    uint32_t index_ = 0;
    uint64_t count_ = 0;
};

}  // namespace

std::atomic<uint64_t> gRenderPassesRun{0};

void executeRenderPass(WGPUDeviceImpl* device, const RenderPassRecord& record) {
    gRenderPassesRun.fetch_add(1, std::memory_order_relaxed);
    Pass pass;
    ReusedStorage storage(pass);
    pass.device = device;
    pass.record = &record;
    pass.width = int32_t(record.width);
    pass.height = int32_t(record.height);
    pass.colourCount = uint32_t(record.colours.size());
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const auto& view = record.colours[i].view;
        if (!view) continue;
        if (view->texture->destroyed) {
            device->error("render pass: colour attachment %u is destroyed", i);
            return;
        }
        pass.colours[i].texture = view->texture.get();
        pass.colours[i].info = view->texture->info;
    }
    if (record.depthStencil) {
        if (record.depthStencil->texture->destroyed) {
            device->error("render pass: the depth-stencil attachment is destroyed");
            return;
        }
        pass.depth = record.depthStencil->texture.get();
    }
    if (pass.width == 0 || pass.height == 0) return;

    thread_local PassWork work;
    work.jobs.clear();
    work.chunks.clear();
    work.carry.clear();
    work.states.clear();
    OcclusionCounter occlusion(record);
    Bound b;
    b.viewport = {0, 0, float(pass.width), float(pass.height), 0, 1};
    b.scissor = {0, 0, uint32_t(pass.width), uint32_t(pass.height)};
    for (const PassCommand& command : record.commands) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, CmdDraw> || std::is_same_v<T, CmdDrawIndirect>) {
                    CmdDraw draw{};
                    if constexpr (std::is_same_v<T, CmdDraw>)
                        draw = c;
                    else if (!indirectDraw(device, c, draw))
                        return;
                    constexpr bool indirect = std::is_same_v<T, CmdDrawIndirect>;
                    if (!occlusion.active()) return recordDraw(pass, work, b, draw, indirect);
                    // The attachments as the draws before left them, then the draw's own count.
                    drawChunks(pass, work);
                    const OcclusionCounter::Snapshot shot = occlusion.take(pass);
                    const size_t jobs = work.jobs.size();
                    recordDraw(pass, work, b, draw, indirect);
                    if (work.jobs.size() == jobs) return;  // refused, or nothing to draw
                    drawChunks(pass, work);  // before the scratch passes reuse this thread's work lists
                    occlusion.count(pass, b, draw, shot);
                    work.states.clear();  // the scratch passes filled it with states of their own
                } else if constexpr (std::is_same_v<T, CmdSetPipeline>) {
                    b.pipeline = c.pipeline.get();
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
                    b.groups[c.index] = c.group.get();
                    b.dynamicOffsets[c.index] = c.offsets;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
                    b.vertexBuffers[c.slot] = {c.buffer.get(), c.offset, c.size};
                } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
                    b.indexBuffer = c.buffer.get();
                    b.indexFormat = c.format;
                    b.indexOffset = c.offset;
                    b.indexSize = c.size;
                } else if constexpr (std::is_same_v<T, CmdViewport>) {
                    b.viewport = c;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdScissor>) {
                    b.scissor = c;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdStencilReference>) {
                    b.stencilReference = c.reference;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdBlendConstant>) {
                    b.constant = c.colour;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdResetState>) {
                    b.pipeline = nullptr;
                    std::fill(std::begin(b.groups), std::end(b.groups), nullptr);
                    std::fill(std::begin(b.dynamicOffsets), std::end(b.dynamicOffsets), nullptr);
                    std::fill(std::begin(b.vertexBuffers), std::end(b.vertexBuffers), VertexBinding{});
                    b.indexBuffer = nullptr;
                    b.indexOffset = b.indexSize = 0;
                    b.dirty = true;
                } else if constexpr (std::is_same_v<T, CmdOcclusionQuery>) {
                    occlusion.command(c);
                }
            },
            command);
    }
    assembleDraws(pass, work);
    rasterise(pass);
    pass.segments.clear();
    // Multisampled attachments hold one sample per pixel here, so resolving is a copy.
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        const ColourAttachment& a = record.colours[i];
        if (!a.resolve || !pass.colours[i].texture) continue;
        WGPUTextureImpl* r = a.resolve->texture.get();
        if (r->destroyed) {
            device->error("render pass: resolve target %u is destroyed", i);
            continue;
        }
        if (r->colour.size() == pass.colours[i].texture->colour.size()) r->colour = pass.colours[i].texture->colour;
    }
}

}  // namespace tw::gpu

extern "C" uint64_t twgpuGetPassMemoryPeak(WGPUBool reset) {
    return reset ? tw::gpu::gPassBytesPeak.exchange(0) : tw::gpu::gPassBytesPeak.load();
}

extern "C" uint64_t twgpuGetRenderPassCount(void) { return tw::gpu::gRenderPassesRun.load(std::memory_order_relaxed); }
