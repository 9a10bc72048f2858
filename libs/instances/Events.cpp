/*
 * Finds and runs the script code of an event, by two separate routes. Event functions are looked
 * up by type and subtype in the lists of an object and its ancestors, and run inside a
 * CurrentEventScope with self and other passed along. The second route asks whether an instance's
 * wrapper has a method with the event's name, using atoms cached per thread.
 */
#include "instances/Events.h"

#include <vector>

#include "instances/Instance.h"
#include "instances/Objects.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/ThreadContext.h"

namespace tw {

// Indexed by event type, so the order must match the type numbers: type 3 with subtype 0 gives
// Step_0.
const char* const kEventTypeNames[kEventTypeCount] = {
    "Create", "Destroy", "Alarm",    "Step",       "Collision", "Keyboard", "Mouse",     "Other",
    "Draw",   "KeyPress", "KeyRelease", "Trigger", "CleanUp",   "Gesture",  "PreCreate",
};

CurrentEventRecord CurrentEvent;

std::string EventMethodName(int32_t type, int32_t subtype) {
    if (type < 0 || type >= kEventTypeCount) return {};
    return std::string(kEventTypeNames[type]) + "_" + std::to_string(subtype);
}

namespace {

// Subtypes below this have their atoms kept (keys, mouse events, alarms, object indices of small
// games); others are interned on each lookup.
constexpr int32_t kKeptSubtypes = 512;
constexpr uint32_t kNoAtom = UINT32_MAX;

struct EventAtomCache {
    const AtomTable* table = nullptr;
    uint32_t generation = 0;
    std::vector<uint32_t> atoms[kEventTypeCount];
};
thread_local EventAtomCache tEventAtoms;

}  // namespace

bool EventMethodAtom(int32_t type, int32_t subtype, uint32_t* atom) {
    if (type < 0 || type >= kEventTypeCount) return false;
    if (subtype < 0 || subtype >= kKeptSubtypes) {
        *atom = InternAtom(EventMethodName(type, subtype).c_str());
        return true;
    }
    EventAtomCache& cache = tEventAtoms;
    const AtomTable* table = CurrentThread().atoms.get();
    // A new table (the VM started again) has atoms of its own.
    if (!table || table != cache.table || table->Generation() != cache.generation) {
        for (std::vector<uint32_t>& list : cache.atoms) list.clear();
        *atom = InternAtom(EventMethodName(type, subtype).c_str());
        // Read again after interning, so the cache is tied to the table in place now, not to the
        // pointer tested above.
        cache.table = CurrentThread().atoms.get();
        cache.generation = cache.table ? cache.table->Generation() : 0;
    }
    std::vector<uint32_t>& list = cache.atoms[type];
    // Lists grow on demand: subtype 5 on an empty list makes six entries, all kNoAtom until their
    // name is first asked for.
    if (list.size() <= static_cast<size_t>(subtype)) list.resize(static_cast<size_t>(subtype) + 1, kNoAtom);
    uint32_t& kept = list[static_cast<size_t>(subtype)];
    if (kept == kNoAtom) kept = InternAtom(EventMethodName(type, subtype).c_str());
    *atom = kept;
    return true;
}

CScriptRef* CObjectTW::FindEventFunction(int32_t type, int32_t subtype) const {
    for (const CObjectTW* o = this; o; o = o->GetParent())
        for (const ObjectEvent& e : o->events)
            // A matching entry without a function ends the search: no ancestor runs in its place.
            if (e.type == type && e.subtype == subtype) return e.function;
    return nullptr;
}

void CObjectTW::RunEventFunction(CScriptRef* function, int32_t type, int32_t subtype, twval self,
                                 twval other) const {
    CurrentEventScope eventScope(CurrentEventRecord{CObjectTW::StaticTypeId(), GetIndex(), type, subtype});
    CallFromNative(self, BoxObject(function), 0, nullptr, other);
}

// The result tells whether a function was found and called, not what the script returned.
bool CObjectTW::PerformEvent(int32_t type, int32_t subtype, twval self, twval other) {
    CScriptRef* function = FindEventFunction(type, subtype);
    if (!function) return false;
    RunEventFunction(function, type, subtype, self, other);
    return true;
}

bool CInstance::PerformEvent(int32_t type, int32_t subtype, VXObjectBase* other) {
    if (!object) return false;
    VXObjectBase* self = GetWrapper();
    return object->PerformEvent(type, subtype, BoxObject(self), BoxObject(other ? other : self));
}

// Tries the other object's index as subtype, then its parent's and so on, until one runs. With
// index 7 and parent 3 that is 7, then 3; each try searches this instance's object chain before
// the next, so an inherited function for 7 wins over an own one for 3.
bool CInstance::PerformCollisionEvent(int32_t type, CObjectTW* otherObject, VXObjectBase* other) {
    bool ran = false;
    for (CObjectTW* o = otherObject; o; o = o->GetParent()) {
        ran = PerformEvent(type, o->GetIndex(), other);
        if (ran) break;
    }
    return ran;
}

bool CInstance::HasEventMethod(int32_t type, int32_t subtype) {
    uint32_t atom;
    if (!EventMethodAtom(type, subtype, &atom)) return false;
    VXObjectBase* w = GetWrapper();
    // The ordinary lookup is used because the wrapper's own get falls back to the global object,
    // where a variable of the same name would pass for a method.
    const twval found = OrdinaryGet(w, atom, BoxObject(w), nullptr);
    return found != kUndefined && found != kUnset;
}

bool CInstance::HasCollisionMethod(int32_t type, CObjectTW* otherObject) {
    for (CObjectTW* o = otherObject; o; o = o->GetParent())
        if (HasEventMethod(type, o->GetIndex())) return true;
    return false;
}

}  // namespace tw
