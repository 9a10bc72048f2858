// What a vertex program is given: every attribute read in its format, from its vertex or its
// instance, and the defaults where an indexed read falls outside the bound range.
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "Harness.h"
#include "Pass.h"

using namespace twtest;

namespace {

// The string has no entry points of its own and serves as a key: the test registers its native
// program under it, then asks for a pipeline with the same text.
constexpr const char* kRecordingProgram = "// test: records its inputs\n";

using Inputs = std::vector<float>;  // all locations, four floats each

// Held only while a worker stores its record. The test clears and reads the map without it, before
// the draw is submitted and after gpu.read has waited for it.
std::mutex gLock;
// A vertex run again for a repeated index lands on its own entry, so the size counts distinct
// pairs and not runs.
std::map<std::pair<uint32_t, uint32_t>, Inputs> gSeen;  // by (instance, vertex index)

// Runs on the workers, several at once; puts every vertex at the origin, so nothing is drawn.
void recordingVertex(const TwgpuVertexInput* in, float position[4], float*, void*) {
    position[0] = position[1] = position[2] = 0;
    position[3] = 1;
    // The copy is made before the lock is taken, so that workers wait for each other only while
    // the map itself changes.
    Inputs seen(&in->attributes[0][0], &in->attributes[0][0] + TWGPU_MAX_LOCATIONS * 4);
    std::lock_guard<std::mutex> hold(gLock);
    gSeen[{in->instanceIndex, in->vertexIndex}] = std::move(seen);
}

// Triangles whose corners all lie at the origin cover no pixels; this fills the program's fragment
// slot.
int noFragment(const TwgpuFragmentInput*, float[][4], void*) { return 0; }

}  // namespace

TEST(WebGpuVertexFetch, EveryFormatFromVerticesAndInstancesWithDefaultsOutsideTheRange) {
    static TwgpuNativeProgram recording{recordingVertex, noFragment, 0, nullptr, nullptr};
    twgpuRegisterNativeProgram(kRecordingProgram, &recording);
    constexpr uint64_t kStride = 40, kInstanceStride = 16;
    // Locations 9 and 10 read the bytes of 0 and 1 again in other formats, so overlapping
    // attributes are covered. The last one ends at 36 + 4 = 40, exactly the stride. Locations
    // named in neither table must keep their defaults.
    const WGPUVertexAttribute perVertex[] = {
        {WGPUVertexFormat_Float32x3, 0, 0},        {WGPUVertexFormat_Unorm8x4, 12, 1},
        {WGPUVertexFormat_Snorm16x2, 16, 2},       {WGPUVertexFormat_Float16x4, 20, 3},
        {WGPUVertexFormat_Uint32x2, 28, 4},        {WGPUVertexFormat_Unorm10_10_10_2, 36, 5},
        {WGPUVertexFormat_Float32x2, 0, 9},        {WGPUVertexFormat_Sint8x4, 12, 10},
    };
    // Location 7 reads the last two of location 6's four floats, up to byte 16, the end of the
    // instance.
    const WGPUVertexAttribute perInstance[] = {{WGPUVertexFormat_Float32x4, 0, 6}, {WGPUVertexFormat_Float32x2, 8, 7}};
    const WGPUVertexBufferLayout layouts[] = {
        {kStride, WGPUVertexStepMode_Vertex, std::size(perVertex), perVertex},
        {kInstanceStride, WGPUVertexStepMode_Instance, std::size(perInstance), perInstance},
    };
    for (uint32_t threads : {1u, 4u}) {
        twgpuSetThreadCount(threads);
        // Without this, records of the one-thread round could stand in for vertices that the
        // four-thread round missed.
        gSeen.clear();
        Gpu gpu;
        PipelineOptions o;
        o.program = kRecordingProgram;
        o.layouts = layouts;
        o.layoutCount = std::size(layouts);
        WGPURenderPipeline p = gpu.pipeline(o);
        // The fixed seed gives both rounds the same bytes.
        std::mt19937 random(5);
        // The buffer is longer than the range bound below: index 6 lies at bytes 280 to 319,
        // inside the buffer but outside the range, so a fetch checked against the buffer's size
        // would be caught.
        std::vector<uint8_t> vertices(8 * kStride), instances(3 * kInstanceStride);
        for (uint8_t& b : vertices) b = uint8_t(random());
        for (uint8_t& b : instances) b = uint8_t(random());
        WGPUBuffer vb = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, vertices.size(), vertices.data());
        WGPUBuffer ib = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, instances.size(), instances.data());
        // Bound from the second vertex: five whole vertices, then the first 20 bytes of a sixth, so
        // vertex 5 has its first three attributes (and location 9's and 10's) and defaults for the rest.
        const uint64_t bound = 5 * kStride + 20;
        // Twelve indices: 1, 2 and 5 come twice, and 6, 7 and 100 lie wholly outside the bound
        // range.
        const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 5, 100, 2, 1};
        WGPUBuffer xb = gpu.buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, indices.size() * 2, indices.data());
        WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        WGPURenderPassColorAttachment colour{};
        colour.view = view;
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = WGPULoadOp_Clear;
        colour.storeOp = WGPUStoreOp_Store;
        WGPURenderPassDescriptor d{};
        d.colorAttachmentCount = 1;
        d.colorAttachments = &colour;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &d);
        wgpuRenderPassEncoderSetPipeline(rp, p);
        WGPUBindGroup group = gpu.bindGroup();
        wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, kStride, bound);
        wgpuRenderPassEncoderSetVertexBuffer(rp, 1, ib, 0, instances.size());
        wgpuRenderPassEncoderSetIndexBuffer(rp, xb, WGPUIndexFormat_Uint16, 0, indices.size() * 2);
        // The first instance is 1, so instances 1 and 2 run and must read the instance buffer from
        // byte 16 on, not from its start.
        wgpuRenderPassEncoderDrawIndexed(rp, uint32_t(indices.size()), 2, 0, 0, 1);
        wgpuRenderPassEncoderEnd(rp);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &cb);
        gpu.read(target);  // waits for the drawing
        EXPECT_TRUE(gpu.errors.empty()) << (gpu.errors.empty() ? "" : gpu.errors[0]);

        // Works out one vertex's inputs from the source bytes. It decodes with the device's own
        // readAttribute, so the test checks which bytes are fetched and where defaults stay, not
        // the conversions.
        auto expected = [&](uint32_t instance, uint32_t index) {
            Inputs in(TWGPU_MAX_LOCATIONS * 4, 0.0f);
            // Each location starts as (0, 0, 0, 1), which is what remains where no attribute is
            // read.
            for (uint32_t l = 0; l < TWGPU_MAX_LOCATIONS; ++l) in[l * 4 + 3] = 1.0f;
            // The range is checked for each attribute, not for the whole vertex. For index 5,
            // location 2 ends at 200 + 16 + 4 = 220, just inside the bound 220, while location 3
            // ends at 228 and keeps its default.
            for (const WGPUVertexAttribute& a : perVertex)
                if (index * kStride + a.offset + tw::gpu::attributeSize(a.format) <= bound)
                    tw::gpu::readAttribute(a.format, vertices.data() + kStride + index * kStride + a.offset,
                                           &in[a.shaderLocation * 4]);
            // No range check is needed here: instance 2 ends at byte 48, the end of the buffer.
            for (const WGPUVertexAttribute& a : perInstance)
                tw::gpu::readAttribute(a.format, instances.data() + instance * kInstanceStride + a.offset,
                                       &in[a.shaderLocation * 4]);
            return in;
        };
        EXPECT_EQ(gSeen.size(), 2u * 9u);  // nine distinct indices, two instances
        for (uint32_t instance : {1u, 2u})
            for (uint16_t index : indices) {
                auto seen = gSeen.find({instance, index});
                ASSERT_NE(seen, gSeen.end()) << instance << " " << index;
                const Inputs want = expected(instance, index);
                // Random bytes make NaNs too: compared as bytes.
                EXPECT_EQ(std::memcmp(seen->second.data(), want.data(), want.size() * sizeof(float)), 0)
                    << "threads " << threads << ", instance " << instance << ", index " << index;
            }
        wgpuBindGroupRelease(group);
        wgpuCommandBufferRelease(cb);
        wgpuRenderPassEncoderRelease(rp);
        wgpuCommandEncoderRelease(encoder);
        wgpuTextureViewRelease(view);
        wgpuBufferRelease(xb);
        wgpuBufferRelease(ib);
        wgpuBufferRelease(vb);
    }
    // Zero returns to the default count, so that tests run later do not inherit four threads.
    twgpuSetThreadCount(0);
}
