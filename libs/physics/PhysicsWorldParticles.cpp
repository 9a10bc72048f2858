#include "physics/PhysicsWorld.h"

namespace tw {}  // namespace tw
