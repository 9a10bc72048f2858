/*
 * Drains SDL's event queue once per call and fans each event out to the listener lists, the common
 * list before the window lists.
 */
#include "input/InputListeners.h"

#include <SDL.h>

#include "input/InputManager.h"

namespace tw {

constinit InputListenerLists gInputListeners;

void DispatchSDLEvent(const SDL_Event& event) {
    gInputListeners.common.Dispatch(CommonEvent{&event});
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            gInputListeners.windowClose.Dispatch(WindowCloseEvent{event.window.windowID});
            break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL can send both events for one resize by the user, so listeners must cope with
            // being told the same size twice.
            gInputListeners.windowResize.Dispatch(
                WindowResizeEvent{event.window.windowID, event.window.data1, event.window.data2});
            break;
        default:
            break;
    }
}

void PumpSDLEvents(int32_t) {
    // The last frame's pressed and released edges go before this frame's events come in.
    GetInputManager().BeginFrame();
    SDL_Event event;
    while (SDL_PollEvent(&event)) DispatchSDLEvent(event);
}

}  // namespace tw
