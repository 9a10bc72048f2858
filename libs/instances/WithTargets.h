// What a `with` statement visits when its target names instances: the VM asks through the
// collector that InstallWithTargetCollector registers.
#pragma once

#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// An object resource: the wrappers of its recursive instance list, in list order. Any other script
// object: false (the VM visits the object itself). Otherwise the value as an instance id: all (-3)
// gives the instances of every object present in the current room, object by object in the room's
// object map order; an instance id the instance when the id table holds it; anything else nothing.
bool CollectWithTargets(twval target, std::vector<VXObjectBase*>& out);
void InstallWithTargetCollector();

}  // namespace tw
