// Collision masks of sprites: the byte masks unpacked from the game file's packed masks, and the
// pixel tests that map room pixels into a frame through an instance's position, scale and angle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

int32_t WrapIndex(int32_t index, int32_t count) {
    const int32_t r = index % count;
    return r < 0 ? r + count : r;
}

// How one sprite, placed in the room, reads its frame's mask.
struct Placement {
    const CSpriteTW* sprite;
    const uint8_t* mask;  // null: solid everywhere inside the frame
    int32_t ix, iy;       // the instance's position
    float x, y;           // the same less half a pixel
    float xscale, yscale;
    float cosine, sine;
    bool rotated;

    Placement(const CSpriteTW* s, int32_t frame, int32_t px, int32_t py, float sx, float sy, float angle,
              bool alwaysRotate)
        : sprite(s),
          mask(s->GetByteMask(frame)),
          ix(px),
          iy(py),
          x(static_cast<float>(px) - 0.5f),
          y(static_cast<float>(py) - 0.5f),
          xscale(sx),
          yscale(sy),
          rotated(alwaysRotate || !(std::fabs(angle) < 0.0001f)) {
        const float theta = angle * -kDegreesToRadians;
        cosine = std::cos(theta);
        sine = std::sin(theta);
    }

    bool SolidAt(float u, float v) const {
        // Compared as floats first: an out-of-range value is never converted.
        if (!(u >= 0.0f && u < static_cast<float>(sprite->width))) return false;
        if (!(v >= 0.0f && v < static_cast<float>(sprite->height))) return false;
        if (!mask) return true;
        const auto column = static_cast<int64_t>(std::floor(u));
        const auto row = static_cast<int64_t>(std::floor(v));
        return mask[row * sprite->width + column] != 0;
    }

    // The room point (px, py) in mask pixels.
    bool Solid(float px, float py) const {
        const float dx = px - x;
        const float dy = py - y;
        const auto ox = static_cast<float>(sprite->xOrigin);
        const auto oy = static_cast<float>(sprite->yOrigin);
        if (!rotated) return SolidAt(ox + dx / xscale, oy + dy / yscale);
        return SolidAt(ox + (cosine * dx + sine * dy) / xscale, oy + (cosine * dy - sine * dx) / yscale);
    }
};

// The overlap of two inclusive boxes, empty when left > right or top > bottom.
struct Span {
    int64_t left, top, right, bottom;
};

Span Overlap(const int32_t a[4], const int32_t b[4]) {
    return Span{std::max<int64_t>(a[0], b[0]), std::max<int64_t>(a[1], b[1]), std::min<int64_t>(a[2], b[2]),
                std::min<int64_t>(a[3], b[3])};
}

// Unscaled and unturned: whole pixels map to whole mask pixels without a division.
bool IsPlain(float xscale, float yscale, float angle) {
    return xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
}

bool PlainSolid(const Placement& p, int64_t px, int64_t py) {
    const double u = static_cast<double>(px - p.ix) + 0.5 + p.sprite->xOrigin;
    const double v = static_cast<double>(py - p.iy) + 0.5 + p.sprite->yOrigin;
    if (!(u >= 0.0 && u < p.sprite->width) || !(v >= 0.0 && v < p.sprite->height)) return false;
    if (!p.mask) return true;
    return p.mask[static_cast<int64_t>(v) * p.sprite->width + static_cast<int64_t>(u)] != 0;
}

// Walks the overlap column by column from the left, each column from the top.
template <class Visit>
bool WalkSpan(const Span& span, Visit&& visit) {
    for (int64_t px = span.left; px <= span.right; ++px)
        for (int64_t py = span.top; py <= span.bottom; ++py)
            if (visit(px, py)) return true;
    return false;
}

// Mask cells along one axis of the overlap. An unturned placement maps each room column (or row)
// to a mask column through a monotone function, so the room pixels landing in one mask column
// form a run. Walking the runs instead of the room keeps the work bounded by the mask however
// far a scale stretches the frame. Each cell pair is {first mask's cell, second mask's cell};
// a cell outside [0, size) misses the frame.
struct Cells {
    int64_t first, second;
    bool operator==(const Cells&) const = default;
};

struct Run {
    int64_t from, to;  // room coordinates, inclusive
    Cells cells;
};

// The runs of equal cells over [from, to]. `key` must be monotone in each member.
template <class Key>
std::vector<Run> CellRuns(int64_t from, int64_t to, Key&& key) {
    std::vector<Run> runs;
    for (int64_t start = from; start <= to;) {
        const Cells cells = key(start);
        int64_t lo = start, hi = to;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (key(mid) == cells)
                lo = mid;
            else
                hi = mid - 1;
        }
        runs.push_back(Run{start, lo, cells});
        start = lo + 1;
    }
    return runs;
}

// A mask cell from a position in mask pixels: -1 before the frame, `size` after it.
int64_t FloorCell(float u, int32_t size) {
    if (!(u >= 0.0f)) return -1;
    if (!(u < static_cast<float>(size))) return size;
    return static_cast<int64_t>(std::floor(u));
}

int64_t IntegerCell(int64_t u, int32_t size) { return u < 0 ? -1 : std::min<int64_t>(u, size); }

// The nearest-pixel reading of RoundedSolid as a cell.
int64_t NearestCell(float u, int32_t size) {
    if (!(u >= 0.0f)) return -1;
    if (!(u < static_cast<float>(size))) return size;
    const float r = std::nearbyint(u);
    return r >= static_cast<float>(size) ? size : static_cast<int64_t>(r);
}

bool InFrame(int64_t cell, int32_t size) { return cell >= 0 && cell < size; }

// The room walk is used while the overlap is small next to the mask; past that the runs are cheaper.
constexpr double kRoomPixelsPerMaskPixel = 4.0;

bool OverlapExceeds(const Span& span, double maskPixels) {
    if (span.left > span.right || span.top > span.bottom) return false;
    const double area =
        (static_cast<double>(span.right - span.left) + 1.0) * (static_cast<double>(span.bottom - span.top) + 1.0);
    return area > kRoomPixelsPerMaskPixel * std::max(maskPixels, 1.0);
}

// The column and row runs of one unturned placement over the overlap, as Placement::Solid or
// PlainSolid read them.
std::vector<Run> PlacementColumns(const Placement& p, bool plain, const Span& span) {
    const int32_t w = p.sprite->width;
    return CellRuns(span.left, span.right, [&](int64_t px) {
        if (plain) {
            const double u = static_cast<double>(px - p.ix) + 0.5 + p.sprite->xOrigin;
            return Cells{u < 0.0 ? -1 : u < w ? static_cast<int64_t>(u) : w, 0};
        }
        const float dx = static_cast<float>(px) - p.x;
        return Cells{FloorCell(static_cast<float>(p.sprite->xOrigin) + dx / p.xscale, w), 0};
    });
}

std::vector<Run> PlacementRows(const Placement& p, bool plain, const Span& span) {
    const int32_t h = p.sprite->height;
    return CellRuns(span.top, span.bottom, [&](int64_t py) {
        if (plain) {
            const double v = static_cast<double>(py - p.iy) + 0.5 + p.sprite->yOrigin;
            return Cells{v < 0.0 ? -1 : v < h ? static_cast<int64_t>(v) : h, 0};
        }
        const float dy = static_cast<float>(py) - p.y;
        return Cells{FloorCell(static_cast<float>(p.sprite->yOrigin) + dy / p.yscale, h), 0};
    });
}

// Whether any solid mask pixel of an unturned placement lands on a room pixel of the overlap
// that `accept` takes. `accept` gets the landed room rectangle and picks its own pixel in it.
template <class Accept>
bool WalkMask(const Placement& p, bool plain, const Span& span, Accept&& accept) {
    const int32_t w = p.sprite->width;
    const int32_t h = p.sprite->height;
    const std::vector<Run> columns = PlacementColumns(p, plain, span);
    const std::vector<Run> rows = PlacementRows(p, plain, span);
    for (const Run& column : columns) {
        if (!InFrame(column.cells.first, w)) continue;
        for (const Run& row : rows) {
            if (!InFrame(row.cells.first, h)) continue;
            if (p.mask && p.mask[row.cells.first * w + column.cells.first] == 0) continue;
            if (accept(column, row)) return true;
        }
    }
    return false;
}

// The position a turned or scaled sprite reads: the nearest mask pixel, ties to even.
bool RoundedSolid(const CSpriteTW* sprite, const uint8_t* mask, float u, float v) {
    if (!(u >= 0.0f && u < static_cast<float>(sprite->width))) return false;
    if (!(v >= 0.0f && v < static_cast<float>(sprite->height))) return false;
    const float ru = std::nearbyint(u);
    const float rv = std::nearbyint(v);
    if (ru >= static_cast<float>(sprite->width) || rv >= static_cast<float>(sprite->height)) return false;
    if (!mask) return true;
    return mask[static_cast<int64_t>(rv) * sprite->width + static_cast<int64_t>(ru)] != 0;
}

}  // namespace

const uint8_t* CSpriteTW::GetPackedFrameMask(int32_t frame) const {
    if (!packedMasks || maskCount <= 0) return nullptr;
    if (!separateMasks) return packedMasks;
    return packedMasks + static_cast<int64_t>(WrapIndex(frame, maskCount)) * MaskBytes();
}

void CSpriteTW::ExpandMasks() {
    if (masksExpanded || maskCount <= 0 || !packedMasks) return;
    const bool separate = maskCount == frameCount;
    // Shared masks read only mask 0, so only the masks that frames can reach are unpacked.
    const int32_t count = separate ? maskCount : 1;
    const int64_t w = std::max(width, 0);
    const int64_t h = std::max(height, 0);
    const int64_t stride = (w + 7) / 8;
    byteMasks.assign(static_cast<size_t>(count), {});
    for (int32_t m = 0; m < count; ++m) {
        std::vector<uint8_t>& bytes = byteMasks[static_cast<size_t>(m)];
        bytes.assign(static_cast<size_t>(w * h), 0);
        const uint8_t* packed = packedMasks + m * h * stride;
        for (int64_t row = 0; row < h; ++row)
            for (int64_t column = 0; column < w; ++column)
                bytes[static_cast<size_t>(row * w + column)] =
                    (packed[row * stride + column / 8] >> (7 - column % 8)) & 1;
    }
    masksExpanded = true;
}

void CSpriteTW::RebuildMasks() {
    byteMasks.clear();
    masksExpanded = false;
}

bool CSpriteTW::SetCollisionMaskKind(int32_t bboxKind) {
    if (kind == kSpriteVector) return false;
    precise = bboxKind != 1;
    RebuildMasks();
    return true;
}

const uint8_t* CSpriteTW::GetByteMask(int32_t frame) const {
    if (byteMasks.empty()) return nullptr;
    const int32_t count = static_cast<int32_t>(byteMasks.size());
    const int32_t index = count > 1 ? WrapIndex(frame, count) : 0;
    return byteMasks[static_cast<size_t>(index)].data();
}

bool CSpriteTW::CollidePoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                             int32_t py) {
    ExpandMasks();
    if (frameCount <= 0) return false;
    if (byteMasks.empty()) return true;
    const Placement p(this, frame, x, y, xscale, yscale, angle, false);
    return p.Solid(static_cast<float>(px), static_cast<float>(py));
}

bool CSpriteTW::CollideRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                                 float angle, const int32_t rect[4]) {
    ExpandMasks();
    if (frameCount <= 0) return false;
    if (byteMasks.empty()) return true;
    const Placement p(this, frame, x, y, xscale, yscale, angle, false);
    const bool plain = IsPlain(xscale, yscale, angle);
    const Span span = Overlap(box, rect);
    if (!p.rotated && OverlapExceeds(span, static_cast<double>(width) * height))
        return WalkMask(p, plain, span, [](const Run&, const Run&) { return true; });
    return WalkSpan(span, [&](int64_t px, int64_t py) {
        return plain ? PlainSolid(p, px, py) : p.Solid(static_cast<float>(px), static_cast<float>(py));
    });
}

bool CSpriteTW::CollideEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                               float angle, const int32_t rect[4]) {
    ExpandMasks();
    if (frameCount <= 0) return false;
    if (byteMasks.empty()) return true;
    const Placement p(this, frame, x, y, xscale, yscale, angle, false);
    const bool plain = IsPlain(xscale, yscale, angle);
    const int64_t cx = (int64_t{rect[0]} + rect[2]) / 2;
    const int64_t cy = (int64_t{rect[1]} + rect[3]) / 2;
    const auto rx = static_cast<float>((int64_t{rect[2]} - rect[0]) / 2);
    const auto ry = static_cast<float>((int64_t{rect[3]} - rect[1]) / 2);
    auto inside = [&](int64_t px, int64_t py) {
        const float ex = static_cast<float>(px - cx) / rx;
        const float ey = static_cast<float>(py - cy) / ry;
        return ex * ex + ey * ey <= 1.0f;
    };
    const Span span = Overlap(box, rect);
    if (!p.rotated && OverlapExceeds(span, static_cast<double>(width) * height)) {
        // The distance test grows with each coordinate's distance from the centre, so the
        // rectangle's pixel nearest the centre decides for all of it.
        return WalkMask(p, plain, span, [&](const Run& column, const Run& row) {
            return inside(std::clamp(cx, column.from, column.to), std::clamp(cy, row.from, row.to));
        });
    }
    return WalkSpan(span, [&](int64_t px, int64_t py) {
        if (!inside(px, py)) return false;
        return plain ? PlainSolid(p, px, py) : p.Solid(static_cast<float>(px), static_cast<float>(py));
    });
}

bool CSpriteTW::CollideLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                            float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 == x2 || y1 == y2) {
        const int32_t rect[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return CollideRectangle(frame, box, x, y, xscale, yscale, angle, rect);
    }
    ExpandMasks();
    if (frameCount <= 0) return false;
    if (byteMasks.empty()) return true;
    const Placement p(this, frame, x, y, xscale, yscale, angle, true);
    const bool alongY = std::llabs(int64_t{x1} - x2) < std::llabs(int64_t{y1} - y2);
    // Walk the longer axis upwards; `a` is the walked coordinate, `b` the other.
    int64_t a1 = alongY ? y1 : x1, b1 = alongY ? x1 : y1;
    int64_t a2 = alongY ? y2 : x2, b2 = alongY ? x2 : y2;
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const float slope = static_cast<float>(b2 - b1) / static_cast<float>(a2 - a1);
    const int64_t from = std::max<int64_t>(a1, alongY ? box[1] : box[0]);
    const int64_t to = std::min<int64_t>(a2, alongY ? box[3] : box[2]);
    for (int64_t i = from; i <= to; ++i) {
        const float b = static_cast<float>(i - a1) * slope + static_cast<float>(b1);
        const auto a = static_cast<float>(i);
        if (alongY ? p.Solid(b, a) : p.Solid(a, b)) return true;
    }
    return false;
}

bool CSpriteTW::CollideSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                              float angle, CSpriteTW* other, int32_t otherFrame, const int32_t otherBox[4],
                              int32_t otherX, int32_t otherY, float otherXScale, float otherYScale, float otherAngle) {
    if (!other || frameCount <= 0 || other->frameCount <= 0) return false;
    if (xscale == 0.0f || yscale == 0.0f || otherXScale == 0.0f || otherYScale == 0.0f) return false;
    ExpandMasks();
    other->ExpandMasks();
    const uint8_t* mask1 = GetByteMask(frame);
    const uint8_t* mask2 = other->GetByteMask(otherFrame);

    constexpr float kEpsilon = 0.00001f;
    const bool rotated = std::fabs(angle) > kEpsilon || std::fabs(otherAngle) > kEpsilon;
    const bool scaled = std::fabs(xscale - 1.0f) > kEpsilon || std::fabs(yscale - 1.0f) > kEpsilon ||
                        std::fabs(otherXScale - 1.0f) > kEpsilon || std::fabs(otherYScale - 1.0f) > kEpsilon;

    struct Side {
        const CSpriteTW* sprite;
        const uint8_t* mask;
        int32_t x, y;
        float xscale, yscale, cosine, sine;
    };
    auto makeSide = [&](const CSpriteTW* s, const uint8_t* m, int32_t ix, int32_t iy, float sx, float sy, float a) {
        const float theta = rotated ? a * -kDegreesToRadians : 0.0f;
        return Side{s, m, ix, iy, sx, sy, std::cos(theta), std::sin(theta)};
    };
    const Side sides[2] = {makeSide(this, mask1, x, y, xscale, yscale, angle),
                           makeSide(other, mask2, otherX, otherY, otherXScale, otherYScale, otherAngle)};

    auto solid = [&](const Side& s, int64_t px, int64_t py) {
        const CSpriteTW* sp = s.sprite;
        if (!rotated && !scaled) {
            const int64_t u = px - s.x + sp->xOrigin;
            const int64_t v = py - s.y + sp->yOrigin;
            if (u < 0 || u >= sp->width || v < 0 || v >= sp->height) return false;
            return !s.mask || s.mask[v * sp->width + u] != 0;
        }
        // A mirrored side reads from the pixel before its position.
        const float ox = static_cast<float>(s.xscale < 0.0f ? int64_t{s.x} - 1 : s.x);
        const float oy = static_cast<float>(s.yscale < 0.0f ? int64_t{s.y} - 1 : s.y);
        const float dx = static_cast<float>(px) - ox;
        const float dy = static_cast<float>(py) - oy;
        const float u = static_cast<float>(sp->xOrigin) + (s.cosine * dx + s.sine * dy) / s.xscale;
        const float v = static_cast<float>(sp->yOrigin) + (s.cosine * dy - s.sine * dx) / s.yscale;
        return RoundedSolid(sp, s.mask, u, v);
    };
    const Span span = Overlap(box, otherBox);
    const double maskPixels = static_cast<double>(width) * height + static_cast<double>(other->width) * other->height;
    if (!rotated && OverlapExceeds(span, maskPixels)) {
        // Unturned, each side reads its column from the room column alone and its row from the
        // room row alone: pair up the two sides' cells along each axis.
        auto cell = [&](const Side& s, int64_t p, bool column) {
            const CSpriteTW* sp = s.sprite;
            const int32_t size = column ? sp->width : sp->height;
            const int32_t at = column ? s.x : s.y;
            const int32_t origin = column ? sp->xOrigin : sp->yOrigin;
            if (!scaled) return IntegerCell(p - at + origin, size);
            const float scale = column ? s.xscale : s.yscale;
            const float o = static_cast<float>(scale < 0.0f ? int64_t{at} - 1 : at);
            return NearestCell(static_cast<float>(origin) + (static_cast<float>(p) - o) / scale, size);
        };
        const std::vector<Run> columns = CellRuns(span.left, span.right, [&](int64_t px) {
            return Cells{cell(sides[0], px, true), cell(sides[1], px, true)};
        });
        const std::vector<Run> rows = CellRuns(span.top, span.bottom, [&](int64_t py) {
            return Cells{cell(sides[0], py, false), cell(sides[1], py, false)};
        });
        auto solidCell = [](const Side& s, int64_t column, int64_t row) {
            const CSpriteTW* sp = s.sprite;
            if (!InFrame(column, sp->width) || !InFrame(row, sp->height)) return false;
            return !s.mask || s.mask[row * sp->width + column] != 0;
        };
        for (const Run& column : columns)
            for (const Run& row : rows)
                if (solidCell(sides[0], column.cells.first, row.cells.first) &&
                    solidCell(sides[1], column.cells.second, row.cells.second))
                    return true;
        return false;
    }
    return WalkSpan(span, [&](int64_t px, int64_t py) { return solid(sides[0], px, py) && solid(sides[1], px, py); });
}

}  // namespace tw
