// Sprites: named pictures with frames, an origin, a bounding box, collision settings and packed
// collision masks. The game file's SPRT chunk delivers them; each lives in the sprite table,
// where its index is its identity (instances keep sprite_index and mask_index as such indices).
//
// Frames point at texture-page entries inside the loaded file (a frame without a page has a null
// entry) and the masks stay in the file. Vector and skeleton payloads are checked and kept in
// place for their readers; an embedded sequence is kept as its offset. A bitmap sprite's
// nine-slice block is read into the sprite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/TexturePageEntry.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class CNineSliceData;
class SWFData;
class SkeletonAnimation;
class ResourceRefs;
class VexaImage;
struct LoadedWad;
struct ResourceTable;

enum SpriteKind : int32_t { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };
enum SpriteSpeedType : int32_t { kSpeedFramesPerSecond = 0, kSpeedFramesPerGameFrame = 1 };
// The frame count a skeleton sprite reports.
constexpr int32_t kSkeletonFrameCount = 2147483647;

// The fixed part of a SPRT record, 84 bytes; the kind's payload follows.
constexpr int64_t kSpriteRecordHeaderSize = 84;
// Bounding-box modes.
constexpr int32_t kBBoxAutomatic = 0;
constexpr int32_t kBBoxFullImage = 1;
constexpr int32_t kBBoxManual = 2;

class CSpriteTW : public TaggedInherit<CSpriteTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWSprite";

    // Every field 0 or null, no table slot, empty name.
    CSpriteTW();
    ~CSpriteTW() override;

    // Marks the nine-slice object.
    void TraceChildren() override;

    // The entry of a frame, the index wrapped by the frame count (-1 is the last frame); null for
    // a vector sprite, a sprite without frames or a frame without a page.
    const TexturePageEntry* GetFrameEntry(int32_t frame) const;
    // The packed mask of a frame (every frame uses mask 0 unless masks are separate), or null.
    const uint8_t* GetPackedMask(int32_t frame) const;
    int32_t MaskBytes() const;
    // The packed mask of a frame for the pixel tests: masks wrapped by their count when separate.
    const uint8_t* GetPackedFrameMask(int32_t frame) const;

    // ---- collision masks (SpriteMasks.cpp) ----
    // Unpacks the packed masks into one byte per pixel, once.
    void ExpandMasks();
    // Drops the byte masks; the next test unpacks again.
    void RebuildMasks();
    // What sprite_collision_mask does to a sprite with frames: precise unless the mask kind is
    // rectangular (1), and the byte masks rebuilt. False, changing nothing, for a vector sprite.
    bool SetCollisionMaskKind(int32_t bboxKind);
    // The byte mask a frame reads, or null when there are none.
    const uint8_t* GetByteMask(int32_t frame) const;

    // Pixel tests. (x, y) is the instance's whole-pixel position, angles are degrees; boxes and
    // rectangles are inclusive. The callers have already found the bounding boxes overlapping;
    // each test walks only the overlap, or, for an unturned frame whose overlap is far larger than
    // its mask, the mask's cells.
    bool CollidePoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                      int32_t py);
    bool CollideRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                          float angle, const int32_t rect[4]);
    // The ellipse is the one the rectangle bounds.
    bool CollideEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                        float angle, const int32_t rect[4]);
    bool CollideLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale, float angle,
                     int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool CollideSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                       float angle, CSpriteTW* other, int32_t otherFrame, const int32_t otherBox[4], int32_t otherX,
                       int32_t otherY, float otherXScale, float otherYScale, float otherAngle);
    // One tile of a tilemap against the instance drawn with this sprite at (x, y), sampling each
    // pixel of the overlap of the instance box and the tile's room rectangle (left, top, right,
    // bottom) at its centre. The tile's source corners in the tileset sprite (top-left, top-right,
    // bottom-right, bottom-left of the room rectangle, already turned by the tile's bits) say where
    // a sample lands in the tileset's packed mask (null: solid), tilesetHeight rows of
    // (tilesetWidth + 7) / 8 bytes. True at the first sample solid in both (SpriteTileCollide.cpp).
    bool CollideTile(int32_t frame, const int32_t box[4], float x, float y, float xscale, float yscale, float angle,
                     const float tileRect[4], const float sourceCorners[8], const uint8_t* tilesetMask,
                     int32_t tilesetWidth, int32_t tilesetHeight);

    // ---- drawing into the current batch (SpriteDraw.cpp) ----
    // Angles are degrees, alpha a fraction, colours 0xBBGGRR. Frame numbers wrap by the frame
    // count (-1 is the last frame); a sprite without frames draws nothing.
    // By kind: skeleton and vector sprites go to their drawers, a bitmap sprite with enabled
    // nine-slice settings to the nine-slice drawer, any other bitmap sprite to DrawBitmapFrame.
    void Draw(float subImage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    // One quad for the frame floor(subImage); the colours go top-left, top-right, then the two lower
    // corners as the page-entry emitter takes them.
    void DrawBitmapFrame(float subImage, float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    // The frame at its page size, never turned, white with the draw alpha.
    void DrawSimple(float x, float y, int32_t subImage);
    // The frame's page rectangle over four points: top-left, top-right, bottom-right, bottom-left.
    void DrawPos(int32_t subImage, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    // A rectangle measured on the frame's page rectangle (trim ignored), scaled from (x, y).
    void DrawPart(int32_t subImage, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    // A rectangle of the untrimmed frame, clipped to the stored pixels, turned about (x, y).
    void DrawGeneral(int32_t subImage, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha);
    // Draw with the scales that make the sprite width × height.
    void DrawStretched(int32_t subImage, float x, float y, float width, float height, uint32_t colour, float alpha);
    // The frame repeated over the current room's visible rectangle (nothing without a room).
    void DrawTiled(int32_t subImage, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                   uint32_t colour, float alpha);
    // The same over a visible area the caller gives (layer backgrounds).
    void DrawTiled(int32_t subImage, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                   float visibleLeft, float visibleTop, float visibleWidth, float visibleHeight, uint32_t colour,
                   float alpha);

    std::string name;
    int32_t kind = kSpriteBitmap;
    int32_t width = 0, height = 0;
    int32_t frameCount = 0;
    int32_t radius = 0;
    int32_t transparent = 0, smooth = 0, preload = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t bboxMode = 0;
    bool precise = false;
    bool rotatedBox = false;
    bool masksExpanded = false;
    int32_t xOrigin = 0, yOrigin = 0;
    float playbackSpeed = 0;
    int32_t playbackSpeedType = kSpeedFramesPerSecond;
    int32_t sequenceOffset = 0;
    int32_t nineSliceOffset = 0;
    int32_t maskCount = 0;
    bool separateMasks = false;
    const uint8_t* packedMasks = nullptr;            // inside the game file, or null
    std::vector<std::vector<uint8_t>> byteMasks;     // one per frame once expanded
    std::vector<const TexturePageEntry*> frames;     // one per frame; an entry may be null

    // ---- frame lookups (CSpriteTW.cpp) ----
    // The texture a frame draws from: its entry's (index wrapped), or, for a vector sprite, a
    // sprite without entries or a frame whose entry is null, the sprite's own texture at that
    // index; -1 when there is none.
    int32_t GetFrameTexture(int32_t frame) const;
    // A frame's drawn area in frame pixels (left, top, right, bottom): the entry's placement, or
    // the opaque bounds of its frame image; zeros for an index outside the frames.
    void GetFrameBounds(int32_t frame, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;
    // The duration of a skeleton animation; -1 without skeleton data.
    float GetAnimationDuration(int32_t animation) const;

    // ---- bounding box and frame images (SpriteBoxes.cpp) ----
    // The radius, then the box by the bbox mode: kept when manual, the whole frame for full-image
    // mode or an opaque sprite, else the union of the frame images' opaque bounds.
    void ComputeBoundingBox();
    // A mode of 0 to 2 other than the current one is stored and the box recomputed.
    void SetBBoxMode(int32_t mode);
    // Reads every frame's pixels back from its texture page into an image of the untrimmed frame
    // size (scaled down with the page). False, keeping the images made so far, when a frame
    // cannot be read.
    bool RebuildFrameImages();
    void ClearFrameImages();

    // Vector payload: format version and data, in place in the game file.
    int32_t vectorVersion = 0;
    const uint8_t* vectorData = nullptr;
    int64_t vectorDataSize = 0;
    // Skeleton payload: block version and the block (JSON, atlas and textures), in place.
    int32_t skeletonVersion = 0;
    const uint8_t* skeletonBlock = nullptr;
    int64_t skeletonBlockSize = 0;
    std::vector<VexaImage*> frameImages;  // CPU copies of the frames, owned; made on demand
    SWFData* vector = nullptr;                 // a vector sprite's parsed block, owned
    SkeletonAnimation* skeleton = nullptr;     // a skeleton sprite's loaded skeleton, owned

    // ---- sprites made at run time (RuntimeSprites.cpp) ----
    //
    // A sprite made while the game runs owns the textures it created (ownTextures) and the
    // entries it allocated for them (ownedEntries); a game-file sprite, and a copy of one, owns
    // neither: its entries lie in the game file.

    CNineSliceData* GetNineSlice() const { return nineSlice; }
    // Stores the object (null detaches), through the write barrier.
    void SetNineSlice(CNineSliceData* data);
    // Frees the entries and textures the sprite owns, emptying its frame list when it held any
    // of them (a sprite that owns none keeps its entries, which belong to the game file), and
    // drops the nine-slice.
    void ReleaseRuntimeFrames();
    // Appends `count` frames (1 when below 2, at most the texture's width) cut side by side from
    // the texture: each is (texture width div count) wide and the texture's height high. The
    // sprite takes that size and the origin.
    void SetFramesFromTexture(int32_t texture, int32_t count, int32_t xOrig, int32_t yOrig);
    // Loads the image file (save area first, then the game's folder) into a texture of its own
    // and cuts it into frames. False, leaving the sprite without frames, for a web address or a
    // file that cannot be read or decoded.
    bool AddFromFile(const char* fileName, int32_t count, int32_t xOrig, int32_t yOrig);
    // The same from encoded image bytes, which the texture then owns (TW_ALLOC block). False,
    // freeing them, when they do not decode.
    bool AddFromEncodedData(uint8_t* bytes, int32_t byteCount, int32_t count, int32_t xOrig, int32_t yOrig);
    // The same from width x height RGBA8 pixels (a surface read back).
    bool CreateFromPixels(const uint8_t* pixels, int32_t w, int32_t h, int32_t count, int32_t xOrig, int32_t yOrig);
    // Appends one frame of its own size from RGBA8 pixels (bitmap sprites only); a sprite
    // without frames takes the frame's size. The box is recomputed and the masks rebuilt.
    void AddFramePixels(const uint8_t* pixels, int32_t w, int32_t h);
    // Makes this sprite a copy of a bitmap source: its settings, masks, frame images, nine-slice
    // and frames (shared entries from a source that owns no textures, copied textures otherwise).
    void Assign(const CSpriteTW* source);
    // Appends copies of the source's frames, each on a copy of the source's own texture.
    void CopyTexturesAndEntries(const CSpriteTW* source);
    // Appends the source's frames; both sprites must own their textures (raises otherwise).
    void Merge(const CSpriteTW* source);
    bool OwnsTextures() const { return !ownTextures.empty(); }
    // A zeroed entry the sprite owns.
    TexturePageEntry* NewEntry();

    CNineSliceData* nineSlice = nullptr;   // traced
    std::vector<int32_t> ownTextures;      // textures this sprite made
    std::vector<TexturePageEntry*> ownedEntries;  // the entries this sprite allocated
};

// ---- the sprite table ----

ResourceTable& SpriteTable();
// The sprite at that index, or null (outside the table or an empty slot).
CSpriteTW* GetSprite(int32_t index);
bool SpriteExists(int32_t index);
// The sprite a script value refers to: an object wrapping a sprite record (or a record of a kind
// derived from it), or a sprite that is itself the object; anything else, numbers included, null.
// Never raises or prints; each caller decides what null means.
CSpriteTW* ValueToSprite(const twval& value);
// A new empty sprite appended to the table (slots of deleted sprites are not reused), rooted.
CSpriteTW* CreateSprite();
// Takes the sprite out of its slot: its wrapper stops naming it and its root goes; the collector
// frees it once nothing holds it.
void DeleteSprite(CSpriteTW* sprite);
// A new sprite assigned from the source.
CSpriteTW* DuplicateSprite(const CSpriteTW* source);

// Uploads every texture the table's sprites draw from and drops the CPU copies (room start).
void UploadAllSpriteTextures();

// Takes the sprite's index from the load's names (entering it in the table, rooted) and defines
// its global; a sprite the names lack keeps index -1 and is reachable through its global only.
void RegisterResourceName(ResourceRefs* refs, const char* name, CSpriteTW* sprite);

// ---- the payloads of vector and skeleton sprites ----

// Parses the vector block kept in place into sprite->vector (VectorSprite.cpp); a block that does
// not check out leaves the sprite without vector data, logged.
void LoadSpriteVectorData(CSpriteTW* sprite);
void FreeSpriteVectorData(CSpriteTW* sprite);
// Loads the skeleton section kept in place into sprite->skeleton (SkeletonSprite.cpp).
void LoadSpriteSkeletonData(CSpriteTW* sprite);
void FreeSpriteSkeletonData(CSpriteTW* sprite);

// ---- the SPRT chunk ----

// Fills a new sprite from the record at that absolute offset. False when the record, its frame
// references, its cells, its entries or its masks do not lie inside the chunk [chunkStart,
// chunkEnd) (entries inside the file), or a count is negative: the chunk is then refused.
bool LoadSpriteRecord(CSpriteTW* sprite, ResourceRefs* refs, int64_t record, int64_t chunkStart, int64_t chunkEnd,
                      LoadedWad* wad);
bool SpriteChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the SPRT handler (once per process).
void RegisterSpriteChunkHandler();

}  // namespace tw
