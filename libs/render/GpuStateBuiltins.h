// The GPU state built-ins, registered by GpuStateModuleInit family by family in this order: blending,
// depth, alpha test, culling, colour mask, fog, stencil, draw depth and scissor; the sampler stages;
// the whole-state records (push, pop, get and set as a ds_map).
#pragma once

namespace tw {

void DefineGpuStateBuiltins();
void DefineSamplerStageBuiltins();
void DefineGpuStateRecordBuiltins();

}  // namespace tw
