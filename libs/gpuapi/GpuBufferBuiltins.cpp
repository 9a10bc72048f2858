// The members of "[[GPUBuffer]]" and "[[GPUMappedRange]]": they convert their arguments, cast self
// and call the buffer engine (gpuapi/GpuMappedRanges.h) or WebGPU.
#include <optional>

#include "gpuapi/GpuMappedRanges.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "kelcore/ScriptArguments.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Gives scripts GPU buffers and the ranges mapped from them. The state, size, usage and destroy
// wrappers go straight to WebGPU with the box's handle, while mapping, unmapping and access to
// mapped bytes go through the buffer engine. A script calls mapAsync, takes a range with
// getMappedRange once the buffer is mapped, reads or writes through that range and then calls
// unmap, which WebGPU requires before the GPU may use the buffer again.
BufferBox* SelfBuffer(SelfArg self) { return CastNative<BufferBox>(BoxObject(self.object)); }
MappedRangeBox* SelfRange(SelfArg self) { return CastNative<MappedRangeBox>(BoxObject(self.object)); }

// Scripts see the state as text, so the WebGPU enum value is turned into its name first.
twval Impl_buffer_get_mapState(SelfArg self) {
    return BoxCString(BufferMapStateName(wgpuBufferGetMapState(SelfBuffer(self)->handle)));
}
int64_t Impl_buffer_get_size(SelfArg self) { return static_cast<int64_t>(wgpuBufferGetSize(SelfBuffer(self)->handle)); }
int64_t Impl_buffer_get_usage(SelfArg self) {
    return static_cast<int64_t>(wgpuBufferGetUsage(SelfBuffer(self)->handle));
}

void Impl_buffer_destroy(SelfArg self) { wgpuBufferDestroy(SelfBuffer(self)->handle); }

// A left-out offset becomes 0, but a left-out size stays empty, so the engine can tell it apart
// from a size given as 0.
VXObjectBase* Impl_buffer_getMappedRange(SelfArg self, Optional<int64_t> offset, Optional<int64_t> size) {
    BufferBox* buffer = SelfBuffer(self);
    return GetBufferMappedRange(buffer, offset.Or(0), size.present ? std::optional(size.value) : std::nullopt);
}

// mapAsync(mode[, offset][, size][, callback]), with a function in place of the offset taken as the
// callback; a fourth argument replaces it (undefined: no callback).
void Impl_buffer_mapAsync(const BuiltinCall& call) {
    // Both the script object and its native box are needed: MapBufferAsync takes the two side by
    // side.
    VXObjectBase* self = call.SelfObject();
    const int32_t mode = call.Convert<int32_t>(0, "mode");
    BufferBox* buffer = CastNative<BufferBox>(BoxObject(self));
    int64_t offset = 0;
    CScriptRef* callback = nullptr;
    if (call.argc > 1) {
        // With mapAsync(1, f), f becomes the callback, the offset stays 0 and the size stays
        // empty. With mapAsync(1, 8, 16, f), the second argument is no function, so the offset is
        // 8, the size 16 and the callback comes from the fourth argument.
        if (CScriptRef* f = ValueToFunction(call.Arg(1)))
            callback = f;
        else
            offset = call.Convert<int64_t>(1, "offset");
    }
    std::optional<int64_t> size;
    // Only the number of arguments counts here: an explicit undefined is converted like any other
    // value and is not treated as left out.
    if (call.argc > 2) size = call.Convert<int64_t>(2, "size");
    if (call.argc > 3) {
        const twval given = call.Arg(3);
        // This also overrides a function given second: mapAsync(1, f, 16, undefined) ends up with
        // no callback. Only undefined clears it; null goes through the function conversion.
        callback = given == kUndefined ? nullptr : call.Convert<FunctionArgument>(3, "callback").function;
    }
    MapBufferAsync(self, buffer, mode, offset, size, callback);
}

void Impl_buffer_unmap(SelfArg self) { UnmapBuffer(SelfBuffer(self)); }

double Impl_range_at(SelfArg self, int64_t index) { return MappedRangeAt(SelfRange(self), index); }

void Impl_range_set(SelfArg self, ArrayArgument array, Optional<int64_t> targetOffset) {
    MappedRangeSet(SelfRange(self), array.array, targetOffset.Or(0));
}

// The buffer is an integer here, not a GPUBuffer object. The two offsets are separate:
// bufferOffset goes with that buffer, and offset comes last, after the size.
void Impl_range_fromBuffer(SelfArg self, int32_t buffer, int64_t bufferOffset, int64_t size, int64_t offset) {
    MappedRangeFromBuffer(SelfRange(self), buffer, bufferOffset, size, offset);
}

// Takes its arguments in the same order as fromBuffer, so the two definitions must stay in step.
void Impl_range_toBuffer(SelfArg self, int32_t buffer, int64_t bufferOffset, int64_t size, int64_t offset) {
    MappedRangeToBuffer(SelfRange(self), buffer, bufferOffset, size, offset);
}

// Defines a property without a setter. The getter arrives as a finished native function, whose own
// name, such as "GET_size", differs from the property name "size".
void DefineGpuBufferGetter(VXObjectBase* prototype, const char* name, NativeFunction getter) {
    DefineAccessorProperty(prototype, InternAtom(name), getter, nullptr, name, 0);
}

}  // namespace

void DefineGpuBufferMembers(VXObjectBase* prototype) {
    DefineGpuLabel<BufferBox>(prototype);
    DefineGpuBufferGetter(prototype, "mapState", Builtin<Impl_buffer_get_mapState, "GET_mapState">);
    DefineGpuBufferGetter(prototype, "size", Builtin<Impl_buffer_get_size, "GET_size">);
    DefineGpuBufferGetter(prototype, "usage", Builtin<Impl_buffer_get_usage, "GET_usage">);
    DefineBuiltin<Impl_buffer_destroy, "destroy">({.object = prototype, .attributes = 0, .length = 0});
    // The reported length is 0 because both arguments may be left out.
    DefineBuiltin<Impl_buffer_getMappedRange, "getMappedRange", "offset", "size">(
        {.object = prototype, .attributes = 0, .length = 0});
    // The offset and size may be objects whose conversion runs script code.
    DefineVariadicBuiltin<Impl_buffer_mapAsync, "mapAsync", 1>(
        {.object = prototype, .attributes = 0, .length = 1, .runsScripts = true});
    DefineBuiltin<Impl_buffer_unmap, "unmap">({.object = prototype, .attributes = 0, .length = 0});
}

// The lengths count the required arguments: set reports 1 because targetOffset may be left out,
// while the two buffer copies need all four.
void DefineGpuMappedRangeMembers(VXObjectBase* prototype) {
    DefineBuiltin<Impl_range_at, "at", "index">({.object = prototype, .attributes = 0, .length = 1});
    DefineBuiltin<Impl_range_fromBuffer, "fromBuffer", "buffer", "bufferOffset", "size", "offset">(
        {.object = prototype, .attributes = 0, .length = 4});
    // Each element's conversion may run script code.
    DefineBuiltin<Impl_range_set, "set", "array", "targetOffset">(
        {.object = prototype, .attributes = 0, .length = 1, .runsScripts = true});
    DefineBuiltin<Impl_range_toBuffer, "toBuffer", "buffer", "bufferOffset", "size", "offset">(
        {.object = prototype, .attributes = 0, .length = 4});
}

}  // namespace tw
