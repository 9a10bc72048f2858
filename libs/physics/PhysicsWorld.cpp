#include "physics/PhysicsWorld.h"

namespace tw {

// Filled in with the world; the declarations above are the contract the particle and built-in
// files are written against.

}  // namespace tw
