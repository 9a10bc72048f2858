// The input event lists: one ordered list of listeners per kind of input event. PumpSDLEvents
// drains SDL's queue once per frame, turns each event into a small record of our own and hands it to
// every listener of its kind, in list order. Listeners are static objects that link themselves in
// during static initialisation and unlink when static objects are destroyed; the list heads are
// constant-initialised, so a listener in any source file may link in before main.
#pragma once

#include <cstdint>

union SDL_Event;

namespace tw {

// Every record starts with the SDL event being dispatched (valid only during the call), or null for
// a record the pump makes up itself.
struct CommonEvent {
    const SDL_Event* raw;
};
struct WindowCloseEvent {
    const SDL_Event* raw;
};
struct WindowResizeEvent {
    const SDL_Event* raw;  // always null
    int32_t width;
    int32_t height;
};
struct KeyboardEvent {
    const SDL_Event* raw;
    int32_t key;     // the translated key code, 0 to 255
    int32_t repeat;  // 1 for an auto-repeat
};
struct MouseMotionEvent {
    const SDL_Event* raw;
    int32_t device;
    int32_t x, y;                // window pixels
    int32_t displayX, displayY;  // desktop pixels
    int32_t deltaX, deltaY;
};
struct MouseButtonEvent {
    const SDL_Event* raw;
    int32_t device;
    int32_t button;  // 1 left, 2 right, 3 middle, 4 and 5 the side buttons, 0 other
    int32_t clickIndex;
};
struct MouseWheelEvent {
    const SDL_Event* raw;
    int32_t device;
    float x, y;
};
struct TextInputEvent {
    const SDL_Event* raw;
    const char* text;
};
struct TextEditingEvent {
    const SDL_Event* raw;
    const char* text;
    int32_t start;
    int32_t length;
};
struct GamepadConnectEvent {
    const SDL_Event* raw;
    int32_t slot;
    int32_t buttonCount;
    int32_t axisCount;
    int32_t hatCount;
};
struct GamepadDisconnectEvent {
    const SDL_Event* raw;
    int32_t slot;
};
struct GamepadAxisMotionEvent {
    const SDL_Event* raw;
    int32_t slot;
    int32_t axis;  // the script's axis code (gp_axislh ...), 0 for an unknown axis
    double value;  // -1 to 1
};
struct GamepadButtonEvent {
    const SDL_Event* raw;
    int32_t slot;
    int32_t button;  // the script's button code (gp_face1 ...), 0 for an unknown button
    int32_t value;   // always 1: the list tells down from up
};

template <typename Record>
struct EventListener;

// A list head. Nodes are kept in ascending priority; among equal priorities the node linked in
// last runs first.
template <typename Record>
struct EventListenerList {
    EventListener<Record>* head = nullptr;

    void Dispatch(const Record& record) const;
};

template <typename Record>
struct EventListener {
    using Handler = void (*)(const Record&);

    EventListener(EventListenerList<Record>& list, int32_t priority, Handler handler)
        : priority(priority), handler(handler) {
        EventListener** at = &list.head;
        while (*at && (*at)->priority < priority) at = &(*at)->next;
        next = *at;
        if (next) next->link = &next;
        *at = this;
        link = at;
    }
    ~EventListener() {
        *link = next;
        if (next) next->link = link;
    }
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    int32_t priority;
    Handler handler;
    EventListener** link = nullptr;  // whatever points at this node
    EventListener* next = nullptr;
};

template <typename Record>
void EventListenerList<Record>::Dispatch(const Record& record) const {
    for (const EventListener<Record>* node = head; node; node = node->next) node->handler(record);
}

// The two kinds that carry nothing.
struct PollEvent {};
using PollListener = EventListener<PollEvent>;

extern constinit EventListenerList<PollEvent> OnPollBegin;
extern constinit EventListenerList<PollEvent> OnPollEnd;
extern constinit EventListenerList<CommonEvent> OnCommonEvent;
extern constinit EventListenerList<WindowCloseEvent> OnWindowClose;
extern constinit EventListenerList<WindowResizeEvent> OnWindowResize;
extern constinit EventListenerList<KeyboardEvent> OnKeyDown;
extern constinit EventListenerList<KeyboardEvent> OnKeyUp;
extern constinit EventListenerList<MouseMotionEvent> OnMouseMotion;
extern constinit EventListenerList<MouseButtonEvent> OnMouseButtonDown;
extern constinit EventListenerList<MouseButtonEvent> OnMouseButtonUp;
extern constinit EventListenerList<MouseWheelEvent> OnMouseWheel;
extern constinit EventListenerList<TextInputEvent> OnTextInput;
extern constinit EventListenerList<TextEditingEvent> OnTextEditing;
extern constinit EventListenerList<GamepadConnectEvent> OnGamepadConnect;
extern constinit EventListenerList<GamepadDisconnectEvent> OnGamepadDisconnect;
extern constinit EventListenerList<GamepadAxisMotionEvent> OnGamepadAxisMotion;
extern constinit EventListenerList<GamepadButtonEvent> OnGamepadButtonDown;
extern constinit EventListenerList<GamepadButtonEvent> OnGamepadButtonUp;

// What the pump and the input manager ask of the gamepad layer, which fills these in at static
// initialisation. While one is unset, what it serves is skipped: controller events are dropped and
// there are no pad records to clear.
struct GamepadHooks {
    // Added: takes a slot and opens the controller of the SDL device index, giving the slot and the
    // joystick's counts; -1 when the open failed (the slot is free again and nothing is posted).
    int32_t (*openDevice)(int32_t deviceIndex, int32_t& buttons, int32_t& axes, int32_t& hats) = nullptr;
    // The attached slot whose joystick has this instance id, or -1.
    int32_t (*findSlot)(int32_t instanceId) = nullptr;
    // Removed, after the disconnect listeners ran: closes the slot and frees its index.
    void (*detachSlot)(int32_t slot) = nullptr;
    // The pad record updates of a slot; slots without a record drop them.
    void (*applyAxis)(int32_t slot, int32_t code, double value) = nullptr;
    void (*applyButton)(int32_t slot, int32_t code, bool down) = nullptr;
    void (*resetPad)(int32_t slot) = nullptr;
    // The frame's edges of all pad records, and their full reset (io_clear).
    void (*clearEdges)() = nullptr;
    void (*resetAll)() = nullptr;
};
extern constinit GamepadHooks gGamepadHooks;

// Settings that the window built-ins and device_mouse_dbclick_enable write and the pump applies.
extern int32_t RequestedCursor;        // cursor constant; -1 hides the cursor
extern bool MouseLockRequested;        // relative mouse mode
extern bool DoubleClickAsRightButton;  // even clicks of a left series report as the right button

// Once per frame with false; the debugger connection calls it with true while it waits, which
// takes only window events and drops the rest.
void PumpSDLEvents(bool windowOnly);

// The SDL key code's key code (0 to 255) and the SDL mouse button's button number.
int32_t TranslateSDLKey(int32_t sdlKey);
int32_t TranslateSDLButton(int32_t sdlButton);

}  // namespace tw
