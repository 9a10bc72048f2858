// The ordinary internal methods of script objects and property-descriptor validation.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Object.h"

namespace tw {

twval OrdinaryGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache);
// OrdinaryGet for an exotic object whose own property of this key is an ordinary one (a named key
// of an array): a prototype hit is remembered in the cache as for an ordinary object.
twval OrdinaryGetOwnOrdinary(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache);
bool OrdinarySet(VXObjectBase* o, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache);
// [[Get]] and [[Set]] from a native that holds its values in handles: when `collecting`, a getter or
// setter they reach may collect.
twval GetCollecting(VXObjectBase* o, uint32_t atom, twval receiver, bool collecting);
bool SetCollecting(VXObjectBase* o, uint32_t atom, twval value, VXObjectBase* receiver, bool collecting);
PropertyDescriptor* OrdinaryGetOwnProperty(PropertyDescriptor* out, VXObjectBase* o, uint32_t atom,
                                           PropertySlotCache* cache);
twval OrdinaryDelete(VXObjectBase* o, uint32_t atom);
bool OrdinaryDefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc);
bool OrdinarySetPrototypeOf(VXObjectBase* o, twval prototype);
twval OrdinaryGetPrototypeOf(VXObjectBase* o);
void OrdinaryOwnPropertyKeys(VXObjectBase* o, std::vector<twval>& keys);
bool OrdinaryHasProperty(VXObjectBase* o, uint32_t atom);
bool OrdinaryIsExtensible(VXObjectBase* o);
bool OrdinaryPreventExtensions(VXObjectBase* o);

// The object's own property, else the nearest prototype's (each through its own table).
PropertyDescriptor FindPropertyInChain(VXObjectBase* o, uint32_t atom, PropertySlotCache* cache);

bool JS_DefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc);
bool JS_DefineOwnPropertyByName(VXObjectBase* o, const char* name, const PropertyDescriptor& desc);

struct StoreDecision {
    bool accepted;
    twval value;
    uint8_t attributes;
    bool unchanged;
};
StoreDecision ValidateAndApplyPropertyDescriptor(bool extensible, PropertyDescriptor desc, PropertyDescriptor current);

}  // namespace tw
