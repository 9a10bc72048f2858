// Layers and layer elements: a room's drawable content in depth order. A layer lists its elements
// (backgrounds, instances, sprites, tilemaps, tiles, sequences, particle systems); the layer
// manager (twroom/LayerManager.h) owns both and keeps them consistent with the room's id maps.
#pragma once

#include <cstdint>

#include "twvm/Tagged.h"

namespace tw {

class CInstance;
class CLayer;
class CRoomTW;
class VXObjectBase;

// Element types as stored in the element (the script constants use other numbers).
enum LayerElementType : int32_t {
    kElementOther = 0,  // sequences and particle systems: they implement the virtual operations
    kElementBackground = 1,
    kElementInstance = 2,
    kElementSprite = 4,
    kElementTilemap = 5,
    kElementTile = 6,
};

// Ownership modes of the layer list and of a layer's element list: what removal or the
// destructor does with what is still listed.
enum ListOwnership : int32_t {
    kOwnNothing = 0,
    kOwnDelete = 1,        // run each entry's deleting destructor
    kOwnFree = 2,          // free the storage only
    kOwnDestroyFree = 3,   // run the destructor without freeing, then free
};

struct VisibleRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CLayerElement : public TaggedInherit<CLayerElement, TWTaggedId> {
public:
    static constexpr const char* kTypeName = "CLayerElement";

    CLayerElement() = default;
    virtual ~CLayerElement() = default;
    CLayerElement(const CLayerElement&) = delete;
    CLayerElement& operator=(const CLayerElement&) = delete;

    virtual void Draw(const VisibleRect&, CRoomTW*, CLayer*) {}
    virtual void Update(float /*frameRate*/) {}
    virtual CLayerElement* Clone() { return nullptr; }
    virtual void RuntimeEnd(CRoomTW*) {}
    virtual void RuntimeStart(CRoomTW*, CLayer*) {}
    // Removes itself from the layer's list and deletes itself.
    virtual void UnlinkAndDelete(CRoomTW* room, CLayer* layer);
    virtual void WriteInfo(VXObjectBase*) {}

    CLayer* GetLayer() const { return layer; }

    uint8_t tagKind = 7;
    int32_t id = -1;  // -1 until added to a layer
    CLayer* layer = nullptr;
    int32_t elementType = kElementOther;
    uint8_t started = 0;
    const char* name = nullptr;  // not owned
    int32_t classIndex = -1;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

// Gives each concrete element class its own class index, taken from one counter the first time an
// element of the class is made.
int32_t NextLayerElementClassIndex();
template <class Self>
class CLayerElementBase : public CLayerElement {
public:
    CLayerElementBase() { classIndex = ClassIndex(); }
    static int32_t ClassIndex() {
        static const int32_t index = NextLayerElementClassIndex();
        return index;
    }
};

// The background of a background layer.
struct LayerBackground {
    uint8_t visible = 1;
    uint8_t foreground = 0;  // the record's second flag
    int32_t spriteIndex = -1;
    uint8_t htiled = 0, vtiled = 0, stretch = 0;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f;
};

class CLayerBackgroundElement : public CLayerElementBase<CLayerBackgroundElement> {
public:
    CLayerBackgroundElement() { elementType = kElementBackground; }
    ~CLayerBackgroundElement() override;
    LayerBackground* background = nullptr;  // owned; may be none
};

class CLayerInstanceElement : public CLayerElementBase<CLayerInstanceElement> {
public:
    CLayerInstanceElement() { elementType = kElementInstance; }
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // bound while started
};

class CLayerSpriteElement : public CLayerElementBase<CLayerSpriteElement> {
public:
    CLayerSpriteElement() { elementType = kElementSprite; }
    int32_t spriteIndex = -1;
    float x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float headPosition = 0.0f;
    float angle = 0.0f;
};

class CLayerTilemapElement : public CLayerElementBase<CLayerTilemapElement> {
public:
    CLayerTilemapElement() { elementType = kElementTilemap; }
    ~CLayerTilemapElement() override;
    int32_t backgroundIndex = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;  // in cells
    uint32_t* data = nullptr;  // owned unless it lies inside a loaded game file
    int64_t capacity = 0;      // words in data; width × height may be less
    uint32_t dataMask = 0x7FFFFFFF;
    float frame = 0;           // animation frame, within 0..frames of the tileset
};

class CLayerTileElement : public CLayerElementBase<CLayerTileElement> {
public:
    CLayerTileElement() { elementType = kElementTile; }
    uint8_t visible = 1;
    int32_t spriteIndex = -1;
    float x = 0, y = 0;
    int32_t regionLeft = 0, regionTop = 0, regionWidth = 0, regionHeight = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    float angle = 0.0f;
};

class CLayer : public TaggedInherit<CLayer, TWTaggedId> {
public:
    static constexpr const char* kTypeName = "CLayer";

    CLayer() = default;
    // Releases the entity and disposes of the listed elements by the ownership mode; leaves the
    // name alone (the layer manager owns it).
    virtual ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    uint8_t tagKind = 7;
    int32_t id = -1;  // -1 while in the free pool
    int32_t depth = 0;
    float xOffset = 0, yOffset = 0;
    float hspeed = 0, vspeed = 0;
    uint8_t visible = 1;
    uint8_t dynamic = 0;
    uint8_t beingDestroyed = 0;
    int32_t layerType = 0;  // as read from the room record
    char* name = nullptr;
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t elementCount = 0;
    int32_t ownership = kOwnDelete;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    uint32_t entity = 0;
};

}  // namespace tw
