// Surfaces: render targets that scripts create, draw into, draw onto other targets, read back, copy
// and save. The surface table, the four target slots with the depth target, and the surface stack
// that saves the viewport and camera view around every change of slot 0's target.
//
// The application surface is an ordinary surface whose id lives in ViewPorts.h's state; room
// drawing creates, resizes and frees it through these operations (SurfaceFree with force).
//
// Operations that scripts reach raise their script errors themselves (SurfaceSetTarget,
// SurfaceResetTarget, SurfaceResize); the others only answer.
#pragma once

#include <cstdint>

namespace tw {

struct SurfaceEntry {
    int32_t id = -1;
    int32_t textureId = -1;       // colour texture and render target; -1 while being re-created
    int32_t depthTextureId = -1;  // textureId | 0x7F000000 when the surface has a depth texture
    int32_t width = 0;
    int32_t height = 0;
};

// The largest side a surface may have: the device's largest texture.
constexpr int32_t kMaxSurfaceSize = 8192;
// Entries the stack holds at most (a push is refused while it holds this many).
constexpr int32_t kSurfaceStackLimit = 17;

SurfaceEntry* GetSurface(int32_t id);
bool SurfaceExists(int32_t id);
// A new surface (id -1) or new textures for an existing entry (its id); -1 for an id given that
// names no entry, a size outside 1..kMaxSurfaceSize or a format that cannot be a target.
int32_t SurfaceCreate(int32_t width, int32_t height, int32_t id, uint32_t format);
// Re-creates the surface at the size, keeping its id and format. Raises the in-use error while it
// is a target; false for an id that names no surface.
bool SurfaceResize(int32_t id, int32_t width, int32_t height);
// Frees the surface and its textures; without force the application surface is left alone.
void SurfaceFree(int32_t id, bool force);
// Resets the target when the surface is one, unloads its colour and depth textures and erases its
// render target. The entry, or null.
SurfaceEntry* ReleaseSurfaceTextures(int32_t id);
// True when the id is a current slot or depth surface, or recorded as one in a stack entry.
bool IsSurfaceInUse(int32_t id);
uint32_t SurfaceGetFormat(int32_t id);  // 0 without a texture record
int32_t SurfaceGetWidth(int32_t id);    // the application surface's size for its id; -1 when absent
int32_t SurfaceGetHeight(int32_t id);
int32_t SurfaceGetTexture(int32_t id);       // -1 when absent
int32_t SurfaceGetDepthTexture(int32_t id);  // -1 when absent or without depth
bool SurfaceHasDepth(int32_t id);
// Bytes per pixel of the surface's format when copied to or from memory (0 when absent).
uint32_t SurfaceBytesPerPixel(int32_t id);

// Slot 0 pushes a stack entry and, when the target changes, the render core's targets, the
// viewport and the default camera's view of the whole surface; slots 1..3 only set their target.
// A depth id of -1 on slot 0 means the colour surface's own. Raises for a colour or depth id that
// names no surface and for a full stack; false for a slot above 3 or a surface without texture.
bool SurfaceSetTarget(int32_t slot, int32_t colourId, int32_t depthId);
// Pops the stack, restoring targets, viewport and camera. Raises on an empty stack.
bool SurfaceResetTarget();
int32_t SurfaceGetTarget();
int32_t SurfaceGetTargetDepth();
int32_t SurfaceGetTargetExt(int32_t slot);  // -1 outside 0..3
int32_t GetSurfaceStackCount();

// Formats a new surface may have: 6, 9, 10, 12, 13, 14 and 15.
bool IsSurfaceFormatSupported(int32_t format);

// Whether new surfaces get a depth texture (true at start).
void SetSurfaceDepthForNew(bool enabled);
bool GetSurfaceDepthForNew();

// Frees every surface, empties the stack and the slots and restores the start-up settings (exit,
// tests).
void ResetSurfaces();

}  // namespace tw
