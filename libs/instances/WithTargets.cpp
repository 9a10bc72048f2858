/*
 * Turns a `with` target into the wrappers to visit, appended to `out`. The tests narrow step by
 * step: object resource, other script object, then number; a number is answered from the room's
 * object map or the id table.
 */
#include "instances/WithTargets.h"

#include "base/Hash.h"
#include "instances/Instance.h"
#include "instances/RoomInterface.h"
#include "twvm/WithIterator.h"

namespace tw {

bool CollectWithTargets(twval target, std::vector<VXObjectBase*>& out) {
    if (CObjectTW* object = ValueAs<CObjectTW>(target)) {
        for (CInstance* instance : object->GetInstancesRecursive()) out.push_back(instance->GetWrapper());
        return true;
    }
    if (ValueToObjectOrNull(target)) return false;
    const int32_t id = ValueToInstanceId(target);
    if (id == kTargetAll) {
        const IdHashMap* objects = CurrentRoomObjects();
        for (int32_t i = 0; objects && i < objects->Capacity(); ++i) {
            if (objects->SlotAt(i).hash == 0) continue;
            // Own instances only: with the recursive lists, an instance would be added again for
            // each ancestor object also in the map.
            if (CObjectTW* object = FindObjectByIndex(static_cast<int32_t>(objects->SlotAt(i).key)))
                for (CInstance* instance : object->GetInstances()) out.push_back(instance->GetWrapper());
        }
    } else if (IsInstanceId(id)) {
        if (CInstance* instance = GetInstanceIdMap().Find(id)) out.push_back(instance->GetWrapper());
    }
    return true;
}

void InstallWithTargetCollector() { SetWithTargetCollector(CollectWithTargets); }

}  // namespace tw
