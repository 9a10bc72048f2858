// Shader built-ins: selecting a shader resource for the following draws (and going back to the
// default shader), its name, uniform handles and sampler indices, queued uniform values (floats,
// integers, the world matrix, arrays and floats out of a binary buffer) and the corner ids that the
// quad emitters write into vertex colours.
#include <bit>
#include <cstring>
#include <vector>

#include "base/buffer/IBuffer.h"
#include "data/BufferTable.h"
#include "render/Batch.h"
#include "render/GraphicsModule.h"
#include "render/RenderState.h"
#include "render/ShaderProgram.h"
#include "render/ShaderResource.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A type of its own for a shader argument makes the registration pick the converter below, where a
// plain int32_t parameter would be converted as an ordinary number. It carries just the index;
// whether a shader exists there is tested later by RequireShader.
struct ShaderRef {
    int32_t index;
};
struct ArrayArg {
    VXArray* array;
};

}  // namespace

// The specialisations stand outside the unnamed namespace because C++ wants them in a namespace
// that encloses the primary template.
template <>
struct ArgumentConverter<ShaderRef> {
    static ShaderRef Convert(const twval& v) { return ShaderRef{ShaderIndexFromValue(v)}; }
};
template <>
struct ArgumentConverter<ArrayArg> {
    // A value that is no array is rejected during conversion, before the built-in's body runs, so
    // the functions taking an ArrayArg use the pointer without a null test.
    static ArrayArg Convert(const twval& v) {
        VXArray* array = ScriptArrayOf(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return ArrayArg{array};
    }
};

namespace {

// The shader of the argument, or the built-in's "<name>() expected a Shader resource type".
CShaderTW* RequireShader(const char* builtin, ShaderRef ref) {
    // Callers dereference the result straight away, relying on the raise below not to return.
    CShaderTW* shader = GetShader(ref.index);
    if (!shader) RaiseErrorF("%s() expected a Shader resource type", builtin);
    return shader;
}

void Impl_shader_set(ShaderRef shader) {
    // The lookup comes before any state changes, so a bad argument leaves the current shader and
    // the draw program as they were.
    CShaderTW* s = RequireShader("shader_set", shader);
    CurrentShader() = s;
    SetShader(s->DrawProgram());
}

void Impl_shader_reset() {
    // Both halves of the selection are cleared together, mirroring shader_set: the resource that
    // shader_current reports and the program that draws use.
    CurrentShader() = nullptr;
    SetShader(nullptr);
}

// Answers true whatever it is given; it stands behind both shader_is_compiled and
// shaders_are_supported.
bool ReturnTrueStub(const BuiltinCall&) { return true; }

twval Impl_shader_current() {
    // The selected shader is reported only while the table still yields that same object for its
    // index. With nothing selected, or another object now at the index, the script gets -1.
    if (CurrentShader() && GetShader(CurrentShader()->tableIndex) == CurrentShader())
        return BoxObject(CurrentShader()->GetWrapperUntraced());
    return BoxInt32(-1);
}

VXString* Impl_shader_get_name(ShaderRef shader) {
    return VXString::FromCString(RequireShader("shader_get_name", shader)->name.c_str());
}

// The handle is an index into the program's reflection, with fragment uniforms starting at 1000. A
// shader without a program gives -1, and the setters drop writes to negative handles without an
// error.
int32_t Impl_shader_get_uniform(ShaderRef shader, const char* uniform) {
    const CShaderTW* s = RequireShader("shader_get_uniform", shader);
    return s->program ? s->program->GetUniformIndex(uniform) : -1;
}

int32_t Impl_shader_get_sampler_index(ShaderRef shader, const char* uniform) {
    const CShaderTW* s = RequireShader("shader_get_sampler_index", shader);
    return s->program ? s->program->GetSamplerIndex(uniform) : -1;
}

// Counts the values given, the first being mandatory: with v2 and v3 present and v4 absent the
// result is 3, so 12 bytes are queued. The count says how many leading values to send, so optional
// arguments are expected to be left out from the end.
int32_t GivenCount(bool v2, bool v3, bool v4) { return 1 + (v2 ? 1 : 0) + (v3 ? 1 : 0) + (v4 ? 1 : 0); }

void Impl_shader_set_uniform_f(int32_t handle, double v1, Optional<double> v2, Optional<double> v3,
                               Optional<double> v4) {
    SetShaderUniformF(handle, GivenCount(v2.present, v3.present, v4.present), float(v1), float(v2.value),
                      float(v3.value), float(v4.value));
}

void Impl_shader_set_uniform_i(int32_t handle, int32_t v1, Optional<int32_t> v2, Optional<int32_t> v3,
                               Optional<int32_t> v4) {
    SetShaderUniformI(handle, GivenCount(v2.present, v3.present, v4.present), v1, v2.value, v3.value, v4.value);
}

// Queues a write of the converted elements; an empty array queues a write of no values.
template <class T, T (*ConvertElement)(const twval&)>
void QueueArray(int32_t handle, VXArray* array) {
    // The length is read once and every element is converted into a packed list, so the queue
    // receives tightly spaced 4-byte values; spreading them to the array stride is left to
    // WriteTarget.
    const uint64_t length = array->Length();
    std::vector<T> values;
    values.reserve(static_cast<size_t>(length));
    for (uint64_t i = 0; i < length; ++i) values.push_back(ConvertElement(array->Get(i)));
    // SetShaderUniformData ignores a count of 0, so the empty case goes to the queue directly. The
    // entry changes no uniform bytes, yet it still makes the queue non-empty and advances its
    // serial.
    if (values.empty()) {
        QueueUniformWrite(handle, nullptr, 0);
        return;
    }
    SetShaderUniformData(handle, static_cast<int32_t>(values.size()), values.data());
}

float ElementToFloat(const twval& v) { return ArgToFloat(v); }
int32_t ElementToInt32(const twval& v) { return ArgToInt32(v); }

void Impl_shader_set_uniform_f_array(int32_t handle, ArrayArg array) {
    QueueArray<float, ElementToFloat>(handle, array.array);
}

void Impl_shader_set_uniform_i_array(int32_t handle, ArrayArg array) {
    QueueArray<int32_t, ElementToInt32>(handle, array.array);
}

// The offset counts bytes and the count floats: the floats read are exactly the bytes the bounds
// test covers, offset to offset + 4 x count.
void Impl_shader_set_uniform_f_buffer(int32_t handle, int32_t bufferIndex, int32_t offset, int32_t count) {
    // The bytes are copied when the write is queued, so the script may change or delete the buffer
    // right after the call.
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", bufferIndex);
    if (offset < 0) RaiseErrorF("Illegal Buffer Offset %d", offset);
    // The sum is done in 64 bits because count * 4 can exceed 32 bits. With a 16-byte buffer and
    // offset 4, a count of 3 ends at 16 and passes, while 4 ends at 20 and raises the error.
    if (count <= 0 || int64_t{offset} + int64_t{count} * 4 > int64_t{buffer->size})
        RaiseErrorF("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
    SetShaderUniformData(handle, count, buffer->data + offset);
}

void Impl_shader_set_uniform_matrix(int32_t handle) {
    float matrix[16];
    // The matrix is captured at the time of the call; changing it afterwards does not alter the
    // queued write.
    GetMatrix(2, matrix);
    SetShaderUniformData(handle, 16, matrix);
}

void Impl_shader_set_uniform_matrix_array(int32_t handle, ArrayArg array) {
    const uint64_t length = array.array->Length();
    // Only whole 4 x 4 matrices are accepted: 32 elements make two matrices and 128 bytes, while
    // 20 elements raise the error.
    if (length == 0 || length % 16 != 0) RaiseErrorF("shader_set_uniform_matrix_array() - Illegal array count");
    std::vector<float> values;
    values.reserve(static_cast<size_t>(length));
    // Elements are taken as the doubles their bits spell, unconverted: any other value is a NaN.
    for (uint64_t i = 0; i < length; ++i) values.push_back(float(std::bit_cast<double>(array.array->Get(i).bits)));
    SetShaderUniformData(handle, static_cast<int32_t>(values.size()), values.data());
}

void Impl_shader_enable_corner_id(bool enabled) { SetCornerIdFlag(enabled); }

}  // namespace

void DefineShaderBuiltins() {
    DefineBuiltin<Impl_shader_set, "shader_set", "shader">();
    DefineBuiltin<Impl_shader_reset, "shader_reset">();
    DefineVariadicBuiltin<ReturnTrueStub, "shader_is_compiled", 0>();
    DefineVariadicBuiltin<ReturnTrueStub, "shaders_are_supported", 0>();
    DefineBuiltin<Impl_shader_current, "shader_current">();
    DefineBuiltin<Impl_shader_get_name, "shader_get_name", "shader">();
    DefineBuiltin<Impl_shader_get_uniform, "shader_get_uniform", "shader", "uniform">();
    DefineBuiltin<Impl_shader_get_sampler_index, "shader_get_sampler_index", "shader", "uniform">();
    // The length of 2 covers the handle and the first value, the two parameters that the function
    // does not take as Optional; the same holds for the integer version below.
    DefineBuiltin<Impl_shader_set_uniform_f, "shader_set_uniform_f", "handle", "value1", "value2", "value3",
                  "value4">({.length = 2});
    DefineBuiltin<Impl_shader_set_uniform_f_array, "shader_set_uniform_f_array", "handle", "array">();
    DefineBuiltin<Impl_shader_set_uniform_f_buffer, "shader_set_uniform_f_buffer", "handle", "buffer", "offset",
                  "count">();
    DefineBuiltin<Impl_shader_set_uniform_i, "shader_set_uniform_i", "handle", "value1", "value2", "value3",
                  "value4">({.length = 2});
    DefineBuiltin<Impl_shader_set_uniform_i_array, "shader_set_uniform_i_array", "handle", "array">();
    DefineBuiltin<Impl_shader_set_uniform_matrix, "shader_set_uniform_matrix", "handle">();
    DefineBuiltin<Impl_shader_set_uniform_matrix_array, "shader_set_uniform_matrix_array", "handle", "array">();
    DefineBuiltin<Impl_shader_enable_corner_id, "shader_enable_corner_id", "enabled">();
}

}  // namespace tw
