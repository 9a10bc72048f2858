/*
 * Turns keyboard and mouse state into events on the instances of each object. Registration
 * installs three hooks: one attaches a key component when an object's entity is created, one fills
 * it with the keys the object and its parents handle, and one runs at each object step. That step
 * sends keyboard events first and mouse events second, flushing the room's pending work after
 * each. The key sets let the step skip keys without a handler, while mouse events are sent without
 * such a filter.
 */
#include "inputevents/InputEvents.h"

#include <new>

#include "entities/BlockPool.h"
#include "framework/Render/Display.h"
#include "input/InputManager.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "twroom/Room.h"

namespace tw {

namespace {

class BlockPool104 : public BlockPool {
public:
    BlockPool104() : BlockPool(104, 64) {}
};
// The component is built inside a pool block, so outgrowing it must fail the build; the three
// 256-bit key sets already take 96 bytes.
static_assert(sizeof(ObjectInputComponent) <= 100);

BlockPool104& Pool() {
    // Constructed on first use, so the pool does not depend on the order in which static objects
    // are initialised.
    static BlockPool104 pool;
    return pool;
}

void ReleaseInputComponent(void* component) { Pool().Free(component); }

bool Holds(const std::bitset<256>& keys, int32_t key) {
    // The cast turns a negative key into a huge number, so one comparison rejects both ends of the
    // range; test() would throw on such a key.
    return static_cast<uint32_t>(key) < keys.size() && keys.test(static_cast<size_t>(key));
}

void AddKey(std::bitset<256>& keys, int32_t key) {
    if (static_cast<uint32_t>(key) < keys.size()) keys.set(static_cast<size_t>(key));
}

// Events run by position over the object's own list, up to the length it had when the walk
// began: an event may create instances of this object (growing, and moving, the list) or change
// an instance's object (shortening it).
void KeyEventForAll(CObjectTW* object, int32_t type, int32_t subtype) {
    const InstanceList& list = object->GetInstances();
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        CInstance* instance = list[i];
        // The flags are read just before each event, so an instance made inactive by an earlier
        // event in this walk is skipped.
        if ((instance->flags & kInstanceInactiveMask) == 0) instance->PerformEvent(type, subtype);
    }
}

// A mouse event for every active instance of the object that existed before this dispatch.
void MouseEventForAll(CObjectTW* object, int32_t subtype) {
    // Raising the counter first makes instances created by these events stand out by a later
    // createdStep, provided they are stamped from StepCounter. The counter therefore moves once
    // per mouse event sent: a fresh left press sends three and adds 3.
    const int64_t step = StepCounter;
    StepCounter += 1;
    const InstanceList& list = object->GetInstances();
    for (size_t i = 0; i < list.size(); ++i) {
        CInstance* instance = list[i];
        if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > step) continue;
        instance->PerformEvent(kEventMouse, subtype);
    }
}

void FlushCurrentRoom() {
    if (CRoomTW* room = GetCurrentRoom()) CRoomTW::FlushPending(room);
}

}  // namespace

ComponentType ObjectInputComponentType{0, ReleaseInputComponent};

namespace {

// Runs during static initialisation, after the type object defined above it in this file.
const bool kTypeRegistered = [] {
    NewComponentTypeId(&ObjectInputComponentType);
    return true;
}();

}  // namespace

void ObjectInputComponent::CollectKeys(const CObjectTW* object) {
    // Clearing first lets the keys be collected again without leaving stale ones. The sets then
    // gather the object's own events and its ancestors', so inherited handlers count as well.
    keyboardKeys.reset();
    releaseKeys.reset();
    pressKeys.reset();
    // The parent chain is free of cycles once the objects are loaded; the bound only guards the walk.
    int32_t guard = ObjectTableSize() + 1;
    for (const CObjectTW* at = object; at && guard-- > 0; at = at->GetParent()) {
        for (const ObjectEvent& e : at->events) {
            if (e.type == kEventKeyboard) AddKey(keyboardKeys, e.subtype);
            else if (e.type == kEventKeyPress) AddKey(pressKeys, e.subtype);
            else if (e.type == kEventKeyRelease) AddKey(releaseKeys, e.subtype);
        }
    }
}

void ObjectInputComponent::DispatchKeyboard(CObjectTW* object) const {
    const InputManager& input = GetInputManager();
    for (int32_t key = 8; key < kKeyCount; ++key) {
        const bool down = input.CheckKey(key);
        const bool pressed = input.CheckKeyPressed(key);
        const bool released = input.CheckKeyReleased(key);
        // Testing pressed as well as down gives a key tapped within one step its keyboard event.
        // The three states are read before any event for this key runs, and the order is keyboard,
        // press, release.
        if ((down || pressed) && Holds(keyboardKeys, key)) KeyEventForAll(object, kEventKeyboard, key);
        if (pressed && Holds(pressKeys, key)) KeyEventForAll(object, kEventKeyPress, key);
        if (released && Holds(releaseKeys, key)) KeyEventForAll(object, kEventKeyRelease, key);
    }
    // vk_anykey events run in every step, whatever the keys do; vk_nokey never runs from here.
    if (Holds(keyboardKeys, kVkAnyKey)) KeyEventForAll(object, kEventKeyboard, kVkAnyKey);
    if (Holds(pressKeys, kVkAnyKey)) KeyEventForAll(object, kEventKeyPress, kVkAnyKey);
    if (Holds(releaseKeys, kVkAnyKey)) KeyEventForAll(object, kEventKeyRelease, kVkAnyKey);
}

ObjectInputComponent* GetObjectInputComponent(const CObjectTW* object) {
    return GetComponent<ObjectInputComponent>(ObjectInputComponentType, object->entity);
}

void CreateObjectInputComponent(uint32_t entity) {
    // The block goes back to the pool through ReleaseInputComponent, which runs no destructor, so
    // the component should not gain members that own resources.
    void* block = Pool().Allocate();
    GetEntityStore().AttachComponent(&ObjectInputComponentType, entity, new (block) ObjectInputComponent);
}

void CollectObjectKeys(CObjectTW* object) {
    if (ObjectInputComponent* c = GetObjectInputComponent(object)) c->CollectKeys(object);
}

void DispatchMouseEvents(CObjectTW* object) {
    if (!WindowIsVisible()) return;
    const MouseDeviceState& mouse = GetInputManager().devices[0];
    for (int32_t b = 1; b <= 3; ++b) {
        if (!mouse.CheckButtonPressed(b)) continue;
        // Sent once per button, so two buttons pressed in the same step give two general press
        // events, each followed by its specific one.
        MouseEventForAll(object, kMouseGlobalPress);
        // The button's event is found by adding b - 1, so the subtypes for the three buttons must
        // stay consecutive; the held and release events below rely on the same layout.
        MouseEventForAll(object, kMouseGlobalLeftPress + b - 1);
    }
    for (int32_t b = 1; b <= 3; ++b) {
        if (mouse.CheckButton(b) || mouse.CheckButtonPressed(b)) MouseEventForAll(object, kMouseGlobalLeftButton + b - 1);
    }
    for (int32_t b = 1; b <= 3; ++b) {
        if (!mouse.CheckButtonReleased(b)) continue;
        MouseEventForAll(object, kMouseGlobalRelease);
        MouseEventForAll(object, kMouseGlobalLeftRelease + b - 1);
    }
    // The wheel gives one event per step in its direction, however far it turned.
    if (mouse.wheelY > 0) MouseEventForAll(object, kMouseWheelUp);
    if (mouse.wheelY < 0) MouseEventForAll(object, kMouseWheelDown);
}

void ObjectInputStep(CObjectTW* object) {
    const ObjectInputComponent* c = GetObjectInputComponent(object);
    if (!c) return;
    c->DispatchKeyboard(object);
    FlushCurrentRoom();
    // A room change requested by a keyboard event ends the step here, so no mouse events run in
    // the room being left.
    if (GetPendingRoomChange().Pending()) return;
    DispatchMouseEvents(object);
    FlushCurrentRoom();
}

void RegisterInputEventSystem() {
    static bool registered = false;
    // Registering twice would append the hooks again and run every input event twice per step.
    if (registered) return;
    registered = true;
    ObjectEntityCreatedHooks.push_back(CreateObjectInputComponent);
    ObjectLoadedHooks.push_back(CollectObjectKeys);
    ObjectStepHooks[0].push_back(ObjectInputStep);
}

}  // namespace tw
