// Each room's clear colour: a RoomBackgroundComponent on the room's entity, made when the entity is.
// When its show-colour flag is set the view renderer clears every view (or the whole room) with the
// colour before drawing it. The background_colour and background_showcolour variables read and write
// the current room's component.
#pragma once

#include <cstdint>

#include "entities/EntityStore.h"

namespace tw {

constexpr uint32_t kDefaultRoomBackgroundColour = 0xC0C0C0;

struct RoomBackgroundComponent {
    uint8_t showColour = 0;
    uint32_t colour = kDefaultRoomBackgroundColour;  // packed, red in the low byte
};

extern ComponentType RoomBackgroundComponentType;

// Makes the component with its initial values (replacing one the entity already has).
void CreateRoomBackgroundComponent(uint32_t roomEntity);
RoomBackgroundComponent* GetRoomBackgroundComponent(uint32_t roomEntity);

// The current room's values. Without a current room (or component) the getters give the initial
// values and the setters change nothing.
bool GetRoomBackgroundShowColour();
void SetRoomBackgroundShowColour(bool show);
uint32_t GetRoomBackgroundColour();
void SetRoomBackgroundColour(uint32_t colour);

}  // namespace tw
