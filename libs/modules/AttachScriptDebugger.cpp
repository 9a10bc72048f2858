#include "modules/ModuleInits.h"

namespace tw {

void AttachScriptDebugger() {}

}  // namespace tw
