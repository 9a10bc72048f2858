#include "physics/PhysicsContacts.h"

namespace tw {

void ContactRecord::AddManifold(const b2Manifold&, const b2WorldManifold&) {}
int32_t ContactRecord::PointCount() const { return 0; }

}  // namespace tw
