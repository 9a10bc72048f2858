// Generators and async functions: generator objects and their state records, the call entry of
// generator functions, the intrinsics the compiled bodies use, and %GeneratorPrototype%.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

twval GeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv);
twval AsyncGeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv);

// The generator intrinsics, defined on the global object.
void RegisterGeneratorIntrinsics(VXObjectBase* global);

}  // namespace tw
