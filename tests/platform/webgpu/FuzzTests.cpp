// Random descriptors, commands and vertex data driven through the C interface. Every call must
// either work or report through the error callback; the sanitizers catch anything else.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Harness.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Throws random calls at one device and counts the errors it reports. Each step performs one
// action, chosen at random, and the objects made go into pools from which later steps pick, so
// calls meet null, destroyed, mismatched and reused handles. Most actions combine pieces blindly,
// while coherentPass builds matching ones so that drawing itself is exercised. The random numbers
// come from one seeded generator, so adding or removing a draw changes everything that follows it
// for that seed. The error callback holds a pointer to the object, which must therefore stay where
// it was built.
class Fuzzer {
public:
    // This callback takes the place of the one the device had, so errors are counted here and not
    // in gpu.errors. The user pointer is this object, which is why a copy or a move would leave
    // the callback counting in the wrong place.
    explicit Fuzzer(uint32_t seed) : rng_(seed) {
        wgpuDeviceSetUncapturedErrorCallback(
            gpu.device,
            [](WGPUErrorType type, const char* message, void* user) {
                auto* f = static_cast<Fuzzer*>(user);
                ++f->errors;
                // Refusing bad input is fine and so is running out of memory. Other error types,
                // such as a lost device or an internal error, fail the test.
                EXPECT_TRUE(type == WGPUErrorType_Validation || type == WGPUErrorType_OutOfMemory) << message;
                EXPECT_NE(message, nullptr);
            },
            this);
    }

    // Objects that refer to others go first: command buffers, then pipelines and groups, with
    // textures and buffers last. This body runs before the gpu member is destroyed, so the device
    // still exists for the releases and the final tick. Most pools are filled without a null
    // check, so the release calls may be handed null.
    ~Fuzzer() {
        for (WGPUCommandBuffer c : commandBuffers_) wgpuCommandBufferRelease(c);
        for (WGPURenderPipeline p : pipelines_) wgpuRenderPipelineRelease(p);
        for (WGPUBindGroup g : groups_) wgpuBindGroupRelease(g);
        for (WGPUPipelineLayout l : pipelineLayouts_) wgpuPipelineLayoutRelease(l);
        for (WGPUBindGroupLayout l : groupLayouts_) wgpuBindGroupLayoutRelease(l);
        for (WGPUTextureView v : views_) wgpuTextureViewRelease(v);
        for (WGPUSampler s : samplers_) wgpuSamplerRelease(s);
        for (WGPUTexture t : textures_) wgpuTextureRelease(t);
        for (WGPUBuffer b : buffers_) wgpuBufferRelease(b);
        wgpuDeviceTick(gpu.device);
    }

    void step() {
        // Eleven values have an action of their own and the remaining three, 11 to 13, share the
        // default, so coherentPass gets 3 of 14 steps and each other action 1 of 14.
        switch (below(14)) {
            case 0: makeBuffer(); break;
            case 1: makeTexture(); break;
            case 2: makeSamplerAndView(); break;
            case 3: makeLayouts(); break;
            case 4: makeBindGroup(); break;
            case 5: makePipeline(); break;
            case 6: writeSomething(); break;
            case 7: copySomething(); break;
            case 8: mapSomething(); break;
            case 9: destroySomething(); break;
            case 10: renderPass(); break;
            default: coherentPass(); break;
        }
        // Submitting is separate from recording, so buffers, textures and groups can be changed or
        // destroyed between the two.
        if (chance(4)) submitSome();
    }

    Gpu gpu;
    size_t errors = 0;

private:
    // Zero is answered without a division, which would be undefined, and without advancing the
    // generator. The modulo leans very slightly towards small values, which does not matter here.
    uint32_t below(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }

    // Gives null for an empty pool and also one time in eight for a filled one, so callers and
    // entry points must cope with null. T has to be a handle type that null converts to. The same
    // element can come back on successive calls.
    template <typename T>
    T pick(const std::vector<T>& from) {
        if (from.empty() || chance(8)) return nullptr;
        return from[below(uint32_t(from.size()))];
    }

    // An enum value: mostly a known one, sometimes one past the end or far outside.
    template <typename E>
    E anyEnum(uint32_t last) {
        // With last = 3, one call in ten gives 4, 5 or 6, one in ten gives 0x7FFFFFFF or
        // 0x7FFFFFFE, and the rest give 0 to 3. Zero is part of the normal range, so unset values
        // occur often.
        switch (below(10)) {
            case 0: return E(last + 1 + below(3));
            case 1: return E(0x7FFFFFFF - below(2));
            default: return E(below(last + 1));
        }
    }

    uint32_t anyU32() {
        static const uint32_t edges[] = {0, 1, 2, 3, 4, 255, 256, 257, 2048, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFF};
        // Half the results are edge values around powers of two and the type's limits. Uniform
        // 32-bit numbers would almost never hit those.
        return chance(2) ? edges[below(std::size(edges))] : uint32_t(rng_());
    }

    uint64_t anyU64() {
        // The values near the top make offset plus size wrap: ~0ull - 7 plus 8 is 0 in 64 bits, so
        // a bounds check written as a plain sum would let it through.
        static const uint64_t edges[] = {
            0,    1,          4,          8,          16,    28,        256,        1024,
            4096, 1ull << 30, 1ull << 32, 1ull << 62, ~0ull, ~0ull - 7, ~0ull - 15, 0xFFFFFFFFFFFFFFF0ull};
        if (chance(2)) return edges[below(std::size(edges))];
        // A quarter of the results stay below 512, where they can fall inside the small buffers
        // made here, and a quarter use all 64 bits.
        return chance(2) ? below(512) : (uint64_t(rng_()) << 32 | rng_());
    }

    uint32_t smallCount() {
        // Includes zero and counts that are no multiple of 3 or 2, so lists end in incomplete
        // primitives. The top of 3000 bounds the work of one draw.
        static const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 64, 301, 3000};
        return counts[below(std::size(counts))];
    }

    float anyFloat() {
        // One value in three comes from this table. 1e-39f lies below the smallest normal float,
        // about 1.18e-38, so it is a denormal; infinities, NaN and the largest finite values are
        // there to upset arithmetic and comparisons.
        static const float edges[] = {0.0f,
                                      -0.0f,
                                      1.0f,
                                      -1.0f,
                                      0.5f,
                                      2.0f,
                                      1e-39f,
                                      -1e-39f,
                                      1e-30f,
                                      1e30f,
                                      -1e30f,
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::denorm_min()};
        if (chance(3)) return edges[below(std::size(edges))];
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
    }

    WGPUTextureFormat anyFormat() {
        static const WGPUTextureFormat formats[] = {
            WGPUTextureFormat_RGBA8Unorm,   WGPUTextureFormat_BGRA8Unorm,
            WGPUTextureFormat_R8Unorm,      WGPUTextureFormat_RG8Unorm,
            WGPUTextureFormat_R16Float,     WGPUTextureFormat_RGBA16Float,
            WGPUTextureFormat_R32Float,     WGPUTextureFormat_RGBA32Float,
            WGPUTextureFormat_Depth24Plus,  WGPUTextureFormat_Depth24PlusStencil8,
            WGPUTextureFormat_Depth32Float, WGPUTextureFormat_Stencil8,
            WGPUTextureFormat_R8Snorm,      WGPUTextureFormat_Undefined};
        // One format in twelve is drawn from the whole enum range or beyond it. The others come
        // from the short list, so that colour, depth and stencil formats turn up often enough to
        // form usable objects.
        if (chance(12)) return anyEnum<WGPUTextureFormat>(42);
        return formats[below(std::size(formats))];
    }

    // Vertex data: positions and attributes made of edge floats and random bytes.
    Bytes anyData(size_t n) {
        // The vector starts zeroed and the loop fills whole four-byte words, so a tail is left at
        // zero: n = 10 writes bytes 0 to 7 and leaves 8 and 9.
        Bytes data(n);
        for (size_t i = 0; i + 4 <= n; i += 4) {
            if (chance(3)) {
                // Raw bits reach NaN payloads and denormals the edge table lacks, and serve as
                // random bytes for packed colours.
                uint32_t word = uint32_t(rng_());
                std::memcpy(&data[i], &word, 4);
            } else {
                float f = anyFloat();
                std::memcpy(&data[i], &f, 4);
            }
        }
        return data;
    }

    void makeBuffer() {
        WGPUBufferDescriptor d{};
        d.label = "fuzz buffer";
        // The mask keeps the ten low bits, which are the defined buffer usages, in any
        // combination, including ones that may not go together. One buffer in four gets bits from
        // anywhere.
        d.usage = chance(4) ? anyU32() : (rng_() & 0x3FF);
        d.size = chance(3) ? anyU64() : below(4096);
        d.mappedAtCreation = chance(6);
        // Sizes above 64 MiB are replaced three times in four by one under 4096. The rest go
        // through, so that huge requests are tried as well.
        if (d.size > (64u << 20) && !chance(4)) d.size = below(4096);  // keep the machine's memory
        WGPUBuffer b = wgpuDeviceCreateBuffer(gpu.device, &d);
        if (!b) return;
        if (d.mappedAtCreation) {
            void* p = wgpuBufferGetMappedRange(b, 0, WGPU_WHOLE_MAP_SIZE);
            // The size is read back from the buffer, not taken from the descriptor, and bounds the
            // copy to what the range covers. Larger buffers are left unfilled to keep the run
            // quick.
            if (p && wgpuBufferGetSize(b) > 0 && wgpuBufferGetSize(b) <= 65536) {
                Bytes data = anyData(size_t(wgpuBufferGetSize(b)));
                std::memcpy(p, data.data(), data.size());
            }
            // Half of these stay mapped, so later writes, copies, submits and destroys meet a
            // mapped buffer.
            if (chance(2)) wgpuBufferUnmap(b);
        }
        buffers_.push_back(b);
    }

    void makeTexture() {
        WGPUTextureDescriptor d{};
        d.label = "fuzz texture";
        // Five low bits cover the defined texture usages, again in any mix.
        d.usage = chance(4) ? anyU32() : (rng_() & 0x1F);
        d.dimension = chance(8) ? anyEnum<WGPUTextureDimension>(3) : WGPUTextureDimension_2D;
        d.size = {chance(6) ? anyU32() : 1 + below(40), chance(6) ? anyU32() : 1 + below(40), chance(8) ? anyU32() : 1};
        // The product is formed in 64 bits because 65536 x 65536 would be 0 in 32 and slip past
        // the limit. More than 65536 texels falls back to 8 x 8. A huge side survives beside a
        // tiny or zero one: 0xFFFFFFFF x 0 is 0. Layers, mip levels and samples are not limited
        // here.
        if (uint64_t(d.size.width) * d.size.height > (1u << 16)) d.size.width = d.size.height = 8;
        d.format = anyFormat();
        d.mipLevelCount = chance(8) ? anyU32() : 1;
        d.sampleCount = chance(8) ? anyU32() : 1;
        textures_.push_back(wgpuDeviceCreateTexture(gpu.device, &d));
    }

    void makeSamplerAndView() {
        WGPUSamplerDescriptor s{};
        s.addressModeU = anyEnum<WGPUAddressMode>(3);
        s.addressModeV = anyEnum<WGPUAddressMode>(3);
        s.magFilter = anyEnum<WGPUFilterMode>(2);
        s.minFilter = anyEnum<WGPUFilterMode>(2);
        // The clamp can be NaN, infinite or below the minimum, which stays at zero.
        s.lodMaxClamp = anyFloat();
        samplers_.push_back(wgpuDeviceCreateSampler(gpu.device, chance(10) ? nullptr : &s));
        WGPUTexture t = pick(textures_);
        if (!t) return;
        WGPUTextureViewDescriptor v{};
        // An undefined format means the view takes the texture's own. In the other cases a random
        // format will seldom suit the texture.
        v.format = chance(3) ? anyFormat() : WGPUTextureFormat_Undefined;
        v.aspect = anyEnum<WGPUTextureAspect>(3);
        v.baseMipLevel = chance(8) ? anyU32() : 0;
        views_.push_back(wgpuTextureCreateView(t, chance(4) ? nullptr : &v));
    }

    void makeLayouts() {
        std::vector<WGPUBindGroupLayoutEntry> entries(below(5));
        for (auto& e : entries) {
            // Up to four entries share bindings 0 to 3 two times in three, so duplicate binding
            // numbers are common.
            e.binding = chance(3) ? anyU32() : below(4);
            e.visibility = rng_() & 7;
            // Sets at most one kind of binding. The default leaves the entry with none, which is a
            // case of its own to refuse.
            switch (below(4)) {
                case 0: e.buffer.type = anyEnum<WGPUBufferBindingType>(3); break;
                case 1: e.sampler.type = anyEnum<WGPUSamplerBindingType>(3); break;
                case 2: e.texture.sampleType = anyEnum<WGPUTextureSampleType>(5); break;
                default: break;
            }
            // Set whatever the entry's kind, so a sampler or texture entry may carry a buffer size
            // too.
            e.buffer.minBindingSize = chance(4) ? anyU64() : 0;
        }
        // The count stays as it is when the pointer is null, so the callee must not trust the
        // count alone.
        WGPUBindGroupLayoutDescriptor d{nullptr, "fuzz layout", entries.size(), chance(12) ? nullptr : entries.data()};
        groupLayouts_.push_back(wgpuDeviceCreateBindGroupLayout(gpu.device, &d));
        // Gives up to five groups, one more than WebGPU's default limit of four.
        std::vector<WGPUBindGroupLayout> groups(below(6));
        // Half of them use the harness's own layout, which keeps some pipeline layouts usable by
        // the harness's programs.
        for (auto& g : groups) g = chance(2) ? gpu.groupLayout : pick(groupLayouts_);
        WGPUPipelineLayoutDescriptor p{nullptr, "fuzz pipeline layout", groups.size(),
                                       chance(12) ? nullptr : groups.data()};
        pipelineLayouts_.push_back(wgpuDeviceCreatePipelineLayout(gpu.device, &p));
    }

    void makeBindGroup() {
        std::vector<WGPUBindGroupEntry> entries(below(5));
        for (auto& e : entries) {
            e.binding = chance(3) ? anyU32() : below(4);
            // Buffer, sampler and view are chosen independently, so an entry can carry none, one
            // or several resources, while a correct one carries exactly one.
            e.buffer = chance(2) ? pick(buffers_) : nullptr;
            // Offsets of 0, 256 or 512 meet the default alignment for uniform buffers, so half the
            // entries are not refused for alignment alone.
            e.offset = chance(2) ? anyU64() : 256 * below(3);
            e.size = chance(2) ? anyU64() : WGPU_WHOLE_SIZE;
            e.sampler = chance(2) ? pick(samplers_) : nullptr;
            e.textureView = chance(2) ? pick(views_) : nullptr;
        }
        WGPUBindGroupLayout layout = chance(2) ? gpu.groupLayout : pick(groupLayouts_);
        WGPUBindGroupDescriptor d{nullptr, "fuzz group", layout, entries.size(), chance(12) ? nullptr : entries.data()};
        groups_.push_back(wgpuDeviceCreateBindGroup(gpu.device, &d));
    }

    void makePipeline() {
        static const char* programs[] = {kColourProgram, kTexturedProgram, "not registered"};
        // One pick in three names a program that nothing here registers, so pipelines are also
        // built on a module with no known program behind it.
        WGPUShaderModule m = gpu.module(programs[below(3)]);
        // One pool of eight attributes serves all vertex layouts, and the layouts point into it,
        // so it must not be resized before the pipeline is created.
        std::vector<WGPUVertexAttribute> attributes(8);
        for (auto& a : attributes)
            a = {chance(6) ? anyEnum<WGPUVertexFormat>(31) : WGPUVertexFormat(1 + below(31)),
                 chance(4) ? anyU64() : 4 * below(8), chance(6) ? anyU32() : below(4)};
        std::vector<WGPUVertexBufferLayout> layouts(below(4));
        size_t used = 0;
        for (auto& l : layouts) {
            l.arrayStride = chance(3) ? anyU64() : 4 * below(12);
            l.stepMode = anyEnum<WGPUVertexStepMode>(3);
            l.attributeCount = below(4);
            // Starting no later than index 4 with at most three attributes, a layout ends at index
            // 6, inside the eight. With three layouts of three, the starts are 0, 3 and 4, so the
            // last two overlap and repeat attributes.
            l.attributes = chance(12) ? nullptr : attributes.data() + std::min<size_t>(used, 4);
            used += l.attributeCount;
        }
        if (chance(3)) {  // one layout the draws can use
            layouts.assign(1, {sizeof(Vertex), WGPUVertexStepMode_Vertex, 3, nullptr});
            // The offsets follow from the formats: four floats fill bytes 0 to 15, two floats 16
            // to 23, and the packed colour starts at 24. The array is static because the layout
            // still points to it after this block ends.
            static const WGPUVertexAttribute good[3] = {{WGPUVertexFormat_Float32x4, 0, 0},
                                                        {WGPUVertexFormat_Float32x2, 16, 1},
                                                        {WGPUVertexFormat_Unorm8x4, 24, 2}};
            layouts[0].attributes = good;
        }
        WGPUBlendState blend{
            {anyEnum<WGPUBlendOperation>(5), anyEnum<WGPUBlendFactor>(13), anyEnum<WGPUBlendFactor>(13)},
            {anyEnum<WGPUBlendOperation>(5), anyEnum<WGPUBlendFactor>(13), anyEnum<WGPUBlendFactor>(13)}};
        // One pipeline in ten asks for 9 to 11 targets, above WebGPU's default limit of eight. The
        // others have 0 to 2.
        std::vector<WGPUColorTargetState> targets(chance(10) ? 9 + below(3) : below(3));
        for (auto& t : targets) {
            t.format = anyFormat();
            // All blending targets point to the same local state, which lives until the create
            // call below.
            t.blend = chance(2) ? &blend : nullptr;
            t.writeMask = chance(4) ? anyU32() : uint32_t(WGPUColorWriteMask_All);
        }
        WGPUFragmentState fragment{nullptr, m, "main", 0, nullptr, targets.size(), targets.data()};
        WGPUDepthStencilState ds = depthState(anyEnum<WGPUCompareFunction>(8), chance(2));
        // Replaces the format set by depthState, so colour formats also land in the depth-stencil
        // slot.
        ds.format = anyFormat();
        ds.stencilFront = {anyEnum<WGPUCompareFunction>(8), anyEnum<WGPUStencilOperation>(8),
                           anyEnum<WGPUStencilOperation>(8), anyEnum<WGPUStencilOperation>(8)};
        ds.stencilReadMask = anyU32();
        ds.stencilWriteMask = anyU32();
        WGPURenderPipelineDescriptor d{};
        d.label = "fuzz pipeline";
        d.layout = chance(3) ? gpu.pipelineLayout : pick(pipelineLayouts_);
        d.vertex = {nullptr,
                    chance(12) ? nullptr : m,
                    "main",
                    0,
                    nullptr,
                    layouts.size(),
                    chance(12) ? nullptr : layouts.data()};
        d.primitive = {nullptr, anyEnum<WGPUPrimitiveTopology>(5), anyEnum<WGPUIndexFormat>(2),
                       anyEnum<WGPUFrontFace>(2), anyEnum<WGPUCullMode>(3)};
        d.depthStencil = chance(3) ? &ds : nullptr;
        // Fixed at one sample with a full mask, so multisampling does not add one more reason for
        // refusal.
        d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        d.fragment = chance(8) ? nullptr : &fragment;
        pipelines_.push_back(wgpuDeviceCreateRenderPipeline(gpu.device, &d));
    }

    void writeSomething() {
        if (WGPUBuffer b = pick(buffers_)) {
            Bytes data = anyData(below(2048));
            uint64_t offset = chance(3) ? anyU64() : 4 * below(64);
            // Sizes are rounded down to a multiple of four three times in four, for example 2047
            // to 2044, as buffer writes require. The size does not exceed the data in either case,
            // so a read past the vector would come from the callee.
            size_t size = chance(4) ? data.size() : data.size() & ~size_t(3);
            wgpuQueueWriteBuffer(gpu.queue, b, offset, data.data(), size);
        }
        if (WGPUTexture t = pick(textures_)) {
            Bytes data = anyData(below(8192));
            WGPUImageCopyTexture dst{
                nullptr, t, chance(8) ? anyU32() : 0, {below(8), below(8), 0}, anyEnum<WGPUTextureAspect>(3)};
            // Offset, row length and extent may claim far more than the data holds. The call is
            // told the true data size and has to check the claims against it, without overflow in
            // offset + bytesPerRow * rows.
            WGPUTextureDataLayout layout{nullptr, chance(3) ? anyU64() : below(64), chance(3) ? anyU32() : 256,
                                         chance(3) ? anyU32() : 0};
            WGPUExtent3D size{chance(3) ? anyU32() : below(16), chance(3) ? anyU32() : below(16), 1};
            wgpuQueueWriteTexture(gpu.queue, &dst, data.data(), data.size(), &layout, &size);
        }
    }

    void copySomething() {
        WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        // Zero to three commands, so empty command buffers are made too.
        for (uint32_t n = below(4); n > 0; --n) {
            WGPUImageCopyTexture a{nullptr,
                                   pick(textures_),
                                   chance(10) ? anyU32() : 0,
                                   {chance(4) ? anyU32() : below(8), chance(4) ? anyU32() : below(8), 0},
                                   anyEnum<WGPUTextureAspect>(3)};
            // Both ends share mip level, origin and aspect, and the second pick can return the
            // same texture, which gives a copy of a region onto itself.
            WGPUImageCopyTexture b = a;
            b.texture = pick(textures_);
            WGPUImageCopyBuffer buffer{
                nullptr,
                {nullptr, chance(3) ? anyU64() : 256 * below(3), chance(3) ? anyU32() : 256, chance(3) ? anyU32() : 0},
                pick(buffers_)};
            WGPUExtent3D size{chance(4) ? anyU32() : below(9), chance(4) ? anyU32() : below(9),
                              chance(10) ? anyU32() : 1};
            switch (below(5)) {
                case 0:
                    wgpuCommandEncoderCopyBufferToBuffer(e, pick(buffers_), anyU64(), pick(buffers_), anyU64(),
                                                         chance(2) ? anyU64() : 4 * below(16));
                    break;
                case 1: wgpuCommandEncoderCopyBufferToTexture(e, chance(10) ? nullptr : &buffer, &a, &size); break;
                case 2: wgpuCommandEncoderCopyTextureToBuffer(e, &a, chance(10) ? nullptr : &buffer, &size); break;
                case 3: wgpuCommandEncoderCopyTextureToTexture(e, &a, &b, chance(10) ? nullptr : &size); break;
                default:
                    // Half the clears run from offset 0 and half to the end of the buffer, so some
                    // fit; the others test the range check.
                    wgpuCommandEncoderClearBuffer(e, pick(buffers_), chance(2) ? anyU64() : 0,
                                                  chance(2) ? anyU64() : WGPU_WHOLE_SIZE);
                    break;
            }
        }
        // Finish is called even after refused commands. Whatever it returns goes into the pool and
        // may be submitted later.
        commandBuffers_.push_back(wgpuCommandEncoderFinish(e, nullptr));
        wgpuCommandEncoderRelease(e);
    }

    void mapSomething() {
        WGPUBuffer b = pick(buffers_);
        if (!b) return;
        // Asking for a map, touching the range, unmapping and ticking are separate random steps,
        // so they come in any order and often on different buffers.
        switch (below(4)) {
            case 0:
                // The read flag plus 0 or 1 gives read or write mode. No callback is passed, so
                // the implementation must accept a null one when the map is answered.
                wgpuBufferMapAsync(b, chance(4) ? anyU32() : WGPUMapMode_Read + below(2),
                                   chance(2) ? size_t(anyU64()) : 8 * below(4),
                                   chance(2) ? size_t(anyU64()) : WGPU_WHOLE_MAP_SIZE, nullptr, nullptr);
                break;
            case 1: {
                size_t offset = chance(2) ? size_t(anyU64()) : 8 * below(4);
                size_t size = chance(2) ? size_t(anyU64()) : 4 * below(8);
                void* p = wgpuBufferGetMappedRange(b, offset, size);
                // A non-null pointer promises size bytes, and writing all of them lets the
                // sanitizers check that promise. The limit of 4096 keeps the random data short.
                if (p && size > 0 && size <= 4096) {
                    Bytes data = anyData(size == WGPU_WHOLE_MAP_SIZE ? 0 : size);
                    std::memcpy(p, data.data(), data.size());
                }
                if (const void* p = wgpuBufferGetConstMappedRange(b, offset, size)) {
                    // The volatile read keeps the compiler from dropping the load, so the address
                    // is really touched. A zero-sized range is not read, since it has no first
                    // byte.
                    volatile uint8_t first = size ? *static_cast<const uint8_t*>(p) : 0;
                    (void)first;
                }
                break;
            }
            case 2: wgpuBufferUnmap(b); break;
            default: wgpuDeviceTick(gpu.device); break;
        }
    }

    void destroySomething() {
        if (chance(2)) {
            // The handle stays in its pool after the destroy, so later steps use a destroyed
            // object, and the reference is still released at the end.
            if (WGPUBuffer b = pick(buffers_)) wgpuBufferDestroy(b);
        } else if (WGPUTexture t = pick(textures_)) {
            wgpuTextureDestroy(t);
        }
    }

    void renderPass() {
        // Nine attachments go past the default limit of eight; otherwise there are 0 to 2, with
        // views that may be null.
        std::vector<WGPURenderPassColorAttachment> colours(chance(10) ? 9 : below(3));
        for (auto& c : colours) {
            c = {};
            c.view = pick(views_);
            c.resolveTarget = chance(8) ? pick(views_) : nullptr;
            // Zeroing the struct would name depth slice 0, which is wrong for a view that is not
            // 3D, so the field needs its undefined value.
            c.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            c.loadOp = anyEnum<WGPULoadOp>(2);
            c.storeOp = WGPUStoreOp_Store;
            c.clearValue = {anyFloat(), anyFloat(), anyFloat(), anyFloat()};
        }
        WGPURenderPassDepthStencilAttachment ds{};
        ds.view = pick(views_);
        ds.depthLoadOp = anyEnum<WGPULoadOp>(2);
        ds.stencilLoadOp = anyEnum<WGPULoadOp>(2);
        // Clear depths can be NaN or lie outside 0 to 1.
        ds.depthClearValue = anyFloat();
        ds.stencilClearValue = anyU32();
        ds.depthReadOnly = chance(4);
        ds.stencilReadOnly = chance(4);
        WGPURenderPassDescriptor d{};
        d.colorAttachmentCount = colours.size();
        d.colorAttachments = colours.data();
        d.depthStencilAttachment = chance(3) ? &ds : nullptr;
        WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(e, &d);
        // Between one and six commands in random order, so draws also come before a pipeline or
        // vertex buffer is set.
        for (uint32_t n = 1 + below(6); n > 0; --n) {
            switch (below(9)) {
                case 0: wgpuRenderPassEncoderSetPipeline(rp, pick(pipelines_)); break;
                case 1:
                    wgpuRenderPassEncoderSetBindGroup(rp, chance(6) ? anyU32() : 0, pick(groups_), 0, nullptr);
                    break;
                case 2: {
                    // Vertex data of edge floats, in a buffer the draws can read.
                    Bytes data = anyData(sizeof(Vertex) * (1 + below(400)));
                    WGPUBuffer vb =
                        gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, data.size(), data.data());
                    // Pooled so that the buffer outlives the recording and is released in the
                    // destructor; later steps may pick it, map it or destroy it.
                    buffers_.push_back(vb);
                    wgpuRenderPassEncoderSetVertexBuffer(rp, chance(6) ? anyU32() : 0, chance(4) ? pick(buffers_) : vb,
                                                         chance(4) ? anyU64() : 0,
                                                         chance(4) ? anyU64() : WGPU_WHOLE_SIZE);
                    break;
                }
                case 3: {
                    Bytes data = anyData(4 * (1 + below(200)));
                    // Clears the odd bytes three times in four. On a little-endian machine they
                    // are the high bytes of 16-bit indices, which then stay below 256. Read as
                    // 32-bit indices, byte 2 remains random, so values up to 0x00FF00FF still
                    // occur.
                    for (size_t i = 0; i < data.size(); i += 2)
                        if (!chance(4)) data[i + 1] = 0;  // mostly small indices
                    WGPUBuffer ib =
                        gpu.buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, data.size(), data.data());
                    buffers_.push_back(ib);
                    wgpuRenderPassEncoderSetIndexBuffer(rp, chance(4) ? pick(buffers_) : ib,
                                                        anyEnum<WGPUIndexFormat>(2), chance(4) ? anyU64() : 0,
                                                        chance(4) ? anyU64() : WGPU_WHOLE_SIZE);
                    break;
                }
                case 4:
                    // Width and height can be negative, infinite or NaN, and the depth range can
                    // be reversed or outside 0 to 1.
                    wgpuRenderPassEncoderSetViewport(rp, anyFloat() * 8, anyFloat() * 8, anyFloat() * 40,
                                                     anyFloat() * 40, anyFloat(), anyFloat());
                    break;
                case 5:
                    wgpuRenderPassEncoderSetScissorRect(
                        rp, chance(2) ? anyU32() : below(8), chance(2) ? anyU32() : below(8),
                        chance(2) ? anyU32() : below(40), chance(2) ? anyU32() : below(40));
                    break;
                case 6: {
                    WGPUColor c{anyFloat(), anyFloat(), anyFloat(), anyFloat()};
                    wgpuRenderPassEncoderSetBlendConstant(rp, chance(10) ? nullptr : &c);
                    wgpuRenderPassEncoderSetStencilReference(rp, anyU32());
                    break;
                }
                case 7:
                    // The count is kept small, but the first vertex and first instance can be
                    // huge, so first plus count may overflow 32 bits.
                    wgpuRenderPassEncoderDraw(rp, smallCount(), chance(4) ? below(4) : 1,
                                              chance(4) ? anyU32() : below(16), chance(4) ? anyU32() : 0);
                    break;
                default:
                    // The base vertex is mostly -4 to 3, so a small index can land below zero:
                    // index 1 with base -4 gives -3. The index count may be huge, far beyond the
                    // bound buffer.
                    wgpuRenderPassEncoderDrawIndexed(rp, chance(8) ? anyU32() : smallCount(), chance(4) ? below(4) : 1,
                                                     chance(4) ? anyU32() : below(16),
                                                     chance(4) ? int32_t(anyU32()) : int32_t(below(8)) - 4,
                                                     chance(4) ? anyU32() : 0);
                    break;
            }
        }
        // One pass in ten is left open, so Finish meets an encoder whose pass has not ended.
        if (!chance(10)) wgpuRenderPassEncoderEnd(rp);
        commandBuffers_.push_back(wgpuCommandEncoderFinish(e, nullptr));
        wgpuRenderPassEncoderRelease(rp);
        wgpuCommandEncoderRelease(e);
    }

    // A pass whose objects fit together, so that the draws reach the rasteriser with hostile
    // vertex data, counts, viewports, scissors and blend, depth and stencil states.
    void coherentPass() {
        static const WGPUTextureFormat colourFormats[] = {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm,
                                                          WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_R32Float};
        // Each side is 1 to 70 pixels, so single-pixel, very thin and odd-sized targets occur.
        const uint32_t w = 1 + below(70), h = 1 + below(70);
        const WGPUTextureFormat format = colourFormats[below(std::size(colourFormats))];
        WGPUTexture target = gpu.texture(w, h, format);
        WGPUTexture depth = chance(3) ? gpu.texture(w, h, WGPUTextureFormat_Depth24PlusStencil8) : nullptr;
        WGPUTexture sprite = gpu.texture(1 + below(5), 1 + below(5), WGPUTextureFormat_RGBA8Unorm);
        // Four bytes per texel, tightly packed and sized from the texture's own dimensions, so the
        // upload matches it exactly.
        gpu.upload(sprite, anyData(size_t(wgpuTextureGetWidth(sprite)) * wgpuTextureGetHeight(sprite) * 4));
        // Counting from 1 skips the undefined value and below(n) stops at the last known one. The
        // enum picks in this method follow that pattern, unlike anyEnum, because one refused
        // object would waste the pass.
        WGPUSampler sampler = gpu.sampler(WGPUFilterMode(1 + below(2)), WGPUAddressMode(1 + below(3)));
        WGPUBindGroup group = gpu.bindGroup(sprite, sampler);
        // Written once before the draws are built, so they share the same uniforms.
        TestUniforms u{float(below(2)), anyFloat(), {0, 0}};
        gpu.setUniforms(u);
        std::vector<Gpu::Draw> draws;
        for (uint32_t n = 1 + below(3); n > 0; --n) {
            PipelineOptions o;
            o.program = chance(2) ? kTexturedProgram : kColourProgram;
            o.format = format;
            o.topology = WGPUPrimitiveTopology(1 + below(5));
            o.cull = WGPUCullMode(1 + below(3));
            o.frontFace = WGPUFrontFace(1 + below(2));
            o.writeMask = chance(3) ? below(16) : uint32_t(WGPUColorWriteMask_All);
            o.blend = chance(2);
            auto component = [&] {
                WGPUBlendOperation op = WGPUBlendOperation(1 + below(5));
                // Min and max require both factors to be One in WebGPU, and other factors would
                // have the pipeline refused. The remaining operations take any pair of factors.
                if (op >= WGPUBlendOperation_Min)
                    return WGPUBlendComponent{op, WGPUBlendFactor_One, WGPUBlendFactor_One};
                return WGPUBlendComponent{op, WGPUBlendFactor(1 + below(13)), WGPUBlendFactor(1 + below(13))};
            };
            o.blendState = {component(), component()};
            // A pipeline must agree with the pass about having a depth-stencil attachment, so this
            // follows from whether the depth texture was made.
            o.depthStencil = depth != nullptr;
            o.ds = depthState(WGPUCompareFunction(1 + below(8)), chance(2));
            o.ds.stencilFront = {WGPUCompareFunction(1 + below(8)), WGPUStencilOperation(1 + below(8)),
                                 WGPUStencilOperation(1 + below(8)), WGPUStencilOperation(1 + below(8))};
            o.ds.stencilBack = o.ds.stencilFront;
            o.ds.stencilReadMask = anyU32();
            o.ds.stencilWriteMask = anyU32();
            // Three draws in four have 1 to 40 vertices and the rest up to 3000, which covers both
            // short lists and long runs.
            std::vector<Vertex> vertices(1 + below(chance(4) ? 3000 : 40));
            Bytes data = anyData(vertices.size() * sizeof(Vertex));
            std::memcpy(vertices.data(), data.data(), data.size());
            if (chance(2))  // mostly on screen: positions in clip space, w near 1
                for (Vertex& v : vertices) {
                    // The ranges overshoot clip space on purpose of coverage: x and y pass -1 and
                    // 1, z passes 0 and 1, so with w at 1 primitives cross each clip plane. One
                    // vertex in eight still gets an edge value for w.
                    v.x = std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng_);
                    v.y = std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng_);
                    v.z = std::uniform_real_distribution<float>(-0.2f, 1.2f)(rng_);
                    v.w = chance(8) ? anyFloat() : 1.0f;
                }
            std::vector<uint16_t> indices;
            if (chance(3))
                for (uint32_t i = below(60); i > 0; --i)
                    indices.push_back(chance(10) ? 0xFFFF : uint16_t(below(uint32_t(vertices.size()) + 2)));
            // The size is captured by value and the lambda refers to nothing local to this loop
            // turn, because it is stored in the draw list and used after the turn ends.
            auto before = [this, w, h](WGPURenderPassEncoder rp) {
                if (chance(4))  // often refused, which drops the whole pass
                    wgpuRenderPassEncoderSetViewport(rp, anyFloat() * float(w), anyFloat() * float(h),
                                                     std::fabs(anyFloat()) * float(w), std::fabs(anyFloat()) * float(h),
                                                     chance(2) ? 0.0f : anyFloat(), chance(2) ? 1.0f : anyFloat());
                else if (chance(2))
                    wgpuRenderPassEncoderSetViewport(rp, float(below(w)) - 0.5f, float(below(h)) + 0.25f,
                                                     float(below(w)) * 0.75f, float(below(h)) * 1.5f, 0.0f, 1.0f);
                // Origin and size are drawn separately, so the rectangle may be empty or leave the
                // target: with w = 10, x = 9 and width 9 end at 18.
                if (chance(2)) wgpuRenderPassEncoderSetScissorRect(rp, below(w), below(h), below(w), below(h));
                WGPUColor c{anyFloat(), anyFloat(), anyFloat(), anyFloat()};
                wgpuRenderPassEncoderSetBlendConstant(rp, &c);
                wgpuRenderPassEncoderSetStencilReference(rp, anyU32());
            };
            // Vertices and indices are moved into the list, so they must not be used after this
            // line.
            draws.push_back({gpu.pipeline(o), group, std::move(vertices), std::move(indices), before});
        }
        WGPUColor clear{anyFloat(), anyFloat(), anyFloat(), anyFloat()};
        // Half the passes have no clear colour, and half clear depth to the usual 1, so that a
        // less-than test can pass.
        gpu.pass(target, draws, chance(2) ? &clear : nullptr, depth, chance(2) ? 1.0f : anyFloat(), anyU32(),
                 chance(2));
        // These two are not in the pools, so the destructor would not release them.
        wgpuBindGroupRelease(group);
        wgpuSamplerRelease(sampler);
    }

    void submitSome() {
        std::vector<WGPUCommandBuffer> list;
        // Between zero and three picks, which may be null or repeat a command buffer within one
        // list. Submitted buffers stay in the pool, so they can be submitted again.
        for (uint32_t n = below(4); n > 0; --n) list.push_back(pick(commandBuffers_));
        wgpuQueueSubmit(gpu.queue, list.size(), list.data());
    }

    // Declared after gpu, so the device is set up before the generator is seeded, and the error
    // callback is installed after both.
    std::mt19937 rng_;
    std::vector<WGPUBuffer> buffers_;
    std::vector<WGPUTexture> textures_;
    std::vector<WGPUSampler> samplers_;
    std::vector<WGPUTextureView> views_;
    std::vector<WGPUBindGroupLayout> groupLayouts_;
    std::vector<WGPUPipelineLayout> pipelineLayouts_;
    std::vector<WGPUBindGroup> groups_;
    std::vector<WGPURenderPipeline> pipelines_;
    std::vector<WGPUCommandBuffer> commandBuffers_;
};

TEST(WebGpuFuzz, RandomCallsWorkOrReportAndTheDeviceGoesOn) {
    // Each seed gets a new device, so one seed's leftovers cannot reach the next. Together they
    // make 24 x 250 = 6000 steps.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        Fuzzer f(seed);
        for (int i = 0; i < 250; ++i) f.step();
        EXPECT_GT(f.errors, 0u) << seed;  // the calls were hostile enough to be refused
        // After all of it, the device still draws.
        WGPUTexture target = f.gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
        WGPUColor black{0, 0, 0, 1};
        f.gpu.pass(target, {{f.gpu.pipeline(PipelineOptions{}), nullptr, quad(-1, -1, 1, 1, 0x00FF00FFu), {}, nullptr}},
                   &black);
        Bytes bytes = f.gpu.read(target);
        // Two by two texels of four bytes make 16. The assertion stops the test before an empty
        // result would be indexed.
        ASSERT_EQ(bytes.size(), 16u) << seed;
        // Byte 1 is the green of the first texel. The clear leaves it at 0, so 255 shows that the
        // quad was drawn and not just the clear.
        EXPECT_EQ(bytes[1], 255) << seed;
    }
}

// Every entry point with null handles and null descriptors.
TEST(WebGpuFuzz, NullArgumentsAreRefusedOrIgnored) {
    Gpu gpu;
    WGPUColor c{0, 0, 0, 0};
    wgpuDeviceCreateBuffer(gpu.device, nullptr);
    wgpuDeviceCreateTexture(gpu.device, nullptr);
    wgpuDeviceCreateBindGroup(gpu.device, nullptr);
    wgpuDeviceCreateBindGroupLayout(gpu.device, nullptr);
    wgpuDeviceCreatePipelineLayout(gpu.device, nullptr);
    wgpuDeviceCreateRenderPipeline(gpu.device, nullptr);
    wgpuDeviceCreateShaderModule(gpu.device, nullptr);
    wgpuDeviceCreateSwapChain(gpu.device, nullptr, nullptr);
    // For samplers and command encoders a null descriptor means defaults, so real objects may come
    // back and are released at once.
    wgpuSamplerRelease(wgpuDeviceCreateSampler(gpu.device, nullptr));
    wgpuCommandEncoderRelease(wgpuDeviceCreateCommandEncoder(gpu.device, nullptr));
    wgpuDeviceCreateBuffer(nullptr, nullptr);
    wgpuDeviceCreateTexture(nullptr, nullptr);
    wgpuDeviceCreateRenderPipeline(nullptr, nullptr);
    wgpuDeviceGetQueue(nullptr);
    wgpuDeviceTick(nullptr);
    wgpuQueueSubmit(nullptr, 1, nullptr);
    // A null list with a count of one, followed below by a proper list whose single entry is null:
    // two different checks in the callee.
    wgpuQueueSubmit(gpu.queue, 1, nullptr);
    WGPUCommandBuffer none = nullptr;
    wgpuQueueSubmit(gpu.queue, 1, &none);
    wgpuQueueWriteBuffer(gpu.queue, nullptr, 0, nullptr, 0);
    wgpuQueueWriteTexture(gpu.queue, nullptr, nullptr, 0, nullptr, nullptr);
    // A real buffer with null data and size zero, so there is nothing to copy and the pointer must
    // not be read.
    wgpuQueueWriteBuffer(gpu.queue, gpu.uniforms, 0, nullptr, 0);
    wgpuBufferMapAsync(nullptr, WGPUMapMode_Read, 0, 0, nullptr, nullptr);
    EXPECT_EQ(wgpuBufferGetMappedRange(nullptr, 0, 0), nullptr);
    wgpuBufferUnmap(nullptr);
    wgpuBufferDestroy(nullptr);
    wgpuTextureDestroy(nullptr);
    EXPECT_EQ(wgpuTextureCreateView(nullptr, nullptr), nullptr);
    wgpuCommandEncoderBeginRenderPass(nullptr, nullptr);
    // From here on a real encoder receives null arguments, so the checks behind the handle test
    // are reached.
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    EXPECT_EQ(wgpuCommandEncoderBeginRenderPass(e, nullptr), nullptr);
    wgpuCommandEncoderCopyBufferToBuffer(e, nullptr, 0, nullptr, 0, 0);
    wgpuCommandEncoderCopyBufferToTexture(e, nullptr, nullptr, nullptr);
    wgpuCommandEncoderCopyTextureToBuffer(e, nullptr, nullptr, nullptr);
    wgpuCommandEncoderCopyTextureToTexture(e, nullptr, nullptr, nullptr);
    wgpuCommandEncoderClearBuffer(e, nullptr, 0, 0);
    WGPURenderPassDescriptor rpd{};
    // The count claims two attachments while the array pointer is null.
    rpd.colorAttachmentCount = 2;  // with no attachments given
    WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(e, &rpd);
    wgpuRenderPassEncoderSetPipeline(rp, nullptr);
    wgpuRenderPassEncoderSetBindGroup(rp, 0, nullptr, 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(rp, 0, nullptr, 0, 0);
    wgpuRenderPassEncoderSetIndexBuffer(rp, nullptr, WGPUIndexFormat_Uint16, 0, 0);
    wgpuRenderPassEncoderSetBlendConstant(rp, nullptr);
    // No pipeline has been set, since the only one offered was null, so this draw has nothing to
    // run with.
    wgpuRenderPassEncoderDraw(rp, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(rp);
    wgpuRenderPassEncoderDraw(nullptr, 3, 1, 0, 0);
    wgpuRenderPassEncoderSetViewport(nullptr, 0, 0, 1, 1, 0, 1);
    wgpuRenderPassEncoderSetBlendConstant(nullptr, &c);
    wgpuRenderPassEncoderEnd(nullptr);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    // The encoder has taken a series of bad commands, and submitting its result must not bring the
    // queue down.
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_EQ(wgpuCommandEncoderFinish(nullptr, nullptr), nullptr);
    wgpuSwapChainPresent(nullptr);
    wgpuAdapterCreateDevice(nullptr, nullptr);
    wgpuAdapterRequestDevice(gpu.adapter, nullptr, nullptr, nullptr);
    wgpuInstanceRequestAdapter(gpu.instance, nullptr, nullptr, nullptr);
    twgpuRegisterNativeProgram(nullptr, nullptr);
    float sample[4];
    twgpuSample(nullptr, 0, 0, 0, 0, 0, 0, sample);
    EXPECT_EQ(twgpuUniformData(nullptr, 0, 0, nullptr), nullptr);
    // This test keeps the harness's own error callback, so refusals are gathered in gpu.errors.
    // The check shows that at least one was reported and not just swallowed.
    EXPECT_FALSE(gpu.errors.empty());
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(rp);
    wgpuCommandEncoderRelease(e);
}

}  // namespace
