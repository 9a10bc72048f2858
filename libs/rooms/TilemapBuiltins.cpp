// The tilemap, tileset and tile built-ins. Tilemaps are found by element id in the layer target
// room; ids of other elements or of none are not errors: setters do nothing and getters return a
// fixed value, some with a detail-level log line. Tilemaps without cells and tilesets that cannot
// be found raise where the tile size is needed.
#include "rooms/TilemapBuiltins.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/Log.h"
#include "base/StoredFloat.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/TextureGroup.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "instances/Instance.h"
#include "views/TileDraw.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "views/TilesetTextures.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A tileset argument: its resource index (-1 for objects of other kinds).
struct TilesetRef {
    // A type of its own keeps tileset arguments apart from plain int32 ids, so the two are
    // converted by different rules.
    int32_t index;
};

}  // namespace

// The conversion only yields an index. Whether a tileset exists there is found out later by
// GetTileset, and each built-in decides for itself what a missing one means.
template <>
struct ArgumentConverter<TilesetRef> {
    static TilesetRef Convert(const twval& v) { return TilesetRef{ToAssetIndex<CBackgroundTW>(v)}; }
};

// The handle joins the low 16 bits of the element's id with the element type id. It is defined
// outside the unnamed namespaces, so it has external linkage.
twval LayerElementHandle(const CLayerElement* element) {
    return BoxHandle(static_cast<uint16_t>(element->id & 0xFFFF), CLayerElement::StaticTypeId());
}

namespace {

void Detail(const char* message) { log::Write(log::kDetail, "{}", message); }

// The tilemap with that id in the layer target room, and its layer.
CLayerTilemapElement* FindTilemap(int32_t id, CLayer** layer = nullptr) {
    // The owner is written out whether or not the element turns out to be a tilemap, so callers
    // must test the returned pointer and not the layer.
    CLayer* owner = nullptr;
    CLayerElement* e = LayerManager::GetElementById(LayerManager::GetTargetRoom(), id, &owner);
    if (layer) *layer = owner;
    return e && e->elementType == kElementTilemap ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

CLayer* FindLayer(twval layer) { return LayerManager::GetLayerByValue(LayerManager::GetTargetRoom(), layer); }

// A tileset that exists is returned as its wrapper object, a missing one as the number -1, so
// scripts get two different kinds of value.
twval TilesetValue(int32_t index) {
    CBackgroundTW* tileset = GetTileset(index);
    return tileset ? BoxObject(tileset->GetWrapperUntraced()) : BoxInt32(-1);
}

// The index that tilemap_set and tilemap_set_at_pixel check against the tileset's tile count.
uint32_t MaskedIndex(const CLayerTilemapElement* tilemap, int32_t word) {
    // A bit must be set in the global mask, the tilemap's mask and the index mask to count. With
    // all index bits let through, word 0x10000005 is checked as index 5: the mirror bit plays no
    // part. Only the check uses the result; the word is stored unmasked.
    return static_cast<uint32_t>(word) & static_cast<uint32_t>(GlobalTileMask()) & tilemap->dataMask & kTileIndexMask;
}

// ---- layer tilemaps ----

twval Impl_layer_tilemap_get_id(twval layerArg) {
    CLayer* layer = FindLayer(layerArg);
    if (!layer) {
        Detail("layer_tilemap_get_id() - specified tilemap not found\n");
        return kUndefined;
    }
    // The tilemap is looked up by the layer's own name, so an element on this layer under a
    // different name is not returned. A match that is not a tilemap gives undefined as well.
    CLayerElement* e = LayerManager::FindElementInLayerByName(layer, layer->name);
    return e && e->elementType == kElementTilemap ? LayerElementHandle(e) : kUndefined;
}

bool Impl_layer_tilemap_exists(twval layerArg, int32_t tilemap) {
    CLayer* layer = FindLayer(layerArg);
    if (!layer) {
        Detail("layer_tilemap_exists() - specified tilemap not found\n");
        return false;
    }
    // The search covers this one layer, so a tilemap that lies on another layer of the room gives
    // false.
    CLayerElement* e = LayerManager::FindElementInLayerById(layer, tilemap);
    return e && e->elementType == kElementTilemap;
}

twval Impl_layer_tilemap_create(twval layerArg, double x, double y, TilesetRef tileset, int32_t width, int32_t height) {
    CRoomTW* room = LayerManager::GetTargetRoom();
    CLayer* layer = LayerManager::GetLayerByValue(room, layerArg);
    // A missing layer raises, while a refused size further down only logs and returns -1. The
    // layer is checked first so that nothing has been allocated when the error is raised.
    if (!layer) RaiseError("layer_tilemap_create() - could not find specified layer in current room");
    CLayerTilemapElement* tilemap = NewTilemapElement(tileset.index, NarrowToFloat(x), NarrowToFloat(y), width, height);
    if (!tilemap) {
        Detail("layer_tilemap_create() - invalid tilemap size\n");
        return BoxInt32(-1);
    }
    // The element joins the room only here, once it is fully set up. The last argument is true
    // only when the target room is also the current room.
    LayerManager::AddElement(room, layer, tilemap, room == GetCurrentRoom());
    return LayerElementHandle(tilemap);
}

void Impl_layer_tilemap_destroy(int32_t id) {
    CRoomTW* room = LayerManager::GetTargetRoom();
    // The element is matched by id alone, without the type test that FindTilemap makes. An id with
    // no element in the target room is passed over quietly.
    if (LayerManager::GetElementById(room, id)) LayerManager::RemoveElement(room, id, true, false);
}

// ---- tilemaps ----

void Impl_tilemap_tileset(int32_t id, TilesetRef tileset) {
    // Only the index changes. The cell words stay as they are, and later writes are checked
    // against the new tileset's tile count.
    if (CLayerTilemapElement* t = FindTilemap(id)) t->backgroundIndex = tileset.index;
}

// Returns -1 whether or not the tilemap was found, so the result says nothing about success.
int32_t Impl_tilemap_clear(int32_t id, int32_t word) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) return -1;
    if (!t->data) RaiseError("tilemap_clear() - tilemap element corrupted");
    // The array can be longer than the current size after a shrink, and entries past width ×
    // height keep their words. A 4 by 4 map cut to 2 by 2 has its first 4 entries filled and the
    // other 12 left alone.
    const int64_t cells = std::min<int64_t>(int64_t{t->width} * t->height, t->capacity);
    // The word is stored as given, with no mask and no check against the tile count, unlike
    // tilemap_set.
    for (int64_t i = 0; i < cells; ++i) t->data[i] = static_cast<uint32_t>(word);
    return -1;
}

// The position is stored as a float and takes part in the pixel lookups, so moving a tilemap also
// changes which cell lies under a given room point.
void Impl_tilemap_x(int32_t id, double x) {
    if (CLayerTilemapElement* t = FindTilemap(id)) t->x = NarrowToFloat(x);
}

void Impl_tilemap_y(int32_t id, double y) {
    if (CLayerTilemapElement* t = FindTilemap(id)) t->y = NarrowToFloat(y);
}

bool Impl_tilemap_set(int32_t id, int32_t word, int32_t column, int32_t row) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) {
        Detail("tilemap_set() - couldn't find specified tilemap\n");
        return false;
    }
    // A tilemap without cells is an ordinary false here, whereas tilemap_get and tilemap_clear
    // raise for it.
    if (!t->data) {
        Detail("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return false;
    }
    uint32_t* cell = TilemapCell(t, column, row);
    if (!cell) return false;
    const CBackgroundTW* tileset = GetTileset(t->backgroundIndex);
    // The count is raised to at least 0 before the cast, as a negative one would turn into a huge
    // unsigned limit. With 64 tiles, indices 0 to 63 pass; with none, every word is refused, even
    // the empty tile. When the tileset cannot be found, the check is skipped and the word is
    // written.
    if (tileset && MaskedIndex(t, word) >= static_cast<uint32_t>(std::max(tileset->tileCount, 0))) {
        Detail("tilemap_set() - tile index outside tile set size\n");
        return false;
    }
    *cell = static_cast<uint32_t>(word);
    return true;
}

// The cell under a room point of a tilemap whose cells and tileset must exist; the messages name
// the built-in.
struct PixelCell {
    // Null means that the id named no tilemap. In that case the other fields keep their defaults
    // and no error has been raised.
    CLayerTilemapElement* tilemap = nullptr;
    // Both stay -1 unless the point lies inside the map.
    int32_t column = -1, row = -1;
    bool inside = false;
};

// Runs the checks in a fixed order: no tilemap returns an empty result, no cells raises, no
// tileset raises. Only then is the point mapped, using the layer from the same lookup for its
// offsets.
PixelCell CellAtPixel(int32_t id, double x, double y, const char* name) {
    PixelCell result;
    CLayer* layer = nullptr;
    result.tilemap = FindTilemap(id, &layer);
    if (!result.tilemap) return result;
    if (!result.tilemap->data) RaiseErrorF("%s() - tilemap element corrupted", name);
    const CBackgroundTW* tileset = GetTileset(result.tilemap->backgroundIndex);
    if (!tileset) RaiseErrorF("%s() - could not find tileset for this map", name);
    // A tileset that exists but has unusable geometry does not raise: the mapping fails and inside
    // stays false, just as for a point off the map.
    result.inside = TilemapPixelToCell(result.tilemap, layer, tileset, x, y, result.column, result.row);
    return result;
}

bool Impl_tilemap_set_at_pixel(int32_t id, int32_t word, double x, double y) {
    // The id is tested here first because CellAtPixel gives no log line for a missing tilemap.
    if (!FindTilemap(id)) {
        Detail("tilemap_set_at_pixel() - couldn't find specified tilemap\n");
        return false;
    }
    // A tilemap without cells raises with the line ending the other messages lack.
    if (!FindTilemap(id)->data) RaiseError("tilemap_set_at_pixel() - tilemap element corrupted\n");
    const PixelCell at = CellAtPixel(id, x, y, "tilemap_set_at_pixel");
    // Being inside the map does not ensure a cell, since TilemapCell also checks the array's
    // length; hence the null test that follows.
    uint32_t* cell = at.inside ? TilemapCell(at.tilemap, at.column, at.row) : nullptr;
    if (!cell) return false;
    // Needs no null test: CellAtPixel has already raised if this tileset could not be found.
    const CBackgroundTW* tileset = GetTileset(at.tilemap->backgroundIndex);
    if (MaskedIndex(at.tilemap, word) >= static_cast<uint32_t>(std::max(tileset->tileCount, 0))) {
        Detail("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return false;
    }
    *cell = static_cast<uint32_t>(word);
    return true;
}

// Replaces the tilemap's mask without touching its words, so bits hidden by one mask come back
// when a wider one is set.
void Impl_tilemap_set_mask(int32_t id, int32_t mask) {
    if (CLayerTilemapElement* t = FindTilemap(id))
        t->dataMask = static_cast<uint32_t>(mask);
    else
        Detail("tilemap_set_mask() - couldn't find specified tilemap\n");
}

// Assigns through the returned reference, so the new mask applies at once to the index checks of
// every tilemap.
void Impl_tilemap_set_global_mask(int32_t mask) { GlobalTileMask() = mask; }

void Impl_tilemap_set_width(int32_t id, int32_t width) {
    // A refused size leaves the tilemap unchanged, and the script is not told. Words are not moved
    // to suit a new width: entry 5 is cell (1, 1) at width 4 but cell (5, 0) at width 8.
    if (CLayerTilemapElement* t = FindTilemap(id)) SetTilemapSize(t, width, t->height);
}

void Impl_tilemap_set_height(int32_t id, int32_t height) {
    // Unlike a new width, a new height leaves each remaining cell at its column and row, because
    // the entry is worked out from the width alone.
    if (CLayerTilemapElement* t = FindTilemap(id)) SetTilemapSize(t, t->width, height);
}

int32_t Impl_tilemap_get_mask(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) {
        Detail("tilemap_get_mask() - couldn't find specified tilemap\n");
        return -1;
    }
    // The unsigned mask is returned as a signed number, so a mask with all 32 bits set reads as
    // -1, the same value as for a missing tilemap.
    return static_cast<int32_t>(t->dataMask);
}

// Registered without a count check or native frame: it takes no arguments.
twval Native_tilemap_get_global_mask(twval, twval, int32_t, twval*) { return BoxInt32(GlobalTileMask()); }

twval Impl_tilemap_get_tileset(int32_t id) {
    // Both a missing tilemap and a tileset index that leads nowhere give -1.
    CLayerTilemapElement* t = FindTilemap(id);
    return t ? TilesetValue(t->backgroundIndex) : BoxInt32(-1);
}

// The stored frame has a fraction, which the cast drops: 2.9 is reported as 2.
int32_t Impl_tilemap_get_frame(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) {
        Detail("tilemap_get_frame() - couldn't find specified tilemap\n");
        return -1;
    }
    // The frame stays within 0..frames, which fits an int32.
    return std::isfinite(t->frame) && std::fabs(t->frame) < 2147483647.0f ? static_cast<int32_t>(t->frame) : 0;
}

// An unknown id gives -1, but a tilemap whose tileset is missing raises, because the tile size is
// held by the tileset and not by the tilemap.
int32_t Impl_tilemap_get_tile_width(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) return -1;
    const CBackgroundTW* tileset = GetTileset(t->backgroundIndex);
    if (!tileset) RaiseError("tilemap_get_tile_width() - could not find tileset for this map");
    return tileset->tileWidth;
}

int32_t Impl_tilemap_get_tile_height(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) return -1;
    const CBackgroundTW* tileset = GetTileset(t->backgroundIndex);
    if (!tileset) RaiseError("tilemap_get_tile_height() - could not find tileset for this map");
    return tileset->tileHeight;
}

// The size is in cells, not pixels, and a tilemap without cells still reports its stored width.
int32_t Impl_tilemap_get_width(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    return t ? t->width : -1;
}

int32_t Impl_tilemap_get_height(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    return t ? t->height : -1;
}

// The value is the tilemap's own offset, without that of its layer. As -1 is also a possible
// position, it does not prove that the id was unknown.
double Impl_tilemap_get_x(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    return t ? t->x : -1.0;
}

double Impl_tilemap_get_y(int32_t id) {
    CLayerTilemapElement* t = FindTilemap(id);
    return t ? t->y : -1.0;
}

int32_t Impl_tilemap_get(int32_t id, int32_t column, int32_t row) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) {
        Detail("tilemap_get() - couldn't find specified tilemap\n");
        return -1;
    }
    // Missing cells raise here, while a cell outside the map gives -1 below.
    if (!t->data) RaiseError("tilemap_get() - tilemap element corrupted");
    const uint32_t* cell = TilemapCell(t, column, row);
    // The word comes back with all its bits, unmasked, so one with bit 31 set reads as a negative
    // number.
    return cell ? static_cast<int32_t>(*cell) : -1;
}

// The three pixel getters: what they return of the cell under the point.
enum class PixelPart { kWord, kColumn, kRow };

// The part is chosen at compile time, so the built-ins share one set of checks and differ only in
// the value returned. For kWord neither branch applies and the code falls through to the cell
// read.
template <PixelPart Part>
int32_t PixelGetter(int32_t id, double x, double y, const char* name) {
    if (!FindTilemap(id)) {
        log::Write(log::kDetail, "{}() - couldn't find specified tilemap\n", name);
        return -1;
    }
    // Raises under the caller's name when cells or tileset are missing, so only a point off the
    // map or unusable tileset geometry gets past here with inside false.
    const PixelCell at = CellAtPixel(id, x, y, name);
    if (!at.inside) return -1;
    if constexpr (Part == PixelPart::kColumn) return at.column;
    if constexpr (Part == PixelPart::kRow) return at.row;
    // The column and row getters have returned by now and never read the array. The cell can still
    // be null when the entry lies past the array's length.
    const uint32_t* cell = TilemapCell(at.tilemap, at.column, at.row);
    return cell ? static_cast<int32_t>(*cell) : -1;
}

// The name passed along is used for both the log line and the raised messages, so it must match
// the registered name.
int32_t Impl_tilemap_get_at_pixel(int32_t id, double x, double y) {
    return PixelGetter<PixelPart::kWord>(id, x, y, "tilemap_get_at_pixel");
}
int32_t Impl_tilemap_get_cell_x_at_pixel(int32_t id, double x, double y) {
    return PixelGetter<PixelPart::kColumn>(id, x, y, "tilemap_get_cell_x_at_pixel");
}
int32_t Impl_tilemap_get_cell_y_at_pixel(int32_t id, double x, double y) {
    return PixelGetter<PixelPart::kRow>(id, x, y, "tilemap_get_cell_y_at_pixel");
}

// ---- drawing ----

VisibleRect CurrentVisibleRect() {
    // The four edges are filled in by reference as whole numbers and then converted for the draw
    // calls, which take floats.
    int32_t left, top, right, bottom;
    GetCurrentRoomVisibleRect(left, top, right, bottom);
    return VisibleRect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                       static_cast<float>(bottom)};
}

// The forced layer depth while layers force one; else the draw depth, or the calling instance's.
float BuiltinDrawDepth(SelfArg self) {
    if (LayerManager::ForceDrawDepth()) {
        const float forced = LayerManager::ForcedDrawDepth();
        // NaN has to be caught before the clamp: its comparisons are all false, so std::clamp
        // would hand it back unchanged. A forced depth of 20000 becomes 16000.
        return std::isnan(forced) ? 0.0f : std::clamp(forced, -16000.0f, 16000.0f);
    }
    float depth = GetDrawDepth();
    VXObjectBase* object = self.object;
    // An instance's own depth takes the place of the draw depth. If there is no calling object, or
    // it is not an instance, the draw depth read above stands.
    if (CInstance* instance = object ? ValueAsInstance(BoxObject(object)) : nullptr) depth = instance->depth;
    if (std::isnan(depth)) depth = 0;
    return std::clamp(depth, -16000.0f, 16000.0f);
}

// A missing tilemap only logs, while one without cells raises. The x and y given here are passed
// on for this draw and are not stored in the element.
void Impl_draw_tilemap(SelfArg self, int32_t id, double x, double y) {
    CLayerTilemapElement* t = FindTilemap(id);
    if (!t) {
        Detail("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!t->data) RaiseError("draw_tilemap() - tilemap element corrupted");
    DrawTilemap(CurrentVisibleRect(), nullptr, t, NarrowToFloat(x), NarrowToFloat(y), BuiltinDrawDepth(self));
}

void Impl_draw_tile(SelfArg self, TilesetRef tilesetRef, int32_t word, int32_t frame, double x, double y) {
    CBackgroundTW* tileset = GetTileset(tilesetRef.index);
    if (!tileset) {
        Detail("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    // No tilemap is involved, so only the index bits are cut out here, without the global mask or
    // a tilemap's mask. As in tilemap_set, a negative tile count is treated as 0 and refuses every
    // word.
    if ((static_cast<uint32_t>(word) & kTileIndexMask) >= static_cast<uint32_t>(std::max(tileset->tileCount, 0))) {
        Detail("draw_tile() - tile index outside tile set count\n");
        return;
    }
    DrawTile(CurrentVisibleRect(), tileset, static_cast<uint32_t>(word), frame, NarrowToFloat(x), NarrowToFloat(y),
             BuiltinDrawDepth(self));
}

// ---- tilesets ----

CBackgroundTW* RequireTileset(TilesetRef ref, const char* message) {
    // Callers use the result without a null test, relying on the error to end the call when the
    // tileset is missing.
    CBackgroundTW* tileset = GetTileset(ref.index);
    if (!tileset) RaiseError(message);
    return tileset;
}

int32_t Impl_tileset_get_texture(TilesetRef ref) {
    const CBackgroundTW* tileset = RequireTileset(ref, "Trying to get texture from non-existing background");
    const TexturePageEntry* entry = tileset->GetTexturePageEntry();
    // A tileset without a texture page entry gives -1 and does not raise; only a missing tileset
    // does.
    return entry ? entry->texture : -1;
}

twval Impl_tileset_get_uvs(TilesetRef ref) {
    const CBackgroundTW* tileset = RequireTileset(ref, "Trying to get uvs from non-existing background");
    // These values are returned when there is no page entry or no texture: the whole texture from
    // 0 to 1, no offset, and a scale of 1 both ways.
    std::vector<double> uvs{0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePageEntry* e = tileset->GetTexturePageEntry();
    Texture* texture = e ? GetTexture(e->texture, false, true, false, true) : nullptr;
    if (e && texture) {
        // Turns pixels into fractions of the texture, with a zero size replaced by 1 to avoid a
        // division by zero. For a texture 512 wide, an entry at x 64 with a crop width of 128
        // gives 0.125 and 0.375.
        const double tw = 1.0 / (texture->width != 0 ? texture->width : 1);
        const double th = 1.0 / (texture->height != 0 ? texture->height : 1);
        uvs = {e->x * tw,
               e->y * th,
               (e->x + e->crop_width) * tw,
               (e->y + e->crop_height) * th,
               static_cast<double>(e->x_offset),
               static_cast<double>(e->y_offset),
               e->original_width != 0 ? static_cast<double>(e->w) / e->original_width : 1.0,
               e->original_height != 0 ? static_cast<double>(e->h) / e->original_height : 1.0};
    }
    return BoxLeaf(NewArrayFromDoubles(uvs, kArrayFillUndefined));
}

twval Impl_tileset_get_name(TilesetRef ref) {
    // Raises for a missing tileset, unlike tileset_get_info, which returns -1.
    return BoxCString(RequireTileset(ref, "Trying to get name from non-existing background")->name.c_str());
}

twval Impl_tileset_get_info(TilesetRef ref) {
    const CBackgroundTW* tileset = GetTileset(ref.index);
    if (!tileset) return BoxInt32(-1);
    const TexturePageEntry* entry = tileset->GetTexturePageEntry();
    VXObjectBase* info = NewEmptyObject();
    // Width, height and texture come from the page entry. Without one they read 0, 0 and -1, while
    // the tile fields below are still filled from the tileset.
    info->SetPropertyByName("width", BoxInt32(entry ? entry->w : 0));
    info->SetPropertyByName("height", BoxInt32(entry ? entry->h : 0));
    info->SetPropertyByName("texture", BoxInt32(entry ? entry->texture : -1));
    info->SetPropertyByName("tile_width", BoxInt32(tileset->tileWidth));
    info->SetPropertyByName("tile_height", BoxInt32(tileset->tileHeight));
    info->SetPropertyByName("tile_horizontal_separator", BoxInt32(tileset->tileHSep));
    info->SetPropertyByName("tile_vertical_separator", BoxInt32(tileset->tileVSep));
    info->SetPropertyByName("tile_columns", BoxInt32(tileset->columns));
    info->SetPropertyByName("tile_count", BoxInt32(tileset->tileCount));
    info->SetPropertyByName("frame_count", BoxInt32(tileset->frames));
    // The length is held in microseconds and given out in milliseconds, so 100000 becomes 100.
    info->SetNumberPropertyByName("frame_length_ms", static_cast<double>(tileset->frameLength) / 1000.0);
    VXObjectBase* frames = NewEmptyObject();
    // Usability is part of the loop condition, so an unusable tileset yields an empty frames
    // object and its frame data is never read.
    for (int32_t tile = 0; tile < tileset->tileCount && tileset->IsUsable(); ++tile) {
        if (!tileset->IsTileAnimated(tile)) continue;
        VXArray* entries = VXArray::Create(tileset->frames);
        // The frame data holds one run of frames entries for each tile: with 4 frames, tile 5
        // starts at entry 20. The offset is worked out in 64 bits.
        const uint32_t* row = tileset->frameData + int64_t{tile} * tileset->frames;
        // A zero entry ends the tile's sequence early, and the array elements from there on are
        // not set.
        for (int32_t f = 0; f < tileset->frames && row[f] != 0; ++f)
            entries->SetElement(static_cast<uint64_t>(f), BoxInt32(static_cast<int32_t>(row[f])));
        // The tile number in decimal is the key, and tiles that are not animated have no key at
        // all.
        frames->SetPropertyByName(std::to_string(tile).c_str(), BoxLeaf(entries));
    }
    info->SetPropertyByName("frames", BoxObject(frames));
    return BoxObject(info);
}

// ---- tile data ----

constexpr uint32_t Word(int32_t w) { return static_cast<uint32_t>(w); }
// Tile words are worked on as unsigned and turned back to signed for the script, so a result with
// bit 31 set comes out negative.
constexpr int32_t Int(uint32_t w) { return static_cast<int32_t>(w); }
// Changes the given bit alone: switching on a bit that is already set, or off one that is clear,
// returns the same word.
constexpr uint32_t SetBit(uint32_t w, uint32_t bit, bool on) { return on ? (w | bit) : (w & ~bit); }

// Only the index counts, so 0x10000000, index 0 with the mirror bit set, is still empty.
bool Impl_tile_get_empty(int32_t w) { return (Word(w) & kTileIndexMask) == 0; }
int32_t Impl_tile_get_index(int32_t w) { return Int(Word(w) & kTileIndexMask); }
bool Impl_tile_get_flip(int32_t w) { return (Word(w) & kTileFlip) != 0; }
bool Impl_tile_get_mirror(int32_t w) { return (Word(w) & kTileMirror) != 0; }
bool Impl_tile_get_rotate(int32_t w) { return (Word(w) & kTileRotate) != 0; }
// Clears the index and keeps the flags, so 0x10000005 becomes 0x10000000.
int32_t Impl_tile_set_empty(int32_t w) { return Int(Word(w) & ~kTileIndexMask); }
// The new index is not masked: its bits above 18 land among the flags.
int32_t Impl_tile_set_index(int32_t w, int32_t index) { return Int((Word(w) & ~kTileIndexMask) | Word(index)); }
int32_t Impl_tile_set_flip(int32_t w, bool on) { return Int(SetBit(Word(w), kTileFlip, on)); }
int32_t Impl_tile_set_mirror(int32_t w, bool on) { return Int(SetBit(Word(w), kTileMirror, on)); }
// Turning rotation on for word 5 gives 0x40000005, which a script sees as 1073741829.
int32_t Impl_tile_set_rotate(int32_t w, bool on) { return Int(SetBit(Word(w), kTileRotate, on)); }

// ---- texture groups ----

twval Impl_texturegroup_get_tilesets(const char* group) {
    // An unknown group name raises, whereas a known group with no tilesets gives an empty array.
    if (!FindTextureGroupByName(group)) RaiseError("texturegroup_get_tilesets() - invalid texture group name");
    VXArray* list = VXArray::Create(0);
    auto found = TilesetsByGroup().find(group);
    if (found != TilesetsByGroup().end())
        for (CBackgroundTW* tileset : found->second) list->Push(BoxObject(tileset->GetWrapperUntraced()));
    return BoxLeaf(list);
}

}  // namespace

// Ties each function to its script name and argument names. The names stand in the order of the
// function's parameters, so a change to a signature has to be made here too.
void RegisterTilemapBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_layer_tilemap_get_id, "layer_tilemap_get_id", "layer">(kOptions);
    DefineBuiltin<Impl_layer_tilemap_exists, "layer_tilemap_exists", "layer", "tilemap">(kOptions);
    DefineBuiltin<Impl_layer_tilemap_create, "layer_tilemap_create", "layer", "x", "y", "tileset", "width", "height">(
        kOptions);
    DefineBuiltin<Impl_layer_tilemap_destroy, "layer_tilemap_destroy", "tilemap_id">(kOptions);
    DefineBuiltin<Impl_tilemap_tileset, "tilemap_tileset", "tilemap_element_id", "tileset_id">(kOptions);
    DefineBuiltin<Impl_tilemap_clear, "tilemap_clear", "tilemap_element_id", "tiledata">(kOptions);
    DefineBuiltin<Impl_tilemap_x, "tilemap_x", "tilemap_element_id", "x">(kOptions);
    DefineBuiltin<Impl_tilemap_y, "tilemap_y", "tilemap_element_id", "y">(kOptions);
    DefineBuiltin<Impl_tilemap_set, "tilemap_set", "tilemap_element_id", "tiledata", "xcell", "ycell">(kOptions);
    DefineBuiltin<Impl_tilemap_set_at_pixel, "tilemap_set_at_pixel", "tilemap_element_id", "tiledata", "x", "y">(
        kOptions);
    DefineBuiltin<Impl_tilemap_set_mask, "tilemap_set_mask", "tilemap_element_id", "mask">(kOptions);
    DefineBuiltin<Impl_tilemap_set_global_mask, "tilemap_set_global_mask", "mask">(kOptions);
    DefineBuiltin<Impl_tilemap_set_width, "tilemap_set_width", "tilemap_element_id", "width">(kOptions);
    DefineBuiltin<Impl_tilemap_set_height, "tilemap_set_height", "tilemap_element_id", "height">(kOptions);
    DefineBuiltin<Impl_tilemap_get_mask, "tilemap_get_mask", "tilemap_element_id">(kOptions);
    // Registered directly because the function already has the native signature, so it boxes its
    // own result and gets no argument conversion.
    DefineNativeFunction(nullptr, InternAtom("tilemap_get_global_mask"), Native_tilemap_get_global_mask, 0,
                         "tilemap_get_global_mask", 0);
    DefineBuiltin<Impl_tilemap_get_tileset, "tilemap_get_tileset", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_frame, "tilemap_get_frame", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_tile_width, "tilemap_get_tile_width", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_tile_height, "tilemap_get_tile_height", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_width, "tilemap_get_width", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_height, "tilemap_get_height", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_x, "tilemap_get_x", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get_y, "tilemap_get_y", "tilemap_element_id">(kOptions);
    DefineBuiltin<Impl_tilemap_get, "tilemap_get", "tilemap_element_id", "xcell", "ycell">(kOptions);
    DefineBuiltin<Impl_tilemap_get_at_pixel, "tilemap_get_at_pixel", "tilemap_element_id", "x", "y">(kOptions);
    DefineBuiltin<Impl_tilemap_get_cell_x_at_pixel, "tilemap_get_cell_x_at_pixel", "tilemap_element_id", "x", "y">(
        kOptions);
    DefineBuiltin<Impl_tilemap_get_cell_y_at_pixel, "tilemap_get_cell_y_at_pixel", "tilemap_element_id", "x", "y">(
        kOptions);
    // The function's SelfArg parameter is not among the script's arguments, so only the id, x and
    // y are named.
    DefineBuiltin<Impl_draw_tilemap, "draw_tilemap", "tilemap_element_id", "x", "y">(kOptions);
    DefineBuiltin<Impl_tileset_get_texture, "tileset_get_texture", "tileset_id">(kOptions);
    DefineBuiltin<Impl_tileset_get_uvs, "tileset_get_uvs", "tileset_id">(kOptions);
    DefineBuiltin<Impl_tileset_get_name, "tileset_get_name", "tileset_id">(kOptions);
    DefineBuiltin<Impl_tileset_get_info, "tileset_get_info", "tileset_id">(kOptions);
    DefineBuiltin<Impl_tile_get_empty, "tile_get_empty", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_get_index, "tile_get_index", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_get_flip, "tile_get_flip", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_get_mirror, "tile_get_mirror", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_get_rotate, "tile_get_rotate", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_set_empty, "tile_set_empty", "tiledata">(kOptions);
    DefineBuiltin<Impl_tile_set_index, "tile_set_index", "tiledata", "newindex">(kOptions);
    DefineBuiltin<Impl_tile_set_flip, "tile_set_flip", "tiledata", "flip">(kOptions);
    DefineBuiltin<Impl_tile_set_mirror, "tile_set_mirror", "tiledata", "mirror">(kOptions);
    DefineBuiltin<Impl_tile_set_rotate, "tile_set_rotate", "tiledata", "rotate">(kOptions);
    // Five names for six parameters, as the leading SelfArg is again left out.
    DefineBuiltin<Impl_draw_tile, "draw_tile", "tileset", "tiledata", "frame", "x", "y">(kOptions);
}

// A registration function of its own, so tilemap built-ins and this texture group query can be
// registered independently.
void RegisterTextureGroupTilesetBuiltins() {
    DefineBuiltin<Impl_texturegroup_get_tilesets, "texturegroup_get_tilesets", "tgName">({.attributes = 0});
}

}  // namespace tw
