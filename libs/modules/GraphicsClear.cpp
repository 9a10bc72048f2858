/*
 * Provides three registration functions with empty bodies, so calling them registers nothing.
 */
#include "modules/GraphicsModule.h"

namespace tw {

void DefinePixelAndHighscoreBuiltins() {}
void DefineLightBuiltins() {}
void DefineClearBuiltins() {}

}  // namespace tw
