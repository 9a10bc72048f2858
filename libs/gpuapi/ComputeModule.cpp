// The compute module: ComputeBuffer, ShaderUniform and ComputeShader with their prototypes, and the
// empty "ShaderUniformType" object.
#include "gpuapi/ComputeBuffer.h"
#include "gpuapi/ComputeShader.h"
#include "gpuapi/ComputeShaderBuiltins.h"
#include "gpuapi/GpuApiModule.h"
#include "twvm/Heap.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Registered as the plain-call handler of both constructors, so calling either class without new
// throws.
twval ComputeClassCall(twval, twval, int32_t, twval*) {
    ThrowScriptValue(BoxCString("cannot call class as a function"));
}

VXObjectBase* ComputePrototype(const char* name) {
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", name, kAttrRegistration);
    // The prototypes are kept in static C++ pointers for the whole run, so they are rooted to stay
    // alive even when no script object refers to them.
    GCAddPermanentRoot(prototype);
    return prototype;
}

}  // namespace

void ComputeModuleInit() {
    ComputeBuffer::StaticTypeId();
    ShaderUniform::StaticTypeId();
    ComputeShader::StaticTypeId();

    FindOrMakeHiddenPrototype("Object", "ShaderUniformType", kAttrRegistration);

    // Must be set before the first instance is wrapped, since CreateWrapper reads this pointer.
    ComputeBuffer::prototype = ComputePrototype("[[ComputeBuffer]]");
    DefineComputeBufferMembers(ComputeBuffer::prototype);
    DefineConstructor("[[ComputeBuffer]]", ComputeClassCall, ComputeBufferConstruct, 1, "ComputeBuffer",
                      kAttrRegistration);

    // Gets members but no constructor here: uniform objects are created natively by
    // ComputeShader's AddUniform and GetUniform.
    ShaderUniform::prototype = ComputePrototype("[[ShaderUniform]]");
    DefineShaderUniformMembers(ShaderUniform::prototype);

    ComputeShader::prototype = ComputePrototype("[[ComputeShader]]");
    DefineComputeShaderMembers(ComputeShader::prototype);
    DefineConstructor("[[ComputeShader]]", ComputeClassCall, ComputeShaderConstruct, 1, "ComputeShader",
                      kAttrRegistration);
}

}  // namespace tw
