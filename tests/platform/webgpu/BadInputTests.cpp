// Hostile and extreme arguments: every call either works or reports through the error callback,
// and nothing reads or writes outside the device's own memory.
#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "Harness.h"

using namespace twtest;

// Single allocations above this many bytes fail, as they would on a machine short of memory
// (0: no limit). The device must report such failures, never let them cross the C interface.
static std::atomic<size_t> gAllocationLimit{0};

// Replacing the global operator new lets a test make allocations fail without any hook in the code
// under test. The comparison is strict, so a request of exactly the limit still succeeds. A
// request for 0 bytes asks malloc for 1, because malloc(0) may return null while operator new must
// not.
void* operator new(size_t n) {
    size_t limit = gAllocationLimit.load(std::memory_order_relaxed);
    if (limit && n > limit) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// The nothrow form goes through the throwing one so that the limit holds here too, and turns the
// exception into the null its callers expect.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
// Memory from the operators above comes from malloc, so each delete form has to end in free. The
// sized and nothrow forms are replaced as well, so that no pointer reaches a different
// deallocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

const WGPUColor kRed{1, 0, 0, 1};

// Holds the limit for one scope and lifts it on every way out, including the early return of a
// failed ASSERT. The destructor sets 0 rather than the earlier value, so an inner guard would also
// end the limit of an outer one.
class AllocationLimit {
public:
    explicit AllocationLimit(size_t bytes) { gAllocationLimit = bytes; }
    ~AllocationLimit() { gAllocationLimit = 0; }
};

struct ErrorLog {
    std::vector<std::pair<WGPUErrorType, std::string>> entries;
    size_t count(WGPUErrorType type) const {
        size_t n = 0;
        for (const auto& e : entries) n += e.first == type;
        return n;
    }
};

// Sends the device's errors to log from here on. The callback gets the log's address as its user
// pointer, and each entry copies the message into a string, so the text need only live for the
// length of the call.
void logErrors(Gpu& gpu, ErrorLog& log) {
    wgpuDeviceSetUncapturedErrorCallback(
        gpu.device,
        [](WGPUErrorType type, const char* message, void* user) {
            static_cast<ErrorLog*>(user)->entries.emplace_back(type, message);
        },
        &log);
}

// One render pass into `target`, cleared to `clear`, with `body` recording its commands.
void runPass(Gpu& gpu, WGPUTexture target, const WGPUColor& clear,
             const std::function<void(WGPURenderPassEncoder)>& body) {
    WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
    WGPURenderPassColorAttachment colour{};
    colour.view = view;
    // Zero would name a real slice, which only a 3D texture view has; a 2D attachment needs the
    // undefined value.
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    // Clearing first makes the outcome readable: pixels that no draw touched hold the clear
    // colour, while a pass that never ran leaves the target without it.
    colour.loadOp = WGPULoadOp_Clear;
    colour.storeOp = WGPUStoreOp_Store;
    colour.clearValue = clear;
    WGPURenderPassDescriptor d{};
    d.colorAttachmentCount = 1;
    d.colorAttachments = &colour;
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &d);
    body(rp);
    wgpuRenderPassEncoderEnd(rp);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(rp);
    wgpuCommandEncoderRelease(encoder);
    wgpuTextureViewRelease(view);
}

// Expects four bytes per pixel. An empty buffer counts as a mismatch, so a read that returned
// nothing cannot pass for a target of the right colour.
bool allPixels(const Bytes& bytes, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        if (bytes[i] != r || bytes[i + 1] != g || bytes[i + 2] != b || bytes[i + 3] != a) return false;
    return !bytes.empty();
}

// Each layout is used for a draw whether or not its pipeline was accepted. A bad layout must cost
// exactly one error, when the pipeline is made; drawing with that pipeline must then add no error
// and leave the clear colour alone.
TEST(WebGpuBadInput, VertexStridesAndOffsetsAreValidatedWhenThePipelineIsMade) {
    struct Case {
        const char* name;
        uint64_t stride;
        WGPUVertexFormat format;
        uint64_t offset;
        bool valid;
    };
    // A Float32x4 takes 16 bytes, so offset 2032 ends at 2048 and just fits, while 2036 ends at
    // 2052 and does not; with stride 16, offset 4 ends at 20. In 64-bit arithmetic
    // 0xFFFFFFFFFFFFFFF8 acts as -8, so an unchecked address sum would land in front of the
    // buffer.
    const Case cases[] = {
        {"largest stride", 2048, WGPUVertexFormat_Float32x4, 2032, true},
        {"stride 0, attribute at the end of 2048 bytes", 0, WGPUVertexFormat_Float32x4, 2032, true},
        {"stride above 2048", 2052, WGPUVertexFormat_Float32x4, 0, false},
        {"stride not a multiple of 4", 18, WGPUVertexFormat_Float32x2, 0, false},
        {"stride that wraps the fetch before the buffer", 0xFFFFFFFFFFFFFFF8ull, WGPUVertexFormat_Float32x4, 0, false},
        {"offset that wraps the fetch before the buffer", 16, WGPUVertexFormat_Float32x4, 0xFFFFFFFFFFFFFFF8ull, false},
        {"attribute past the stride", 16, WGPUVertexFormat_Float32x4, 4, false},
        {"stride 0, attribute past 2048 bytes", 0, WGPUVertexFormat_Float32x4, 2036, false},
        {"offset not aligned to the format", 16, WGPUVertexFormat_Float32x2, 2, false},
        {"unknown format", 16, WGPUVertexFormat(999), 0, false},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUVertexAttribute attribute{c.format, c.offset, 0};
        WGPUVertexBufferLayout layout{c.stride, WGPUVertexStepMode_Vertex, 1, &attribute};
        PipelineOptions o;
        o.layouts = &layout;
        o.layoutCount = 1;
        WGPURenderPipeline p = gpu.pipeline(o);
        EXPECT_EQ(gpu.errors.size(), c.valid ? 0u : 1u) << c.name;
        // Six positions of a full-target quad, each where this layout reads vertex i.
        std::vector<Vertex> q = quad(-1, -1, 1, 1);
        uint64_t element = c.stride;
        // Stride 2048 gives 12288 bytes, and the last vertex ends exactly there: 5 * 2048 + 2032 +
        // 16. Stride 0 and the wrapping stride fall back to 4096 bytes, since multiplying them by
        // six gives no usable size.
        Bytes data(size_t(element && element <= 4096 ? element * 6 : 4096));
        // Rejected layouts are skipped because their offsets may lie far outside data. With stride
        // 0 all six writes hit the same 16 bytes, so the last corner is the one that stays.
        for (size_t i = 0; i < 6 && c.valid; ++i) {
            float pos[4] = {q[i].x, q[i].y, 0, 1};
            std::memcpy(data.data() + size_t(element * i + c.offset), pos, sizeof pos);
        }
        WGPUBuffer vb = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, data.size(), data.data());
        const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
        WGPUBuffer ib = gpu.buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, sizeof indices, indices);
        WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
        WGPUBindGroup group = gpu.bindGroup();
        // Taken after the pipeline was made, so the error expected from a bad layout is not
        // counted against the pass.
        size_t before = gpu.errors.size();
        runPass(gpu, target, kRed, [&](WGPURenderPassEncoder rp) {
            wgpuRenderPassEncoderSetPipeline(rp, p);
            wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
            wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, data.size());
            wgpuRenderPassEncoderSetIndexBuffer(rp, ib, WGPUIndexFormat_Uint16, 0, sizeof indices);
            wgpuRenderPassEncoderDrawIndexed(rp, 6, 1, 0, 0, 0);
        });
        EXPECT_EQ(gpu.errors.size(), before) << c.name;
        Bytes bytes = gpu.read(target);
        // The valid layout with stride 0 gets no pixel check: its six vertices are one point, so
        // its triangles have no area.
        if (!c.valid) {
            EXPECT_TRUE(allPixels(bytes, 255, 0, 0, 255)) << c.name;
        } else if (c.stride) {
            EXPECT_TRUE(allPixels(bytes, 0, 0, 0, 255)) << c.name;  // drawn in the default colour
        }
        wgpuBindGroupRelease(group);
        wgpuBufferRelease(ib);
        wgpuBufferRelease(vb);
    }
}

// A pipeline that reads one Float32x4 position for every vertex (stride 0): every triangle is
// degenerate, so a draw of any size covers nothing.
WGPURenderPipeline pointlessPipeline(Gpu& gpu, WGPUBuffer* buffer) {
    static const WGPUVertexAttribute attribute{WGPUVertexFormat_Float32x4, 0, 0};
    static const WGPUVertexBufferLayout layout{0, WGPUVertexStepMode_Vertex, 1, &attribute};
    PipelineOptions o;
    o.layouts = &layout;
    o.layoutCount = 1;
    // Sixteen bytes serve any vertex count, because with stride 0 vertex i is fetched at i * 0.
    // The caller releases the buffer.
    const float position[4] = {0.25f, 0.25f, 0, 1};
    *buffer = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, sizeof position, position);
    return gpu.pipeline(o);
}

TEST(WebGpuBadInput, HugeDrawsNeedNoMemoryInProportionToTheirCount) {
    Gpu gpu;
    WGPUBuffer vb;
    WGPURenderPipeline p = pointlessPipeline(gpu, &vb);
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUBindGroup group = gpu.bindGroup();
    {
        // The limit is 4 MiB for a single allocation, not for the total. One array of 600000 clip
        // positions of 16 bytes would need 9.6 MB and fail, so the draw only succeeds if the
        // vertices are worked through in smaller portions.
        AllocationLimit limit(4u << 20);
        runPass(gpu, target, kRed, [&](WGPURenderPassEncoder rp) {
            wgpuRenderPassEncoderSetPipeline(rp, p);
            wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
            wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, WGPU_WHOLE_SIZE);
            wgpuRenderPassEncoderDraw(rp, 600000, 1, 0, 0);
        });
    }
    EXPECT_TRUE(gpu.errors.empty());
    // Red shows that the pass did run, since its clear took effect, and that the 200000 triangles
    // covered nothing.
    EXPECT_TRUE(allPixels(gpu.read(target), 255, 0, 0, 255));
    wgpuBindGroupRelease(group);
    wgpuBufferRelease(vb);
}

TEST(WebGpuBadInput, OutOfMemoryIsReportedThroughTheCallback) {
    Gpu gpu;
    ErrorLog log;
    logErrors(gpu, log);
    {
        // A texture of 1 GiB where no allocation above 256 MiB succeeds.
        AllocationLimit limit(256u << 20);
        WGPUTextureDescriptor d{};
        d.label = "huge";
        d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {8192, 8192, 1};
        d.format = WGPUTextureFormat_RGBA32Float;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        WGPUTexture t = wgpuDeviceCreateTexture(gpu.device, &d);
        // Creation hands back an object even when its memory could not be had. The failure shows
        // only in the callback, and the object still has to be released.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(log.count(WGPUErrorType_OutOfMemory), 1u);
        wgpuTextureRelease(t);
    }
    // A pass that cannot get the memory it needs: reported, and the device goes on working. A pass
    // keeps its lists' memory for the next and draws long draws in goes, so the limit is set below
    // what one go of its chunks needs afresh.
    std::vector<Vertex> many;
    // The 600000 vertices are built before the next limit is set, because the test's own vectors
    // allocate through the same operator new.
    for (int i = 0; i < 100000; ++i) {
        std::vector<Vertex> q = quad(-1, -1, 1, 1, 0x00FF00FFu);
        many.insert(many.end(), q.begin(), q.end());
    }
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    const std::vector<Gpu::Draw> draws{{p, nullptr, std::move(many), {}, nullptr}};
    {
        AllocationLimit limit(4u << 10);
        gpu.pass(target, draws, &kRed);
    }
    // One error came from the texture and one from the pass: running short is reported once for
    // the pass and does not show up as a validation error.
    EXPECT_EQ(log.count(WGPUErrorType_OutOfMemory), 2u);
    EXPECT_EQ(log.count(WGPUErrorType_Validation), 0u);
    // Blue differs from both the red clear and the green of the failed draw, so only a working new
    // pass can give this result.
    gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1, 0x0000FFFFu), {}, nullptr}}, &kRed);
    EXPECT_TRUE(allPixels(gpu.read(target), 0, 0, 255, 255));
}

TEST(WebGpuBadInput, StripsAndSpritePairsCarryAcrossVertexChunks) {
    Gpu gpu;
    // A zig-zag strip of 3200 vertices, one pixel column per vertex pair, each triangle facing the
    // viewer only if the strip's alternating winding carries on across chunks.
    const int n = 3200, width = n / 2;
    std::vector<Vertex> strip;
    for (int i = 0; i < n; ++i) {
        // The two width - 1 terms cancel, leaving x = -1 + 2k / 1600 for pair k = i / 2: pair 0
        // lies at -1 and pair 800 at 0. The integer division gives both vertices of a pair the
        // same x.
        float x = -1.0f + 2.0f * float(i / 2) / float(width - 1) * (float(width - 1) / float(width));
        // 251 and 241 share no factor, so the red and green pair first repeats after 60491
        // vertices, far beyond 3200. A vertex taken from the wrong place therefore brings the
        // wrong colour with it.
        uint32_t rgba = uint32_t(i % 251) << 24 | uint32_t(i % 241) << 16 | 0x80FFu;
        strip.push_back(V(x, i % 2 ? -1.0f : 1.0f, rgba));
    }
    std::vector<Vertex> list;
    // Spells the strip out as separate triangles for comparison. Every second triangle swaps its
    // first two vertices to keep the facing: i = 2 gives 0, 1, 2 and i = 3 gives 2, 1, 3.
    for (int i = 2; i < n; ++i) {
        bool even = (i - 2) % 2 == 0;
        list.push_back(strip[size_t(even ? i - 2 : i - 1)]);
        list.push_back(strip[size_t(even ? i - 1 : i - 2)]);
        list.push_back(strip[size_t(i)]);
    }
    PipelineOptions o;
    // Without culling, a triangle with flipped winding would still be drawn and the comparison
    // would miss it.
    o.cull = WGPUCullMode_Back;
    WGPURenderPipeline listPipeline = gpu.pipeline(o);
    o.topology = WGPUPrimitiveTopology_TriangleStrip;
    WGPURenderPipeline stripPipeline = gpu.pipeline(o);
    WGPUTexture a = gpu.texture(uint32_t(width), 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture b = gpu.texture(uint32_t(width), 2, WGPUTextureFormat_RGBA8Unorm);
    gpu.pass(a, {{stripPipeline, nullptr, strip, {}, nullptr}}, &kRed);
    gpu.pass(b, {{listPipeline, nullptr, list, {}, nullptr}}, &kRed);
    Bytes fromStrip = gpu.read(a);
    EXPECT_EQ(fromStrip, gpu.read(b));
    // Two images in which everything was culled would be equal too; this rules that out.
    EXPECT_FALSE(allPixels(fromStrip, 255, 0, 0, 255));

    // One lone triangle, then 400 half-transparent sprites in one draw: sprite pairs straddle the
    // chunk boundaries. Drawn one by one they must give the same bytes (a sprite lost or drawn
    // twice shows through the blend).
    WGPUTexture sprite = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    gpu.upload(sprite, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    WGPUSampler sampler = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup group = gpu.bindGroup(sprite, sampler);
    PipelineOptions so;
    so.program = kTexturedProgram;
    so.blend = true;
    so.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                     {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPURenderPipeline sp = gpu.pipeline(so);
    // The three leading vertices shift the sprites off multiples of six, so they start at vertices
    // 3, 9, 15 and so on. The same triangle opens the separate list, which keeps the blending
    // order alike in both passes.
    std::vector<Vertex> all{V(-1, -1, 0x80808080u), V(1, -1, 0x80808080u), V(-1, 1, 0x80808080u)};
    std::vector<Gpu::Draw> separate{{sp, group, all, {}, nullptr}};
    for (int i = 0; i < 400; ++i) {
        // On the 40-pixel target a step of 0.1 is 2 pixels and a sprite's 0.15 is 3, so neighbours
        // overlap and the result depends on the order of drawing. The last row and column reach
        // 1.05 and are cut at the edge.
        float x = -1.0f + 0.1f * float(i % 20), y = -1.0f + 0.1f * float(i / 20);
        std::vector<Vertex> q = quad(x, y, x + 0.15f, y + 0.15f, 0xFFFFFF80u);
        all.insert(all.end(), q.begin(), q.end());
        separate.push_back({sp, group, q, {}, nullptr});
    }
    WGPUTexture c = gpu.texture(40, 40, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture d = gpu.texture(40, 40, WGPUTextureFormat_RGBA8Unorm);
    gpu.pass(c, {{sp, group, all, {}, nullptr}}, &kRed);
    gpu.pass(d, separate, &kRed);
    EXPECT_EQ(gpu.read(c), gpu.read(d));
    EXPECT_TRUE(gpu.errors.empty());
    wgpuBindGroupRelease(group);
    wgpuSamplerRelease(sampler);
}

TEST(WebGpuBadInput, ErrorObjectsAreRefusedAndNeverDrawnWith) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    // A bind group without a layout.
    WGPUBindGroupEntry entry{};
    entry.binding = 2;
    entry.buffer = gpu.uniforms;
    entry.size = sizeof(TestUniforms);
    WGPUBindGroupDescriptor bd{nullptr, "no layout", nullptr, 1, &entry};
    // As with the texture above, the refused group is a non-null object that can be passed on,
    // which is what lets the next pass try to use it.
    WGPUBindGroup bad = wgpuDeviceCreateBindGroup(gpu.device, &bd);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(gpu.errors.size(), 1u);
    gpu.pass(target, {{p, bad, quad(-1, -1, 1, 1), {}, nullptr}}, &kRed);
    EXPECT_GE(gpu.errors.size(), 2u);                      // refused when set; the command buffer is invalid
    EXPECT_TRUE(allPixels(gpu.read(target), 0, 0, 0, 0));  // not even the clear ran
    // A pipeline layout with a missing group layout, and a pipeline made with it.
    gpu.errors.clear();
    WGPUBindGroupLayout layouts[2] = {gpu.groupLayout, nullptr};
    WGPUPipelineLayoutDescriptor pd{nullptr, "hole", 2, layouts};
    WGPUPipelineLayout holed = wgpuDeviceCreatePipelineLayout(gpu.device, &pd);
    EXPECT_EQ(gpu.errors.size(), 1u);
    // The pipeline helper takes its layout from this field, so the layout with the hole is swapped
    // in for one call and the good one put back before anything else is made.
    WGPUPipelineLayout saved = gpu.pipelineLayout;
    gpu.pipelineLayout = holed;
    WGPURenderPipeline q = gpu.pipeline(PipelineOptions{});
    gpu.pipelineLayout = saved;
    EXPECT_EQ(gpu.errors.size(), 2u);
    WGPUBindGroup good = gpu.bindGroup();
    gpu.pass(target,
             {{q,
               good,
               quad(-1, -1, 1, 1),
               {},
               [&](WGPURenderPassEncoder rp) { wgpuRenderPassEncoderSetBindGroup(rp, 1, good, 0, nullptr); }}},
             &kRed);
    // Here the clear does run: a refused pipeline only loses its draw, whereas the refused bind
    // group above cost the whole command buffer.
    EXPECT_TRUE(allPixels(gpu.read(target), 255, 0, 0, 255));
    wgpuBindGroupRelease(good);
    wgpuPipelineLayoutRelease(holed);
    wgpuBindGroupRelease(bad);
}

TEST(WebGpuBadInput, TinyPositiveClipWIsClippedAway) {
    struct Case {
        const char* name;
        WGPUPrimitiveTopology topology;
        std::vector<Vertex> vertices;
    };
    // 1 / 1e-39 is 1e39, beyond the largest float of about 3.4e38, so dividing by this w would
    // give infinite coordinates, or NaN where a coordinate is 0.
    const float tiny = 1e-39f;  // a denormal: 1 / w is infinite
    // The triangle surrounds x = y = 0, where even a tiny w satisfies -w <= x <= w. Clipping to
    // the sides of the view alone would therefore keep a piece that fills the target; it takes a
    // lower bound on w to drop it.
    const Case cases[] = {
        {"triangle",
         WGPUPrimitiveTopology_TriangleList,
         {V(-1, -1, 0xFFFFFFFFu, 0, 0, 0, tiny), V(3, -1, 0xFFFFFFFFu, 0, 0, 0, tiny),
          V(-1, 3, 0xFFFFFFFFu, 0, 0, 0, tiny)}},
        {"line",
         WGPUPrimitiveTopology_LineList,
         {V(-1, -0.5f, 0xFFFFFFFFu, 0, 0, 0, tiny), V(1, -0.5f, 0xFFFFFFFFu, 0, 0, 0, tiny)}},
        {"point", WGPUPrimitiveTopology_PointList, {V(0.5f, 0.5f, 0xFFFFFFFFu, 0, 0, 0, tiny)}},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
        PipelineOptions o;
        o.topology = c.topology;
        gpu.pass(target, {{gpu.pipeline(o), nullptr, c.vertices, {}, nullptr}}, &kRed);
        EXPECT_TRUE(allPixels(gpu.read(target), 255, 0, 0, 255)) << c.name;
        EXPECT_TRUE(gpu.errors.empty()) << c.name;
    }
    // One vertex almost at infinity: the triangle is cut where w reaches the smallest kept value.
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    // Pixels are not compared here; the check is that cutting such a triangle finishes without an
    // error.
    gpu.pass(target,
             {{gpu.pipeline(PipelineOptions{}),
               nullptr,
               {V(-1, -1), V(1, -1), V(0.5f, 0.5f, 0xFFFFFFFFu, 0, 0, 0, tiny)},
               {},
               nullptr}},
             &kRed);
    EXPECT_TRUE(gpu.errors.empty());
}

TEST(WebGpuBadInput, CopyWithinOneTextureIsRefused) {
    Gpu gpu;
    WGPUTexture t = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    Bytes pixels(64);
    // Every byte is different and a row takes 16 of them, so even a partial copy would show: row 1
    // would begin with 0 instead of 16.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    gpu.upload(t, pixels);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // Rows 0 to 2 are to go to rows 1 to 3, so source and destination overlap in rows 1 and 2.
    WGPUImageCopyTexture from{nullptr, t, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUImageCopyTexture to{nullptr, t, 0, {0, 1, 0}, WGPUTextureAspect_All};
    WGPUExtent3D size{4, 3, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_EQ(gpu.errors.size(), 2u);  // the copy, then the submission of the invalid command buffer
    EXPECT_EQ(gpu.read(t), pixels);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);
}

// These strings are the keys under which the programs are registered; a pipeline picks one by
// naming the same string in its options.
constexpr const char* kThrowingFragment = "// test: fragment program that throws\n";
constexpr const char* kThrowingVertex = "// test: vertex program that throws\n";

int throwingFragment(const TwgpuFragmentInput*, float[][4], void*) { throw std::runtime_error("fragment"); }
void throwingVertex(const TwgpuVertexInput*, float[4], float*, void*) { throw std::runtime_error("vertex"); }

TEST(WebGpuBadInput, NoExceptionCrossesTheInterface) {
    // Each program pairs one throwing stage with one that works, so an exception is traced to a
    // single stage. The vertex case never gets as far as its fragment function.
    TwgpuNativeProgram fragment{testVertex, throwingFragment, 6, nullptr, nullptr};
    TwgpuNativeProgram vertex{throwingVertex, colourFragment, 6, nullptr, nullptr};
    twgpuRegisterNativeProgram(kThrowingFragment, &fragment);
    twgpuRegisterNativeProgram(kThrowingVertex, &vertex);
    for (const char* program : {kThrowingFragment, kThrowingVertex}) {
        Gpu gpu;
        ErrorLog log;
        logErrors(gpu, log);
        PipelineOptions o;
        o.program = program;
        WGPUTexture target = gpu.texture(200, 100, WGPUTextureFormat_RGBA8Unorm);  // several tiles
        // Enough vertices that several workers shade them.
        std::vector<Vertex> many;
        for (int i = 0; i < 200; ++i) {
            std::vector<Vertex> q = quad(-1, -1, 1, 1);
            many.insert(many.end(), q.begin(), q.end());
        }
        // Several threads let the exception start on a worker, where leaving the thread function
        // uncaught would end the whole process.
        twgpuSetThreadCount(4);
        gpu.pass(target, {{gpu.pipeline(o), nullptr, many, {}, nullptr}}, &kRed);
        twgpuSetThreadCount(0);
        // The 1200 vertices and the many pixels give plenty of calls that could throw, yet the
        // pass must report a single internal error.
        EXPECT_EQ(log.count(WGPUErrorType_Internal), 1u) << program;
        // The device goes on: the worker threads are all back and the next pass draws.
        gpu.pass(target, {{gpu.pipeline(PipelineOptions{}), nullptr, quad(-1, -1, 1, 1, 0x0000FFFFu), {}, nullptr}},
                 &kRed);
        EXPECT_TRUE(allPixels(gpu.read(target), 0, 0, 255, 255)) << program;
    }
    // An error callback that throws.
    Gpu gpu;
    wgpuDeviceSetUncapturedErrorCallback(
        gpu.device, [](WGPUErrorType, const char*, void*) { throw std::runtime_error("callback"); }, nullptr);
    // A buffer with usage 0 is invalid, so creating it calls the throwing callback. The exception
    // has to be stopped inside the device; the caller still gets an object back and releases it as
    // usual.
    WGPUBufferDescriptor d{nullptr, "no usage", 0, 16, 0};
    WGPUBuffer b = wgpuDeviceCreateBuffer(gpu.device, &d);
    EXPECT_NE(b, nullptr);
    wgpuBufferRelease(b);
}

}  // namespace
