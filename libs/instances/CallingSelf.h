// Who called a built-in. Scripts call built-ins as plain functions, whose this value is the global
// object; the caller is then the nearest script activation whose this value is an object other than
// the global scope (an arrow function or a plain helper called from an event has none of its own, so
// the event's instance stays the caller). A this value given explicitly (`.call(inst, ...)`) is kept.
#pragma once

#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

twval CallingSelf(twval self);
SelfArg CallingSelf(SelfArg self);

}  // namespace tw
