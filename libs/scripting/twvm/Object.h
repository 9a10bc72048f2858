// The script object. Only the parts that values and the type registry rely on live here so far:
// the native slot through which a script object stands for a native object.
#pragma once

#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase : public TaggedInherit<VXObjectBase, TracedGCBase, kTracedObject> {
public:
    static constexpr const char* kTypeName = "Object";

    VXObjectBase() : TaggedInherit(kTracedObject) {}
    void Trace() override {}

    // The type that type tests see: that of the native object in the native slot, if any.
    uint16_t EffectiveTypeId() const;
    bool IsOfType(uint16_t id) const;
    const char* TypeName() const;

    // A native object this script object stands for: a 0x7ffd (traced) or 0x7ffa (untraced)
    // pointer; an untraced pointer designates a TaggedBase.
    twval nativeSlot = kUndefined;
};

// The tagged object behind a native-slot value, or null when the slot holds no pointer.
TaggedBase* NativeSlotObject(const twval& slot);

}  // namespace tw
