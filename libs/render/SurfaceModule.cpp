// The surface built-ins: the application surface's switches, creating, querying, targeting,
// reading back, saving, copying and drawing surfaces, and moving their pixels to and from buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "base/buffer/IBuffer.h"
#include "files/Files.h"
#include "render/Camera.h"
#include "render/Coordinates.h"
#include "render/DrawColour.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "modules/ModuleInits.h"
#include "render/SurfaceBuiltins.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Pi / 180. Script rotations are in degrees and the drawing calls take radians: 90 becomes about
// 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr BuiltinOptions kGlobal{};

// Null until SetSurfaceBufferLookup is called; until then the buffer built-ins that need a buffer
// raise an illegal index error.
SurfaceBufferLookup gBufferLookup = nullptr;

// ---- pixel formats ----

uint8_t UnitToByte(float v) {
    // Written as a negated comparison because every comparison with NaN is false, so v <= 0 would
    // let it through to the rounding.
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    // lround rounds halves away from zero, so 0.5 gives 127.5 and then 128. The two tests above
    // keep the result within 0..255, so the cast cannot cut it.
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// One pixel of the format as RGBA8.
void PixelToRGBA8(const uint8_t* p, uint32_t format, uint8_t* out) {
    // Channels a float format lacks keep these values, so a one-channel pixel ends with green and
    // blue 0 and alpha 255. Byte formats write out directly and return; float formats break out of
    // the switch to the conversion at the end.
    float f[4] = {0, 0, 0, 1};
    switch (format) {
        case kTextureFormatRGBA8: std::memcpy(out, p, 4); return;
        case kTextureFormatR8:
            out[0] = p[0];
            out[1] = out[2] = 0;
            out[3] = 255;
            return;
        case kTextureFormatRG8:
            out[0] = p[0];
            out[1] = p[1];
            out[2] = 0;
            out[3] = 255;
            return;
        case kTextureFormatR16Float: {
            uint16_t h;
            // Copied rather than cast, since p is a byte pointer with no promise of two-byte
            // alignment.
            std::memcpy(&h, p, 2);
            f[0] = HalfToFloat(h);
            break;
        }
        case kTextureFormatR32Float: std::memcpy(&f[0], p, 4); break;
        case kTextureFormatRGBA16Float:
            for (int i = 0; i < 4; ++i) {
                uint16_t h;
                std::memcpy(&h, p + 2 * i, 2);
                f[i] = HalfToFloat(h);
            }
            break;
        case kTextureFormatRGBA32Float: std::memcpy(f, p, 16); break;
        // A format not listed is passed through as four raw bytes.
        default: std::memcpy(out, p, 4); return;
    }
    for (int i = 0; i < 4; ++i) out[i] = UnitToByte(f[i]);
}

bool RectInside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height) {
    // The sums are 64-bit because script values can be near the 32-bit limit: x = 2147483647 with
    // w = 1 would overflow an int32_t. A rectangle without area counts as not inside.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && int64_t{x} + w <= width && int64_t{y} + h <= height;
}

// The rectangle in the surface's own format, sized by its bytes per pixel.
std::vector<uint8_t> ReadSurfaceRaw(const SurfaceEntry& s, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The rectangle is not checked here, so callers must pass one that lies on the surface:
    // ReadSurfaceRGBA8 tests it, CopyPart clips it and buffer_get_surface asks for the whole
    // surface. Rows in the result are packed, with no padding between them.
    const uint32_t bpp = TextureFormatBytesPerPixel(SurfaceGetFormat(s.id));
    std::vector<uint8_t> bytes(size_t(w) * size_t(h) * bpp, 0);
    // Without a device there is nothing to read: the pixels stay zero.
    if (FindGpuTexture(s.textureId)) ReadTexturePixels(s.textureId, bytes.data(), x, y, w, h);
    return bytes;
}

void RequireSurfaceTarget(int32_t id) {
    // Only existence is tested; the surface need not be a current target.
    if (!SurfaceExists(id)) RaiseError("Trying to set a surface target that does not exist.");
}

const SurfaceEntry& RequireDrawable(int32_t id) {
    // The dereference below relies on RaiseError not returning. The result refers to the surface's
    // own entry, so use it at once and do not keep it across calls that may create or free
    // surfaces.
    const SurfaceEntry* s = GetSurface(id);
    if (!s) RaiseError("Trying to use non-existing surface.");
    return *s;
}

// ---- the application surface ----

int32_t Impl_application_surface() {
    // The stored id can name a surface that does not exist, so it is checked at each read and
    // replaced by kNoApplicationSurface in that case.
    const int32_t id = GetApplicationSurfaceState().surfaceId;
    return SurfaceExists(id) ? id : kNoApplicationSurface;
}

void Impl_application_surface_enable(bool enable) {
    ApplicationSurfaceState& app = GetApplicationSurfaceState();
    // The size is recorded before the flag changes, and on each call made while the surface is
    // enabled, even one that enables it again.
    if (app.enabled) {
        app.initialWindowWidth = app.width;
        app.initialWindowHeight = app.height;
    }
    app.enabled = enable ? 1 : 0;
}

bool Impl_application_surface_is_enabled() { return GetApplicationSurfaceState().enabled != 0; }

void Impl_application_surface_draw_enable(bool enable) { GetApplicationSurfaceState().drawEnabled = enable ? 1 : 0; }

twval Impl_application_get_position() {
    int32_t rect[4];
    GetAppSurfaceDrawRect(rect[0], rect[1], rect[2], rect[3]);
    // Starts empty and grows by Push, so the script gets four numbers in the order
    // GetAppSurfaceDrawRect fills them.
    VXArray* array = VXArray::Create(0);
    for (int32_t v : rect) array->Push(BoxInt32(v));
    return BoxObject(array->GetWrapper());
}

// ---- creating, querying and freeing ----

bool Impl_surface_format_is_supported(int32_t format) { return IsSurfaceFormatSupported(format); }

int32_t Impl_surface_create(int32_t w, int32_t h, Optional<int32_t> format) {
    // A bad size raises an error, but an unsupported format only returns -1, so scripts that pass
    // a format have to test the result.
    if (w <= 0 || h <= 0)
        RaiseError("Can't create a surface with either a width or height with a value less than or equal to zero");
    const int32_t f = format.Or(int32_t(kTextureFormatRGBA8));
    if (!IsSurfaceFormatSupported(f)) return -1;
    return SurfaceCreate(w, h, -1, uint32_t(f));
}

// Registered so that the name resolves in scripts, but a call always raises.
void Impl_surface_create_ext(int32_t, int32_t, int32_t) { RaiseError("surface_create_ext() not supported!"); }

void Impl_surface_resize(int32_t id, int32_t w, int32_t h) {
    // The limits hold for both branches below, so a pending application surface size is already
    // within range when it is picked up.
    if (w < 1 || w > kMaxSurfaceSize || h < 1 || h > kMaxSurfaceSize) RaiseError("Invalid surface dimensions");
    ApplicationSurfaceState& app = GetApplicationSurfaceState();
    // The application surface is not resized here: the request is stored, and a second request
    // made before it is handled replaces the first. This branch comes before the existence test,
    // so the request is also accepted while that surface does not exist.
    if (id == app.surfaceId) {
        app.resizePending = 1;
        app.resizeWidth = w;
        app.resizeHeight = h;
        return;
    }
    if (!SurfaceExists(id)) RaiseError("Surface does not exist");
    SurfaceResize(id, w, h);
}

void Impl_surface_free(int32_t id) {
    // Negative ids, such as the -1 of a failed surface_create, are ignored without an error.
    if (id < 0) return;
    // A surface on the target stack must not be freed, since the stack would go on referring to
    // it.
    if (IsSurfaceInUse(id))
        RaiseError(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
            "stack.");
    SurfaceFree(id, false);
}

bool Impl_surface_exists(twval id) {
    // The argument is taken as a raw value so that undefined can answer false instead of going
    // through the integer conversion.
    if (id == kUndefined) return false;
    return SurfaceExists(ArgToInt32(id));
}

int32_t Impl_surface_get_width(int32_t id) { return SurfaceGetWidth(id); }
int32_t Impl_surface_get_height(int32_t id) { return SurfaceGetHeight(id); }
int32_t Impl_surface_get_format(int32_t id) { return int32_t(SurfaceGetFormat(id)); }
int32_t Impl_surface_get_texture(int32_t id) { return SurfaceGetTexture(id); }
int32_t Impl_surface_get_texture_depth(int32_t id) { return SurfaceGetDepthTexture(id); }
bool Impl_surface_has_depth(int32_t id) { return SurfaceHasDepth(id); }
void Impl_surface_depth_disable(bool disable) { SetSurfaceDepthForNew(!disable); }
bool Impl_surface_get_depth_disable() { return GetSurfaceDepthForNew(); }

// ---- targets ----

bool Impl_surface_set_target(int32_t id, Optional<int32_t> depth) { return SurfaceSetTarget(0, id, depth.Or(-1)); }
// Passes -1 for the depth surface, the same value surface_set_target uses when its depth argument
// is left out.
bool Impl_surface_set_target_ext(int32_t slot, int32_t id) { return SurfaceSetTarget(slot, id, -1); }
bool Impl_surface_reset_target() { return SurfaceResetTarget(); }
int32_t Impl_surface_get_target() { return SurfaceGetTarget(); }
int32_t Impl_surface_get_target_depth() { return SurfaceGetTargetDepth(); }
int32_t Impl_surface_get_target_ext(int32_t slot) { return SurfaceGetTargetExt(slot); }

// ---- pixels, files and copies ----

// The pixel as RGBA8, red in the low byte; 0 outside the surface.
int32_t Impl_surface_getpixel(int32_t id, int32_t x, int32_t y) {
    // Raises for a missing surface, so an empty result below can only mean that the pixel lies
    // outside.
    RequireSurfaceTarget(id);
    const std::vector<uint8_t> rgba = ReadSurfaceRGBA8(id, x, y, 1, 1);
    if (rgba.empty()) return 0;
    // Put together as unsigned, because shifting a high alpha into bit 31 of a signed int is not
    // portable. Opaque red is 0xFF0000FF, which the script receives as the negative number
    // -16776961.
    return int32_t(uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24);
}

// The file is written in the save area only; a name the resolver refuses writes nothing.
void SavePart(int32_t id, const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The file is opened only at the very end, after the path, the clipped rectangle and the
    // pixels are known to be usable, so a refused or empty save creates no file.
    const SurfaceEntry* s = GetSurface(id);
    if (!s) RaiseError("Trying to set a surface target that does not exist.");
    ResolvedPath path;
    LoadSave_ResolveSave(path, fileName);
    if (path.path.empty()) return;
    // The part of the rectangle that lies on the surface.
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    // For x = -10 and w = 50 on a surface 100 wide, left is 0 and right is 40: the part off the
    // surface is dropped, not shifted. The sum is 64-bit against overflow, and a negative w counts
    // as 0, which the next test then rejects.
    const int32_t right = int32_t(std::min<int64_t>(int64_t{x} + std::max(w, 0), s->width));
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t{y} + std::max(h, 0), s->height));
    if (right <= left || bottom <= top) return;
    const std::vector<uint8_t> rgba = ReadSurfaceRGBA8(id, left, top, right - left, bottom - top);
    if (rgba.empty()) return;
    SaveImagePNG(LoadSave_OpenResolved(path, "wb"), path.path.c_str(), rgba.data(), right - left, bottom - top);
}

void Impl_surface_save(int32_t id, const char* fileName) {
    // Looked up here for the size; SavePart looks it up again for itself.
    const SurfaceEntry* s = GetSurface(id);
    if (!s) RaiseError("Trying to set a surface target that does not exist.");
    SavePart(id, fileName, 0, 0, s->width, s->height);
}

void Impl_surface_save_part(int32_t id, const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h) {
    SavePart(id, fileName, x, y, w, h);
}

// Copies the source rectangle, clipped to both surfaces, to (x, y) of the destination. Pixels move
// as they are between formats of one size; into an RGBA8 surface any format is converted.
void CopyPart(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t left, int32_t top, int32_t w,
              int32_t h) {
    const SurfaceEntry* d = GetSurface(destination);
    const SurfaceEntry* s = GetSurface(source);
    if (!d || !s) RaiseError("Trying to set a surface target that does not exist.");
    // Clip against the source, then against the destination, moving the other corner along.
    int64_t sx = left, sy = top, dx = x, dy = y, cw = w, ch = h;
    // Clips one axis of one rectangle: a is its start, b the matching start in the other
    // rectangle. With a = -5, b = 10 and size = 20, a becomes 0, b 15 and size 15, so the
    // remaining pixels still land where they would have. The 64-bit values keep the sums of script
    // numbers from overflowing.
    auto clip = [](int64_t& a, int64_t& b, int64_t& size, int64_t limit) {
        if (a < 0) {
            b -= a;
            size += a;
            a = 0;
        }
        // Gives a negative size when the start lies beyond the limit; the empty test below catches
        // it.
        if (a + size > limit) size = limit - a;
    };
    clip(sx, dx, cw, s->width);
    clip(sy, dy, ch, s->height);
    // Cutting the destination's near edge moves the source start forward and shortens the size by
    // the same amount. The source's far edge stays put, so the source rectangle is still inside
    // after this second pass.
    clip(dx, sx, cw, d->width);
    clip(dy, sy, ch, d->height);
    const bool empty = cw <= 0 || ch <= 0;

    // An empty copy goes through the target and state calls too. They are undone in reverse order
    // at the end, so nothing may return between here and there.
    SurfaceSetTarget(0, destination, -1);
    PushSamplerStates();
    SetBlendEnable(destination != 0 ? 1 : 0);
    SetZWriteEnable(0);
    if (!empty) {
        const uint32_t sourceFormat = SurfaceGetFormat(source), destFormat = SurfaceGetFormat(destination);
        // Looked up again after the target change instead of using the entries found at the top,
        // so no pointer from before those calls is relied on.
        const SurfaceEntry* src = GetSurface(source);
        const SurfaceEntry* dst = GetSurface(destination);
        // Tested before the RGBA8 case, so the size decides: an R32Float surface copied into an
        // RGBA8 one has 4 bytes on both sides and its bits move unconverted. Pairs of different
        // sizes with a destination other than RGBA8 copy nothing.
        if (TextureFormatBytesPerPixel(sourceFormat) == TextureFormatBytesPerPixel(destFormat)) {
            // All the source bytes are in memory before the upload starts, so a surface can be
            // copied onto itself with overlapping rectangles.
            const std::vector<uint8_t> bytes = ReadSurfaceRaw(*src, int32_t(sx), int32_t(sy), int32_t(cw), int32_t(ch));
            UploadTextureRegion(dst->textureId, bytes.data(), int32_t(dx), int32_t(dy), int32_t(cw), int32_t(ch));
        } else if (destFormat == kTextureFormatRGBA8) {
            const std::vector<uint8_t> rgba =
                ReadSurfaceRGBA8(source, int32_t(sx), int32_t(sy), int32_t(cw), int32_t(ch));
            if (!rgba.empty())
                UploadTextureRegion(dst->textureId, rgba.data(), int32_t(dx), int32_t(dy), int32_t(cw), int32_t(ch));
        }
    }
    PopSamplerStates();
    SurfaceResetTarget();
}

void Impl_surface_copy(int32_t destination, int32_t x, int32_t y, int32_t source) {
    const SurfaceEntry* s = GetSurface(source);
    // Both are tested before s is dereferenced for its size; CopyPart repeats the lookup for its
    // other caller.
    if (!s || !SurfaceExists(destination)) RaiseError("Trying to set a surface target that does not exist.");
    CopyPart(destination, x, y, source, 0, 0, s->width, s->height);
}

void Impl_surface_copy_part(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t left, int32_t top,
                            int32_t w, int32_t h) {
    CopyPart(destination, x, y, source, left, top, w, h);
}

IBuffer* RequireBuffer(int32_t index) {
    // The buffers are reached through a function set from outside, so this module does not depend
    // on the one that owns them. A missing function and an unknown index end in the same error.
    IBuffer* buffer = gBufferLookup ? gBufferLookup(index) : nullptr;
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", index);
    return buffer;
}

const SurfaceEntry& RequireBufferSurface(int32_t id) {
    // As RequireDrawable, it depends on RaiseErrorF not returning, and the reference is for use
    // within the current call.
    const SurfaceEntry* s = GetSurface(id);
    if (!s) RaiseErrorF("surface does not exist %d", id);
    return *s;
}

// Writes the whole surface in its own format, so the space taken depends on it: 64 x 64 pixels
// take 16384 bytes in RGBA8 and four times that in RGBA32Float.
void Impl_buffer_get_surface(int32_t bufferIndex, int32_t surfaceId, int32_t offset) {
    IBuffer* buffer = RequireBuffer(bufferIndex);
    const SurfaceEntry& s = RequireBufferSurface(surfaceId);
    // Nothing is written before the buffer's start.
    if (offset < 0) return;
    // Sets the buffer's own position, and the writes below go on from it, so the position the
    // script had before is lost.
    buffer->Seek(kBufferSeekStart, offset);
    const uint32_t bpp = TextureFormatBytesPerPixel(SurfaceGetFormat(s.id));
    const std::vector<uint8_t> bytes = ReadSurfaceRaw(s, 0, 0, s.width, s.height);
    // Rows are packed in both the pixels and the buffer. An RGBA8 surface 64 wide has rows of 256
    // bytes, so row 3 starts at byte 768.
    const int32_t rowBytes = int32_t(uint32_t(s.width) * bpp);
    for (int32_t row = 0; row < s.height; ++row)
        buffer->WriteBlock(bytes.data() + size_t(row) * size_t(rowBytes), 1, rowBytes);
}

void Impl_buffer_set_surface(int32_t bufferIndex, int32_t surfaceId, int32_t offset) {
    IBuffer* buffer = RequireBuffer(bufferIndex);
    const SurfaceEntry& s = RequireBufferSurface(surfaceId);
    // The buffer must hold the whole surface in its own format, in the layout buffer_get_surface
    // writes. A 64 x 64 RGBA8 surface at offset 100 needs a buffer of at least 16484 bytes. The
    // product is 64-bit so that a large surface cannot wrap to a small number and pass the test.
    const int64_t bytes = int64_t{s.width} * s.height * TextureFormatBytesPerPixel(SurfaceGetFormat(s.id));
    // A buffer that is too short uploads nothing at all, not even the rows it has.
    if (offset < 0 || !buffer->data || int64_t{buffer->size} < int64_t{offset} + bytes) return;
    // Reads straight from the data, so unlike buffer_get_surface it leaves the buffer's position
    // alone.
    UploadTextureRegion(s.textureId, buffer->data + offset, 0, 0, s.width, s.height);
}

// Stands behind both the get and the set depth built-ins; it touches neither the buffer nor the
// surface.
bool Impl_buffer_surface_depth(int32_t, int32_t, int32_t) { return false; }

// ---- drawing ----

Texture* SurfaceTexture(const SurfaceEntry& s) { return FindTexture(s.textureId); }

void Impl_draw_surface(int32_t id, double x, double y) {
    const SurfaceEntry& s = RequireDrawable(id);
    // Drawn in white with a fixed alpha of 1, whereas the plain stretched, part and tiled forms
    // pass GetDrawAlpha().
    DrawTextureColour(SurfaceTexture(s), 0, 0, float(x), float(y), 1, 1, 0, 0xFFFFFFFFu, 1.0);
}

void Impl_draw_surface_ext(int32_t id, double x, double y, double xscale, double yscale, double rot, int32_t colour,
                           double alpha) {
    const SurfaceEntry& s = RequireDrawable(id);
    DrawTextureColour(SurfaceTexture(s), 0, 0, float(x), float(y), float(xscale), float(yscale),
                      float(rot) * kDegreesToRadians, uint32_t(colour), alpha);
}

void StretchedBody(int32_t id, double x, double y, double w, double h, uint32_t colour, double alpha) {
    // Comes before the size test, so a missing surface raises even when the requested size is
    // zero.
    const SurfaceEntry& s = RequireDrawable(id);
    // A surface without pixels cannot be stretched over anything.
    if (!(w > 0) || !(h > 0) || s.width <= 0 || s.height <= 0) return;
    // The target size is turned into a scale: a surface 100 wide drawn 200 wide gets 2. The test
    // above keeps both divisors above zero.
    DrawTextureColour(SurfaceTexture(s), 0, 0, float(x), float(y), float(w / s.width), float(h / s.height), 0, colour,
                      alpha);
}

void Impl_draw_surface_stretched(int32_t id, double x, double y, double w, double h) {
    StretchedBody(id, x, y, w, h, 0xFFFFFFu, GetDrawAlpha());
}

void Impl_draw_surface_stretched_ext(int32_t id, double x, double y, double w, double h, int32_t colour, double alpha) {
    StretchedBody(id, x, y, w, h, uint32_t(colour), alpha);
}

void Impl_draw_surface_part(int32_t id, double left, double top, double w, double h, double x, double y) {
    const SurfaceEntry& s = RequireDrawable(id);
    // The source rectangle is passed on as given; nothing is clipped to the surface here.
    DrawTexturePart(s.textureId, float(left), float(top), float(w), float(h), float(x), float(y), 1, 1, 0, 0xFFFFFFu,
                    GetDrawAlpha());
}

void Impl_draw_surface_part_ext(int32_t id, double left, double top, double w, double h, double x, double y,
                                double xscale, double yscale, int32_t colour, double alpha) {
    const SurfaceEntry& s = RequireDrawable(id);
    DrawTexturePart(s.textureId, float(left), float(top), float(w), float(h), float(x), float(y), float(xscale),
                    float(yscale), 0, uint32_t(colour), alpha);
}

void TiledBody(int32_t id, double x, double y, double xscale, double yscale, uint32_t colour, double alpha) {
    // Returns before the id is looked at, so without a current room even a missing surface raises
    // no error.
    if (!HasCurrentRoom()) return;
    const SurfaceEntry& s = RequireDrawable(id);
    int32_t roomWidth = 0, roomHeight = 0;
    // The tiles cover the room from (0, 0) to its full size, so the room size decides how far they
    // repeat.
    GetCurrentRoomSize(roomWidth, roomHeight);
    DrawTextureTiled(s.textureId, 0, 0, float(x), float(y), float(xscale), float(yscale), true, true, 0, 0,
                     float(roomWidth), float(roomHeight), colour, alpha);
}

void Impl_draw_surface_tiled(int32_t id, double x, double y) { TiledBody(id, x, y, 1, 1, 0xFFFFFFu, GetDrawAlpha()); }

void Impl_draw_surface_tiled_ext(int32_t id, double x, double y, double xscale, double yscale, int32_t colour,
                                 double alpha) {
    TiledBody(id, x, y, xscale, yscale, uint32_t(colour), alpha);
}

void Impl_draw_surface_general(int32_t id, double left, double top, double w, double h, double x, double y,
                               double xscale, double yscale, double rot, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                               double alpha) {
    const SurfaceEntry& s = RequireDrawable(id);
    // The four colours are passed in the order the script gave them, and only the rotation is
    // converted, from degrees to radians.
    DrawTexturePartGeneral(s.textureId, float(left), float(top), float(w), float(h), float(x), float(y), float(xscale),
                           float(yscale), float(rot) * kDegreesToRadians, uint32_t(c1), uint32_t(c2), uint32_t(c3),
                           uint32_t(c4), alpha);
}

}  // namespace

std::vector<uint8_t> ReadSurfaceRGBA8(int32_t surfaceId, int32_t x, int32_t y, int32_t width, int32_t height) {
    const SurfaceEntry* s = GetSurface(surfaceId);
    // An empty result stands for a missing surface as well as for a bad rectangle; callers that
    // must tell them apart test for the surface first. The test also protects ReadSurfaceRaw,
    // which takes the rectangle on trust.
    if (!s || !RectInside(x, y, width, height, s->width, s->height)) return {};
    const uint32_t format = SurfaceGetFormat(surfaceId);
    const uint32_t bpp = TextureFormatBytesPerPixel(format);
    std::vector<uint8_t> raw = ReadSurfaceRaw(*s, x, y, width, height);
    // The raw bytes are already in the wanted form, so the pixel loop is skipped.
    if (format == kTextureFormatRGBA8) return raw;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> rgba(pixels * 4);
    // Source and result have different strides: for RGBA16Float, pixel 10 is read at byte 80 and
    // written at byte 40.
    for (size_t i = 0; i < pixels; ++i) PixelToRGBA8(raw.data() + i * bpp, format, rgba.data() + i * 4);
    return rgba;
}

// Replaces the earlier function. Passing null makes the buffer built-ins that look up a buffer
// raise again.
void SetSurfaceBufferLookup(SurfaceBufferLookup lookup) { gBufferLookup = lookup; }

void SurfaceModuleInit() {
    // An accessor and not a constant, so each read runs Impl_application_surface and sees the
    // current id.
    DefineAccessorProperty(nullptr, InternAtom("application_surface"),
                           Builtin<Impl_application_surface, "application_surface">, nullptr, "application_surface", 0);
    DefineBuiltin<Impl_application_surface_enable, "application_surface_enable", "enable">(kGlobal);
    DefineBuiltin<Impl_application_surface_is_enabled, "application_surface_is_enabled">(kGlobal);
    DefineBuiltin<Impl_application_get_position, "application_get_position">(kGlobal);
    DefineBuiltin<Impl_application_surface_draw_enable, "application_surface_draw_enable", "enable">(kGlobal);
    DefineBuiltin<Impl_surface_format_is_supported, "surface_format_is_supported", "format">(kGlobal);
    // The length is 2 although three parameters are named, because format is Optional.
    // surface_set_target below has length 1 for the same reason.
    DefineBuiltin<Impl_surface_create, "surface_create", "w", "h", "format">({.length = 2});
    DefineBuiltin<Impl_surface_create_ext, "surface_create_ext", "stage", "w", "h">(kGlobal);
    DefineBuiltin<Impl_surface_resize, "surface_resize", "surface_id", "w", "h">(kGlobal);
    DefineBuiltin<Impl_surface_free, "surface_free", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_exists, "surface_exists", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_width, "surface_get_width", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_height, "surface_get_height", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_format, "surface_get_format", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_texture, "surface_get_texture", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_texture_depth, "surface_get_texture_depth", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_get_target, "surface_get_target">(kGlobal);
    DefineBuiltin<Impl_surface_get_target_depth, "surface_get_target_depth">(kGlobal);
    DefineBuiltin<Impl_surface_get_target_ext, "surface_get_target_ext", "stage">(kGlobal);
    DefineBuiltin<Impl_surface_set_target, "surface_set_target", "surface_id", "depth_id">({.length = 1});
    DefineBuiltin<Impl_surface_set_target_ext, "surface_set_target_ext", "stage", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_reset_target, "surface_reset_target">(kGlobal);
    DefineBuiltin<Impl_surface_depth_disable, "surface_depth_disable", "disable">(kGlobal);
    DefineBuiltin<Impl_surface_get_depth_disable, "surface_get_depth_disable">(kGlobal);
    DefineBuiltin<Impl_surface_has_depth, "surface_has_depth", "surface_id">(kGlobal);
    DefineBuiltin<Impl_surface_getpixel, "surface_getpixel", "surface_id", "x", "y">(kGlobal);
    // Shares the implementation of surface_getpixel, so it too returns a packed RGBA8 number, even
    // for float surfaces.
    DefineBuiltin<Impl_surface_getpixel, "surface_getpixel_ext", "surface_id", "x", "y">(kGlobal);
    DefineBuiltin<Impl_surface_save, "surface_save", "surface_id", "filename">(kGlobal);
    DefineBuiltin<Impl_surface_save_part, "surface_save_part", "surface_id", "filename", "x", "y", "w", "h">(kGlobal);
    DefineBuiltin<Impl_surface_copy, "surface_copy", "destination", "x", "y", "source">(kGlobal);
    DefineBuiltin<Impl_surface_copy_part, "surface_copy_part", "destination", "x", "y", "source", "xs", "ys", "ws",
                  "hs">(kGlobal);
    DefineBuiltin<Impl_draw_surface, "draw_surface", "id", "x", "y">(kGlobal);
    DefineBuiltin<Impl_draw_surface_ext, "draw_surface_ext", "id", "x", "y", "xscale", "yscale", "rot", "col", "alpha">(
        kGlobal);
    DefineBuiltin<Impl_draw_surface_stretched, "draw_surface_stretched", "id", "x", "y", "w", "h">(kGlobal);
    DefineBuiltin<Impl_draw_surface_stretched_ext, "draw_surface_stretched_ext", "id", "x", "y", "w", "h", "col",
                  "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_surface_part, "draw_surface_part", "id", "left", "top", "w", "h", "x", "y">(kGlobal);
    DefineBuiltin<Impl_draw_surface_part_ext, "draw_surface_part_ext", "id", "left", "top", "w", "h", "x", "y",
                  "xscale", "yscale", "col", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_surface_tiled, "draw_surface_tiled", "id", "x", "y">(kGlobal);
    DefineBuiltin<Impl_draw_surface_tiled_ext, "draw_surface_tiled_ext", "id", "x", "y", "xscale", "yscale", "col",
                  "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_surface_general, "draw_surface_general", "id", "left", "top", "w", "h", "x", "y", "xscale",
                  "yscale", "rot", "col1", "col2", "col3", "col4", "alpha">(kGlobal);
    DefineBuiltin<Impl_buffer_get_surface, "buffer_get_surface", "bufferId", "surfaceId", "offset">(kGlobal);
    DefineBuiltin<Impl_buffer_set_surface, "buffer_set_surface", "bufferId", "surfaceId", "offset">(kGlobal);
    // Both depth names are bound to the one function that returns false.
    DefineBuiltin<Impl_buffer_surface_depth, "buffer_get_surface_depth", "bufferId", "surfaceId", "offset">(kGlobal);
    DefineBuiltin<Impl_buffer_surface_depth, "buffer_set_surface_depth", "bufferId", "surfaceId", "offset">(kGlobal);
}

}  // namespace tw
