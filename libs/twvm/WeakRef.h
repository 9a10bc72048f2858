// A script object that points at another without keeping it alive; the target's finalisation clears it.
#pragma once

#include "twvm/Object.h"

namespace tw {

class CWeakRef : public TaggedInherit<CWeakRef, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "WeakRef";

    explicit CWeakRef(const ObjectOps* ops = &kOrdinaryObjectOps);
    ~CWeakRef() override;

    // Leaves the old target's list; entering the new target's list is the creator's job (AddWeakRef).
    void SetTarget(VXObjectBase* target);
    void ClearTarget() { target = nullptr; }
    bool IsAlive() const { return target != nullptr; }

    VXObjectBase* target = nullptr;  // not traced
};

}  // namespace tw
