// A sprite's radius and bounding box, and the CPU copies of its frames the automatic box is
// measured on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/MemoryManager.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"

namespace tw {

void CSpriteTW::ClearFrameImages() {
    for (VexaImage* image : frameImages) VexaImage::Destroy(image);
    frameImages.clear();
}

bool CSpriteTW::RebuildFrameImages() {
    ClearFrameImages();
    if (kind != kSpriteBitmap) return false;
    const size_t count = std::min(frames.size(), static_cast<size_t>(std::max(frameCount, 0)));
    for (size_t i = 0; i < count; ++i) {
        const TexturePageEntry* e = frames[i];
        if (!e) return false;
        const Texture* texture = GetTexture(e->texture);
        uint8_t* pixels = texture ? ReadTextureRegion(texture->data, e->x, e->y, e->w, e->h) : nullptr;
        if (!pixels) return false;
        // The page may hold the frame scaled down: the trimmed area is crop_width frame pixels
        // wide and w page pixels. A page never holds a frame larger than it is.
        const int32_t factor = std::max(e->w > 0 ? e->crop_width / e->w : 1, 1);
        auto* image = new VexaImage(e->original_width / factor, e->original_height / factor);
        VexaImage* source = VexaImage::FromPixels(pixels, e->w, e->h);
        TW_FREE(pixels);
        if (source) {
            image->Blit(*source, e->x_offset / factor, e->y_offset / factor, 0, 0, e->w, e->h);
            VexaImage::Destroy(source);
        }
        frameImages.push_back(image);
    }
    return true;
}

void CSpriteTW::ComputeBoundingBox() {
    const float corners[4][2] = {{0.0f, 0.0f},
                                 {static_cast<float>(width), 0.0f},
                                 {0.0f, static_cast<float>(height)},
                                 {static_cast<float>(width), static_cast<float>(height)}};
    float largest = 0.0f;
    for (const auto& c : corners) {
        const float dx = c[0] - static_cast<float>(xOrigin);
        const float dy = c[1] - static_cast<float>(yOrigin);
        largest = std::max(largest, std::ceil(std::sqrt(dx * dx + dy * dy)));
    }
    radius = largest < 2147483647.0f ? static_cast<int32_t>(largest) : 2147483647;

    if (bboxMode == kBBoxManual) return;
    if (bboxMode == kBBoxFullImage || transparent == 0) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    }
    if (frameCount <= 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
        return;
    }
    if (kind == kSpriteVector) {
        // The automatic box of a vector sprite is its timeline's bounds.
        if (bboxMode == kBBoxAutomatic && vector && vector->hasTimeline) {
            const SWFTimeline& t = vector->timeline;
            const auto trunc = [](float v) {
                return v == v ? static_cast<int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)) : 0;
            };
            bboxLeft = trunc(t.left);
            bboxTop = trunc(t.top);
            bboxRight = trunc(t.right);
            bboxBottom = trunc(t.bottom);
        }
        return;
    }
    if (bboxMode != kBBoxAutomatic || kind != kSpriteBitmap) return;

    if (frameImages.empty()) RebuildFrameImages();
    if (frameImages.empty()) return;
    // Only the frames that have an image count: a read-back that failed part way leaves the
    // later frames without one.
    int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
    const size_t count = std::min(frameImages.size(), static_cast<size_t>(frameCount));
    for (size_t i = 0; i < count; ++i) {
        int32_t l, t, r, b;
        frameImages[i]->GetOpaqueBounds(l, t, r, b);
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

void CSpriteTW::SetBBoxMode(int32_t mode) {
    if (mode < kBBoxAutomatic || mode > kBBoxManual || mode == bboxMode) return;
    bboxMode = mode;
    ComputeBoundingBox();
}

}  // namespace tw
