// The GPU module: the fixed-function state, the sampler stages and the state records, 98 names.
#include "modules/ModuleInits.h"
#include "render/GpuStateBuiltins.h"

namespace tw {

void GpuStateModuleInit() {
    DefineGpuStateBuiltins();
    DefineSamplerStageBuiltins();
    DefineGpuStateRecordBuiltins();
}

}  // namespace tw
