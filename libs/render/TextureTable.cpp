/*
 * Keeps the process-wide map from texture id to Texture record and settles what an id is drawn
 * with. GetTexture first asks EnsureTextureResident, which may start a group or file load; if the
 * record still has no data of its own, it borrows the TextureData of the placeholder or fallback
 * texture. The placeholder flag marks such a loan, and the code that frees a record's data checks
 * it so that shared data goes once, through its owner. Pixels wait in the CPU image until
 * UploadTextureImage passes them on, so a record must be registered before its upload.
 */
#include "render/TextureTable.h"

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "render/Passes.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "images/VexaImage.h"

namespace tw {

namespace {
// Records live for the process: the table and the retired list are never destroyed, so what they
// hold stays reachable to the end.
TextureTable& gTextures = *new TextureTable;
std::vector<Texture*>& gRetired = *new std::vector<Texture*>;  // records replaced under their id
int32_t gDynamicCounter = 0;
int32_t gWhiteTextureId = -1;

// A record with the placeholder flag set only points at another record's data, so destroying that
// data here would free it twice.
void FreeRecord(Texture* t) {
    if (!t) return;
    if (t->data && !t->placeholder) DestroyTextureData(t->data);
    delete t;
}

// Residency means owning data, not having reached the GPU: kTextureDataReady plays no part in it.
bool IsResident(const Texture* t) { return t->data && !t->placeholder; }

// Records that borrow freed data must not keep pointing at it.
void ForgetBorrowedData(const TextureData* data) {
    auto forget = [data](Texture* t) {
        // The flag is cleared along with the pointer, so the next GetTexture sees a record without
        // data and can borrow again.
        if (t && t->placeholder && t->data == data) {
            t->data = nullptr;
            t->placeholder = 0;
        }
    };
    for (int32_t i = 0; i < gTextures.Capacity(); ++i)
        if (gTextures.SlotAt(i).hash != 0) forget(gTextures.ValueAt(i));
    // A replaced record can still hold a loan from before its replacement, so the retired list is
    // searched as well.
    for (Texture* t : gRetired) forget(t);
}

}  // namespace

void DestroyTextureData(TextureData* data) {
    if (!data) return;
    VexaImage::Destroy(data->image);
    if (data->ownsSource) TW_FREE(const_cast<uint8_t*>(data->sourceBytes));
    delete data;
}

uint32_t TextureFormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case 6: case 7: case 8: case 10: return 4;
        case 9: case 11: case 13: return 2;
        case 12: return 1;
        case 14: return 8;
        case 15: return 16;
        default: return 1;
    }
}

TextureTable& GetTextureTable() { return gTextures; }

// Null stands both for an id that is absent and for one registered with a null pointer. Keys are
// unsigned, so id -1 is looked up as 0xFFFFFFFF.
Texture* FindTexture(int32_t id) {
    Texture** p = gTextures.Find(static_cast<uint32_t>(id));
    return p ? *p : nullptr;
}

bool TextureExists(int32_t id) { return FindTexture(id) != nullptr; }

// For a record on loan this is the lender's id, not the id the record is registered under.
int32_t GetTextureId(const Texture* texture) {
    return texture && texture->data ? texture->data->textureId : -1;
}

void RegisterTexture(int32_t id, Texture* texture) {
    gTextures.Insert(static_cast<uint32_t>(id), texture);
}

Texture* RegisterNewTexture(int32_t id, int32_t width, int32_t height, TextureData* data) {
    auto* t = new Texture();
    t->data = data;
    t->width = static_cast<int16_t>(width);
    t->height = static_cast<int16_t>(height);
    t->width2 = t->width;
    t->height2 = t->height;
    // A size of zero or less gives 1.0 instead of a division by zero; a width of 256 gives
    // 0.00390625.
    t->texelWidth = width > 0 ? 1.0f / static_cast<float>(width) : 1.0f;
    t->texelHeight = height > 0 ? 1.0f / static_cast<float>(height) : 1.0f;
    Texture** old = gTextures.Find(static_cast<uint32_t>(id));
    // The lookup has to come before RegisterTexture, which overwrites the pointer; without the
    // retired list ClearTextureTable could no longer reach the old record to free it.
    if (old && *old && *old != t) gRetired.push_back(*old);
    RegisterTexture(id, t);
    return t;
}

// The third call after a clear returns 65535 + 2 = 65537.
int32_t NextDynamicTextureId() { return kFirstDynamicTextureId + gDynamicCounter++; }

int32_t CreateWhiteTexture() {
    int32_t id = NextDynamicTextureId();
    const uint32_t white = 0xFFFFFFFFu;
    // One RGBA8 pixel is 1 × 1 × 4 bytes, so a byte count of 4 selects raw pixels rather than PNG
    // decoding.
    CreateTextureFromData(id, 1, 1, &white, 4, kTextureFormatRGBA8);
    gWhiteTextureId = id;
    return id;
}

int32_t GetWhiteTextureId() { return gWhiteTextureId; }

int32_t CreateSurfaceTexture(int32_t width, int32_t height, bool, uint32_t format, int32_t id) {
    if (id < 0) id = NextDynamicTextureId();
    // The image stays null, so UploadTextureImage returns early for a record made here.
    auto* data = new TextureData();
    data->format = format;
    data->width = width > 0 ? uint32_t(width) : 0;
    data->height = height > 0 ? uint32_t(height) : 0;
    data->textureId = id;
    RegisterNewTexture(id, width, height, data);
    return id;
}

void UploadTextureImage(int32_t id, bool dropImage) {
    Texture* t = FindTexture(id);
    // Once the image has been dropped, a further call ends here and changes nothing.
    if (!t || !t->data || !t->data->image) return;
    TextureData* d = t->data;
    VexaImage* image = d->image;
    // An image about to be dropped hands its pixels to the GPU texture instead of being copied.
    if (dropImage && CreateTextureTakingPixels(d->textureId, image->pixels, image->width, image->height))
        image->pixels = nullptr;
    else
        CreateTexture(d->textureId, image->pixels, image->width, image->height);
    d->flags |= kTextureDataReady;
    if (dropImage) {
        // Pixels handed to the GPU texture were nulled in the image above, so destroying it does
        // not release them.
        VexaImage::Destroy(d->image);
        d->image = nullptr;
    }
}

void UploadBuiltinTextures() {
    UploadTextureImage(gWhiteTextureId, true);
    if (const Texture* fallback = TextureLoadManager::Get().fallbackTexture)
        UploadTextureImage(GetTextureId(fallback), true);
}

bool EnsureTextureResident(int32_t id, bool acceptAny, bool requestLoad, bool synchronous, bool preferGroup,
                           Texture** out) {
    Texture* t = FindTexture(id);
    if (out) *out = t;
    // An inactive record answers false even with acceptAny, and no load is requested for it.
    if (!t || !t->active) {
        if (out) *out = nullptr;
        return false;
    }
    TextureLoadManager& manager = TextureLoadManager::Get();
    bool result = IsResident(t);
    if (requestLoad || t->internalGroup || manager.autoload) {
        const bool async = !synchronous && manager.async;
        const TextureGroupInfo* group = preferGroup ? GetTextureGroup(t->groupIndex) : nullptr;
        if (group && group->type == kTextureGroupOnDemand) {
            // A loaded group counts as resident without a look at the record's own data.
            if (group->loaded) {
                result = true;
            } else if (manager.FindGroupRequestForGroup(t->groupIndex, false) < 0) {
                // Reached only when the search found no request for this group, so repeated draws
                // do not start a second one. Residency is judged again after the step because a
                // synchronous load can install the data within it.
                auto* request = new TextureGroupRequest(t->groupIndex, true);
                request->synchronous = !async;
                manager.StepGroupRequest(request);  // the manager owns it from here
                result = IsResident(t);
            }
        } else if (!result && manager.FindFileRequestForTexture(id, false) < 0) {
            auto* request = new TextureFileRequest(id, true);
            request->synchronous = !async;
            manager.StepFileRequest(request);
            result = IsResident(t);
        }
    }
    result = result || acceptAny;
    if (!result && out) *out = nullptr;
    return result;
}

Texture* GetTexture(int32_t id, bool acceptAny, bool requestLoad, bool synchronous, bool preferGroup) {
    Texture* t = nullptr;
    if (EnsureTextureResident(id, acceptAny, requestLoad, synchronous, preferGroup, &t)) return t;
    // EnsureTextureResident nulled t on failure, so the record is looked up again; null now means
    // the table has no record for the id.
    t = FindTexture(id);
    if (!t) return nullptr;
    if (IsResident(t)) {
        // Own data, yet not counted resident: an unloaded record that was never loaded again.
        log::Write(log::kError, "State error for texture {}\n", id);
        return t;
    }
    TextureLoadManager& manager = TextureLoadManager::Get();
    TextureData* candidate = nullptr;
    Texture* placeholder = nullptr;
    EnsureTextureResident(manager.placeholderTextureId, acceptAny, requestLoad, false, false, &placeholder);
    // Data the placeholder texture has itself borrowed is not lent on, so a loan always leads
    // straight to the owner's data.
    if (placeholder && !placeholder->placeholder) candidate = placeholder->data;
    if (!candidate && manager.fallbackTexture) {
        Texture* fallback = nullptr;
        if (!EnsureTextureResident(GetTextureId(manager.fallbackTexture), false, requestLoad, false, false,
                                   &fallback) ||
            !fallback || fallback->placeholder)
            return nullptr;
        candidate = fallback->data;
    }
    if (!candidate) return nullptr;
    // The record reached this point without data of its own, so the pointer overwritten is null or
    // an earlier loan and nothing leaks.
    t->data = candidate;
    t->placeholder = 1;
    return t;
}

void UnloadTexture(int32_t id) {
    Texture* t = FindTexture(id);
    if (!t) return;
    if (t->data) {
        FreeTexture(id);
        if (!t->placeholder) {
            // Has to run before the data is destroyed, while the pointer still identifies the
            // loans to cancel.
            ForgetBorrowedData(t->data);
            DestroyTextureData(t->data);
        }
        t->data = nullptr;
        t->placeholder = 0;
    }
    // EnsureTextureResident now refuses the record, though GetTexture can still lend it the
    // placeholder.
    t->active = 0;
}

void FreeTextureGpu(int32_t id) { FreeTexture(id); }

uint8_t* ReadTextureRegion(const TextureData* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!data || w <= 0 || h <= 0) return nullptr;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The sum is taken in 64 bits so that a large x + w cannot overflow. In a texture 64 pixels
    // wide, x = 60 and w = 10 leave 4 columns to read.
    const int64_t copyWidth = int64_t{x} + w > int64_t{data->width} ? int64_t{data->width} - x : w;
    const int64_t copyHeight = int64_t{y} + h > int64_t{data->height} ? int64_t{data->height} - y : h;
    if (copyWidth <= 0 || copyHeight <= 0) return nullptr;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * TextureFormatBytesPerPixel(data->format);
    // The block is sized for the request; refuse requests no texture could answer.
    if (bytes > (uint64_t{1} << 32)) return nullptr;
    auto* block = static_cast<uint8_t*>(TW_ALLOC(static_cast<size_t>(bytes), true));
    ReadTexturePixels(data->textureId, block, x, y, static_cast<int32_t>(copyWidth), static_cast<int32_t>(copyHeight));
    return block;
}

void ClearTextureTable() {
    // Loans may point at data already freed while this loop runs; FreeRecord tests the flag and
    // does not follow them.
    for (int32_t i = 0; i < gTextures.Capacity(); ++i)
        if (gTextures.SlotAt(i).hash != 0) FreeRecord(gTextures.ValueAt(i));
    gTextures.FreeSlots();
    for (Texture* t : gRetired) FreeRecord(t);
    gRetired.clear();
    gWhiteTextureId = -1;
    // No run-time texture is left, so their ids start again from the first.
    gDynamicCounter = 0;
    // The load manager's fallback was one of the records just freed.
    TextureLoadManager::Get().fallbackTexture = nullptr;
}

}  // namespace tw
