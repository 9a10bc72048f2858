// The physics system's component records, handlers, writers and room hooks, registered once when
// the physics module's built-ins are.
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsComponents.h"

namespace tw {

void RegisterPhysicsComponents() { PhysicsSystemInit(); }

}  // namespace tw
