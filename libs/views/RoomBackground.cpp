/*
 * Keeps each room's clear colour in a small pooled component on the room's entity; the
 * current-room accessors look it up on every call, so they follow a room change.
 */
#include "views/RoomBackground.h"

#include <new>

#include "entities/BlockPool.h"
#include "rooms/Room.h"

namespace tw {

namespace {

BlockPool12& BackgroundPool() {
    static BlockPool12 pool;
    return pool;
}

// Gives the memory back without running a destructor, so the component must stay trivially
// destructible.
void ReleaseBackgroundComponent(void* component) { BackgroundPool().Free(component); }

RoomBackgroundComponent* CurrentComponent() {
    CRoomTW* room = GetCurrentRoom();
    return room ? GetRoomBackgroundComponent(room->entity) : nullptr;
}

}  // namespace

ComponentType RoomBackgroundComponentType{0, ReleaseBackgroundComponent};

namespace {
// Runs during static initialisation, after the type defined above it in the same file.
const bool kTypeRegistered = [] {
    NewComponentTypeId(&RoomBackgroundComponentType);
    return true;
}();
}  // namespace

// A flag byte, three of padding and a four-byte colour make 8: another four-byte field would not
// fit.
static_assert(sizeof(RoomBackgroundComponent) <= 8);  // the pool's user bytes

void CreateRoomBackgroundComponent(uint32_t roomEntity) {
    auto* c = new (BackgroundPool().Allocate()) RoomBackgroundComponent{};
    GetEntityStore().AttachComponent(&RoomBackgroundComponentType, roomEntity, c);
}

RoomBackgroundComponent* GetRoomBackgroundComponent(uint32_t roomEntity) {
    return GetComponent<RoomBackgroundComponent>(RoomBackgroundComponentType, roomEntity);
}

bool GetRoomBackgroundShowColour() {
    RoomBackgroundComponent* c = CurrentComponent();
    return c && c->showColour;
}

void SetRoomBackgroundShowColour(bool show) {
    if (RoomBackgroundComponent* c = CurrentComponent()) c->showColour = show ? 1 : 0;
}

uint32_t GetRoomBackgroundColour() {
    RoomBackgroundComponent* c = CurrentComponent();
    return c ? c->colour : kDefaultRoomBackgroundColour;
}

void SetRoomBackgroundColour(uint32_t colour) {
    // Stored unmasked, so bits above the low 24 are read back too.
    if (RoomBackgroundComponent* c = CurrentComponent()) c->colour = colour;
}

}  // namespace tw
