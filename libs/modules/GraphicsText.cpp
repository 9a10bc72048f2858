// The graphics built-ins that draw text.
#include "modules/GraphicsModule.h"

namespace tw {

void DefineDrawHighscore() {}

}  // namespace tw
