/*
 * Drains SDL's event queue and turns what it finds into typed records for the listener lists
 * defined here. PumpSDLEvents drives it: it reads the mouse, passes each event through
 * HandleEvent, and then brings SDL's mouse lock and cursor in line with what was requested. Other
 * code asks for a cursor or a lock by setting globals, and gPump remembers what was last applied
 * so that SDL is called only on a change. Controller events go through gGamepadHooks, which turn
 * SDL's device numbers into slots; without the hooks these events are dropped.
 */
#include "input/InputListeners.h"

#include <SDL.h>

#include "base/Log.h"
#include "input/SdlFacade.h"
#include "keys/KeyCodes.h"

namespace tw {

// constinit makes the lists ready before any dynamic initialisation runs. Listeners that are
// themselves namespace-scope objects in other files, such as those for gamepad connects, can
// therefore refer to them whatever the order of initialisation.
constinit EventListenerList<PollEvent> OnPollBegin;
constinit EventListenerList<PollEvent> OnPollEnd;
constinit EventListenerList<CommonEvent> OnCommonEvent;
constinit EventListenerList<WindowCloseEvent> OnWindowClose;
constinit EventListenerList<WindowResizeEvent> OnWindowResize;
constinit EventListenerList<KeyboardEvent> OnKeyDown;
constinit EventListenerList<KeyboardEvent> OnKeyUp;
constinit EventListenerList<MouseMotionEvent> OnMouseMotion;
constinit EventListenerList<MouseButtonEvent> OnMouseButtonDown;
constinit EventListenerList<MouseButtonEvent> OnMouseButtonUp;
constinit EventListenerList<MouseWheelEvent> OnMouseWheel;
constinit EventListenerList<TextInputEvent> OnTextInput;
constinit EventListenerList<TextEditingEvent> OnTextEditing;
constinit EventListenerList<GamepadConnectEvent> OnGamepadConnect;
constinit EventListenerList<GamepadDisconnectEvent> OnGamepadDisconnect;
constinit EventListenerList<GamepadAxisMotionEvent> OnGamepadAxisMotion;
constinit EventListenerList<GamepadButtonEvent> OnGamepadButtonDown;
constinit EventListenerList<GamepadButtonEvent> OnGamepadButtonUp;

// Its function pointers may be unset, so each is tested before it is called.
constinit GamepadHooks gGamepadHooks;

int32_t RequestedCursor = 0;
// Acts in two stages: motion events are held back as soon as it is true, while SDL's relative mode
// follows at the end of the next full pump.
bool MouseLockRequested = false;
bool DoubleClickAsRightButton = false;

namespace {

constexpr int32_t kCursorNone = -1;
constexpr int32_t kDefaultCursorId = 0;

// What the pump last read and applied.
struct PumpState {
    int32_t mouseX = 0, mouseY = 0;
    int32_t globalX = 0, globalY = 0;
    // Half the window's size, refreshed only while the mouse is locked. ApplyRelativeMode measures
    // from it when the lock ends.
    int32_t centreX = 0, centreY = 0;
    bool relativeApplied = false;
    // Starts equal to RequestedCursor, so the first pump leaves SDL's cursor alone unless one was
    // asked for.
    int32_t cursorApplied = 0;
    int32_t cursorId = kDefaultCursorId;
    // Owned here and freed when replaced; null while the default cursor is in use.
    SDL_Cursor* cursor = nullptr;
};
PumpState gPump;

// SDL's controller axes 0 to 5 and buttons 0 to 14 as the script's codes; the guide button is 0.
constexpr int32_t kAxisCodes[] = {32785, 32786, 32787, 32788, 32775, 32776};
// Indexed by SDL's button number: 9, the left shoulder, gives 32773 (0x8005).
constexpr int32_t kButtonCodes[] = {32769, 32770, 32771, 32772, 32777, 0,     32778, 32779,
                                    32780, 32773, 32774, 32781, 32782, 32783, 32784};

// The -1 for other numbers, 0 included, makes ApplyCursor fall back to the default cursor. No case
// returns SDL's arrow, whose id is 0, so kDefaultCursorId cannot be mistaken for a created cursor.
int32_t SystemCursorOf(int32_t cursor) {
    switch (cursor) {
        case -22: return SDL_SYSTEM_CURSOR_SIZEALL;
        case -21:
        case -12: return SDL_SYSTEM_CURSOR_HAND;
        case -19: return SDL_SYSTEM_CURSOR_WAITARROW;
        case -11: return SDL_SYSTEM_CURSOR_WAIT;
        case -10:
        case -7: return SDL_SYSTEM_CURSOR_SIZENS;
        case -9: return SDL_SYSTEM_CURSOR_SIZEWE;
        case -8: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case -6: return SDL_SYSTEM_CURSOR_SIZENESW;
        case -4: return SDL_SYSTEM_CURSOR_IBEAM;
        case -3: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        default: return -1;
    }
}

// The -1 stands both for an unset hook and for an unknown controller; callers drop the event
// either way.
int32_t FindGamepadSlot(int32_t instanceId) { return gGamepadHooks.findSlot ? gGamepadHooks.findSlot(instanceId) : -1; }

void HandleWindowEvent(const SDL_Event& event) {
    switch (event.window.event) {
        case SDL_WINDOWEVENT_RESIZED:
            // SDL sends this type when the user or the window system resizes the window. A size
            // set by a program call alone arrives as a different type and ends in the log branch
            // below.
            OnWindowResize.Dispatch(WindowResizeEvent{nullptr, event.window.data1, event.window.data2});
            break;
        case SDL_WINDOWEVENT_CLOSE: OnWindowClose.Dispatch(WindowCloseEvent{&event}); break;
        default:
            log::Write(5, "SDL Window Event type not handled {}\n", static_cast<int32_t>(event.window.event));
            break;
    }
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT: HandleWindowEvent(event); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key keeps reaching OnKeyDown, with the last field 1 for the repeats and 0 for
            // the first press.
            const KeyboardEvent record{&event, SdlKeyToKeyCode(event.key.keysym.sym), event.key.repeat ? 1 : 0};
            (event.type == SDL_KEYDOWN ? OnKeyDown : OnKeyUp).Dispatch(record);
            break;
        }
        case SDL_TEXTEDITING:
            OnTextEditing.Dispatch(TextEditingEvent{&event, event.edit.text, event.edit.start, event.edit.length});
            break;
        case SDL_TEXTEDITING_EXT:
            OnTextEditing.Dispatch(
                TextEditingEvent{&event, event.editExt.text, event.editExt.start, event.editExt.length});
            // SDL allocates this text and leaves freeing it to the receiver. It must come after
            // the dispatch, and a listener that wants the text later has to copy it.
            Sdl().free(event.editExt.text);
            break;
        case SDL_TEXTINPUT: OnTextInput.Dispatch(TextInputEvent{&event, event.text.text}); break;
        case SDL_MOUSEMOTION:
            // While the mouse is locked the pump reports the motion itself, once per frame.
            if (MouseLockRequested) break;
            // The window position comes from the event, but the global one was read at the start
            // of the pump, so several motions in one pump share it.
            OnMouseMotion.Dispatch(MouseMotionEvent{&event, 0, event.motion.x, event.motion.y, gPump.globalX,
                                                    gPump.globalY, event.motion.xrel, event.motion.yrel});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int32_t button = TranslateSDLButton(event.button.button);
            // SDL counts clicks from 1, the index from 0. With the option on, every second left
            // click of a run becomes a right click: counts 1, 2, 3, 4 give indices 0 to 3, and 1
            // and 3 are turned into button 2 with index 0.
            int32_t clickIndex = static_cast<int32_t>(event.button.clicks) - 1;
            if (DoubleClickAsRightButton && event.button.button == SDL_BUTTON_LEFT && clickIndex >= 0 &&
                clickIndex % 2 == 1) {
                button = 2;
                clickIndex = 0;
            }
            const MouseButtonEvent record{&event, 0, button, clickIndex};
            (event.type == SDL_MOUSEBUTTONDOWN ? OnMouseButtonDown : OnMouseButtonUp).Dispatch(record);
            break;
        }
        case SDL_MOUSEWHEEL:
            OnMouseWheel.Dispatch(
                MouseWheelEvent{&event, 0, static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)});
            break;
        case SDL_CONTROLLERAXISMOTION: {
            const int32_t slot = FindGamepadSlot(event.caxis.which);
            if (slot < 0) break;
            const uint8_t axis = event.caxis.axis;
            // Axis numbers past the table give code 0. The event is still dispatched, and the pad
            // record ignores that code.
            const int32_t code = axis < std::size(kAxisCodes) ? kAxisCodes[axis] : 0;
            const int16_t v = event.caxis.value;
            // The 16-bit range is uneven, so each side has its own divisor: -16384 gives -0.5 and
            // 16384 about 0.500015. Dividing by 32767 on both sides would take -32768 below -1.
            const double value = v >= 0 ? v / 32767.0 : v / 32768.0;
            OnGamepadAxisMotion.Dispatch(GamepadAxisMotionEvent{&event, slot, code, value});
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int32_t slot = FindGamepadSlot(event.cbutton.which);
            if (slot < 0) break;
            const uint8_t button = event.cbutton.button;
            const int32_t code = button < std::size(kButtonCodes) ? kButtonCodes[button] : 0;
            // The 1 is passed for releases too; the list a listener is on tells it which of the
            // two happened.
            const GamepadButtonEvent record{&event, slot, code, 1};
            (event.cbutton.state == SDL_PRESSED ? OnGamepadButtonDown : OnGamepadButtonUp).Dispatch(record);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: {
            if (!gGamepadHooks.openDevice) break;
            GamepadConnectEvent record{&event, -1, 0, 0, 0};
            // For an added device SDL's which is a device index, whereas in the other controller
            // events it is the instance id. That is why no slot is looked up first. The hook fills
            // in the three counts by reference.
            record.slot =
                gGamepadHooks.openDevice(event.cdevice.which, record.buttonCount, record.axisCount, record.hatCount);
            if (record.slot >= 0) OnGamepadConnect.Dispatch(record);
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const int32_t slot = FindGamepadSlot(event.cdevice.which);
            if (slot < 0) break;
            // Listeners go first so that they can still query the slot; detaching closes the
            // controller.
            OnGamepadDisconnect.Dispatch(GamepadDisconnectEvent{&event, slot});
            if (gGamepadHooks.detachSlot) gGamepadHooks.detachSlot(slot);
            break;
        }
        default: break;
    }
}

void ApplyRelativeMode() {
    SdlFacade& sdl = Sdl();
    if (MouseLockRequested == gPump.relativeApplied) return;
    gPump.relativeApplied = MouseLockRequested;
    if (MouseLockRequested) {
        // SDL looks at this hint when relative mode is switched on, so it has to be set first. It
        // makes SDL follow the motion by warping the pointer.
        sdl.setHintWithPriority("SDL_MOUSE_RELATIVE_MODE_WARP", "1", SDL_HINT_OVERRIDE);
        sdl.setRelativeMouseMode(SDL_TRUE);
        return;
    }
    sdl.setRelativeMouseMode(SDL_FALSE);
    // Widened: the positions are SDL's ints and the difference of two may pass the 32-bit range.
    const auto delta = [](int32_t a, int32_t b) {
        const int64_t d = static_cast<int64_t>(a) - b;
        return static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d);
    };
    // While locked, listeners were told the pointer sat at the centre. This one motion takes them
    // to the real position: with mouseX 700 and centreX 640 the step is 60.
    OnMouseMotion.Dispatch(MouseMotionEvent{nullptr, 0, gPump.mouseX, gPump.mouseY, gPump.globalX, gPump.globalY,
                                            delta(gPump.mouseX, gPump.centreX), delta(gPump.mouseY, gPump.centreY)});
}

void ApplyCursor() {
    if (RequestedCursor == gPump.cursorApplied) return;
    SdlFacade& sdl = Sdl();
    gPump.cursorApplied = RequestedCursor;
    if (RequestedCursor == kCursorNone) {
        sdl.showCursor(SDL_DISABLE);
        return;
    }
    // A hidden cursor keeps its SDL object. Going from -4 to -1 and back to -4 only shows it
    // again, because the id still matches below.
    sdl.showCursor(SDL_ENABLE);
    const int32_t id = SystemCursorOf(RequestedCursor);
    if (id < 0) {
        if (gPump.cursorId == kDefaultCursorId) return;
        gPump.cursorId = kDefaultCursorId;
        // Freeing the cursor in use makes SDL return to its default one; the null passed to
        // setCursor then asks for a redraw.
        if (gPump.cursor) sdl.freeCursor(gPump.cursor);
        gPump.cursor = nullptr;
        sdl.setCursor(nullptr);
        return;
    }
    // Different requests can share a shape, as -10 and -7 do, and then the present cursor stays.
    if (id == gPump.cursorId) return;
    SDL_Cursor* cursor = sdl.createSystemCursor(static_cast<SDL_SystemCursor>(id));
    if (gPump.cursor) sdl.freeCursor(gPump.cursor);
    gPump.cursor = cursor;
    gPump.cursorId = id;
    sdl.setCursor(cursor);
}

}  // namespace

int32_t TranslateSDLKey(int32_t sdlKey) { return SdlKeyToKeyCode(sdlKey); }

// Middle and right trade places: SDL numbers them 2 and 3, the result is 3 and 2. Unknown buttons
// give 0 and are still dispatched.
int32_t TranslateSDLButton(int32_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_MIDDLE: return 3;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_X1: return 4;
        case SDL_BUTTON_X2: return 5;
        default: return 0;
    }
}

void PumpSDLEvents(bool windowOnly) {
    SdlFacade& sdl = Sdl();
    OnPollBegin.Dispatch(PollEvent{});
    if (!windowOnly) {
        sdl.getMouseState(&gPump.mouseX, &gPump.mouseY);
        sdl.getGlobalMouseState(&gPump.globalX, &gPump.globalY);
        int dx = 0, dy = 0;
        // This call returns the motion since the last one and resets it. It is made in unlocked
        // frames too, so that the first locked frame does not report motion gathered earlier.
        sdl.getRelativeMouseState(&dx, &dy);
        if (MouseLockRequested) {
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_Window* window = sdl.getWindow();
            if (window) {
                sdl.getWindowPosition(window, &wx, &wy);
                sdl.getWindowSize(window, &ww, &wh);
            }
            gPump.centreX = ww / 2;
            gPump.centreY = wh / 2;
            // Sent once per full pump, even for no motion. A 1280 by 720 window at 100, 50 gives
            // the position 640, 360 and the global position 740, 410; without a window all four
            // are 0.
            OnMouseMotion.Dispatch(MouseMotionEvent{nullptr, 0, gPump.centreX, gPump.centreY, wx + gPump.centreX,
                                                    wy + gPump.centreY, dx, dy});
        }
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (windowOnly && event.type != SDL_WINDOWEVENT) {
            // Dropped unseen; the one event that owns memory gives it back.
            if (event.type == SDL_TEXTEDITING_EXT) sdl.free(event.editExt.text);
            continue;
        }
        // Goes out before the typed dispatch, while any text the event owns has not yet been
        // freed.
        OnCommonEvent.Dispatch(CommonEvent{&event});
        HandleEvent(event);
    }
    if (windowOnly) {
        // Marks the lock as not applied, so a full pump that still finds it requested switches
        // relative mode on again.
        gPump.relativeApplied = false;
        sdl.setRelativeMouseMode(SDL_FALSE);
    } else {
        // Comes after the queue is drained, so a lock or cursor requested by a listener during
        // this pump takes effect before it ends.
        ApplyRelativeMode();
        ApplyCursor();
    }
    OnPollEnd.Dispatch(PollEvent{});
}

}  // namespace tw
