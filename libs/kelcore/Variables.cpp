/*
 * Resolves variable names at run time and reads, writes or lists the values behind them. The calls
 * that take a designator first turn it into a list of script objects through DesignatedInstances
 * and then loop over that list, so an empty list makes them do nothing or find nothing. Names
 * become atoms through InternAtom before a property is touched. Listing names and walking a struct
 * both rest on OwnVariableNames, which appends to the caller's vector.
 */
#include "kelcore/Variables.h"

#include <string_view>
#include <unordered_set>

#include "instances/Instance.h"
#include "instances/Objects.h"
#include "instances/WithTargets.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/VM.h"

namespace tw {

namespace {

constexpr int32_t kAllInstances = -3;

void AddOwnInstances(const CObjectTW* object, std::vector<VXObjectBase*>& out) {
    for (CInstance* instance : object->GetInstances()) out.push_back(instance->GetWrapper());
}

// Tests only the first two characters: "[[Prototype]]" is internal, while "[x" and "a[[" are
// ordinary names.
bool IsInternalName(std::string_view name) { return name.starts_with("[["); }

}  // namespace

// ---- globals ----

bool GlobalVariableExists(const char* name) { return !GetUserGlobalObject()->OpGetOwnPropertyByName(name).absent; }

twval GlobalVariableGet(const char* name) { return UnsetToUndefined(GetUserGlobalObject()->OpGetByName(name)); }

void GlobalVariableSet(const char* name, twval value) { GetUserGlobalObject()->OpSetByName(name, value); }

// ---- instance designators ----

std::vector<VXObjectBase*> DesignatedInstances(twval designator) {
    std::vector<VXObjectBase*> out;
    // This test has to come before the general object test below, which accepts instances only and
    // raises "type error" for the rest.
    if (const CObjectTW* object = ValueAs<CObjectTW>(designator)) {
        AddOwnInstances(object, out);
        return out;
    }
    int32_t number = 0;
    if (ValueToObjectOrNull(designator)) {
        CInstance* instance = ValueAsInstance(designator);
        if (!instance) RaiseScriptError(kTypeError, "type error");
        out.push_back(instance->GetWrapper());
        return out;
    }
    // A string goes through the same number rule as other values: "-3" selects all instances, and
    // "5" leaves the list empty without an error.
    if (const VXString* text = ValueToStringLeaf(designator)) {
        if (!ParseInt32(text->Text(), &number)) RaiseError("Illegal with parameter");
    } else {
        number = ArgToInt32(designator);
    }
    // The with-statement's walk of all instances, object by object in the room's order.
    if (number == kAllInstances) CollectWithTargets(BoxInt32(kAllInstances), out);
    return out;
}

bool InstanceVariableExists(twval designator, const char* name) {
    const uint32_t atom = InternAtom(name);
    // The search ends at the first instance that owns the name, so true does not mean that all of
    // them have it.
    for (VXObjectBase* instance : DesignatedInstances(designator))
        if (instance->HasOwnPropertyByAtom(atom)) return true;
    return false;
}

twval InstanceVariableGet(twval designator, const char* name) {
    const uint32_t atom = InternAtom(name);
    for (VXObjectBase* instance : DesignatedInstances(designator)) {
        const twval value = instance->GetPropertyByAtom(atom);
        // Only kUnset counts as missing. If the first instance lacks the variable and the second
        // holds undefined in it, the search stops at the second and returns undefined without
        // reading a third.
        if (value != kUnset) return value;
    }
    return kUndefined;
}

void InstanceVariableSet(twval designator, const char* name, twval value) {
    const uint32_t atom = InternAtom(name);
    for (VXObjectBase* instance : DesignatedInstances(designator)) instance->SetPropertyByAtom(atom, value);
}

// Does not use DesignatedInstances, so a number or a string gives an empty array here, even -3,
// where the designator calls would expand or reject it.
VXArray* InstanceVariableNames(twval value) {
    std::vector<VXObjectBase*> instances;
    if (const CObjectTW* object = ValueAs<CObjectTW>(value)) {
        AddOwnInstances(object, instances);
    } else if (VXObjectBase* o = ValueToObjectOrNull(value)) {
        if (CInstance* instance = ValueAsInstance(value))
            instances.push_back(instance->GetWrapper());
        else if (o == GetGlobalObject())
            RaiseScriptError(kTypeError, "type error");
    }
    // Several instances share many names: each is listed once.
    std::vector<twval> names;
    // Keyed by atom, so equal names from different instances match. Instances with (hp, speed1)
    // and (hp, mana) give hp, speed1, mana.
    std::unordered_set<uint64_t> seen;
    std::vector<twval> own;
    for (VXObjectBase* instance : instances) {
        // OwnVariableNames appends, so without this the names of earlier instances would be walked
        // again.
        own.clear();
        OwnVariableNames(instance, own);
        for (const twval& name : own)
            if (seen.insert(InternAtom(ValueCString(name))).second) names.push_back(name);
    }
    return NewArrayFromValues(names, kArrayFillUndefined);
}

// ---- structs ----

void OwnVariableNames(VXObjectBase* object, std::vector<twval>& names) {
    PropertyKeyIterator keys;
    keys.Init(object, kListAllKeys, kStringKeys);
    twval key;
    while (keys.Next(&key))
        if (!IsInternalName(ValueCString(key))) names.push_back(key);
}

twval NameHandle(const char* name) { return BoxLeaf(NewSymbolBox(InternAtom(name), name)); }

void StructForEach(VXObjectBase* object, CScriptRef* callback, VXObjectBase* self) {
    // The names are fixed before the first call: a variable that the callback adds is not visited,
    // and one that it removes is still passed by name.
    std::vector<twval> names;
    OwnVariableNames(object, names);
    // The callback may collect: what is read again after it is held here.
    HandleScope handles;
    handles.HoldVector(names);
    const twval& held = handles.Hold(BoxObject(object));
    const twval& function = handles.Hold(BoxObject(callback));
    const twval& caller = handles.Hold(BoxObject(self));
    for (const twval& name : names) {
        // Each value is read just before its own call, so a change that an earlier callback made
        // to a later variable is seen.
        twval args[2] = {name, ValueToObjectOrNull(held)->OpGet(InternAtom(ValueCString(name)))};
        CallFromNative(caller, function, 2, args);
    }
}

// ---- static structs ----

twval StaticGet(twval value) {
    if (CScriptRef* function = ValueToFunction(value)) {
        // Reads the property record instead of getting the value, so a "prototype" defined as an
        // accessor is not run; it is passed over and the function's own link is used.
        const PropertyDescriptor own = function->GetOwnPropertyRecord(InternAtom("prototype"));
        const bool data = !own.absent && !DescriptorAccessor(own.value);
        if (data && own.value != kUndefined && own.value != kUnset) return own.value;
        return ValueIsObjectTag(function->prototype) ? function->prototype : kUndefined;
    }
    const VXObjectBase* object = ValueToObjectOrNull(value);
    if (!object) return kUndefined;
    return ValueIsObjectTag(object->prototype) ? object->prototype : kUndefined;
}

void StaticSet(twval target, twval staticStruct) {
    VXObjectBase* object = ValueToObjectOrNull(target);
    if (!object || !ValueIsObjectTag(staticStruct)) return;
    object->OpSetPrototypeOf(staticStruct);
}

}  // namespace tw
