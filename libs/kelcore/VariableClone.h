// Deep copies of script values, down to a depth limit.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

constexpr int32_t kDefaultCloneDepth = 12;

// Structs (and every object that is neither a function nor an array) become new plain structs,
// arrays new arrays and functions new function objects, `maxDepth` levels down (0 or less copies
// nothing); below that the values are shared with the source. Other values come back as they are.
// A source copied before is shared again; an object is recorded only once its copy is complete, so
// a cycle is copied again each time round until the depth runs out. A function bound to the struct
// whose properties are being copied is rebound to that struct's copy, at any depth. Getters and
// proxy traps run as the properties are read; an error they raise drops the partial copy.
//
// The walk keeps its own stack, so a deep source costs heap, not native stack.
twval CloneValue(twval value, int32_t maxDepth);

}  // namespace tw
