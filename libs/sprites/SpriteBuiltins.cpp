/*
 * Gives scripts the sprite built-ins: reading a sprite's properties, making and changing sprites
 * from image files, surfaces or other sprites, and listing a texture group's sprites.
 * DefineSpriteBuiltins ties script names to the Impl functions; a sprite argument arrives as a
 * bare index that Find turns into a sprite or null, and sprites go back as their wrapper objects.
 * An asynchronous load reads the file's bytes at once and queues them; the first poll decodes them
 * into the sprite and the final event reports it. RaiseError and its variants must not return, as
 * the code after them uses the pointer just tested.
 */
#include "sprites/SpriteBuiltins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/StoredFloat.h"
#include "core/AsyncEvents.h"
#include "render/Surfaces.h"
#include "render/PageEntryRegistry.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "instances/Instance.h"
#include "data/DsMap.h"
#include "render/SurfaceBuiltins.h"
#include "sprites/SpriteComponent.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Object.h"
#include "core/CoreChunks.h"

namespace tw {

// Keeps only the index, so each built-in does its own lookup and picks its own answer for a
// missing sprite: -1, an error or no action.
SpriteRef ArgumentConverter<SpriteRef>::Convert(const twval& v) { return SpriteRef{ToAssetIndex<CSpriteTW>(v)}; }

// Unlike SpriteObject below, this takes an index that may name nothing, which the image load event
// needs because its sprite can be deleted while the load waits.
twval SpriteValue(int32_t index) {
    CSpriteTW* sprite = GetSprite(index);
    return sprite ? BoxObject(sprite->GetWrapperUntraced()) : BoxInt32(-1);
}

namespace {

constexpr int32_t kEventWebImageLoad = 60;
constexpr int32_t kHandlerPending = 0;
constexpr int32_t kHandlerDone = 2;

// The name must not be null, as a string_view cannot be built from a null pointer;
// RequestImageLoad tests for that before it calls this.
bool IsWebAddress(const char* name) {
    return std::string_view(name).starts_with("http://") || std::string_view(name).starts_with("https://");
}

// What sprite_add_ext asked for; the handler owns it.
struct ImageLoadRequest {
    // An index and not a pointer: the sprite may be deleted before the poll, and a lookup by index
    // then finds nothing where a kept pointer would dangle.
    int32_t spriteIndex = -1;
    int32_t frameCount = 0;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    uint8_t preload = 0;
    std::string fileName;
    // Moving the struct copies this pointer and leaves the source's copy set. That does no harm
    // because the struct has no destructor; the one free is in the handler, so do not add a second
    // one here.
    uint8_t* fileData = nullptr;  // TW_ALLOC block
    int32_t dataSize = 0;
};

class AsyncImageLoadHandler : public AsyncHandler {
public:
    explicit AsyncImageLoadHandler(ImageLoadRequest request) : request_(std::move(request)) {}
    // Frees the block when no poll handed it to a sprite: the handler was dropped early, or its
    // sprite was gone. After a hand-over the pointer is null.
    ~AsyncImageLoadHandler() override { TW_FREE(request_.fileData); }
    // A copied handler would hold the same file block and free it a second time.
    AsyncImageLoadHandler(const AsyncImageLoadHandler&) = delete;
    AsyncImageLoadHandler& operator=(const AsyncImageLoadHandler&) = delete;

    // Decodes the file into the sprite's frames on the first poll. A sprite deleted meanwhile
    // gets nothing; the event then names no sprite ("id" -1) and the handler goes with it, and a
    // file that does not decode leaves the sprite without frames.
    int32_t Poll(uint32_t) override {
        // The state changes before the decoding starts, so the file is decoded at most once
        // however often the handler is polled.
        if (state_ == kHandlerDone) return kAsyncFinal;
        state_ = kHandlerDone;
        if (CSpriteTW* sprite = GetSprite(request_.spriteIndex)) {
            // AddFromEncodedData takes over the block. Clearing the member in the same step keeps
            // the destructor from freeing it again.
            uint8_t* data = std::exchange(request_.fileData, nullptr);
            sprite->AddFromEncodedData(data, request_.dataSize, request_.frameCount, request_.xOrigin,
                                       request_.yOrigin);
        }
        return kAsyncFinal;
    }

    // The sprite is looked up afresh here and not remembered from Poll, so the event describes the
    // table as it is when the event is built. It is raised whether or not the decoding worked.
    void GetFinalEvent(AsyncEventData& out, uint32_t) override {
        CDS_Map* map = CDS_Map::Create();
        map->AddValue("id", SpriteValue(request_.spriteIndex));
        out.eventNumber = kEventWebImageLoad;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }

private:
    ImageLoadRequest request_;
    int32_t state_ = kHandlerPending;
};

CSpriteTW* Find(SpriteRef ref) { return GetSprite(ref.index); }

// An image index truncated to a frame number, NaN as 0 and saturating at the int32 bounds.
int32_t FrameOfIndex(double index) {
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for NaN and for values outside int32. Examples: 2.9 gives 2, -0.5 gives 0 and 3e9
    // gives INT32_MAX.
    if (std::isnan(index)) return 0;
    if (index >= 2147483647.0) return INT32_MAX;
    if (index <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(index);
}

// The sprite must not be null; callers test it or have just created it.
twval SpriteObject(CSpriteTW* sprite) { return BoxObject(sprite->GetWrapperUntraced()); }

// ---- queries ----

twval Impl_sprite_get_name(SpriteRef ref) {
    const CSpriteTW* sprite = Find(ref);
    // A missing sprite answers with this text and not with an error, so a script that needs to
    // tell the two apart should ask sprite_exists.
    return BoxStdString(sprite ? std::string(sprite->name) : std::string("<undefined>"));
}

// An int32 field of the sprite, -1 for an invalid index.
template <int32_t CSpriteTW::*Field>
int32_t SpriteField(SpriteRef ref) {
    // The field is a template argument, so each registration in DefineSpriteBuiltins makes its own
    // function from this one body. A script cannot tell a missing sprite from a stored -1, such as
    // an x origin set to -1.
    const CSpriteTW* sprite = Find(ref);
    return sprite ? sprite->*Field : -1;
}

double Impl_sprite_get_speed(SpriteRef ref) {
    const CSpriteTW* sprite = Find(ref);
    return sprite ? static_cast<double>(sprite->playbackSpeed) : -1;
}

twval Impl_sprite_get_nineslice(SpriteRef ref) {
    CSpriteTW* sprite = Find(ref);
    if (!sprite) RaiseError("sprite_set_nineslice: sprite id not found");
    // Reading creates the data when the sprite has none, so that a script can change the returned
    // object and affect the sprite. After this call sprite_get_info reports an object for
    // "nineslice" where it gave undefined before.
    if (!sprite->GetNineSlice()) sprite->SetNineSlice(new CNineSliceData);
    return BoxObject(sprite->GetNineSlice()->GetWrapper());
}

int32_t Impl_sprite_get_tpe(SpriteRef) { return 0; }

twval Impl_sprite_get_texture(SpriteRef ref, int32_t subimg) {
    const CSpriteTW* sprite = Find(ref);
    // A missing sprite and a missing frame both reach PageEntryValue as null, so neither raises an
    // error here.
    const TexturePageEntry* entry = sprite ? sprite->GetFrameEntry(subimg) : nullptr;
    return PageEntryValue(entry);
}

twval Impl_sprite_get_uvs(SelfArg self, SpriteRef ref, int32_t subimg) {
    const CSpriteTW* sprite = Find(ref);
    if (!sprite) RaiseError("sprite_get_uvs: trying to get texture from non-existent sprite");
    // A negative sub-image stands for the calling instance's current image, so the call then needs
    // an instance as self and raises a type error without one. An image index of 2.7 reads frame
    // 2; an instance without a sprite component reads frame 0.
    if (subimg < 0) {
        VXObjectBase* caller = self.object;
        CInstance* instance = caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
        if (!instance) RaiseScriptError(kTypeError, "type error");
        const SpriteComponent* component = GetSpriteComponent(instance);
        const double index = component ? static_cast<double>(component->imageIndex) : 0.0;
        subimg = FrameOfIndex(index);
    }
    // Refuses each kind but bitmap, skeleton sprites included.
    if (sprite->kind != kSpriteBitmap) RaiseErrorF("sprite_get_uvs: not supported for vector sprites");

    // The order is left, top, right, bottom, the x and y trim offsets in pixels, then the width
    // and height as shares of the untrimmed frame. The defaults span the whole texture with no
    // trim.
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // A sprite without frames, a frame without a page or a page without a texture keeps the
    // whole-texture answer.
    const TexturePageEntry* entry = sprite->GetFrameEntry(subimg);
    const Texture* texture = entry ? FindTexture(entry->texture) : nullptr;
    // The sizes are divisors below, so a texture with a zero side keeps the defaults. Example: on
    // a 1024 by 512 texture, an entry at 256, 128 with crop and page size 64 by 32, offsets 4 and
    // 2 and original size 80 by 40 gives 0.25, 0.25, 0.3125, 0.3125, 4, 2, 0.8, 0.8.
    if (entry && texture && texture->width > 0 && texture->height > 0) {
        const double tw = texture->width, th = texture->height;
        uvs[0] = entry->x / tw;
        uvs[1] = entry->y / th;
        uvs[2] = (entry->x + entry->crop_width) / tw;
        uvs[3] = (entry->y + entry->crop_height) / th;
        uvs[4] = entry->x_offset;
        uvs[5] = entry->y_offset;
        // Both members are integers; without the conversion to double the division would drop the
        // fraction and 64 / 80 would give 0 instead of 0.8.
        uvs[6] = entry->original_width != 0 ? double(entry->w) / entry->original_width : 0;
        uvs[7] = entry->original_height != 0 ? double(entry->h) / entry->original_height : 0;
    }
    return BoxObject(NewArrayFromDoubles(std::vector<double>(uvs, uvs + 8), kArrayFillUndefined)->GetWrapper());
}

void Put(VXObjectBase* object, const char* name, twval value) {
    object->PutOwnProperty(InternAtom(name), value, kAttrDefault);
}

VXObjectBase* FrameInfo(const TexturePageEntry* entry) {
    // A null entry is replaced by a default one, so the object has the same properties either way
    // and scripts can read them without testing for a page.
    const TexturePageEntry e = entry ? *entry : TexturePageEntry{};
    VXObjectBase* frame = NewEmptyObject();
    Put(frame, "x", BoxInt32(e.x));
    Put(frame, "y", BoxInt32(e.y));
    Put(frame, "w", BoxInt32(e.w));
    Put(frame, "h", BoxInt32(e.h));
    Put(frame, "x_offset", BoxInt32(e.x_offset));
    Put(frame, "y_offset", BoxInt32(e.y_offset));
    Put(frame, "crop_width", BoxInt32(e.crop_width));
    Put(frame, "crop_height", BoxInt32(e.crop_height));
    Put(frame, "original_width", BoxInt32(e.original_width));
    Put(frame, "original_height", BoxInt32(e.original_height));
    Put(frame, "texture", BoxInt32(e.texture));
    return frame;
}

// The numbers are copied when the call is made and do not follow later changes to the sprite. The
// nine-slice entry differs: it is the same wrapper that sprite_get_nineslice hands out.
twval Impl_sprite_get_info(SpriteRef ref) {
    CSpriteTW* sprite = Find(ref);
    if (!sprite) return BoxInt32(-1);
    VXObjectBase* info = NewEmptyObject();
    Put(info, "width", BoxInt32(sprite->width));
    Put(info, "height", BoxInt32(sprite->height));
    Put(info, "xoffset", BoxInt32(sprite->xOrigin));
    Put(info, "yoffset", BoxInt32(sprite->yOrigin));
    Put(info, "transparent", BoxBool(sprite->transparent != 0));
    Put(info, "smooth", BoxBool(sprite->smooth != 0));
    Put(info, "preload", BoxBool(sprite->preload != 0));
    Put(info, "type", BoxInt32(sprite->kind));
    Put(info, "bbox_left", BoxInt32(sprite->bboxLeft));
    Put(info, "bbox_top", BoxInt32(sprite->bboxTop));
    Put(info, "bbox_right", BoxInt32(sprite->bboxRight));
    Put(info, "bbox_bottom", BoxInt32(sprite->bboxBottom));
    Put(info, "name", BoxStdString(std::string(sprite->name)));
    Put(info, "num_subimages", BoxInt32(sprite->frameCount));
    // Sprites carry no embedded sequence yet.
    Put(info, "frame_speed", BoxInt32(-1));
    Put(info, "frame_type", BoxInt32(-1));
    Put(info, "use_mask", BoxBool(sprite->precise));
    // The type of the answer depends on how the masks are stored. Expanded masks give their count;
    // packed ones give only whether there are any, so four masks read as true while packed and as
    // 4 once expanded.
    Put(info, "num_masks", sprite->masksExpanded ? BoxInt32(static_cast<int32_t>(sprite->byteMasks.size()))
                                                 : BoxBool(sprite->maskCount >= 1 && sprite->packedMasks));
    if (sprite->kind == kSpriteBitmap) {
        VXArray* frames = VXArray::Create(0);
        // The frame count and the entry vector can differ in length. The loop follows the count
        // and treats indices past the vector as having no page: a count of 3 with two entries
        // yields three objects, the last from a null entry.
        const int32_t count = std::max(sprite->frameCount, 0);
        for (int32_t i = 0; i < count; ++i) {
            // Frames without a page read as zeros.
            const TexturePageEntry* entry =
                static_cast<size_t>(i) < sprite->frames.size() ? sprite->frames[static_cast<size_t>(i)] : nullptr;
            frames->Push(BoxObject(FrameInfo(entry)));
        }
        Put(info, "frames", BoxObject(frames->GetWrapper()));
    }
    CNineSliceData* nineSlice = sprite->GetNineSlice();
    // Reads the data without creating it, unlike sprite_get_nineslice, so asking for the info
    // leaves the sprite unchanged.
    Put(info, "nineslice", nineSlice ? BoxObject(nineSlice->GetWrapper()) : kUndefined);
    return BoxObject(info);
}

bool Impl_sprite_exists(SpriteRef ref) { return Find(ref) != nullptr; }

// ---- making and changing sprites ----

twval Impl_sprite_add(const char* fileName, int32_t frames, bool, bool, int32_t xOrig, int32_t yOrig) {
    CSpriteTW* sprite = CreateSprite();
    if (!sprite->AddFromFile(fileName, frames, xOrig, yOrig)) return BoxInt32(-1);
    return SpriteObject(sprite);
}

twval Impl_sprite_add_ext(const char* fileName, int32_t frames, int32_t xOrig, int32_t yOrig, bool preload) {
    CSpriteTW* sprite = CreateSprite();
    // The sprite goes back to the script straight away, before its image is decoded. Scripts
    // should wait for the load event before they rely on its frames.
    RequestImageLoad(sprite, fileName, frames, xOrig, yOrig, preload);
    return SpriteObject(sprite);
}

void Impl_sprite_replace(SpriteRef, const char*, int32_t, bool, bool, int32_t, int32_t) {
    RaiseError("sprite_replace: unimplemented");
}

twval Impl_sprite_duplicate(SpriteRef ref) {
    const CSpriteTW* sprite = Find(ref);
    if (!sprite) return BoxInt32(-1);
    if (sprite->kind == kSpriteSkeleton) RaiseError("sprite_assign: not supported for skeleton based sprites");
    if (sprite->kind == kSpriteVector) RaiseError("sprite_assign: not supported for vector sprites");
    return SpriteObject(DuplicateSprite(sprite));
}

// The kind checks of sprite_assign and sprite_merge, destination first.
void CheckCopyKinds(const char* builtin, const CSpriteTW* dest, const CSpriteTW* source) {
    // Returns only when neither sprite is a vector or skeleton sprite. Both vector tests come
    // before the skeleton tests, so a skeleton destination with a vector source is reported as a
    // vector source.
    if (dest->kind == kSpriteVector)
        RaiseErrorF("%s: not supported for vector sprites - destination sprite is a vector sprite", builtin);
    if (source->kind == kSpriteVector)
        RaiseErrorF("%s: not supported for vector sprites - source sprite is a vector sprite", builtin);
    if (dest->kind == kSpriteSkeleton)
        RaiseErrorF("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", builtin);
    if (source->kind == kSpriteSkeleton)
        RaiseErrorF("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", builtin);
}

void Impl_sprite_assign(SpriteRef destRef, SpriteRef sourceRef) {
    CSpriteTW* dest = Find(destRef);
    const CSpriteTW* source = Find(sourceRef);
    if (!dest || !source) RaiseErrorF("sprite_assign: cannot assign to or from non-existing sprite");
    CheckCopyKinds("sprite_assign", dest, source);
    dest->Assign(source);
}

void Impl_sprite_merge(SpriteRef destRef, SpriteRef sourceRef) {
    CSpriteTW* dest = Find(destRef);
    const CSpriteTW* source = Find(sourceRef);
    if (!dest || !source) RaiseErrorF("Cannot merge to or from non-existing sprite");
    CheckCopyKinds("sprite_merge", dest, source);
    dest->Merge(source);
}

// The whole surface becomes the frame: the rectangle, removeback and smooth are not used. A
// surface that names nothing is an error rather than a sprite without frames.
twval Impl_sprite_create_from_surface(int32_t surface, int32_t, int32_t, int32_t, int32_t, bool, bool, int32_t xOrig,
                                      int32_t yOrig) {
    const SurfaceEntry* s = GetSurface(surface);
    // Tested before the sprite is created, so a bad surface number leaves no empty sprite in the
    // table.
    if (!s) RaiseError("Trying to use non-existing surface.");
    CSpriteTW* sprite = CreateSprite();
    const std::vector<uint8_t> pixels = ReadSurfaceRGBA8(surface, 0, 0, s->width, s->height);
    // An empty read leaves the sprite without frames, and the script still receives it.
    if (!pixels.empty()) sprite->CreateFromPixels(pixels.data(), s->width, s->height, 1, xOrig, yOrig);
    return SpriteObject(sprite);
}

void Impl_sprite_add_from_surface(SpriteRef ref, int32_t surface, int32_t, int32_t, int32_t, int32_t, bool, bool,
                                  int32_t, int32_t) {
    const SurfaceEntry* s = GetSurface(surface);
    if (!s) RaiseError("Trying to use non-existing surface.");
    // The surface is checked and read before the sprite is looked up, so when both arguments are
    // bad the surface error is the one raised. The frame takes the surface's full size.
    const std::vector<uint8_t> pixels = ReadSurfaceRGBA8(surface, 0, 0, s->width, s->height);
    CSpriteTW* sprite = Find(ref);
    if (!sprite) RaiseError("asset not found");
    if (!pixels.empty()) sprite->AddFramePixels(pixels.data(), s->width, s->height);
}

// Only the mask kind is applied: anything but rectangular makes the sprite precise. The other
// arguments are converted and not used.
void Impl_sprite_collision_mask(SpriteRef ref, bool, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t kind,
                                int32_t) {
    CSpriteTW* sprite = Find(ref);
    // A missing or frameless sprite is passed over without an error; only a kind that
    // SetCollisionMaskKind refuses raises one.
    if (!sprite || sprite->frameCount <= 0) return;
    if (!sprite->SetCollisionMaskKind(kind)) RaiseErrorF("sprite_collision_mask: not supported for vector sprites");
}

// The new data belongs to no sprite until a script passes it to sprite_set_nineslice.
VXObjectBase* Impl_sprite_nineslice_create() { return (new CNineSliceData)->GetWrapper(); }

bool IsNumberKind(const twval& v) {
    const uint8_t kind = ValueKind(v);
    return kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool;
}

void Impl_sprite_set_nineslice(SpriteRef ref, twval value) {
    CSpriteTW* sprite = Find(ref);
    if (!sprite) RaiseError("sprite_set_nineslice: sprite id not found");
    // The number -1 removes the sprite's nine-slice data. The kind is tested first so that a
    // nine-slice object never goes through the number conversion; other numbers fall through to
    // the object conversion below.
    if (IsNumberKind(value) && ArgToInt64(value) == -1) {
        sprite->SetNineSlice(nullptr);
        return;
    }
    CNineSliceData* data = ValueToNineSliceData(value);
    if (!data)
        RaiseScriptError(kTypeError, "sprite_set_nineslice: invalid second argument - should be a nineslice object");
    sprite->SetNineSlice(data);
}

void Impl_sprite_set_offset(SpriteRef ref, int32_t x, int32_t y) {
    if (CSpriteTW* sprite = Find(ref)) {
        sprite->xOrigin = x;
        sprite->yOrigin = y;
    }
}

void Impl_sprite_set_bbox_mode(SpriteRef ref, int32_t mode) {
    // SetBBoxMode ignores unknown modes and the mode already set; otherwise it recomputes the box.
    // Switching a 32 by 16 sprite that has frames to full image gives 0, 0, 31, 15.
    if (CSpriteTW* sprite = Find(ref)) sprite->SetBBoxMode(mode);
}

void Impl_sprite_set_bbox(SpriteRef ref, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (CSpriteTW* sprite = Find(ref)) {
        // The edges are stored as given, inclusive and unchecked, and the mode stays as it is. A
        // later change to a mode other than manual can overwrite them, so scripts that want to
        // keep their own box should set manual mode too.
        sprite->bboxLeft = left;
        sprite->bboxTop = top;
        sprite->bboxRight = right;
        sprite->bboxBottom = bottom;
    }
}

void Impl_sprite_set_speed(SpriteRef ref, double speed, int32_t type) {
    if (CSpriteTW* sprite = Find(ref)) {
        // The speed is held as a float and widened again by sprite_get_speed, so a value that a
        // float cannot hold exactly may read back slightly changed. The type is stored without a
        // range check.
        sprite->playbackSpeed = NarrowToFloat(speed);
        sprite->playbackSpeedType = type;
    }
}

// A missing sprite reaches DeleteSprite as null. A load still queued for the sprite needs no
// cancelling, because its handler looks the index up again.
void Impl_sprite_delete(SpriteRef ref) { DeleteSprite(Find(ref)); }

void Impl_sprite_set_alpha_from_sprite(SpriteRef, SpriteRef) {
    RaiseError("sprite_set_alpha_from_sprite: unimplemented");
}

int32_t Impl_sprite_set_cache_size(SpriteRef, int32_t) { return 0; }
int32_t Impl_sprite_set_cache_size_ext(SpriteRef, int32_t, int32_t) { return 0; }

void Impl_sprite_save(SpriteRef, int32_t, const char*) { RaiseError("sprite_save: unimplemented"); }
void Impl_sprite_save_strip(SpriteRef, const char*) { RaiseError("sprite_save_strip: unimplemented"); }

// ---- texture residency ----

int32_t Impl_sprite_flush(SpriteRef) { return -1; }

// An array argument of sprites.
struct SpriteList {
    // Borrowed from the script's argument. The wrapper struct exists so that the converter below
    // is chosen for it.
    VXArray* array;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses its template, which is why the
// unnamed namespace is closed around it and opened again. It must also come before the
// registrations that use it.
template <>
struct ArgumentConverter<SpriteList> {
    static SpriteList Convert(const twval& v) {
        VXArray* array = ValueAs<VXArray>(v);
        // Raised while the argument is converted, so the built-in's body can count on a non-null
        // array.
        if (!array) RaiseError("value was not an array");
        return SpriteList{array};
    }
};

namespace {

// -1 when an element is a sprite's script object; numbers do not count.
int32_t Impl_sprite_flush_multi(SpriteList list) {
    // The search stops at the first sprite object, and an empty array answers 0.
    const uint64_t length = list.array->Length();
    for (uint64_t i = 0; i < length; ++i) {
        const twval element = list.array->Get(i);
        if (ValueToSprite(element)) return -1;
    }
    return 0;
}

twval Impl_texturegroup_get_sprites(const char* groupName) {
    const TextureGroupInfo* group = FindTextureGroupByName(groupName);
    if (!group) RaiseError("texturegroup_get_sprites() - invalid texture group name");
    VXArray* result = VXArray::Create(0);
    for (const TextureGroupResources& resources : group->resources) {
        // The null test has to come first, since a string_view cannot be made from a null kind.
        if (!resources.kind || std::string_view(resources.kind) != "sprite") continue;
        for (const char* name : resources.names) {
            if (!name) continue;
            const ResourceTable& table = SpriteTable();
            // The whole table is searched for each name, so the cost is names times sprites. Empty
            // slots are passed over, the first sprite with the name wins, and a name that matches
            // no sprite adds nothing, so the result can be shorter than the group's list.
            for (TWResource* item : table.items) {
                auto* sprite = static_cast<CSpriteTW*>(item);
                if (sprite && sprite->name == name) {
                    result->Push(SpriteObject(sprite));
                    break;
                }
            }
        }
    }
    return BoxObject(result->GetWrapper());
}

}  // namespace

void RequestImageLoad(CSpriteTW* sprite, const char* fileName, int32_t frames, int32_t xOrig, int32_t yOrig,
                      bool preload) {
    // Nothing is queued for a null sprite, a null name, a web address or, further down, a file
    // that gives no data. No load event follows in these cases, and the caller is not told.
    if (!sprite || !fileName || IsWebAddress(fileName)) return;
    ImageLoadRequest request;
    request.spriteIndex = sprite->tableIndex;
    // A negative frame count is passed on as 0.
    request.frameCount = frames > 0 ? frames : 0;
    request.xOrigin = xOrig;
    request.yOrigin = yOrig;
    request.preload = preload ? 1 : 0;
    request.fileName = fileName;
    int32_t size = 0;
    // The read happens here, within the call; only the decoding waits for the poll.
    uint8_t* data = LoadSave_ReadBundleFile(fileName, &size);  // null for a refused name
    if (!data || size <= 0) {
        // A block can come back with a size of 0, so it is freed here, before any handler owns it.
        // The pointer may also be null at this point.
        TW_FREE(data);
        return;
    }
    // From here the block travels with the request into the handler, which frees it or hands it
    // on. An early return added after this line would leak it.
    request.fileData = data;
    request.dataSize = size;
    AsyncEventQueue_Add(std::make_unique<AsyncImageLoadHandler>(std::move(request)));
}

void DefineSpriteBuiltins() {
    // In each registration the strings after the script name are the argument names, in the order
    // of the function's parameters. A SelfArg gets no name: Impl_sprite_get_uvs has three
    // parameters but lists two.
    constexpr BuiltinOptions kGlobal{.attributes = 0};
    DefineBuiltin<Impl_sprite_get_name, "sprite_get_name", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::frameCount>, "sprite_get_number", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_get_speed, "sprite_get_speed", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::playbackSpeedType>, "sprite_get_speed_type", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::width>, "sprite_get_width", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::height>, "sprite_get_height", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::xOrigin>, "sprite_get_xoffset", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::yOrigin>, "sprite_get_yoffset", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::bboxBottom>, "sprite_get_bbox_bottom", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::bboxLeft>, "sprite_get_bbox_left", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::bboxRight>, "sprite_get_bbox_right", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::bboxTop>, "sprite_get_bbox_top", "sprite">(kGlobal);
    DefineBuiltin<SpriteField<&CSpriteTW::bboxMode>, "sprite_get_bbox_mode", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_get_nineslice, "sprite_get_nineslice", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_get_tpe, "sprite_get_tpe", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_get_texture, "sprite_get_texture", "sprite", "subimg">(kGlobal);
    DefineBuiltin<Impl_sprite_get_uvs, "sprite_get_uvs", "sprite", "subimg">(kGlobal);
    DefineBuiltin<Impl_sprite_get_info, "sprite_get_info", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_exists, "sprite_exists", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_add, "sprite_add", "fname", "imgnumb", "removeback", "smooth", "xorig", "yorig">(
        kGlobal);
    DefineBuiltin<Impl_sprite_add_ext, "sprite_add_ext", "fname", "imgnumb", "xorig", "yorig", "preload">(kGlobal);
    DefineBuiltin<Impl_sprite_replace, "sprite_replace", "sprite", "fname", "imgnumb", "removeback", "smooth", "xorig",
                  "yorig">(kGlobal);
    DefineBuiltin<Impl_sprite_duplicate, "sprite_duplicate", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_assign, "sprite_assign", "dest", "source">(kGlobal);
    DefineBuiltin<Impl_sprite_merge, "sprite_merge", "dest", "source">(kGlobal);
    DefineBuiltin<Impl_sprite_create_from_surface, "sprite_create_from_surface", "surface", "surface", "surface",
                  "surface", "surface", "removeback", "smooth", "xorig", "yorig">(kGlobal);
    DefineBuiltin<Impl_sprite_add_from_surface, "sprite_add_from_surface", "sprite", "surface", "surface", "surface",
                  "surface", "surface", "removeback", "smooth", "xorig", "yorig">(kGlobal);
    DefineBuiltin<Impl_sprite_collision_mask, "sprite_collision_mask", "sprite", "sepmasks", "mode", "left", "top",
                  "right", "bottom", "kind", "tolerance">(kGlobal);
    DefineBuiltin<Impl_sprite_nineslice_create, "sprite_nineslice_create">(kGlobal);
    DefineBuiltin<Impl_sprite_set_nineslice, "sprite_set_nineslice", "sprite", "nineslice">(kGlobal);
    DefineBuiltin<Impl_sprite_set_offset, "sprite_set_offset", "sprite", "xoff", "yoff">(kGlobal);
    DefineBuiltin<Impl_sprite_set_bbox_mode, "sprite_set_bbox_mode", "sprite", "mode">(kGlobal);
    DefineBuiltin<Impl_sprite_set_bbox, "sprite_set_bbox", "sprite", "left", "top", "right", "bottom">(kGlobal);
    DefineBuiltin<Impl_sprite_set_speed, "sprite_set_speed", "sprite", "speed", "type">(kGlobal);
    DefineBuiltin<Impl_sprite_delete, "sprite_delete", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_set_alpha_from_sprite, "sprite_set_alpha_from_sprite", "sprite", "mask">(kGlobal);
    DefineBuiltin<Impl_sprite_set_cache_size, "sprite_set_cache_size", "sprite", "max">(kGlobal);
    DefineBuiltin<Impl_sprite_set_cache_size_ext, "sprite_set_cache_size_ext", "sprite", "subimg", "max">(kGlobal);
    DefineBuiltin<Impl_sprite_save, "sprite_save", "sprite", "subimg", "fname">(kGlobal);
    DefineBuiltin<Impl_sprite_save_strip, "sprite_save_strip", "sprite", "fname">(kGlobal);
    DefineBuiltin<Impl_sprite_flush, "sprite_flush", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_flush_multi, "sprite_flush_multi", "sprites">(kGlobal);
    // The prefetch names share the flush functions, so a change to either function alters the
    // answers of both built-ins.
    DefineBuiltin<Impl_sprite_flush, "sprite_prefetch", "sprite">(kGlobal);
    DefineBuiltin<Impl_sprite_flush_multi, "sprite_prefetch_multi", "sprites">(kGlobal);
    DefineBuiltin<Impl_texturegroup_get_sprites, "texturegroup_get_sprites", "tgName">(kGlobal);
}

}  // namespace tw
