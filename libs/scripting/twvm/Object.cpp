/*
 * Resolves the type a script object shows to type tests, letting a native object in its slot
 * override its own.
 */
#include "twvm/Object.h"

namespace tw {

TaggedBase* NativeSlotObject(const twval& slot) {
    // The tag fixes the static type the cast must start from.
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

}  // namespace tw
