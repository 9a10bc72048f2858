// The queue's members: submit, the uploads and the work-done notice.
#include <optional>
#include <vector>

#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "gpuapi/GpuUploads.h"
#include "render/Passes.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// For the builtins that take a SelfArg. The work-done notice gets its self from the call object
// and makes the same cast itself.
WGPUQueue QueueOf(const SelfArg& self) { return CastNative<QueueBox>(BoxObject(self.object))->handle; }

// The argument's type is checked before self, so a non-array is reported even when self is no
// queue.
void Impl_queue_submit(SelfArg self, twval commandBuffers) {
    VXArray* array = ScriptArrayOf(commandBuffers);
    if (!array) ArgumentInvalidError("submit", "commandBuffers", NewErrorValue(kTypeError, "type error"));
    WGPUQueue queue = QueueOf(self);
    // Every element is checked before the renderer's work is flushed, so a bad one submits nothing.
    std::vector<WGPUCommandBuffer> commands;
    for (uint64_t i = 0; i < array->Length(); i++) {
        CommandBufferBox* box = TryCastNative<CommandBufferBox>(array->Get(i));
        if (!box) RaiseGpuCastError(CommandBufferBox::kCastMessage);
        // Bare handles are collected without taking references, unlike in the descriptor readers.
        // The vector is used only within this call.
        commands.push_back(box->handle);
    }
    // The renderer's own drawing so far goes first, so both share one submission order.
    FlushBatch(true);
    // An empty array is no special case. The count is 0, but the flush above has still run, so an
    // empty submit pushes out the renderer's own drawing.
    wgpuQueueSubmit(queue, commands.size(), commands.data());
}

// Both boxes are resolved before any data is read. The conversion of `data` and the meaning of the
// two optional numbers are left to WriteBufferFromScript.
void Impl_queue_writeBuffer(SelfArg self, VXObjectBase* buffer, int64_t bufferOffset, twval data,
                            Optional<int64_t> dataOffset, Optional<int64_t> size) {
    WGPUQueue queue = QueueOf(self);
    BufferBox* target = CastNative<BufferBox>(BoxObject(buffer));
    // A missing dataOffset or size is passed as nullopt, not as 0, so the upload code can tell
    // "not given" from an explicit zero.
    WriteBufferFromScript(queue, target->handle, static_cast<uint64_t>(bufferOffset), data,
                          dataOffset.present ? std::optional<int64_t>(dataOffset.value) : std::nullopt,
                          size.present ? std::optional<int64_t>(size.value) : std::nullopt);
}

// The destination, data layout and size are all read before the write starts, so an error in any
// of them leaves the texture as it was.
void Impl_queue_writeTexture(SelfArg self, twval destination, twval data, twval dataLayout, twval size) {
    WGPUQueue queue = QueueOf(self);
    DescriptorScratch scratch;  // holds the destination's texture until the write is made
    const WGPUImageCopyTexture copy = ReadCopyTexture(destination, scratch);
    VXObjectBase* layoutRecord = ExpectDescriptor(dataLayout);
    WGPUTextureDataLayout layout{};
    if (HasMember(layoutRecord, "offset")) layout.offset = static_cast<uint64_t>(ArgToInt64(GetMember(layoutRecord, "offset")));
    // A missing stride gets the device's "undefined" marker, since 0 would count as a stated
    // stride. A missing offset simply stays at the zeroed 0.
    layout.bytesPerRow = HasMember(layoutRecord, "bytesPerRow") ? ArgToUInt32(GetMember(layoutRecord, "bytesPerRow"))
                                                                : WGPU_COPY_STRIDE_UNDEFINED;
    layout.rowsPerImage = HasMember(layoutRecord, "rowsPerImage") ? ArgToUInt32(GetMember(layoutRecord, "rowsPerImage"))
                                                                  : WGPU_COPY_STRIDE_UNDEFINED;
    const WGPUExtent3D extent = ReadExtent(size);
    WriteTextureFromScript(queue, copy, data, layout, extent);
}

// Without a callback there is nothing to notify: not even self is looked at.
void Impl_queue_onSubmittedWorkDone(const BuiltinCall& call) {
    if (call.argc == 0) return;
    VXObjectBase* self = call.SelfObject();
    CScriptRef* callback = ValueToFunction(call.Arg(0));
    // The callback is checked before self is cast to a queue, so a wrong callback is the error
    // reported when both are wrong.
    if (!callback)
        ArgumentInvalidError("onSubmittedWorkDone", "callback", NewErrorValue(kTypeError, "expected function"));
    WGPUQueue queue = CastNative<QueueBox>(BoxObject(self))->handle;
    StartQueueWorkDone(queue, callback);
}

}  // namespace

void DefineGpuQueueMembers(VXObjectBase* prototype) {
    DefineGpuLabel<QueueBox>(prototype);
    // Registered as variadic because the implementation must see argc to tell a call without
    // arguments from one that passes a value.
    DefineVariadicBuiltin<Impl_queue_onSubmittedWorkDone, "onSubmittedWorkDone", 0>({prototype, 0});
    DefineBuiltin<Impl_queue_submit, "submit", "commandBuffers">({prototype, 0, 1});
    // The last number equals the count of parameters that are not Optional: 3 here, as dataOffset
    // and size may be left out, 1 for submit and 4 for writeTexture. Keep it in step with the
    // signature.
    DefineBuiltin<Impl_queue_writeBuffer, "writeBuffer", "buffer", "bufferOffset", "data", "dataOffset", "size">(
        {prototype, 0, 3});
    DefineBuiltin<Impl_queue_writeTexture, "writeTexture", "destination", "data", "dataLayout", "size">(
        {prototype, 0, 4});
}

}  // namespace tw
