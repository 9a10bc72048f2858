// An instance against the tiles of a tilemap element. Only the cells under the instance's box are
// visited; each tile that shows an image this frame is tested by whole pixels of the two boxes or,
// when asked and either sprite is precise, by the sprite masks.
#include "collision/TilemapCollision.h"

#include <algorithm>
#include <cmath>

#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// Puts the instance back where it was, box included, however the test ends.
class PlacedAt {
public:
    // The old position and box are saved before the move, because ComputeBBox then overwrites the
    // component's box with the trial one.
    PlacedAt(CInstance* instance, InstanceCollisionComponent* component, float x, float y)
        : instance_(instance), component_(component), x_(instance->x), y_(instance->y) {
        component->GetBBox(box_);
        instance->SetPosition(x, y);
        // The trial box is not filed: the index keeps the instance where it really is.
        if (instance->bboxDirty) component->ComputeBBox(false);
    }
    ~PlacedAt() {
        // The position goes back first and the saved box is written last, so the four fields end
        // on their old values whatever the move did to them.
        instance_->SetPosition(x_, y_);
        component_->left = box_[0];
        component_->top = box_[1];
        component_->right = box_[2];
        component_->bottom = box_[3];
    }
    PlacedAt(const PlacedAt&) = delete;
    PlacedAt& operator=(const PlacedAt&) = delete;

private:
    // Neither pointer is owned; the instance and its component must outlive this object.
    CInstance* instance_;
    InstanceCollisionComponent* component_;
    float x_, y_;
    int32_t box_[4];
};

// A float cell number as an int32 toward zero, within [-1, limit] so that loops stay short and no
// conversion overflows.
int32_t CellBound(double v, int32_t limit) {
    // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(v)) return -1;
    // Clamping comes before the cast so that huge values fit. With a limit of 20, -0.4 gives 0,
    // -3.2 gives -1 and 1e12 gives 20.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1.0, static_cast<double>(limit)));
}

}  // namespace

// Tries the instance at (x, y) and stops at the first tile that blocks it, so a call appends
// elementId to hits at most once. Existing entries in hits are kept, and hits may be null.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t elementId, std::vector<int32_t>* hits,
                           bool precise) {
    InstanceCollisionComponent* self = instance ? GetInstanceCollisionComponent(instance) : nullptr;
    if (!self) return false;
    // This must stand before the box is read, and it lives until the function returns, so the
    // early returns below also put the instance back.
    PlacedAt placed(instance, self, x, y);

    CSpriteTW* sprite = GetInstanceMaskSprite(instance);
    if (!sprite || sprite->frameCount <= 0) return false;
    CLayer* layer = nullptr;
    CLayerElement* element = LayerManager::GetElementById(LayerManager::GetTargetRoom(), elementId, &layer);
    if (!element || element->elementType != kElementTilemap || !layer) return false;
    auto* tilemap = static_cast<CLayerTilemapElement*>(element);
    if (!tilemap->data) return false;
    const CBackgroundTW* tileset = GetTileset(tilemap->backgroundIndex);
    if (!tileset) RaiseError("Tilemap_InstancePlace() - could not find tileset for this map");
    CSpriteTW* tileSprite = GetSprite(tileset->spriteIndex);
    if (!tileSprite || tileSprite->frameCount <= 0 || !tileset->IsUsable()) return false;

    const int32_t tw = tileset->tileWidth, th = tileset->tileHeight;
    const int32_t mw = tilemap->width;
    // Rows beyond the cell array are not there to be read.
    const int32_t mh = mw > 0 ? static_cast<int32_t>(std::min<int64_t>(tilemap->height, tilemap->capacity / mw)) : 0;
    if (mw <= 0 || mh <= 0) return false;
    int32_t box[4];
    self->GetBBox(box);
    const double px = static_cast<double>(layer->xOffset + tilemap->x);
    const double py = static_cast<double>(layer->yOffset + tilemap->y);
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    const double ox = std::trunc(px), oy = std::trunc(py);
    const double fx = std::trunc(static_cast<double>(int64_t{mw} * tw) + ox);
    const double fy = std::trunc(static_cast<double>(int64_t{mh} * th) + oy);
    // The cell range is cut to the map so that it is empty when the box is off to one side. With
    // 20 columns of 16 pixels at 0, a box from 30 to 50 visits columns 1 to 3, one starting at 400
    // gets first 20 and last 19, and one ending at -40 gets last -1 and first 0.
    const int32_t lastColumn = std::min(CellBound((std::min<double>(fx, box[2]) - px) / tw, mw), mw - 1);
    const int32_t lastRow = std::min(CellBound((std::min<double>(fy, box[3]) - py) / th, mh), mh - 1);
    const int32_t firstColumn = std::max(CellBound((std::max<double>(box[0], ox) - px) / tw, mw), 0);
    const int32_t firstRow = std::max(CellBound((std::max<double>(box[1], oy) - py) / th, mh), 0);

    const uint32_t mask = tilemap->dataMask & static_cast<uint32_t>(GlobalTileMask());
    const int64_t frame =
        std::isfinite(tilemap->frame) && std::fabs(tilemap->frame) < 1e9f ? static_cast<int64_t>(tilemap->frame) : 0;
    // Masks are compared on request and when at least one of the two sprites is precise; otherwise
    // the tile counts as a full rectangle.
    const bool maskTest = precise && (tileSprite->precise || sprite->precise);
    // At least one column is assumed, because the image number is divided by this count below and
    // a sheet narrower than a tile would give zero.
    const int32_t imageColumns = std::max(tileSprite->width / tw, 1);
    const uint8_t* tilesetMask = maskTest ? tileSprite->GetPackedFrameMask(0) : nullptr;
    const SpriteComponent* spriteComponent = GetSpriteComponent(instance);
    const float imageIndex = spriteComponent ? spriteComponent->imageIndex : 0.0f;

    for (int32_t c = firstColumn; c <= lastColumn; ++c) {
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            const uint32_t word = tilemap->data[int64_t{r} * mw + c] & mask;
            const uint32_t image = tileset->FrameEntry(word & kTileIndexMask, frame);
            // Image 0 shows nothing in this frame, so the cell cannot block.
            if (image == 0) continue;
            const double x0 = static_cast<double>(int64_t{c} * tw) + ox, y0 = static_cast<double>(int64_t{r} * th) + oy;
            const double x1 = x0 + tw, y1 = y0 + th;
            bool blocks;
            if (maskTest) {
                // The image number is split into a column and a row of the sheet. With 8 columns
                // of 16 by 16 tiles, image 10 is column 2, row 1, and starts at (32,16).
                const float sx = static_cast<float>((image % static_cast<uint32_t>(imageColumns)) * int64_t{tw});
                const float sy = static_cast<float>((image / static_cast<uint32_t>(imageColumns)) * int64_t{th});
                // Top left, top right, bottom right, bottom left, as the sheet's pixels including
                // the last: for that image x runs from 32 to 47 and y from 16 to 31.
                float corners[4][2] = {{sx, sy}, {sx + tw - 1, sy}, {sx + tw - 1, sy + th - 1}, {sx, sy + th - 1}};
                auto reorder = [&](int a, int b, int cc, int d) {
                    float turned[4][2] = {{corners[a][0], corners[a][1]},
                                          {corners[b][0], corners[b][1]},
                                          {corners[cc][0], corners[cc][1]},
                                          {corners[d][0], corners[d][1]}};
                    // The new order is gathered in a separate array first, since writing in place
                    // would overwrite corners still to be read.
                    std::copy(&turned[0][0], &turned[0][0] + 8, &corners[0][0]);
                };
                if (word & kTileMirror) reorder(1, 0, 3, 2);
                if (word & kTileFlip) reorder(3, 2, 1, 0);
                // The top two bits count clockwise quarter turns: case 1 moves the bottom left
                // corner to the top left. Mirror and flip have to come first, as turning before
                // mirroring gives a different picture.
                switch ((word >> 30) & 3) {
                    case 1: reorder(3, 0, 1, 2); break;
                    case 2: reorder(2, 3, 0, 1); break;
                    case 3: reorder(1, 2, 3, 0); break;
                    default: break;
                }
                const float rect[4] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                       static_cast<float>(y1)};
                const int32_t frameIndex =
                    std::isfinite(imageIndex) && std::fabs(imageIndex) < 2e9f ? static_cast<int32_t>(imageIndex) : 0;
                blocks = sprite->CollideTile(frameIndex, box, instance->x, instance->y, instance->imageXScale,
                                             instance->imageYScale, instance->imageAngle, rect, &corners[0][0],
                                             tilesetMask, tileSprite->width, tileSprite->height);
            } else {
                // Box and tile edges are whole numbers here, so the rounding leaves them alone. A
                // box from 30 to 48 against a tile from 48 to 64 gives 48 and 48 and is skipped;
                // ending at 49 it overlaps by one pixel.
                const double a = std::floor(std::max<double>(box[0], x0) + 0.49999);
                const double b = std::floor(std::min<double>(box[2], x1) + 0.5);
                // A box that only touches the tile's edge, or lies beside it, does not meet it.
                if (!(a < b)) continue;
                const double top = std::floor(std::max<double>(box[1], y0) + 0.49999);
                const double bottom = std::floor(std::min<double>(box[3], y1) + 0.5);
                blocks = top < bottom;
            }
            if (blocks) {
                if (hits) hits->push_back(elementId);
                return true;
            }
        }
    }
    return false;
}

}  // namespace tw
