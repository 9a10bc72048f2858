/*
 * Provides two registration functions with empty bodies; calling them changes nothing.
 */
#include "modules/GraphicsModule.h"

namespace tw {

void DefineBackgroundProperties() {}
void DefineDrawStateBuiltins() {}

}  // namespace tw
