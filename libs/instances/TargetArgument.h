// The "obj" argument of the instance and collision built-ins: an object, an instance, an object
// index, an instance id or a special target, taken as the target number the queries use.
#pragma once

#include <cstdint>

#include "instances/Instance.h"
#include "twvm/Registration.h"

namespace tw {

struct TargetArg {
    int32_t id;
};

template <>
struct ArgumentConverter<TargetArg> {
    static TargetArg Convert(const twval& v) { return TargetArg{ValueToInstanceId(v)}; }
};

}  // namespace tw
