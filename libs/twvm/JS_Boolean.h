// The Boolean built-in: the constructor and Boolean.prototype.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Makes Boolean.prototype and the Boolean constructor and defines "Boolean" on the global object.
void BooleanInit();

// The construct hook's object: a new Boolean object holding ToBoolean of argument 0.
VXObjectBase* BooleanObjectCreate(int32_t argc, const twval* argv);

}  // namespace tw
