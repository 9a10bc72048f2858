// A vector sprite's pictures: pre-triangulated shapes and bitmaps (the item table), a timeline of
// frames placing them as display objects with matrices and colour transforms, and optional
// collision masks. Read once from the sprite record's vector block (VectorSprite.cpp) with every
// count, size and index checked against the block; drawn per frame into the batch (VectorDraw.cpp).
//
// Units: shape coordinates, matrix translations and gradient space are twips (1/20 pixel); the
// bounds kept here are pixels. Colours are 0xAABBGGRR words.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Matrix.h"

namespace tw {

class CSpriteTW;

enum SWFItemKind : int32_t { kSWFItemShape = 1, kSWFItemBitmap = 2 };
enum SWFFillKind : int32_t { kSWFFillSolid = 1, kSWFFillGradient = 2, kSWFFillBitmap = 3 };

struct SWFGradientStop {
    int32_t ratio;  // 0..255
    uint32_t colour;
};

// One fill of a sub-shape; the fields of the other kinds stay at their defaults.
struct SWFFill {
    int32_t kind = 0;
    uint32_t colour = 0;           // solid
    int32_t gradientKind = 0;      // gradient: 0 linear, 1 radial
    int32_t pageEntry = -1;        // gradient on a texture page (version 8 on), else -1
    std::vector<SWFGradientStop> stops;
    int32_t textureId = -1;        // the gradient's generated texture, -1 without one
    int32_t bitmapMode = 0;        // bitmap: 0 and 2 repeat, others clamp
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;       // index of the bitmap item with that id, -1 when none
    Matrix4 matrix;                // gradient or bitmap space -> shape space
};

// One triangulated piece of a sub-shape. Index arrays hold 16-bit indices already checked against
// the vertex (and, for anti-aliasing edges, extrusion) arrays they index.
struct SWFMesh {
    int32_t tag = 0;               // header word 0, kept
    int32_t fillIndex = -1;        // into the sub-shape's fills, negative for none
    int32_t lineIndex = -1;        // into the sub-shape's line colours, negative for none
    uint32_t fillEdgeCount = 0;    // the fill edges themselves are not drawn
    std::vector<float> fillVertices;         // x, y pairs
    std::vector<uint16_t> fillTriangles;     // triples
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillAAEdges;       // pairs
    std::vector<float> fillExtrusions;       // x, y per fill vertex
    std::vector<uint16_t> lineAAEdges;
    std::vector<float> lineExtrusions;

    uint32_t FillVertexCount() const { return static_cast<uint32_t>(fillVertices.size() / 2); }
    uint32_t LineVertexCount() const { return static_cast<uint32_t>(lineVertices.size() / 2); }
};

struct SWFSubShape {
    std::vector<SWFMesh> meshes;
    std::vector<SWFFill> fills;    // kind 0 for a fill kind that draws nothing
    std::vector<uint32_t> lineColours;
};

// Shapes and bitmaps; any other kind is kept as an empty item.
struct SWFItem {
    int32_t kind = 0;
    int32_t id = 0;
    // shape
    float bounds[4] = {};
    std::vector<SWFSubShape> subShapes;
    // bitmap
    int32_t textureId = -1;        // decoded at load, -1 without a texture
    int32_t pageEntry = -1;        // on a texture page (version 8 on), else -1
    int32_t width = 0, height = 0;
};

// Multipliers (low byte used, 255 keeps the channel), adds and outer adds, lane k on colour byte k.
struct SWFColourTransform {
    int32_t mul[4] = {255, 255, 255, 255};
    int32_t add[4] = {};
    int32_t outerAdd[4] = {};
};

struct SWFDisplayObject {
    int32_t drawFlag = 0;          // 0: not drawn
    int32_t item = 0;              // into the item table
    int32_t depth = 0;
    int32_t clipDepth = 0;         // above 0: a clipping layer up to that depth
    SWFColourTransform colour;
    float bounds[4] = {};          // pixels
    Matrix4 matrix;
};

struct SWFFrame {
    std::vector<SWFDisplayObject> objects;
    float bounds[4] = {};          // left, right, top, bottom in pixels
};

struct SWFTimeline {
    int32_t tag = 0;               // word 0, kept
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    std::vector<SWFFrame> frames;
    int32_t maskWidth = 0, maskHeight = 0;
};

class SWFData {
public:
    explicit SWFData(CSpriteTW* owner) : sprite(owner) {}
    ~SWFData();
    SWFData(const SWFData&) = delete;
    SWFData& operator=(const SWFData&) = delete;

    // Reads the block of `size` bytes. False for a null block or a block whose counts, sizes or
    // indices do not fit it (`error` then says where); the sprite is changed only on success:
    // its size, bounding box (precise collision), frame count, transparent flag, radius and masks.
    bool Parse(const uint8_t* block, int64_t size, int32_t xOrigin, int32_t yOrigin);

    // One frame of the timeline (the index wraps; a timeline without frames draws nothing) into the
    // batch, the origin in pixels, the angle in degrees. The render state is left as found.
    void DrawFrame(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha);

    CSpriteTW* sprite;
    int32_t version = 0;
    std::vector<SWFItem> items;
    SWFTimeline timeline;
    bool hasTimeline = false;
    const char* error = nullptr;   // why Parse refused the block
    int64_t errorOffset = 0;
    // Textures this data made (bitmaps, gradients), freed with it.
    std::vector<int32_t> ownTextures;
};

// The gradient's texel colour at ratio i (0..255) over its stops.
uint32_t SWFGradientColour(const std::vector<SWFGradientStop>& stops, int32_t i);

}  // namespace tw
