// The layer manager: layers from a free pool, layer and element ids, a room's layers sorted by
// depth and indexed by id, elements added, moved and removed, instances bound to their elements,
// dynamic layers for instances placed by depth, and a room's layers started, ended, torn down and
// copied. Every function takes the room first and does nothing for null arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "rooms/Layer.h"
#include "twvm/Value.h"

namespace tw {

struct LoadedWad;

// Reads a layer of a registered kind from a room record: (the bytes after the 40-byte header, the
// file, the room, the cursor to advance). Returns the layer, or null to refuse the record.
using LayerKindReader = CLayer* (*)(const uint8_t* data, LoadedWad* wad, CRoomTW* room, int64_t& cursor);

using LayerEntityHook = void (*)(uint32_t entity);
using LayerEventHook = void (*)(const VisibleRect& rect, CRoomTW* room, CLayer* layer, int32_t type, int32_t number);
using LayerCopiedHook = void (*)(CRoomTW* sourceRoom, CRoomTW* destRoom, CLayer* sourceLayer, CLayer* destLayer);
using RoomLayersCopiedHook = void (*)(CRoomTW* destRoom, CRoomTW* sourceRoom);

std::vector<LayerEntityHook>& LayerEntityCreatedHooks();
std::vector<LayerEventHook>& LayerBeginHooks();
std::vector<LayerEventHook>& LayerEndHooks();
std::vector<LayerCopiedHook>& LayerCopiedHooks();
std::vector<RoomLayersCopiedHook>& RoomLayersCopiedHooks();

namespace LayerPool {
// A pool layer (id -1, no name, no entity); the pool grows by doubling batches when empty.
CLayer* Take();
// Resets a layer that left its room to pool defaults and puts it at the head of the pool.
void Give(CLayer* layer);
int32_t FreeCount();
}  // namespace LayerPool

namespace LayerManager {

// One-time set-up: fills the pool with 32 layers and appends the layer script and shader hooks
// (twroom/LayerScripts.h) to the layer hook lists.
void Init();

void RegisterLayerKind(const char* kind, LayerKindReader reader);
LayerKindReader FindLayerKindReader(const char* kind);

// ---- lookups ----
CRoomTW* GetTargetRoom();
int32_t& LayerTargetRoom();
// layer_force_draw_depth: while the flag is set, the event walk over layers and the tile drawers
// draw at the forced depth (kept inside -16000..16000) instead of each layer's.
bool& ForceDrawDepth();
float& ForcedDrawDepth();
CLayer* GetLayerById(CRoomTW* room, int32_t id);
CLayer* GetLayerByName(CRoomTW* room, const char* name);
CLayer* GetLayerByValue(CRoomTW* room, twval value);
CLayer* FindLayerAtDepth(CRoomTW* room, int32_t depth, bool dynamicOnly);
CLayerElement* GetElementById(CRoomTW* room, int32_t id, CLayer** outLayer = nullptr);
CLayerElement* GetElementInTargetRoom(int32_t id);
CLayerElement* FindElementByName(CRoomTW* room, const char* name, CLayer** outLayer = nullptr);
CLayerElement* FindElementInLayerByName(CLayer* layer, const char* name);
CLayerElement* FindElementInLayerById(CLayer* layer, int32_t id);
int32_t GetInstanceLayerId(CRoomTW* room, int32_t instanceId);

// ---- layers ----
CLayer* CreateLayer(CRoomTW* room, int32_t depth, const char* name = nullptr);
CLayer* CreateDynamicLayer(CRoomTW* room, int32_t depth);
void InsertLayer(CRoomTW* room, CLayer* layer);
void SetLayerName(CLayer* layer, const char* name);
void SetLayerDepth(CRoomTW* room, CLayer* layer, int32_t depth, bool allowMerge);
void DestroyLayer(CRoomTW* room, int32_t layerId);
void ClearRoomLayers(CRoomTW* room);
void CopyRoomLayers(CRoomTW* dest, CRoomTW* source);
// A new entity for the layer (releasing any it held), announced to the entity-created hooks.
void GiveLayerEntity(CLayer* layer);

// ---- elements ----
int32_t AddElement(CRoomTW* room, CLayer* layer, CLayerElement* element, bool start);
int32_t AddElementAtDepth(CRoomTW* room, int32_t depth, CLayerElement* element, bool start, bool dynamicLayer);
void InsertElement(CRoomTW* room, CLayer* layer, CLayerElement* element, bool atEnd);
void RemoveElement(CRoomTW* room, int32_t elementId, bool destroyEmptyDynamicLayer, bool destroyInstance);
void MoveElement(CRoomTW* room, CLayerElement* element, CLayer* target);
void MoveDeactivatedToEnd(CLayer* layer);

// ---- instances ----
void AddInstanceToLayer(CRoomTW* room, CLayer* layer, CInstance* instance);
void RemoveInstanceFromLayer(CRoomTW* room, CInstance* instance);
// For a room that is not running: leaves the instance's flags and layer id alone.
void RemoveInstanceElementOtherRoom(CRoomTW* room, CInstance* instance);
void PlaceInstance(CRoomTW* room, CInstance* instance);
void UpdateInstanceDepth(CRoomTW* room, CInstance* instance);
void RepositionInstanceElement(CRoomTW* room, CInstance* instance);

// ---- a room's run ----
void StartRoomLayers(CRoomTW* room);
void EndRoomLayers(CRoomTW* room);

// Run-time layer ids continue after every id read or made so far.
int32_t& LastCreatedLayerId();

// A layer not yet in the room's list (a refused record): its elements leave the room's maps and
// it goes back to the pool.
void ReleaseUnlistedLayer(CRoomTW* room, CLayer* layer);
// Frees the layers of a room that is being destroyed, by the list's ownership mode.
void FreeRoomLayers(CRoomTW* room);

}  // namespace LayerManager

}  // namespace tw
