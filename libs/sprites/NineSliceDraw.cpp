/*
 * Draws a sprite frame as a grid of three by three cells, whose corners keep their size while the
 * edges and the centre fill the rest. DrawNineSlice picks one of two paths: with every tile mode
 * at stretch it writes one fixed batch directly, otherwise it refreshes the mesh kept in
 * CNineSliceData when needed and draws that. Both paths lay out each axis on its own with
 * LayOutAxis and clip to the pixels FrameArea reports. Mesh positions are relative to the frame's
 * corner, so moving, turning or recolouring the sprite needs no rebuild. BuildNineSliceMesh has to
 * run before DrawNineSliceMesh, which takes frame and origin from the cache.
 */
#include "sprites/NineSliceDraw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/Log.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/RenderState.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "sprites/SpriteDraw.h"

namespace tw {

namespace {

// π/180 in single precision, as every sprite angle is turned into radians.
constexpr float kDegreesToRadians = 0.0174532924f;
// Nine cells of two triangles with three vertices each. The loops in DrawStretchedCells write
// exactly this many, so both have to change together.
constexpr uint32_t kCellVertices = 54;

// The remainder in C++ takes the sign of the dividend, so negative frames are lifted by count:
// with 5 frames, -1 gives -1 and then 4. The count must not be 0, which DrawNineSlice checks
// first.
int32_t WrapFrame(int32_t frame, int32_t count) {
    const int32_t r = frame % count;
    return r < 0 ? r + count : r;
}

// One axis of the layout: where the three slices start and end in the frame (source lines) and in
// the target (target lines), the centre's stretch factor and the axis' sign.
struct AxisLayout {
    float p[4];
    float t[4];
    float k;
    float sign;
    float scaledOrigin;
};

// Works on the absolute target size and keeps the sign apart. For a frame of 64 with insets 16 and
// 16, a target of 160 gives k = 128 / 32 = 4, p = 0, 16, 48, 64 and t = 0, 16, 144, 160. A target
// of 20 gives k = 0, p = 0, 16, 48, 52 and t = 0, 16, 16, 20, so the centre vanishes and the end
// slice shows 4 pixels.
AxisLayout LayOutAxis(float target, int32_t startInset, int32_t endInset, int32_t size, int32_t origin) {
    AxisLayout axis;
    const float d = std::fabs(target);
    axis.sign = target < 0.0f ? -1.0f : 1.0f;
    const float a = static_cast<float>(startInset), b = static_cast<float>(endInset);
    const float s = static_cast<float>(size);
    const float c = s - a - b;
    float start, end;
    if (a > d) {
        // Narrower than the start slice: only its first pixels show.
        start = d;
        end = 0.0f;
        axis.k = 0.0f;
    } else if (a + b > d) {
        // Narrower than both slices: the start one whole, the end one cut short.
        start = a;
        end = d - a;
        axis.k = 0.0f;
    } else {
        start = a;
        end = b;
        // Insets that fill the frame or overlap leave c at 0 or below, and dividing by 1 then
        // avoids a division by zero.
        axis.k = (d - a - b) / (c > 0.0f ? c : 1.0f);
    }
    axis.p[0] = 0.0f;
    axis.p[1] = start;
    axis.p[2] = start + c;
    axis.p[3] = axis.p[2] + end;
    axis.t[0] = 0.0f;
    axis.t[1] = start;
    axis.t[2] = start + c * axis.k;
    axis.t[3] = axis.t[2] + end;
    // The origin scales with the whole frame, not with the slice it lies in: origin 32 of 64 at a
    // target of -160 becomes -80.
    axis.scaledOrigin = s > 0.0f ? static_cast<float>(origin) * d / s * axis.sign : 0.0f;
    return axis;
}

// The part of the frame that holds pixels along one axis, and where it lies on the page.
struct StoredArea {
    float start;  // the trim offset inside the frame
    float length;
    float page;
    float texel;  // one over the texture's pixel size
};

// The frame's texture with the stored area of both axes; false while the texture is not resident.
bool FrameArea(CSpriteTW* sprite, int32_t frame, bool entryOnly, Texture** texture, StoredArea& across,
               StoredArea& down) {
    // A frame with a page entry may have been trimmed, so its stored area can be smaller than the
    // frame. The texel value of 1 is a placeholder until the texture's size is known below.
    const TexturePageEntry* e = sprite->frames.empty() ? nullptr : sprite->GetFrameEntry(frame);
    int32_t id;
    if (e) {
        id = e->texture;
        across = {static_cast<float>(e->x_offset), static_cast<float>(e->crop_width), static_cast<float>(e->x), 1};
        down = {static_cast<float>(e->y_offset), static_cast<float>(e->crop_height), static_cast<float>(e->y), 1};
    } else {
        // The mesh builder accepts only frames with a page entry; the direct path falls back to a
        // texture that holds the whole frame.
        if (entryOnly) return false;
        id = sprite->GetFrameTexture(frame);
        across = {0, static_cast<float>(sprite->width), 0, 1};
        down = {0, static_cast<float>(sprite->height), 0, 1};
    }
    Texture* t = nullptr;
    if (!EnsureTextureResident(id, false, true, false, true, &t) || !t || !t->data) return false;
    const float w = static_cast<float>(t->data->width), h = static_cast<float>(t->data->height);
    across.texel = w > 0.0f ? 1.0f / w : 1.0f;
    down.texel = h > 0.0f ? 1.0f / h : 1.0f;
    *texture = t;
    return true;
}

// An id of -1 means there is none, and the caller's fallback is used in its place.
int32_t GpuId(const Texture* t, int32_t fallback) {
    const int32_t id = GetTextureId(t);
    return id == -1 ? fallback : id;
}

// Positions relative to the frame's top-left corner to the screen: less the scaled origin, turned
// by the angle when there is one, then moved to (x, y).
struct Placement {
    float x, y, originX, originY;
    bool rotated;
    float c, s;

    Placement(float px, float py, float ox, float oy, float angle)
        : x(px), y(py), originX(ox), originY(oy), rotated(angle != 0.0f) {
        // Sine and cosine are worked out once per draw, not per vertex. With an angle of 0 Apply
        // skips the rotation altogether.
        const float radians = angle * kDegreesToRadians;
        c = rotated ? std::cos(radians) : 1.0f;
        s = rotated ? std::sin(radians) : 0.0f;
    }
    void Apply(float px, float py, float& outX, float& outY) const {
        const float dx = px - originX, dy = py - originY;
        if (!rotated) {
            outX = dx + x;
            outY = dy + y;
            return;
        }
        // At 90 degrees c is 0 and s is 1, so a point 10 to the right of the origin lands at (x, y
        // - 10).
        outX = x + dx * c + dy * s;
        outY = y - dx * s + dy * c;
    }
};

// The corner order of a quad's two triangles (0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right); with one axis mirrored the order turns round so that the winding on screen stays.
constexpr int kQuadOrder[6] = {0, 1, 2, 2, 1, 3};
constexpr int kMirroredQuadOrder[6] = {2, 1, 0, 3, 1, 2};

// One negative size mirrors the quad and reverses its winding, so each triangle is listed
// backwards. Two negative sizes amount to a half turn, which keeps the winding.
const int* QuadOrder(float width, float height) {
    return (width < 0.0f) != (height < 0.0f) ? kMirroredQuadOrder : kQuadOrder;
}

// ---- the direct path: all nine cells stretched ----

void DrawStretchedCells(CSpriteTW* sprite, const CNineSliceData& ns, float x, float y, float width, float height,
                        float angle, uint32_t colour, float alpha, int32_t frame) {
    Texture* t = nullptr;
    StoredArea areaX, areaY;
    if (!FrameArea(sprite, frame, false, &t, areaX, areaY)) return;
    const AxisLayout ax = LayOutAxis(width, ns.left, ns.right, sprite->width, sprite->xOrigin);
    const AxisLayout ay = LayOutAxis(height, ns.top, ns.bottom, sprite->height, sprite->yOrigin);

    // Grid lines of one axis: source lines clipped into the stored area, then laid out.
    auto gridLines = [](const AxisLayout& axis, const StoredArea& area, float size, float pos[4], float tex[4]) {
        const float low = std::max(area.start, 0.0f), high = std::min(size, area.start + area.length);
        float clipped[4];
        for (int i = 0; i < 4; ++i) clipped[i] = std::min(std::max(axis.p[i], low), high);
        pos[0] = clipped[0];
        pos[1] = clipped[1];
        pos[2] = pos[1] + (clipped[2] - clipped[1]) * axis.k;
        pos[3] = pos[2] + clipped[3] - clipped[2];
        for (int i = 0; i < 4; ++i) {
            // The sign goes on after the layout, so a negative size mirrors positions about the
            // frame's corner while the texture coordinates stay as they are.
            pos[i] *= axis.sign;
            tex[i] = (clipped[i] - area.start + area.page) * area.texel;
        }
    };
    float gx[4], gu[4], gy[4], gv[4];
    gridLines(ax, areaX, static_cast<float>(sprite->width), gx, gu);
    gridLines(ay, areaY, static_cast<float>(sprite->height), gy, gv);

    const Placement place(x, y, ax.scaledOrigin, ay.scaledOrigin, angle);
    float sx[4][4], sy[4][4];
    // Neighbouring cells share the 16 grid points, so each point is placed once and the cells meet
    // at identical coordinates.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) place.Apply(gx[i], gy[j], sx[j][i], sy[j][i]);

    auto* out = static_cast<uint8_t*>(AllocVertices(kPrimTriangleList, GpuId(t, -1), kCellVertices));
    if (!out) return;
    const uint32_t c = MakeColourAlpha(colour, alpha);
    const float z = GetDrawDepth();
    const int* order = QuadOrder(width, height);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const int ci[4] = {i, i + 1, i, i + 1};
            const int cj[4] = {j, j, j + 1, j + 1};
            for (int n = 0; n < 6; ++n) {
                const int corner = order[n];
                const int col = ci[corner], row = cj[corner];
                StoreDefaultVertex(out, sx[row][col], sy[row][col], z, gu[col], gv[row], c);
                out += kDefaultVertexStride;
            }
        }
    }
}

// ---- the cached path ----

// One piece of a cell along one axis: its target interval and its stored-area interval (reversed
// for a mirrored tile).
struct Span {
    float a0, a1, s0, s1;
};

// The pieces of one cell along one axis: one for stretch, one per tile otherwise.
struct CellAxis {
    bool visible = false;
    bool stretch = true;
    bool mirror = false;
    double count = 0;
    float targetStart = 0, targetEnd = 0;
    // A tile is as long as the cell's source; o0 and o1 bound the part of it that has stored
    // pixels, and l0 and l1 are the same bounds measured inside the stored area.
    float tile = 0, o0 = 0, o1 = 0;
    float l0 = 0, l1 = 0;

    // Piece i; false when it starts at or past the cell's end.
    bool At(int64_t i, Span& span) const {
        if (stretch) {
            span = {targetStart, targetEnd, l0, l1};
            return true;
        }
        // Odd mirrored tiles swap both the source ends and the empty margins. With a tile of 32
        // and pixels from 0 to 30, tile 0 covers 0 to 30 and tile 1 covers 34 to 64.
        const float base = targetStart + static_cast<float>(i) * tile;
        span = (mirror && (i & 1)) ? Span{base + tile - o1, base + tile - o0, l1, l0}
                                   : Span{base + o0, base + o1, l0, l1};
        if (!(span.a0 < targetEnd)) return false;
        // A tile reaching past the cell's end is cut there, its source end moved in proportion.
        if (span.a1 > targetEnd) {
            // For a cell from 0 to 80 with tiles of 32, tile 2 starts at 64 and would end at 96;
            // it keeps 16 of its 32 source pixels. s1 has to be worked out before a1 is
            // overwritten.
            span.s1 = span.s0 + (span.s1 - span.s0) * (targetEnd - span.a0) / (span.a1 - span.a0);
            span.a1 = targetEnd;
        }
        return true;
    }
};

// Needs a cell with a positive source length, because that length is a divisor here;
// BuildNineSliceMesh skips empty cells beforehand. The early returns leave visible false, which
// drops the cell.
CellAxis LayOutCell(const AxisLayout& axis, int c, const StoredArea& area, int32_t mode) {
    CellAxis cell;
    const float pc = axis.p[c], pc1 = axis.p[c + 1];
    cell.targetStart = axis.t[c];
    cell.targetEnd = axis.t[c + 1];
    cell.l0 = std::max(pc, area.start) - area.start;
    cell.l1 = pc1 - area.start;
    if (cell.l0 > area.length) return cell;
    if (mode == kNineSliceStretch) {
        if (area.start > pc) {
            // Trimmed pixels still take their share of the stretched cell. A centre with source 16
            // to 48 and target 16 to 144, stored only from 24, starts at 16 + 128 * 8 / 32 = 48.
            cell.targetStart = axis.t[c] + (axis.t[c + 1] - axis.t[c]) * (area.start - pc) / (pc1 - pc);
            if (cell.targetStart >= cell.targetEnd) return cell;
        }
        if (cell.l1 > area.length) {
            cell.targetEnd = cell.targetStart + (cell.targetEnd - cell.targetStart) * (area.length - cell.l0) /
                                                    (cell.l1 - cell.l0);
            cell.l1 = area.length;
            if (!(cell.targetEnd > cell.targetStart)) return cell;
        }
        cell.count = 1;
        cell.visible = true;
        return cell;
    }
    cell.stretch = false;
    cell.mirror = mode == kNineSliceMirror;
    cell.tile = pc1 - pc;
    cell.o0 = area.start > pc ? area.start - pc : 0.0f;
    if (cell.o0 >= cell.tile) return cell;
    if (cell.l1 > area.length) {
        cell.o1 = cell.o0 + (area.length - cell.l0);
        if (cell.o1 <= cell.o0) return cell;
        cell.l1 = area.length;
    } else {
        cell.o1 = cell.tile;
    }
    // Blank places one unscaled tile at the cell's start and leaves the rest empty. At still cuts
    // that tile if the cell is shorter.
    if (mode == kNineSliceBlank) {
        cell.count = 1;
    } else {
        // Rounding up keeps the last, partial tile: a cell of 80 with tiles of 32 gives 2.5 and so
        // 3 tiles.
        const double count = std::ceil(static_cast<double>((cell.targetEnd - cell.targetStart) / cell.tile));
        // NaN and non-positive spans tile nothing; huge ones stop at the cache's limit.
        cell.count = count >= 1.0 ? std::min(count, static_cast<double>(kMaxNineSliceMeshVertices)) : 0.0;
    }
    cell.visible = cell.count >= 1.0;
    return cell;
}

// The mode of cell (column, row): corners stretch, the edges and the centre their own.
int32_t CellMode(const CNineSliceData& ns, int column, int row) {
    if (row == 1 && column == 1) return ns.tileModes[kNineSliceCentre];
    if (row == 1) return ns.tileModes[column == 0 ? kNineSliceLeft : kNineSliceRight];
    if (column == 1) return ns.tileModes[row == 0 ? kNineSliceTop : kNineSliceBottom];
    return kNineSliceStretch;
}

// The corners have no slot and stretch in either case, so testing the stored modes covers all nine
// cells.
bool AllStretch(const CNineSliceData& ns) {
    for (int32_t mode : ns.tileModes)
        if (mode != kNineSliceStretch) return false;
    return true;
}

}  // namespace

void BuildNineSliceMesh(float width, float height, int32_t frame, CSpriteTW* sprite) {
    CNineSliceData* ns = sprite ? sprite->GetNineSlice() : nullptr;
    if (!ns) return;
    // The cache key is recorded and the mesh emptied before the checks below, so an early return
    // leaves no vertices of an earlier frame to be drawn.
    ns->BeginGeometry(width, height, sprite->tableIndex, frame);
    Texture* t = nullptr;
    StoredArea areaX, areaY;
    if (sprite->frames.empty()) return;
    // BeginGeometry has cleared the stale mark, so it is set again when an entry exists but its
    // texture was not ready. Without an entry the empty mesh counts as current.
    if (!FrameArea(sprite, frame, true, &t, areaX, areaY)) {
        // Not resident yet (or no entry): build again at the next draw.
        if (sprite->GetFrameEntry(frame)) ns->cacheStale = true;
        return;
    }
    const AxisLayout ax = LayOutAxis(width, ns->left, ns->right, sprite->width, sprite->xOrigin);
    const AxisLayout ay = LayOutAxis(height, ns->top, ns->bottom, sprite->height, sprite->yOrigin);
    ns->scaledOriginX = ax.scaledOrigin;
    ns->scaledOriginY = ay.scaledOrigin;
    const int* order = QuadOrder(width, height);

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int32_t mode = CellMode(*ns, column, row);
            if (mode == kNineSliceHide) continue;
            if (ax.p[column] >= ax.p[column + 1] || ay.p[row] >= ay.p[row + 1]) continue;
            // The cell ends before the stored pixels begin, so it has nothing to show. Cells that
            // only touch the area pass here and are dropped by LayOutCell.
            if (areaX.start > ax.p[column + 1] || areaY.start > ay.p[row + 1]) continue;
            const CellAxis across = LayOutCell(ax, column, areaX, mode);
            const CellAxis down = LayOutCell(ay, row, areaY, mode);
            if (!across.visible || !down.visible) continue;
            // Both casts are in range, because a visible cell's count lies between 1 and the
            // vertex limit.
            const auto columns = static_cast<int64_t>(across.count), rows = static_cast<int64_t>(down.count);
            for (int64_t j = 0; j < rows; ++j) {
                Span sy, sx;
                if (!down.At(j, sy)) break;
                for (int64_t i = 0; i < columns; ++i) {
                    // Checked before a quad is added, so no quad is stored in part. Returning
                    // leaves the cache marked current: the vertices gathered so far are drawn, and
                    // the message is not repeated until something forces a rebuild.
                    if (ns->vertexCount > kMaxNineSliceMeshVertices - 6) {
                        log::Write(log::kError, "Nine-slice of sprite {} at {} x {} needs more than {} vertices; "
                                               "the rest is not drawn\n",
                                   sprite->name, width, height, kMaxNineSliceMeshVertices);
                        return;
                    }
                    if (!across.At(i, sx)) break;
                    const float px[4] = {sx.a0 * ax.sign, sx.a1 * ax.sign, sx.a0 * ax.sign, sx.a1 * ax.sign};
                    const float py[4] = {sy.a0 * ay.sign, sy.a0 * ay.sign, sy.a1 * ay.sign, sy.a1 * ay.sign};
                    const float pu[4] = {sx.s0, sx.s1, sx.s0, sx.s1};
                    const float pv[4] = {sy.s0, sy.s0, sy.s1, sy.s1};
                    for (int n = 0; n < 6; ++n) {
                        const int k = order[n];
                        // Spans are measured from the start of the stored area, so adding its page
                        // position and multiplying by the texel size gives the texture coordinate.
                        ns->AddVertex(px[k], py[k], (pu[k] + areaX.page) * areaX.texel,
                                      (pv[k] + areaY.page) * areaY.texel);
                    }
                }
            }
        }
    }
}

void DrawNineSliceMesh(float x, float y, float angle, uint32_t colour, float alpha, CSpriteTW* sprite) {
    CNineSliceData* ns = sprite ? sprite->GetNineSlice() : nullptr;
    if (!ns || ns->vertexCount < 3 || sprite->frames.empty()) return;
    // The mesh stores coordinates but no texture, so the texture is looked up again for the frame
    // the mesh was built from.
    const TexturePageEntry* e = sprite->GetFrameEntry(ns->cachedFrame);
    Texture* t = nullptr;
    if (!e || !EnsureTextureResident(e->texture, false, true, false, true, &t) || !t) return;
    const int32_t gpu = GpuId(t, e->texture);
    const uint32_t c = MakeColourAlpha(colour, alpha);
    const float z = GetDrawDepth();
    const Placement place(x, y, ns->scaledOriginX, ns->scaledOriginY, angle);
    const int32_t maxTriangles = static_cast<int32_t>(GetMaxBatchVertices() / 3);
    int32_t triangles = ns->vertexCount / 3;
    int32_t next = 0;
    const float* positions = ns->positions;
    const float* coordinates = ns->textureCoordinates;
    while (triangles > 0) {
        // A mesh may exceed one batch, so it is split between whole triangles. With a limit of
        // 1000 vertices a batch takes 333 triangles, and 400 go out as 333 and 67.
        const int32_t n = std::min(triangles, maxTriangles);
        auto* out = static_cast<uint8_t*>(AllocVertices(kPrimTriangleList, gpu, static_cast<uint32_t>(n) * 3));
        if (!out) return;
        const int32_t end = next + n * 3;
        if (!place.rotated) {
            const float ox = place.originX, oy = place.originY;
            float colourBits;
            // Copies the colour's bits unchanged into a float, as a numeric conversion would alter
            // them.
            std::memcpy(&colourBits, &c, 4);
            const float* __restrict p = positions + next * 2;
            const float* __restrict t = coordinates + next * 2;
            float* __restrict o = reinterpret_cast<float*>(out);
            // Writes x, y, z, u, v and colour by hand as six floats per vertex. The order and step
            // have to match what StoreDefaultVertex writes in the rotated branch. In this block t
            // is the coordinate pointer and hides the texture of that name.
            for (int32_t k = 0; k < n * 3; ++k, p += 2, t += 2, o += 6) {
                o[0] = p[0] - ox + x;
                o[1] = p[1] - oy + y;
                o[2] = z;
                o[3] = t[0];
                o[4] = t[1];
                o[5] = colourBits;
            }
            next = end;
            out = reinterpret_cast<uint8_t*>(o);
        } else {
            for (; next < end; ++next, out += kDefaultVertexStride) {
                float px, py;
                place.Apply(positions[next * 2], positions[next * 2 + 1], px, py);
                StoreDefaultVertex(out, px, py, z, coordinates[next * 2], coordinates[next * 2 + 1], c);
            }
        }
        triangles -= n;
    }
}

void DrawNineSlice(CSpriteTW* sprite, float x, float y, float width, float height, float angle, uint32_t colour,
                   float alpha, int32_t frame) {
    if (!sprite || sprite->kind != kSpriteBitmap || sprite->frameCount < 1) return;
    CNineSliceData* ns = sprite->GetNineSlice();
    if (!ns) return;
    // Wrapping comes before the cache test, so that frames 2 and 7 of a 5-frame sprite share one
    // mesh.
    frame = WrapFrame(frame, sprite->frameCount);
    if (AllStretch(*ns)) {
        DrawStretchedCells(sprite, *ns, x, y, width, height, angle, colour, alpha, frame);
        return;
    }
    // The direct path above neither reads nor refills the mesh, so this test also catches changes
    // made while all modes were stretch.
    if (ns->NeedsGeometry(width, height, sprite->tableIndex, frame)) BuildNineSliceMesh(width, height, frame, sprite);
    DrawNineSliceMesh(x, y, angle, colour, alpha, sprite);
}

}  // namespace tw
