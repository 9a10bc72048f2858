// The Number built-in: the constructor, its constants and static functions, and Number.prototype.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Makes Number.prototype and the Number constructor and defines "Number" on the global object.
void NumberInit();

// A new Number object holding the value (what ToObject makes of a number).
VXObjectBase* NumberObjectCreate(const twval& value);

// Number called as a function: +0 without an argument, else the argument converted to a number
// (a BigInt becomes an int32 value).
twval NumberCall(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
