/*
 * Unlinks a weak reference from its target's list on destruction or retargeting, so no stale entry
 * stays behind.
 */
#include "twvm/WeakRef.h"

namespace tw {

CWeakRef::CWeakRef(const ObjectOps* table) : TaggedInherit(table) {}

CWeakRef::~CWeakRef() {
    if (target) target->RemoveWeakRef(this);
}

void CWeakRef::SetTarget(VXObjectBase* newTarget) {
    if (target && target != newTarget) target->RemoveWeakRef(this);
    target = newTarget;
}

}  // namespace tw
