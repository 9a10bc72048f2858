// Placeholder until the executor runs compute stages.
#include "webgpu/ComputeStage.h"

namespace tw::gpu {

std::shared_ptr<void> MakeComputeProgram(std::shared_ptr<const wgsl::Program>, const wgsl::EntryPoint&,
                                         const std::string&, ComputeProgram&, std::string& error,
                                         const WGPUConstantEntry*, size_t) {
    error = "compute stages are not available yet";
    return nullptr;
}

}  // namespace tw::gpu
