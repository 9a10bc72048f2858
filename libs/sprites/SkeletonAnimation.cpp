// A skeleton sprite's loading: the section's texts unscrambled into copies and handed to the kit
// by length, the embedded page images walked and checked against the record, the page texture
// hooks, and what the skeleton built-ins list. Drawing and the slot hit test are SkeletonDraw.cpp.
#include "sprites/SkeletonAnimation.h"

#include <cstring>
#include <string>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "images/VexaImage.h"
#include "render/TextureFactory.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

// One embedded page image pending for the atlas being parsed.
struct SkelPendingTexture {
    int32_t width, height, size;
    // Points into the sprite's record, not at a copy, so it may be read only while the load that
    // filled the table is running.
    const uint8_t* bytes;
    // Owned by the loading animation's embeddedEntries. A textureId of 0 in it means that no
    // texture has been made yet.
    EmbeddedTextureEntry* entry;
};

// The process-wide table the page hook reads while a load parses its atlas: the kit asks for page
// textures from inside spAtlas_create, so the loader leaves them here first.
struct SkelEmbeddedTextureTable {
    std::vector<SkelPendingTexture> textures;
    // Number of images offered to the current parse. At 0 the create hook turns to page files
    // instead, whatever `textures` still holds.
    size_t pending = 0;
    size_t next = 0;
    SkeletonAnimation* loading = nullptr;  // owner of the records the hook makes
};

SkelEmbeddedTextureTable& SkelTable() {
    static SkelEmbeddedTextureTable table;
    return table;
}

bool gSkelBlendModes = false;

// Copies the bytes because a header can start at any offset, where reading through an int32_t
// pointer could be misaligned.
int32_t SkelReadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Gives each record exactly one owner: the animation being loaded, whose destructor frees it, or
// else the page itself.
void SkelAttachRecord(spAtlasPage* page, PageTextureRecord* record) {
    SkelEmbeddedTextureTable& table = SkelTable();
    if (table.loading) {
        table.loading->pageRecords.push_back(record);
    } else {
        record->owned = true;  // nobody else keeps it: the dispose hook frees it
    }
    page->rendererObject = record;
}

// A page image file: "RAW " (width, height, 4 unused bytes, then the pixels) checked against the
// file's size, else any image format the decoders read by their first bytes.
VexaImage* SkelDecodePageFile(const uint8_t* bytes, int32_t size) {
    // The signature tests below read up to four bytes, so anything shorter is turned away first.
    if (size < 4) return nullptr;
    if (std::memcmp(bytes, "RAW ", 4) == 0) {
        if (size < 16) return nullptr;
        const int32_t w = SkelReadI32(bytes + 4), h = SkelReadI32(bytes + 8);
        if (w <= 0 || h <= 0) return nullptr;
        // The product is taken in 64 bits because 65536 × 65536 would come out as 0 in 32. A 2 × 2
        // image needs 16 header bytes and 16 pixel bytes, so a file of 31 bytes is refused.
        const uint64_t pixels = uint64_t(w) * uint64_t(h);
        if (pixels > VexaImage::kMaxPixels || pixels * 4 > uint64_t(size) - 16) return nullptr;
        return VexaImage::FromPixels(bytes + 16, w, h);
    }
    if (std::memcmp(bytes, "GIF8", 4) == 0) return VexaImage::DecodeGIF(bytes, size_t(size));
    if (bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0) return VexaImage::DecodePNG(bytes, size_t(size));
    if (std::memcmp(bytes, "qoif", 4) == 0 || std::memcmp(bytes, "qoz2", 4) == 0)
        return VexaImage::DecodeQOI(bytes, size_t(size));
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return VexaImage::DecodeJPEG(bytes, size_t(size));
    return nullptr;
}

// Loads a page from a file of its own, with a save file taking precedence over a bundled one of
// the same path. On any failure the page gets no record, and PageTextureId then answers -1.
void SkelCreateFileTexture(spAtlasPage* page, const char* path) {
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    if (LoadSave_SaveFileExists(path)) {
        bytes = LoadSave_ReadSaveFile(path, &size);
    } else if (LoadSave_BundleFileExists(path)) {
        bytes = LoadSave_ReadBundleFile(path, &size);
    }
    if (!bytes) return;
    VexaImage* image = SkelDecodePageFile(bytes, size);
    // The image is still used after this, so what the decoder returns must not point into the
    // file's bytes.
    TW_FREE(bytes);
    if (!image) {
        log::Write(log::kDetail, "Skeleton atlas page \"{}\": not an image this runtime reads\n", path);
        return;
    }
    // The decoded size, not the atlas's declared one: the pixels are laid out by it.
    const int32_t id = CreateTextureFromData(PathTextureId(path), image->width, image->height, image->pixels,
                                             int64_t(image->width) * image->height * 4, kTextureFormatRGBA8);
    page->width = image->width;
    page->height = image->height;
    // Comes after the last use of the image's size and pixels. The page keeps the decoded size
    // even if making the texture failed.
    VexaImage::Destroy(image);
    if (id == -1) return;
    SkelAttachRecord(page, new PageTextureRecord{nullptr, id, false});
}

}  // namespace

// Folds each byte into the hash by XOR and multiply, wrapping at 32 bits, so the same path gives
// the same id on every call. The path "a" gives 0x8601EC8C, which is negative as an int32_t. The
// path must not be null.
int32_t PathTextureId(const char* path) {
    uint32_t h = 0x84222325u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) h = (h ^ *p) * 435u;
    return static_cast<int32_t>(h);
}

// An embedded page's id is read through its shared entry, a file page's from the record itself. A
// null page or one without a record gives -1.
int32_t PageTextureId(const spAtlasPage* page) {
    const auto* record = page ? static_cast<const PageTextureRecord*>(page->rendererObject) : nullptr;
    if (!record) return -1;
    return record->entry ? record->entry->textureId : record->textureId;
}

// Subtracts a running key that depends only on the byte's position, never on the text. The key
// restarts from the seed on each call, so texts scrambled separately must be passed separately.
void UnscrambleSkeletonText(uint8_t* text, size_t length) {
    uint8_t k = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = uint8_t(text[i] - k);
        // Truncated to a byte at each step: a key of 2 would be followed by 6, 42 and then 14,
        // which is 1806 modulo 256.
        k = uint8_t(k * (k + 1));
    }
}

// Embedded images are handed out in the order the kit asks for pages, and the path is ignored
// while there are any. Only a parse without pending images reads the path.
void SkeletonAnimation_CreatePageTexture(spAtlasPage* page, const char* path) {
    if (!page || !page->atlas) return;
    SkelEmbeddedTextureTable& table = SkelTable();
    if (table.pending > 0) {
        SkelPendingTexture& t = table.textures[table.next];
        // The header's size is provisional: it stands only if no texture can be made or found, and
        // is otherwise replaced below.
        page->width = t.width;
        page->height = t.height;
        // Pages past the last embedded image share it: its texture is made once.
        if (t.entry->textureId == 0) {
            const int32_t id = CreateTextureFromEncodedData(NextDynamicTextureId(), t.bytes, size_t(t.size));
            if (id == -1) {
                log::Write(log::kDetail, "Skeleton sprite {}: its embedded image {} does not decode\n",
                           table.loading ? table.loading->name : std::string(), table.next);
            } else {
                // A failed decode leaves the id at 0, so a later page sharing this entry tries
                // again.
                t.entry->textureId = id;
            }
        }
        if (t.entry->textureId != 0) {
            if (Texture* texture = GetTexture(t.entry->textureId)) {
                page->width = texture->width;
                page->height = texture->height;
            }
            // The record refers to the entry, so its own id stays at -1 and is not consulted.
            SkelAttachRecord(page, new PageTextureRecord{t.entry, -1, false});
        }
        // Stops at the last image: with two images and three pages, the pages take images 0, 1 and
        // 1.
        if (table.next + 1 < table.pending) ++table.next;
        return;
    }
    SkelCreateFileTexture(page, path ? path : "");
}

void SkeletonAnimation_DisposePageTexture(spAtlasPage* page) {
    // Page textures stay for the life of the program; only a record nobody else holds goes.
    auto* record = page ? static_cast<PageTextureRecord*>(page->rendererObject) : nullptr;
    // Records listed in an animation's pageRecords are not marked owned. Deleting one here would
    // free it a second time in that animation's destructor.
    if (record && record->owned) {
        delete record;
        page->rendererObject = nullptr;
    }
}

void InstallSkeletonTextureHooks() {
    spAtlasTextureHooks hooks;
    hooks.createTexture = SkeletonAnimation_CreatePageTexture;
    hooks.disposeTexture = SkeletonAnimation_DisposePageTexture;
    spAtlas_setTextureHooks(hooks);
}

// ---- SkeletonAnimation ----

SkeletonAnimation::~SkeletonAnimation() {
    // The order matters: disposing of the atlas can run the dispose hook, which reads the page
    // records, so these are deleted only after it.
    if (skeletonData) spSkeletonData_dispose(skeletonData);
    if (jsonReader) spSkeletonJson_dispose(jsonReader);
    if (atlas) spAtlas_dispose(atlas);
    if (clipper) spSkeletonClipping_dispose(clipper);
    for (PageTextureRecord* record : pageRecords) delete record;
    for (EmbeddedTextureEntry* entry : embeddedEntries) delete entry;
}

// Expects the skeleton text, the atlas text and one image back to back: with lengths 100 and 40,
// the image starts at byte 140. Nothing is loaded if the three do not fit the section.
void SkeletonAnimation::LoadSingleTexture(const uint8_t* section, const uint8_t* end, int32_t jsonLength,
                                          int32_t atlasLength, int32_t textureSize, int32_t width, int32_t height) {
    // The cast makes the whole sum 64-bit, so three large lengths cannot overflow past the check.
    if (!section || !end || jsonLength < 0 || atlasLength < 0 || textureSize < 0 ||
        int64_t(jsonLength) + atlasLength + textureSize > end - section) {
        log::Write(log::kWarning, "Skeleton sprite {}: the skeleton section runs past its record\n", name);
        return;
    }
    SkelEmbeddedTextureTable& table = SkelTable();
    auto* entry = new EmbeddedTextureEntry;
    // Stored before parsing, so the destructor frees the entry even when the atlas turns out
    // unreadable.
    embeddedEntries.push_back(entry);
    table.textures.assign(1, SkelPendingTexture{width, height, textureSize, section + jsonLength + atlasLength, entry});
    table.pending = 1;
    table.next = 0;
    LoadTexts(section, jsonLength, atlasLength);
}

// Images found before a damaged header are kept and the texts are still parsed. A count of zero or
// less leaves nothing pending, so the pages are looked up as files.
void SkeletonAnimation::LoadTextures(const uint8_t* section, const uint8_t* end, int32_t jsonLength,
                                     int32_t atlasLength, int32_t textureCount) {
    if (!section || !end || jsonLength < 0 || atlasLength < 0 || int64_t(jsonLength) + atlasLength > end - section) {
        log::Write(log::kWarning, "Skeleton sprite {}: the skeleton section runs past its record\n", name);
        return;
    }
    // Header, bytes, header, bytes...: each header and its image must lie inside the record. The
    // table grows one checked image at a time, so a huge count allocates nothing up front.
    SkelEmbeddedTextureTable& table = SkelTable();
    table.textures.clear();
    const uint8_t* p = section + jsonLength + atlasLength;
    for (int32_t i = 0; i < textureCount; ++i) {
        if (end - p < 12) break;
        const int32_t w = SkelReadI32(p), h = SkelReadI32(p + 4), size = SkelReadI32(p + 8);
        // Compares against the bytes left instead of advancing the pointer first, which could run
        // past the record. With 50 bytes left, a size of 38 is accepted and 39 ends the walk.
        if (size < 0 || size > end - p - 12) break;
        auto* entry = new EmbeddedTextureEntry;
        embeddedEntries.push_back(entry);
        table.textures.push_back(SkelPendingTexture{w, h, size, p + 12, entry});
        p += 12 + int64_t(size);
    }
    // A negative count is taken as 0 here, since converting it to size_t would make it enormous
    // and report damage.
    refused = table.textures.size() < size_t(textureCount > 0 ? textureCount : 0);
    if (refused)
        log::Write(log::kWarning, "Skeleton sprite {}: {} of its {} page images lie inside the record\n", name,
                   table.textures.size(), textureCount);
    table.pending = table.textures.size();
    table.next = 0;
    LoadTexts(section, jsonLength, atlasLength);
}

// Runs the parse shared by both loaders, which must have checked the lengths and filled the table
// beforehand. The section is const, so the texts are unscrambled in local copies.
void SkeletonAnimation::LoadTexts(const uint8_t* section, int32_t jsonLength, int32_t atlasLength) {
    SkelEmbeddedTextureTable& table = SkelTable();
    std::string json(reinterpret_cast<const char*>(section), size_t(jsonLength));
    std::string atlasText(reinterpret_cast<const char*>(section) + jsonLength, size_t(atlasLength));
    UnscrambleSkeletonText(reinterpret_cast<uint8_t*>(json.data()), json.size());
    UnscrambleSkeletonText(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());

    InstallSkeletonTextureHooks();
    table.loading = this;
    atlas = spAtlas_create(atlasText.data(), atlasLength, "", nullptr);
    // The table outlives this load, so it is reset whether or not the atlas was read. Otherwise a
    // later atlas could attach records to this animation or read image bytes from a record that is
    // gone.
    table.loading = nullptr;
    table.pending = 0;
    table.next = 0;
    // One message per sprite: a record already reported as damaged says nothing more.
    if (!atlas) {
        if (!refused) log::Write(log::kWarning, "Skeleton sprite {}: its atlas could not be read\n", name);
        return;
    }
    // The reader is built on the atlas, so it can only follow a successful atlas parse. It is kept
    // as a member and disposed of in the destructor.
    jsonReader = spSkeletonJson_create(atlas);
    if (!jsonReader) return;
    skeletonData = spSkeletonJson_readSkeletonDataWithLength(jsonReader, json.data(), json.size());
    if (!skeletonData && !refused) log::Write(log::kWarning, "Skeleton sprite {}: {}\n", name, jsonReader->error);
}

int32_t SkeletonAnimation::GetPageCount() const { return atlas ? static_cast<int32_t>(atlas->pages.size()) : 0; }

// An index out of range falls back to page 0: with three pages, both -1 and 3 give the first
// page's texture. Only an atlas without pages, or a page without a record, gives -1.
int32_t SkeletonAnimation::GetPageTextureId(int32_t index) const {
    if (!atlas || atlas->pages.empty()) return -1;
    if (index < 0 || size_t(index) >= atlas->pages.size()) index = 0;
    return PageTextureId(atlas->pages[size_t(index)]);
}

// ---- lists ----

void SkeletonAnimation::ListAnimations(CDS_List* list) const {
    if (!list || !skeletonData) return;
    for (const spAnimation* a : skeletonData->animations) list->Add(BoxCString(a->name.c_str()), 0);
}

void SkeletonAnimation::ListSkins(CDS_List* list) const {
    if (!list || !skeletonData) return;
    for (const spSkin* s : skeletonData->skins) list->Add(BoxCString(s->name.c_str()), 0);
}

void SkeletonAnimation::ListBones(CDS_List* list) const {
    if (!list || !skeletonData) return;
    for (const spBoneData* b : skeletonData->bones) list->Add(BoxCString(b->name.c_str()), 0);
}

void SkeletonAnimation::ListSlots(CDS_List* list) const {
    if (!list || !skeletonData) return;
    for (const spSlotData* s : skeletonData->slots) list->Add(BoxCString(s->name.c_str()), 0);
}

// Adds one map per slot after whatever the list already holds. A slot without a bone gets an empty
// string, while one without an attachment gets "(none)".
void SkeletonAnimation::ListSlotData(CDS_List* list) const {
    if (!list || !skeletonData) return;
    for (const spSlotData* s : skeletonData->slots) {
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddString("name", s->name.c_str());
        map->AddString("bone", s->boneData ? s->boneData->name.c_str() : "");
        map->AddString("attachment", s->attachmentName.empty() ? "(none)" : s->attachmentName.c_str());
        list->Add(BoxLeaf(map), 0);
    }
}

// ---- the rest ----

bool SkeletonBlendModesEnabled() { return gSkelBlendModes; }
void SetSkeletonBlendModesEnabled(bool enabled) { gSkelBlendModes = enabled; }

// Returns an animation only when its skeleton data was read, so callers need not check
// skeletonData for null. A skeleton sprite whose load failed is treated like a sprite of another
// kind.
SkeletonAnimation* GetSpriteSkeletonAnimation(const CSpriteTW* sprite) {
    if (!sprite || sprite->kind != kSpriteSkeleton || !sprite->skeleton) return nullptr;
    return sprite->skeleton->skeletonData ? sprite->skeleton : nullptr;
}

CSkeletonSkin::~CSkeletonSkin() {
    // A skin that is not owned is left alone, as whoever holds it still has to dispose of it.
    if (owns && skin) spSkin_dispose(skin);
}

}  // namespace tw
