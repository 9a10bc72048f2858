// The script object: a shape (hidden class) plus slot values, a prototype, an internal-method
// table and a native slot through which a script object can stand for a native object.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "twvm/Property.h"
#include "twvm/Shape.h"
#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

class ObjectShape;
class VXObjectBase;
class CWeakRef;

// The eleven internal methods, in this slot order.
struct ObjectOps {
    twval (*get)(VXObjectBase* object, uint32_t atom, twval receiver, PropertySlotCache* cache);
    bool (*set)(VXObjectBase* object, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache);
    PropertyDescriptor* (*getOwnProperty)(PropertyDescriptor* out, VXObjectBase* object, uint32_t atom,
                                          PropertySlotCache* cache);
    twval (*deleteProperty)(VXObjectBase* object, uint32_t atom);  // a boolean value
    bool (*defineOwnProperty)(VXObjectBase* object, uint32_t atom, const PropertyDescriptor& desc);
    bool (*setPrototypeOf)(VXObjectBase* object, twval prototype);
    twval (*getPrototypeOf)(VXObjectBase* object);
    void (*ownPropertyKeys)(VXObjectBase* object, std::vector<twval>& keys);
    bool (*hasProperty)(VXObjectBase* object, uint32_t atom);
    bool (*isExtensible)(VXObjectBase* object);
    bool (*preventExtensions)(VXObjectBase* object);
};

// The two tables of exactly the ordinary entries: plain objects and function objects.
extern const ObjectOps kOrdinaryObjectOps;
extern const ObjectOps kFunctionObjectOps;

// The type id of VXLazyNative (twvm/Accessor.h), set when the first one is made; no id before.
extern std::atomic<uint16_t> gLazyNativeTypeId;

class VXObjectBase : public TaggedInherit<VXObjectBase, TracedGCBase, kTracedObject> {
public:
    static constexpr const char* kTypeName = "Object";
    static constexpr uint32_t kInlineSlots = 16;

    explicit VXObjectBase(const ObjectOps* ops = &kOrdinaryObjectOps);
    ~VXObjectBase() override;
    static VXObjectBase* Create(const ObjectOps* ops = &kOrdinaryObjectOps);

    void Trace() override;
    virtual void FinalizeAndReset();
    virtual void Reset();
    // Runs the object's own "dispose" method once and clears the weak references to it. Storing the
    // object somewhere again (a store through the write barrier, or a new root) re-arms "dispose". The collector
    // finalises every object it is about to free before it frees any.
    virtual void Finalize();

    // ---- raw own-property operations: no prototype walk, no accessor calls ----
    twval GetPropertyByAtom(uint32_t atom) const;  // unset when absent
    twval GetPropertyByName(const char* name) const;
    bool HasOwnPropertyByAtom(uint32_t atom) const;
    bool HasOwnPropertyByName(const char* name) const;
    PropertyDescriptor GetOwnPropertyRecord(uint32_t atom) const;
    PropertyDescriptor GetOwnPropertyRecordCached(uint32_t atom, PropertySlotCache* cache) const;

    // Store a value: overwrite an existing slot whatever its attributes, or append with 119.
    // Ignored on a non-extensible object.
    void SetPropertyByAtom(uint32_t atom, twval value);
    void SetPropertyByName(const char* name, twval value);
    void SetObjectPropertyByAtom(uint32_t atom, VXObjectBase* value);
    void SetObjectPropertyByName(const char* name, VXObjectBase* value);
    void SetNumberPropertyByName(const char* name, double value);
    void SetStringPropertyByName(const char* name, const char* value);

    // Store with an attribute byte; a different byte moves the property to the end.
    void PutOwnProperty(uint32_t atom, twval value, uint8_t attributes);
    void PutPropertyByName(const char* name, twval value, uint8_t attributes);
    void PutObjectPropertyByAtom(uint32_t atom, VXObjectBase* value, uint8_t attributes);
    void PutObjectPropertyByName(const char* name, VXObjectBase* value, uint8_t attributes);

    // Makes room for `count` properties in all: the slot array now, and the property map as soon as
    // the object has one of its own. For objects filled in one go, such as the global object at
    // start-up, which would otherwise copy both through every doubling.
    void ReserveProperties(uint32_t count);

    void DeleteOwnPropertyByAtom(uint32_t atom);
    void CopyOwnProperties(const VXObjectBase* source);
    const std::vector<uint32_t>& OwnAtoms() const;
    bool IsExtensible() const { return extensible != 0; }

    // ---- native slot and type ----
    void SetNativeLeaf(TracedGCBase* native);
    void SetNativePointer(TaggedBase* native);
    void ClearNativeData();
    uint16_t EffectiveTypeId() const;
    bool IsOfType(uint16_t id) const;
    const char* TypeName() const;

    // ---- weak references ----
    void AddWeakRef(CWeakRef* ref);
    void RemoveWeakRef(CWeakRef* ref);

    // ---- call-through to the internal-method table ----
    twval OpGet(uint32_t atom);
    twval OpGetByName(const char* name);
    twval OpGetWithCache(uint32_t atom, PropertySlotCache* cache);
    twval OpGetFull(uint32_t atom, twval receiver, PropertySlotCache* cache);
    bool OpSet(uint32_t atom, twval value);
    bool OpSetByName(const char* name, twval value);
    bool OpSetWithCache(uint32_t atom, twval value, PropertySlotCache* cache);
    bool OpSetFull(uint32_t atom, twval value, VXObjectBase* receiver, PropertySlotCache* cache);
    PropertyDescriptor OpGetOwnProperty(uint32_t atom);
    PropertyDescriptor OpGetOwnPropertyWithCache(uint32_t atom, PropertySlotCache* cache);
    PropertyDescriptor OpGetOwnPropertyByName(const char* name);  // never interns
    twval OpDelete(uint32_t atom);
    twval OpDeleteByName(const char* name);
    bool OpDefineOwnProperty(uint32_t atom, twval value, uint8_t attributes);
    bool OpDefineOwnPropertyByName(const char* name, twval value, uint8_t attributes);
    bool OpSetPrototypeOf(twval prototype);
    twval OpGetPrototypeOf();
    void OpOwnPropertyKeys(std::vector<twval>& keys);
    bool OpHasProperty(uint32_t atom);
    bool OpHasPropertyByName(const char* name);
    bool OpIsExtensible();
    bool OpPreventExtensions();

    // Stores a prototype (an object value, or unset for none) through the write barrier.
    void SetPrototypeRaw(twval prototype);

    ObjectShape* shape;
    const ObjectOps* ops;
    twval prototype = kUnset;
    twval nativeSlot = kUndefined;
    uint32_t slotCount = 0;
    uint32_t slotCapacity = kInlineSlots;
    twval* slots;
    twval inlineSlots[kInlineSlots] = {};
    uint8_t disposeCalled = 0;
    uint8_t extensible = 1;
    uint32_t textVisitStamp = 0;  // guards text conversion against cycles
    CWeakRef** weakRefs = nullptr;
    uint32_t weakRefCount = 0;

private:
    void AppendProperty(uint32_t atom, twval value, uint8_t attributes);
    void GrowSlotArray(uint32_t capacity);
    // The value in the slot, a lazy built-in made into its function object first.
    twval SlotValue(int32_t slot) const {
        const twval v = slots[slot];
        return IsLazyNativeValue(v) ? MakeLazySlot(slot) : v;
    }
    twval MakeLazySlot(int32_t slot) const;
    static bool IsLazyNativeValue(const twval& v) {
        if (!ValueIsLeafTag(v)) return false;
        const auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(v));
        return leaf && leaf->typeId == gLazyNativeTypeId.load(std::memory_order_relaxed);
    }
    void FreeSlotArray();
};

// The tagged object behind a native-slot value, or null when the slot holds no pointer.
TaggedBase* NativeSlotObject(const twval& slot);

class CScriptRef;
// The function object an object is or stands for, or null.
CScriptRef* ObjectFunctionData(VXObjectBase* object);

// Whether the cache's own slot is `o`'s: the same shape, and for a dictionary the same layout.
inline bool OwnSlotCached(const VXObjectBase* o, const PropertySlotCache* cache) {
    return o->shape == cache->shape && o->shape->LayoutVersion() == cache->version;
}

// The prototype that holds the property a read cache remembers for `o`, or null when the cache
// does not apply to it.
inline VXObjectBase* CachedPrototypeHolder(VXObjectBase* o, const PropertySlotCache* cache) {
    if (o->shape != cache->protoReceiverShape || o->ops != cache->protoReceiverOps || !cache->protoHolder)
        return nullptr;
    VXObjectBase* next = ValueToObjectOrNull(o->prototype);
    if (cache->protoMiddle) {
        if (next != cache->protoMiddle || next->shape != cache->protoMiddleShape) return nullptr;
        next = ValueToObjectOrNull(next->prototype);
    }
    if (next != cache->protoHolder || next->shape != cache->protoHolderShape ||
        next->shape->LayoutVersion() != cache->protoHolderVersion)
        return nullptr;
    return next;
}

// A new extensible ordinary object whose prototype is Object.prototype (unset before it exists).
VXObjectBase* OrdinaryObjectCreate();
// The same: the plain objects that native code makes.
inline VXObjectBase* NewEmptyObject() { return OrdinaryObjectCreate(); }

}  // namespace tw
