// The skeleton module: registers the skeleton built-ins (SkeletonBuiltins.cpp).
#include "modules/ModuleInits.h"

namespace tw {

void DefineSkeletonBuiltins();

void SkeletonModuleInit() { DefineSkeletonBuiltins(); }

}  // namespace tw
