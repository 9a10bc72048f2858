#include "modules/Modules.h"

#include "modules/FileModule.h"
#include "modules/Vexa_Compatibility_Kel_Core.h"

namespace tw {

void RegisterAllModules() {
    CompatibilityCoreModuleInit();
    FileModuleInit();
}

}  // namespace tw
