#include "modules/GraphicsModule.h"

namespace tw {

void DefineSpriteDrawBuiltins() {}

}  // namespace tw
