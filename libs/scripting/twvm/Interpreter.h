// The bytecode interpreter's entry point.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

struct FunctionRecord;

twval ExecuteBytecode(FunctionRecord* record, twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
