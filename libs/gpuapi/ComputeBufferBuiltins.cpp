// The script side of ComputeBuffer: the constructor and the transfer methods.
#include <optional>

#include "gpuapi/ComputeBuffer.h"
#include "gpuapi/ComputeShaderBuiltins.h"
#include "gpuapi/GpuObjects.h"
#include "kelcore/ScriptArguments.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A self without an object goes to CastNative as undefined, so it meets the same type check as an
// object of another kind.
ComputeBuffer* ComputeBufferSelf(SelfArg self) {
    return CastNative<ComputeBuffer>(self.object ? BoxObject(self.object) : kUndefined);
}

// Keeps absent apart from 0, which mean different things below: toIntArray without a count reads
// the whole buffer, while a count of 0 gives an empty array.
std::optional<int64_t> ComputeBufferOptional(const Optional<int64_t>& value) {
    return value.present ? std::optional<int64_t>(value.value) : std::nullopt;
}

// The sign of size is not tested here; it goes to the device as given.
VXObjectBase* Impl_ComputeBuffer_constructor(int64_t size) { return CreateComputeBuffer(size); }

// arrayOffset and count are in elements, while offset is a byte position in the storage buffer.
void Impl_fromIntArray(SelfArg self, ArrayArgument array, Optional<int64_t> arrayOffset, Optional<int64_t> count,
                       Optional<int64_t> offset) {
    ComputeBufferSelf(self)->FromArray(array.array, ComputeBufferOptional(arrayOffset), ComputeBufferOptional(count),
                                       ComputeBufferOptional(offset), false);
}

// Differs from fromIntArray in the last flag alone, which picks the conversion of each element.
void Impl_fromFloatArray(SelfArg self, ArrayArgument array, Optional<int64_t> arrayOffset, Optional<int64_t> count,
                         Optional<int64_t> offset) {
    ComputeBufferSelf(self)->FromArray(array.array, ComputeBufferOptional(arrayOffset), ComputeBufferOptional(count),
                                       ComputeBufferOptional(offset), true);
}

// Each call builds a new array, so changing it does not change the compute buffer.
VXObjectBase* Impl_toIntArray(SelfArg self, Optional<int64_t> count, Optional<int64_t> offset) {
    return ComputeBufferSelf(self)
        ->ToArray(ComputeBufferOptional(count), ComputeBufferOptional(offset), false)
        ->GetWrapper();
}

VXObjectBase* Impl_toFloatArray(SelfArg self, Optional<int64_t> count, Optional<int64_t> offset) {
    return ComputeBufferSelf(self)
        ->ToArray(ComputeBufferOptional(count), ComputeBufferOptional(offset), true)
        ->GetWrapper();
}

// The index is looked up again on each call, and no hold on the binary buffer is kept. An absent
// size means the binary buffer's size.
void Impl_fromBuffer(SelfArg self, int32_t buffer, Optional<int64_t> bufferOffset, Optional<int64_t> size,
                     Optional<int64_t> offset) {
    ComputeBufferSelf(self)->FromBinaryBuffer(buffer, ComputeBufferOptional(bufferOffset), ComputeBufferOptional(size),
                                              ComputeBufferOptional(offset));
}

// Here an absent size means the compute buffer's size instead.
void Impl_toBuffer(SelfArg self, int32_t buffer, Optional<int64_t> bufferOffset, Optional<int64_t> size,
                   Optional<int64_t> offset) {
    ComputeBufferSelf(self)->ToBinaryBuffer(buffer, ComputeBufferOptional(bufferOffset), ComputeBufferOptional(size),
                                            ComputeBufferOptional(offset));
}

// Frees the GPU memory but not the script object, which keeps its handles until it is freed.
void Impl_ComputeBuffer_destroy(SelfArg self) { ComputeBufferSelf(self)->Destroy(); }

}  // namespace

twval ComputeBufferConstruct(twval self, twval newTarget, int32_t argc, twval* argv) {
    return Builtin<Impl_ComputeBuffer_constructor, "constructor", "size">(self, newTarget, argc, argv);
}

void DefineComputeBufferMembers(VXObjectBase* prototype) {
    // The length is the number of arguments that must be given: 1 where an array or buffer index
    // comes first, 0 where every argument is optional.
    auto on = [prototype](int32_t length) { return BuiltinOptions{.object = prototype, .length = length}; };
    // The strings after the method's name follow the order of the Impl function's parameters, with
    // self left out, so the two lists must change together.
    DefineBuiltin<Impl_fromIntArray, "fromIntArray", "array", "arrayOffset", "count", "offset">(on(1));
    DefineBuiltin<Impl_toIntArray, "toIntArray", "count", "offset">(on(0));
    DefineBuiltin<Impl_fromFloatArray, "fromFloatArray", "array", "arrayOffset", "count", "offset">(on(1));
    DefineBuiltin<Impl_toFloatArray, "toFloatArray", "count", "offset">(on(0));
    DefineBuiltin<Impl_fromBuffer, "fromBuffer", "buffer", "bufferOffset", "size", "offset">(on(1));
    DefineBuiltin<Impl_toBuffer, "toBuffer", "buffer", "bufferOffset", "size", "offset">(on(1));
    DefineBuiltin<Impl_ComputeBuffer_destroy, "destroy">(on(0));
}

}  // namespace tw
