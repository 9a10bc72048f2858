// The intrinsics behind `with (target) { ... }`: the body runs once per object that the target
// names, with that object as self.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// The instance system names the objects of an object resource or an instance id. Returns false
// when the target is neither (the VM then takes an object target as itself).
using WithTargetCollector = bool (*)(twval target, std::vector<VXObjectBase*>& out);
void SetWithTargetCollector(WithTargetCollector collector);

twval WithIteratorStart(twval self, twval callee, int32_t argc, twval* argv);
twval WithIteratorGetNext(twval self, twval callee, int32_t argc, twval* argv);
twval WithIteratorDelete(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
