/*
 * Supplies the default internal methods of objects and the rules for defining properties. A read
 * searches the prototype chain, may note the slot in the caller's cache, and then returns the
 * value or calls the getter. A write tries the object's own data property, then a setter along the
 * chain, and otherwise defines a property on the receiver. Definitions are first judged by a
 * function that touches no object, and its decision is then stored. Lookups go through each
 * object's own table, so that objects with special behaviour can take part in an ordinary chain.
 */
#include "twvm/Ordinary.h"

#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/Shape.h"

namespace tw {

// The entries are matched by position to ObjectOps. Neighbours with the same signature, such as
// the last two, could be swapped without a compile error.
const ObjectOps kOrdinaryObjectOps = {
    OrdinaryGet,
    OrdinarySet,
    OrdinaryGetOwnProperty,
    OrdinaryDelete,
    OrdinaryDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    OrdinaryOwnPropertyKeys,
    OrdinaryHasProperty,
    OrdinaryIsExtensible,
    OrdinaryPreventExtensions,
};
// A copy with the same entries but its own address. CachedPrototypeHolder compares table addresses
// and so keeps the two kinds of object apart, while HasOrdinaryOwnProperties compares the entry
// and accepts both.
const ObjectOps kFunctionObjectOps = kOrdinaryObjectOps;

namespace {
// A presence bit says that a descriptor mentions an attribute; the bit it is paired with says
// whether that attribute is on. Together they tell "false" from "not given".
constexpr uint8_t kAttrAllPresent = kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent;

// A slot holding an accessor record is never data, whatever its attribute byte says.
bool IsDataProperty(const PropertyDescriptor& d) { return !d.absent && !DescriptorAccessor(d.value); }

VXAccessor* ExpectAccessor(const twval& value) {
    VXAccessor* accessor = DescriptorAccessor(value);
    if (!accessor) RaiseScriptError(kTypeError, "type error");
    return accessor;
}
}  // namespace

PropertyDescriptor* OrdinaryGetOwnProperty(PropertyDescriptor* out, VXObjectBase* o, uint32_t atom,
                                           PropertySlotCache* cache) {
    *out = o->GetOwnPropertyRecordCached(atom, cache);
    return out;
}

PropertyDescriptor FindPropertyInChain(VXObjectBase* o, uint32_t atom, PropertySlotCache* cache) {
    PropertyDescriptor d;
    // Only the object's own lookup gets the cache. The prototypes get null, so a slot of theirs
    // cannot be taken for one of the object's.
    o->ops->getOwnProperty(&d, o, atom, cache);
    for (VXObjectBase* p = ValueToObjectOrNull(o->prototype); d.absent && p; p = ValueToObjectOrNull(p->prototype))
        p->ops->getOwnProperty(&d, p, atom, nullptr);
    return d;
}

namespace {

bool HasOrdinaryOwnProperties(const VXObjectBase* o) { return o->ops->getOwnProperty == OrdinaryGetOwnProperty; }

// Looks along the prototype chain like FindPropertyInChain; a data property found on the object
// itself or one or two prototypes up is remembered in the cache for the next read at the site.
// `ownOrdinary`: the object's own property of this key is an ordinary one even when its other
// keys are not (a named key of an array), so a prototype hit may be remembered too.
PropertyDescriptor FindForRead(VXObjectBase* o, uint32_t atom, PropertySlotCache* cache, bool ownOrdinary = false) {
    // A local cache shows whether the lookup left a slot worth remembering before anything reaches
    // the caller's cache.
    PropertySlotCache own;
    PropertyDescriptor d;
    o->ops->getOwnProperty(&d, o, atom, &own);
    if (!d.absent) {
        // Accessors are not remembered, because the cache holds just a slot and the getter has to
        // be called. Only the own-slot fields are written, so what the cache knows of a prototype
        // hit stays.
        if (cache && own.shape && IsDataProperty(d)) {
            cache->shape = own.shape;
            cache->slot = own.slot;
            cache->version = own.version;
        }
        return d;
    }
    // A prototype hit can be reused only if the receiver's shape alone proves that the key is
    // still missing there, hence the tests for a cacheable shape and an ordinary own lookup.
    const bool cacheable = cache && o->shape->IsCacheable() && (ownOrdinary || HasOrdinaryOwnProperties(o));
    VXObjectBase* middle = nullptr;
    int32_t depth = 0;
    for (VXObjectBase* p = ValueToObjectOrNull(o->prototype); p; p = ValueToObjectOrNull(p->prototype)) {
        depth++;
        PropertySlotCache found;
        p->ops->getOwnProperty(&d, p, atom, &found);
        if (!d.absent) {
            // The cache has room for one object between receiver and holder. For o, A, B with the
            // key on B, A is asked at depth 1 and becomes middle, and B answers at depth 2. A hit
            // at depth 3 is returned but not remembered.
            if (cacheable && depth <= 2 && found.shape && HasOrdinaryOwnProperties(p) && IsDataProperty(d) &&
                (!middle || (middle->shape->IsCacheable() && HasOrdinaryOwnProperties(middle)))) {
                // These are the fields CachedPrototypeHolder checks again before a reuse. The slot
                // is stored and not the value, so a later overwrite on the holder is still seen.
                cache->protoReceiverShape = o->shape;
                cache->protoReceiverOps = o->ops;
                cache->protoMiddle = middle;
                cache->protoMiddleShape = middle ? middle->shape : nullptr;
                cache->protoHolder = p;
                cache->protoHolderShape = found.shape;
                cache->protoHolderVersion = found.shape->LayoutVersion();
                cache->protoSlot = found.slot;
            }
            return d;
        }
        middle = p;
    }
    return d;
}

twval GetFound(const PropertyDescriptor& d, twval receiver, PropertySlotCache* cache) {
    if (d.absent) return kUndefined;
    if (IsDataProperty(d)) return d.value;
    VXAccessor* accessor = ExpectAccessor(d.value);
    // An accessor without a getter reads as undefined, like an absent property. Otherwise the
    // getter runs with the receiver as its this value, so an inherited getter sees the object that
    // was read.
    if (!accessor->HasGetter()) return kUndefined;
    // A cache comes only from the instruction routines, which hold nothing but the frame's registers.
    return InvokeFunctionCollecting(receiver, BoxObject(accessor->Getter()), 0, nullptr, cache && RunningFrameCollects());
}

}  // namespace

twval OrdinaryGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    return GetFound(FindForRead(o, atom, cache), receiver, cache);
}

twval OrdinaryGetOwnOrdinary(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    return GetFound(FindForRead(o, atom, cache, true), receiver, cache);
}

namespace {

// The store of a set whose receiver is another object than the one that answered (a proxy
// forwarding to its target, Reflect.set): through the receiver's own internal methods, so that a
// proxy receiver sees it as its defineProperty trap.
bool SetOnReceiver(VXObjectBase* receiver, uint32_t atom, twval value) {
    PropertyDescriptor existing;
    receiver->ops->getOwnProperty(&existing, receiver, atom, nullptr);
    if (existing.absent) return JS_CreateDataProperty(receiver, atom, value);
    if (!IsDataProperty(existing) || !existing.Writable()) return false;
    // The descriptor mentions no attribute, just a value, so the merge keeps the attributes the
    // receiver's property already has.
    return JS_DefineOwnProperty(receiver, atom, PropertyDescriptor{value, 0, kDescResolved | kDescHasValue, 0});
}

}  // namespace

bool OrdinarySet(VXObjectBase* o, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache) {
    PropertySlotCache local;
    PropertyDescriptor own;
    o->ops->getOwnProperty(&own, o, atom, &local);
    if (IsDataProperty(own)) {
        if (!own.Writable()) return false;
        if (receiver != o) return SetOnReceiver(receiver, atom, value);
        // The slot is the receiver's only when the receiver is the object itself.
        if (cache && local.shape && receiver == o) *cache = local;
        // The property is known to exist, so this overwrites its slot without changing the shape,
        // and the slot just put in the cache stays right.
        receiver->SetPropertyByAtom(atom, value);
        return true;
    }
    // The search starts at the object again, so an own accessor is found here as well as an
    // inherited one. The setter runs with the receiver as its this value, so it acts on the object
    // that was written to.
    PropertyDescriptor found = FindPropertyInChain(o, atom, nullptr);
    if (found.HasSetter()) {
        VXAccessor* accessor = ExpectAccessor(found.value);
        InvokeFunctionCollecting(BoxObject(receiver), BoxObject(accessor->Setter()), 1, &value,
                                 cache && RunningFrameCollects());
        return true;
    }
    if (receiver != o) return SetOnReceiver(receiver, atom, value);
    JS_DefineOwnProperty(receiver, atom, PropertyDescriptor::Data(value, kAttrDefault));
    return true;
}

// A read cache comes from an instruction routine, whose accessor calls collect when the running
// frame does; a fresh cache for this access alone gives a native's getters and setters the same.
twval GetCollecting(VXObjectBase* o, uint32_t atom, twval receiver, bool collecting) {
    PropertySlotCache fresh;
    return o->ops->get(o, atom, receiver, collecting ? &fresh : nullptr);
}

bool SetCollecting(VXObjectBase* o, uint32_t atom, twval value, VXObjectBase* receiver, bool collecting) {
    PropertySlotCache fresh;
    return o->ops->set(o, value, atom, receiver, collecting ? &fresh : nullptr);
}

twval OrdinaryDelete(VXObjectBase* o, uint32_t atom) {
    PropertyDescriptor found = FindPropertyInChain(o, atom, nullptr);
    if (found.absent) return kTrue;
    if (!found.Configurable()) return kFalse;
    o->DeleteOwnPropertyByAtom(atom);
    return kTrue;
}

bool OrdinaryDefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc) {
    PropertyDescriptor current;
    o->ops->getOwnProperty(&current, o, atom, nullptr);
    StoreDecision decision = ValidateAndApplyPropertyDescriptor(o->extensible != 0, desc, current);
    // A decision can be accepted and unchanged at once; the definition then succeeds with no
    // store.
    if (decision.accepted && !decision.unchanged) o->PutOwnProperty(atom, decision.value, decision.attributes);
    return decision.accepted;
}

bool JS_DefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc) {
    if (o->ops->defineOwnProperty) return o->ops->defineOwnProperty(o, atom, desc);
    // With an empty entry, the nearest prototype that has one supplies the function, but the
    // object changed is still o.
    for (VXObjectBase* p = ValueToObjectOrNull(o->prototype); p; p = ValueToObjectOrNull(p->prototype))
        if (p->ops->defineOwnProperty) return p->ops->defineOwnProperty(o, atom, desc);
    return OrdinaryDefineOwnProperty(o, atom, desc);
}

bool JS_DefineOwnPropertyByName(VXObjectBase* o, const char* name, const PropertyDescriptor& desc) {
    return JS_DefineOwnProperty(o, InternAtom(name), desc);
}

// Decides without touching the object: the result says whether the definition is allowed, whether
// a store is needed, and which value and complete attribute byte to store.
StoreDecision ValidateAndApplyPropertyDescriptor(bool extensible, PropertyDescriptor desc, PropertyDescriptor current) {
    const StoreDecision refused{false, kUndefined, 0, true};
    const StoreDecision unchanged{true, kUndefined, 0, true};
    // Gives the bit only if the descriptor both mentions the attribute and turns it on, so a
    // missing attribute counts as false.
    auto flag = [&](uint8_t present, uint8_t bit) {
        return (desc.attributes & present) && (desc.attributes & bit) ? bit : 0;
    };

    if (current.absent) {
        if (!extensible) return refused;
        bool hasValue = desc.HasValue() || desc.HasGetter() || desc.HasSetter();
        // Attributes not given become false, and all presence bits are set so that the stored byte
        // is complete. A value with just writable turned on becomes writable but neither
        // enumerable nor configurable.
        uint8_t attributes = flag(kAttrEnumerablePresent, kAttrEnumerable) |
                             flag(kAttrConfigurablePresent, kAttrConfigurable) |
                             flag(kAttrWritablePresent, kAttrWritable) | kAttrAllPresent;
        return StoreDecision{true, hasValue ? desc.value : kUndefined, attributes, false};
    }
    if (desc.absent) return unchanged;

    // A property that is not configurable may not become configurable or change its enumerability,
    // whatever else the descriptor asks. Leaving either attribute out is allowed.
    if (!current.Configurable()) {
        if (flag(kAttrConfigurablePresent, kAttrConfigurable)) return refused;
        if ((desc.attributes & kAttrEnumerablePresent) &&
            (desc.attributes & kAttrEnumerable) != (current.attributes & kAttrEnumerable))
            return refused;
    }

    uint8_t base = current.attributes;
    bool currentData = JS_IsDataDescriptor(current);
    bool descData = JS_IsDataDescriptor(desc);
    if (!JS_IsGenericDescriptor(desc)) {
        if (currentData != descData) {
            if (!current.Configurable()) return refused;
            // Turning data into an accessor or back keeps enumerable and configurable but clears
            // writable, which then has to be given anew.
            base = (current.attributes & (kAttrEnumerable | kAttrConfigurable)) | kAttrAllPresent;
        } else if (currentData) {
            // A read-only, non-configurable property accepts only what it already has. If it is
            // still writable it goes on to the merge, where its value may change and writable may
            // be turned off.
            if (!current.Configurable() && !current.Writable()) {
                if (flag(kAttrWritablePresent, kAttrWritable)) return refused;
                if (desc.HasValue() && !JS_SameValue(current.value, desc.value, 0)) return refused;
                return unchanged;
            }
        } else if (!current.Configurable()) {
            VXAccessor* c = DescriptorAccessor(current.value);
            VXAccessor* d = DescriptorAccessor(desc.value);
            // Functions are compared by identity: a fixed accessor accepts the very same getter or
            // setter again and refuses another one.
            if (desc.HasSetter() && (!c || !d || d->Setter() != c->Setter())) return refused;
            if (desc.HasGetter() && (!c || !d || d->Getter() != c->Getter())) return refused;
            return unchanged;
        }
    }

    // Merge.
    uint8_t attributes = base;
    const uint8_t presence[3][2] = {{kAttrWritablePresent, kAttrWritable},
                                    {kAttrConfigurablePresent, kAttrConfigurable},
                                    {kAttrEnumerablePresent, kAttrEnumerable}};
    // An attribute that is mentioned replaces the old one and the rest stay: giving just writable
    // as false clears that bit and leaves enumerable and configurable as they were.
    for (const auto& [present, bit] : presence) {
        if (!(desc.attributes & present)) continue;
        attributes = static_cast<uint8_t>((attributes & ~bit) | (desc.attributes & bit) | present);
    }
    twval value;
    if (desc.HasValue()) {
        value = desc.value;
    } else if (!desc.HasGetter() && !desc.HasSetter()) {
        value = current.value;
    } else {
        VXAccessor* d = DescriptorAccessor(desc.value);
        CScriptRef* getter = d ? d->Getter() : nullptr;
        CScriptRef* setter = d ? d->Setter() : nullptr;
        // A half that was not given comes from the old accessor: with g1 and s1 in place, defining
        // only the setter s2 gives g1 and s2.
        if (VXAccessor* c = DescriptorAccessor(current.value)) {
            if (!desc.HasGetter()) getter = c->Getter();
            if (!desc.HasSetter()) setter = c->Setter();
        }
        // A new record is made instead of changing the old one, which another object may share
        // after CopyOwnProperties.
        value = BoxLeaf(new VXAccessor(getter, setter));
    }
    return StoreDecision{true, value, attributes, false};
}

bool OrdinarySetPrototypeOf(VXObjectBase* o, twval prototype) {
    // Comes before the extensibility test, so setting the prototype an object already has succeeds
    // even on a non-extensible object.
    if (JS_SameValue(prototype, o->prototype, 0)) return true;
    if (!o->extensible) return false;
    for (VXObjectBase* p = ValueToObjectOrNull(prototype); p; p = ValueToObjectOrNull(p->prototype)) {
        // Refuses a cycle. If a has prototype b, giving b the prototype a walks from a to b, meets
        // the object itself and returns false.
        if (p == o) return false;
        if (p->ops->getPrototypeOf != OrdinaryGetPrototypeOf) break;  // a proxy ends the check
    }
    // Anything that is not an object is stored as kUnset; OrdinaryGetPrototypeOf turns that back
    // into null for scripts.
    o->SetPrototypeRaw(ValueToObjectOrNull(prototype) ? prototype : kUnset);
    return true;
}

twval OrdinaryGetPrototypeOf(VXObjectBase* o) { return ValueToObjectOrNull(o->prototype) ? o->prototype : kNull; }

void OrdinaryOwnPropertyKeys(VXObjectBase* o, std::vector<twval>& keys) {
    PropertyKeyIterator it;
    it.Init(o, kListAllKeys, kAllKeys);
    twval key;
    while (it.Next(&key)) keys.push_back(key);
}

bool OrdinaryHasProperty(VXObjectBase* o, uint32_t atom) {
    PropertyDescriptor own;
    o->ops->getOwnProperty(&own, o, atom, nullptr);
    if (!own.absent) return true;
    // Both the prototype and its answer come through the tables, so each object along the chain
    // can apply its own rules, unlike the direct walk in FindPropertyInChain.
    VXObjectBase* prototype = ValueToObjectOrNull(o->ops->getPrototypeOf(o));
    return prototype && prototype->ops->hasProperty(prototype, atom);
}

bool OrdinaryIsExtensible(VXObjectBase* o) { return o->extensible != 0; }

bool OrdinaryPreventExtensions(VXObjectBase* o) {
    // Clearing the flag is enough to stop additions: the raw stores test it first, and a
    // definition of an absent property is refused.
    o->extensible = 0;
    return true;
}

}  // namespace tw
