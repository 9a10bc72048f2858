// The module inits of the WebGPU script API and of the compute classes.
#pragma once

namespace tw {

// Defines the enum-type names, the GPU object, the 21 GPU prototypes and the flag constants.
void WebGPUModuleInit();
// Defines ComputeBuffer, ShaderUniform and ComputeShader.
void ComputeModuleInit();

}  // namespace tw
