#include "modules/Modules.h"

#include "modules/Vexa_Compatibility_Kel_Core.h"

namespace tw {

void RegisterAllModules() { CompatibilityCoreModuleInit(); }

}  // namespace tw
