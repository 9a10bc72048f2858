/*
 * Keeps the layers of a room and the elements on them: creating, sorting, moving, copying and
 * destroying both. A room holds its layers in a linked list sorted by rising depth, and each layer
 * holds its own linked list of elements; id maps in the room give direct lookup, so a change to a
 * list must be matched in the counts and maps. Layers are taken from a shared pool and mostly go
 * back to it. Instances are tied in from both sides: the element points at the instance, while the
 * instance carries its layer's id and an on-layer flag. StartRoomLayers binds the two,
 * EndRoomLayers releases them.
 */
#include "rooms/LayerManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "rooms/WorldLink.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr int32_t kFirstPoolSize = 32;

// State shared by every room: the id counters, the target room, the forced depth and the free list
// of layers. Element ids come from one counter, so elements added to different rooms do not
// collide.
struct LayerGlobals {
    int32_t nextElementId = 0;
    int32_t lastCreatedLayerId = 0;
    int32_t targetRoom = -1;
    bool forceDrawDepth = false;
    float forcedDepth = 0.0f;
    bool initialised = false;
    CLayer* poolHead = nullptr;
    int32_t poolCount = 0;
    int32_t poolGrowth = kFirstPoolSize;
    std::unordered_map<std::string, LayerKindReader> kinds;
};

LayerGlobals& G() {
    static LayerGlobals globals;
    return globals;
}

// Folds only the letters A to Z, so other bytes must match exactly. "Walls" equals "walls", while
// "Wall" and "Walls" part where one has its terminator and the other an s.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

char* CopyText(const char* text) {
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(TW_ALLOC(length, false));
    std::memcpy(copy, text, length);
    return copy;
}

void FreeName(CLayer* layer) {
    // A name inside the loaded wad data belongs to that data and must not be freed; only names
    // made by CopyText are heap blocks of their own.
    if (layer->name && !IsInLoadedWadData(layer->name)) TW_FREE(layer->name);
    layer->name = nullptr;
}

// A depth as the integer the layers use: truncated towards zero, kept inside the i32 range.
int32_t TruncatedDepth(float depth) {
    // NaN and values outside the range are sorted out first, because converting them to an integer
    // is undefined. 2147483520 is the largest float below 2^31, so from there on the result is
    // INT32_MAX. In between, 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(depth)) return 0;
    if (depth >= 2147483520.0f) return INT32_MAX;
    if (depth <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(depth);
}

// The maps take unsigned keys, so a negative id wraps: -1 is looked up as 4294967295.
uint32_t Key(int32_t id) { return static_cast<uint32_t>(id); }

// ---- element lists ----

void Unlink(CLayer* layer, CLayerElement* e) {
    (e->prev ? e->prev->next : layer->first) = e->next;
    (e->next ? e->next->prev : layer->last) = e->prev;
    // Only the links change here. The element keeps its layer pointer, and the caller has to lower
    // elementCount and clear the room's maps.
    e->next = e->prev = nullptr;
}

// Like Prepend and InsertAfter, this only sets links and expects an element that is in no list;
// elementCount, the layer pointer and the maps are the caller's job.
void Append(CLayer* layer, CLayerElement* e) {
    e->prev = layer->last;
    e->next = nullptr;
    (layer->last ? layer->last->next : layer->first) = e;
    layer->last = e;
}

void Prepend(CLayer* layer, CLayerElement* e) {
    e->next = layer->first;
    e->prev = nullptr;
    (layer->first ? layer->first->prev : layer->last) = e;
    layer->first = e;
}

void InsertAfter(CLayer* layer, CLayerElement* after, CLayerElement* e) {
    e->prev = after;
    e->next = after->next;
    (after->next ? after->next->prev : layer->last) = e;
    after->next = e;
}

// Plain kinds need no runtime work: starting one only sets its flag, ending one only clears it,
// and removal deletes it directly instead of going through its virtual methods.
bool IsPlainKind(int32_t type) {
    return type == kElementBackground || type == kElementSprite || type == kElementTilemap || type == kElementTile;
}

CLayerInstanceElement* AsInstanceElement(CLayerElement* e) {
    return e && e->elementType == kElementInstance ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

CLayerInstanceElement* InstanceElementOf(CRoomTW* room, int32_t instanceId) {
    void** found = room->instanceElementMap.Find(Key(instanceId));
    return found ? static_cast<CLayerInstanceElement*>(*found) : nullptr;
}

// Must run before an element is deleted. GetElementById answers from elementCache without asking
// the map, so a pointer left there would still be handed out for the old id.
void ForgetElement(CRoomTW* room, CLayerElement* e) {
    room->elementMap.Remove(Key(e->id));
    if (room->elementCache == e) room->elementCache = nullptr;
}

// ---- room layer list ----

void UnlinkLayer(CRoomTW* room, CLayer* layer) {
    (layer->prev ? layer->prev->next : room->firstLayer) = layer->next;
    (layer->next ? layer->next->prev : room->lastLayer) = layer->prev;
    layer->next = layer->prev = nullptr;
}

// A null "before" means the end of the list. No depth is compared, so the caller has to pick a
// place that keeps the list sorted.
void LinkLayerBefore(CRoomTW* room, CLayer* before, CLayer* layer) {
    if (!before) {
        layer->prev = room->lastLayer;
        layer->next = nullptr;
        (room->lastLayer ? room->lastLayer->next : room->firstLayer) = layer;
        room->lastLayer = layer;
        return;
    }
    layer->next = before;
    layer->prev = before->prev;
    (before->prev ? before->prev->next : room->firstLayer) = layer;
    before->prev = layer;
}

// The name is freed first because the old pointer is lost afterwards. The element list is simply
// dropped, so it has to be empty by now.
void ResetToPoolDefaults(CLayer* layer) {
    FreeName(layer);
    layer->id = -1;
    layer->depth = 0;
    layer->xOffset = layer->yOffset = 0;
    layer->hspeed = layer->vspeed = 0;
    layer->visible = 1;
    layer->dynamic = 0;
    layer->beingDestroyed = 0;
    layer->layerType = 0;
    layer->first = layer->last = nullptr;
    layer->elementCount = 0;
    layer->ownership = kOwnDelete;
    layer->next = layer->prev = nullptr;
    layer->entity = 0;
}

void ReleaseLayerEntity(CLayer* layer) {
    if (layer->entity != 0) roomlink::DestroyEntity(layer->entity);
    layer->entity = 0;
}

// Ties an element to the live instance it names. If no such instance exists, the element stays
// unstarted, and a later StartRoomLayers tries it again.
void BindInstanceElement(CRoomTW* room, CLayerInstanceElement* e) {
    if (e->instanceId < 0) return;
    CInstance* instance = roomlink::FindInstance(e->instanceId);
    if (!instance) return;
    // The instance may already sit on a layer through another element. That one is removed first,
    // so that the instance is not left with two elements. The old layer stays in the room even if
    // this empties it.
    if (roomlink::IsOnLayer(instance) && roomlink::InstanceLayerId(instance) != -1) {
        const int32_t oldId = roomlink::InstanceLayerId(instance);
        for (CLayer* old = room->firstLayer; old; old = old->next) {
            if (old->id != oldId) continue;
            for (CLayerElement* x = old->first; x; x = x->next) {
                CLayerInstanceElement* bound = AsInstanceElement(x);
                if (!bound || bound == e || bound->instance != instance) continue;
                Unlink(old, bound);
                old->elementCount -= 1;
                ForgetElement(room, bound);
                delete bound;
                break;
            }
            break;
        }
    }
    // From here both sides agree: the element points at the instance, and the instance has the
    // layer's id, the on-layer flag and the layer's depth.
    e->instance = instance;
    roomlink::SetInstanceLayerId(instance, e->layer->id);
    roomlink::SetOnLayer(instance, true);
    roomlink::SetInstanceDepthFromLayer(instance, e->layer->depth);
    e->started = 1;
    room->instanceElementMap.Insert(Key(e->instanceId), e);
}

// Starts by kind. For kinds that are neither plain nor instances the flag is not set here, so
// RuntimeStart has to set it if the element is to count as started.
void StartElement(CRoomTW* room, CLayer* layer, CLayerElement* e) {
    if (IsPlainKind(e->elementType))
        e->started = 1;
    else if (CLayerInstanceElement* ie = AsInstanceElement(e))
        BindInstanceElement(room, ie);
    else
        e->RuntimeStart(room, layer);
}

void EndElement(CRoomTW* room, CLayerElement* e) {
    if (CLayerInstanceElement* ie = AsInstanceElement(e)) {
        // The instance is looked up by its id rather than through the stored pointer, so nothing
        // is touched if it no longer exists.
        if (CInstance* instance = roomlink::FindInstance(ie->instanceId)) {
            roomlink::SetOnLayer(instance, false);
            roomlink::SetInstanceLayerId(instance, -1);
        }
        ie->instance = nullptr;
    } else if (!IsPlainKind(e->elementType)) {
        e->RuntimeEnd(room);
    }
    e->started = 0;
}

// Takes the element out of its layer and the room, and deletes it.
void RemoveElementFromLayer(CRoomTW* room, CLayerElement* e, bool destroyInstance) {
    // Read before anything is deleted, since the element is the only way to its layer here.
    CLayer* layer = e->layer;
    ForgetElement(room, e);
    if (e->started) EndElement(room, e);
    if (CLayerInstanceElement* ie = AsInstanceElement(e)) {
        // The map may already name a newer element for the same instance; that entry has to
        // survive the removal of this one.
        if (InstanceElementOf(room, ie->instanceId) == ie) room->instanceElementMap.Remove(Key(ie->instanceId));
        // EndElement has cleared the pointer of a started element, so this step serves an element
        // that holds an instance without having been started.
        if (ie->instance) {
            roomlink::SetOnLayer(ie->instance, false);
            roomlink::SetInstanceLayerId(ie->instance, -1);
            ie->instance = nullptr;
        }
        // The element is gone before the Destroy event runs: the event may empty or destroy the
        // layer, which must not meet it there.
        const int32_t instanceId = ie->instanceId;
        if (layer) {
            Unlink(layer, e);
            layer->elementCount -= 1;
        }
        delete e;
        if (destroyInstance) roomlink::DestroyInstanceById(instanceId);
        return;
    }
    // Other kinds unlink and delete themselves through the virtual method, which also has to lower
    // the layer's count as the base version does.
    if (!IsPlainKind(e->elementType) && e->elementType != 3) {
        e->UnlinkAndDelete(room, layer);
        return;
    }
    if (layer) {
        Unlink(layer, e);
        layer->elementCount -= 1;
    }
    delete e;
}

// Makes an unattached copy: id, name, layer and started state are left for the caller. Null means
// the element is not carried over, which happens for a background element without data and for
// kind 3.
CLayerElement* CopyElement(CLayerElement* source) {
    switch (source->elementType) {
        case kElementBackground: {
            auto* from = static_cast<CLayerBackgroundElement*>(source);
            if (!from->background) return nullptr;
            auto* copy = new CLayerBackgroundElement;
            copy->background = new LayerBackground(*from->background);
            return copy;
        }
        case kElementInstance: {
            auto* copy = new CLayerInstanceElement;
            // Only the id is copied. The copy gets its instance pointer later, when it is started
            // or the instance is added to the layer.
            copy->instanceId = static_cast<CLayerInstanceElement*>(source)->instanceId;
            return copy;
        }
        case kElementSprite: {
            auto* from = static_cast<CLayerSpriteElement*>(source);
            auto* copy = new CLayerSpriteElement;
            copy->spriteIndex = from->spriteIndex;
            copy->x = from->x;
            copy->y = from->y;
            copy->xscale = from->xscale;
            copy->yscale = from->yscale;
            copy->blend = from->blend;
            copy->alpha = from->alpha;
            copy->imageSpeed = from->imageSpeed;
            copy->speedType = from->speedType;
            copy->imageIndex = from->imageIndex;
            copy->headPosition = from->headPosition;
            copy->angle = from->angle;
            return copy;
        }
        case kElementTilemap: {
            auto* from = static_cast<CLayerTilemapElement*>(source);
            auto* copy = new CLayerTilemapElement;
            copy->backgroundIndex = from->backgroundIndex;
            copy->x = from->x;
            copy->y = from->y;
            copy->width = from->width;
            copy->height = from->height;
            copy->dataMask = from->dataMask;
            copy->frame = from->frame;
            // The whole array: its size may differ from width × height once they were set.
            const size_t bytes = from->capacity > 0 ? static_cast<size_t>(from->capacity) * 4 : 0;
            // Capacity counts cells of four bytes, so a capacity of 300 copies 1200 bytes. The
            // copy has its own block, which its destructor frees, even where the source's data
            // lies in the wad.
            if (from->data && bytes > 0) {
                copy->data = static_cast<uint32_t*>(TW_ALLOC(bytes, false));
                std::memcpy(copy->data, from->data, bytes);
                copy->capacity = from->capacity;
            }
            return copy;
        }
        case kElementTile: {
            auto* from = static_cast<CLayerTileElement*>(source);
            auto* copy = new CLayerTileElement;
            copy->visible = from->visible;
            copy->spriteIndex = from->spriteIndex;
            copy->x = from->x;
            copy->y = from->y;
            copy->regionLeft = from->regionLeft;
            copy->regionTop = from->regionTop;
            copy->regionWidth = from->regionWidth;
            copy->regionHeight = from->regionHeight;
            copy->xscale = from->xscale;
            copy->yscale = from->yscale;
            copy->blend = from->blend;
            copy->alpha = from->alpha;
            copy->angle = from->angle;
            return copy;
        }
        case 3:
            return nullptr;
        default:
            return source->Clone();
    }
}

// A layer that left its room: the destructor runs in place (the name is ours to free) and the
// record goes back to the pool with the defaults of a new one.
void ReturnToPool(CLayer* layer) {
    // The name goes first because the destructor does not free it. Building a new layer in the
    // same memory then makes the record valid again before it joins the free list. The caller must
    // already have unlinked the layer from its room.
    FreeName(layer);
    layer->~CLayer();
    new (layer) CLayer;
    LayerPool::Give(layer);
}

// Pushes new layers onto the head of the free list, which is linked through the same next and prev
// fields a room uses.
void MakePoolLayers(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        auto* layer = new CLayer;
        layer->next = G().poolHead;
        if (G().poolHead) G().poolHead->prev = layer;
        G().poolHead = layer;
        G().poolCount += 1;
    }
}

}  // namespace

// ---- elements and layers themselves ----

int32_t NextLayerElementClassIndex() {
    // Counts up from 0 on each call, so every caller gets an index of its own.
    static int32_t counter = 0;
    return counter++;
}

// The default removal for kinds without special needs. The object is gone on return, so the caller
// must not use it again.
void CLayerElement::UnlinkAndDelete(CRoomTW*, CLayer* from) {
    if (from) {
        Unlink(from, this);
        from->elementCount -= 1;
    }
    delete this;
}

CLayerBackgroundElement::~CLayerBackgroundElement() { delete background; }

CLayerTilemapElement::~CLayerTilemapElement() {
    // Cell data that still lies in the loaded wad is not a block of its own and is left alone.
    if (data && !IsInLoadedWadData(data)) TW_FREE(data);
}

// Deletes the elements without clearing them from the room's maps or ending them, so the caller
// must have emptied the layer or must drop the maps as well. The name is not freed here either.
CLayer::~CLayer() {
    if (entity != 0) roomlink::DestroyEntity(entity);
    entity = 0;
    for (CLayerElement* e = first; e;) {
        // The next link is read before the element is deleted, because it lies inside it.
        CLayerElement* next = e->next;
        switch (ownership) {
            case kOwnDelete:
            case kOwnFree:
            case kOwnDestroyFree:
                delete e;
                break;
            default:
                break;
        }
        e = next;
    }
    first = last = nullptr;
    elementCount = 0;
}

// ---- hooks ----

#define TW_HOOK_LIST(Type, Name)    \
    std::vector<Type>& Name() {     \
        static std::vector<Type> l; \
        return l;                   \
    }
// Each list is a static inside its function and is built on first use, so hooks can be registered
// from other static initialisers whatever their order.
TW_HOOK_LIST(LayerEntityHook, LayerEntityCreatedHooks)
TW_HOOK_LIST(LayerEventHook, LayerBeginHooks)
TW_HOOK_LIST(LayerEventHook, LayerEndHooks)
TW_HOOK_LIST(LayerCopiedHook, LayerCopiedHooks)
TW_HOOK_LIST(RoomLayersCopiedHook, RoomLayersCopiedHooks)
#undef TW_HOOK_LIST

// ---- the pool ----

namespace LayerPool {

CLayer* Take() {
    // Init may not have run yet when the first layer is needed, and a repeated call returns at
    // once.
    LayerManager::Init();
    LayerGlobals& g = G();
    // The pool starts with 32 layers. When it first runs dry it gains another 32, then 64, then
    // 128, so refills become rarer as more layers are in use.
    if (g.poolCount == 0) {
        MakePoolLayers(g.poolGrowth);
        g.poolGrowth *= 2;
    }
    CLayer* layer = g.poolHead;
    g.poolHead = layer->next;
    if (g.poolHead) g.poolHead->prev = nullptr;
    g.poolCount -= 1;
    layer->next = layer->prev = nullptr;
    return layer;
}

void Give(CLayer* layer) {
    // The destructor leaves the name to us: a pooled layer keeps none.
    ResetToPoolDefaults(layer);
    LayerGlobals& g = G();
    layer->next = g.poolHead;
    if (g.poolHead) g.poolHead->prev = layer;
    g.poolHead = layer;
    g.poolCount += 1;
}

int32_t FreeCount() { return G().poolCount; }

}  // namespace LayerPool

namespace LayerManager {

void Init() {
    LayerGlobals& g = G();
    if (g.initialised) return;
    // Set before the work below, so that a call to Init from inside it returns at once instead of
    // filling the pool twice.
    g.initialised = true;
    MakePoolLayers(kFirstPoolSize);
    g.poolGrowth = kFirstPoolSize;
    RegisterLayerScriptHooks();
}

// Registering a kind a second time replaces its reader.
void RegisterLayerKind(const char* kind, LayerKindReader reader) { G().kinds[kind] = reader; }

LayerKindReader FindLayerKindReader(const char* kind) {
    auto found = G().kinds.find(kind);
    return found == G().kinds.end() ? nullptr : found->second;
}

// This and the three accessors below return references, so callers use them to write the shared
// value as well as to read it.
int32_t& LayerTargetRoom() { return G().targetRoom; }
int32_t& LastCreatedLayerId() { return G().lastCreatedLayerId; }
bool& ForceDrawDepth() { return G().forceDrawDepth; }
float& ForcedDrawDepth() { return G().forcedDepth; }

// ---- lookups ----

CRoomTW* GetTargetRoom() {
    // The target index starts at -1. When GetRoom finds no room for the index, the current room is
    // used instead.
    if (CRoomTW* room = GetRoom(G().targetRoom)) return room;
    return GetCurrentRoom();
}

CLayer* GetLayerById(CRoomTW* room, int32_t id) {
    if (!room) return nullptr;
    void** found = room->layerMap.Find(Key(id));
    return found ? static_cast<CLayer*>(*found) : nullptr;
}

// With equal names the first in list order wins, which is the one at the lowest depth.
CLayer* GetLayerByName(CRoomTW* room, const char* name) {
    if (!room || !name) return nullptr;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        if (layer->name && EqualsIgnoringCase(layer->name, name)) return layer;
    return nullptr;
}

// A string is taken as a layer name; any other value is converted to an integer and taken as an
// id.
CLayer* GetLayerByValue(CRoomTW* room, twval value) {
    if (!room) return nullptr;
    if (ValueIsString(value)) return GetLayerByName(room, ArgToString(value)->Text());
    return GetLayerById(room, ArgToInt32(value));
}

CLayer* FindLayerAtDepth(CRoomTW* room, int32_t depth, bool dynamicOnly) {
    if (!room) return nullptr;
    // The list is sorted by depth, so the search can stop at the first deeper layer. With depths
    // 0, 100 and 300, a search for 200 ends at 300 and gives null.
    for (CLayer* layer = room->firstLayer; layer && layer->depth <= depth; layer = layer->next)
        if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) return layer;
    return nullptr;
}

CLayerElement* GetElementById(CRoomTW* room, int32_t id, CLayer** outLayer) {
    if (!room) return nullptr;
    // The last element found is remembered, so repeated calls with one id skip the map.
    // ForgetElement keeps this pointer from outliving its element. On a miss outLayer is left
    // unwritten.
    CLayerElement* e = room->elementCache;
    if (!e || e->id != id) {
        void** found = room->elementMap.Find(Key(id));
        if (!found) return nullptr;
        e = static_cast<CLayerElement*>(*found);
        room->elementCache = e;
    }
    if (outLayer) *outLayer = e->layer;
    return e;
}

CLayerElement* GetElementInTargetRoom(int32_t id) { return GetElementById(GetTargetRoom(), id); }

CLayerElement* FindElementByName(CRoomTW* room, const char* name, CLayer** outLayer) {
    if (!room || !name) return nullptr;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        if (CLayerElement* e = FindElementInLayerByName(layer, name)) {
            if (outLayer) *outLayer = layer;
            return e;
        }
    }
    return nullptr;
}

CLayerElement* FindElementInLayerByName(CLayer* layer, const char* name) {
    if (!layer || !name) return nullptr;
    for (CLayerElement* e = layer->first; e; e = e->next)
        if (e->name && EqualsIgnoringCase(e->name, name)) return e;
    return nullptr;
}

CLayerElement* FindElementInLayerById(CLayer* layer, int32_t id) {
    if (!layer) return nullptr;
    for (CLayerElement* e = layer->first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Answers from the element, not the instance, so it also works for an element whose instance has
// not been bound yet.
int32_t GetInstanceLayerId(CRoomTW* room, int32_t instanceId) {
    if (!room) return -1;
    CLayerInstanceElement* e = InstanceElementOf(room, instanceId);
    return e && e->layer ? e->layer->id : -1;
}

// ---- layers ----

void GiveLayerEntity(CLayer* layer) {
    // An entity the layer already has is destroyed first, so it never holds two. The hooks run
    // once the new one is stored.
    ReleaseLayerEntity(layer);
    layer->entity = roomlink::CreateEntity();
    for (LayerEntityHook hook : LayerEntityCreatedHooks()) hook(layer->entity);
}

CLayer* CreateLayer(CRoomTW* room, int32_t depth, const char* name) {
    if (!room) return nullptr;
    CLayer* layer = LayerPool::Take();
    LayerGlobals& g = G();
    // New ids start above both the highest loaded id and the last one created: with 40 loaded and
    // 43 created last, the next is 44. At INT32_MAX the id stays put, because adding one would
    // overflow.
    const int32_t highest = std::max(MaxLoadedLayerId(), g.lastCreatedLayerId);
    layer->id = highest == INT32_MAX ? highest : highest + 1;
    g.lastCreatedLayerId = layer->id;
    layer->depth = depth;
    layer->dynamic = 0;
    if (name) SetLayerName(layer, name);
    // The entity is made before the layer is linked, so its hooks run while the layer cannot yet
    // be found in the room.
    GiveLayerEntity(layer);
    InsertLayer(room, layer);
    return layer;
}

CLayer* CreateDynamicLayer(CRoomTW* room, int32_t depth) {
    CLayer* layer = CreateLayer(room, depth, nullptr);
    if (layer) layer->dynamic = 1;
    return layer;
}

void InsertLayer(CRoomTW* room, CLayer* layer) {
    if (!room || !layer) return;
    // Passes layers of equal depth, so a new one goes behind them. Into depths 0, 100, 100, 300 a
    // new 100 is placed just before the 300.
    CLayer* before = room->firstLayer;
    while (before && before->depth <= layer->depth) before = before->next;
    LinkLayerBefore(room, before, layer);
    room->layerCount += 1;
    room->layerMap.Insert(Key(layer->id), layer);
}

void SetLayerName(CLayer* layer, const char* name) {
    if (!layer) return;
    // The old name is freed before the new one is copied, so the argument must not be the layer's
    // own name.
    FreeName(layer);
    if (name) layer->name = CopyText(name);
}

// Keeps deactivated instances behind the other elements. The walk runs from the tail, so elements
// already moved are not met again, and their order is reversed: A, x, B, y with x and y
// deactivated becomes A, B, y, x.
void MoveDeactivatedToEnd(CLayer* layer) {
    if (!layer) return;
    CLayerElement* e = layer->last;
    for (int32_t n = layer->elementCount; n > 0 && e; --n) {
        CLayerElement* prev = e->prev;
        CLayerInstanceElement* ie = AsInstanceElement(e);
        if (ie && ie->instance && roomlink::IsDeactivated(ie->instance)) {
            Unlink(layer, e);
            Append(layer, e);
        }
        e = prev;
    }
}

// Moves a layer to its sorted place for the new depth. A merge deletes the layer, so after a call
// with allowMerge the caller must not use its pointer.
void SetLayerDepth(CRoomTW* room, CLayer* layer, int32_t depth, bool allowMerge) {
    if (!room || !layer || layer->depth == depth) return;
    const bool lower = depth < layer->depth;
    layer->depth = depth;
    if (lower) {
        // Moving down passes layers of equal depth too, so the layer lands in front of them: with
        // 0, 100, 100, 300, changing 300 to 100 puts it right after the 0. No merge happens in
        // this direction.
        CLayer* after = layer->prev;
        while (after && after->depth >= depth) after = after->prev;
        if (after == layer->prev) return;
        UnlinkLayer(room, layer);
        LinkLayerBefore(room, after ? after->next : room->firstLayer, layer);
        return;
    }
    CLayer* before = layer->next;
    // Moving up also passes equal depths, so the layer lands behind them, unless it meets a
    // dynamic layer at exactly the new depth and both may merge.
    for (; before && before->depth <= depth; before = before->next) {
        if (before->depth == depth && allowMerge && before->dynamic && layer->dynamic) {
            CLayer* into = before;
            // Each element and its bound instance must name the surviving layer before the lists
            // are joined, as the old layer and its id are about to vanish.
            for (CLayerElement* e = layer->first; e; e = e->next) {
                e->layer = into;
                if (CLayerInstanceElement* ie = AsInstanceElement(e); ie && ie->instance)
                    roomlink::SetInstanceLayerId(ie->instance, into->id);
            }
            if (layer->first) {
                layer->first->prev = into->last;
                (into->last ? into->last->next : into->first) = layer->first;
                into->last = layer->last;
                into->elementCount += layer->elementCount;
            }
            // Emptied so that the destructor run by the delete below does not destroy the elements
            // that have just changed hands.
            layer->first = layer->last = nullptr;
            layer->elementCount = 0;
            MoveDeactivatedToEnd(into);
            UnlinkLayer(room, layer);
            room->layerCount -= 1;
            room->layerMap.Remove(Key(layer->id));
            FreeName(layer);
            delete layer;
            return;
        }
    }
    // Nothing was passed on the way, so the layer already stands in the right place.
    if (before == layer->next) return;
    UnlinkLayer(room, layer);
    LinkLayerBefore(room, before, layer);
}

void DestroyLayer(CRoomTW* room, int32_t layerId) {
    CLayer* layer = GetLayerById(room, layerId);
    if (!layer || layer->beingDestroyed) return;
    // Destroy events run while the layer is being emptied and may ask for the same layer again;
    // the flag turns such a call away.
    layer->beingDestroyed = 1;
    ReleaseLayerEntity(layer);
    while (layer->first) RemoveElementFromLayer(room, layer->first, true);
    UnlinkLayer(room, layer);
    room->layerCount -= 1;
    room->layerMap.Remove(Key(layer->id));
    ReturnToPool(layer);
}

// Empties the room without destroying the instances themselves, and returns the layers to the
// pool. Single layerMap entries are not removed in the loop, since the maps are dropped whole
// afterwards.
void ClearRoomLayers(CRoomTW* room) {
    if (!room) return;
    while (CLayer* layer = room->firstLayer) {
        ReleaseLayerEntity(layer);
        while (layer->first) RemoveElementFromLayer(room, layer->first, false);
        UnlinkLayer(room, layer);
        room->layerCount -= 1;
        ReturnToPool(layer);
    }
    room->layerMap.FreeSlots();
    room->instanceElementMap.FreeSlots();
    room->elementMap.FreeSlots();
    room->elementCache = nullptr;
}

void CopyRoomLayers(CRoomTW* dest, CRoomTW* source) {
    if (!dest || !source) return;
    // The destination is emptied first, so its old layers and elements do not mix with copies that
    // carry the source's ids.
    ClearRoomLayers(dest);
    for (RoomLayersCopiedHook hook : RoomLayersCopiedHooks()) hook(dest, source);
    for (CLayer* from = source->firstLayer; from; from = from->next) {
        CLayer* layer = LayerPool::Take();
        GiveLayerEntity(layer);
        // These hooks run before the fields are copied: the new layer has its entity but still the
        // pool's default id and depth, so source values must be read from the old layer.
        for (LayerCopiedHook hook : LayerCopiedHooks()) hook(source, dest, from, layer);
        layer->id = from->id;
        layer->depth = from->depth;
        layer->xOffset = from->xOffset;
        layer->yOffset = from->yOffset;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        SetLayerName(layer, from->name);
        for (CLayerElement* e = from->first; e; e = e->next) {
            CLayerElement* copy = CopyElement(e);
            if (!copy) continue;
            // The id is kept, which is why InsertElement is used here and not AddElement, which
            // would assign a new one.
            copy->id = e->id;
            copy->name = e->name;
            InsertElement(dest, layer, copy, false);
        }
        // Layers are appended in source order, so a sorted source gives a sorted copy without any
        // search.
        LinkLayerBefore(dest, nullptr, layer);
        dest->layerCount += 1;
        dest->layerMap.Insert(Key(layer->id), layer);
    }
}

// For a layer that is not in the room's list: its elements are cleared from the room's maps, but
// the list, layerCount and layerMap are not touched.
void ReleaseUnlistedLayer(CRoomTW* room, CLayer* layer) {
    ReleaseLayerEntity(layer);
    while (layer->first) RemoveElementFromLayer(room, layer->first, false);
    ReturnToPool(layer);
}

// Final teardown, without ending elements or using the pool. Layers are deleted or merely unlinked
// according to the room's ownership setting, and the maps are dropped because they would point at
// deleted elements.
void FreeRoomLayers(CRoomTW* room) {
    while (CLayer* layer = room->firstLayer) {
        UnlinkLayer(room, layer);
        FreeName(layer);
        switch (room->layerOwnership) {
            case kOwnDelete:
            case kOwnFree:
            case kOwnDestroyFree:
                delete layer;
                break;
            default:
                break;
        }
    }
    room->lastLayer = nullptr;
    room->layerCount = 0;
    room->layerMap.FreeSlots();
    room->elementMap.FreeSlots();
    room->instanceElementMap.FreeSlots();
    room->elementCache = nullptr;
}

// ---- elements ----

int32_t AddElement(CRoomTW* room, CLayer* layer, CLayerElement* element, bool start) {
    // On -1 the element has not been stored anywhere, so the caller still owns it; otherwise it
    // belongs to the layer.
    if (!room || !layer || !element) return -1;
    element->id = G().nextElementId++;
    Append(layer, element);
    layer->elementCount += 1;
    element->layer = layer;
    room->elementMap.Insert(Key(element->id), element);
    if (CLayerInstanceElement* ie = AsInstanceElement(element))
        room->instanceElementMap.Insert(Key(ie->instanceId), ie);
    if (start && !element->started) StartElement(room, layer, element);
    return element->id;
}

int32_t AddElementAtDepth(CRoomTW* room, int32_t depth, CLayerElement* element, bool start, bool dynamicLayer) {
    if (!room || !element) return -1;
    CLayer* layer = FindLayerAtDepth(room, depth, dynamicLayer);
    if (!layer) {
        // Without dynamicLayer an existing layer is required and any layer at that depth will do.
        // With it only dynamic ones match, and one is created when none is found.
        if (!dynamicLayer) return -1;
        layer = CreateDynamicLayer(room, depth);
    }
    return AddElement(room, layer, element, start);
}

// Unlike AddElement, this keeps the element's id, does not start it, and chooses its place. Unless
// atEnd is set, an instance goes to the front and other kinds go behind the leading run of live
// instances.
void InsertElement(CRoomTW* room, CLayer* layer, CLayerElement* element, bool atEnd) {
    if (!room || !layer || !element) return;
    if (atEnd) {
        Append(layer, element);
    } else if (element->elementType == kElementInstance) {
        Prepend(layer, element);
    } else {
        CLayerElement* lastLive = nullptr;
        for (CLayerElement* e = layer->first; e; e = e->next) {
            CLayerInstanceElement* ie = AsInstanceElement(e);
            // The run ends at the first element that is not a bound, active instance. With live
            // instances a and b followed by a tile t, a new sprite s gives a, b, s, t.
            if (!ie || !ie->instance || roomlink::IsDeactivated(ie->instance)) break;
            lastLive = e;
        }
        if (lastLive)
            InsertAfter(layer, lastLive, element);
        else
            Prepend(layer, element);
    }
    layer->elementCount += 1;
    element->layer = layer;
    room->elementMap.Insert(Key(element->id), element);
    if (CLayerInstanceElement* ie = AsInstanceElement(element))
        room->instanceElementMap.Insert(Key(ie->instanceId), ie);
}

void RemoveElement(CRoomTW* room, int32_t elementId, bool destroyEmptyDynamicLayer, bool destroyInstance) {
    CLayerElement* e = GetElementById(room, elementId);
    if (!e) return;
    // A Destroy event may have destroyed the layer meanwhile: it is looked up again by its id.
    const int32_t layerId = e->layer ? e->layer->id : -1;
    RemoveElementFromLayer(room, e, destroyInstance);
    CLayer* layer = layerId >= 0 ? GetLayerById(room, layerId) : nullptr;
    if (destroyEmptyDynamicLayer && layer && layer->dynamic && layer->elementCount == 0)
        DestroyLayer(room, layer->id);
}

// Moves the element with its id and started state intact. The layer it leaves stays in the room
// even when that was its last element.
void MoveElement(CRoomTW* room, CLayerElement* element, CLayer* target) {
    if (!room || !element || !target || element->layer == target) return;
    if (CLayer* from = element->layer) {
        Unlink(from, element);
        from->elementCount -= 1;
    }
    CLayerInstanceElement* ie = AsInstanceElement(element);
    if (ie && ie->instance) {
        roomlink::SetInstanceLayerId(ie->instance, target->id);
        roomlink::SetOnLayer(ie->instance, true);
    }
    InsertElement(room, target, element, false);
    // InsertElement has put the instance at the front; if it is deactivated, this sends it to the
    // back. It relies on the instance already naming the target layer, which was set above.
    if (ie && ie->instance) RepositionInstanceElement(room, ie->instance);
}

// ---- instances ----

void AddInstanceToLayer(CRoomTW* room, CLayer* layer, CInstance* instance) {
    if (!room || !layer || !instance || roomlink::IsOnLayer(instance)) return;
    const int32_t id = roomlink::InstanceId(instance);
    CLayerInstanceElement* e = InstanceElementOf(room, id);
    // An element that already has an instance means this one was added before. One without is
    // waiting for its instance and is filled in below instead of making a second.
    if (e && e->instance) {
        log::Write(log::kError, "Attempting to add instance {} multiple times to a layer\n", id);
        return;
    }
    const bool reused = e != nullptr;
    if (!e) {
        e = new CLayerInstanceElement;
        e->id = G().nextElementId++;
        e->instanceId = id;
    }
    // A reused element stays on its own layer, so the instance names that one.
    CLayer* home = reused && e->layer ? e->layer : layer;
    e->instance = instance;
    roomlink::SetInstanceLayerId(instance, home->id);
    roomlink::SetOnLayer(instance, true);
    roomlink::SetInstanceDepthFromLayer(instance, home->depth);
    e->started = 1;
    if (!reused)
        InsertElement(room, layer, e, roomlink::IsInInactiveList(instance));
    else if (roomlink::IsDeactivated(instance))
        RepositionInstanceElement(room, instance);
}

void RemoveInstanceFromLayer(CRoomTW* room, CInstance* instance) {
    // Clears both sides of the tie, and destroys a dynamic layer when its last element leaves, so
    // the caller must not keep a pointer to that layer.
    if (!instance || !roomlink::IsOnLayer(instance)) return;
    const int32_t layerId = roomlink::InstanceLayerId(instance);
    CLayer* layer = GetLayerById(room, layerId);
    if (layer) {
        const int32_t id = roomlink::InstanceId(instance);
        CLayerInstanceElement* e = InstanceElementOf(room, id);
        // The element belongs to a different layer than the instance says. Unlinking it from this
        // one would damage both lists, so nothing is changed.
        if (e && e->layer != layer) {
            log::Write(log::kDetail, "Layer system integrity compromised, instance {} not on layer {}\n", id, layerId);
            return;
        }
        if (e) {
            ForgetElement(room, e);
            room->instanceElementMap.Remove(Key(id));
            Unlink(layer, e);
            layer->elementCount -= 1;
            delete e;
        }
        roomlink::SetOnLayer(instance, false);
        roomlink::SetInstanceLayerId(instance, -1);
        if (layer->dynamic && layer->elementCount == 0) DestroyLayer(room, layer->id);
        return;
    }
    // The layer id is not known in this room, so there is only the instance's own side to clear.
    roomlink::SetOnLayer(instance, false);
    roomlink::SetInstanceLayerId(instance, -1);
}

// Removes just the element. The instance keeps its layer id and on-layer flag, and a layer left
// empty stays.
void RemoveInstanceElementOtherRoom(CRoomTW* room, CInstance* instance) {
    if (!room || !instance) return;
    const int32_t layerId = roomlink::InstanceLayerId(instance);
    CLayer* layer = GetLayerById(room, layerId);
    if (!layer) return;
    const int32_t id = roomlink::InstanceId(instance);
    CLayerInstanceElement* e = InstanceElementOf(room, id);
    if (!e) return;
    if (e->layer != layer) {
        std::printf("Layer system integrity compromised, instance %d not on layer %d\n", id, layerId);
        return;
    }
    ForgetElement(room, e);
    room->instanceElementMap.Remove(Key(id));
    Unlink(layer, e);
    layer->elementCount -= 1;
    delete e;
}

void PlaceInstance(CRoomTW* room, CInstance* instance) {
    if (!room || !instance || roomlink::IsOnLayer(instance)) return;
    const int32_t layerId = roomlink::InstanceLayerId(instance);
    // A layer id already set on the instance wins over its depth. If it is -1 or names no layer in
    // this room, the truncated depth decides, and only dynamic layers are considered or created.
    if (layerId != -1) {
        if (CLayer* layer = GetLayerById(room, layerId)) {
            AddInstanceToLayer(room, layer, instance);
            return;
        }
    }
    const int32_t depth = TruncatedDepth(roomlink::InstanceDepth(instance));
    CLayer* layer = FindLayerAtDepth(room, depth, true);
    if (!layer) layer = CreateDynamicLayer(room, depth);
    AddInstanceToLayer(room, layer, instance);
}

void UpdateInstanceDepth(CRoomTW* room, CInstance* instance) {
    if (!room || !instance || !roomlink::IsOnLayer(instance)) return;
    CLayer* layer = GetLayerById(room, roomlink::InstanceLayerId(instance));
    if (!layer) return;
    const float depth = roomlink::InstanceDepth(instance);
    const int32_t d = TruncatedDepth(depth);
    // Compared after truncation, so a change from 100 to 100.5 does not move anything.
    if (d == layer->depth) return;
    // A dynamic layer holding only this instance is moved itself when the step is under 20, which
    // saves destroying one layer and creating another. From 100 to 110 the layer moves; from 100
    // to 150 the instance leaves it and is placed anew.
    if (std::fabs(static_cast<double>(depth) - layer->depth) < 20.0 && layer->dynamic && layer->elementCount == 1) {
        if (layer->first == InstanceElementOf(room, roomlink::InstanceId(instance))) SetLayerDepth(room, layer, d, true);
        return;
    }
    RemoveInstanceFromLayer(room, instance);
    // With -1 PlaceInstance has no old layer to return to and goes by the new depth.
    roomlink::SetInstanceLayerId(instance, -1);
    PlaceInstance(room, instance);
}

// Active instances go to the front and deactivated ones to the end. InsertElement depends on this
// when it looks for the leading run of live instances.
void RepositionInstanceElement(CRoomTW* room, CInstance* instance) {
    if (!room || !instance || !roomlink::IsOnLayer(instance)) return;
    CLayer* layer = GetLayerById(room, roomlink::InstanceLayerId(instance));
    CLayerInstanceElement* e = InstanceElementOf(room, roomlink::InstanceId(instance));
    if (!layer || !e || e->layer != layer) return;
    Unlink(layer, e);
    if (roomlink::IsDeactivated(instance))
        Append(layer, e);
    else
        Prepend(layer, e);
}

// ---- a room's run ----

void StartRoomLayers(CRoomTW* room) {
    if (!room) return;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        // Binding may delete the instance's older element, never the one being bound, so the next
        // link is read afterwards.
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (!e->started) StartElement(room, layer, e);
    }
    // Runs after the elements are started, so instances named by an element are already on their
    // layers, and only the rest are placed by layer id or depth.
    roomlink::ForEachInstance(
        [](CInstance* instance, void* context) {
            if (!roomlink::IsOnLayer(instance)) PlaceInstance(static_cast<CRoomTW*>(context), instance);
        },
        room);
    // Comes last, because binding and placing do not sort deactivated instances to the back in
    // every case.
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) MoveDeactivatedToEnd(layer);
}

// Ends the elements but leaves them in their layers and in the maps. Their started flags are
// cleared, so StartRoomLayers can start them again.
void EndRoomLayers(CRoomTW* room) {
    if (!room) return;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (e->started) EndElement(room, e);
}

}  // namespace LayerManager

}  // namespace tw
