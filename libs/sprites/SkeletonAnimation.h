// A skeleton sprite's loaded skeleton: the kit's data, atlas and reader built from the sprite
// record (scrambled JSON and atlas texts, embedded page images), the page texture hooks, and the
// drawing of posed skeletons into the render core's batches. Also the point hit test on slots,
// the name lists the skeleton built-ins return, and CSkeletonSkin, the script skin object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"
#include "twvm/OwnedData.h"

namespace tw {

class CDS_List;
class CSkeletonInstance;
class CSpriteTW;

// The renderer object of every atlas page: an embedded texture's entry (its id is filled when
// the page texture is made), or the texture id itself.
struct EmbeddedTextureEntry {
    int32_t textureId = 0;
};
// Records made while a skeleton sprite loads belong to its SkeletonAnimation; an owned record
// (a page made outside a load, e.g. for a run-time attachment) is freed by the page dispose hook.
struct PageTextureRecord {
    EmbeddedTextureEntry* entry = nullptr;
    int32_t textureId = -1;
    bool owned = false;
};
// A page's texture id; -1 without a record.
int32_t PageTextureId(const spAtlasPage* page);

// The seed of the scrambled JSON and atlas texts (the game-file writer uses the same).
constexpr uint8_t kSkeletonScrambleSeed = 0x5B;
// Undoes the scramble in place.
void UnscrambleSkeletonText(uint8_t* text, size_t length);

class SkeletonAnimation {
public:
    SkeletonAnimation() = default;
    ~SkeletonAnimation();
    SkeletonAnimation(const SkeletonAnimation&) = delete;
    SkeletonAnimation& operator=(const SkeletonAnimation&) = delete;

    // Loaders of the record's skeleton section, `section` pointing at the JSON text and `end`
    // the end of the record's bytes (nothing is read past it). The record is left as it is: the
    // texts are unscrambled into copies. A refusal (atlas or JSON) is logged once with `name`.
    void LoadSingleTexture(const uint8_t* section, const uint8_t* end, int32_t jsonLength, int32_t atlasLength,
                           int32_t textureSize, int32_t width, int32_t height);
    void LoadTextures(const uint8_t* section, const uint8_t* end, int32_t jsonLength, int32_t atlasLength,
                      int32_t textureCount);

    int32_t GetPageCount() const;
    int32_t GetPageTextureId(int32_t index) const;

    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawWith(const char* animation, const char* skin, float frame, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha, CSkeletonInstance* instance);
    void DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawInstanceCopy(const CSkeletonInstance& source, const char* animation, const char* skin, float frame,
                          float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       const CSpriteTW* sprite);
    void DrawSkeleton(spSkeleton* skeleton, uint32_t colour, float alpha, float angle, float originX, float originY);
    static void DrawBounds(const spSkeletonBounds* bounds);

    void FindSlotsAt(CSkeletonInstance* instance, const char* animation, const char* skin, float frame, float x,
                     float y, float xscale, float yscale, float angle, float pointX, float pointY, CDS_List* list);

    void ListAnimations(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    void ListSlotData(CDS_List* list) const;

    spSkeletonData* GetSkeletonData() const { return skeletonData; }
    spAtlas* GetAtlas() const { return atlas; }

    spSkeletonJson* jsonReader = nullptr;
    spSkeletonData* skeletonData = nullptr;
    spAtlas* atlas = nullptr;
    spSkeletonClipping* clipper = nullptr;

    std::string name;  // the sprite's, for the messages of a refused load
    // The page records and embedded entries this load made (freed with the animation: the kit's
    // dispose hook leaves them).
    std::vector<PageTextureRecord*> pageRecords;
    std::vector<EmbeddedTextureEntry*> embeddedEntries;

private:
    void LoadTexts(const uint8_t* section, int32_t jsonLength, int32_t atlasLength);
};

// The kit's page texture hooks, and their installation (done by every load; idempotent).
void SkeletonAnimation_CreatePageTexture(spAtlasPage* page, const char* path);
void SkeletonAnimation_DisposePageTexture(spAtlasPage* page);
void InstallSkeletonTextureHooks();

// FNV-1a in the runtime's variant (start 0x84222325, multiplier 435): the texture id of a page
// image loaded from a file.
int32_t PathTextureId(const char* path);

// The shared world-vertex buffer's capacity in vertices (a power of two; 0 before first use). It
// only grows.
int32_t SkeletonWorldVertexCapacity();
// Forgets the shader and tint value skeleton drawing last saw (tests start from a clean state).
void ResetSkeletonDrawState();

bool HitTestRegionAttachment(spSlot* slot, float x, float y);
bool HitTestMeshAttachment(spSlot* slot, float x, float y);
bool HitTestBoundingBoxAttachment(spSlot* slot, float x, float y);

// Whether skeleton drawing applies the slots' blend modes (false at start).
bool SkeletonBlendModesEnabled();
void SetSkeletonBlendModesEnabled(bool enabled);

// The sprite's skeleton (null for other kinds or a record without usable data).
SkeletonAnimation* GetSpriteSkeletonAnimation(const CSpriteTW* sprite);

// A combined skin made by skeleton_skin_create; skeletons that show it keep it rooted.
class CSkeletonSkin : public TaggedInherit<CSkeletonSkin, TWInstance> {
public:
    static constexpr const char* kTypeName = "[[CSkeletonSkin]]";

    CSkeletonSkin(spSkin* skin, bool owns) : skin(skin), owns(owns) {}
    ~CSkeletonSkin() override;
    void TraceChildren() override {}

    spSkin* skin;
    bool owns;
};

}  // namespace tw
