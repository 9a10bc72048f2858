// The Array built-in: the Array object table, the Array constructor and %Array.prototype%.
#pragma once

#include "twvm/Value.h"

namespace tw {

// True for script arrays: bare array values and the objects that are or wrap one.
bool JS_IsArray(const twval& value);

}  // namespace tw
