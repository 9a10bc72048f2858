/*
 * Loads the rooms of the game file and holds the process-wide room state. RoomChunkHandler makes a
 * room for each record and passes it to ReadRecord, which reads header, views, instance records,
 * layers and components in that order. One cursor runs through all of it, and since the component
 * lists are found by the cursor alone, each step must advance it by exactly the bytes it covers.
 * Instance records and tilemap words are used where they lie in the file's memory, so that memory
 * must outlive their use. The accessors for the table, current room, play order and pending change
 * all share one RoomGlobals object.
 */
#include "rooms/Room.h"

#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "instances/Instance.h"
#include "rooms/LayerManager.h"
#include "rooms/WorldLink.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "wad/ComponentRegistry.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// Sizes as stored in the file. Each range check uses them before any field is read, so a field
// read further into a record needs the matching size raised too.
constexpr int64_t kViewRecordSize = 56;
constexpr int64_t kInstanceRecordSize = 52;
constexpr int64_t kLayerHeaderSize = 40;
constexpr int64_t kSpriteRecordSize = 44;
constexpr int64_t kTileRecordSize = 48;

enum RoomLayerType : int32_t {
    kLayerBackground = 1,
    kLayerInstances = 2,
    kLayerAssets = 3,
    kLayerTilemap = 4,
    kLayerRegistered = 7,
};

// The current room is kept as a table index, with -1 for none, and the order position likewise
// starts at -1.
struct RoomGlobals {
    ResourceTable table;
    int32_t current = -1;
    std::vector<int32_t> order;
    int32_t orderPosition = -1;
    PendingRoomChange pending;
    int32_t maxLayerId = 0;
};

// Built on the first call, so code that runs during static initialisation can use it too.
RoomGlobals& Globals() {
    static RoomGlobals globals;
    return globals;
}

// Copying the bytes allows any alignment of the offset. The readers here check no bounds, so the
// caller must have checked the range first.
float ReadF32(const LoadedWad* wad, int64_t offset) {
    float value;
    std::memcpy(&value, wad->data + offset, 4);
    return value;
}
int32_t ReadI32(const LoadedWad* wad, int64_t offset) {
    int32_t value;
    std::memcpy(&value, wad->data + offset, 4);
    return value;
}
uint32_t ReadU32(const LoadedWad* wad, int64_t offset) {
    uint32_t value;
    std::memcpy(&value, wad->data + offset, 4);
    return value;
}

// The top byte scaled to 0..1: 0xFF gives 1, 0x80 gives 128 / 255, about 0.502.
float AlphaOf(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// A table of `count` i32 offsets at `at`, each naming a record of `recordSize` bytes inside the file.
bool OffsetsOk(const LoadedWad* wad, int64_t at, int64_t count, int64_t recordSize) {
    // The count is 64 bits wide here, so a full 32-bit count times 4 does not wrap. The table must
    // be in range before the loop reads it.
    if (count < 0 || !WadRangeOk(wad, at, count * 4)) return false;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = ReadI32(wad, at + 4 * i);
        // Offsets are read as signed, so one with its top bit set is refused as negative. After a
        // true result, callers read the records without checking them again.
        if (offset <= 0 || !WadRangeOk(wad, offset, recordSize)) return false;
    }
    return true;
}

// Reads the type data and elements of one layer; `at` is the layer's offset.
bool ReadLayerContent(CRoomTW* room, CLayer* layer, int32_t type, int64_t at, LoadedWad* wad, int64_t& cursor) {
    // The fields are read relative to this fixed position, while the cursor is advanced separately
    // to count the bytes passed. A new field must be reflected in both.
    const int64_t data = at + kLayerHeaderSize;
    switch (type) {
        case kLayerBackground: {
            if (!WadRangeOk(wad, data, 40)) return false;
            cursor += 40;
            auto* background = new LayerBackground;
            background->visible = ReadI32(wad, data) != 0;
            background->foreground = ReadI32(wad, data + 4) != 0;
            background->spriteIndex = ReadI32(wad, data + 8);
            background->htiled = ReadI32(wad, data + 12) != 0;
            background->vtiled = ReadI32(wad, data + 16) != 0;
            background->stretch = ReadI32(wad, data + 20) != 0;
            // One word carries both: 0x80FFFFFF gives a white blend and an alpha of about 0.502.
            const uint32_t colour = ReadU32(wad, data + 24);
            background->blend = colour & 0xFFFFFF;
            background->alpha = AlphaOf(colour);
            background->imageIndex = ReadF32(wad, data + 28);
            background->imageSpeed = ReadF32(wad, data + 32);
            background->speedType = ReadI32(wad, data + 36);
            auto* element = new CLayerBackgroundElement;
            element->background = background;
            element->name = layer->name;
            LayerManager::AddElement(room, layer, element, false);
            return true;
        }
        case kLayerInstances: {
            uint32_t count;
            // The count is widened before the multiplication: in 32 bits, 0x40000000 * 4 would
            // wrap to 0 and pass the check.
            if (!WadReadU32(wad, data, &count) || !WadRangeOk(wad, data + 4, int64_t{count} * 4)) return false;
            cursor += 4 + 4 * int64_t{count};
            for (uint32_t i = 0; i < count; ++i) {
                auto* element = new CLayerInstanceElement;
                // Only the id is stored, as no instance has been made at this point of the load.
                element->instanceId = ReadI32(wad, data + 4 + 4 * int64_t{i});
                LayerManager::AddElement(room, layer, element, false);
            }
            return true;
        }
        case kLayerAssets: {
            // The block is 12 bytes long, but only its first two words are used: absolute offsets
            // of the tile list and the sprite list, where 0 means there is no such list.
            if (!WadRangeOk(wad, data, 12)) return false;
            cursor += 12;
            const int64_t tiles = ReadI32(wad, data);
            const int64_t sprites = ReadI32(wad, data + 4);
            if (tiles < 0 || sprites < 0) return false;
            // Sprites are added to the layer before tiles, although the tile offset comes first in
            // the file.
            if (sprites != 0) {
                int32_t count;
                if (!WadReadI32(wad, sprites, &count) || !OffsetsOk(wad, sprites + 4, count, kSpriteRecordSize))
                    return false;
                cursor += 4;
                for (int32_t i = 0; i < count; ++i) {
                    const int64_t r = ReadI32(wad, sprites + 4 + 4 * int64_t{i});
                    const char* name;
                    if (!WadStringAt(wad, r, &name)) return false;
                    auto* element = new CLayerSpriteElement;
                    element->name = name;
                    element->spriteIndex = ReadI32(wad, r + 4);
                    element->x = static_cast<float>(ReadI32(wad, r + 8));
                    element->y = static_cast<float>(ReadI32(wad, r + 12));
                    element->xscale = ReadF32(wad, r + 16);
                    element->yscale = ReadF32(wad, r + 20);
                    const uint32_t colour = ReadU32(wad, r + 24);
                    element->blend = colour & 0xFFFFFF;
                    element->alpha = AlphaOf(colour);
                    element->imageSpeed = ReadF32(wad, r + 28);
                    element->speedType = ReadI32(wad, r + 32);
                    // Both positions start at the stored frame.
                    element->imageIndex = element->headPosition = ReadF32(wad, r + 36);
                    element->angle = ReadF32(wad, r + 40);
                    LayerManager::AddElement(room, layer, element, false);
                }
                // Each sprite counts 44 bytes of record and 4 of its offset word. With the count
                // word added above, 3 sprites move the cursor by 4 + 144 = 148.
                cursor += 48 * int64_t{count};
            }
            if (tiles != 0) {
                int32_t count;
                if (!WadReadI32(wad, tiles, &count) || !OffsetsOk(wad, tiles + 4, count, kTileRecordSize)) return false;
                cursor += 4;
                for (int32_t i = 0; i < count; ++i) {
                    const int64_t r = ReadI32(wad, tiles + 4 + 4 * int64_t{i});
                    auto* element = new CLayerTileElement;
                    element->x = static_cast<float>(ReadI32(wad, r));
                    element->y = static_cast<float>(ReadI32(wad, r + 4));
                    element->spriteIndex = ReadI32(wad, r + 8);
                    element->regionLeft = ReadI32(wad, r + 12);
                    element->regionTop = ReadI32(wad, r + 16);
                    element->regionWidth = ReadI32(wad, r + 20);
                    element->regionHeight = ReadI32(wad, r + 24);
                    // The two words at 28 and 32 are passed over, so the scales start at 36.
                    element->xscale = ReadF32(wad, r + 36);
                    element->yscale = ReadF32(wad, r + 40);
                    const uint32_t colour = ReadU32(wad, r + 44);
                    element->blend = colour & 0xFFFFFF;
                    element->alpha = AlphaOf(colour);
                    LayerManager::AddElement(room, layer, element, false);
                }
                // Again the record plus its offset word: 48 + 4 bytes a tile.
                cursor += 52 * int64_t{count};
            }
            return true;
        }
        case kLayerTilemap: {
            if (!WadRangeOk(wad, data, 12)) return false;
            const int32_t background = ReadI32(wad, data);
            const int64_t width = ReadI32(wad, data + 4);
            const int64_t height = ReadI32(wad, data + 8);
            // The element reads its words in place, so they must be whole words of the file.
            if (width < 0 || height < 0 || (data + 12) % 4 != 0 || !WadRangeOk(wad, data + 12, 4 * width * height))
                return false;
            // Counted before the background index is tested, because the words are in the file
            // even when a negative index means no element is made.
            cursor += 12 + 4 * width * height;
            if (background >= 0) {
                auto* element = new CLayerTilemapElement;
                element->backgroundIndex = background;
                element->width = static_cast<int32_t>(width);
                element->height = static_cast<int32_t>(height);
                element->capacity = width * height;
                // The element borrows the file's memory instead of copying it, so the file must
                // stay loaded as long as the element reads these words.
                element->data = reinterpret_cast<uint32_t*>(wad->data + data + 12);
                element->name = layer->name;
                LayerManager::AddElement(room, layer, element, false);
            }
            return true;
        }
        default:
            // Any other type gives a layer without elements, and the cursor stays just behind the
            // header.
            return true;
    }
}

// Reads the header, obtains a layer, fills it, and lists it in the room as the last step. Failures
// before a layer exists return false directly; later ones go through refuse.
bool ReadLayer(CRoomTW* room, int64_t at, LoadedWad* wad, int64_t& cursor) {
    if (!WadRangeOk(wad, at, kLayerHeaderSize)) return false;
    const char* name;
    if (!WadStringAt(wad, at, &name)) return false;
    const int32_t type = ReadI32(wad, at + 8);
    cursor += kLayerHeaderSize;
    CLayer* layer;
    if (type == kLayerRegistered) {
        const char* kind;
        if (!WadStringAt(wad, at + 12, &kind) || !kind) return false;
        LayerKindReader reader = LayerManager::FindLayerKindReader(kind);
        if (!reader) return false;
        // A registered kind makes its own layer and reads its own content. It receives the cursor
        // by reference and must move it past what it read, or the component list below is read
        // from the wrong place.
        layer = reader(wad->data + at + kLayerHeaderSize, wad, room, cursor);
        if (!layer) return false;
    } else {
        layer = LayerPool::Take();
    }
    // The common header fields are set for both paths, so they replace whatever a registered
    // reader put in them.
    LayerManager::SetLayerName(layer, name);
    layer->id = ReadI32(wad, at + 4);
    layer->depth = ReadI32(wad, at + 16);
    layer->xOffset = ReadF32(wad, at + 20);
    layer->yOffset = ReadF32(wad, at + 24);
    layer->hspeed = ReadF32(wad, at + 28);
    layer->vspeed = ReadF32(wad, at + 32);
    layer->visible = ReadI32(wad, at + 36) != 0;
    layer->layerType = type;
    // Until it is in the room's list, a refused layer goes back to the pool with its elements.
    auto refuse = [&] {
        LayerManager::ReleaseUnlistedLayer(room, layer);
        return false;
    };
    if (type != kLayerRegistered && !ReadLayerContent(room, layer, type, at, wad, cursor)) return refuse();
    // The entity must exist before the component list is walked, since the walk is handed that
    // entity.
    LayerManager::GiveLayerEntity(layer);
    // The result is the number of bytes the list took, or a negative value on failure.
    const int64_t advance = LayerComponents().WalkList(wad, cursor, layer, &layer->entity);
    if (advance < 0) return refuse();
    cursor += advance;
    LayerManager::InsertLayer(room, layer);
    // A running maximum over the layers listed from all rooms, read through MaxLoadedLayerId.
    if (layer->id > Globals().maxLayerId) Globals().maxLayerId = layer->id;
    return true;
}

twval RoomToString(twval self, twval, int32_t, twval*) {
    TWResource* resource = ValueToResource(self);
    // A script can call toString on any value, so both a non-resource and a resource of another
    // type are turned away before the downcast.
    if (!resource || !TypeIdIsA(resource->typeId, CRoomTW::StaticTypeId())) JS_ThrowTypeError("type error");
    return BoxStdString(std::string(static_cast<CRoomTW*>(resource)->name));
}

}  // namespace

// ---- the room ----

CRoomTW::CRoomTW() {
    // Every slot is filled here and freed in the destructor, so ReadRecord can dereference a view
    // without a null test.
    for (RoomView*& view : views) view = new RoomView;
}

// Only ownedRecords is deleted: instanceRecords also holds pointers into the game file's memory,
// which must not be freed one by one. The instances are left alone too, as the collector manages
// them.
CRoomTW::~CRoomTW() {
    if (entity != 0) roomlink::DestroyEntity(entity);
    objectSet.FreeSlots();
    LayerManager::FreeRoomLayers(this);
    delete sizeInfo;
    for (RoomView* view : views) delete view;
    for (RoomInstanceRecord* record : ownedRecords) delete record;
}

VXObjectBase* CRoomTW::CreateWrapper() {
    VXObjectBase* object = NewEmptyObject();
    static const NativeMember kMembers[] = {{"toString", RoomToString, 0}};
    DefineNativeMembers(object, kMembers, 0);
    return object;
}

// Marking both lists keeps deactivated instances alive as well. An object that only the room
// refers to must be marked here, or it can be collected while in use.
void CRoomTW::TraceChildren() {
    if (runObject) GCMarkObject(runObject);
    if (runCopy) GCMarkObject(runCopy);
    for (CInstance* instance : active) GCMarkObject(instance);
    for (CInstance* instance : inactive) GCMarkObject(instance);
}

RoomSizeInfo* CRoomTW::GetSizeInfo(CRoomTW* room) {
    // The record is a snapshot: once made, later writes to the room's own width, height or
    // viewsEnabled do not reach it.
    if (!room->sizeInfo) room->sizeInfo = new RoomSizeInfo{room->width, room->height, room->viewsEnabled};
    return room->sizeInfo;
}

// Fills in the same structure the file uses, so records of both origins can share one list. The -1
// values stand for no name and no code, and the colour is opaque white.
int32_t CRoomTW::AddInstanceRecord(CRoomTW* room, int32_t x, int32_t y, int32_t objectIndex) {
    auto* record = new RoomInstanceRecord{};
    record->name = -1;
    record->x = x;
    record->y = y;
    record->objectIndex = objectIndex;
    record->instanceId = TakeNextInstanceId();
    record->preCreationCode = -1;
    record->xscale = 1.0f;
    record->yscale = 1.0f;
    record->imageSpeed = 1.0f;
    record->imageIndex = 0;
    record->colour = 0xFFFFFFFFu;
    record->angle = 0.0f;
    record->creationCode = -1;
    // Listed twice on purpose: ownedRecords decides what is deleted, instanceRecords what the room
    // contains.
    room->ownedRecords.push_back(record);
    room->instanceRecords.push_back(record);
    return record->instanceId;
}

// Both lists are emptied together, since instanceRecords would otherwise keep pointers to the
// deleted records. Records from the file just drop out of the list.
void CRoomTW::ClearInstanceRecords(CRoomTW* room) {
    for (RoomInstanceRecord* record : room->ownedRecords) delete record;
    room->ownedRecords.clear();
    room->instanceRecords.clear();
}

bool CRoomTW::ReadRecord(CRoomTW* room, ResourceRefs* refs, int64_t record, LoadedWad* wad) {
    // Covers the name reference and the five words read below it, at offsets 4 to 20.
    if (!WadRangeOk(wad, record, 24)) return false;
    const char* name;
    if (!WadStringAt(wad, record, &name) || !name) return false;
    room->wad = wad;
    AddRoomByName(refs, name, room);
    const int32_t creationCode = ReadI32(wad, record + 4);
    // A negative index means the room has no creation code.
    if (creationCode >= 0) {
        room->creationCode = GetScriptFunction(creationCode);
        // Tells the collector about the reference just stored in the room.
        GCWriteBarrier(room, room->creationCode);
    }
    room->width = ReadI32(wad, record + 8);
    room->height = ReadI32(wad, record + 12);
    room->persistent = ReadI32(wad, record + 16) != 0;
    room->viewsEnabled = ReadI32(wad, record + 20) != 0;

    int64_t cursor = record + 24;
    uint32_t viewCount;
    // The limit keeps the index into the room's eight view slots in bounds. Fewer views are
    // accepted, and the remaining slots keep their defaults.
    if (!WadReadU32(wad, cursor, &viewCount) || viewCount > kRoomViewCount ||
        !OffsetsOk(wad, cursor + 4, viewCount, kViewRecordSize))
        return false;
    for (uint32_t j = 0; j < viewCount; ++j) {
        const int64_t v = ReadI32(wad, cursor + 4 + 4 * int64_t{j});
        RoomView& view = *room->views[j];
        view.enabled = ReadI32(wad, v) != 0;
        view.viewX = static_cast<float>(ReadI32(wad, v + 4));
        view.viewY = static_cast<float>(ReadI32(wad, v + 8));
        view.viewWidth = static_cast<float>(ReadI32(wad, v + 12));
        view.viewHeight = static_cast<float>(ReadI32(wad, v + 16));
        view.portX = ReadI32(wad, v + 20);
        view.portY = ReadI32(wad, v + 24);
        view.portWidth = ReadI32(wad, v + 28);
        view.portHeight = ReadI32(wad, v + 32);
        view.hborder = ReadI32(wad, v + 36);
        view.vborder = ReadI32(wad, v + 40);
        view.hspeed = ReadI32(wad, v + 44);
        view.vspeed = ReadI32(wad, v + 48);
        view.objectFollowed = ReadI32(wad, v + 52);
        view.angle = 0.0f;
    }
    // Views are read through their offsets, yet the cursor moves as if the records followed their
    // table directly: 56 + 4 bytes each, so 8 views take 4 + 480 = 484.
    cursor += 4 + 60 * int64_t{viewCount};

    uint32_t instanceCount;
    if (!WadReadU32(wad, cursor, &instanceCount) ||
        !OffsetsOk(wad, cursor + 4, instanceCount, kInstanceRecordSize))
        return false;
    // Reserved only after the table was found to fit the file, so a damaged count cannot demand a
    // huge allocation.
    room->instanceRecords.reserve(instanceCount);
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const int64_t r = ReadI32(wad, cursor + 4 + 4 * int64_t{i});
        // The list points at the record inside the file, which works because RoomInstanceRecord is
        // exactly 52 bytes with the same field layout.
        room->instanceRecords.push_back(reinterpret_cast<RoomInstanceRecord*>(wad->data + r));
    }
    // Record plus offset word again, 52 + 4: 10 instances move the cursor by 564.
    cursor += 4 + 56 * int64_t{instanceCount};

    LayerManager::Init();
    uint32_t layerCount;
    if (!WadReadU32(wad, cursor, &layerCount) || !OffsetsOk(wad, cursor + 4, layerCount, kLayerHeaderSize))
        return false;
    // Kept separately because ReadLayer moves the cursor while the loop still reads the table.
    const int64_t layerTable = cursor + 4;
    // Only the table is counted here. Layers vary in length, so each ReadLayer call adds its own
    // bytes.
    cursor += 4 + 4 * int64_t{layerCount};
    for (uint32_t i = 0; i < layerCount; ++i)
        if (!ReadLayer(room, ReadI32(wad, layerTable + 4 * int64_t{i}), wad, cursor)) return false;

    // An earlier entity is given up first, so a room holds at most one. The creation hooks run
    // before the component list is read.
    if (room->entity != 0) roomlink::DestroyEntity(room->entity);
    room->entity = roomlink::CreateEntity();
    for (EntityHook hook : RoomEntityCreatedHooks()) hook(room->entity);
    return RoomComponents().WalkList(wad, cursor, room, nullptr) >= 0;
}

// ---- the room table ----

ResourceTable& GetRoomTable() { return Globals().table; }

CRoomTW* GetRoom(int32_t index) {
    const auto& items = Globals().table.items;
    // The unsigned cast covers both bounds with one comparison: -1 becomes 4294967295 and fails
    // the size test.
    return static_cast<uint32_t>(index) < items.size() ? static_cast<CRoomTW*>(items[static_cast<uint32_t>(index)])
                                                       : nullptr;
}

int32_t RoomTableLength() { return static_cast<int32_t>(Globals().table.items.size()); }

void AddRoomByName(ResourceRefs* refs, const char* name, CRoomTW* room) {
    // A room that already has a table index keeps the name it has.
    if (room->tableIndex == -1) room->name = name;
    AddResourceByName(Globals().table, refs, room, name);
}

CRoomTW* AddNewRoom() {
    auto* room = new CRoomTW;
    ResourceTable& table = Globals().table;
    // The index is the table's length before the push, so it must be taken first. The root keeps
    // the room from being collected, as no other reference is set up here.
    room->tableIndex = static_cast<int32_t>(table.items.size());
    GCAddRoot(room);
    table.items.push_back(room);
    table.count += 1;
    return room;
}

int32_t GetCurrentRoomIndex() { return Globals().current; }
CRoomTW* GetCurrentRoom() { return GetRoom(Globals().current); }
// Only the index is stored, so the room must already be in the table: one with index -1 would read
// back as no current room.
void SetCurrentRoom(CRoomTW* room) { Globals().current = room ? room->tableIndex : -1; }

// This and the next two accessors return references, so callers change the shared state directly.
std::vector<int32_t>& RoomOrder() { return Globals().order; }
int32_t& RoomOrderPosition() { return Globals().orderPosition; }
PendingRoomChange& GetPendingRoomChange() { return Globals().pending; }
int32_t MaxLoadedLayerId() { return Globals().maxLayerId; }

// ---- hooks ----

#define TW_HOOK_LIST(Type, Name)    \
    std::vector<Type>& Name() {     \
        static std::vector<Type> l; \
        return l;                   \
    }
// Each line defines an accessor with its own list, built on first call, so a module may register a
// hook before this one has done anything.
TW_HOOK_LIST(EntityHook, RoomEntityCreatedHooks)
TW_HOOK_LIST(RoomInstanceDataHook, RoomInstanceDataHooks)
TW_HOOK_LIST(RoomHook, RoomInstancesCreatedHooks)
TW_HOOK_LIST(RoomHook, RoomPurgeHooks)
TW_HOOK_LIST(RoomHook, RoomGatheredHooks)
TW_HOOK_LIST(RoomHook, RoomResetHooks)
TW_HOOK_LIST(RoomHook, RoomEndHooks)
TW_HOOK_LIST(RoomPairHook, RoomCopyHooks)
TW_HOOK_LIST(RoomInfoHook, RoomInfoHooks)
TW_HOOK_LIST(RoomHook, RoomAsyncEventHooks)
#undef TW_HOOK_LIST

namespace {

// One list for each phase, indexed by the enum's value, which must lie below kStepPhaseCount as it
// is not checked.
std::vector<RoomStepHook>& StepHookList(StepPhase phase) {
    static std::vector<RoomStepHook> lists[kStepPhaseCount];
    return lists[static_cast<int32_t>(phase)];
}

}  // namespace

void AddRoomStepHook(StepPhase phase, int32_t order, RoomHook hook) {
    InsertByOrder(StepHookList(phase), RoomStepHook{order, hook});
}

// Read-only, so hooks can be added only through AddRoomStepHook, which puts each at the place its
// order key gives.
const std::vector<RoomStepHook>& RoomStepHooks(StepPhase phase) { return StepHookList(phase); }

// ---- the chunk ----

bool RoomChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        // An offset of 0 marks an empty entry, for which no room is made.
        if (record == 0) continue;
        auto* room = new CRoomTW;
        // One malformed room fails the chunk, and the records after it are not read.
        if (!CRoomTW::ReadRecord(room, refs, record, wad)) return false;
    }
    return true;
}

namespace {

// After a load: the play order and the instance-id counter come from the project record, so ids
// made at run time follow every id of the rooms' records.
void TakeProjectSettings(LoadedWad*) {
    const ProjectSettings& settings = GetProjectSettings();
    if (!settings.loaded) return;
    // Replaces the play order instead of adding to it.
    Globals().order = settings.roomOrder;
    // The counter is only ever raised: a stored 100250 lifts 100100 but leaves 100300 alone, so
    // ids already handed out are not given again.
    if (settings.lastInstanceId > NextInstanceId) NextInstanceId = settings.lastInstanceId;
}

}  // namespace

void RegisterRoomChunkHandler() {
    // A second call returns early, so the chunk handler and the post-load callback are not
    // registered twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("ROOM"), RoomChunkHandler);
    RegisterWadPostLoadCallback(TakeProjectSettings);
    InstallRoomInterface();
}

}  // namespace tw
