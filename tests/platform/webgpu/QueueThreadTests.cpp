// The device thread: submissions that return before their drawing ends give the bytes of running
// them at the call, writes keep their place in the queue, and whatever reads or frees what the
// queue still uses waits for it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "Harness.h"
#include "QueueThread.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns the queue thread on or off for one scope.
class QueueThreadSetting {
public:
    explicit QueueThreadSetting(bool on) { twgpuUseQueueThread(on); }
    ~QueueThreadSetting() { twgpuUseQueueThread(0); }
};

std::vector<Vertex> randomSprites(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> pos(-1.2f, 1.0f);
    std::vector<Vertex> out;
    for (int i = 0; i < count; ++i) {
        float x = pos(random), y = pos(random);
        auto q = quad(x, y, x + 0.3f, y + 0.25f, uint32_t(random()) | 0x80u, 0, 0, 1.5f, 1.5f);
        out.insert(out.end(), q.begin(), q.end());
    }
    return out;
}

// A frame sequence that leans on queue order: every submission reads a vertex buffer, a uniform
// buffer and a texture that the caller rewrites right after submitting it.
Bytes drawFrames(bool queueThread) {
    QueueThreadSetting setting(queueThread);
    Gpu gpu;
    WGPUTexture target = gpu.texture(97, 83, WGPUTextureFormat_BGRA8Unorm);
    WGPUTexture sprite = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
    WGPUBindGroup g = gpu.bindGroup(sprite, s);
    PipelineOptions o;
    o.format = WGPUTextureFormat_BGRA8Unorm;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    o.program = kTexturedProgram;
    WGPURenderPipeline textured = gpu.pipeline(o);
    std::mt19937 random(7);
    const uint64_t bytes = 600 * 6 * sizeof(Vertex);
    WGPUBuffer vb = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, bytes);
    Bytes texels(8 * 8 * 4);
    Bytes frames;
    for (int frame = 0; frame < 4; ++frame) {
        for (uint8_t& t : texels) t = uint8_t(random());
        gpu.upload(sprite, texels);
        // Frames 1 and 3 discard the fainter fragments.
        gpu.setUniforms(TestUniforms{float(frame % 2), 0.5f, {0, 0}});
        std::vector<Vertex> v = randomSprites(random, 600);
        wgpuQueueWriteBuffer(gpu.queue, vb, 0, v.data(), bytes);
        WGPUColor clear{0.1, 0.2, 0.3, 1};
        Gpu::Draw draw{textured, g, {}, {}, [&](WGPURenderPassEncoder rp) {
                           wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, bytes);
                           wgpuRenderPassEncoderDraw(rp, 600 * 6, 1, 0, 0);
                       }};
        // The harness draws the (empty) vertex list after `before`; the draw above is the frame.
        gpu.pass(target, {draw}, frame == 0 ? &clear : nullptr);
        if (frame % 2 == 1) {
            Bytes out = gpu.read(target);
            frames.insert(frames.end(), out.begin(), out.end());
        }
    }
    Bytes last = gpu.read(target);
    frames.insert(frames.end(), last.begin(), last.end());
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuBufferRelease(vb);
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
    return frames;
}

}  // namespace

TEST(WebGpuQueueThread, GivesTheBytesOfRunningEachSubmissionAtTheCall) {
    Bytes atTheCall = drawFrames(false);
    Bytes queued = drawFrames(true);
    ASSERT_EQ(atTheCall.size(), size_t(3 * 97 * 83 * 4));
    EXPECT_TRUE(atTheCall == queued);
    // The frames differ from each other: every write between submissions showed.
    const size_t frame = 97 * 83 * 4;
    EXPECT_FALSE(std::equal(atTheCall.begin(), atTheCall.begin() + frame, atTheCall.begin() + frame));
}

// Whole-buffer writes queued behind work give their memory to the buffer and take the memory it
// held for the next such write: each copy submitted between the writes still reads the bytes
// written before it, a write of part of the buffer lands on the whole write before it, and the
// buffer holds the last bytes written.
TEST(WebGpuQueueThread, WholeBufferWritesBehindWorkLandInQueueOrder) {
    QueueThreadSetting setting(true);
    Gpu gpu;
    constexpr uint64_t kSize = 4096;
    WGPUBuffer buffer = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, kSize);
    WGPUBuffer snapshots = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 4 * kSize);
    std::atomic<bool> release{false};
    tw::gpu::queueThread().push([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Bytes expected;
    Bytes contents(kSize);
    auto whole = [&](uint8_t seed) {
        for (size_t i = 0; i < kSize; ++i) contents[i] = uint8_t(seed + i * 7);
        wgpuQueueWriteBuffer(gpu.queue, buffer, 0, contents.data(), kSize);
    };
    auto part = [&](uint64_t offset, uint8_t value) {
        const Bytes bytes(256, value);
        std::copy(bytes.begin(), bytes.end(), contents.begin() + ptrdiff_t(offset));
        wgpuQueueWriteBuffer(gpu.queue, buffer, offset, bytes.data(), bytes.size());
    };
    auto snapshot = [&] {
        const uint64_t at = expected.size();
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        wgpuCommandEncoderCopyBufferToBuffer(encoder, buffer, 0, snapshots, at, kSize);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &commands);
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
        expected.insert(expected.end(), contents.begin(), contents.end());
    };
    whole(1);
    snapshot();
    part(1024, 0xA5);
    snapshot();
    whole(2);
    whole(3);
    part(0, 0x5A);
    snapshot();
    whole(4);
    snapshot();
    release = true;
    bool mapped = false;
    wgpuBufferMapAsync(
        snapshots, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
        [](WGPUBufferMapAsyncStatus status, void* user) {
            *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
        },
        &mapped);
    wgpuDeviceTick(gpu.device);
    ASSERT_TRUE(mapped);
    const auto* got = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(snapshots, 0, 4 * kSize));
    ASSERT_NE(got, nullptr);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(int(got[i]), int(expected[i])) << "snapshot " << i / kSize << ", byte " << i % kSize;
    wgpuBufferUnmap(snapshots);
    EXPECT_TRUE(gpu.errors.empty());
    wgpuBufferRelease(snapshots);
    wgpuBufferRelease(buffer);
}

TEST(WebGpuQueueThread, AReadBackRightAfterSubmitSeesTheDrawing) {
    QueueThreadSetting setting(true);
    Gpu gpu;
    WGPUTexture target = gpu.texture(300, 200, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    std::vector<Vertex> v;
    for (int i = 0; i < 100; ++i) {
        auto q = quad(-1, -1, 1, 1, i == 99 ? 0x20C040FFu : 0xFF0000FFu);
        v.insert(v.end(), q.begin(), q.end());
    }
    gpu.pass(target, {{p, nullptr, v, {}, nullptr}});
    Bytes out = gpu.read(target);
    ASSERT_EQ(out.size(), size_t(300 * 200 * 4));
    for (size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i + 1], 0xC0) << "pixel " << i / 4;
    EXPECT_TRUE(gpu.errors.empty());
}

// Destroying what queued work still reads waits for that work: no read of freed memory, and the
// drawing is the one made with the resources alive.
TEST(WebGpuQueueThread, DestroyingResourcesInUseWaitsForTheirWork) {
    auto draw = [](bool queueThread) {
        QueueThreadSetting setting(queueThread);
        Gpu gpu;
        WGPUTexture target = gpu.texture(64, 64, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture sprite = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
        Bytes texels(4 * 4 * 4);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
        gpu.upload(sprite, texels);
        WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_Repeat);
        WGPUBindGroup g = gpu.bindGroup(sprite, s);
        PipelineOptions o;
        o.program = kTexturedProgram;
        WGPURenderPipeline textured = gpu.pipeline(o);
        std::mt19937 random(3);
        std::vector<Vertex> v = randomSprites(random, 3000);
        const uint64_t bytes = v.size() * sizeof(Vertex);
        WGPUBuffer vb = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, bytes, v.data());
        Gpu::Draw d{textured, g, {}, {}, [&](WGPURenderPassEncoder rp) {
                        wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, bytes);
                        wgpuRenderPassEncoderDraw(rp, uint32_t(v.size()), 1, 0, 0);
                    }};
        WGPUColor clear{0, 0, 0, 1};
        gpu.pass(target, {d}, &clear);
        wgpuBufferDestroy(vb);
        wgpuTextureDestroy(sprite);
        Bytes out = gpu.read(target);
        EXPECT_TRUE(gpu.errors.empty());
        wgpuBufferRelease(vb);
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        return out;
    };
    Bytes atTheCall = draw(false);
    EXPECT_TRUE(atTheCall == draw(true));
}

// Texture writes queued behind running work copy their rows through reused staging memory: a
// region keeps the texels around it, padded source rows land without their padding, and memory
// left over from a larger earlier write shows nowhere.
TEST(WebGpuQueueThread, QueuedTextureWritesCopyTheirRowsOnly) {
    QueueThreadSetting setting(true);
    Gpu gpu;
    const uint32_t w = 8, h = 6;
    WGPUTexture t = gpu.texture(w, h, WGPUTextureFormat_RGBA8Unorm);
    Bytes expected(size_t(w) * h * 4);
    for (int round = 0; round < 2; ++round) {
        // Held until every write is queued, so none takes the path of an idle queue.
        std::atomic<bool> go{false};
        tw::gpu::queueThread().push([&go] {
            while (!go.load()) std::this_thread::yield();
        });
        Bytes whole(expected.size());
        for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 7 + round);
        gpu.upload(t, whole);
        expected = whole;
        // 3 x 2 texels at (4, 3) from rows of 20 bytes, 8 of them padding (0xEE).
        const uint32_t pitch = 20, rw = 3, rh = 2, x0 = 4, y0 = 3;
        Bytes region(size_t(pitch) * rh, 0xEE);
        for (uint32_t y = 0; y < rh; ++y)
            for (uint32_t i = 0; i < rw * 4; ++i) region[y * pitch + i] = uint8_t(200 + y * 16 + i + round);
        WGPUImageCopyTexture to{nullptr, t, 0, {x0, y0, 0}, WGPUTextureAspect_All};
        WGPUTextureDataLayout layout{nullptr, 0, pitch, rh};
        WGPUExtent3D size{rw, rh, 1};
        wgpuQueueWriteTexture(gpu.queue, &to, region.data(), region.size(), &layout, &size);
        for (uint32_t y = 0; y < rh; ++y)
            std::copy_n(region.begin() + y * pitch, rw * 4, expected.begin() + ((y0 + y) * w + x0) * 4);
        go = true;
        EXPECT_EQ(gpu.read(t), expected) << "round " << round;
    }
    EXPECT_TRUE(gpu.errors.empty());
}

// Errors found while the queue runs reach the callback on the calling thread, before the errors
// of later calls.
TEST(WebGpuQueueThread, ErrorsOfQueuedWorkComeFirstOnTheCallingThread) {
    QueueThreadSetting setting(true);
    Gpu gpu;
    std::vector<std::thread::id> threads;
    struct Log {
        std::vector<std::string>* messages;
        std::vector<std::thread::id>* threads;
    } log{&gpu.errors, &threads};
    wgpuDeviceSetUncapturedErrorCallback(
        gpu.device,
        [](WGPUErrorType, const char* message, void* user) {
            auto* l = static_cast<Log*>(user);
            l->messages->emplace_back(message);
            l->threads->push_back(std::this_thread::get_id());
        },
        &log);
    WGPUTexture target = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
    // A draw without a pipeline is found when the pass runs on the device thread.
    WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
    WGPURenderPassColorAttachment colour{};
    colour.view = view;
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.loadOp = WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor d{};
    d.colorAttachmentCount = 1;
    d.colorAttachments = &colour;
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &d);
    wgpuRenderPassEncoderDraw(rp, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(rp);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    // A refusal at the call: the queued work's error is reported before it.
    uint32_t word = 0;
    wgpuQueueWriteBuffer(gpu.queue, gpu.uniforms, 2, &word, 4);
    ASSERT_EQ(gpu.errors.size(), 2u);
    EXPECT_NE(gpu.errors[0].find("no pipeline"), std::string::npos) << gpu.errors[0];
    EXPECT_NE(gpu.errors[1].find("multiples of 4"), std::string::npos) << gpu.errors[1];
    for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(rp);
    wgpuCommandEncoderRelease(encoder);
    wgpuTextureViewRelease(view);
}

namespace {

std::atomic<bool> gProcessEnding{false};
void markProcessEnding() { gProcessEnding = true; }

// Leaves a buffer write and a texture write queued behind a job that holds the queue until the
// process has begun destroying its statics, then exits. Earlier writes left staging memory spare,
// so the queued ones hand theirs back to a non-empty store while the process ends.
[[noreturn]] void exitWithWritesQueued() {
    tw::gpu::QueueThread& queue = tw::gpu::queueThread();
    // Runs at exit after every static made from here on is gone, and before the queue's own end.
    std::atexit(markProcessEnding);
    static Gpu* gpu = new Gpu;  // still reachable at exit: the queued jobs hold what it made
    WGPUBuffer buffer = gpu->buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, 4096);
    WGPUTexture texture = gpu->texture(16, 16, WGPUTextureFormat_RGBA8Unorm);
    std::vector<uint8_t> bytes(4096, 0x5A);
    std::atomic<bool> release{false};
    queue.push([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 3; ++i) wgpuQueueWriteBuffer(gpu->queue, buffer, 0, bytes.data(), bytes.size());
    release = true;
    queue.waitIdle();
    queue.push([] {
        while (!gProcessEnding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    wgpuQueueWriteBuffer(gpu->queue, buffer, 0, bytes.data(), bytes.size());
    gpu->upload(texture, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16 * 16 * 4));
    std::exit(queue.idle() ? 2 : 0);
}

}  // namespace

// A program whose last frame leaves writes on the queue ends cleanly: the queue thread runs them
// while the process exits, and what they use is still there.
TEST(WebGpuQueueThreadDeathTest, WritesStillQueuedAtExitRunCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: its statics are made here
    EXPECT_EXIT(exitWithWritesQueued(), testing::ExitedWithCode(0), "");
}
