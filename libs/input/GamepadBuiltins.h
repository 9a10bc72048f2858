// The gamepad built-ins and the "gamepad discovered" and "gamepad lost" asynchronous events.
#pragma once

#include <cstdint>

namespace tw {

// Defines gamepad_is_supported to gamepad_get_option on the global object, in that order.
void DefineGamepadBuiltins();

// Queues an asynchronous system event whose map holds "event_type" = the text and "pad_index" =
// the slot. The pump's connect and disconnect listeners call it.
void PostGamepadSystemEvent(int32_t slot, const char* eventType);

}  // namespace tw
