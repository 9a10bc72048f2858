// The interface's validation rules that the device enforces: blend operations, buffer offsets,
// mapped buffers at submission, required limits and depth-stencil formats.
#include <cstring>

#include "Harness.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

// As a clear colour, red tells three outcomes apart: another colour means the quad was drawn, red
// that the pass ran but its draw did not, and all zeros that the command buffer never ran.
const WGPUColor kRed{1, 0, 0, 1};

// Builds one pipeline per case and counts the errors it raises, then draws with it to see what a
// refused pipeline leaves in the target.
TEST(WebGpuValidation, MinAndMaxBlendTakeOnlyFactorOne) {
    using F = WGPUBlendFactor;
    using O = WGPUBlendOperation;
    struct Case {
        const char* name;
        WGPUBlendComponent colour;
        bool valid;
    };
    // Add with zero and zero is accepted, which shows that the factor rule belongs to min and max
    // alone. The casts of 99 and 77 make values outside the enums, which have to be refused as
    // well.
    const Case cases[] = {
        {"min, one and one", {O::WGPUBlendOperation_Min, F::WGPUBlendFactor_One, F::WGPUBlendFactor_One}, true},
        {"max, one and one", {O::WGPUBlendOperation_Max, F::WGPUBlendFactor_One, F::WGPUBlendFactor_One}, true},
        {"add, zero and zero", {O::WGPUBlendOperation_Add, F::WGPUBlendFactor_Zero, F::WGPUBlendFactor_Zero}, true},
        {"min, source zero", {O::WGPUBlendOperation_Min, F::WGPUBlendFactor_Zero, F::WGPUBlendFactor_One}, false},
        {"max, destination src-alpha",
         {O::WGPUBlendOperation_Max, F::WGPUBlendFactor_One, F::WGPUBlendFactor_SrcAlpha},
         false},
        {"unknown operation", {O(99), F::WGPUBlendFactor_One, F::WGPUBlendFactor_One}, false},
        {"unknown factor", {O::WGPUBlendOperation_Add, F(77), F::WGPUBlendFactor_One}, false},
    };
    for (const Case& c : cases) {
        // A new device for each case starts with an empty error list, so the count below belongs
        // to this case alone.
        Gpu gpu;
        PipelineOptions o;
        o.blend = true;
        // The alpha half stays a valid add with one and zero, so an error can only come from the
        // colour half under test.
        o.blendState = {c.colour, {O::WGPUBlendOperation_Add, F::WGPUBlendFactor_One, F::WGPUBlendFactor_Zero}};
        WGPURenderPipeline p = gpu.pipeline(o);
        // Counted before the pass is recorded, so whatever drawing with a refused pipeline reports
        // does not enter into it.
        EXPECT_EQ(gpu.errors.size(), c.valid ? 0u : 1u) << c.name;
        // A refused pipeline draws nothing.
        WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1, 0x00FF00FFu), {}, nullptr}}, &kRed);
        if (!c.valid) {
            // The clear still takes effect and only the draw is dropped. Accepted cases are not
            // read back because their colours depend on the blend: min of green over red, for
            // example, leaves no colour at all.
            EXPECT_EQ(gpu.read(target), (Bytes{255, 0, 0, 255})) << c.name;
        }
    }
}

// Checks the offset rule twice: by the error at creation, and by what a pass that uses the group
// leaves in the target.
TEST(WebGpuValidation, UniformBufferOffsetsAreMultiplesOf256) {
    struct Case {
        uint64_t offset;
        bool valid;
    };
    // Each range fits the 1024-byte buffer (the furthest ends at 512 + 16 = 528), so a refusal can
    // only be about alignment. 257 shows that being larger than 256 is not enough.
    const Case cases[] = {{0, true}, {256, true}, {512, true}, {128, false}, {4, false}, {257, false}};
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUBuffer b = gpu.buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 1024);
        WGPUBindGroupEntry entry{};
        entry.binding = 2;
        entry.buffer = b;
        entry.offset = c.offset;
        entry.size = 16;
        WGPUBindGroupDescriptor d{nullptr, "offset", gpu.groupLayout, 1, &entry};
        WGPUBindGroup g = wgpuDeviceCreateBindGroup(gpu.device, &d);
        // Has to come before the pass, since setting a refused group reports a further error.
        EXPECT_EQ(gpu.errors.size(), c.valid ? 0u : 1u) << c.offset;
        // A refused group is refused again when set, and its command buffer does nothing.
        WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        gpu.pass(target, {{gpu.pipeline(PipelineOptions{}), g, quad(-1, -1, 1, 1), {}, nullptr}}, &kRed);
        // A refused group voids the whole command buffer, clear included, so the target keeps its
        // initial zeros instead of turning red. This differs from a refused pipeline, where the
        // clear still runs.
        EXPECT_EQ(gpu.read(target), (c.valid ? Bytes{255, 255, 255, 255} : Bytes{0, 0, 0, 0})) << c.offset;
        wgpuBindGroupRelease(g);
        wgpuBufferRelease(b);
    }
}

// Submits work against a buffer in three states: mapped since creation, unmapped, and with a map
// request still pending. The error count runs on through the test: 1 after the first submission,
// still 1 after the second, 2 after the third.
TEST(WebGpuValidation, SubmissionsThatUseAMappedBufferAreRefusedWhole) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    std::vector<Vertex> q = quad(-1, -1, 1, 1, 0x00FF00FFu);
    // The last field asks for the buffer to be mapped at creation. It stays mapped until
    // wgpuBufferUnmap further down, so the first submission meets it in that state.
    WGPUBufferDescriptor bd{nullptr, "mapped vertices", WGPUBufferUsage_Vertex, q.size() * sizeof(Vertex), 1};
    WGPUBuffer vb = wgpuDeviceCreateBuffer(gpu.device, &bd);
    std::memcpy(wgpuBufferGetMappedRange(vb, 0, WGPU_WHOLE_MAP_SIZE), q.data(), q.size() * sizeof(Vertex));
    WGPUBindGroup group = gpu.bindGroup();
    WGPUTexture other = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
    // These bytes differ from the zeros and from both colours, so a copy that ran by mistake would
    // show in the target.
    gpu.upload(other, {1, 2, 3, 4});

    // Records a fresh command buffer each time, because one can be submitted only once. Everything
    // is captured by reference, so each recording uses the same vertex buffer whatever its map
    // state. The caller owns the result and releases it.
    auto record = [&] {
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        WGPURenderPassColorAttachment colour{};
        colour.view = view;
        // A zero here would name slice 0 of a 3D texture; a 2D view needs the undefined value.
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = WGPULoadOp_Clear;
        colour.storeOp = WGPUStoreOp_Store;
        colour.clearValue = kRed;
        WGPURenderPassDescriptor d{};
        d.colorAttachmentCount = 1;
        d.colorAttachments = &colour;
        WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &d);
        wgpuRenderPassEncoderSetPipeline(rp, p);
        wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderDraw(rp, 6, 1, 0, 0);
        wgpuRenderPassEncoderEnd(rp);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuRenderPassEncoderRelease(rp);
        wgpuTextureViewRelease(view);
        wgpuCommandEncoderRelease(encoder);
        return cb;
    };
    // A copy that does not touch the buffer, submitted together with the pass that does.
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPUImageCopyTexture from{nullptr, other, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUImageCopyTexture to{nullptr, target, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUExtent3D size{1, 1, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
    WGPUCommandBuffer copy = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuCommandEncoderRelease(encoder);
    // The harmless copy goes first: if buffers were checked and run one at a time, the target
    // would hold 1, 2, 3, 4 by the time the pass was refused.
    WGPUCommandBuffer both[2] = {copy, record()};
    wgpuQueueSubmit(gpu.queue, 2, both);
    // One error for the submission as a whole, not one for each command buffer in it.
    EXPECT_EQ(gpu.errors.size(), 1u);
    EXPECT_EQ(gpu.read(target), (Bytes{0, 0, 0, 0}));  // neither ran
    // Unmapped, the same recording draws.
    wgpuBufferUnmap(vb);
    WGPUCommandBuffer again = record();
    wgpuQueueSubmit(gpu.queue, 1, &again);
    EXPECT_EQ(gpu.read(target), (Bytes{0, 255, 0, 255}));
    // Still the error from the first submission: the second added none.
    EXPECT_EQ(gpu.errors.size(), 1u);
    // A map that is still pending counts as mapped.
    WGPUBuffer readback = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 256);
    // No tick happens between this request and the submission, so the map is still pending when
    // the queue checks the buffer.
    wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, 256, nullptr, nullptr);
    encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // Rows in a buffer copy are laid out in multiples of 256 bytes, so the buffer holds 256
    // although a single pixel takes only 4.
    WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, 256, 1}, readback};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &to, &dst, &size);
    WGPUCommandBuffer pending = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &pending);
    EXPECT_EQ(gpu.errors.size(), 2u);
    // Lets the outstanding map request be dealt with before the buffer is released.
    wgpuDeviceTick(gpu.device);
    // Submitting does not take over the caller's references, so command buffers are released here
    // whether their submission ran or was refused.
    for (WGPUCommandBuffer cb : {copy, both[1], again, pending}) wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(readback);
    wgpuBindGroupRelease(group);
    wgpuBufferRelease(vb);
}

// Starting from undefined values, a case asks only for the limits it sets itself. All bits set is
// the undefined value at both widths, so one memset serves the 32-bit and the 64-bit fields.
WGPULimits undefinedLimits() {
    WGPULimits l;
    std::memset(&l, 0xFF, sizeof l);  // WGPU_LIMIT_U32_UNDEFINED and WGPU_LIMIT_U64_UNDEFINED everywhere
    return l;
}

// Tries each set of limits through both ways of making a device, the direct call and the request
// with a callback, and expects the same verdict from both.
TEST(WebGpuValidation, RequiredLimitsBeyondTheAdaptersAreRefused) {
    Gpu gpu;
    WGPUSupportedLimits supported{};
    ASSERT_EQ(wgpuAdapterGetLimits(gpu.adapter, &supported), WGPUStatus_Success);
    const WGPULimits& have = supported.limits;
    struct Case {
        const char* name;
        // Edits the request in the first argument, using the adapter's own limits in the second.
        // The cases are relative to what is offered, so they hold whatever numbers the adapter
        // reports.
        void (*change)(WGPULimits&, const WGPULimits&);
        bool valid;
    };
    const Case cases[] = {
        {"nothing asked", [](WGPULimits&, const WGPULimits&) {}, true},
        {"every limit as offered", [](WGPULimits& l, const WGPULimits& h) { l = h; }, true},
        {"one bind group more", [](WGPULimits& l, const WGPULimits& h) { l.maxBindGroups = h.maxBindGroups + 1; },
         false},
        {"a larger buffer", [](WGPULimits& l, const WGPULimits& h) { l.maxBufferSize = h.maxBufferSize + 1; }, false},
        {"more colour attachments",
         [](WGPULimits& l, const WGPULimits& h) { l.maxColorAttachments = h.maxColorAttachments + 1; }, false},
        {"a coarser uniform alignment",
         [](WGPULimits& l, const WGPULimits& h) {
             // Alignments are minimums, so the direction is reversed: a larger value asks for
             // less. With 256 offered, 512 is accepted and 128 is refused.
             l.minUniformBufferOffsetAlignment = h.minUniformBufferOffsetAlignment * 2;
         },
         true},
        {"a finer uniform alignment",
         [](WGPULimits& l, const WGPULimits& h) {
             l.minUniformBufferOffsetAlignment = h.minUniformBufferOffsetAlignment / 2;
         },
         false},
        {"an alignment that is no power of two",
         [](WGPULimits& l, const WGPULimits& h) {
             // Three times a power of two is never one itself. The value is coarser than the
             // offer, which alone would be accepted, so the refusal has to come from its form.
             l.minStorageBufferOffsetAlignment = h.minStorageBufferOffsetAlignment * 3;
         },
         false},
    };
    for (const Case& c : cases) {
        WGPURequiredLimits required{nullptr, undefinedLimits()};
        c.change(required.limits, have);
        WGPUDeviceDescriptor d{};
        d.requiredLimits = &required;
        WGPUDevice device = wgpuAdapterCreateDevice(gpu.adapter, &d);
        EXPECT_EQ(device != nullptr, c.valid) << c.name;
        if (device) wgpuDeviceRelease(device);
        // Filled in by the callback through the user pointer. It is read straight after the
        // request without a tick, so the test relies on the callback having run before the request
        // returns.
        struct Answer {
            WGPURequestDeviceStatus status{};
            std::string message;
        } answer;
        wgpuAdapterRequestDevice(
            gpu.adapter, &d,
            [](WGPURequestDeviceStatus status, WGPUDevice device, const char* message, void* user) {
                auto* a = static_cast<Answer*>(user);
                a->status = status;
                // The message may be null, and a std::string must not be built from a null
                // pointer.
                a->message = message ? message : "";
                // The callback receives its own reference to the device, separate from the one
                // made directly above, and has to release it.
                if (device) wgpuDeviceRelease(device);
            },
            &answer);
        EXPECT_EQ(answer.status, c.valid ? WGPURequestDeviceStatus_Success : WGPURequestDeviceStatus_Error) << c.name;
        if (!c.valid) {
            // The message has to point to the offending field, not just say that the request
            // failed.
            EXPECT_NE(answer.message.find("requiredLimits."), std::string::npos) << answer.message;
        }
    }
}

// These are lower bounds, so a device that offers more still passes. The 1000 bindings and 8
// colour attachments are put to real use in ProgramsUseEveryReportedLimit.
TEST(WebGpuValidation, ReportedLimitsMeetTheStandardMinimums) {
    Gpu gpu;
    WGPUSupportedLimits s{};
    ASSERT_EQ(wgpuDeviceGetLimits(gpu.device, &s), WGPUStatus_Success);
    EXPECT_GE(s.limits.maxBindGroups, 4u);
    EXPECT_GE(s.limits.maxBindingsPerBindGroup, 1000u);
    EXPECT_GE(s.limits.maxColorAttachments, 8u);
    EXPECT_GE(s.limits.maxInterStageShaderVariables, 16u);
    EXPECT_GE(s.limits.maxVertexBuffers, 8u);
    EXPECT_GE(s.limits.maxVertexAttributes, 16u);
    EXPECT_GE(s.limits.maxVertexBufferArrayStride, 2048u);
    EXPECT_GE(s.limits.maxTextureDimension2D, 8192u);
}

// The pass either has a Depth24PlusStencil8 attachment or none, and the pipeline has to agree with
// it both on having depth and on the format.
TEST(WebGpuValidation, DepthAttachmentFormatMustBeThePipelines) {
    struct Case {
        const char* name;
        bool pipelineDepth;
        WGPUTextureFormat pipelineFormat;
        bool passDepth;
        bool valid;
    };
    const Case cases[] = {
        {"same format", true, WGPUTextureFormat_Depth24PlusStencil8, true, true},
        {"neither has depth", false, WGPUTextureFormat_Undefined, false, true},
        {"different format", true, WGPUTextureFormat_Depth32Float, true, false},
        {"pipeline without depth in a pass with it", false, WGPUTextureFormat_Undefined, true, false},
        {"pipeline with depth in a pass without it", true, WGPUTextureFormat_Depth24PlusStencil8, false, false},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture depth = c.passDepth ? gpu.texture(1, 1, WGPUTextureFormat_Depth24PlusStencil8) : nullptr;
        PipelineOptions o;
        o.depthStencil = c.pipelineDepth;
        // With a compare that always passes, the depth test cannot reject the quad, so a missing
        // quad can only be the work of validation.
        o.ds = depthState(WGPUCompareFunction_Always, true);
        o.ds.format = c.pipelineFormat;
        WGPURenderPipeline p = gpu.pipeline(o);
        // Each pipeline is valid by itself. Making sure of that here means a later error comes
        // from pairing it with the pass.
        ASSERT_TRUE(gpu.errors.empty()) << c.name;
        gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1, 0x00FF00FFu), {}, nullptr}}, &kRed, depth);
        EXPECT_EQ(gpu.errors.size(), c.valid ? 0u : 1u) << c.name;
        // On a mismatch only the draw is lost: the clear still runs and leaves red, not zeros.
        EXPECT_EQ(gpu.read(target), (c.valid ? Bytes{0, 255, 0, 255} : Bytes{255, 0, 0, 255})) << c.name;
    }
}

}  // namespace

namespace {

// A program at the reported limits: the last of 64 varyings, a uniform at binding 999, and a
// colour for each of 8 targets (target i gets green i * 16).
constexpr const char* kWideProgram = "// test: limits\n";

// Writes only the last varying, the one the fragment stage reads. Its value is the same at each
// vertex, so interpolation leaves it at 0.25 across the quad.
void wideVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    std::memcpy(position, in->attributes[0], 4 * sizeof(float));
    varyings[TWGPU_MAX_VARYINGS - 1] = 0.25f;
}

int wideFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    uint64_t size = 0;
    // Looks up group 0, binding 999. If the uniform is absent or shorter than one float, red falls
    // back to 0, so a lookup that fails shows in the pixels.
    const float* u = static_cast<const float*>(twgpuUniformData(in->resources, 0, 999, &size));
    for (int i = 0; i < 8; ++i) {
        colours[i][0] = u && size >= 4 ? u[0] : 0.0f;
        // Dividing by 255 makes the stored 8-bit green exactly i * 16, from 0 for target 0 to 112
        // for target 7, so swapped or repeated targets are noticed.
        colours[i][1] = float(i) * 16.0f / 255.0f;
        colours[i][2] = in->varyings[TWGPU_MAX_VARYINGS - 1];
        colours[i][3] = 1.0f;
    }
    return 1;
}

// Runs one draw that uses the highest binding, the last varying and all eight colour targets
// together, then reads each target back.
TEST(WebGpuValidation, ProgramsUseEveryReportedLimit) {
    Gpu gpu;
    TwgpuNativeProgram program{wideVertex, wideFragment, TWGPU_MAX_VARYINGS, nullptr, nullptr};
    // The source text ties the native functions to the shader module: the same string is passed to
    // gpu.module below.
    twgpuRegisterNativeProgram(kWideProgram, &program);
    // Binding 999 is the last one a layout may use.
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 1000;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor ld{nullptr, "too far", 1, &entry};
    WGPUBindGroupLayout tooFar = wgpuDeviceCreateBindGroupLayout(gpu.device, &ld);
    // This refusal is the only error the test expects; the count is checked again after the draw
    // and must still be 1.
    EXPECT_EQ(gpu.errors.size(), 1u);
    // The descriptor points at this entry, so changing the binding number here is enough to reuse
    // it for the valid layout.
    entry.binding = 999;
    WGPUBindGroupLayout layout = wgpuDeviceCreateBindGroupLayout(gpu.device, &ld);
    WGPUPipelineLayoutDescriptor pld{nullptr, "wide", 1, &layout};
    WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout(gpu.device, &pld);
    const float red = 1.0f;
    WGPUBuffer uniform = gpu.buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 16);
    wgpuQueueWriteBuffer(gpu.queue, uniform, 0, &red, 4);
    WGPUBindGroupEntry ge{};
    ge.binding = 999;
    ge.buffer = uniform;
    ge.size = 16;
    WGPUBindGroupDescriptor gd{nullptr, "wide", layout, 1, &ge};
    WGPUBindGroup group = wgpuDeviceCreateBindGroup(gpu.device, &gd);

    WGPUShaderModule m = gpu.module(kWideProgram);
    // Only the four position floats at the start of each vertex are fetched. The stride is still
    // the whole Vertex, so the rest of it is stepped over.
    WGPUVertexAttribute attribute{WGPUVertexFormat_Float32x4, 0, 0};
    WGPUVertexBufferLayout vb{sizeof(Vertex), WGPUVertexStepMode_Vertex, 1, &attribute};
    WGPUColorTargetState targets[8];
    for (auto& t : targets) t = {nullptr, WGPUTextureFormat_RGBA8Unorm, nullptr, WGPUColorWriteMask_All};
    WGPUFragmentState fragment{nullptr, m, "main", 0, nullptr, 8, targets};
    WGPURenderPipelineDescriptor pd{};
    pd.layout = pipelineLayout;
    pd.vertex = {nullptr, m, "main", 0, nullptr, 1, &vb};
    pd.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                    WGPUCullMode_None};
    pd.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    pd.fragment = &fragment;
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(gpu.device, &pd);

    std::vector<Vertex> q = quad(-1, -1, 1, 1);
    WGPUBuffer vertices =
        gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, q.size() * sizeof(Vertex), q.data());
    WGPUTexture textures[8];
    WGPUTextureView views[8];
    WGPURenderPassColorAttachment colours[8];
    for (int i = 0; i < 8; ++i) {
        textures[i] = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        views[i] = wgpuTextureCreateView(textures[i], nullptr);
        // The clear colour stays all zeros, so a target the program failed to write would show
        // alpha 0 instead of 255.
        colours[i] = {};
        colours[i].view = views[i];
        colours[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colours[i].loadOp = WGPULoadOp_Clear;
        colours[i].storeOp = WGPUStoreOp_Store;
    }
    WGPURenderPassDescriptor rpd{};
    rpd.colorAttachmentCount = 8;
    rpd.colorAttachments = colours;
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &rpd);
    wgpuRenderPassEncoderSetPipeline(rp, pipeline);
    wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vertices, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDraw(rp, 6, 1, 0, 0);
    wgpuRenderPassEncoderEnd(rp);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_EQ(gpu.errors.size(), 1u);
    // Red is the uniform's 1.0, stored as 255. Blue is the varying: 0.25 * 255 = 63.75, which
    // rounds to 64. Green is the target's own i * 16.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gpu.read(textures[i]), (Bytes{255, uint8_t(i * 16), 64, 255})) << i;

    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(rp);
    wgpuCommandEncoderRelease(encoder);
    for (WGPUTextureView v : views) wgpuTextureViewRelease(v);
    wgpuBufferRelease(vertices);
    wgpuRenderPipelineRelease(pipeline);
    wgpuBindGroupRelease(group);
    wgpuBufferRelease(uniform);
    wgpuPipelineLayoutRelease(pipelineLayout);
    wgpuBindGroupLayoutRelease(layout);
    wgpuBindGroupLayoutRelease(tooFar);
}

}  // namespace
