/*
 * Turns a target into a walk of one or more phases. The constructor picks the first phase, Current
 * skips finished phases until it has an instance, and Next only steps the position. An object
 * index goes through its recursive list, ChangedInstances and ActivationPending in turn; the other
 * targets have one phase. Current does not advance by itself, so a loop must call Next or it gets
 * the same instance again.
 */
#include "instances/InstanceIterator.h"

#include "instances/Instance.h"
#include "instances/RoomInterface.h"
#include "twvm/Errors.h"

namespace tw {

InstanceIterator::InstanceIterator(int32_t target, twval self, twval other) : target_(target) {
    if (target == kTargetSelf || target == kTargetOther) {
        // A self or other that is not an instance gives an empty walk, not an error.
        single_ = ValueAsInstance(target == kTargetSelf ? self : other);
        phase_ = single_ ? kOnce : kDone;
    } else if (target == kTargetAll) {
        if (const InstanceList* list = CurrentActiveInstances()) {
            phase_ = kList;
            end_ = list->size();
        }
    } else if (IsObjectIndex(target)) {
        object_ = FindObjectByIndex(target);
        if (object_) {
            phase_ = kObjectList;
            end_ = object_->recursiveInstances.size();
        }
    } else if (IsInstanceId(target)) {
        single_ = GetInstanceIdMap().Find(target);
        phase_ = single_ ? kOnce : kDone;
    }
}

const InstanceList* InstanceIterator::ListOfPhase() const {
    switch (phase_) {
        case kObjectList:
            return &object_->recursiveInstances;
        case kChanged:
            return &ChangedInstances;
        case kActivation:
            return &ActivationPending;
        case kList:
            return CurrentActiveInstances();
        default:
            return nullptr;
    }
}

CInstance* InstanceIterator::Current() {
    for (;;) {
        switch (phase_) {
            case kDone:
                return nullptr;
            case kOnce:
                return single_;
            case kObjectList:
            case kList: {
                const InstanceList* list = ListOfPhase();
                // Entries removed meanwhile shorten the walk; entries added are not visited.
                const size_t limit = list ? std::min(end_, list->size()) : 0;
                if (position_ < limit) return (*list)[position_];
                if (phase_ == kList) {
                    phase_ = kDone;
                } else {
                    phase_ = kChanged;
                    position_ = 0;
                }
                break;
            }
            case kChanged:
            case kActivation: {
                const InstanceList& list = *ListOfPhase();
                // Here the present length is the limit, so entries appended while this phase runs
                // are still visited.
                while (position_ < list.size()) {
                    CInstance* instance = list[position_];
                    if (!instance || !TypeIdIsA(instance->typeId, CInstance::StaticTypeId()))
                        RaiseScriptError(kTypeError, "type error");
                    if (instance->objectIndex == target_) return instance;
                    ++position_;
                }
                phase_ = phase_ == kChanged ? kActivation : kDone;
                position_ = 0;
                break;
            }
        }
    }
}

void InstanceIterator::Next() {
    if (phase_ == kOnce) {
        phase_ = kDone;
        return;
    }
    // The position may pass the end here; the next Current sees that and changes phase.
    if (phase_ != kDone) ++position_;
}

}  // namespace tw
