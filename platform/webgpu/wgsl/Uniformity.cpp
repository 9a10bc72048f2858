#include "wgsl/Front.h"

namespace tw::wgsl {

void AnalyseUniformity(Program&) {}

}  // namespace tw::wgsl
