#include "ui/LayerParts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw {

namespace {

// The layer is looked at in cells: a cell is empty (nothing drawn on it), flat (every pixel drawn
// by the same rectangles, each covering it whole) or detailed. Cells a few pixels tall follow the
// gaps between lines of text.
constexpr int32_t kCellW = 8, kCellH = 4;

enum : uint8_t { kEmpty, kFlat, kDetail };

struct Cell {
    uint8_t kind = kEmpty;
    uint64_t rects = 0;  // flat: the rectangles over it, in order, as one hash
};

struct PixelBox {
    int32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1), layer pixels
};

bool Cut(PixelBox& b, const PixelBox& to) {
    b.x0 = std::max(b.x0, to.x0);
    b.y0 = std::max(b.y0, to.y0);
    b.x1 = std::min(b.x1, to.x1);
    b.y1 = std::min(b.y1, to.y1);
    return b.x0 < b.x1 && b.y0 < b.y1;
}

int32_t ToPixel(float v) {
    if (!(v > -1e6f)) return -1000000;  // also NaN
    if (!(v < 1e6f)) return 1000000;
    return int32_t(v);
}

class Grid {
public:
    Grid(int32_t w, int32_t h) : w_(w), h_(h), cellsX_((w + kCellW - 1) / kCellW), cellsY_((h + kCellH - 1) / kCellH) {
        cells_.assign(size_t(cellsX_) * size_t(cellsY_), Cell{});
    }

    // Anything but a flat rectangle: every cell its pixels (one beyond its bounds) touch.
    void Detail(PixelBox touched) {
        if (!Cut(touched, {0, 0, w_, h_})) return;
        for (int32_t cy = touched.y0 / kCellH; cy <= (touched.y1 - 1) / kCellH; ++cy)
            for (int32_t cx = touched.x0 / kCellW; cx <= (touched.x1 - 1) / kCellW; ++cx) At(cx, cy).kind = kDetail;
    }

    // A flat rectangle: the cells wholly inside `inside` take it on; the others it touches are detail.
    void Flat(PixelBox touched, PixelBox inside, uint64_t look) {
        if (!Cut(touched, {0, 0, w_, h_})) return;
        for (int32_t cy = touched.y0 / kCellH; cy <= (touched.y1 - 1) / kCellH; ++cy)
            for (int32_t cx = touched.x0 / kCellW; cx <= (touched.x1 - 1) / kCellW; ++cx) {
                Cell& c = At(cx, cy);
                const PixelBox cell{cx * kCellW, cy * kCellH, std::min(w_, (cx + 1) * kCellW),
                                    std::min(h_, (cy + 1) * kCellH)};
                const bool whole = cell.x0 >= inside.x0 && cell.x1 <= inside.x1 && cell.y0 >= inside.y0 &&
                                   cell.y1 <= inside.y1;
                if (!whole) {
                    c.kind = kDetail;
                } else if (c.kind != kDetail) {
                    c.kind = kFlat;
                    c.rects = (c.rects ^ look) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
                }
            }
    }

    // Runs of like cells along each row, joined with the same run of the rows above.
    void Parts(std::vector<LayerPart>& parts) const {
        parts.clear();
        std::vector<size_t> open, next;  // parts reaching the row above, left to right
        for (int32_t cy = 0; cy < cellsY_; ++cy) {
            next.clear();
            size_t o = 0;
            for (int32_t cx = 0; cx < cellsX_;) {
                const Cell& c = At(cx, cy);
                int32_t end = cx + 1;
                while (end < cellsX_ && Same(At(end, cy), c)) ++end;
                const uint32_t x0 = uint32_t(cx * kCellW), x1 = uint32_t(std::min(w_, end * kCellW));
                const uint32_t y0 = uint32_t(cy * kCellH), y1 = uint32_t(std::min(h_, (cy + 1) * kCellH));
                cx = end;
                if (c.kind == kEmpty) continue;
                while (o < open.size() && parts[open[o]].x < x0) ++o;
                if (o < open.size()) {
                    LayerPart& p = parts[open[o]];
                    const Cell& above = At(int32_t(p.x) / kCellW, cy - 1);
                    if (p.x == x0 && p.w == x1 - x0 && Same(above, c)) {
                        p.h = y1 - p.y;
                        next.push_back(open[o]);
                        continue;
                    }
                }
                parts.push_back({x0, y0, x1 - x0, y1 - y0, c.kind == kFlat});
                next.push_back(parts.size() - 1);
            }
            open.swap(next);
        }
    }

private:
    static bool Same(const Cell& a, const Cell& b) {
        return a.kind == b.kind && (a.kind != kFlat || a.rects == b.rects);
    }
    Cell& At(int32_t cx, int32_t cy) { return cells_[size_t(cy) * size_t(cellsX_) + size_t(cx)]; }
    const Cell& At(int32_t cx, int32_t cy) const { return cells_[size_t(cy) * size_t(cellsX_) + size_t(cx)]; }

    int32_t w_, h_, cellsX_, cellsY_;
    std::vector<Cell> cells_;
};

// Whether elements i..i+5 are two triangles making an axis-aligned rectangle of one colour and one
// texture coordinate, as ImGui writes a filled rectangle; `bounds` then gets its corners.
bool FlatRectangle(const ImDrawList& list, const ImDrawCmd& cmd, uint32_t i, ImVec2& min, ImVec2& max) {
    const ImDrawIdx* idx = list.IdxBuffer.Data + i;
    const ImDrawIdx k = idx[0];
    if (idx[1] != ImDrawIdx(k + 1) || idx[2] != ImDrawIdx(k + 2) || idx[3] != k || idx[4] != ImDrawIdx(k + 2) ||
        idx[5] != ImDrawIdx(k + 3))
        return false;
    const uint64_t first = uint64_t(cmd.VtxOffset) + k;
    if (first + 4 > uint64_t(list.VtxBuffer.Size)) return false;
    const ImDrawVert* v = list.VtxBuffer.Data + first;
    for (int n = 1; n < 4; ++n)
        if (v[n].col != v[0].col || v[n].uv.x != v[0].uv.x || v[n].uv.y != v[0].uv.y) return false;
    if (v[0].pos.y != v[1].pos.y || v[1].pos.x != v[2].pos.x || v[2].pos.y != v[3].pos.y || v[3].pos.x != v[0].pos.x)
        return false;
    min = ImVec2(std::fmin(v[0].pos.x, v[2].pos.x), std::fmin(v[0].pos.y, v[2].pos.y));
    max = ImVec2(std::fmax(v[0].pos.x, v[2].pos.x), std::fmax(v[0].pos.y, v[2].pos.y));
    return true;
}

}  // namespace

void SplitLayer(const ImDrawData* data, const ImDrawList& list, uint32_t elements, const void* flatTexture,
                uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<LayerPart>& parts) {
    parts.clear();
    if (w == 0 || h == 0 || w > (1u << 20) || h > (1u << 20)) return;
    Grid grid{int32_t(w), int32_t(h)};
    const ImVec2 origin = data->DisplayPos, scale = data->FramebufferScale;
    // Display coordinates to the layer's pixels.
    const float offsetX = float(x), offsetY = float(y);
    auto px = [&](float v) { return (v - origin.x) * scale.x - offsetX; };
    auto py = [&](float v) { return (v - origin.y) * scale.y - offsetY; };
    const uint32_t count = std::min(elements, uint32_t(list.IdxBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback) continue;
        const uint32_t first = cmd.IdxOffset;
        const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(first) + cmd.ElemCount, count));
        if (end <= first) continue;
        // The command's clip rectangle, as the scissor cuts it: whole pixels.
        PixelBox clip{ToPixel(std::fmax(px(cmd.ClipRect.x), -offsetX)), ToPixel(std::fmax(py(cmd.ClipRect.y), -offsetY)),
                      ToPixel(px(cmd.ClipRect.z)), ToPixel(py(cmd.ClipRect.w))};
        if (!Cut(clip, {0, 0, int32_t(w), int32_t(h)})) continue;
        const void* texture = cmd.GetTexID();
        const bool flatCapable = texture == nullptr || texture == flatTexture;
        for (uint32_t i = first; i + 3 <= end;) {
            ImVec2 min, max;
            if (flatCapable && i + 6 <= end && FlatRectangle(list, cmd, i, min, max)) {
                const ImDrawVert& v = list.VtxBuffer.Data[cmd.VtxOffset + list.IdxBuffer.Data[i]];
                uint64_t look = uint64_t(v.col);
                uint32_t u, t;
                std::memcpy(&u, &v.uv.x, 4);
                std::memcpy(&t, &v.uv.y, 4);
                look = look * 0x9E3779B97F4A7C15ull ^ (uint64_t(u) << 32 | t);
                const float x0 = px(min.x), y0 = py(min.y), x1 = px(max.x), y1 = py(max.y);
                // A pixel is drawn when its centre lies inside: those a pixel further in surely are.
                PixelBox touched{ToPixel(std::floor(x0)) - 1, ToPixel(std::floor(y0)) - 1, ToPixel(std::ceil(x1)) + 1,
                                 ToPixel(std::ceil(y1)) + 1};
                PixelBox inside{ToPixel(std::ceil(x0)) + 1, ToPixel(std::ceil(y0)) + 1, ToPixel(std::floor(x1)) - 1,
                                ToPixel(std::floor(y1)) - 1};
                if (Cut(touched, clip)) {
                    if (!Cut(inside, clip)) inside = {0, 0, 0, 0};
                    grid.Flat(touched, inside, look);
                }
                i += 6;
                continue;
            }
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (uint32_t n = 0; n < 3; ++n) {
                const uint64_t at = uint64_t(cmd.VtxOffset) + list.IdxBuffer.Data[i + n];
                if (at >= uint64_t(list.VtxBuffer.Size)) {
                    x0 = y0 = -1e9f, x1 = y1 = 1e9f;  // drawn as the device reads it: anywhere
                    break;
                }
                const ImVec2 p = list.VtxBuffer.Data[at].pos;
                x0 = std::fmin(x0, px(p.x));
                y0 = std::fmin(y0, py(p.y));
                x1 = std::fmax(x1, px(p.x));
                y1 = std::fmax(y1, py(p.y));
            }
            PixelBox touched{ToPixel(std::floor(x0)) - 1, ToPixel(std::floor(y0)) - 1, ToPixel(std::ceil(x1)) + 1,
                             ToPixel(std::ceil(y1)) + 1};
            if (Cut(touched, clip)) grid.Detail(touched);
            i += 3;
        }
    }
    grid.Parts(parts);
}

}  // namespace tw
