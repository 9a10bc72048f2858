// Drawing one frame of a vector sprite into the batch: display objects in order, clipping layers
// through the stencil buffer, and, with the vector anti-aliasing switch on, a strip along every
// outline that fades to transparent over SWFAntiAliasLevel screen pixels. Vertices go straight into
// batch memory; the work buffers and the clip stack are process-wide and never grow per draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/DrawSwitches.h"
#include "render/RenderState.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"
#include "sprites/SpriteDraw.h"

namespace tw {

namespace {

// Equal to the number of values a 16-bit index can take, so an index from the triangle or edge
// lists cannot point outside a work buffer.
constexpr uint32_t kVdMaxVertices = 65536;
constexpr float kVdDegreesToRadians = 0.017453292f;
// One twip is 0.05 pixel. Multiplying by this takes twips to pixels, and dividing takes pixels to
// twips: an origin of 16 pixels becomes 320.
constexpr float kVdPixelsToTwips = 0.05f;
// Script constants of the stencil state.
constexpr int32_t kVdCmpAlways = 8, kVdCmpEqual = 3;
constexpr int32_t kVdStencilKeep = 1, kVdStencilIncr = 7, kVdStencilDecr = 8;

// Transformed vertices and their strip vertices, fill and line; reused by every draw.
struct VdWorkBuffers {
    // Each array holds x, y pairs and takes 512 KB, 2 MB for the four, which is too much to put on
    // the stack.
    float fill[kVdMaxVertices * 2];
    float fillStrip[kVdMaxVertices * 2];
    float line[kVdMaxVertices * 2];
    float lineStrip[kVdMaxVertices * 2];
};

// Allocated on the first draw and kept for the life of the process. Each mesh overwrites what the
// last one left, so its vertices must be emitted before the next is transformed, and two draws
// must not run at once.
VdWorkBuffers& VdWork() {
    static VdWorkBuffers* buffers = new VdWorkBuffers;
    return *buffers;
}

// The clipping layers in force, bottom first: grown to the largest frame once, then reused.
std::vector<const SWFDisplayObject*>& VdClipStack() {
    // The pointers refer to objects of the frame being drawn. DrawFrame clears the stack before
    // use, so none is followed once its sprite may have gone.
    static auto* stack = new std::vector<const SWFDisplayObject*>;
    return *stack;
}

// Matrices here act on row vectors, so the translation sits in elements 12 and 13, and the left
// matrix of a product is applied first.
void VdTranslation(Matrix4& m, float x, float y) {
    Matrix_Identity(m);
    m.m[12] = x;
    m.m[13] = y;
}

void VdScale(Matrix4& m, float x, float y) {
    Matrix_Identity(m);
    m.m[0] = x;
    m.m[5] = y;
}

// The 32768-twip gradient square centred on 0 onto 0..1.
const Matrix4& VdGradientUnit() {
    static const Matrix4 unit = [] {
        Matrix4 m;
        // The scale is applied before the offset: -16384 becomes -0.5 and then 0, while 16384
        // becomes 0.5 and then 1.
        VdScale(m, 1.0f / 32768.0f, 1.0f / 32768.0f);
        m.m[12] = 0.5f;
        m.m[13] = 0.5f;
        return m;
    }();
    return unit;
}

uint32_t VdByteClamp(int64_t v) { return v >= 255 ? 255u : static_cast<uint32_t>(v & 0xFF); }

// Lane 0 is the lowest byte and lane 3 is alpha, the same order as the C and D arrays built in
// DrawFrame.
uint32_t VdLane(uint32_t colour, int k) { return (colour >> (8 * k)) & 0xFF; }

// The inner colour goes on the outline and the triangles, the outer one on the far side of an
// anti-aliasing strip, and the GPU blends between them to make the fade.
struct VdColours {
    uint32_t inner, outer;
};

// Solid fills and lines: the shape's colour scaled by the draw colour, then the transform.
VdColours VdSolidColours(uint32_t c, const int32_t C[4], const int32_t D[4], const SWFColourTransform& t) {
    VdColours out{0, 0};
    for (int k = 0; k < 4; ++k) {
        // Adding 1 to a factor before the shift by 8 makes 255 an exact identity: 255 + 1 = 256. A
        // shape byte of 200 with a draw byte of 127 gives 200 * 128 >> 8 = 100, which a multiplier
        // of 255 leaves at 100.
        const int64_t ck = VdLane(c, k), m = (t.mul[k] & 0xFF) + 1;
        const int64_t inner = (((ck * (C[k] + 1)) >> 8) * m >> 8) + t.add[k];
        // The alpha entry of D is 0, so for lane 3 the product is at most 255 * 1 >> 8 = 0. The
        // outer edge is thus transparent unless the transform's outerAdd puts alpha back.
        const int64_t outer = (((ck * (D[k] + 1)) >> 8) * m >> 8) + t.outerAdd[k];
        out.inner |= VdByteClamp(inner) << (8 * k);
        out.outer |= VdByteClamp(outer) << (8 * k);
    }
    return out;
}

// Bitmap and gradient fills: the draw colour through the transform.
VdColours VdTexturedColours(const int32_t C[4], const int32_t D[4], const SWFColourTransform& t) {
    VdColours out{0, 0};
    for (int k = 0; k < 4; ++k) {
        // No shape colour takes part here because the texture supplies it when the piece is
        // sampled; otherwise the scaling is that of the solid case.
        const int64_t m = (t.mul[k] & 0xFF) + 1;
        out.inner |= VdByteClamp(((C[k] * m) >> 8) + t.add[k]) << (8 * k);
        out.outer |= VdByteClamp(((D[k] * m) >> 8) + t.outerAdd[k]) << (8 * k);
    }
    return out;
}

// Applies just the 2D affine part of the matrix. The output must have room for count pairs, so
// callers limit the count to kVdMaxVertices first.
void VdTransform(const Matrix4& M, const float* in, uint32_t count, float* out) {
    const float* m = M.m;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = x * m[0] + y * m[4] + m[12];
        out[2 * i + 1] = x * m[1] + y * m[5] + m[13];
    }
}

// Strip vertex i: transformed vertex i pushed out along its extrusion, w local units long.
void VdExtrude(const Matrix4& M, const float* transformed, const float* extrusions, uint32_t count, float w,
               float* out) {
    const float* m = M.m;
    // An extrusion is a direction, so it goes through the matrix without the translation, which
    // the transformed vertex already includes. The transform of the same mesh must therefore have
    // filled its buffer before this runs.
    for (uint32_t i = 0; i < count; ++i) {
        const float nx = extrusions[2 * i], ny = extrusions[2 * i + 1];
        out[2 * i] = transformed[2 * i] + w * (nx * m[0] + ny * m[4]);
        out[2 * i + 1] = transformed[2 * i + 1] + w * (nx * m[1] + ny * m[5]);
    }
}

// What one piece (a fill or the line part of a mesh) is drawn with.
struct VdPiece {
    int32_t texture;            // GPU id
    VdColours colours;
    bool mapped;                // texture coordinates from `uv` applied to local positions
    Matrix4 uv;
    float su, sv;               // the fixed coordinates of unmapped pieces
};

// Strips (six vertices per anti-aliasing edge), then the triangles, each list in allocations that
// fit one batch.
void VdEmit(const VdPiece& piece, const float* transformed, const float* strip, const float* local,
            const float* extrusions, float w, const std::vector<uint16_t>& edges, bool withStrips,
            const std::vector<uint16_t>& triangles) {
    // One depth is read for the whole piece, so strips and triangles lie at the same depth.
    const float z = GetDrawDepth();
    const float* U = piece.uv.m;
    auto put = [&](uint8_t*& out, const float* at, uint32_t i, bool outer) {
        float u = piece.su, v = piece.sv;
        if (piece.mapped) {
            // The texture position is moved by the same extrusion as the outer vertex, so the
            // image carries on across the strip without stretching. Unmapped pieces do not read
            // these arrays, which lets the line part pass null for both.
            float lx = local[2 * i], ly = local[2 * i + 1];
            if (outer) {
                lx += w * extrusions[2 * i];
                ly += w * extrusions[2 * i + 1];
            }
            u = lx * U[0] + ly * U[4] + U[12];
            v = lx * U[1] + ly * U[5] + U[13];
        }
        StoreDefaultVertex(out, at[2 * i], at[2 * i + 1], z, u, v, outer ? piece.colours.outer : piece.colours.inner);
        out += kDefaultVertexStride;
    };
    if (withStrips) {
        const size_t count = edges.size() / 2;
        // Working in whole edges keeps the six vertices of an edge in one allocation, so no strip
        // triangle is split between batches.
        const size_t perCall = GetMaxBatchVertices() / 6;
        for (size_t first = 0; first < count; first += perCall) {
            const size_t n = std::min(perCall, count - first);
            auto* out = static_cast<uint8_t*>(AllocVertices(kPrimTriangleList, piece.texture, uint32_t(n * 6)));
            // A failed allocation drops the rest of the piece, its triangles included.
            if (!out) return;
            for (size_t e = first; e < first + n; ++e) {
                const uint32_t a = edges[2 * e], b = edges[2 * e + 1];
                // Two triangles fill the quad between the edge a-b and its pushed out copy: a, b,
                // outer a, then outer a, b, outer b.
                put(out, transformed, a, false);
                put(out, transformed, b, false);
                put(out, strip, a, true);
                put(out, strip, a, true);
                put(out, transformed, b, false);
                put(out, strip, b, true);
            }
        }
    }
    const size_t count = triangles.size() / 3;
    // Rounds down to whole triangles: a limit of 1000 vertices would give 333 triangles, 999
    // vertices, per allocation.
    const size_t perCall = GetMaxBatchVertices() / 3;
    for (size_t first = 0; first < count; first += perCall) {
        const size_t n = std::min(perCall, count - first);
        auto* out = static_cast<uint8_t*>(AllocVertices(kPrimTriangleList, piece.texture, uint32_t(n * 3)));
        if (!out) return;
        for (size_t i = first * 3; i < (first + n) * 3; ++i) put(out, transformed, triangles[i], false);
    }
}

// A texture of this sprite's data, its pixels sent to the GPU on first use (the device may not
// exist yet when the game file is read).
Texture* VdOwnTexture(int32_t id) {
    // A negative id means that there is no texture, which callers treat as a fill to skip.
    if (id < 0) return nullptr;
    Texture* t = FindTexture(id);
    if (t && t->data && !t->placeholder && !(t->data->flags & kTextureDataReady)) UploadTextureImage(id, true);
    return GetTexture(id);
}

// A page entry's texture when it is resident (its load is requested otherwise).
Texture* VdPageTexture(const TexturePageEntry* entry) {
    Texture* t = nullptr;
    // Null stands both for a missing entry and for a page still to be loaded. VdTexturedFill needs
    // to tell them apart, so it checks the entry itself before calling.
    if (!entry || !EnsureTextureResident(entry->texture, false, true, false, true, &t)) return nullptr;
    return GetTexture(entry->texture);
}

// Falls back to 1 because callers divide by the result.
float VdPixelWidth(const Texture* t) { return t && t->data && t->data->width ? float(t->data->width) : 1.0f; }
float VdPixelHeight(const Texture* t) { return t && t->data && t->data->height ? float(t->data->height) : 1.0f; }

// Solid pieces have no image of their own, so all their vertices sample the single point su, sv of
// this texture.
struct VdShared {
    bool shared = false;
    int32_t texture = -1;       // GPU id of solid pieces
    float su = 0, sv = 0;
};

// Skipped leaves out the fill but still lets the mesh's lines draw. StopSubShape, used when a page
// is not resident, also gives up those lines and the remaining meshes of the sub-shape.
enum class VdFillResult { Drawn, Skipped, StopSubShape };

// A bitmap or gradient fill's texture, coordinate matrix and address mode.
VdFillResult VdTexturedFill(const SWFData& data, const SWFFill& fill, VdPiece& piece) {
    const std::vector<const TexturePageEntry*>& entries = data.sprite->frames;
    // The fill's matrix is copied because each step below appends to it. The finished matrix takes
    // local shape positions straight to texture coordinates.
    Matrix4 m = fill.matrix, step;
    Texture* texture = nullptr;
    int32_t address = 1;
    if (fill.kind == kSWFFillBitmap) {
        if (fill.bitmapItem < 0 || size_t(fill.bitmapItem) >= data.items.size()) return VdFillResult::Skipped;
        const SWFItem& bitmap = data.items[size_t(fill.bitmapItem)];
        if (bitmap.kind != kSWFItemBitmap) return VdFillResult::Skipped;
        // A negative page entry means the bitmap has a texture of its own; otherwise the index
        // picks one of the sprite's page entries.
        if (bitmap.pageEntry < 0) {
            texture = VdOwnTexture(bitmap.textureId);
            if (!texture) return VdFillResult::Skipped;
            VdScale(step, 1.0f / VdPixelWidth(texture), 1.0f / VdPixelHeight(texture));
            Matrix_Multiply(m, step);
        } else {
            if (size_t(bitmap.pageEntry) >= entries.size() || !entries[size_t(bitmap.pageEntry)])
                return VdFillResult::Skipped;
            const TexturePageEntry& e = *entries[size_t(bitmap.pageEntry)];
            texture = VdPageTexture(&e);
            if (!texture) return VdFillResult::StopSubShape;
            // The entry may be stored at another size than the original bitmap. With an original
            // width of 200 stored as 100 at x 50, sx is 0.5: the offset is 50 / 0.5 = 100, and
            // scaling by 0.5 puts original pixel 0 at 50 and pixel 200 at 150 on the page.
            const float sx = e.original_width ? float(e.w) / float(e.original_width) : 1.0f;
            const float sy = e.original_height ? float(e.h) / float(e.original_height) : 1.0f;
            VdTranslation(step, float(e.x) / sx, float(e.y) / sy);
            Matrix_Multiply(m, step);
            VdScale(step, sx / VdPixelWidth(texture), sy / VdPixelHeight(texture));
            Matrix_Multiply(m, step);
        }
        address = (fill.bitmapMode == 0 || fill.bitmapMode == 2) ? 0 : 1;
    } else {
        Matrix_Multiply(m, VdGradientUnit());
        if (fill.pageEntry < 0) {
            texture = VdOwnTexture(fill.textureId);
            if (!texture) return VdFillResult::Skipped;
        } else {
            if (size_t(fill.pageEntry) >= entries.size() || !entries[size_t(fill.pageEntry)])
                return VdFillResult::Skipped;
            const TexturePageEntry& e = *entries[size_t(fill.pageEntry)];
            texture = VdPageTexture(&e);
            if (!texture) return VdFillResult::StopSubShape;
            const float tw = VdPixelWidth(texture), th = VdPixelHeight(texture);
            // The gradient spans the width less one, so its far end stays inside the entry: one
            // 256 wide at x 10 runs from 10 to 265, where the full width would reach 266, the
            // neighbour's first texel.
            VdScale(step, float(e.w - 1) / tw, float(e.h - 1) / th);
            Matrix_Multiply(m, step);
            VdTranslation(step, float(e.x) / tw, float(e.y) / th);
            Matrix_Multiply(m, step);
        }
    }
    // Reached once nothing can fail any more, so a skipped fill leaves the sampler as it was. The
    // modes stay set for later pieces until DrawFrame restores the saved ones.
    SetSamplerAddressU(0, address);
    SetSamplerAddressV(0, address);
    piece.texture = GetTextureId(texture);
    piece.mapped = true;
    piece.uv = m;
    return VdFillResult::Drawn;
}

// C and D point at arrays local to DrawFrame, so a context must not outlive that call. C is the
// draw colour by lane and D the same colour with zero alpha.
struct VdDrawContext {
    const int32_t* C;
    const int32_t* D;
    VdShared shared;
};

void VdDrawShape(const SWFData& data, const SWFItem& shape, const Matrix4& M, float w, bool aa,
                 const SWFColourTransform& transform, const VdDrawContext& cx) {
    VdWorkBuffers& work = VdWork();
    for (const SWFSubShape& sub : shape.subShapes) {
        for (const SWFMesh& mesh : sub.meshes) {
            // A mesh's fill is emitted before its lines, so the outline lies on top.
            if (mesh.fillIndex >= 0 && !mesh.fillTriangles.empty()) {
                const uint32_t vertices = mesh.FillVertexCount();
                if (vertices > kVdMaxVertices) {
                    log::Write(log::kDetail, "SWF subshape has too many verts!!\n");
                    // Moves on to the next mesh, so the lines of this one are left out along with
                    // its fill.
                    continue;
                }
                VdTransform(M, mesh.fillVertices.data(), vertices, work.fill);
                const uint32_t extrusions = static_cast<uint32_t>(mesh.fillExtrusions.size() / 2);
                // Strips need both the extrusions and the list of outline edges; with either
                // missing the fill is drawn with hard edges.
                const bool strips = aa && extrusions > 0 && !mesh.fillAAEdges.empty();
                if (aa && extrusions > 0) {
                    if (extrusions > kVdMaxVertices) {
                        log::Write(log::kDetail, "SWF subshape has too many aa verts!!\n");
                        continue;
                    }
                    VdExtrude(M, work.fill, mesh.fillExtrusions.data(), extrusions, w, work.fillStrip);
                }
                const SWFFill* fill =
                    size_t(mesh.fillIndex) < sub.fills.size() ? &sub.fills[size_t(mesh.fillIndex)] : nullptr;
                // A fill index outside the list, or a fill of kind 0, draws nothing, but the
                // mesh's lines below are still handled.
                if (fill && fill->kind != 0) {
                    VdPiece piece{};
                    VdFillResult result = VdFillResult::Drawn;
                    if (fill->kind == kSWFFillSolid) {
                        piece.texture = cx.shared.texture;
                        piece.colours = VdSolidColours(fill->colour, cx.C, cx.D, transform);
                        piece.su = cx.shared.su;
                        piece.sv = cx.shared.sv;
                    } else {
                        result = VdTexturedFill(data, *fill, piece);
                        piece.colours = VdTexturedColours(cx.C, cx.D, transform);
                    }
                    // Leaves the mesh loop, not just this fill; drawing goes on with the next
                    // sub-shape.
                    if (result == VdFillResult::StopSubShape) break;
                    if (result == VdFillResult::Drawn)
                        VdEmit(piece, work.fill, work.fillStrip, mesh.fillVertices.data(),
                               mesh.fillExtrusions.data(), w, mesh.fillAAEdges, strips, mesh.fillTriangles);
                }
            }
            if (mesh.lineIndex >= 0 && size_t(mesh.lineIndex) < sub.lineColours.size() &&
                !mesh.lineTriangles.empty()) {
                // Lines are cut to the limit where fills are skipped. Nothing reachable is lost,
                // as the 16-bit indices cannot name a vertex past the first 65536.
                const uint32_t vertices = std::min(mesh.LineVertexCount(), kVdMaxVertices);
                VdTransform(M, mesh.lineVertices.data(), vertices, work.line);
                const uint32_t extrusions =
                    std::min(static_cast<uint32_t>(mesh.lineExtrusions.size() / 2), kVdMaxVertices);
                const bool strips = aa && extrusions > 0 && !mesh.lineAAEdges.empty();
                if (strips) VdExtrude(M, work.line, mesh.lineExtrusions.data(), extrusions, w, work.lineStrip);
                // Zero initialisation leaves mapped false, so the piece uses the fixed coordinates
                // and the null arrays passed below are not read.
                VdPiece piece{};
                piece.texture = cx.shared.texture;
                piece.colours = VdSolidColours(sub.lineColours[size_t(mesh.lineIndex)], cx.C, cx.D, transform);
                piece.su = cx.shared.su;
                piece.sv = cx.shared.sv;
                VdEmit(piece, work.line, work.lineStrip, nullptr, nullptr, w, mesh.lineAAEdges, strips,
                       mesh.lineTriangles);
            }
        }
    }
}

// The local length of SWFAntiAliasLevel screen pixels under M and the current matrices.
float VdAntiAliasWidth(const Matrix4& M) {
    // The product takes a local position through the shape, world, view and projection matrices in
    // that order, so the width follows the sprite's scale and the camera's zoom.
    Matrix4 P = M, step;
    GetMatrix(kMatrixWorld, step.m);
    Matrix_Multiply(P, step);
    GetMatrix(kMatrixView, step.m);
    Matrix_Multiply(P, step);
    GetMatrix(kMatrixProjection, step.m);
    Matrix_Multiply(P, step);
    const float z = GetDrawDepth();
    auto project = [&](float x, float y, float& ox, float& oy) {
        const float* p = P.m;
        const float px = x * p[0] + y * p[4] + z * p[8] + p[12];
        const float py = x * p[1] + y * p[5] + z * p[9] + p[13];
        const float pw = x * p[3] + y * p[7] + z * p[11] + p[15];
        ox = px / pw;
        oy = py / pw;
    };
    float ox, oy, ax, ay, bx, by;
    // Projecting the origin and one unit along each axis shows how far a local unit reaches on
    // screen.
    project(0, 0, ox, oy);
    project(1, 0, ax, ay);
    project(0, 1, bx, by);
    // Projected units to pixels: the viewport's width and height.
    const ViewportRecord* vp = GetViewport();
    const float dx = vp->viewport[2], dy = vp->viewport[3];
    auto length = [&](float x, float y) {
        const float sq = (x * dx) * (x * dx) + (y * dy) * (y * dy);
        return sq > 0 ? std::sqrt(sq) : 0.0f;
    };
    // Projected coordinates run from -1 to 1, two units across the viewport, hence the half. The
    // longer axis is taken, so under uneven scaling the strip does not exceed the wanted width
    // along either axis.
    const float R = 0.5f * std::max(length(ax - ox, ay - oy), length(bx - ox, by - oy));
    // At scale 1 a twip covers 0.05 pixel, so R is 0.05 and a level of 1 gives a width of 20 local
    // units. A shape flattened to nothing has R 0 and uses 1 in place of the division.
    return (R > 0 ? 1.0f / R : 1.0f) * GetVectorAntiAliasLevel();
}

void VdDrawDisplayObject(const SWFData& data, const SWFDisplayObject& o, const Matrix4& frame, bool aa,
                         const VdDrawContext& cx) {
    // An object that is hidden or names no item draws nothing. For a clipping layer this means
    // that no stencil counts are added, yet it still takes its place on the stack.
    if (o.drawFlag == 0 || o.item < 0 || size_t(o.item) >= data.items.size()) return;
    const SWFItem& item = data.items[size_t(o.item)];
    if (item.kind != kSWFItemShape || item.subShapes.empty()) return;
    // The object's own matrix is applied first and then the frame's, which places the whole
    // sprite.
    Matrix4 M = o.matrix;
    Matrix_Multiply(M, frame);
    // The width is worked out per object because each one's matrix can scale it differently.
    // Without anti-aliasing it goes unused by the strips, so the projection work is saved.
    const float w = aa ? VdAntiAliasWidth(M) : 1.0f;
    VdDrawShape(data, item, M, w, aa, o.colour, cx);
}

// The texture solid fills and lines use: the sprite's first page entry's when it is resident and a
// shader is set, else the white pixel.
VdShared VdSharedTexture(const CSpriteTW& sprite) {
    VdShared s;
    Texture* white = FindTexture(GetWhiteTextureId());
    s.texture = GetTextureId(white);
    const TexturePageEntry* entry = sprite.frames.empty() ? nullptr : sprite.frames[0];
    Texture* page = VdPageTexture(entry);
    // A non-null page implies a non-null entry, so reading the entry's position below needs no
    // check of its own.
    if (page && GetRenderState()->shader) {
        s.shared = true;
        s.texture = GetTextureId(page);
        // Solid pieces then sample the top left corner of the entry, in page coordinates from 0 to
        // 1.
        s.su = float(entry->x) / VdPixelWidth(page);
        s.sv = float(entry->y) / VdPixelHeight(page);
    }
    return s;
}

}  // namespace

void SWFData::DrawFrame(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha) {
    if (!hasTimeline || items.empty() || timeline.frames.empty()) return;

    SamplerStage* stage = GetSamplerStage(0);
    // The state is saved because clipping and textured fills change it. The saved colour mask and
    // depth write are also what visible objects are drawn with between the clipping passes, so a
    // caller's own mask stays in force.
    const int32_t savedU = stage->addressU, savedV = stage->addressV;
    const RenderState* rs = GetRenderState();
    const int32_t savedRef = rs->stencilRef, savedEnable = rs->stencilEnable, savedFunc = rs->stencilFunc,
                  savedPass = rs->stencilPassOp, savedMask = rs->colourWriteMask, savedZWrite = rs->depthWriteEnable;

    const int32_t A = static_cast<int32_t>(AlphaFractionToByte(alpha));
    const int32_t C[4] = {int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF), A};
    const int32_t D[4] = {C[0], C[1], C[2], 0};

    Matrix4 M, step;
    // Appended steps apply in order: move the origin to 0 in twips, scale to pixels, turn, then
    // move to x, y. With an origin of 16 and a scale of 2, a local x of 320 goes to 0 and so lands
    // on x itself, while a local x of 0 goes to -32 before the turn.
    VdTranslation(M, -xOrigin / kVdPixelsToTwips, -yOrigin / kVdPixelsToTwips);
    VdScale(step, xscale * kVdPixelsToTwips, yscale * kVdPixelsToTwips);
    Matrix_Multiply(M, step);
    Matrix_BuildRotationZ(step, angle * kVdDegreesToRadians);
    Matrix_Multiply(M, step);
    VdTranslation(step, x, y);
    Matrix_Multiply(M, step);

    const int32_t count = static_cast<int32_t>(timeline.frames.size());
    // Frames wrap in both directions. With 10 frames, 12 gives 2; -1 has the remainder -1 and
    // becomes 9.
    int32_t index = frame % count;
    if (index < 0) index += count;
    const SWFFrame& f = timeline.frames[size_t(index)];

    VdDrawContext cx{C, D, VdSharedTexture(*sprite)};
    const bool antiAlias = GetVectorAntiAliasEnabled();
    std::vector<const SWFDisplayObject*>& stack = VdClipStack();
    stack.clear();
    // Each object is pushed at most once, so this reserve covers the whole frame and the pushes
    // below do not reallocate.
    if (stack.capacity() < f.objects.size()) stack.reserve(f.objects.size());

    // Takes a clipping layer back: its area is drawn again decrementing the stencil.
    auto removeClip = [&](size_t i) {
        // The layer must be drawn with the test passing everywhere and with colour and depth
        // writes off, so that exactly the counts it added are taken away and nothing shows.
        SetStencilFunc(kVdCmpAlways);
        SetStencilPassOp(kVdStencilDecr);
        SetColourWriteMask(0);
        SetZWriteEnable(0);
        VdDrawDisplayObject(*this, *stack[i], M, false, cx);
        // Erased after the draw, which still needs the pointer. The stencil holds counts and not
        // an order, so a layer can be taken from the middle of the stack.
        stack.erase(stack.begin() + ptrdiff_t(i));
        // A pixel inside all the remaining layers now has a count equal to their number: after one
        // of two layers goes, the area of the other holds 1.
        SetStencilRef(int32_t(stack.size()));
        SetStencilFunc(kVdCmpEqual);
        SetStencilPassOp(kVdStencilKeep);
        SetColourWriteMask(savedMask);
        SetZWriteEnable(savedZWrite);
    };

    for (const SWFDisplayObject& o : f.objects) {
        for (size_t i = 0; i < stack.size();) {
            // A layer covers objects up to and including its clip depth: with a clip depth of 5,
            // an object at depth 5 is clipped and one at 6 removes the layer. The index stays put
            // after a removal because the next layer has moved into its place.
            if (stack[i]->clipDepth < o.depth)
                removeClip(i);
            else
                ++i;
        }
        const bool clip = o.clipDepth > 0;
        if (clip) {
            stack.push_back(&o);
            SetStencilEnable(1);
            SetStencilFunc(kVdCmpAlways);
            // Each layer adds 1 wherever it covers, even outside the earlier ones. Just the pixels
            // covered by all of them reach the full count, so nested layers intersect.
            SetStencilPassOp(kVdStencilIncr);
            SetColourWriteMask(0);
            SetZWriteEnable(0);
        }
        // Without a layer in force the object is drawn with no stencil test, whatever reference
        // value the last removal left.
        if (stack.empty()) SetStencilEnable(0);
        // Clipping layers are drawn without strips, as a strip would also count pixels outside the
        // outline. Removal draws them the same way, so the two passes cover the same area.
        VdDrawDisplayObject(*this, o, M, antiAlias && !clip, cx);
        if (clip) {
            // The reference is set after the layer is drawn and counts it, so the objects that
            // follow pass where every layer overlaps.
            SetStencilRef(int32_t(stack.size()));
            SetStencilFunc(kVdCmpEqual);
            SetStencilPassOp(kVdStencilKeep);
            SetColourWriteMask(savedMask);
            SetZWriteEnable(savedZWrite);
        }
    }
    while (!stack.empty()) removeClip(0);

    // The loop above has taken the last layers back by now, so their counts are out of the stencil
    // buffer before the caller's state returns.
    SetSamplerAddressU(0, savedU);
    SetSamplerAddressV(0, savedV);
    SetStencilRef(savedRef);
    SetStencilEnable(savedEnable);
    SetStencilFunc(savedFunc);
    SetStencilPassOp(savedPass);
    SetColourWriteMask(savedMask);
    SetZWriteEnable(savedZWrite);
}

void DrawVectorSpriteFrame(CSpriteTW* sprite, int32_t frame, float xOrigin, float yOrigin, float x, float y,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    // A sprite without vector data draws nothing. The page entries used are those of the sprite
    // that the vector data itself points to.
    if (sprite && sprite->vector)
        sprite->vector->DrawFrame(frame, xOrigin, yOrigin, x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace tw
