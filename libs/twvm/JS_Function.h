// The Function constructor, Function.prototype and the functions that bind makes.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Creates Function.prototype and Function and puts Function on the global object.
void FunctionInit();
// Links Function.prototype to Object.prototype and defines its members; runs after the Object init.
void FunctionPrototypeInit();

// The code entry of Function: source text is never compiled here, so it throws a string.
twval F_Function(twval self, twval callee, int32_t argc, twval* argv);
// instanceof through the "prototype" property read with [[Get]].
bool OrdinaryHasInstance(const twval& c, const twval& v);

twval F_FunctionPrototypeToString(twval self, twval callee, int32_t argc, twval* argv);
twval F_FunctionPrototypeApply(twval self, twval callee, int32_t argc, twval* argv);
twval F_FunctionPrototypeCall(twval self, twval callee, int32_t argc, twval* argv);
twval F_FunctionPrototypeBind(twval self, twval callee, int32_t argc, twval* argv);
twval F_FunctionPrototypeHasInstance(twval self, twval callee, int32_t argc, twval* argv);

// Entries of a bound function with fixed arguments.
twval BoundFunctionCall(twval self, twval callee, int32_t argc, twval* argv);
twval BoundFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv);

}  // namespace tw
