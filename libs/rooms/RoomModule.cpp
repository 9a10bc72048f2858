// The room module: the tile constants, the room variables and the room built-ins, which read and
// change the room table, the current room and the stored state of rooms, request room changes and
// describe a room as a struct. The ROOM chunk reader is registered here too. The layer, layer
// script, background, tilemap and layer-sprite families follow the room functions.
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/StoredFloat.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "twvm/EnumRegistration.h"
#include "framework/Framework.h"
#include "framework/FrameworkModule.h"
#include "rooms/LayerBuiltins.h"
#include "rooms/LayerSprites.h"
#include "modules/ModuleInits.h"
#include "rooms/TilemapBuiltins.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "rooms/Tileset.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Only the setter of the room variable raises this text. room_get_info raises "asset not found"
// for a missing room, and the other functions answer with -1, a placeholder or no action.
constexpr const char* kNoRoom = "Room does not exist. Make sure the WAD containing the room has been loaded";

// A room argument (see ToRoomIndex) and an object argument of room_instance_add.
struct RoomRef {
    // The converted index is not checked here and may name no room. Functions that need the room
    // itself look it up through ValidRoom, while room_next and room_previous only search the room
    // order for the number.
    int32_t index;
};
struct ObjectRef {
    int32_t index;
};

}  // namespace

// A specialisation has to sit in a namespace that encloses the primary template, so the unnamed
// namespace is closed before these two and opened again after them. They let a built-in declare a
// RoomRef or ObjectRef parameter and receive the index already converted.
template <>
struct ArgumentConverter<RoomRef> {
    static RoomRef Convert(const twval& v) { return RoomRef{ToRoomIndex(v)}; }
};
template <>
struct ArgumentConverter<ObjectRef> {
    static ObjectRef Convert(const twval& v) { return ObjectRef{ToAssetIndex<CObjectTW>(v)}; }
};

namespace {

// The three flags are single bits (30, 29 and 28) and the mask covers bits 0 to 18, so they never
// overlap. A tile word of 0x10000005 has tile_mirror set, and masking it with tile_index_mask
// leaves 5.
const EnumConstant kTileConstants[] = {
    {"tile_rotate", 0x40000000, "TWTileDraw"},
    {"tile_flip", 0x20000000, "TWTileDraw"},
    {"tile_mirror", 0x10000000, "TWTileDraw"},
    {"tile_index_mask", 0x7FFFF, "TWTileDraw"},
};

// A script number as a whole int32: NaN is 0 and anything beyond the int32 range is clamped, so
// no conversion of an out-of-range double ever happens.
int32_t ClampToInt32(double d) {
    // NaN has to be caught first: both comparisons below are false for it, so it would otherwise
    // reach the cast. The cast drops the fraction towards zero, so 3.9 gives 3 and -3.9 gives -3,
    // while 3e9 stops at 2147483647.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

CRoomTW* ValidRoom(int32_t index) { return GetRoom(index); }

// Boxes the room's object for script, or -1 when the index names no room, so a stale entry in the
// room order reads as "no room" rather than raising an error.
twval RoomValue(int32_t index) {
    CRoomTW* room = ValidRoom(index);
    return room ? BoxObject(room->GetWrapperUntraced()) : BoxInt32(-1);
}

RoomView* ValidView(CRoomTW* room, int32_t view) {
    // The unsigned cast covers both ends with one comparison: a view of -1 becomes 4294967295 and
    // fails it. A null room is accepted, so callers can pass ValidRoom's result straight in and
    // test only the view they get back.
    return room && static_cast<uint32_t>(view) < kRoomViewCount ? room->views[view] : nullptr;
}

// ---- the variables ----

twval Impl_get_room() {
    CRoomTW* room = GetCurrentRoom();
    return room ? BoxObject(room->GetWrapperUntraced()) : BoxInt32(-1);
}

// Only a room's object (or an object wrapping a room) names a room here; numbers do not.
void Impl_set_room(twval value) {
    // The object test comes first, so a plain number ends as a null room and raises the error
    // below instead of being taken as an index.
    CRoomTW* room = ValueToObjectOrNull(value) ? ValueAs<CRoomTW>(value) : nullptr;
    // The table must still hold this very room at the index the room carries. A room object whose
    // slot is empty or taken by another room is refused, because the request below passes on only
    // the index.
    if (!room || GetRoom(room->tableIndex) != room) RaiseError(kNoRoom);
    RequestRoomGoto(room->tableIndex);
}

// Rounded to nearest, ties to even; infinities and NaN as the clamped truncation gives them.
int32_t RoundedSize(double value) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The stored sizes set by
    // room_set_width and room_set_height drop the fraction instead, so the two paths can differ by
    // one for the same number.
    return ClampToInt32(std::isfinite(value) ? std::nearbyint(value) : value);
}

// Reads the size record of the current room, not the stored width that room_set_width changes.
// Without a current room the answer is -1.
twval Impl_get_room_width() {
    CRoomTW* room = GetCurrentRoom();
    return BoxDouble(room ? CRoomTW::GetSizeInfo(room)->width : -1.0);
}

// Changes only the size record. Reset deletes that record, so the new width lasts for the current
// run and the stored width stays as it was.
void Impl_set_room_width(double value) {
    if (CRoomTW* room = GetCurrentRoom()) CRoomTW::GetSizeInfo(room)->width = RoundedSize(value);
}

twval Impl_get_room_height() {
    CRoomTW* room = GetCurrentRoom();
    return BoxDouble(room ? CRoomTW::GetSizeInfo(room)->height : -1.0);
}

void Impl_set_room_height(double value) {
    if (CRoomTW* room = GetCurrentRoom()) CRoomTW::GetSizeInfo(room)->height = RoundedSize(value);
}

// Without a frame timer the speed reads as 60, and setting it does nothing.
double Impl_get_room_speed() { return GetFrameTimer() ? FrameTimer_GetSpeed() : 60.0; }

void Impl_set_room_speed(double value) {
    // Infinities become 0 here, where ClampToInt32 alone would turn them into the largest or
    // smallest int32. Finite speeds lose their fraction, so 59.94 sets 59.
    const int32_t speed = std::isfinite(value) ? ClampToInt32(value) : 0;
    if (GetFrameTimer()) FrameTimer_SetSpeed(speed);
}

twval OrderEntry(bool last) {
    const std::vector<int32_t>& order = RoomOrder();
    // front and back are undefined on an empty vector, so an empty order has to answer before they
    // are called.
    if (order.empty()) return BoxInt32(-1);
    return RoomValue(last ? order.back() : order.front());
}

twval Impl_get_room_first() { return OrderEntry(false); }
twval Impl_get_room_last() { return OrderEntry(true); }
bool Impl_get_room_persistent() { return false; }
void Impl_set_room_persistent(bool) {}

// ---- the functions ----

// The entry after (step 1) or before (step -1) the last occurrence of the room in the room order.
twval Neighbour(int32_t index, int32_t step) {
    const std::vector<int32_t>& order = RoomOrder();
    // A signed count lets the position before the first entry be the plain value -1, which the
    // range test below can catch; an unsigned one would wrap round.
    const auto count = static_cast<int64_t>(order.size());
    for (int64_t p = count - 1; p >= 0; --p) {
        if (order[static_cast<size_t>(p)] != index) continue;
        const int64_t q = p + step;
        // An occurrence with no neighbour on the wanted side does not end the search; an earlier
        // one may still have one. With the order 4, 7, 4 the entry after 4 is looked for at
        // position 3, which is out of range, then found from position 0, giving room 7.
        if (q < 0 || q >= count) continue;
        return RoomValue(order[static_cast<size_t>(q)]);
    }
    return BoxInt32(-1);
}

twval Impl_room_next(RoomRef room) { return Neighbour(room.index, 1); }
twval Impl_room_previous(RoomRef room) { return Neighbour(room.index, -1); }
bool Impl_room_exists(RoomRef room) { return ValidRoom(room.index) != nullptr; }

// Adds a room to the table and also to the end of the room order, so it becomes the new room_last.
// Without the second step room_next, room_previous and room_last would not reach it.
CRoomTW* AddOrderedRoom() {
    CRoomTW* room = AddNewRoom();
    RoomOrder().push_back(room->tableIndex);
    return room;
}

twval Impl_room_add() { return BoxObject(AddOrderedRoom()->GetWrapperUntraced()); }

twval Impl_room_duplicate(RoomRef room) {
    CRoomTW* source = ValidRoom(room.index);
    // The source is checked before the new room is made, so a failed call leaves no empty room in
    // the table or the order.
    if (!source) return BoxDouble(-1.0);
    CRoomTW* copy = AddOrderedRoom();
    // CopyFrom takes over the size, the views and the layers, but each view of the copy keeps its
    // own cameraId.
    CRoomTW::CopyFrom(copy, source);
    return BoxObject(copy->GetWrapperUntraced());
}

// Overwrites an existing room through the same CopyFrom as room_duplicate. If either room is
// missing, nothing is changed.
void Impl_room_assign(RoomRef room, RoomRef source) {
    CRoomTW* target = ValidRoom(room.index);
    CRoomTW* from = ValidRoom(source.index);
    if (target && from) CRoomTW::CopyFrom(target, from);
}

// Adds a record, not a live instance: Build creates instances from the records, so a room that is
// already built shows the addition only when it is built again. Positions lose their fraction, so
// 10.9 is stored as 10. Build raises "asset not found" for a record whose object does not exist.
int32_t Impl_room_instance_add(RoomRef room, double x, double y, ObjectRef obj) {
    CRoomTW* target = ValidRoom(room.index);
    if (!target) return -1;
    return CRoomTW::AddInstanceRecord(target, ClampToInt32(x), ClampToInt32(y), obj.index);
}

void Impl_room_instance_clear(RoomRef room) {
    if (CRoomTW* target = ValidRoom(room.index)) CRoomTW::ClearInstanceRecords(target);
}

// A missing room gives the text "<undefined>" and not an error, so a caller who must tell the two
// apart should ask room_exists first.
twval Impl_room_get_name(RoomRef room) {
    CRoomTW* target = ValidRoom(room.index);
    return BoxCString(target ? target->name.c_str() : "<undefined>");
}

// The stored size takes a single float's whole part.
int32_t StoredSize(double value) { return ClampToInt32(static_cast<double>(NarrowToFloat(value))); }

// Sets the stored width that a build starts from; a size record that already exists keeps its
// value. If the room is built at the time, Reset later copies the width back from the run copy,
// which replaces the one set here. Narrowing to a float first can round up: 99.999999999 becomes
// 100, not 99.
void Impl_room_set_width(RoomRef room, double width) {
    if (CRoomTW* target = ValidRoom(room.index)) target->width = StoredSize(width);
}

void Impl_room_set_height(RoomRef room, double height) {
    if (CRoomTW* target = ValidRoom(room.index)) target->height = StoredSize(height);
}

// NeedsBuild and PrepareLeave read this flag. While it is set, a built room that is left keeps its
// instances and is not built again on return; once it is cleared, the next entry resets the room
// and builds it anew.
void Impl_room_set_persistent(RoomRef room, bool persistent) {
    if (CRoomTW* target = ValidRoom(room.index)) target->persistent = persistent ? 1 : 0;
}

// Sets the stored flag only. room_get_info prefers the flag in the size record, so for a room that
// has one the change does not show there.
void Impl_room_set_view_enabled(RoomRef room, bool enabled) {
    if (CRoomTW* target = ValidRoom(room.index)) target->viewsEnabled = enabled ? 1 : 0;
}

// Writes the visible flag and the port rectangle and leaves the view's other fields alone. A
// missing room or a view number out of range is ignored. On a built room Reset restores the views
// from the run copy, so these values do not outlive the run.
void Impl_room_set_viewport(RoomRef room, int32_t view, bool visible, double xport, double yport, double wport,
                            double hport) {
    RoomView* v = ValidView(ValidRoom(room.index), view);
    if (!v) return;
    v->enabled = visible ? 1 : 0;
    v->portX = ClampToInt32(xport);
    v->portY = ClampToInt32(yport);
    v->portWidth = ClampToInt32(wport);
    v->portHeight = ClampToInt32(hport);
}

// The result has five entries in a fixed order: visible, x, y, width, height. A missing room or
// view gives false and four zeros, which looks the same as a disabled view with an empty port.
twval Impl_room_get_viewport(RoomRef room, int32_t view) {
    const RoomView* v = ValidView(ValidRoom(room.index), view);
    VXArray* result = VXArray::Create(0);
    result->Push(BoxBool(v && v->enabled));
    result->Push(BoxDouble(v ? v->portX : 0));
    result->Push(BoxDouble(v ? v->portY : 0));
    result->Push(BoxDouble(v ? v->portWidth : 0));
    result->Push(BoxDouble(v ? v->portHeight : 0));
    return BoxLeaf(result);
}

// Unlike the rest of the view, the camera survives Reset, because CopyFrom saves and restores the
// target's cameraId around copying each view.
void Impl_room_set_camera(RoomRef room, int32_t view, int32_t cam) {
    if (RoomView* v = ValidView(ValidRoom(room.index), view)) v->cameraId = cam;
}

int32_t Impl_room_get_camera(RoomRef room, int32_t view) {
    const RoomView* v = ValidView(ValidRoom(room.index), view);
    return v ? v->cameraId : -1;
}

// ---- room_get_info ----

double Flag(bool b) { return b ? 1.0 : 0.0; }

// Flags are written as the numbers 1 and 0 in these structs, whereas room_get_viewport gives its
// visible entry as a real boolean.
VXObjectBase* ViewInfo(const RoomView& v) {
    VXObjectBase* o = NewEmptyObject();
    o->SetNumberPropertyByName("visible", Flag(v.enabled));
    o->SetNumberPropertyByName("xview", v.viewX);
    o->SetNumberPropertyByName("yview", v.viewY);
    o->SetNumberPropertyByName("wview", v.viewWidth);
    o->SetNumberPropertyByName("hview", v.viewHeight);
    o->SetNumberPropertyByName("xport", v.portX);
    o->SetNumberPropertyByName("yport", v.portY);
    o->SetNumberPropertyByName("wport", v.portWidth);
    o->SetNumberPropertyByName("hport", v.portHeight);
    o->SetNumberPropertyByName("hborder", v.hborder);
    o->SetNumberPropertyByName("vborder", v.vborder);
    o->SetNumberPropertyByName("hspeed", v.hspeed);
    o->SetNumberPropertyByName("vspeed", v.vspeed);
    o->SetNumberPropertyByName("object", v.objectFollowed);
    o->SetNumberPropertyByName("cameraID", v.cameraId);
    return o;
}

void WriteBackgroundInfo(VXObjectBase* o, const CLayerBackgroundElement& e) {
    // An element without background data is described from a default LayerBackground, so the
    // struct has the same properties either way and readers need not test for them.
    const LayerBackground b = e.background ? *e.background : LayerBackground{};
    o->SetNumberPropertyByName("visible", Flag(b.visible));
    o->SetNumberPropertyByName("sprite_index", b.spriteIndex);
    o->SetNumberPropertyByName("htiled", Flag(b.htiled));
    o->SetNumberPropertyByName("vtiled", Flag(b.vtiled));
    o->SetNumberPropertyByName("xscale", b.xscale);
    o->SetNumberPropertyByName("yscale", b.yscale);
    o->SetNumberPropertyByName("stretch", Flag(b.stretch));
    o->SetNumberPropertyByName("blendColour", b.blend);
    o->SetNumberPropertyByName("blendAlpha", b.alpha);
    o->SetNumberPropertyByName("image_index", b.imageIndex);
    o->SetNumberPropertyByName("image_speed", b.imageSpeed);
    o->SetNumberPropertyByName("speed_type", b.speedType);
}

void WriteSpriteInfo(VXObjectBase* o, const CLayerSpriteElement& e) {
    o->SetNumberPropertyByName("sprite_index", e.spriteIndex);
    o->SetNumberPropertyByName("image_index", e.imageIndex);
    o->SetNumberPropertyByName("image_speed", e.imageSpeed);
    o->SetNumberPropertyByName("speed_type", e.speedType);
    o->SetNumberPropertyByName("image_xscale", e.xscale);
    o->SetNumberPropertyByName("image_yscale", e.yscale);
    o->SetNumberPropertyByName("image_angle", e.angle);
    // Only the low 24 bits are reported: a stored 0xFF112233 reads as 0x112233. Alpha has its own
    // property below.
    o->SetNumberPropertyByName("image_blend", e.blend & 0xFFFFFFu);
    o->SetNumberPropertyByName("image_alpha", e.alpha);
    o->SetNumberPropertyByName("x", e.x);
    o->SetNumberPropertyByName("y", e.y);
}

void WriteTilemapInfo(VXObjectBase* o, const CLayerTilemapElement& e, bool tiles) {
    o->SetNumberPropertyByName("x", e.x);
    o->SetNumberPropertyByName("y", e.y);
    o->SetNumberPropertyByName("width", e.width);
    o->SetNumberPropertyByName("height", e.height);
    o->SetNumberPropertyByName("data_mask", e.dataMask);
    o->SetNumberPropertyByName("tileset_index", e.backgroundIndex);
    // With tile data switched off the property is left out altogether, not set to an empty array.
    if (!tiles) return;
    VXArray* words = VXArray::Create(0);
    // The width is widened before multiplying, since 65536 by 65536 would overflow an int32.
    // Missing data or a size of zero or less gives a count of 0 and so an empty array.
    const int64_t count = e.data && e.width > 0 && e.height > 0 ? int64_t{e.width} * e.height : 0;
    // Words go out as signed numbers in stored order, so one with its top bit set reads as
    // negative: 0x80000000 becomes -2147483648.
    for (int64_t i = 0; i < count; ++i) words->Push(BoxInt32(static_cast<int32_t>(e.data[i])));
    o->SetPropertyByName("tiles", BoxLeaf(words));
}

void WriteTileInfo(VXObjectBase* o, const CLayerTileElement& e) {
    o->SetNumberPropertyByName("visible", Flag(e.visible));
    o->SetNumberPropertyByName("sprite_index", e.spriteIndex);
    o->SetNumberPropertyByName("x", e.x);
    o->SetNumberPropertyByName("y", e.y);
    o->SetNumberPropertyByName("width", e.regionWidth);
    o->SetNumberPropertyByName("height", e.regionHeight);
    o->SetNumberPropertyByName("image_xscale", e.xscale);
    o->SetNumberPropertyByName("image_yscale", e.yscale);
    o->SetNumberPropertyByName("image_angle", e.angle);
    o->SetNumberPropertyByName("image_blend", e.blend);
    o->SetNumberPropertyByName("image_alpha", std::trunc(e.alpha));
    o->SetNumberPropertyByName("xo", e.regionLeft);
    o->SetNumberPropertyByName("yo", e.regionTop);
}

// Writes what all elements share, then picks the writer by elementType. The static casts are
// unchecked, so elementType must match the element's real class. A type without a case yields only
// the shared properties, and an unnamed element has no name property.
VXObjectBase* ElementInfo(CLayerElement* e, bool tiles) {
    VXObjectBase* o = NewEmptyObject();
    if (e->name) o->SetStringPropertyByName("name", e->name);
    o->SetNumberPropertyByName("id", e->id);
    o->SetNumberPropertyByName("type", e->elementType);
    switch (e->elementType) {
        case kElementOther: e->WriteInfo(o); break;
        case kElementBackground: WriteBackgroundInfo(o, *static_cast<CLayerBackgroundElement*>(e)); break;
        case kElementInstance:
            o->SetNumberPropertyByName("inst_id", static_cast<CLayerInstanceElement*>(e)->instanceId);
            break;
        case kElementSprite: WriteSpriteInfo(o, *static_cast<CLayerSpriteElement*>(e)); break;
        case kElementTilemap: WriteTilemapInfo(o, *static_cast<CLayerTilemapElement*>(e), tiles); break;
        case kElementTile: WriteTileInfo(o, *static_cast<CLayerTileElement*>(e)); break;
        default: break;
    }
    return o;
}

VXObjectBase* LayerInfo(CLayer* layer, bool elements, bool tiles) {
    VXObjectBase* o = NewEmptyObject();
    o->SetNumberPropertyByName("id", layer->id);
    o->SetStringPropertyByName("name", layer->name ? layer->name : "");
    o->SetNumberPropertyByName("depth", layer->depth);
    o->SetNumberPropertyByName("xoffset", layer->xOffset);
    o->SetNumberPropertyByName("yoffset", layer->yOffset);
    o->SetNumberPropertyByName("hspeed", layer->hspeed);
    o->SetNumberPropertyByName("vspeed", layer->vspeed);
    o->SetNumberPropertyByName("visible", Flag(layer->visible));
    // A layer without the script component gets neither property. With the component both are
    // present, and a script that is not set reads as -1.
    if (const LayerScriptComponent* scripts = GetLayerScriptComponent(layer)) {
        CScriptRef* begin = LayerScriptComponent::GetBeginScript(scripts);
        CScriptRef* end = LayerScriptComponent::GetEndScript(scripts);
        o->SetPropertyByName("beginScript", begin ? BoxObject(begin) : BoxDouble(-1.0));
        o->SetPropertyByName("endScript", end ? BoxObject(end) : BoxDouble(-1.0));
    }
    if (elements) {
        VXArray* list = VXArray::Create(0);
        // Elements are listed in the order of the layer's linked list; an empty layer gives an
        // empty array.
        for (CLayerElement* e = layer->first; e; e = e->next) list->Push(BoxObject(ElementInfo(e, tiles)));
        o->SetPropertyByName("elements", BoxLeaf(list));
    }
    return o;
}

// Describes one stored record. A record whose object does not exist raises an error, which ends
// the whole room_get_info call instead of skipping that entry.
VXObjectBase* InstanceInfo(const RoomInstanceRecord& r) {
    CObjectTW* object = FindObjectByIndex(r.objectIndex);
    if (r.objectIndex < 0 || r.objectIndex >= ObjectTableSize() || !object) RaiseError("asset not found");
    VXObjectBase* o = NewEmptyObject();
    o->SetNumberPropertyByName("x", r.x);
    o->SetNumberPropertyByName("y", r.y);
    // Despite its name this property holds the object's name as a string, not its number.
    o->SetStringPropertyByName("object_index", object->name.c_str());
    o->SetNumberPropertyByName("id", r.instanceId);
    // Both code properties are script indices as stored in the record; Build runs nothing for a
    // negative one.
    o->SetNumberPropertyByName("creation_code", r.creationCode);
    o->SetNumberPropertyByName("pre_creation_code", r.preCreationCode);
    o->SetNumberPropertyByName("xscale", r.xscale);
    o->SetNumberPropertyByName("yscale", r.yscale);
    o->SetNumberPropertyByName("image_speed", r.imageSpeed);
    o->SetNumberPropertyByName("image_index", r.imageIndex);
    // The colour is reported as a signed number, so 0xFFFFFFFF reads as -1.
    o->SetNumberPropertyByName("colour", static_cast<int32_t>(r.colour));
    o->SetNumberPropertyByName("angle", r.angle);
    return o;
}

// Each optional argument counts as true when omitted, so a call with the room alone returns
// everything. layerElements and tilemapData matter only while layers are included, and tilemapData
// only while their elements are too.
twval Impl_room_get_info(RoomRef room, Optional<bool> views, Optional<bool> instances, Optional<bool> layers,
                         Optional<bool> layerElements, Optional<bool> tilemapData) {
    CRoomTW* target = ValidRoom(room.index);
    if (!target) RaiseError("asset not found");
    // The size record marks a room as built, so a room that has none is described from its stored
    // values without making one: made here, it would keep the room from ever being built.
    const RoomSizeInfo size =
        target->sizeInfo ? *target->sizeInfo : RoomSizeInfo{target->width, target->height, target->viewsEnabled};
    VXObjectBase* info = NewEmptyObject();
    info->SetNumberPropertyByName("width", size.width);
    info->SetNumberPropertyByName("height", size.height);
    info->SetNumberPropertyByName("persistent", Flag(target->persistent));
    info->SetPropertyByName("creationCode", target->creationCode ? BoxObject(target->creationCode) : BoxDouble(-1.0));
    // The hooks receive the struct part filled: size, persistence and creation code are already
    // set, and a property written further down replaces one of the same name set by a hook.
    for (RoomInfoHook hook : RoomInfoHooks()) hook(target, info);
    info->SetNumberPropertyByName("enableViews", Flag(size.viewsEnabled));
    if (views.Or(true)) {
        VXArray* list = VXArray::Create(0);
        // Disabled views are listed too, so the position in the array is the view number.
        for (const RoomView* v : target->views) list->Push(BoxObject(ViewInfo(*v)));
        info->SetPropertyByName("views", BoxLeaf(list));
    }
    if (layers.Or(true)) {
        VXArray* list = VXArray::Create(0);
        for (CLayer* layer = target->firstLayer; layer; layer = layer->next)
            list->Push(BoxObject(LayerInfo(layer, layerElements.Or(true), tilemapData.Or(true))));
        info->SetPropertyByName("layers", BoxLeaf(list));
    }
    if (instances.Or(true)) {
        VXArray* list = VXArray::Create(0);
        // These are the stored records, not the live instances, so instances created by script
        // during the run do not appear.
        for (const RoomInstanceRecord* record : target->instanceRecords) list->Push(BoxObject(InstanceInfo(*record)));
        info->SetPropertyByName("instances", BoxLeaf(list));
    }
    return BoxObject(info);
}

}  // namespace

void RoomModuleInit() {
    RegisterRoomTypes();
    RegisterRoomChunkHandler();
    RegisterBackgroundChunkHandler();
    RegisterEnumConstants(kTileConstants);

    struct Variable {
        const char* name;
        NativeFunction getter;
        NativeFunction setter;
    };
    // room_first and room_last have no setter because they are worked out from the room order at
    // each read.
    const Variable variables[] = {
        {"room", Builtin<Impl_get_room, "GET_room">, Builtin<Impl_set_room, "SET_room", "v">},
        {"room_width", Builtin<Impl_get_room_width, "GET_room_width">,
         Builtin<Impl_set_room_width, "SET_room_width", "v">},
        {"room_height", Builtin<Impl_get_room_height, "GET_room_height">,
         Builtin<Impl_set_room_height, "SET_room_height", "v">},
        {"room_speed", Builtin<Impl_get_room_speed, "GET_room_speed">,
         Builtin<Impl_set_room_speed, "SET_room_speed", "v">},
        {"room_first", Builtin<Impl_get_room_first, "GET_room_first">, nullptr},
        {"room_last", Builtin<Impl_get_room_last, "GET_room_last">, nullptr},
        {"room_persistent", Builtin<Impl_get_room_persistent, "GET_room_persistent">,
         Builtin<Impl_set_room_persistent, "SET_room_persistent", "v">},
    };
    for (const Variable& v : variables) DefineAccessorProperty(nullptr, InternAtom(v.name), v.getter, v.setter, v.name, 0);

    // room_goto, room_goto_next, room_goto_previous and room_restart come from the framework.
    RegisterRoomChangeBuiltins();
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_room_next, "room_next", "room">(kOptions);
    DefineBuiltin<Impl_room_previous, "room_previous", "room">(kOptions);
    DefineBuiltin<Impl_room_exists, "room_exists", "room">(kOptions);
    DefineBuiltin<Impl_room_add, "room_add">(kOptions);
    DefineBuiltin<Impl_room_duplicate, "room_duplicate", "room">(kOptions);
    DefineBuiltin<Impl_room_assign, "room_assign", "room", "source">(kOptions);
    DefineBuiltin<Impl_room_instance_add, "room_instance_add", "room", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_room_instance_clear, "room_instance_clear", "room">(kOptions);
    DefineBuiltin<Impl_room_get_name, "room_get_name", "room">(kOptions);
    DefineBuiltin<Impl_room_set_height, "room_set_height", "room", "height">(kOptions);
    DefineBuiltin<Impl_room_set_width, "room_set_width", "room", "width">(kOptions);
    DefineBuiltin<Impl_room_set_persistent, "room_set_persistent", "room", "persistent">(kOptions);
    DefineBuiltin<Impl_room_set_view_enabled, "room_set_view_enabled", "room", "enabled">(kOptions);
    DefineBuiltin<Impl_room_set_viewport, "room_set_viewport", "room", "view", "visible", "xport", "yport", "wport",
                  "hport">(kOptions);
    DefineBuiltin<Impl_room_get_viewport, "room_get_viewport", "room", "view">(kOptions);
    DefineBuiltin<Impl_room_set_camera, "room_set_camera", "room", "view", "cam">(kOptions);
    DefineBuiltin<Impl_room_get_camera, "room_get_camera", "room", "view">(kOptions);
    // Only the room is required, hence the length of 1 although six arguments are named; the other
    // five are the Optional parameters.
    DefineBuiltin<Impl_room_get_info, "room_get_info", "room", "views", "instances", "layers", "layer_elements",
                  "tilemap_data">({.attributes = 0, .length = 1});

    DefineLayerBuiltins();
    DefineLayerScriptBuiltins();
    DefineLayerTargetRoomBuiltins();
    DefineLayerBackgroundBuiltins();
    RegisterTilemapBuiltins();
    DefineLayerSpriteBuiltins();
    RegisterTextureGroupTilesetBuiltins();
}

}  // namespace tw
