/*
 * Keeps a table of render target records keyed by integer id, plus the ids chosen for the next
 * pass. Creation builds a record and enters it through Insert, which takes the record's own
 * references to its views; SetView swaps a view later, and erasing, replacing or the final release
 * gives the references back through ReleaseRecord. The table and the pass targets are globals, so
 * the pointers and references handed out here refer to shared state.
 */
#include "render/RenderTargets.h"

#include <cmath>

#include "render/GpuDevice.h"
#include "render/GpuTextures.h"

namespace tw {

namespace {
RenderTargetTable gTargets;
PassTargets gPassTargets;

RenderTarget NewRecord(int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                       int32_t sampleCount) {
    // Value-initialisation nulls the views and the pass description, so ReleaseRecord can run on a
    // record that no pass has filled yet.
    RenderTarget t{};
    t.width = width;
    t.height = height;
    t.textureWidth = textureWidth;
    t.textureHeight = textureHeight;
    t.sampleCount = sampleCount;
    t.colourViewChanged = 1;
    t.depthViewChanged = 1;
    // A zero would name slice 0 of a 3D texture, which WebGPU rejects for a 2D view.
    for (WGPURenderPassColorAttachment& a : t.colourAttachments) a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    t.depthAttachment.depthClearValue = NAN;
    return t;
}

// Enters a record, taking references to its views (a replaced record is released first).
void Insert(int32_t id, const RenderTarget& t) {
    if (gTargets.Find(static_cast<uint32_t>(id))) EraseRenderTarget(id);
    if (t.colourView) wgpuTextureViewAddRef(t.colourView);
    if (t.depthView) wgpuTextureViewAddRef(t.depthView);
    gTargets.Insert(static_cast<uint32_t>(id), t);
}

void ReleaseRecord(RenderTarget& t) {
    if (t.colourView) wgpuTextureViewRelease(t.colourView);
    if (t.depthView) wgpuTextureViewRelease(t.depthView);
    for (WGPURenderPassColorAttachment& a : t.colourAttachments) {
        if (a.view) wgpuTextureViewRelease(a.view);
        a.view = nullptr;
    }
    if (t.depthAttachment.view) wgpuTextureViewRelease(t.depthAttachment.view);
    t = RenderTarget{};
}

void SetView(int32_t id, WGPUTextureView view, bool colour) {
    RenderTarget* t = FindRenderTarget(id);
    if (!t) return;
    WGPUTextureView& slot = colour ? t->colourView : t->depthView;
    // The new reference is taken before the old one is dropped, so installing the view already
    // held cannot destroy it in between. A null view just empties the slot.
    if (view) wgpuTextureViewAddRef(view);
    if (slot) wgpuTextureViewRelease(slot);
    slot = view;
    (colour ? t->colourViewChanged : t->depthViewChanged) = 1;
}
}  // namespace

RenderTargetTable& GetRenderTargetTable() { return gTargets; }

// The pointer leads into the table's storage, so do not keep it across an insertion, which may
// move the records.
RenderTarget* FindRenderTarget(int32_t id) { return gTargets.Find(static_cast<uint32_t>(id)); }

void EraseRenderTarget(int32_t id) {
    RenderTarget* t = FindRenderTarget(id);
    if (!t) return;
    // The references go first, while t still points at a live table entry.
    ReleaseRecord(*t);
    gTargets.Remove(static_cast<uint32_t>(id));
}

void CreateRenderTarget(int32_t id, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                        int32_t sampleCount, uint32_t format) {
    if (FindRenderTarget(id)) return;
    if (!Device() || textureWidth <= 0 || textureHeight <= 0 || sampleCount <= 0) return;
    GpuTextureEntry colour =
        CreateTargetTexture(id, uint32_t(textureWidth), uint32_t(textureHeight), uint32_t(sampleCount), format);
    if (!colour.texture) return;
    WGPUTexture depthTexture = nullptr;
    WGPUTextureView depthView = nullptr;
    GetOrCreateDepthTexture(id | kDepthIdBit, uint32_t(textureWidth), uint32_t(textureHeight), uint32_t(sampleCount),
                            &depthTexture, &depthView);
    RenderTarget t = NewRecord(width, height, textureWidth, textureHeight, sampleCount);
    t.colourView = colour.attachmentView;
    t.depthView = depthView;
    Insert(id, t);
    Insert(id | kDepthIdBit, t);
    // Each of the two records took its own references in Insert, so the ones held locally since
    // creation are given up here.
    ReleaseGpuTextureEntry(colour);
    if (depthView) wgpuTextureViewRelease(depthView);
    if (depthTexture) wgpuTextureRelease(depthTexture);
}

void CreateSwapChainRenderTarget(int32_t id, int32_t width, int32_t height, int32_t sampleCount) {
    if (FindRenderTarget(id)) return;
    Insert(id, NewRecord(width, height, width, height, sampleCount));
}

void SetRenderTargetColourView(int32_t id, WGPUTextureView view) { SetView(id, view, true); }

void SetRenderTargetDepthView(int32_t id, WGPUTextureView view) { SetView(id, view, false); }

PassTargets& GetPassTargets() { return gPassTargets; }

void SetPassTarget(int32_t slot, int32_t colourId, int32_t depthId) {
    if (slot < 0 || slot > 3) return;
    gPassTargets.colour[slot] = colourId;
    if (slot == 0) gPassTargets.depth = depthId;
}

void ReleaseRenderTargets() {
    // A hash of 0 marks a free slot, which has no record to release.
    for (int32_t i = 0; i < gTargets.Capacity(); ++i)
        if (gTargets.SlotAt(i).hash != 0) ReleaseRecord(gTargets.ValueAt(i));
    gTargets.FreeSlots();
    gPassTargets = PassTargets{};
}

}  // namespace tw
