#include "collision/RTree.h"

namespace tw {

// The room's tree is compiled once here; other instantiations (the tests') stay in their users.
template class RTree<CInstance*, int, float, 6, 2>;

}  // namespace tw
