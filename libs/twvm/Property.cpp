/*
 * Works out on demand whether a descriptor holds a plain value or an accessor; the Has queries
 * resolve the kind first and then answer from its bits.
 */
#include "twvm/Property.h"

#include "twvm/Accessor.h"
#include "twvm/Object.h"

namespace tw {

VXAccessor* DescriptorAccessor(const twval& value) {
    if (ValueIsLeafTag(value)) {
        auto* leaf = static_cast<TracedGCBase*>(ValuePointer(value));
        return leaf && leaf->typeId == VXAccessor::StaticTypeId() ? static_cast<VXAccessor*>(leaf) : nullptr;
    }
    // An object stands for the accessor in its native slot, hence the second pass on that slot.
    if (VXObjectBase* o = ValueToObjectOrNull(value)) return DescriptorAccessor(o->nativeSlot);
    return nullptr;
}

void PropertyDescriptor::ResolveKind() {
    // Later calls keep the first answer, so `kind` must be zeroed if `value` changes.
    if (kind & kDescResolved) return;
    if (VXAccessor* accessor = DescriptorAccessor(value)) {
        if (accessor->HasSetter()) kind |= kDescHasSet;
        if (accessor->HasGetter()) kind |= kDescHasGet;
    } else {
        kind |= kDescHasValue;
    }
    kind |= kDescResolved;
}

bool PropertyDescriptor::HasGetter() {
    ResolveKind();
    return !absent && (kind & kDescHasGet);
}

bool PropertyDescriptor::HasSetter() {
    ResolveKind();
    return !absent && (kind & kDescHasSet);
}

bool PropertyDescriptor::HasValue() {
    ResolveKind();
    return !absent && (kind & kDescHasValue);
}

}  // namespace tw
