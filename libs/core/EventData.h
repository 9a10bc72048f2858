// The event-data slot: the map that `event_data` returns while an event that carries data (a
// gesture, an animation or a sequence message) runs. The slot holds a collector root on its map.
#pragma once

#include "twvm/Value.h"

namespace tw {

// The current map, or undefined when the slot is empty.
twval GetCurrentEventData();
// Roots the value's object and makes it current, releasing the root of the one before; any value
// that is no traced object empties the slot.
void SetCurrentEventData(twval map);

}  // namespace tw
