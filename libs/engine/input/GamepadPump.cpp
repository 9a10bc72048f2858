// SDL's controller events as the event pump hands them on: a controller added takes a slot and is
// opened, one removed is announced and then closed, and axis and button events update the pad
// record of their slot. Events naming no attached slot are dropped.
#include <SDL.h>

#include "input/Gamepad.h"
#include "input/InputListeners.h"

namespace tw {

void (*GamepadConnectionHook)(int32_t slot, bool connected) = nullptr;

void HandleControllerEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            int32_t buttons = 0, axes = 0, hats = 0;
            const int32_t slot = GamepadOpenDevice(event.cdevice.which, buttons, axes, hats);
            if (slot >= 0 && GamepadConnectionHook) GamepadConnectionHook(slot, true);
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const int32_t slot = GamepadFindSlot(event.cdevice.which);
            if (slot < 0) break;
            if (GamepadConnectionHook) GamepadConnectionHook(slot, false);
            if (GamepadState* pad = GetGamepadState(slot)) pad->Reset();
            GamepadDetachSlot(slot);
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int32_t slot = GamepadFindSlot(event.caxis.which);
            if (slot >= 0)
                GamepadApplyAxis(slot, TranslateControllerAxis(event.caxis.axis), ControllerAxisValue(event.caxis.value));
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int32_t slot = GamepadFindSlot(event.cbutton.which);
            if (slot >= 0)
                GamepadApplyButton(slot, TranslateControllerButton(event.cbutton.button),
                                   event.cbutton.state == SDL_PRESSED);
            break;
        }
        default:
            break;
    }
}

namespace {

const CommonEventListener kGamepadListener(gInputListeners.common, INT32_MIN + 1,
                                           [](const CommonEvent& e) { HandleControllerEvent(*e.event); });

}  // namespace

}  // namespace tw
