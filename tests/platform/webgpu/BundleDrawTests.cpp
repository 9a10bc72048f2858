// Render bundles, indirect draws and occlusion queries through the device's C interface: a
// bundle draws the bytes its draws give when made directly, executing bundles resets the pass's
// state, indirect draws read their counts when the pass runs, and occlusion queries count the
// pixels that pass the depth test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Harness.h"

namespace bundle_draw_tests {

using twtest::Gpu;
using twtest::quad;
using twtest::Vertex;

// Clip x or y of 0 falls on the edge between pixels 7 and 8 of this 16-pixel target, so the quads
// cover whole pixels. The left-half quad covers 8 * 16 = 128 pixels, which is the kSize * kSize /
// 2 the occlusion tests expect.
constexpr uint32_t kSize = 16;
const WGPUColor kBlack{0, 0, 0, 1};

// A depth-stencil attachment over `view`, cleared to depth 0.5 (between the scene's two quads) and kept.
WGPURenderPassDepthStencilAttachment ClearedDepth(WGPUTextureView view) {
    // Value-initialised, so the stencil clear value stays 0 and neither aspect is read-only.
    // Because the load op is Clear, a depth texture reused by several passes starts from 0.5 again
    // in each of them.
    WGPURenderPassDepthStencilAttachment ds{};
    ds.view = view;
    ds.depthLoadOp = WGPULoadOp_Clear;
    ds.depthStoreOp = WGPUStoreOp_Store;
    ds.depthClearValue = 0.5f;
    ds.stencilLoadOp = WGPULoadOp_Clear;
    ds.stencilStoreOp = WGPUStoreOp_Store;
    return ds;
}

// One device with the pipeline, bind group and buffers that the tests share. A test records
// commands through bindPass or bindBundle and runs them through draw, so direct, bundled and
// indirect versions of a draw start from the same state and their frames can be compared byte for
// byte.
struct Scene {
    // Declared first, so it is destroyed last: the destructor's body still has a live device when
    // it releases the handles below. Its errors pile up across passes, so a test clears them
    // before it checks for a new one.
    Gpu gpu;
    WGPURenderPipeline pipeline = nullptr;
    WGPUBindGroup group = nullptr;
    WGPUBuffer vertices = nullptr;
    WGPUBuffer indices = nullptr;
    // Buffers handed to own(), released together by the destructor. A test must not release these
    // itself.
    std::vector<WGPUBuffer> owned;

    // With `depth` set, the pipeline tests Less and writes depth, so its passes need a depth
    // attachment handed to draw(). Without it, the pipeline has no depth state and suits the
    // colour-only passes draw() makes by default.
    explicit Scene(bool depth = false) {
        twtest::PipelineOptions o;
        if (depth) {
            o.depthStencil = true;
            o.ds = twtest::depthState(WGPUCompareFunction_Less, true);
        }
        pipeline = gpu.pipeline(o);
        group = gpu.bindGroup();
        // Two quads: red on the left half, green in the top right corner, at depths 0.25 and 0.75.
        std::vector<Vertex> v = quad(-1, -1, 0, 1, 0xFF0000FFu);
        // Nearer than the 0.5 clear, so this quad passes Less the first time it is drawn and fails
        // when drawn again over its own depth. The other quad, at 0.75, fails against the clear
        // itself.
        for (Vertex& x : v) x.z = 0.25f;
        std::vector<Vertex> w = quad(0, 0, 1, 1, 0x00FF00FFu);
        for (Vertex& x : w) x.z = 0.75f;
        // One buffer of 12 vertices: 0 to 5 are the red quad, 6 to 11 the green one. The draws
        // pick a quad by first vertex or by index, so this order must match the index list below
        // and the counts used in the tests.
        v.insert(v.end(), w.begin(), w.end());
        vertices =
            own(gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, v.size() * sizeof(Vertex), v.data()));
        // The index list puts the green quad first. A plain draw of 6 vertices from 0 is therefore
        // red, while an indexed draw of 6 indices from 0 is green, and a frame shows both colours
        // just when both kinds of draw ran.
        const std::vector<uint16_t> order{6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
        indices = own(gpu.buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, order.size() * 2, order.data()));
    }
    ~Scene() {
        for (WGPUBuffer b : owned) wgpuBufferRelease(b);
        wgpuBindGroupRelease(group);
    }
    // Returns the handle it was given, so a creation call can be wrapped in place.
    WGPUBuffer own(WGPUBuffer b) {
        owned.push_back(b);
        return b;
    }
    // Indirect arguments are 32-bit words, hence 4 bytes apiece. CopyDst lets a test rewrite the
    // counts later with a queue write while it keeps using the same buffer.
    WGPUBuffer indirect(const std::vector<uint32_t>& words) {
        return own(gpu.buffer(WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst, words.size() * 4, words.data()));
    }

    // Sets the pipeline, group and buffers of the scene on a pass or bundle.
    template <typename Encoder>
    void bind(Encoder e, void (*setPipeline)(Encoder, WGPURenderPipeline),
              void (*setGroup)(Encoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*),
              void (*setVertices)(Encoder, uint32_t, WGPUBuffer, uint64_t, uint64_t),
              void (*setIndices)(Encoder, WGPUBuffer, WGPUIndexFormat, uint64_t, uint64_t)) {
        // The pass and bundle encoders are different handle types whose setters have matching
        // parameters, so the setters come in as function pointers and one body records the same
        // state on both.
        setPipeline(e, pipeline);
        setGroup(e, 0, group, 0, nullptr);
        // The whole buffer is bound, so the range a draw may read is exactly the 12 vertices, and
        // likewise the 12 indices below. The out-of-range indirect counts rely on these limits.
        setVertices(e, 0, vertices, 0, WGPU_WHOLE_SIZE);
        setIndices(e, indices, WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
    }
    void bindPass(WGPURenderPassEncoder p) {
        bind(p, wgpuRenderPassEncoderSetPipeline, wgpuRenderPassEncoderSetBindGroup,
             wgpuRenderPassEncoderSetVertexBuffer, wgpuRenderPassEncoderSetIndexBuffer);
    }
    void bindBundle(WGPURenderBundleEncoder b) {
        bind(b, wgpuRenderBundleEncoderSetPipeline, wgpuRenderBundleEncoderSetBindGroup,
             wgpuRenderBundleEncoderSetVertexBuffer, wgpuRenderBundleEncoderSetIndexBuffer);
    }

    // The defaults match what draw() attaches when it has no depth texture. WebGPU runs a bundle
    // just in passes with the same attachment formats, which the refusal test breaks by passing
    // others.
    WGPURenderBundleEncoder bundleEncoder(WGPUTextureFormat colour = WGPUTextureFormat_RGBA8Unorm,
                                          WGPUTextureFormat depth = WGPUTextureFormat_Undefined) {
        WGPURenderBundleEncoderDescriptor d{};
        d.label = "test bundle";
        d.colorFormatCount = 1;
        // Points at the by-value parameter, which lives until this function returns and so
        // outlasts the creation call that reads it.
        d.colorFormats = &colour;
        d.depthStencilFormat = depth;
        d.sampleCount = 1;
        return wgpuDeviceCreateRenderBundleEncoder(gpu.device, &d);
    }

    // One render pass into a fresh target cleared to black, recorded by `record`; the target's bytes.
    std::vector<uint8_t> draw(const std::function<void(WGPURenderPassEncoder)>& record, WGPUTexture depth = nullptr,
                              WGPUQuerySet queries = nullptr, WGPUTexture* kept = nullptr) {
        // A new target for each call, so nothing from an earlier frame can show through when two
        // frames are compared.
        WGPUTexture target = gpu.texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        WGPURenderPassColorAttachment colour{};
        colour.view = view;
        // WebGPU requires the undefined slice for a view that is not 3D; the zero from
        // value-initialisation would name slice 0 instead.
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = WGPULoadOp_Clear;
        colour.storeOp = WGPUStoreOp_Store;
        colour.clearValue = kBlack;
        WGPUTextureView depthView = depth ? wgpuTextureCreateView(depth, nullptr) : nullptr;
        // Built even when there is no depth texture, with a null view, but attached below only if
        // `depth` was given.
        WGPURenderPassDepthStencilAttachment ds = ClearedDepth(depthView);
        WGPURenderPassDescriptor d{};
        d.colorAttachmentCount = 1;
        d.colorAttachments = &colour;
        d.depthStencilAttachment = depth ? &ds : nullptr;
        d.occlusionQuerySet = queries;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &d);
        // The callback runs here, between begin and end, and just records. The GPU work happens at
        // the submit below, so whatever the callback captures by reference needs to live only
        // until this call returns.
        record(pass);
        wgpuRenderPassEncoderEnd(pass);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &cb);
        wgpuCommandBufferRelease(cb);
        wgpuRenderPassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
        wgpuTextureViewRelease(view);
        if (depthView) wgpuTextureViewRelease(depthView);
        if (kept) *kept = target;
        // Read after the submit, so the bytes include the pass: RGBA, 4 bytes a pixel, top row
        // first. A refused pass can leave the result empty or black, so callers that expect an
        // error must allow for both.
        return gpu.read(target);
    }
};

// What the two quads look like drawn directly, non-indexed and indexed.
std::vector<uint8_t> directFrame(Scene& s) {
    // The reference frame for the bundle and indirect tests. The first draw takes vertices 0 to 5,
    // the red quad; the second takes indices 0 to 5, which name vertices 6 to 11, the green quad.
    return s.draw([&](WGPURenderPassEncoder p) {
        s.bindPass(p);
        wgpuRenderPassEncoderDraw(p, 6, 1, 0, 0);
        wgpuRenderPassEncoderDrawIndexed(p, 6, 1, 0, 0, 0);
    });
}

TEST(WebGpuBundles, BundleDrawsWhatItsDrawsDrawDirectly) {
    Scene s;
    // The reference is checked at three pixels before anything is compared with it, since two
    // equally blank frames would also be equal. Byte (16 - 1) * 4 + 1 = 61 is the green channel of
    // the first row's last pixel.
    const std::vector<uint8_t> direct = directFrame(s);
    ASSERT_EQ(direct.size(), size_t(kSize * kSize * 4));
    EXPECT_EQ(direct[0], 0xFF);                                      // red top left
    EXPECT_EQ(direct[(kSize - 1) * 4 + 1], 0xFF);                    // green top right
    EXPECT_EQ(direct[((kSize - 1) * kSize + kSize - 1) * 4], 0x00);  // black bottom right

    WGPURenderBundleEncoder e = s.bundleEncoder();
    // A bundle starts with no state of its own and takes none from the pass, so the pipeline,
    // group and buffers have to be recorded into it.
    s.bindBundle(e);
    wgpuRenderBundleEncoderDraw(e, 6, 1, 0, 0);
    wgpuRenderBundleEncoderDrawIndexed(e, 6, 1, 0, 0, 0);
    WGPURenderBundle bundle = wgpuRenderBundleEncoderFinish(e, nullptr);
    // Replayed twice, in two passes: the bundle keeps its commands.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(s.draw([&](WGPURenderPassEncoder p) { wgpuRenderPassEncoderExecuteBundles(p, 1, &bundle); }), direct);
    EXPECT_TRUE(s.gpu.errors.empty()) << s.gpu.errors.front();
    wgpuRenderBundleRelease(bundle);
    wgpuRenderBundleEncoderRelease(e);
}

// Shows that state crosses the bundle boundary in neither direction: the pass loses what it had
// set, and the bundle does not inherit it. Both show up as a draw that finds no pipeline.
TEST(WebGpuBundles, ExecutingBundlesResetsThePassState) {
    Scene s;
    WGPURenderBundleEncoder e = s.bundleEncoder();
    WGPURenderBundle empty = wgpuRenderBundleEncoderFinish(e, nullptr);
    // The pipeline and buffers set before the bundles are gone after them, even with no bundle.
    for (size_t count : {size_t(1), size_t(0)}) {
        s.gpu.errors.clear();
        s.draw([&](WGPURenderPassEncoder p) {
            s.bindPass(p);
            // A count of 0 runs no bundle, yet the reset still applies, so the draw after it must
            // fail in the same way as with one empty bundle.
            wgpuRenderPassEncoderExecuteBundles(p, count, &empty);
            wgpuRenderPassEncoderDraw(p, 6, 1, 0, 0);
        });
        // Exactly one error per round: binding and executing are valid, and just the draw that
        // follows is refused.
        ASSERT_EQ(s.gpu.errors.size(), 1u) << count;
        EXPECT_NE(s.gpu.errors[0].find("no pipeline is set"), std::string::npos) << s.gpu.errors[0];
    }
    // A bundle does not see the pass's state either: its draw has no pipeline.
    s.gpu.errors.clear();
    WGPURenderBundleEncoder bare = s.bundleEncoder();
    wgpuRenderBundleEncoderDraw(bare, 6, 1, 0, 0);
    WGPURenderBundle drawOnly = wgpuRenderBundleEncoderFinish(bare, nullptr);
    s.draw([&](WGPURenderPassEncoder p) {
        s.bindPass(p);
        wgpuRenderPassEncoderExecuteBundles(p, 1, &drawOnly);
    });
    ASSERT_EQ(s.gpu.errors.size(), 1u);
    EXPECT_NE(s.gpu.errors[0].find("no pipeline is set"), std::string::npos) << s.gpu.errors[0];
    wgpuRenderBundleRelease(drawOnly);
    wgpuRenderBundleEncoderRelease(bare);
    wgpuRenderBundleRelease(empty);
    wgpuRenderBundleEncoderRelease(e);
}

// Each case breaks one rule in an otherwise valid bundle and expects the whole pass to be dropped,
// not just the offending command.
TEST(WebGpuBundles, RefusedBundlesDrawNothing) {
    Scene s;
    struct Case {
        const char* name;
        WGPUTextureFormat colour, depth;
        // Null for the format cases, where the encoder's formats are the mistake and no extra
        // command is needed.
        std::function<void(WGPURenderBundleEncoder)> record;
        // A part of the expected error text, looked for in the first error, since further ones may
        // follow from it.
        const char* message;
    };
    const std::vector<Case> cases = {
        {"other colour format", WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_Undefined, nullptr,
         "attachment formats"},
        {"depth the pass lacks", WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth24PlusStencil8, nullptr,
         "attachment formats"},
        {"bad vertex slot", WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Undefined,
         [&](WGPURenderBundleEncoder e) { wgpuRenderBundleEncoderSetVertexBuffer(e, 9, s.vertices, 0, 16); },
         "bad slot"},
        {"indirect buffer without the usage", WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Undefined,
         [&](WGPURenderBundleEncoder e) { wgpuRenderBundleEncoderDrawIndirect(e, s.vertices, 0); }, "indirect usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.gpu.errors.clear();
        WGPURenderBundleEncoder e = s.bundleEncoder(c.colour, c.depth);
        s.bindBundle(e);
        if (c.record) c.record(e);
        // A valid draw of the red quad after the mistake. It covers the top left pixel, so if the
        // pass ran in spite of the error, frame[0] would be 0xFF rather than 0.
        wgpuRenderBundleEncoderDraw(e, 6, 1, 0, 0);
        WGPURenderBundle bundle = wgpuRenderBundleEncoderFinish(e, nullptr);
        const std::vector<uint8_t> frame =
            s.draw([&](WGPURenderPassEncoder p) { wgpuRenderPassEncoderExecuteBundles(p, 1, &bundle); });
        ASSERT_FALSE(s.gpu.errors.empty());
        EXPECT_NE(s.gpu.errors[0].find(c.message), std::string::npos) << s.gpu.errors[0];
        EXPECT_TRUE(frame.empty() || frame[0] == 0) << "the refused pass drew";
        wgpuRenderBundleRelease(bundle);
        wgpuRenderBundleEncoderRelease(e);
    }
}

// Indirect draws in a pass and in a bundle draw what the same direct draws do, with the counts
// read when the pass runs (written after the draws were recorded).
TEST(WebGpuIndirectDraws, DrawWhatTheirCountsSay) {
    Scene s;
    const std::vector<uint8_t> direct = directFrame(s);
    // drawIndirect (6, 1, 0, 0) at 0; drawIndexedIndirect (6, 1, 0, 0, 0) at 16.
    WGPUBuffer args = s.indirect(std::vector<uint32_t>(9, 0));
    auto record = [&](WGPURenderPassEncoder p) {
        s.bindPass(p);
        wgpuRenderPassEncoderDrawIndirect(p, args, 0);
        wgpuRenderPassEncoderDrawIndexedIndirect(p, args, 16);
    };
    WGPUTexture target = nullptr;
    const std::vector<uint32_t> counts{6, 1, 0, 0, 6, 1, 0, 0, 0};
    wgpuQueueWriteBuffer(s.gpu.queue, args, 0, counts.data(), counts.size() * 4);
    EXPECT_EQ(s.draw(record, nullptr, nullptr, &target), direct);

    WGPURenderBundleEncoder e = s.bundleEncoder();
    s.bindBundle(e);
    wgpuRenderBundleEncoderDrawIndirect(e, args, 0);
    wgpuRenderBundleEncoderDrawIndexedIndirect(e, args, 16);
    WGPURenderBundle bundle = wgpuRenderBundleEncoderFinish(e, nullptr);
    EXPECT_EQ(s.draw([&](WGPURenderPassEncoder p) { wgpuRenderPassEncoderExecuteBundles(p, 1, &bundle); }), direct);
    EXPECT_TRUE(s.gpu.errors.empty()) << s.gpu.errors.front();

    // Zero counts draw nothing; a first instance other than 0 needs a feature the device lacks;
    // counts past the vertex or index buffer skip the draw, without an error.
    for (const std::vector<uint32_t>& words :
         {std::vector<uint32_t>{0, 1, 0, 0, 6, 0, 0, 0, 0}, std::vector<uint32_t>{6, 1, 0, 1, 6, 1, 0, 0, 1},
          std::vector<uint32_t>{13, 1, 0, 0, 6, 1, 7, 0, 0}}) {
        // The same buffer is rewritten for each row. In the last row, 13 vertices exceed the 12 in
        // the buffer, and 6 indices starting at 7 reach index 12 where the last is 11. Both draws
        // of a row must vanish, or some pixel would turn red or green.
        wgpuQueueWriteBuffer(s.gpu.queue, args, 0, words.data(), words.size() * 4);
        const std::vector<uint8_t> frame = s.draw(record);
        ASSERT_EQ(frame.size(), direct.size());
        // Alpha is left out because the clear colour already sets it to 1; a pixel nothing drew on
        // has zero red, green and blue.
        for (size_t i = 0; i < frame.size(); i += 4) ASSERT_EQ(frame[i] | frame[i + 1] | frame[i + 2], 0) << i;
    }
    EXPECT_TRUE(s.gpu.errors.empty()) << s.gpu.errors.front();
    // An offset whose counts run past the buffer is refused when recorded.
    s.draw([&](WGPURenderPassEncoder p) {
        s.bindPass(p);
        // An indexed draw reads five words, 20 bytes. From offset 16 it ends at 36, exactly the
        // buffer's size; from 20 it would end at 40. The offset is still a multiple of 4, so the
        // range is what gets it refused.
        wgpuRenderPassEncoderDrawIndexedIndirect(p, args, 20);
    });
    ASSERT_FALSE(s.gpu.errors.empty());
    EXPECT_NE(s.gpu.errors[0].find("run past"), std::string::npos) << s.gpu.errors[0];
    wgpuRenderBundleRelease(bundle);
    wgpuRenderBundleEncoderRelease(e);
}

// Reads a query set's results through a resolve into a map-read buffer.
std::vector<uint64_t> resolve(Gpu& gpu, WGPUQuerySet set, uint32_t count) {
    // Two buffers are needed because WebGPU lets MapRead be combined only with CopyDst, so the
    // buffer that receives the resolve cannot be the one that is mapped. At 8 bytes a result, 256
    // bytes hold 32, which bounds `count`.
    WGPUBuffer results = gpu.buffer(WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc, 256);
    WGPUBuffer staging = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 256);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    wgpuCommandEncoderResolveQuerySet(encoder, set, 0, count, results, 0);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, results, 0, staging, 0, 256);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    // Set by the map callback through its user pointer, so it has to outlive the request.
    bool mapped = false;
    wgpuBufferMapAsync(
        staging, WGPUMapMode_Read, 0, 256,
        [](WGPUBufferMapAsyncStatus status, void* user) {
            *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
        },
        &mapped);
    // Gives the device its chance to run the map callback before `mapped` is tested.
    wgpuDeviceTick(gpu.device);
    // Starts as zeros and stays so if the mapping fails. A zero result alone does not prove that a
    // query counted nothing, so callers check the error list as well.
    std::vector<uint64_t> out(count);
    if (mapped) {
        std::memcpy(out.data(), wgpuBufferGetConstMappedRange(staging, 0, 256), count * 8);
        wgpuBufferUnmap(staging);
    }
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(staging);
    wgpuBufferRelease(results);
    return out;
}

// The three queries use indices 0, 2 and 1 in that order, so the result also shows that counts are
// stored by query index and not by the order in which queries were opened.
TEST(WebGpuOcclusionQueries, CountThePixelsThatPassTheDepthTest) {
    Scene s(true);
    WGPUQuerySetDescriptor qd{nullptr, "queries", WGPUQueryType_Occlusion, 4};
    WGPUQuerySet set = wgpuDeviceCreateQuerySet(s.gpu.device, &qd);
    EXPECT_EQ(wgpuQuerySetGetCount(set), 4u);
    EXPECT_EQ(wgpuQuerySetGetType(set), WGPUQueryType_Occlusion);
    WGPUTexture depth =
        s.gpu.texture(kSize, kSize, WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureUsage_RenderAttachment);
    WGPUTexture target = nullptr;
    const std::vector<uint8_t> frame = s.draw(
        [&](WGPURenderPassEncoder p) {
            s.bindPass(p);
            wgpuRenderPassEncoderBeginOcclusionQuery(p, 0);  // the left half, in front of the clear depth
            wgpuRenderPassEncoderDraw(p, 6, 1, 0, 0);
            wgpuRenderPassEncoderEndOcclusionQuery(p);
            wgpuRenderPassEncoderBeginOcclusionQuery(p, 2);  // the top right quarter, behind it
            // First vertex 6 selects the green quad, whose 0.75 is not less than the clear's 0.5.
            wgpuRenderPassEncoderDraw(p, 6, 1, 6, 0);
            wgpuRenderPassEncoderEndOcclusionQuery(p);
            wgpuRenderPassEncoderBeginOcclusionQuery(p, 1);  // the left half again: now fails Less
            wgpuRenderPassEncoderDraw(p, 6, 1, 0, 0);
            wgpuRenderPassEncoderEndOcclusionQuery(p);
        },
        depth, set, &target);
    // Query 0 counts 128 pixels, as 0.25 is less than 0.5. Query 1 redraws the same quad and 0.25
    // is not less than the 0.25 now stored, so it counts none. Query 3 was never opened and reads
    // as 0.
    EXPECT_EQ(resolve(s.gpu, set, 4), (std::vector<uint64_t>{kSize * kSize / 2, 0, 0, 0}));
    EXPECT_EQ(frame[0], 0xFF);                    // the queried draws drew as usual
    EXPECT_EQ(frame[(kSize - 1) * 4 + 1], 0x00);  // the far quad is hidden
    EXPECT_TRUE(s.gpu.errors.empty()) << s.gpu.errors.front();

    // Misuse: nested queries, a query used twice in a pass, an index past the set, no set at all.
    struct Case {
        const char* name;
        // Per case, so that one of them can run a pass with no query set attached.
        WGPUQuerySet set;
        std::function<void(WGPURenderPassEncoder)> record;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nested", set,
         [](WGPURenderPassEncoder p) {
             wgpuRenderPassEncoderBeginOcclusionQuery(p, 0);
             wgpuRenderPassEncoderBeginOcclusionQuery(p, 1);
         },
         "already open"},
        {"twice", set,
         [](WGPURenderPassEncoder p) {
             // Opened and closed properly first, so the second begin fails for reuse within the
             // pass and not for nesting.
             wgpuRenderPassEncoderBeginOcclusionQuery(p, 3);
             wgpuRenderPassEncoderEndOcclusionQuery(p);
             wgpuRenderPassEncoderBeginOcclusionQuery(p, 3);
         },
         "already used"},
        {"past the set", set, [](WGPURenderPassEncoder p) { wgpuRenderPassEncoderBeginOcclusionQuery(p, 4); },
         "past the query set"},
        {"no set", nullptr, [](WGPURenderPassEncoder p) { wgpuRenderPassEncoderBeginOcclusionQuery(p, 0); },
         "no occlusion query set"},
        {"end without begin", set, [](WGPURenderPassEncoder p) { wgpuRenderPassEncoderEndOcclusionQuery(p); },
         "no occlusion query is open"},
        {"open at the end", set, [](WGPURenderPassEncoder p) { wgpuRenderPassEncoderBeginOcclusionQuery(p, 0); },
         "inside an occlusion query"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.gpu.errors.clear();
        // The records contain no draws: the query calls alone must cause the error, either as they
        // are recorded or when the pass ends with a query still open.
        s.draw(c.record, depth, c.set);
        ASSERT_FALSE(s.gpu.errors.empty());
        EXPECT_NE(s.gpu.errors[0].find(c.message), std::string::npos) << s.gpu.errors[0];
    }
    // Query 0 keeps the 128 from the first pass, although some refused passes opened it again. Had
    // one of them run, its count of 0 would have replaced that value.
    EXPECT_EQ(resolve(s.gpu, set, 1), std::vector<uint64_t>{kSize * kSize / 2});  // refused passes counted nothing
    wgpuQuerySetRelease(set);
}

// Covers bad creation first, then bad resolves from a good set, then a resolve from a destroyed
// one.
TEST(WebGpuOcclusionQueries, SetsAndResolvesAreChecked) {
    Gpu gpu;
    struct Case {
        WGPUQueryType type;
        uint32_t count;
        const char* message;
    };
    // A timestamp set needs a feature this device was not given, 7 is not one of the query types,
    // and 5000 is above the limit of 4096 queries in a set.
    for (const Case& c : {Case{WGPUQueryType_Timestamp, 2, "timestamp-query"}, Case{WGPUQueryType(7), 2, "unknown"},
                          Case{WGPUQueryType_Occlusion, 5000, "4096"}}) {
        gpu.errors.clear();
        WGPUQuerySetDescriptor d{nullptr, "bad", c.type, c.count};
        WGPUQuerySet set = wgpuDeviceCreateQuerySet(gpu.device, &d);
        ASSERT_EQ(gpu.errors.size(), 1u);
        EXPECT_NE(gpu.errors[0].find(c.message), std::string::npos) << gpu.errors[0];
        wgpuQuerySetRelease(set);
    }
    WGPUQuerySetDescriptor d{nullptr, "queries", WGPUQueryType_Occlusion, 2};
    WGPUQuerySet set = wgpuDeviceCreateQuerySet(gpu.device, &d);
    WGPUBuffer results = gpu.buffer(WGPUBufferUsage_QueryResolve, 512);
    WGPUBuffer plain = gpu.buffer(WGPUBufferUsage_CopySrc, 512);
    struct Resolve {
        uint32_t first, count;
        WGPUBuffer buffer;
        uint64_t offset;
    };
    for (const Resolve& r :
         {Resolve{1, 2, results, 0}, Resolve{0, 2, plain, 0}, Resolve{0, 2, results, 8}, Resolve{0, 2, results, 512}}) {
        // One rule is broken per row: queries 1 and 2 of a set that has just 0 and 1; a buffer
        // without QueryResolve usage; offset 8, which is not a multiple of 256; and offset 512,
        // which is aligned but leaves no room for 16 bytes in a 512-byte buffer.
        gpu.errors.clear();
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        wgpuCommandEncoderResolveQuerySet(encoder, set, r.first, r.count, r.buffer, r.offset);
        // The error must come while recording, since this encoder is never finished or submitted.
        EXPECT_EQ(gpu.errors.size(), 1u) << r.first << " " << r.offset;
        wgpuCommandEncoderRelease(encoder);
    }
    // Destroying ends the set's use but not the caller's reference, which is why it is still
    // released at the end.
    wgpuQuerySetDestroy(set);
    gpu.errors.clear();
    // The zeros come from the helper's own starting values, so the error check that follows is
    // what shows the resolve was refused.
    EXPECT_EQ(resolve(gpu, set, 2), (std::vector<uint64_t>{0, 0}));
    EXPECT_FALSE(gpu.errors.empty());  // a destroyed set cannot be resolved
    wgpuBufferRelease(plain);
    wgpuBufferRelease(results);
    wgpuQuerySetRelease(set);
}

}  // namespace bundle_draw_tests

namespace bundle_draw_tests {

// A depth-only draw (no fragment stage, no colour attachment) is counted too.
TEST(WebGpuOcclusionQueries, CountDepthOnlyDraws) {
    Gpu gpu;
    // The positions come from the vertex index alone, so the draw needs no vertex buffer or bind
    // group. The two triangles cover the left half at depth 0.25, the same pixels and depth as the
    // red quad in Scene.
    WGPUShaderModule m = gpu.module(R"(
@vertex fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
    var corners = array(vec2f(-1.0, -1.0), vec2f(0.0, -1.0), vec2f(-1.0, 1.0),
                        vec2f(0.0, -1.0), vec2f(0.0, 1.0), vec2f(-1.0, 1.0));
    return vec4f(corners[i], 0.25, 1.0);
}
)");
    WGPUDepthStencilState ds = twtest::depthState(WGPUCompareFunction_Less, true);
    // Zero-initialised, so the fragment stage stays null and the pipeline has no colour targets.
    // The pass descriptor below likewise keeps a colour attachment count of 0, which the pipeline
    // has to match.
    WGPURenderPipelineDescriptor d{};
    d.label = "depth only";
    d.vertex = {nullptr, m, "main", 0, nullptr, 0, nullptr};
    d.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                   WGPUCullMode_None};
    d.depthStencil = &ds;
    d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(gpu.device, &d);
    WGPUQuerySetDescriptor qd{nullptr, "queries", WGPUQueryType_Occlusion, 2};
    WGPUQuerySet set = wgpuDeviceCreateQuerySet(gpu.device, &qd);
    WGPUTexture depth =
        gpu.texture(kSize, kSize, WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureUsage_RenderAttachment);
    WGPUTextureView view = wgpuTextureCreateView(depth, nullptr);
    WGPURenderPassDepthStencilAttachment attachment = ClearedDepth(view);
    WGPURenderPassDescriptor pd{};
    pd.depthStencilAttachment = &attachment;
    pd.occlusionQuerySet = set;
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &pd);
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    for (uint32_t q = 0; q < 2; ++q) {  // in front of the clear, then level with what the first wrote
        wgpuRenderPassEncoderBeginOcclusionQuery(pass, q);
        wgpuRenderPassEncoderDraw(pass, 6, 1, 0, 0);
        wgpuRenderPassEncoderEndOcclusionQuery(pass);
    }
    wgpuRenderPassEncoderEnd(pass);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    // The first draw passes on 8 * 16 = 128 pixels and writes 0.25; the second compares 0.25 with
    // 0.25 under Less and passes nowhere. The second count thus also shows that depth is written
    // without a fragment stage.
    EXPECT_EQ(resolve(gpu, set, 2), (std::vector<uint64_t>{kSize * kSize / 2, 0}));
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(pass);
    wgpuCommandEncoderRelease(encoder);
    wgpuTextureViewRelease(view);
    wgpuQuerySetRelease(set);
    wgpuRenderPipelineRelease(pipeline);
}

}  // namespace bundle_draw_tests
