// Nine-slice settings of a sprite: four insets cut a frame into corners, edges and a centre, and
// each edge and the centre has a tile mode for when the frame is drawn at another size. The
// object is also a script object with the properties "left", "top", "right", "bottom",
// "enabled" and "tilemode"; the drawing code keeps the geometry it built inside it.
#pragma once

#include <cstdint>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

// Slots of the tile modes, and the modes.
enum NineSliceSlot : int32_t {
    kNineSliceLeft = 0,
    kNineSliceTop = 1,
    kNineSliceRight = 2,
    kNineSliceBottom = 3,
    kNineSliceCentre = 4,
};
constexpr int32_t kNineSliceSlotCount = 5;
enum NineSliceTileMode : int32_t {
    kNineSliceStretch = 0,
    kNineSliceRepeat = 1,
    kNineSliceMirror = 2,
    kNineSliceBlank = 3,
    kNineSliceHide = 4,
};

class CNineSliceData : public TaggedInherit<CNineSliceData, TWInstance> {
public:
    static constexpr const char* kTypeName = "NineSlice";

    // Insets 0, disabled, every mode stretch, the cache stale.
    CNineSliceData();
    ~CNineSliceData() override;
    CNineSliceData(const CNineSliceData&) = delete;
    CNineSliceData& operator=(const CNineSliceData&) = delete;

    // A plain object with the six accessor properties.
    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // A new object with the same insets, enabled flag and modes, its cache stale.
    CNineSliceData* Copy() const;

    // Starts a new geometry cache for a draw of that size, sprite and frame: the vertices are
    // emptied and the cache is no longer stale.
    void BeginGeometry(float sizeX, float sizeY, int32_t sprite, int32_t frame);
    // Appends a position and a texture coordinate; both arrays double when full.
    void AddVertex(float x, float y, float u, float v);
    // Whether a draw of that size, sprite and frame must rebuild the cache.
    bool NeedsGeometry(float sizeX, float sizeY, int32_t sprite, int32_t frame) const;

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool enabled = false;
    int32_t tileModes[kNineSliceSlotCount] = {};

    bool cacheStale = true;
    float cachedSizeX = 0;
    float cachedSizeY = 0;
    int32_t cachedSprite = -1;
    int32_t cachedFrame = 0;
    float scaledOriginX = 0;  // the origin in the cached target size, with its signs
    float scaledOriginY = 0;
    int32_t vertexCapacity = 0;
    int32_t vertexCount = 0;
    float* positions = nullptr;           // vertexCapacity pairs
    float* textureCoordinates = nullptr;  // vertexCapacity pairs
};

// The nine-slice object a value stands for (its wrapper, the object itself, or a native leaf of
// it), or null.
CNineSliceData* ValueToNineSliceData(const twval& value);

// The script properties' getters and setters ("type error" when `this` is no nine-slice object).
// The tile-mode accessors take an element index first when they are given one: the getter reads
// one slot, the setter stores (index, value) into one.
twval NineSliceGetTileMode(twval self, twval callee, int32_t argc, twval* argv);
twval NineSliceSetTileMode(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
