// The walk over the instances a target names, used by every instance query. It yields instances in
// every state (callers skip those that are not active) and stays valid while the lists it reads
// grow or shrink: it reads them by position, and entries appended after the walk began are not
// visited by its first phase.
//
// Targets: -1 self and -2 other (once, when the value is an instance); -3 the current room's
// active list; an object index: the object's recursive list, then ChangedInstances and
// ActivationPending entries of exactly that object; an instance id: that instance in any state;
// anything else nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instances/Objects.h"
#include "twvm/Value.h"

namespace tw {

class InstanceIterator {
public:
    InstanceIterator(int32_t target, twval self, twval other);

    // The instance at the position, or null when the walk has ended.
    CInstance* Current();
    void Next();

private:
    enum Phase : uint8_t { kObjectList, kChanged, kActivation, kList, kOnce, kDone };

    const InstanceList* ListOfPhase() const;

    int32_t target_;
    Phase phase_ = kDone;
    size_t position_ = 0;
    size_t end_ = 0;  // entries of the first list when the walk began
    CObjectTW* object_ = nullptr;
    CInstance* single_ = nullptr;
};

}  // namespace tw
