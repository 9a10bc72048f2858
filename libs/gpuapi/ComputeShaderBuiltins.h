// The members of the compute classes' prototypes, defined by the compute module's registration.
#pragma once

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// ComputeBuffer.cpp's script side: ComputeBufferBuiltins.cpp.
void DefineComputeBufferMembers(VXObjectBase* prototype);
twval ComputeBufferConstruct(twval self, twval newTarget, int32_t argc, twval* argv);
// ShaderUniform's getters and ComputeShader's members: ComputeShaderBuiltins.cpp.
void DefineShaderUniformMembers(VXObjectBase* prototype);
void DefineComputeShaderMembers(VXObjectBase* prototype);
twval ComputeShaderConstruct(twval self, twval newTarget, int32_t argc, twval* argv);

}  // namespace tw
