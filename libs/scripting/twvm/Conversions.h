// The language's type conversions.
#pragma once

#include "twvm/Value.h"

namespace tw {

// ReferenceError "Variable is undefined" for unset.
bool JS_ToBoolean(const twval& v);

}  // namespace tw
