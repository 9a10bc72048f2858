/*
 * Implements the storage side of script objects. The shape maps an atom to a slot index and holds
 * the attributes, while the slot array holds the values, so adding or deleting a property has to
 * change both together. The raw property methods work straight on that pair and ignore prototypes
 * and accessors; the Op methods instead go through the object's table, so that objects with other
 * tables can answer in their own way. Tracing, finalising and resetting serve the collector. The
 * native slot can hold another object, whose type then stands in for the object's own.
 */
#include "twvm/Object.h"

#include <cstring>

#include "base/MemoryManager.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Shape.h"
#include "twvm/WeakRef.h"

namespace tw {

// Values start in the inline array, so an object allocates no slot array until it needs more than
// kInlineSlots properties or reserves more.
VXObjectBase::VXObjectBase(const ObjectOps* table)
    : TaggedInherit(kTracedObject), shape(ObjectShape::Root()), ops(table), slots(inlineSlots) {}

// The weak-reference list is freed here without telling the references, so Finalize has to run
// before an object with weak references is destroyed.
VXObjectBase::~VXObjectBase() {
    ObjectShape::ReleaseDictionary(shape);
    FreeSlotArray();
    TW_FREE(weakRefs);
}

VXObjectBase* VXObjectBase::Create(const ObjectOps* table) { return new VXObjectBase(table); }

// Leaves slotCapacity as it was, so a caller has to set it to match the array it goes on with, as
// GrowSlotArray and Reset do.
void VXObjectBase::FreeSlotArray() {
    // The inline array is part of the object and must not go to the allocator. Pointing slots back
    // at it also makes a second call harmless.
    if (slots != inlineSlots) TW_FREE(slots);
    slots = inlineSlots;
}

void VXObjectBase::Trace() {
    // A plain object with nothing in its native slot is no function: most objects skip the type walk.
    const bool plain = typeId == VXObjectBase::StaticTypeId() && nativeSlot == kUndefined;
    // The bound values belong to the function data, which may be this object or the native one in
    // its slot, so they are marked from here in both cases.
    if (CScriptRef* f = plain ? nullptr : ObjectFunctionData(this)) {
        GCMarkValue(f->boundThis);
        GCMarkValue(f->reservedValue);
    }
    GCMarkValue(prototype);
    // Marking reads each child's header; asking for them all first lets those cache misses overlap
    // instead of following one another.
    for (uint32_t i = 0; i < slotCount; i++)
        if (ValueIsObjectTag(slots[i]) || ValueIsLeafTag(slots[i])) __builtin_prefetch(ValuePointer(slots[i]));
    for (uint32_t i = 0; i < slotCount; i++) GCMarkValue(slots[i]);
    // Only a leaf in the native slot is marked. A plain pointer put there by SetNativePointer is
    // not traced and does not keep its target alive.
    if (ValueIsLeafTag(nativeSlot)) GCMarkValue(nativeSlot);
}

void VXObjectBase::FinalizeAndReset() {
    Finalize();
    Reset();
}

// Brings properties, prototype, native slot and extensibility back to their starting state, but
// leaves the internal-method table, disposeCalled and the weak-reference list alone. Finalize
// deals with that list, which is why FinalizeAndReset runs it first; dispose also needs the
// properties that are dropped here.
void VXObjectBase::Reset() {
    nativeSlot = kUndefined;
    // The dictionary has to be released while shape still points to it; the next line overwrites
    // the pointer.
    ObjectShape::ReleaseDictionary(shape);
    shape = ObjectShape::Root();
    FreeSlotArray();
    std::memset(inlineSlots, 0, sizeof inlineSlots);
    slotCount = 0;
    // Has to go with FreeSlotArray: with the old, larger capacity AppendProperty would write past
    // the end of the inline array.
    slotCapacity = kInlineSlots;
    prototype = kUnset;
    extensible = 1;
}

void VXObjectBase::Finalize() {
    if (gDisposeDefined && GCRunFinalizers() && !disposeCalled) {
        // This is a raw own lookup, so a dispose method inherited from a prototype is not run.
        twval dispose = GetPropertyByAtom(gAtomDispose);
        if (ValueToFunction(dispose)) {
            InvokeFunction(BoxObject(this), dispose, 0, nullptr);
            disposeCalled = 1;
        }
    }
    // Dispose has already run, so weak references could still reach the object during that call.
    // Emptying the list afterwards leaves the destructor and a later Finalize nothing stale to
    // touch.
    for (uint32_t i = 0; i < weakRefCount; i++) weakRefs[i]->ClearTarget();
    TW_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

// ---- raw own-property operations ----

twval VXObjectBase::GetPropertyByAtom(uint32_t atom) const {
    ObjectShape::Lookup found = shape->Find(atom);
    // An absent property gives kUnset, which lets callers tell it from a property whose value is
    // undefined.
    return found.found ? SlotValue(found.slot) : kUnset;
}

twval VXObjectBase::MakeLazySlot(int32_t slot) const {
    // Reading a built-in's value is what makes it, whoever reads: the object itself is not
    // changed in a way a script could see (the slot, its attributes and its order stay).
    auto* self = const_cast<VXObjectBase*>(this);
    const twval made = BoxObject(MakeLazyNative(slots[slot]));
    WriteBarrierValue(self, made);
    // Storing the function object back keeps its identity: the next read finds it in the slot
    // instead of the lazy leaf, so two reads give the same function and not two copies.
    self->slots[slot] = made;
    return made;
}

twval VXObjectBase::GetPropertyByName(const char* name) const { return GetPropertyByAtom(InternAtom(name)); }

bool VXObjectBase::HasOwnPropertyByAtom(uint32_t atom) const { return shape->Has(atom); }

bool VXObjectBase::HasOwnPropertyByName(const char* name) const { return HasOwnPropertyByAtom(InternAtom(name)); }

PropertyDescriptor VXObjectBase::GetOwnPropertyRecord(uint32_t atom) const {
    return GetOwnPropertyRecordCached(atom, nullptr);
}

// A miss leaves the cache untouched. FindForRead and OrdinarySet depend on this: they pass a fresh
// cache and test its shape to learn whether a usable slot was found.
PropertyDescriptor VXObjectBase::GetOwnPropertyRecordCached(uint32_t atom, PropertySlotCache* cache) const {
    ObjectShape::Lookup found = shape->Find(atom);
    if (!found.found) return PropertyDescriptor::Absent();
    // The layout version is stored beside the shape because a dictionary shape can change its
    // layout while its address stays the same; OwnSlotCached compares both.
    if (cache) *cache = PropertySlotCache{shape, found.slot, shape->LayoutVersion()};
    return PropertyDescriptor::Data(SlotValue(found.slot), found.attributes);
}

void VXObjectBase::GrowSlotArray(uint32_t capacity) {
    auto* grown = static_cast<twval*>(TW_ALLOC_TABLE(size_t{capacity} * sizeof(twval), true));
    // The values are copied before the old array is freed, and the new capacity must be at least
    // slotCount or the copy would overrun.
    std::memcpy(static_cast<void*>(grown), slots, slotCount * sizeof(twval));
    FreeSlotArray();
    slots = grown;
    slotCapacity = capacity;
}

void VXObjectBase::ReserveProperties(uint32_t count) {
    if (count > slotCapacity) GrowSlotArray(count);
    shape->ReserveDictionary(count);
}

// Callers must already have checked that the atom is absent and the object extensible, and have
// run the write barrier for the value.
void VXObjectBase::AppendProperty(uint32_t atom, twval value, uint8_t attributes) {
    // Doubling keeps the copying rare: the 17th property finds 16 of 16 slots used, moves to a
    // heap array of 32, and the next growth comes at the 33rd.
    if (slotCount == slotCapacity) GrowSlotArray(slotCapacity * 2);
    // The value goes in at index slotCount, which has to be the slot the shape hands out for the
    // new atom; a later Find uses that number to index this array.
    slots[slotCount++] = value;
    ObjectShape* const before = shape;
    shape = shape->AddProperty(atom, attributes);
    // An object that has just left the tree sizes its new map for the slots it has room for: a
    // reservation made while it was small (ReserveProperties) then holds for the map as well.
    if (shape->IsDictionary() && !before->IsDictionary()) shape->ReserveDictionary(slotCapacity);
}

void VXObjectBase::SetPropertyByAtom(uint32_t atom, twval value) {
    if (!extensible) return;
    WriteBarrierValue(this, value);
    // Overwriting a value leaves the shape alone, so caches that remember this slot stay valid.
    ObjectShape::Lookup found = shape->Find(atom);
    if (found.found)
        slots[found.slot] = value;
    else
        AppendProperty(atom, value, kAttrDefault);
}

void VXObjectBase::SetPropertyByName(const char* name, twval value) { SetPropertyByAtom(InternAtom(name), value); }

void VXObjectBase::SetObjectPropertyByAtom(uint32_t atom, VXObjectBase* value) {
    SetPropertyByAtom(atom, BoxObject(value));
}

void VXObjectBase::SetObjectPropertyByName(const char* name, VXObjectBase* value) {
    SetPropertyByName(name, BoxObject(value));
}

void VXObjectBase::SetNumberPropertyByName(const char* name, double value) {
    SetPropertyByName(name, BoxDouble(value));
}

void VXObjectBase::SetStringPropertyByName(const char* name, const char* value) {
    SetPropertyByName(name, BoxCString(value));
}

void VXObjectBase::PutOwnProperty(uint32_t atom, twval value, uint8_t attributes) {
    if (!extensible) return;
    WriteBarrierValue(this, value);
    ObjectShape::Lookup found = shape->Find(atom);
    if (found.found && found.attributes == attributes) {
        slots[found.slot] = value;
        return;
    }
    // Attributes are part of the shape, so a changed byte needs a delete and an append. With a, b,
    // c in slots 0, 1, 2, a new byte for a leaves the order b, c, a.
    if (found.found) DeleteOwnPropertyByAtom(atom);
    AppendProperty(atom, value, attributes);
}

void VXObjectBase::PutPropertyByName(const char* name, twval value, uint8_t attributes) {
    PutOwnProperty(InternAtom(name), value, attributes);
}

void VXObjectBase::PutObjectPropertyByAtom(uint32_t atom, VXObjectBase* value, uint8_t attributes) {
    PutOwnProperty(atom, BoxObject(value), attributes);
}

void VXObjectBase::PutObjectPropertyByName(const char* name, VXObjectBase* value, uint8_t attributes) {
    PutOwnProperty(InternAtom(name), BoxObject(value), attributes);
}

// The slot index must be looked up before the shape drops the atom. An absent atom is ignored.
void VXObjectBase::DeleteOwnPropertyByAtom(uint32_t atom) {
    ObjectShape::Lookup found = shape->Find(atom);
    if (!found.found) return;
    shape = shape->RemoveProperty(atom);
    slotCount--;
    // Closes the gap so that later slots match the new shape. Deleting slot 1 of 4 sets slotCount
    // to 3, moves slots 2 and 3 down to 1 and 2, and clears slot 3.
    for (uint32_t i = static_cast<uint32_t>(found.slot); i < slotCount; i++) slots[i] = slots[i + 1];
    slots[slotCount] = twval{0};
}

void VXObjectBase::CopyOwnProperties(const VXObjectBase* source) {
    // Copy the atom list first: storing into this object may not disturb the source's shape, but the
    // list is a view of a cache that a later shape change rebuilds.
    std::vector<uint32_t> atoms = source->OwnAtoms();
    // Only values are carried over: a property new to this object gets the default attributes and
    // an existing one keeps its own. An accessor record is copied as a value, so both objects then
    // share it, and reading a lazy built-in makes it in the source.
    for (uint32_t atom : atoms) SetPropertyByAtom(atom, source->GetPropertyByAtom(atom));
}

const std::vector<uint32_t>& VXObjectBase::OwnAtoms() const { return shape->OwnAtoms(); }

// ---- native slot and type ----

// A function object that stands for a native value is no longer entered directly by calls.
static void ForgetDirectCall(VXObjectBase* o) {
    if (o->typeId == CScriptRef::StaticTypeId()) static_cast<CScriptRef*>(o)->directCall = kDirectCallUnknown;
}

void VXObjectBase::SetNativeLeaf(TracedGCBase* native) {
    twval v = BoxLeaf(native);
    WriteBarrierValue(this, v);
    nativeSlot = v;
    ForgetDirectCall(this);
}

// Unlike SetNativeLeaf this runs no write barrier, and Trace skips the pointer, so the caller has
// to keep the native object alive while it is in the slot.
void VXObjectBase::SetNativePointer(TaggedBase* native) {
    nativeSlot = BoxPtr(native);
    ForgetDirectCall(this);
}

void VXObjectBase::ClearNativeData() { nativeSlot = kUndefined; }

TaggedBase* NativeSlotObject(const twval& slot) {
    // Each pointer is cast back to the type it was boxed from: SetNativeLeaf boxes a TracedGCBase
    // and SetNativePointer a TaggedBase.
    if (ValueIsLeafTag(slot)) return static_cast<TracedGCBase*>(ValuePointer(slot));
    if (ValueIsPtr(slot)) return static_cast<TaggedBase*>(ValuePointer(slot));
    return nullptr;
}

uint16_t VXObjectBase::EffectiveTypeId() const {
    const TaggedBase* native = NativeSlotObject(nativeSlot);
    return native ? native->typeId : typeId;
}

bool VXObjectBase::IsOfType(uint16_t id) const { return TypeIdIsA(EffectiveTypeId(), id); }

const char* VXObjectBase::TypeName() const { return tw::TypeName(EffectiveTypeId()); }

CScriptRef* ObjectFunctionData(VXObjectBase* object) {
    uint16_t function = CScriptRef::StaticTypeId();
    // A native object in the slot decides alone: if it is not a function the answer is null, even
    // when the object itself is a function object.
    if (TaggedBase* native = NativeSlotObject(object->nativeSlot))
        return TypeIdIsA(native->typeId, function) ? static_cast<CScriptRef*>(native) : nullptr;
    return TypeIdIsA(object->typeId, function) ? static_cast<CScriptRef*>(object) : nullptr;
}

// ---- weak references ----

void VXObjectBase::AddWeakRef(CWeakRef* ref) {
    // The list grows by one entry per call and is not searched for duplicates, so a reference
    // added twice takes two entries and needs two removals.
    TW_REALLOC_PTR(&weakRefs, weakRefCount * sizeof(CWeakRef*), (weakRefCount + 1) * sizeof(CWeakRef*));
    weakRefs[weakRefCount++] = ref;
}

void VXObjectBase::RemoveWeakRef(CWeakRef* ref) {
    for (uint32_t i = 0; i < weakRefCount; i++) {
        if (weakRefs[i] != ref) continue;
        // The last entry fills the hole, so the order of the list is not kept. A reference that is
        // not in the list is ignored.
        weakRefs[i] = weakRefs[--weakRefCount];
        return;
    }
}

// ---- call-through ----

twval VXObjectBase::OpGet(uint32_t atom) { return ops->get(this, atom, BoxObject(this), nullptr); }
twval VXObjectBase::OpGetByName(const char* name) { return OpGet(InternAtom(name)); }
twval VXObjectBase::OpGetWithCache(uint32_t atom, PropertySlotCache* cache) {
    return ops->get(this, atom, BoxObject(this), cache);
}
twval VXObjectBase::OpGetFull(uint32_t atom, twval receiver, PropertySlotCache* cache) {
    return ops->get(this, atom, receiver, cache);
}
// The table's set takes the value before the atom, the reverse of the order in these methods.
bool VXObjectBase::OpSet(uint32_t atom, twval value) { return ops->set(this, value, atom, this, nullptr); }
bool VXObjectBase::OpSetByName(const char* name, twval value) { return OpSet(InternAtom(name), value); }
bool VXObjectBase::OpSetWithCache(uint32_t atom, twval value, PropertySlotCache* cache) {
    return ops->set(this, value, atom, this, cache);
}
bool VXObjectBase::OpSetFull(uint32_t atom, twval value, VXObjectBase* receiver, PropertySlotCache* cache) {
    return ops->set(this, value, atom, receiver, cache);
}
PropertyDescriptor VXObjectBase::OpGetOwnProperty(uint32_t atom) { return OpGetOwnPropertyWithCache(atom, nullptr); }
PropertyDescriptor VXObjectBase::OpGetOwnPropertyWithCache(uint32_t atom, PropertySlotCache* cache) {
    PropertyDescriptor out;
    ops->getOwnProperty(&out, this, atom, cache);
    return out;
}
PropertyDescriptor VXObjectBase::OpGetOwnPropertyByName(const char* name) {
    // Looks the name up without interning it, so probing for unknown names does not grow the atom
    // table. A name with no atom is reported absent without asking the object's table.
    std::optional<uint32_t> atom = LookupAtom(name);
    return atom ? OpGetOwnProperty(*atom) : PropertyDescriptor::Absent();
}
twval VXObjectBase::OpDelete(uint32_t atom) { return ops->deleteProperty(this, atom); }
twval VXObjectBase::OpDeleteByName(const char* name) { return OpDelete(InternAtom(name)); }
bool VXObjectBase::OpDefineOwnProperty(uint32_t atom, twval value, uint8_t attributes) {
    return ops->defineOwnProperty(this, atom, PropertyDescriptor::Data(value, attributes));
}
bool VXObjectBase::OpDefineOwnPropertyByName(const char* name, twval value, uint8_t attributes) {
    return OpDefineOwnProperty(InternAtom(name), value, attributes);
}
bool VXObjectBase::OpSetPrototypeOf(twval proto) { return ops->setPrototypeOf(this, proto); }
twval VXObjectBase::OpGetPrototypeOf() { return ops->getPrototypeOf(this); }
void VXObjectBase::OpOwnPropertyKeys(std::vector<twval>& keys) { ops->ownPropertyKeys(this, keys); }
bool VXObjectBase::OpHasProperty(uint32_t atom) { return ops->hasProperty(this, atom); }
bool VXObjectBase::OpHasPropertyByName(const char* name) { return OpHasProperty(InternAtom(name)); }
bool VXObjectBase::OpIsExtensible() { return ops->isExtensible(this); }
bool VXObjectBase::OpPreventExtensions() { return ops->preventExtensions(this); }

// Checks neither extensibility nor cycles. OrdinarySetPrototypeOf does both first; other callers
// must make sure themselves that the chain ends, since lookups follow it until it does.
void VXObjectBase::SetPrototypeRaw(twval proto) {
    WriteBarrierValue(this, proto);
    prototype = proto;
}

VXObjectBase* OrdinaryObjectCreate() {
    VXObjectBase* o = VXObjectBase::Create(&kOrdinaryObjectOps);
    if (gIntrinsics.objectPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.objectPrototype));
    return o;
}

}  // namespace tw
