#include "inputevents/InputEvents.h"

#include <new>

#include "collision/InstanceCollision.h"
#include "entities/BlockPool.h"
#include "render/Coordinates.h"
#include "render/Display.h"
#include "input/InputManager.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"

namespace tw {

namespace {

class BlockPool104 : public BlockPool {
public:
    BlockPool104() : BlockPool(104, 64) {}
};
static_assert(sizeof(ObjectInputComponent) <= 100);

BlockPool104& Pool() {
    static BlockPool104 pool;
    return pool;
}

void ReleaseInputComponent(void* component) { Pool().Free(component); }

bool Holds(const std::bitset<256>& keys, int32_t key) {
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
        if ((instance->flags & kInstanceInactiveMask) == 0) instance->PerformEvent(type, subtype);
    }
}

// Whether an instance of the object would run the event: the lookup CObjectTW::PerformEvent makes,
// through the parents, without running anything. The mouse walks test every instance against the
// cursor, which is wasted on objects that have nothing to run.
bool RunsEvent(const CObjectTW* object, int32_t type, int32_t subtype) {
    for (const CObjectTW* o = object; o; o = o->GetParent())
        for (const ObjectEvent& e : o->events)
            if (e.type == type && e.subtype == subtype) return e.function != nullptr;
    return false;
}

// A mouse event for every active instance of the object that existed before this dispatch.
void MouseEventForAll(CObjectTW* object, int32_t subtype) {
    const int64_t step = StepCounter;
    StepCounter += 1;
    const InstanceList& list = object->GetInstances();
    for (size_t i = 0; i < list.size(); ++i) {
        CInstance* instance = list[i];
        if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > step) continue;
        instance->PerformEvent(kEventMouse, subtype);
    }
}

// The cursor in whole room pixels.
void CursorInRoom(int32_t& x, int32_t& y) {
    const MouseDeviceState& mouse = GetInputManager().devices[0];
    x = 0;
    y = 0;
    WindowToRoomCoords(mouse.windowX, mouse.windowY, x, y);
}

bool gGesturePassDone = false;

void ArmGesturePass(CRoomTW*) { gGesturePassDone = false; }

void FlushCurrentRoom() {
    if (CRoomTW* room = GetCurrentRoom()) CRoomTW::FlushPending(room);
}

}  // namespace

ComponentType ObjectInputComponentType{0, ReleaseInputComponent};
void (*GestureStepFunction)() = nullptr;

namespace {

const bool kTypeRegistered = [] {
    NewComponentTypeId(&ObjectInputComponentType);
    return true;
}();

}  // namespace

void ObjectInputComponent::CollectKeys(const CObjectTW* object) {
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
    void* block = Pool().Allocate();
    GetEntityStore().AttachComponent(&ObjectInputComponentType, entity, new (block) ObjectInputComponent);
}

void CollectObjectKeys(CObjectTW* object) {
    if (ObjectInputComponent* c = GetObjectInputComponent(object)) c->CollectKeys(object);
}

void DispatchMouseButtonEvent(CObjectTW* object, int32_t subtype) {
    int32_t mx, my;
    CursorInRoom(mx, my);
    const int64_t step = StepCounter;
    StepCounter += 1;
    if (!RunsEvent(object, kEventMouse, subtype)) return;
    const InstanceList& list = object->GetInstances();
    for (size_t i = 0; i < list.size(); ++i) {
        CInstance* instance = list[i];
        if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > step) continue;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
        if (c && c->CollidePoint(static_cast<float>(mx), static_cast<float>(my), true))
            instance->PerformEvent(kEventMouse, subtype);
    }
}

void DispatchMouseEnterLeave(CObjectTW* object) {
    int32_t mx, my;
    CursorInRoom(mx, my);
    const int64_t step = StepCounter;
    StepCounter += 1;
    // The inside/outside state is read only by these two events.
    if (!RunsEvent(object, kEventMouse, kMouseEnter) && !RunsEvent(object, kEventMouse, kMouseLeave)) return;
    const InstanceList& list = object->GetInstances();
    for (size_t i = 0; i < list.size(); ++i) {
        CInstance* instance = list[i];
        if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep >= step) continue;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
        if (!c) continue;
        // Marked as handled in this call, in case an event moves it further down the list.
        instance->createdStep = step;
        const int32_t state = c->CollidePoint(static_cast<float>(mx), static_cast<float>(my), true) ? 1 : 2;
        const int32_t changed = (c->mouseState & 3) ^ state;
        c->mouseState = static_cast<uint16_t>(state + changed * 4);
        if (state == 1 && (changed & 1)) instance->PerformEvent(kEventMouse, kMouseEnter);
        if ((c->mouseState & 2) && (c->mouseState & 8)) instance->PerformEvent(kEventMouse, kMouseLeave);
    }
}

void RunGesturePass() {
    if (gGesturePassDone) return;
    gGesturePassDone = true;
    if (GestureStepFunction) GestureStepFunction();
}

void DispatchMouseEvents(CObjectTW* object) {
    if (!WindowIsVisible()) return;
    RunGesturePass();
    const MouseDeviceState& mouse = GetInputManager().devices[0];
    for (int32_t b = 1; b <= 3; ++b) {
        if (!mouse.CheckButtonPressed(b)) continue;
        DispatchMouseButtonEvent(object, kMouseLeftPress + b - 1);
        MouseEventForAll(object, kMouseGlobalPress);
        MouseEventForAll(object, kMouseGlobalLeftPress + b - 1);
    }
    auto held = [&](int32_t b) { return mouse.CheckButton(b) || mouse.CheckButtonPressed(b); };
    const bool left = held(1), right = held(2), middle = held(3);
    if (left) {
        DispatchMouseButtonEvent(object, kMouseLeftButton);
        MouseEventForAll(object, kMouseGlobalLeftButton);
    }
    if (right) {
        DispatchMouseButtonEvent(object, kMouseRightButton);
        MouseEventForAll(object, kMouseGlobalLeftButton + 1);
    }
    if (middle) {
        DispatchMouseButtonEvent(object, kMouseMiddleButton);
        MouseEventForAll(object, kMouseGlobalLeftButton + 2);
    } else if (!left && !right) {
        DispatchMouseButtonEvent(object, kMouseNoButton);
    }
    for (int32_t b = 1; b <= 3; ++b) {
        if (!mouse.CheckButtonReleased(b)) continue;
        DispatchMouseButtonEvent(object, kMouseLeftRelease + b - 1);
        MouseEventForAll(object, kMouseGlobalRelease);
        MouseEventForAll(object, kMouseGlobalLeftRelease + b - 1);
    }
    DispatchMouseEnterLeave(object);
    if (mouse.wheelY > 0) MouseEventForAll(object, kMouseWheelUp);
    if (mouse.wheelY < 0) MouseEventForAll(object, kMouseWheelDown);
}

void ObjectInputStep(CObjectTW* object) {
    const ObjectInputComponent* c = GetObjectInputComponent(object);
    if (!c) return;
    c->DispatchKeyboard(object);
    FlushCurrentRoom();
    if (GetPendingRoomChange().Pending()) return;
    DispatchMouseEvents(object);
    FlushCurrentRoom();
}

void RegisterInputEventSystem() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    ObjectEntityCreatedHooks.push_back(CreateObjectInputComponent);
    ObjectLoadedHooks.push_back(CollectObjectKeys);
    AddObjectStepHook(StepPhase::AfterBeginStep, kOrderInputEvents, ObjectInputStep);
    // Every room step begins by gathering its destroyed instances, and so with these hooks.
    RoomPurgeHooks().push_back(ArmGesturePass);
}

}  // namespace tw
