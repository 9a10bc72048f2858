// Keyboard and mouse events: every object records which keys its events (and its ancestors')
// listen to, and after the Begin Step events of each room step every object present in the room hands the current
// input state (input/InputManager.h) to its own instances as Keyboard, KeyPress, KeyRelease and
// Mouse events. The button, enter and leave events under the cursor test the cursor's room
// position against each instance's mask (its collision component's precise point test).
#pragma once

#include <bitset>
#include <cstdint>

#include "entities/EntityStore.h"

namespace tw {

class CObjectTW;

// Mouse event subtypes: under the cursor, then sent to every instance of an object.
enum : int32_t {
    kMouseLeftButton = 0,
    kMouseRightButton = 1,
    kMouseMiddleButton = 2,
    kMouseNoButton = 3,
    kMouseLeftPress = 4,
    kMouseLeftRelease = 7,
    kMouseEnter = 10,
    kMouseLeave = 11,
    kMouseGlobalPress = 12,
    kMouseGlobalRelease = 13,
    kMouseGlobalLeftButton = 50,
    kMouseGlobalLeftPress = 53,
    kMouseGlobalLeftRelease = 56,
    kMouseWheelUp = 60,
    kMouseWheelDown = 61,
};

// One per object entity: the key codes of its Keyboard, KeyRelease and KeyPress events, its
// ancestors' included (event subtypes are 0 to 255). Plain bits: the component lives in a block
// pool and owns no memory of its own.
struct ObjectInputComponent {
    std::bitset<256> keyboardKeys;
    std::bitset<256> releaseKeys;
    std::bitset<256> pressKeys;

    void CollectKeys(const CObjectTW* object);
    // Keys 8 to 255 from the input state, then the vk_anykey events of every step.
    void DispatchKeyboard(CObjectTW* object) const;
};

extern ComponentType ObjectInputComponentType;

ObjectInputComponent* GetObjectInputComponent(const CObjectTW* object);

void CreateObjectInputComponent(uint32_t entity);
void CollectObjectKeys(CObjectTW* object);
// The step of one object after Begin Step: keyboard, a flush, then (unless the room is changing) the
// mouse events and another flush.
void ObjectInputStep(CObjectTW* object);
// The buttons pressed, held and released (under the cursor and to all), enter and leave, the wheel.
void DispatchMouseEvents(CObjectTW* object);
// The event for every instance of the object (existing before the call) whose mask holds the cursor.
void DispatchMouseButtonEvent(CObjectTW* object, int32_t subtype);
// Each instance's inside/outside state (the collision component's mouseState) against the cursor:
// ev_mouse_enter when it came in, ev_mouse_leave when it went out. A new instance starts outside.
void DispatchMouseEnterLeave(CObjectTW* object);

// The gesture recogniser's step, which the module holding the recogniser installs. The first mouse
// dispatch of each room step runs it (the window being visible), before any mouse event; later
// dispatches of that step do not.
extern void (*GestureStepFunction)();
void RunGesturePass();

// Registers the object hooks (entity created, loaded, the step after Begin Step) and the room hook that starts
// each step's gesture pass afresh, once.
void RegisterInputEventSystem();

}  // namespace tw
