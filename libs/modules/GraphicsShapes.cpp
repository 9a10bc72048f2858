#include "modules/GraphicsModule.h"

namespace tw {

void DefineShapeBuiltins() {}

}  // namespace tw
