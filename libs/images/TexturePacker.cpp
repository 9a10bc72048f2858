#include "images/TexturePacker.h"

#include <algorithm>
#include <cstring>

#include "base/MemoryManager.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

constexpr int64_t kMaxPageSide = 0xFFFF;

bool Overlaps(const FreeRect& f, int64_t x, int64_t y, int64_t w, int64_t h) {
    return !(x >= f.right || x + w <= f.x || y >= f.bottom || y + h <= f.y);
}

}  // namespace

FreeRect FreeRect::Make(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    FreeRect r;
    r.x = uint16_t(x);
    r.y = uint16_t(y);
    r.width = uint16_t(width);
    r.height = uint16_t(height);
    r.right = uint16_t(r.x + r.width);
    r.bottom = uint16_t(r.y + r.height);
    r.key = uint64_t(r.x) | uint64_t(r.y) << 16 | uint64_t(r.width) << 32 | uint64_t(r.height) << 48;
    r.area = uint32_t(r.width) * r.height;
    r.score = r.area;
    return r;
}

int FreeRect::Split(int64_t cx, int64_t cy, int64_t cw, int64_t ch, FreeRect pieces[4], bool& exact) const {
    exact = false;
    if (!Overlaps(*this, cx, cy, cw, ch)) return 0;
    if (cx == x && cy == y && cw == width && ch == height) {
        exact = true;
        return 0;
    }
    // Every piece lies inside this rectangle, so its numbers fit in 16 bits.
    int n = 0;
    if (cx > x) pieces[n++] = Make(x, y, uint32_t(cx - x), height);
    if (cx + cw < right) pieces[n++] = Make(uint32_t(cx + cw), y, uint32_t(right - cx - cw), height);
    if (cy > y) pieces[n++] = Make(x, y, width, uint32_t(cy - y));
    if (cy + ch < bottom) pieces[n++] = Make(x, uint32_t(cy + ch), width, uint32_t(bottom - cy - ch));
    return n;
}

void FreeRectList::Reset(uint32_t width, uint32_t height) {
    rects.clear();
    rects.push_back(FreeRect::Make(0, 0, width, height));
}

int FreeRectList::FindBest(uint32_t cw, uint32_t ch) const {
    candidates_.clear();
    for (uint32_t i = 0; i < rects.size(); ++i) {
        if (rects[i].Holds(cw, ch)) candidates_.push_back(i);
    }
    uint32_t bestScore = 0;
    int best = -1;
    for (uint32_t ai : candidates_) {
        const FreeRect& a = rects[ai];
        bool exactSize = a.width == cw && a.height == ch;
        // Every score A can give is at most its own area (its pieces are smaller), so it can only
        // change the choice by beating the best score or by an exact fit.
        if (a.score <= bestScore && !exactSize) continue;
        for (uint32_t bi : candidates_) {
            const FreeRect& b = rects[bi];
            if (!Overlaps(a, b.x, b.y, cw, ch)) {
                if (a.score > bestScore) {
                    bestScore = a.score;
                    best = int(bi);
                }
                continue;
            }
            if (exactSize && b.x == a.x && b.y == a.y) {
                bestScore = a.score;
                best = int(bi);
                continue;
            }
            // The areas of the pieces in split order: left, right, top, bottom.
            uint32_t areas[4];
            int n = 0;
            if (b.x > a.x) areas[n++] = uint32_t(b.x - a.x) * a.height;
            if (uint32_t(b.x) + cw < a.right) areas[n++] = (uint32_t(a.right) - b.x - cw) * a.height;
            if (b.y > a.y) areas[n++] = uint32_t(a.width) * uint32_t(b.y - a.y);
            if (uint32_t(b.y) + ch < a.bottom) areas[n++] = uint32_t(a.width) * (uint32_t(a.bottom) - b.y - ch);
            for (int k = 0; k < n; ++k) {
                if (areas[k] > bestScore) {
                    bestScore = areas[k];
                    best = int(bi);
                }
            }
        }
    }
    return best;
}

bool FreeRectList::Insert(int best, uint32_t cw, uint32_t ch, int32_t& cellX, int32_t& cellY) {
    if (best < 0 || size_t(best) >= rects.size()) {
        cellX = cellY = -1;
        return false;
    }
    const FreeRect chosen = rects[size_t(best)];
    cellX = chosen.x;
    cellY = chosen.y;
    FreeRect split[4];
    bool exact = false;
    // The chosen rectangle's pieces come first, then those of the others in list order.
    pieces_.clear();
    int n = chosen.Split(chosen.x, chosen.y, cw, ch, split, exact);
    pieces_.insert(pieces_.end(), split, split + n);
    size_t kept = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        const FreeRect& r = rects[i];
        if (!Overlaps(r, chosen.x, chosen.y, cw, ch)) {
            rects[kept++] = r;
            continue;
        }
        if (i == size_t(best)) continue;
        n = r.Split(chosen.x, chosen.y, cw, ch, split, exact);
        pieces_.insert(pieces_.end(), split, split + n);
    }
    rects.resize(kept);
    AddUnique(pieces_.data(), int(pieces_.size()));
    PruneFrom(kept);
    return true;
}

void FreeRectList::AddUnique(const FreeRect* pieces, int count) {
    for (int i = 0; i < count; ++i) {
        bool listed = false;
        for (const FreeRect& r : rects) {
            if (r.key == pieces[i].key) {
                listed = true;
                break;
            }
        }
        if (!listed) rects.push_back(pieces[i]);
    }
}

void FreeRectList::Prune() { PruneFrom(0); }

// Removes the rectangles from firstNew on that lie inside another listed rectangle (of two equal
// ones the first stays). The ones before firstNew must be free of containment among themselves;
// none of them can then lie inside a later one either, since every later one was cut from a former
// rectangle that none of them lay inside.
void FreeRectList::PruneFrom(size_t firstNew) {
    size_t kept = firstNew;
    const size_t count = rects.size();
    // Marks first, so that a rectangle removed later still serves as the container of another.
    std::vector<uint8_t> gone(count - firstNew, 0);
    for (size_t i = firstNew; i < count; ++i) {
        const FreeRect& r = rects[i];
        for (size_t j = 0; j < count; ++j) {
            if (j != i && r.Inside(rects[j]) && (r.key != rects[j].key || j < i)) {
                gone[i - firstNew] = 1;
                break;
            }
        }
    }
    for (size_t i = firstNew; i < count; ++i) {
        if (!gone[i - firstNew]) rects[kept++] = rects[i];
    }
    rects.resize(kept);
}

CompiledPage::~CompiledPage() {
    VexaImage::Destroy(image);
    TW_FREE(fileBytes);
}

void CompiledPage::Reset(int32_t newWidth, int32_t newHeight) {
    width = int32_t(std::clamp<int64_t>(newWidth, 0, kMaxPageSide));
    height = int32_t(std::clamp<int64_t>(newHeight, 0, kMaxPageSide));
    freeArea = int64_t(width) * height;
    freeList.Reset(uint32_t(width), uint32_t(height));
}

bool CompiledPage::Place(const PackedImage& picture, int32_t& x, int32_t& y) {
    x = y = -1;
    int64_t gx = horizontalGap;
    int64_t gy = verticalGap;
    if (picture.extrude) {
        // A negative amount would shrink the cell below the picture and let pictures overlap.
        gx += std::max(0, picture.horizontalExtrusion);
        gy += std::max(0, picture.verticalExtrusion);
    }
    const int64_t w = picture.width;
    const int64_t h = picture.height;
    const int64_t cellW = w == width ? w : w + 2 * gx;
    const int64_t cellH = h == height ? h : h + 2 * gy;
    if (cellW < 0 || cellH < 0 || cellW > kMaxPageSide || cellH > kMaxPageSide) return false;
    int best = freeList.FindBest(uint32_t(cellW), uint32_t(cellH));
    if (best < 0) return false;
    int32_t cx = -1;
    int32_t cy = -1;
    freeList.Insert(best, uint32_t(cellW), uint32_t(cellH), cx, cy);
    x = int32_t(w == width ? cx : cx + gx);
    y = int32_t(h == height ? cy : cy + gy);
    freeArea -= cellW * cellH;
    return true;
}

namespace {

// The source index along one axis for an extruded pixel at offset `pos` from the picture's edge,
// and whether its alpha is cleared. `size` is the picture's size as packed; the others are the
// axis's crop position and size and untrimmed size, all as added.
int32_t ExtrusionSource(int32_t pos, int32_t size, bool wrap, int32_t cropPos, int32_t cropSize,
                        int32_t untrimmed, bool& clear) {
    if (wrap) {
        int32_t scale = std::max(1, cropSize / size);
        int32_t full = untrimmed / scale;
        int32_t offset = cropPos / scale;
        int64_t u = int64_t(pos) + offset;
        if (full > 0) u = ((u % full) + full) % full;
        if (u < offset) {
            clear = true;
            return 0;
        }
        if (u < int64_t(offset) + size) return int32_t(u - offset);
        clear = true;
        return size - 1;
    }
    if (pos < 0) {
        if (cropPos != 0) clear = true;
        return 0;
    }
    if (pos < size) return pos;
    if (int64_t(cropPos) + cropSize < untrimmed) clear = true;
    return size - 1;
}

}  // namespace

bool CompiledPage::Compose() {
    VexaImage::Destroy(image);
    image = nullptr;
    if (width > 0 && height > 0) {
        image = VexaImage::FromPixels(nullptr, width, height);
        if (!image) return false;
    }
    if (!image) return true;
    uint8_t* page = image->pixels;
    const int64_t stride = int64_t(width) * 4;
    for (const PackedImage* picture : entries) {
        const VexaImage* source = picture->image.get();
        if (picture->x < 0 || picture->y < 0 || !source || !source->pixels) continue;
        const int32_t pw = source->width;
        const int32_t ph = source->height;
        const int32_t px = picture->x;
        const int32_t py = picture->y;
        // The rows, clipped to the page.
        const int32_t copyW = std::min<int32_t>(pw, width - px);
        const int32_t copyH = std::min<int32_t>(ph, height - py);
        for (int32_t row = 0; copyW > 0 && row < copyH; ++row) {
            std::memcpy(page + (int64_t(py) + row) * stride + int64_t(px) * 4,
                        source->pixels + int64_t(row) * pw * 4, size_t(copyW) * 4);
        }

        if (picture->noExtrusion) continue;
        if (picture->verticalExtrusion <= 0 && picture->horizontalExtrusion <= 0) continue;
        if (pw <= 0 || ph <= 0) continue;
        int32_t by = std::max(0, picture->verticalExtrusion);
        int32_t bx = std::max(0, picture->horizontalExtrusion);
        if (int64_t(py) + ph + by > height) by = 0;
        if (int64_t(px) + pw + bx > width) bx = 0;
        for (int32_t i = -by; i < ph + by; ++i) {
            const int64_t pageY = int64_t(py) + i;
            if (pageY < 0 || pageY >= height) continue;
            for (int32_t j = -bx; j < pw + bx; ++j) {
                if (i >= 0 && i < ph && j >= 0 && j < pw) continue;
                const int64_t pageX = int64_t(px) + j;
                if (pageX < 0 || pageX >= width) continue;
                bool clear = false;
                int32_t column = ExtrusionSource(j, pw, picture->wrapX, picture->cropX, picture->cropWidth,
                                                 picture->untrimmedWidth, clear);
                int32_t row = ExtrusionSource(i, ph, picture->wrapY, picture->cropY, picture->cropHeight,
                                              picture->untrimmedHeight, clear);
                uint32_t word;
                std::memcpy(&word, source->pixels + (int64_t(row) * pw + column) * 4, 4);
                if (clear) word &= 0x00FFFFFFu;
                std::memcpy(page + pageY * stride + pageX * 4, &word, 4);
            }
        }
    }
    return true;
}

}  // namespace tw
