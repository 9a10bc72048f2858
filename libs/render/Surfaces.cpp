/*
 * Keeps a table of surfaces by id, each pairing a size with a colour texture and perhaps a depth
 * texture, and decides which of them drawing goes to. Creation and resizing share one path that
 * makes the textures and requests a render target, while release undoes it in a fixed order.
 * Setting slot 0 saves the current targets, viewport and camera on a stack before switching, and a
 * reset restores them, so the two calls must be paired. All of this lives in a single shared state
 * object, and the application surface's size is mirrored in a separate state that must be kept in
 * step.
 */
#include "render/Surfaces.h"

#include <array>
#include <cmath>
#include <cstring>

#include "base/Hash.h"
#include "render/Camera.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ViewPorts.h"
#include "render/TextureTable.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// What a reset needs to undo one slot 0 change. With cameraId -1 no camera was active, and view
// and projection hold the renderer's own matrices instead.
struct SurfaceStackEntry {
    int32_t viewport[4] = {0, 0, 0, 0};
    float viewRect[5] = {0, 0, 0, 0, 0};  // x, y, width, height, angle
    Matrix4 view{};
    Matrix4 projection{};
    int32_t slots[4] = {-1, -1, -1, -1};
    int32_t depth = -1;
    int32_t cameraId = -1;
};

// Larger than kSurfaceStackLimit (17), so the highest index a push writes, 16, stays inside the
// array.
constexpr int32_t kStackCapacity = 32;
constexpr int32_t kNoTarget = -1;

using SurfaceTable = HashTable<IntegerKey, SurfaceEntry*, 32>;

struct SurfaceState {
    // Owns its entries: SurfaceCreate allocates them, SurfaceFree and ResetSurfaces delete them.
    SurfaceTable table;
    // Only moves forward until ResetSurfaces, so the id of a freed surface is not handed out
    // again.
    int32_t nextId = 0;
    bool depthForNew = true;
    // Surface ids, not texture ids; the same holds for depth below.
    int32_t slots[4] = {kNoTarget, kNoTarget, kNoTarget, kNoTarget};
    int32_t depth = kNoTarget;
    std::array<SurfaceStackEntry, kStackCapacity> stack{};
    int32_t count = 0;
};

// Never destroyed: surfaces still alive at exit stay reachable instead of being torn down after
// the GPU objects they name.
SurfaceState& State() {
    static SurfaceState* state = new SurfaceState();
    return *state;
}

int32_t ApplicationSurfaceId() { return GetApplicationSurfaceState().surfaceId; }

int32_t TruncViewport(float v) {
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

SurfaceEntry* GetSurface(int32_t id) {
    SurfaceEntry** entry = State().table.Find(static_cast<uint32_t>(id));
    return entry ? *entry : nullptr;
}

bool SurfaceExists(int32_t id) { return GetSurface(id) != nullptr; }

int32_t SurfaceCreate(int32_t width, int32_t height, int32_t id, uint32_t format) {
    SurfaceState& s = State();
    // A side beyond the device's largest texture could never be drawn into.
    if (width < 1 || height < 1 || width > kMaxSurfaceSize || height > kMaxSurfaceSize) return -1;
    // Checked before anything is allocated, so a refused call leaves the table and the entry as
    // they were.
    if (RenderTargetFormat(format) == WGPUTextureFormat_Undefined) return -1;

    SurfaceEntry* entry = nullptr;
    if (id < 0) {
        int32_t i = s.nextId;
        while (GetSurface(i)) ++i;
        s.nextId = i + 1;
        entry = new SurfaceEntry();
        entry->id = i;
        entry->textureId = 0;
        entry->depthTextureId = 0;
        s.table.Insert(static_cast<uint32_t>(i), entry);
    } else {
        // The entry's texture ids are overwritten below without being unloaded, which is why
        // SurfaceResize releases them before coming here.
        entry = GetSurface(id);
        if (!entry) return -1;
    }

    const int32_t texture = CreateSurfaceTexture(width, height, true, format, -1);
    int32_t depthTexture = -1;
    // The depth texture is requested under an id derived from the colour one: colour 5 goes with
    // 0x7F000005. ReleaseSurfaceTextures rebuilds the same id when freeing.
    if (s.depthForNew)
        depthTexture = CreateSurfaceTexture(width, height, true, kTextureFormatDepthStencil, texture | kDepthIdBit);
    entry->textureId = texture;
    entry->depthTextureId = depthTexture;
    entry->width = width;
    entry->height = height;
    ApplicationSurfaceState& app = GetApplicationSurfaceState();
    // SurfaceGetWidth and SurfaceGetHeight answer from this state for the application surface, so
    // it has to follow the entry.
    if (entry->id == app.surfaceId) {
        app.width = width;
        app.height = height;
    }
    if (const Texture* record = FindTexture(texture))
        RequestRenderTarget(texture, width, height, record->width, record->height, 1, format);
    return entry->id;
}

// Targets are let go before the textures are unloaded. The returned entry still carries the old
// texture ids, so the caller must overwrite them or delete it.
SurfaceEntry* ReleaseSurfaceTextures(int32_t id) {
    SurfaceState& s = State();
    SurfaceEntry* entry = GetSurface(id);
    if (!entry) return nullptr;
    // A surface that is still a target stops being one: its passes go to the window.
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (s.slots[slot] != id) continue;
        s.slots[slot] = kNoTarget;
        SetRenderTarget(slot, slot == 0 ? kWindowTargetId : kNoTarget, -1);
    }
    if (s.depth == id) s.depth = kNoTarget;
    const int32_t texture = entry->textureId;
    if (texture >= 0) {
        UnloadTexture(texture);
        if (entry->depthTextureId != -1) UnloadTexture(entry->depthTextureId);
        // The target's own depth texture goes with it, whether or not a record names it.
        FreeTextureGpu(texture | kDepthIdBit);
        EraseRenderTarget(texture);
        EraseRenderTarget(texture | kDepthIdBit);
    }
    return entry;
}

bool IsSurfaceInUse(int32_t id) {
    const SurfaceState& s = State();
    for (int32_t slot : s.slots)
        if (slot == id) return true;
    if (s.depth == id) return true;
    // A surface saved in the stack counts too, because a later reset would make it a target again.
    for (int32_t i = 0; i < s.count; ++i) {
        const SurfaceStackEntry& e = s.stack[size_t(i)];
        for (int32_t slot : e.slots)
            if (slot == id) return true;
        if (e.depth == id) return true;
    }
    return false;
}

bool SurfaceResize(int32_t id, int32_t width, int32_t height) {
    if (IsSurfaceInUse(id))
        RaiseError(
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
            "surface stack.");
    // Read before the release, because the format comes from the texture record and not from the
    // entry.
    const uint32_t format = SurfaceGetFormat(id);
    FlushBatch(true);
    SurfaceEntry* entry = ReleaseSurfaceTextures(id);
    if (!entry) return false;
    // If SurfaceCreate then refuses the size, the surface stays in the table in this state: no
    // textures and a size of 0 by 0.
    entry->textureId = -1;
    entry->depthTextureId = -1;
    entry->width = 0;
    entry->height = 0;
    ApplicationSurfaceState& app = GetApplicationSurfaceState();
    // The application surface reports 1 by 1, not 0, until SurfaceCreate stores the new size.
    if (id == app.surfaceId) {
        app.width = 1;
        app.height = 1;
    }
    return SurfaceCreate(width, height, id, format) != -1;
}

void SurfaceFree(int32_t id, bool force) {
    if (!force && id == ApplicationSurfaceId()) return;
    SurfaceEntry* entry = GetSurface(id);
    if (!entry) return;
    FlushBatch(true);
    // Finds the entry through the table, so it has to run before the entry is deleted and removed.
    ReleaseSurfaceTextures(id);
    delete entry;
    State().table.Remove(static_cast<uint32_t>(id));
}

uint32_t SurfaceGetFormat(int32_t id) {
    const SurfaceEntry* entry = GetSurface(id);
    if (!entry) return 0;
    const Texture* record = FindTexture(entry->textureId);
    return record && record->data ? record->data->format : 0;
}

int32_t SurfaceGetWidth(int32_t id) {
    if (id == ApplicationSurfaceId()) return GetApplicationSurfaceState().width;
    const SurfaceEntry* entry = GetSurface(id);
    return entry ? entry->width : -1;
}

int32_t SurfaceGetHeight(int32_t id) {
    if (id == ApplicationSurfaceId()) return GetApplicationSurfaceState().height;
    const SurfaceEntry* entry = GetSurface(id);
    return entry ? entry->height : -1;
}

int32_t SurfaceGetTexture(int32_t id) {
    const SurfaceEntry* entry = GetSurface(id);
    return entry ? entry->textureId : -1;
}

int32_t SurfaceGetDepthTexture(int32_t id) {
    const SurfaceEntry* entry = GetSurface(id);
    return entry ? entry->depthTextureId : -1;
}

bool SurfaceHasDepth(int32_t id) { return SurfaceGetDepthTexture(id) != -1; }

uint32_t SurfaceBytesPerPixel(int32_t id) {
    // Without this test an absent surface would be answered with the size of format 0.
    if (!GetSurface(id)) return 0;
    return TextureFormatBytesPerPixel(SurfaceGetFormat(id));
}

bool SurfaceSetTarget(int32_t slot, int32_t colourId, int32_t depthId) {
    SurfaceState& s = State();
    // The unsigned cast turns a negative slot into a huge number, so one comparison rejects both
    // ends.
    if (static_cast<uint32_t>(slot) > 3) return false;
    // For slots 1 to 3 a depth id is still checked for existence below, but is not used otherwise.
    const int32_t depth = slot == 0 && depthId == -1 ? colourId : depthId;
    const bool changed = colourId != s.slots[slot] || (slot == 0 && depth != s.depth);
    const SurfaceEntry* colour = GetSurface(colourId);
    // colour is dereferenced further down, so this relies on RaiseError not returning.
    if (!colour) RaiseError("Trying to set a surface target that does not exist.");
    const SurfaceEntry* depthSurface = nullptr;
    if (depth != -1) {
        depthSurface = GetSurface(depth);
        if (!depthSurface) RaiseError("Trying to use a depth buffer of a surface target that does not exist.");
    }
    if (!FindTexture(colour->textureId)) return false;
    // Applies to slots 1 to 3 as well, although they push nothing.
    if (s.count >= kSurfaceStackLimit)
        RaiseError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");

    // These slots need no entry of their own: each slot 0 push saves all four, and its reset puts
    // them back.
    if (slot != 0) {
        if (!changed) return true;
        s.slots[slot] = colourId;
        SetRenderTarget(slot, colour->textureId, -1);
        return true;
    }

    // Entries are reused after a reset, so each field is written again here, before the slots
    // change.
    SurfaceStackEntry& e = s.stack[size_t(s.count)];
    const ViewportRecord* viewport = GetViewport();
    // Fractions are dropped, so a viewport width of 100.7 comes back as 100.
    for (int32_t i = 0; i < 4; ++i) e.viewport[i] = TruncViewport(viewport->viewport[i]);
    CCameraManager* cameras = GetCameraManager();
    if (const CCamera* active = cameras->GetActiveCamera()) {
        e.viewRect[0] = active->viewX;
        e.viewRect[1] = active->viewY;
        e.viewRect[2] = active->viewWidth;
        e.viewRect[3] = active->viewHeight;
        e.viewRect[4] = active->angle;
        active->GetViewMatrix(e.view);
        active->GetProjection(e.projection);
        e.cameraId = active->GetId();
    } else {
        e.viewRect[0] = cameras->currentX;
        e.viewRect[1] = cameras->currentY;
        e.viewRect[2] = cameras->currentWidth;
        e.viewRect[3] = cameras->currentHeight;
        e.viewRect[4] = cameras->currentAngle;
        // Without a camera the renderer's own matrices are what drawing goes back to.
        GetMatrix(0, e.view.m);
        GetMatrix(1, e.projection.m);
        e.cameraId = -1;
    }
    std::memcpy(e.slots, s.slots, sizeof e.slots);
    e.depth = s.depth;
    s.count += 1;
    // Setting the same target again still counts as a push, so its matching reset has an entry to
    // remove.
    if (!changed) return true;

    // Must come before SetRenderTarget, so that what is saved is the old target.
    PushRenderTargets();
    SetRenderTarget(0, colour->textureId, depthSurface ? depthSurface->depthTextureId : -1);
    SetViewport(0, 0, float(colour->width), float(colour->height));
    SetDefaultCameraViewArea(0, 0, float(colour->width), float(colour->height), 0);
    s.slots[0] = colourId;
    s.depth = depth;
    return true;
}

bool SurfaceResetTarget() {
    SurfaceState& s = State();
    if (s.count <= 0) RaiseError("Unbalanced surface stack. You are trying to pop a surface that has not been set.");
    const SurfaceStackEntry& e = s.stack[size_t(s.count - 1)];
    // True when the reset would change no target. After setting surface 5 twice, the first reset
    // finds 5 both saved and current, and only drops the entry.
    const bool plain = std::memcmp(e.slots, s.slots, sizeof e.slots) == 0 && e.depth == s.depth;
    // On failure the count has not been lowered yet, so the entry remains on the stack.
    if (!plain && !PopRenderTargets()) return false;
    s.count -= 1;
    std::memcpy(s.slots, e.slots, sizeof s.slots);
    s.depth = e.depth;
    if (plain) return true;

    SetViewport(float(e.viewport[0]), float(e.viewport[1]), float(e.viewport[2]), float(e.viewport[3]));
    const int32_t defaultId = GetDefaultCameraId();
    // A camera that can no longer be found is treated like no camera at all.
    CCamera* saved = e.cameraId == -1 ? nullptr : GetCameraManager()->GetCamera(e.cameraId);
    if (saved) {
        SetActiveCamera(e.cameraId);
        saved->SetViewMatrix(e.view);
        saved->SetProjection(e.projection);
        saved->Apply();
    }
    // The default camera also gets its view area back, since SurfaceSetTarget replaced it with the
    // whole surface.
    if (!saved || e.cameraId == defaultId) {
        CCameraManager* cameras = GetCameraManager();
        SetCameraViewArea(e.viewRect[0], e.viewRect[1], e.viewRect[2], e.viewRect[3], e.viewRect[4],
                          cameras->GetActiveCamera());
        // The saved matrices go in once more after the view area is set, so they are the ones left
        // in effect.
        if (saved) {
            saved->SetViewMatrix(e.view);
            saved->SetProjection(e.projection);
            saved->Apply();
        } else {
            // No camera was active at the push: leave none active and give drawing back the
            // matrices it had, rather than a camera's untouched ones.
            SetActiveCamera(-1);
            SetMatrices(nullptr, e.view.m, e.projection.m);
        }
    }
    return true;
}

int32_t SurfaceGetTarget() { return State().slots[0]; }
int32_t SurfaceGetTargetDepth() { return State().depth; }
int32_t SurfaceGetTargetExt(int32_t slot) { return static_cast<uint32_t>(slot) < 4 ? State().slots[slot] : -1; }
int32_t GetSurfaceStackCount() { return State().count; }

bool IsSurfaceFormatSupported(int32_t format) {
    // Each set bit is an allowed format: shifting by 9 leaves a 1 in the lowest bit, by 11 a 0.
    // The bound rejects negative values and keeps the shift within 32 bits.
    return static_cast<uint32_t>(format) < 32 && ((0xF640u >> format) & 1u) != 0;
}

// Also affects existing surfaces at their next resize, because SurfaceResize makes its textures
// through SurfaceCreate.
void SetSurfaceDepthForNew(bool enabled) { State().depthForNew = enabled; }
bool GetSurfaceDepthForNew() { return State().depthForNew; }

void ResetSurfaces() {
    SurfaceState& s = State();
    s.count = 0;
    for (int32_t& slot : s.slots) slot = kNoTarget;
    s.depth = kNoTarget;
    SurfaceTable& t = s.table;
    for (int32_t i = 0; i < t.Capacity(); ++i) {
        // A zero hash marks an unused slot, whose value must not be read as an entry.
        if (t.SlotAt(i).hash == 0) continue;
        SurfaceEntry* entry = t.ValueAt(i);
        if (!entry) continue;
        const int32_t texture = entry->textureId;
        if (texture >= 0) {
            FreeTextureGpu(texture);
            FreeTextureGpu(texture | kDepthIdBit);
            EraseRenderTarget(texture);
            EraseRenderTarget(texture | kDepthIdBit);
        }
        delete entry;
    }
    // The table still holds pointers to the deleted entries until this call, so no lookup may
    // happen in between.
    t.FreeSlots();
    s.nextId = 0;
    s.depthForNew = true;
}

}  // namespace tw
