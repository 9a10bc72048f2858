// Compute through the device's C interface: pipelines with layout "auto" and explicit layouts,
// pipeline constants, bind groups with dynamic offsets, direct and indirect dispatches read back
// through a mapped buffer, the compute limits and what goes past them, and the same bytes on one
// worker thread and on several.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"

namespace compute_device_tests {

using Words = std::vector<uint32_t>;

// The test device with helpers for compute: storage buffers, pipelines and read-back.
struct ComputeGpu : twtest::Gpu {
    // The three lists own what the helpers create, so a test must not release a handle it got from
    // them. This destructor runs before the base class's own, and by then the lists have been
    // walked.
    ~ComputeGpu() {
        for (WGPUComputePipeline p : pipelines) wgpuComputePipelineRelease(p);
        for (WGPUBindGroup g : groups) wgpuBindGroupRelease(g);
        for (WGPUBuffer b : buffers) wgpuBufferRelease(b);
    }

    // Makes a buffer filled with `words`, 4 bytes each. CopySrc is what lets read() copy the
    // result out, and CopyDst lets a test overwrite the contents with a queue write or a copy.
    // `extra` adds usages such as Indirect.
    WGPUBuffer storage(const Words& words, WGPUBufferUsageFlags extra = 0) {
        WGPUBuffer b = buffer(WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst | extra,
                              words.size() * 4, words.data());
        buffers.push_back(b);
        return b;
    }

    // A null `layout` asks for the "auto" layout, derived from the shader. `constants` is taken by
    // value, so the array the descriptor points into lives until the create call has returned. The
    // shader's entry function has to be called main, except where a test wants the failure.
    WGPUComputePipeline pipeline(const char* code, WGPUPipelineLayout layout = nullptr,
                                 std::vector<WGPUConstantEntry> constants = {}) {
        WGPUComputePipelineDescriptor d{};
        // The out-of-budget test looks for this label in the error text, so the two strings must
        // change together.
        d.label = "test compute";
        d.layout = layout;
        d.compute.module = module(code);
        d.compute.entryPoint = "main";
        d.compute.constantCount = constants.size();
        d.compute.constants = constants.data();
        WGPUComputePipeline p = wgpuDeviceCreateComputePipeline(device, &d);
        pipelines.push_back(p);
        return p;
    }

    // A bind group of whole buffers at bindings 0, 1, ... for `layout`.
    WGPUBindGroup group(WGPUBindGroupLayout layout, const std::vector<WGPUBuffer>& bound,
                        uint64_t size = WGPU_WHOLE_SIZE) {
        // The entries start zeroed, so each binding begins at offset 0 of its buffer. The position
        // in `bound` is the binding number: {input, params} gives binding 0 and binding 1. A
        // `size` other than the default binds a window, which a dynamic offset can then move.
        std::vector<WGPUBindGroupEntry> entries(bound.size());
        for (size_t i = 0; i < bound.size(); ++i) {
            entries[i].binding = uint32_t(i);
            entries[i].buffer = bound[i];
            entries[i].size = size;
        }
        WGPUBindGroupDescriptor d{nullptr, "test compute group", layout, entries.size(), entries.data()};
        WGPUBindGroup g = wgpuDeviceCreateBindGroup(device, &d);
        groups.push_back(g);
        return g;
    }

    // The pipeline's own layout of `index` made into a group over `bound`.
    WGPUBindGroup autoGroup(WGPUComputePipeline p, uint32_t index, const std::vector<WGPUBuffer>& bound) {
        // The getter hands back a reference that the caller has to release. It is needed just long
        // enough to create the group, which is tracked in `groups` and released with the fixture.
        WGPUBindGroupLayout layout = wgpuComputePipelineGetBindGroupLayout(p, index);
        WGPUBindGroup g = group(layout, bound);
        wgpuBindGroupLayoutRelease(layout);
        return g;
    }

    // One compute pass with `p` and the groups, then `dispatch` records its dispatches.
    void run(WGPUComputePipeline p, const std::vector<WGPUBindGroup>& bound,
             const std::function<void(WGPUComputePassEncoder)>& dispatch) {
        // Records, finishes and submits in one go but does not wait for the result; read() does
        // the waiting. An error that arises while the pass executes may therefore show up in
        // `errors` only after a read().
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
        wgpuComputePassEncoderSetPipeline(pass, p);
        // Groups are set without dynamic offsets. A test that needs offsets, or wants a group left
        // unset, passes an empty list and sets what it needs in `dispatch`, which runs after the
        // pipeline has been set.
        for (size_t i = 0; i < bound.size(); ++i)
            wgpuComputePassEncoderSetBindGroup(pass, uint32_t(i), bound[i], 0, nullptr);
        dispatch(pass);
        wgpuComputePassEncoderEnd(pass);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &cb);
        wgpuCommandBufferRelease(cb);
        wgpuComputePassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
    }

    // The buffer's words, copied into a map-read buffer and mapped through a future.
    Words read(WGPUBuffer source) {
        // A buffer with MapRead may have no usage besides CopyDst, so a storage buffer cannot be
        // mapped directly and its bytes go through a staging buffer. The copy is submitted behind
        // all earlier work on the queue, so it sees what previous dispatches wrote.
        const uint64_t size = wgpuBufferGetSize(source);
        WGPUBuffer staging = buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        wgpuCommandEncoderCopyBufferToBuffer(encoder, source, 0, staging, 0, size);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &cb);
        // Starts as a value that is not success, so if the callback does not run, or reports a
        // failure, the function returns an empty vector and a comparison with the expected words
        // fails.
        WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Unknown;
        // With WaitAnyOnly the callback fires only from within wgpuInstanceWaitAny. That keeps the
        // pointer to the local `status` valid, because the wait below happens in this same call.
        WGPUBufferMapCallbackInfo2 info{
            nullptr, WGPUCallbackMode_WaitAnyOnly,
            [](WGPUMapAsyncStatus s, const char*, void* user, void*) { *static_cast<WGPUMapAsyncStatus*>(user) = s; },
            &status, nullptr};
        WGPUFutureWaitInfo wait{wgpuBufferMapAsync2(staging, WGPUMapMode_Read, 0, size_t(size), info), 0};
        wgpuInstanceWaitAny(instance, 1, &wait, UINT64_MAX);
        Words out;
        if (status == WGPUMapAsyncStatus_Success) {
            const auto* p = static_cast<const uint32_t*>(wgpuBufferGetConstMappedRange(staging, 0, size_t(size)));
            // The words must be copied before the unmap, which ends the life of the mapped
            // pointer.
            out.assign(p, p + size / 4);
            wgpuBufferUnmap(staging);
        }
        wgpuCommandBufferRelease(cb);
        wgpuCommandEncoderRelease(encoder);
        // The staging buffer is not put in `buffers`, so it is released here and nowhere else.
        wgpuBufferRelease(staging);
        return out;
    }

    // Handles released by the destructor. The helpers add to these lists themselves.
    std::vector<WGPUComputePipeline> pipelines;
    std::vector<WGPUBindGroup> groups;
    // Buffers made with buffer() instead of storage() are not added automatically; a test that
    // makes one pushes it here by hand, and must do so once, since each entry is released once.
    std::vector<WGPUBuffer> buffers;
};

// Counts upwards from `from`: iota(4) is 0, 1, 2, 3, and iota(3, 5) is 5, 6, 7.
Words iota(uint32_t n, uint32_t from = 0) {
    Words w(n);
    for (uint32_t i = 0; i < n; ++i) w[i] = from + i;
    return w;
}

// Turns each word v into 2v + 1. The bounds test matters when the buffer is shorter than the 64
// invocations of a workgroup: with 4 words, invocations 4 to 63 do nothing. Adding 1 makes even a
// word of 0 change, so an invocation that did not run is noticed.
const char* const kDoubling = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3u) {
    if (id.x < arrayLength(&data)) { data[id.x] = data[id.x] * 2u + 1u; }
}
)";

TEST(WebGpuCompute, DoublingKernelThroughAutoLayout) {
    ComputeGpu gpu;
    WGPUComputePipeline p = gpu.pipeline(kDoubling);
    WGPUBuffer data = gpu.storage(iota(256));
    WGPUBindGroup g = gpu.autoGroup(p, 0, {data});
    // Four workgroups of 64 invocations cover the 256 words exactly, one invocation per word.
    gpu.run(p, {g}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 4, 1, 1); });
    Words expected(256);
    for (uint32_t i = 0; i < 256; ++i) expected[i] = 2 * i + 1;  // 1, 3, ..., 511
    EXPECT_EQ(gpu.read(data), expected);
    // The streamed message is evaluated only when the expectation fails, which means `errors` has
    // an entry, so front() is not called on an empty list. The same pattern is used throughout the
    // tests.
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

TEST(WebGpuCompute, AutoLayoutReflectsEveryGroupTheStageUses) {
    ComputeGpu gpu;
    WGPUComputePipeline p = gpu.pipeline(R"(
struct Params { add: u32, }
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@group(1) @binding(0) var<storage, read> input: array<u32>;
@group(1) @binding(1) var<uniform> params: Params;
@compute @workgroup_size(4)
fn main(@builtin(global_invocation_id) id: vec3u) { out[id.x] = input[id.x] + params.add; }
)");
    // Taken directly, not through autoGroup, so that the returned layout itself can be checked for
    // null. Both layouts then have to be released by the test.
    WGPUBindGroupLayout second = wgpuComputePipelineGetBindGroupLayout(p, 1);
    WGPUBindGroupLayout unused = wgpuComputePipelineGetBindGroupLayout(p, 3);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(unused, nullptr);  // an empty layout, as for any group the stage does not use
    WGPUBuffer out = gpu.storage(Words(4, 0));
    WGPUBuffer input = gpu.storage({10, 20, 30, 40});
    // The buffer has 16 bytes while Params uses the first 4, which is why `add` below pads its 5
    // with three zeros. storage() cannot be used here because it does not give the Uniform usage.
    WGPUBuffer params = gpu.buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 16);
    gpu.buffers.push_back(params);
    const Words add{5, 0, 0, 0};
    wgpuQueueWriteBuffer(gpu.queue, params, 0, add.data(), 16);
    WGPUBindGroup g0 = gpu.autoGroup(p, 0, {out});
    // The order of the list has to follow the shader's bindings in group 1: the input array at 0,
    // the uniform at 1.
    WGPUBindGroup g1 = gpu.group(second, {input, params});
    wgpuBindGroupLayoutRelease(second);
    wgpuBindGroupLayoutRelease(unused);
    gpu.run(p, {g0, g1}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
    EXPECT_EQ(gpu.read(out), (Words{15, 25, 35, 45}));
    // An assertion rather than an expectation, because the part below counts errors and relies on
    // starting from none.
    ASSERT_TRUE(gpu.errors.empty()) << gpu.errors.front();

    // Group 1's layout does not fit group 0: the dispatch is refused and writes nothing.
    WGPUBuffer other = gpu.storage(Words(4, 7));
    // Group 1 holds a read-only storage buffer and a uniform, while the shader's group 0 wants a
    // single read-write storage buffer, so the same handle fits at index 1 and not at index 0.
    gpu.run(p, {g1, g1}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
    EXPECT_EQ(gpu.read(other), Words(4, 7));
    ASSERT_EQ(gpu.errors.size(), 1u);
    EXPECT_NE(gpu.errors[0].find("bind group 0 does not match"), std::string::npos) << gpu.errors[0];
}

TEST(WebGpuCompute, ExplicitLayoutWithDynamicStorageOffsets) {
    ComputeGpu gpu;
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Compute;
    entry.buffer.type = WGPUBufferBindingType_Storage;
    // A dynamic offset must be declared in an explicit layout, since "auto" layouts do not produce
    // one. The minimum binding size of 16 bytes is that of the shader's array<u32, 4>.
    entry.buffer.hasDynamicOffset = 1;
    entry.buffer.minBindingSize = 16;
    WGPUBindGroupLayoutDescriptor bgl{nullptr, "dynamic", 1, &entry};
    WGPUBindGroupLayout layout = wgpuDeviceCreateBindGroupLayout(gpu.device, &bgl);
    WGPUPipelineLayoutDescriptor pld{nullptr, "dynamic", 1, &layout};
    WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout(gpu.device, &pld);
    // The constant replaces the shader's default `base` of 1 with 100, so the expected values also
    // show that the override took effect.
    WGPUComputePipeline p = gpu.pipeline(R"(
override base: u32 = 1u;
@group(0) @binding(0) var<storage, read_write> block: array<u32, 4>;
@compute @workgroup_size(4)
fn main(@builtin(local_invocation_index) i: u32) { block[i] = block[i] + base + i; }
)",
                                         pipelineLayout, {{nullptr, "base", 100}});
    WGPUBuffer data = gpu.storage(Words(128, 0));  // two 256-byte blocks
    // Binds a 16-byte window. With the whole 512-byte buffer bound, an offset of 256 would push
    // the end of the binding to 768, past the end of the buffer.
    WGPUBindGroup g = gpu.group(layout, {data}, 16);
    // The group list is empty because run() sets groups without offsets, and this layout requires
    // exactly one offset with each set.
    gpu.run(p, {}, [&](WGPUComputePassEncoder pass) {
        const uint32_t offsets[] = {0, 256};
        for (uint32_t offset : offsets) {
            wgpuComputePassEncoderSetBindGroup(pass, 0, g, 1, &offset);
            wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
        }
        wgpuComputePassEncoderSetBindGroup(pass, 0, g, 1, &offsets[1]);  // the second block twice
        wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
    });
    Words expected(128, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        expected[i] = 100 + i;
        // Word 64 is byte offset 256. The second block is dispatched twice and the shader adds to
        // what is there, so for i = 3 it goes 0, 103, 206, while the first block stops at 103.
        // Words outside the two windows must stay 0.
        expected[64 + i] = 2 * (100 + i);
    }
    EXPECT_EQ(gpu.read(data), expected);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();

    // An offset off the 256-byte alignment is refused when it is set.
    gpu.run(p, {}, [&](WGPUComputePassEncoder pass) {
        // 16 would still lie inside the buffer, so alignment is what makes it invalid. No dispatch
        // is recorded: setting the group is enough to raise the error.
        const uint32_t offset = 16;
        wgpuComputePassEncoderSetBindGroup(pass, 0, g, 1, &offset);
    });
    EXPECT_FALSE(gpu.errors.empty());
    // The fixture tracks neither layouts nor pipeline layouts, so the test releases the ones it
    // created.
    wgpuPipelineLayoutRelease(pipelineLayout);
    wgpuBindGroupLayoutRelease(layout);
}

// Each invocation adds 1 and a workgroup has 4 * 2 * 1 = 8 of them, so the counter ends at 8 times
// the number of workgroups run. Two workgroups give 16.
const char* const kCounting = R"(
@group(0) @binding(0) var<storage, read_write> counter: atomic<u32>;
@compute @workgroup_size(4, 2, 1)
fn main() { atomicAdd(&counter, 1u); }
)";

TEST(WebGpuCompute, IndirectDispatchReadsItsCountsWhenThePassRuns) {
    ComputeGpu gpu;
    WGPUComputePipeline p = gpu.pipeline(kCounting);
    WGPUBuffer counter = gpu.storage({0});
    // The arguments are read from byte offset 4, so the first word is padding and the counts are
    // words 1 to 3. The Indirect usage is required on top of those storage() gives.
    WGPUBuffer args = gpu.storage({99, 99, 99, 0}, WGPUBufferUsage_Indirect);
    WGPUBindGroup g = gpu.autoGroup(p, 0, {counter});
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
    wgpuComputePassEncoderSetPipeline(pass, p);
    wgpuComputePassEncoderSetBindGroup(pass, 0, g, 0, nullptr);
    // Counts taken at recording time would include a 0 and run nothing, leaving the counter at 0.
    // That makes the two moments of reading distinguishable.
    wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, args, 4);  // (99, 99, 0) when recorded
    wgpuComputePassEncoderEnd(pass);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    // 3 * 2 * 1 is 6 workgroups of 8 invocations, so the counter must reach 48.
    const Words counts{3, 2, 1};
    wgpuQueueWriteBuffer(gpu.queue, args, 4, counts.data(), 12);  // queued before the submission
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_EQ(gpu.read(counter), Words{6 * 8});

    // Counts past the limit dispatch nothing, as a validated indirect dispatch does.
    const Words tooMany{65536, 1, 1};
    wgpuQueueWriteBuffer(gpu.queue, args, 4, tooMany.data(), 12);
    gpu.run(p, {g},
            [&](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, args, 4); });
    EXPECT_EQ(gpu.read(counter), Words{6 * 8});
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    // An offset whose 12 bytes run past the buffer is refused when recorded.
    gpu.run(p, {g},
            [&](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, args, 8); });
    EXPECT_FALSE(gpu.errors.empty());
    EXPECT_EQ(gpu.read(counter), Words{6 * 8});
    wgpuCommandBufferRelease(cb);
    wgpuComputePassEncoderRelease(pass);
    wgpuCommandEncoderRelease(encoder);
}

TEST(WebGpuCompute, LimitsAreTheStandardsMinimums) {
    ComputeGpu gpu;
    WGPUSupportedLimits supported{};
    ASSERT_EQ(wgpuDeviceGetLimits(gpu.device, &supported), WGPUStatus_Success);
    const WGPULimits& l = supported.limits;
    EXPECT_EQ(l.maxComputeWorkgroupStorageSize, 16384u);
    EXPECT_EQ(l.maxComputeInvocationsPerWorkgroup, 256u);
    EXPECT_EQ(l.maxComputeWorkgroupSizeX, 256u);
    EXPECT_EQ(l.maxComputeWorkgroupSizeY, 256u);
    EXPECT_EQ(l.maxComputeWorkgroupSizeZ, 64u);
    EXPECT_EQ(l.maxComputeWorkgroupsPerDimension, 65535u);
    EXPECT_EQ(l.maxStorageBuffersPerShaderStage, 8u);
    // 128 shifted left by 20 is 134217728 bytes, or 128 MiB; the ull suffix gives the value a
    // 64-bit type.
    EXPECT_EQ(l.maxStorageBufferBindingSize, 128ull << 20);
    EXPECT_EQ(l.maxStorageTexturesPerShaderStage, 4u);
    // The adapter is asked separately because its limits are reported by a different call. The
    // struct is reused, so `l` refers to the adapter's values from here on.
    ASSERT_EQ(wgpuAdapterGetLimits(gpu.adapter, &supported), WGPUStatus_Success);
    EXPECT_EQ(supported.limits.maxComputeWorkgroupsPerDimension, 65535u);
}

// Pipelines past the limits are refused when made, and a dispatch made with them runs nothing.
TEST(WebGpuCompute, PipelinesPastTheLimitsAreRefused) {
    // `message` is a piece of text that the first reported error has to contain. An empty one is
    // found in any string, so the zero size case requires an error but leaves its wording open.
    struct Case {
        const char* name;
        const char* code;
        std::vector<WGPUConstantEntry> constants;
        const char* message;
    };
    // The workgroup size comes from an override, so whether it is within the limits can be decided
    // only once the pipeline's constants are applied. The default of 8 is valid; 300 and 0 are
    // not.
    const char* const kSized = R"(
override width: u32 = 8u;
@group(0) @binding(0) var<storage, read_write> counter: atomic<u32>;
@compute @workgroup_size(width)
fn main() { atomicAdd(&counter, 1u); }
)";
    const char* const kFloat = R"(
override scale: f32 = 1.0;
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(1)
fn main() { out[0] = scale; }
)";
    // Most size cases sit one past a limit: 257 over 256, 65 over 64, nine storage buffers over 8,
    // and 4097 words, or 16388 bytes, over 16384. The invocations case keeps each dimension legal
    // and breaks only the product: 16 * 16 * 2 = 512 over 256.
    const std::vector<Case> cases = {
        {"size x", "@compute @workgroup_size(257) fn main() {}", {}, "257"},
        {"size z", "@compute @workgroup_size(1, 1, 65) fn main() {}", {}, "workgroup size"},
        {"invocations", "@compute @workgroup_size(16, 16, 2) fn main() {}", {}, "invocations"},
        {"constant size", kSized, {{nullptr, "width", 300}}, "300"},
        {"zero size", kSized, {{nullptr, "width", 0}}, ""},
        {"NaN constant", kFloat, {{nullptr, "scale", std::nan("")}}, "cannot be represented"},
        {"unknown constant", kFloat, {{nullptr, "nothing", 1}}, "not an override"},
        {"workgroup storage",
         R"(
var<workgroup> big: array<u32, 4097>;
@compute @workgroup_size(1) fn main() { big[0] = 1u; }
)",
         {},
         "16384"},
        {"storage buffers",
         R"(
@group(0) @binding(0) var<storage, read_write> b0: array<u32>;
@group(0) @binding(1) var<storage, read_write> b1: array<u32>;
@group(0) @binding(2) var<storage, read_write> b2: array<u32>;
@group(0) @binding(3) var<storage, read_write> b3: array<u32>;
@group(0) @binding(4) var<storage, read_write> b4: array<u32>;
@group(0) @binding(5) var<storage, read_write> b5: array<u32>;
@group(0) @binding(6) var<storage, read_write> b6: array<u32>;
@group(0) @binding(7) var<storage, read_write> b7: array<u32>;
@group(0) @binding(8) var<storage, read_write> b8: array<u32>;
@compute @workgroup_size(1)
fn main() { b0[0] = b1[0] + b2[0] + b3[0] + b4[0] + b5[0] + b6[0] + b7[0] + b8[0]; }
)",
         {},
         "storage buffers"},
        {"no compute entry point",
         "@fragment fn main() -> @location(0) vec4f { return vec4f(1.0); }",
         {},
         "no compute entry point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device, so errors[0] is certain to come from this case's
        // pipeline.
        ComputeGpu gpu;
        WGPUComputePipeline p = gpu.pipeline(c.code, nullptr, c.constants);
        // A refused pipeline still yields a handle, which can be set in a pass and is released
        // like any other.
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(gpu.errors.empty());
        EXPECT_NE(gpu.errors[0].find(c.message), std::string::npos) << gpu.errors[0];
        // Remembered here because the count may be more than one; the dispatch below must not add
        // to it.
        const size_t reported = gpu.errors.size();
        WGPUBuffer counter = gpu.storage({0});
        gpu.run(p, {}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
        EXPECT_EQ(gpu.read(counter), Words{0});
        EXPECT_EQ(gpu.errors.size(), reported);  // a refused pipeline is reported once, when made
    }
}

TEST(WebGpuCompute, BadDispatchesAndResourcesGiveValidationErrors) {
    ComputeGpu gpu;
    WGPUComputePipeline p = gpu.pipeline(kCounting);
    WGPUBuffer counter = gpu.storage({0});
    // One pipeline, counter and group serve all the cases. This works because no case may change
    // the counter, and each case checks that it is still 0.
    WGPUBindGroup g = gpu.autoGroup(p, 0, {counter});
    // `record` runs inside run(), after the pipeline and group 0 have been set, so a case states
    // only what it does wrong.
    struct Case {
        const char* name;
        std::function<void(WGPUComputePassEncoder)> record;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"x past the limit",
         [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 65536, 1, 1); },
         "over the limit"},
        {"z past the limit",
         [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 0xFFFFFFFFu); },
         "over the limit"},
        {"group past the groups",
         [&](WGPUComputePassEncoder pass) {
             // Groups are numbered 0 to 3, so index 4 is the first one out of range.
             wgpuComputePassEncoderSetBindGroup(pass, 4, g, 0, nullptr);
             wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
         },
         "not supported"},
        {"dynamic offsets the group does not take",
         [&](WGPUComputePassEncoder pass) {
             // The offset 0 is aligned and in range; what is wrong is passing one at all, as the
             // group's "auto" layout has no dynamic binding.
             const uint32_t offset = 0;
             wgpuComputePassEncoderSetBindGroup(pass, 0, g, 1, &offset);
             wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
         },
         "dynamic offsets"},
        {"no pipeline",
         [&](WGPUComputePassEncoder pass) {
             // Takes away the pipeline that run() set just before, so the dispatch has none to
             // use.
             wgpuComputePassEncoderSetPipeline(pass, nullptr);
             wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
         },
         "no pipeline"},
        {"indirect buffer without the usage",
         [&](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, counter, 0); },
         "indirect usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before run(), so that errors[0] belongs to this case and not to the one
        // before.
        gpu.errors.clear();
        gpu.run(p, {g}, c.record);
        ASSERT_FALSE(gpu.errors.empty());
        EXPECT_NE(gpu.errors[0].find(c.message), std::string::npos) << gpu.errors[0];
        EXPECT_EQ(gpu.read(counter), Words{0});  // the whole command buffer is refused
    }
    // A bind group missing at dispatch is found when the pass runs (reported by the wait).
    gpu.errors.clear();
    gpu.run(p, {}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
    // The read has to precede the count of errors, since it is the wait inside it that delivers
    // this one.
    EXPECT_EQ(gpu.read(counter), Words{0});
    ASSERT_EQ(gpu.errors.size(), 1u);
    EXPECT_NE(gpu.errors[0].find("bind group 0 is not set"), std::string::npos) << gpu.errors[0];
    // A storage binding of a buffer without the storage usage, and a 2^40-byte buffer.
    gpu.errors.clear();
    // Has CopyDst alone, while binding 0 of the counting shader is a storage buffer, so creating
    // the group must fail.
    WGPUBuffer plain = gpu.buffer(WGPUBufferUsage_CopyDst, 16);
    gpu.buffers.push_back(plain);
    WGPUBindGroupLayout layout = wgpuComputePipelineGetBindGroupLayout(p, 0);
    gpu.group(layout, {plain});
    wgpuBindGroupLayoutRelease(layout);
    ASSERT_EQ(gpu.errors.size(), 1u);
    EXPECT_NE(gpu.errors[0].find("storage usage"), std::string::npos) << gpu.errors[0];
    // The cast comes before the shift because 1 shifted by 40 does not fit a 32-bit int. The
    // failed buffer still gives a handle, whose size reads as 0, and adds a second error to the
    // one above.
    WGPUBuffer huge = gpu.buffer(WGPUBufferUsage_Storage, uint64_t(1) << 40);
    gpu.buffers.push_back(huge);
    EXPECT_EQ(gpu.errors.size(), 2u);
    EXPECT_EQ(wgpuBufferGetSize(huge), 0u);
}

// Workgroup reductions into one atomic total and per-group slots: the bytes are the same whether
// the workgroups run on one worker thread or on several.
TEST(WebGpuCompute, OneAndManyThreadsGiveTheSameBytes) {
    // Folds 64 values in halves, with step 32, 16, 8, 4, 2, 1. Four values 1, 2, 3, 4 would become
    // 4, 6 at step 2 and 10 at step 1. In a round, invocations below `step` write their own slot
    // and read one at or above `step`, which nobody writes then; the barrier makes the sums
    // visible before the next round. Invocation 0 publishes the result.
    const char* const kReduce = R"(
var<workgroup> partial: array<u32, 64>;
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> sums: array<u32>;
@group(0) @binding(2) var<storage, read_write> total: atomic<u32>;
@compute @workgroup_size(64)
fn main(@builtin(local_invocation_index) i: u32, @builtin(workgroup_id) group: vec3u,
        @builtin(global_invocation_id) id: vec3u) {
    partial[i] = input[id.x];
    workgroupBarrier();
    for (var step = 32u; step > 0u; step = step / 2u) {
        if (i < step) { partial[i] = partial[i] + partial[i + step]; }
        workgroupBarrier();
    }
    if (i == 0u) {
        sums[group.x] = partial[0];
        atomicAdd(&total, partial[0]);
    }
}
)";
    // Runs the whole reduction on a new device with the given thread count and returns 201 words:
    // the 200 sums followed by the total. The count is set before the device is created.
    auto run = [&](uint32_t threads) {
        twgpuSetThreadCount(threads);
        ComputeGpu gpu;
        WGPUComputePipeline p = gpu.pipeline(kReduce);
        Words input(64 * 200);
        // The product wraps at 32 bits and the shift keeps its top 12, so the values are scattered
        // but repeatable, between 0 and 4095; i = 1 gives 2531. Even 12800 values of 4095 add up
        // to 52416000, so the total does not overflow.
        for (uint32_t i = 0; i < input.size(); ++i) input[i] = (i * 2654435761u) >> 20;
        WGPUBuffer in = gpu.storage(input);
        WGPUBuffer sums = gpu.storage(Words(200, 0));
        WGPUBuffer total = gpu.storage({0});
        WGPUBindGroup g = gpu.autoGroup(p, 0, {in, sums, total});
        gpu.run(p, {g}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 200, 1, 1); });
        Words out = gpu.read(sums);
        const Words t = gpu.read(total);
        out.insert(out.end(), t.begin(), t.end());
        uint32_t expected = 0;
        for (uint32_t v : input) expected += v;
        // Compares with a sum computed on the CPU, because two runs that agree could still both be
        // wrong. The order of the atomic additions does not affect the total.
        EXPECT_EQ(t, Words{expected});
        EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
        return out;
    };
    const Words one = run(1);
    const Words many = run(8);
    twgpuSetThreadCount(0);
    EXPECT_EQ(one, many);
}

// Compute passes keep their place among the other commands: a copy after a dispatch sees its
// writes, a dispatch after a copy reads the copied words.
TEST(WebGpuCompute, PassesRunInOrderWithCopies) {
    ComputeGpu gpu;
    WGPUComputePipeline p = gpu.pipeline(kDoubling);
    WGPUBuffer a = gpu.storage(iota(64));
    WGPUBuffer b = gpu.storage(Words(64, 0));
    WGPUBindGroup ga = gpu.autoGroup(p, 0, {a});
    WGPUBindGroup gb = gpu.autoGroup(p, 0, {b});
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // Records one complete pass into the shared encoder. The pass has to be ended before the
    // encoder accepts the copy or another pass.
    auto dispatch = [&](WGPUBindGroup g) {
        WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
        wgpuComputePassEncoderSetPipeline(pass, p);
        wgpuComputePassEncoderSetBindGroup(pass, 0, g, 0, nullptr);
        wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
        wgpuComputePassEncoderEnd(pass);
        wgpuComputePassEncoderRelease(pass);
    };
    dispatch(ga);
    // 256 bytes are all 64 words, so nothing of the zeros in `b` remains.
    wgpuCommandEncoderCopyBufferToBuffer(encoder, a, 0, b, 0, 256);
    dispatch(gb);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    Words expected(64);
    // A word passes through the kernel twice, giving 4i + 3: 5 becomes 11, then 23. If the copy
    // ran before the first dispatch or after the second, the word would end as 11, so a wrong
    // order is caught.
    for (uint32_t i = 0; i < 64; ++i) expected[i] = 2 * (2 * i + 1) + 1;
    EXPECT_EQ(gpu.read(b), expected);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);
}

}  // namespace compute_device_tests

namespace compute_device_tests {

// A program that never ends runs out of its instruction budget: the dispatch stops and says so
// through the error callback, once, and the device goes on.
TEST(WebGpuCompute, AProgramOutOfBudgetStopsItsDispatch) {
    ComputeGpu gpu;
    // The loop has no exit, and all 8 invocations of the single workgroup enter it. It stores to
    // the buffer on every turn, so it has a visible effect.
    WGPUComputePipeline p = gpu.pipeline(R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) i: u32) {
    var n = 0u;
    loop { data[i] = n; n = n + 1u; }
}
)");
    WGPUBuffer data = gpu.storage(Words(8, 0));
    WGPUBindGroup g = gpu.autoGroup(p, 0, {data});
    gpu.run(p, {g}, [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
    // Called for its wait, which brings the error in. The words are ignored, since how far the
    // loop gets before it is stopped is not something the test fixes.
    gpu.read(data);
    ASSERT_EQ(gpu.errors.size(), 1u);
    // The message has to carry the pipeline's label, which pipeline() sets, so that the stopped
    // program can be identified.
    EXPECT_NE(gpu.errors[0].find("test compute"), std::string::npos) << gpu.errors[0];
    // The next dispatch of another pipeline runs as usual.
    WGPUComputePipeline doubling = gpu.pipeline(kDoubling);
    // Four words against a workgroup of 64: the kernel's bounds test keeps the other 60
    // invocations from writing. `errors` still holds the earlier entry here, so the check is on
    // the data.
    WGPUBuffer other = gpu.storage(iota(4));
    WGPUBindGroup og = gpu.autoGroup(doubling, 0, {other});
    gpu.run(doubling, {og},
            [](WGPUComputePassEncoder pass) { wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1); });
    EXPECT_EQ(gpu.read(other), (Words{1, 3, 5, 7}));
}

}  // namespace compute_device_tests
