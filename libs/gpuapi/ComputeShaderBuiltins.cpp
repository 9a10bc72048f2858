// The script side of ShaderUniform (read-only properties) and ComputeShader (the constructor, the
// uniform setters, dispatch and destroy).
#include "gpuapi/ComputeShaderBuiltins.h"

#include <string>
#include <vector>

#include "gpuapi/ComputeShader.h"
#include "gpuapi/GpuObjects.h"
#include "kelcore/ScriptArguments.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Lets scripts construct compute shaders, fill in their uniforms and dispatch them. Thin wrappers
// take arguments already converted from script values, cast self to its native class and pass the
// call on to ComputeShader, which holds the state. A script constructs the shader, registers
// uniforms with __addUniform, sets their values and then calls dispatch, which works with the
// values set so far. The two Define functions at the end attach the wrappers to the prototypes. A
// call without a self object goes through the cast as undefined, so a null pointer is not boxed.
ComputeShader* ComputeShaderSelf(SelfArg self) {
    return CastNative<ComputeShader>(self.object ? BoxObject(self.object) : kUndefined);
}

ShaderUniform* ShaderUniformSelf(SelfArg self) {
    return CastNative<ShaderUniform>(self.object ? BoxObject(self.object) : kUndefined);
}

twval Impl_GET_name(SelfArg self) { return BoxStdString(std::string(ShaderUniformSelf(self)->name)); }
int32_t Impl_GET_group(SelfArg self) { return ShaderUniformSelf(self)->group; }
int32_t Impl_GET_binding(SelfArg self) { return ShaderUniformSelf(self)->binding; }
int64_t Impl_GET_size(SelfArg self) { return ShaderUniformSelf(self)->size; }
int64_t Impl_GET_offset(SelfArg self) { return ShaderUniformSelf(self)->offset; }
int32_t Impl_GET_type(SelfArg self) { return ShaderUniformSelf(self)->type; }
int32_t Impl_GET_subtype(SelfArg self) { return ShaderUniformSelf(self)->subtype; }

// Gathers the constants into name and number pairs, in the order the object lists its keys, then
// hands everything to CreateComputeShader. With main left out and constants {size: 8}, the entry
// point is "main" and the list holds the one pair ("size", 8.0).
VXObjectBase* Impl_ComputeShader_constructor(const char* codeText, Optional<const char*> main,
                                             Optional<twval> constants) {
    // Copied first: reading the constants may run script code, after which converted texts may be gone.
    const std::string code = codeText;
    // Only a missing argument selects "main"; a text that is given is used unchanged, even an
    // empty one.
    const std::string entryPoint = main.present ? main.value : "main";
    ComputeShader::Constants entries;
    if (constants.present) {
        VXObjectBase* object = ExpectObject(constants.value, "expected object");
        std::vector<twval> keys;
        object->OpOwnPropertyKeys(keys);
        for (const twval& key : keys) {
            VXString* text = ValueToStringLeaf(key);
            if (!text) continue;  // symbols name no pipeline constant
            // The key's text is copied before the value is read, because OpGet can run a script
            // getter and the text may not outlive that.
            std::string name(text->Text());
            // Each value is read and converted before the next key is looked at, so script code
            // run by getters takes effect in key order.
            entries.emplace_back(name, ArgToReal(object->OpGet(InternAtom(name.c_str()))));
        }
    }
    // The pointers passed here belong to the local strings, which live until the call returns.
    return CreateComputeShader(code.c_str(), entryPoint.c_str(), entries);
}

// Answers without looking at self, so it reads true on the prototype itself and stays true after
// destroy.
bool Impl_GET_isCompiled(SelfArg) { return true; }

void Impl_addUniform(SelfArg self, twval descriptor) { ComputeShaderSelf(self)->AddUniform(descriptor); }

// A name that is not registered still gives the script an object, a detached uniform, so the
// result is not a way to test whether a uniform exists.
VXObjectBase* Impl_getUniform(SelfArg self, const char* name) {
    return ComputeShaderSelf(self)->GetUniform(name)->GetWrapper();
}

// Script numbers are doubles and lose precision here: 0.1 is stored as the nearest float, about
// 0.100000001.
void Impl_setFloat(SelfArg self, twval uniform, double value) {
    ComputeShaderSelf(self)->SetFloat(uniform, static_cast<float>(value));
}
void Impl_setInt(SelfArg self, twval uniform, int32_t value) { ComputeShaderSelf(self)->SetInt(uniform, value); }
// The last argument picks the element type: true stores floats, while setIntArray passes false to
// store integers through the same method.
void Impl_setFloatArray(SelfArg self, twval uniform, ArrayArgument array) {
    ComputeShaderSelf(self)->SetArray(uniform, array.array, true);
}
void Impl_setIntArray(SelfArg self, twval uniform, ArrayArgument array) {
    ComputeShaderSelf(self)->SetArray(uniform, array.array, false);
}
// Here the buffer is an integer, whereas setBuffer takes a script value for it. The closing flag
// again chooses between floats and integers.
void Impl_setFloatBuffer(SelfArg self, twval uniform, int32_t buffer, int32_t offset, int32_t count) {
    ComputeShaderSelf(self)->SetFromBinaryBuffer(uniform, buffer, offset, count, true);
}
void Impl_setIntBuffer(SelfArg self, twval uniform, int32_t buffer, int32_t offset, int32_t count) {
    ComputeShaderSelf(self)->SetFromBinaryBuffer(uniform, buffer, offset, count, false);
}
void Impl_setBuffer(SelfArg self, twval uniform, twval buffer) { ComputeShaderSelf(self)->SetBuffer(uniform, buffer); }
void Impl_setTexture(SelfArg self, twval uniform, twval texture) {
    ComputeShaderSelf(self)->SetTexture(uniform, texture);
}
// Left-out counts become 1, not 0, so dispatch(8) runs 8 × 1 × 1 = 8 workgroups and dispatch(8, 4)
// runs 32.
void Impl_dispatch(SelfArg self, int32_t x, Optional<int32_t> y, Optional<int32_t> z) {
    ComputeShaderSelf(self)->Dispatch(x, y.Or(1), z.Or(1));
}
// Kept for scripts that call it; indirect dispatch through a compute shader does nothing.
void Impl_dispatchIndirect(SelfArg, twval, int64_t) {}
void Impl_ComputeShader_destroy(SelfArg self) { ComputeShaderSelf(self)->Destroy(); }

// Defines one read-only property: the null after the getter means there is no setter. Name is the
// getter function's own name and Property the name scripts read, such as "GET_size" and "size".
// Both are template arguments because Builtin needs the function and its name at compile time.
template <auto Getter, NameLiteral Name, NameLiteral Property>
void DefineComputeGetter(VXObjectBase* prototype) {
    DefineAccessorProperty(prototype, InternAtom(Property.text), Builtin<Getter, Name>, nullptr, Property.text,
                           kAttrRegistration);
}

}  // namespace

// Adapts the typed constructor to the raw argc and argv form. The texts after "constructor" name
// its parameters and must stay in the order the function declares them.
twval ComputeShaderConstruct(twval self, twval newTarget, int32_t argc, twval* argv) {
    return Builtin<Impl_ComputeShader_constructor, "constructor", "code", "main", "constants">(self, newTarget, argc,
                                                                                               argv);
}

void DefineShaderUniformMembers(VXObjectBase* prototype) {
    DefineComputeGetter<Impl_GET_name, "GET_name", "name">(prototype);
    DefineComputeGetter<Impl_GET_group, "GET_group", "group">(prototype);
    DefineComputeGetter<Impl_GET_binding, "GET_binding", "binding">(prototype);
    DefineComputeGetter<Impl_GET_size, "GET_size", "size">(prototype);
    DefineComputeGetter<Impl_GET_offset, "GET_offset", "offset">(prototype);
    DefineComputeGetter<Impl_GET_type, "GET_type", "type">(prototype);
    DefineComputeGetter<Impl_GET_subtype, "GET_subtype", "subtype">(prototype);
}

void DefineComputeShaderMembers(VXObjectBase* prototype) {
    DefineComputeGetter<Impl_GET_isCompiled, "GET_isCompiled", "isCompiled">(prototype);
    // The length given here is the argument count reported for the function, not a limit: dispatch
    // reports 1 although it also accepts y and z.
    auto on = [prototype](int32_t length) { return BuiltinOptions{.object = prototype, .length = length}; };
    DefineBuiltin<Impl_addUniform, "__addUniform", "descriptor">(on(1));
    DefineBuiltin<Impl_getUniform, "getUniform", "name">(on(1));
    DefineBuiltin<Impl_setFloat, "setFloat", "uniform", "value">(on(2));
    DefineBuiltin<Impl_setFloatArray, "setFloatArray", "uniform", "array">(on(2));
    DefineBuiltin<Impl_setFloatBuffer, "setFloatBuffer", "uniform", "buffer", "offset", "count">(on(4));
    DefineBuiltin<Impl_setInt, "setInt", "uniform", "value">(on(2));
    DefineBuiltin<Impl_setIntArray, "setIntArray", "uniform", "array">(on(2));
    DefineBuiltin<Impl_setIntBuffer, "setIntBuffer", "uniform", "buffer", "offset", "count">(on(4));
    DefineBuiltin<Impl_setBuffer, "setBuffer", "uniform", "buffer">(on(2));
    DefineBuiltin<Impl_setTexture, "setTexture", "uniform", "texture">(on(2));
    DefineBuiltin<Impl_dispatch, "dispatch", "x", "y", "z">(on(1));
    DefineBuiltin<Impl_dispatchIndirect, "dispatchIndirect", "buffer", "offset">(on(2));
    DefineBuiltin<Impl_ComputeShader_destroy, "destroy">(on(0));
}

}  // namespace tw
