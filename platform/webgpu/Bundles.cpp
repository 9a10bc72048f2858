// Render bundles: draws recorded once against a set of attachment formats and replayed into render
// passes whose attachments have those formats. A bundle holds the same commands a pass records;
// executing it splices them into the pass between state resets.
#include "Internal.h"

namespace tw::gpu {
namespace {

// Checks the descriptor and keeps one problem to report at the end. Bad contents still give back
// an encoder, marked invalid, so the caller can go on recording and finishing with it; the bundle
// it yields then has valid set to false. Null comes back only for a missing device or descriptor.
WGPURenderBundleEncoder createBundleEncoder(WGPUDevice device, WGPURenderBundleEncoderDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* e = new WGPURenderBundleEncoderImpl();
    // Later recording and finishing calls have no device argument and report their errors through
    // this reference.
    e->device = Ref<WGPUDeviceImpl>(device);
    if (descriptor->label) e->label = descriptor->label;
    const char* problem = nullptr;
    // A null array with a count of zero passes, which is how a depth-only bundle arrives.
    if (descriptor->colorFormatCount && !descriptor->colorFormats)
        problem = "the colour formats are missing";
    else if (descriptor->colorFormatCount > TWGPU_MAX_COLOR_TARGETS)
        problem = "more colour formats than the limit of 8";
    // Must stay behind the two checks above: the array is read only when it exists and its length
    // is within the limit. After either failure the colour list stays empty.
    if (!problem)
        for (size_t i = 0; i < descriptor->colorFormatCount; ++i) {
            const WGPUTextureFormat f = descriptor->colorFormats[i];
            // An undefined format is a gap between attachments, not an error.
            if (f != WGPUTextureFormat_Undefined &&
                (!formatSupported(f) || formatInfo(f).depth || formatInfo(f).stencil))
                problem = "a colour format is not a renderable colour format";
            // Gaps and rejected formats are stored too, so index i here remains entry i of the
            // descriptor.
            e->formats.colours.push_back(f);
        }
    const WGPUTextureFormat ds = descriptor->depthStencilFormat;
    if (!problem && ds != WGPUTextureFormat_Undefined && !(formatInfo(ds).depth || formatInfo(ds).stencil))
        problem = "the depth-stencil format is not a depth or stencil format";
    // A list of nothing but gaps counts as no colour at all: two undefined entries without a
    // depth-stencil format are refused below, while the same two with one are accepted.
    bool anyColour = false;
    for (WGPUTextureFormat f : e->formats.colours) anyColour |= f != WGPUTextureFormat_Undefined;
    if (!problem && !anyColour && ds == WGPUTextureFormat_Undefined) problem = "it names no attachment format";
    if (!problem && descriptor->sampleCount != 0 && descriptor->sampleCount != 1 && descriptor->sampleCount != 4)
        problem = "the sample count must be 1 or 4";
    e->formats.depthStencil = ds;
    // A count of 0, as in a zeroed descriptor, means single-sampled and is stored as 1, so 0 and 1
    // give equal formats.
    e->formats.sampleCount = descriptor->sampleCount ? descriptor->sampleCount : 1;
    if (problem) {
        device->error("createRenderBundleEncoder \"%s\": %s", e->label.c_str(), problem);
        e->invalid = true;
    }
    return e;
}

// The encoder when it can still record; reports and marks it otherwise.
WGPURenderBundleEncoderImpl* bundleOpen(WGPURenderBundleEncoderImpl* e) {
    if (!e) return nullptr;
    // A finished encoder has handed its commands to a bundle, so a late call is reported and
    // dropped; the bundle already made is unaffected.
    if (e->finished) {
        e->device->error("render bundle encoder \"%s\": the encoder is finished", e->label.c_str());
        return nullptr;
    }
    return e;
}

// The common path of the recording calls. The callback gets the open encoder, appends its command
// and returns false when it could not. That failure is remembered in the invalid flag, which
// nothing here resets: later calls still record, and the bundle is declared invalid at finish.
template <typename F>
void bundleRecord(WGPURenderBundleEncoder encoder, const char* what, F&& record) {
    guarded(encoder ? encoder->device.get() : nullptr, what, [&] {
        WGPURenderBundleEncoderImpl* e = bundleOpen(encoder);
        // With no open encoder the callback does not run and the flag keeps its value.
        if (e && !record(e)) e->invalid = true;
    });
}

// Moves the recorded commands into a new bundle, which can happen once per encoder. Apart from a
// null encoder there is always a bundle to return; a second finish gives an empty one with valid
// set to false.
WGPURenderBundle bundleFinish(WGPURenderBundleEncoder encoder, WGPURenderBundleDescriptor const* descriptor) {
    if (!encoder) return nullptr;
    auto* b = new WGPURenderBundleImpl();
    if (descriptor && descriptor->label) b->label = descriptor->label;
    if (encoder->finished) {
        encoder->device->error("renderBundleEncoderFinish: the encoder is already finished");
        b->valid = false;
        return b;
    }
    // From here on bundleOpen turns further recording away, so nothing is added to the list moved
    // out below.
    encoder->finished = true;
    b->formats = encoder->formats;
    b->commands = std::move(encoder->commands);
    // A moved-from container may hold anything; clearing makes it certainly empty.
    encoder->commands.clear();
    // One failed call anywhere in the recording, or a bad descriptor at creation, invalidates the
    // whole bundle, though its commands are moved over all the same.
    b->valid = !encoder->invalid;
    if (!b->valid) encoder->device->error("renderBundleEncoderFinish \"%s\": the bundle is invalid", b->label.c_str());
    return b;
}

}  // namespace
}  // namespace tw::gpu

using namespace tw::gpu;

extern "C" {

WGPURenderBundleEncoder wgpuDeviceCreateRenderBundleEncoder(WGPUDevice device,
                                                            WGPURenderBundleEncoderDescriptor const* descriptor) {
    return guarded(device, "createRenderBundleEncoder", [&] { return createBundleEncoder(device, descriptor); });
}

void wgpuRenderBundleEncoderDraw(WGPURenderBundleEncoder encoder, uint32_t vertexCount, uint32_t instanceCount,
                                 uint32_t firstVertex, uint32_t firstInstance) {
    bundleRecord(encoder, "renderBundleEncoderDraw", [&](WGPURenderBundleEncoderImpl* e) {
        // The leading flag tells indexed draws from plain ones, and the 0 fills the base vertex
        // that only indexed draws have. A draw of 6 vertices, 1 instance, from the start becomes
        // {false, 6, 1, 0, 0, 0}.
        e->commands.emplace_back(CmdDraw{false, vertexCount, instanceCount, firstVertex, 0, firstInstance});
        return true;
    });
}

void wgpuRenderBundleEncoderDrawIndexed(WGPURenderBundleEncoder encoder, uint32_t indexCount, uint32_t instanceCount,
                                        uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance) {
    bundleRecord(encoder, "renderBundleEncoderDrawIndexed", [&](WGPURenderBundleEncoderImpl* e) {
        // The first index sits where a plain draw has its first vertex. The base vertex is signed
        // and may be negative.
        e->commands.emplace_back(CmdDraw{true, indexCount, instanceCount, firstIndex, baseVertex, firstInstance});
        return true;
    });
}

void wgpuRenderBundleEncoderDrawIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer,
                                         uint64_t indirectOffset) {
    bundleRecord(encoder, "renderBundleEncoderDrawIndirect", [&](WGPURenderBundleEncoderImpl* e) {
        // The flag is false for a plain draw and true for an indexed one. The helper's result goes
        // straight back to bundleRecord, so a refusal invalidates the encoder.
        return recordDrawIndirect(e->device.get(), e->commands, false, indirectBuffer, indirectOffset);
    });
}

void wgpuRenderBundleEncoderDrawIndexedIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer,
                                                uint64_t indirectOffset) {
    bundleRecord(encoder, "renderBundleEncoderDrawIndexedIndirect", [&](WGPURenderBundleEncoderImpl* e) {
        return recordDrawIndirect(e->device.get(), e->commands, true, indirectBuffer, indirectOffset);
    });
}

WGPURenderBundle wgpuRenderBundleEncoderFinish(WGPURenderBundleEncoder encoder,
                                               WGPURenderBundleDescriptor const* descriptor) {
    // The device is looked up before bundleFinish can test for null, hence the separate test here.
    return guarded(encoder ? encoder->device.get() : nullptr, "renderBundleEncoderFinish",
                   [&] { return bundleFinish(encoder, descriptor); });
}

// Debug groups and markers leave no trace in what is drawn.
void wgpuRenderBundleEncoderInsertDebugMarker(WGPURenderBundleEncoder, char const*) {}
// No nesting depth is kept, so a pop without a matching push goes unreported.
void wgpuRenderBundleEncoderPopDebugGroup(WGPURenderBundleEncoder) {}
void wgpuRenderBundleEncoderPushDebugGroup(WGPURenderBundleEncoder, char const*) {}

void wgpuRenderBundleEncoderSetBindGroup(WGPURenderBundleEncoder encoder, uint32_t groupIndex, WGPUBindGroup group,
                                         size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {
    bundleRecord(encoder, "renderBundleEncoderSetBindGroup", [&](WGPURenderBundleEncoderImpl* e) {
        return recordSetBindGroup(e->device.get(), e->commands, groupIndex, group, dynamicOffsetCount, dynamicOffsets);
    });
}

void wgpuRenderBundleEncoderSetIndexBuffer(WGPURenderBundleEncoder encoder, WGPUBuffer buffer, WGPUIndexFormat format,
                                           uint64_t offset, uint64_t size) {
    bundleRecord(encoder, "renderBundleEncoderSetIndexBuffer", [&](WGPURenderBundleEncoderImpl* e) {
        return recordSetIndexBuffer(e->device.get(), e->commands, buffer, format, offset, size);
    });
}

void wgpuRenderBundleEncoderSetPipeline(WGPURenderBundleEncoder encoder, WGPURenderPipeline pipeline) {
    bundleRecord(encoder, "renderBundleEncoderSetPipeline", [&](WGPURenderBundleEncoderImpl* e) {
        return recordSetPipeline(e->device.get(), e->commands, pipeline);
    });
}

void wgpuRenderBundleEncoderSetVertexBuffer(WGPURenderBundleEncoder encoder, uint32_t slot, WGPUBuffer buffer,
                                            uint64_t offset, uint64_t size) {
    bundleRecord(encoder, "renderBundleEncoderSetVertexBuffer", [&](WGPURenderBundleEncoderImpl* e) {
        return recordSetVertexBuffer(e->device.get(), e->commands, slot, buffer, offset, size);
    });
}

void wgpuRenderBundleAddRef(WGPURenderBundle o) { addRef(o); }
void wgpuRenderBundleRelease(WGPURenderBundle o) { release(o); }
void wgpuRenderBundleSetLabel(WGPURenderBundle o, char const* label) {
    // A null label clears the name; assigning the null pointer itself to a string would be
    // undefined.
    if (o) guarded(nullptr, "setLabel", [&] { o->label = label ? label : ""; });
}
void wgpuRenderBundleEncoderAddRef(WGPURenderBundleEncoder o) { addRef(o); }
void wgpuRenderBundleEncoderRelease(WGPURenderBundleEncoder o) { release(o); }
void wgpuRenderBundleEncoderSetLabel(WGPURenderBundleEncoder o, char const* label) {
    if (o) guarded(nullptr, "setLabel", [&] { o->label = label ? label : ""; });
}

}  // extern "C"
