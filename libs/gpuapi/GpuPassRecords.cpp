// Reading the render and compute pass descriptors.
#include "gpuapi/GpuPassRecords.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"

namespace tw {

namespace {

// Load and store ops are compared exactly: "Clear" is no load op.
WGPULoadOp PassParseLoadOp(const twval& value) {
    // The value goes through ArgToString first and the text is matched after that. Any spelling
    // but these two falls through to the RaiseError at the end, so a caller that gets a result
    // holds a real load op and never an undefined one.
    const std::string_view text = ArgToString(value)->View();
    if (text == "load") return WGPULoadOp_Load;
    if (text == "clear") return WGPULoadOp_Clear;
    RaiseError("Invalid load op!");
}
// Same scheme as the load op: two exact spellings, and an error for the rest.
WGPUStoreOp PassParseStoreOp(const twval& value) {
    const std::string_view text = ArgToString(value)->View();
    if (text == "store") return WGPUStoreOp_Store;
    if (text == "discard") return WGPUStoreOp_Discard;
    RaiseError("Invalid store op!");
}

// Turns a script value into a view handle that stays alive as long as the scratch does. The box is
// checked before the reference is taken, so a value of the wrong type leaves nothing to give back.
// The added reference is paired with a release in the scratch, so callers must not release the
// returned handle themselves.
WGPUTextureView PassReadView(const twval& value, DescriptorScratch& scratch) {
    TextureViewBox* view = TryCastNative<TextureViewBox>(value);
    if (!view) RaiseGpuCastError(TextureViewBox::kCastMessage);
    wgpuTextureViewAddRef(view->handle);
    scratch.Hold(view->handle, [](void* h) { wgpuTextureViewRelease(static_cast<WGPUTextureView>(h)); });
    return view->handle;
}

// Fills one colour attachment in place. The caller must pass a zeroed struct, because
// resolveTarget and clearValue are written only when the record names them.
void PassReadColorAttachment(const twval& value, WGPURenderPassColorAttachment& attachment,
                             DescriptorScratch& scratch) {
    VXObjectBase* record = ExpectDescriptor(value);
    attachment.view = PassReadView(GetMember(record, "view"), scratch);
    // Zero is a real depth slice, so a missing slice needs its own marker instead of the zeroed
    // field.
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    if (HasMember(record, "depthSlice")) attachment.depthSlice = ArgToUInt32(GetMember(record, "depthSlice"));
    if (HasMember(record, "resolveTarget")) attachment.resolveTarget = PassReadView(GetMember(record, "resolveTarget"), scratch);
    if (HasMember(record, "clearValue")) attachment.clearValue = ReadColor(GetMember(record, "clearValue"));
    // Both ops are read without a HasMember check, unlike the depth and stencil ops below, so a
    // colour attachment has to state them.
    attachment.loadOp = PassParseLoadOp(GetMember(record, "loadOp"));
    attachment.storeOp = PassParseStoreOp(GetMember(record, "storeOp"));
}

// The returned pointer is a block of the scratch and is valid only as long as the scratch is.
const WGPURenderPassDepthStencilAttachment* PassReadDepthStencil(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* record = ExpectDescriptor(value);
    auto* attachment = scratch.Array<WGPURenderPassDepthStencilAttachment>(1);
    attachment->view = PassReadView(GetMember(record, "view"), scratch);
    // NaN is the device's "no depth clear value".
    attachment->depthClearValue = HasMember(record, "depthClearValue")
                                      ? ArgToFloat(GetMember(record, "depthClearValue"))
                                      : std::nanf("");
    // Depth and stencil ops are optional one by one, since a format may have just one of the two
    // aspects and the ops of the other must then stay unset.
    if (HasMember(record, "depthLoadOp")) attachment->depthLoadOp = PassParseLoadOp(GetMember(record, "depthLoadOp"));
    if (HasMember(record, "depthStoreOp"))
        attachment->depthStoreOp = PassParseStoreOp(GetMember(record, "depthStoreOp"));
    if (HasMember(record, "depthReadOnly")) attachment->depthReadOnly = ArgToBool(GetMember(record, "depthReadOnly"));
    if (HasMember(record, "stencilClearValue"))
        attachment->stencilClearValue = ArgToUInt32(GetMember(record, "stencilClearValue"));
    if (HasMember(record, "stencilLoadOp"))
        attachment->stencilLoadOp = PassParseLoadOp(GetMember(record, "stencilLoadOp"));
    if (HasMember(record, "stencilStoreOp"))
        attachment->stencilStoreOp = PassParseStoreOp(GetMember(record, "stencilStoreOp"));
    if (HasMember(record, "stencilReadOnly"))
        attachment->stencilReadOnly = ArgToBool(GetMember(record, "stencilReadOnly"));
    return attachment;
}

}  // namespace

// The struct comes back by value, but its pointers and handles lean on the scratch, which must
// outlive each use of the pass. Members are read in a fixed order, colour attachments first and
// label last, and the first bad one ends the read.
WGPURenderPassDescriptor ReadRenderPassDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* descriptor = ExpectDescriptor(value);
    WGPURenderPassDescriptor pass{};
    VXArray* attachments = ScriptArrayOf(GetMember(descriptor, "colorAttachments"));
    if (!attachments) RaiseScriptError(kTypeError, "type error");
    // Gathered first and copied into the scratch after: a long sparse array fails at its first
    // hole instead of making a block for every index it claims.
    std::vector<WGPURenderPassColorAttachment> colors;
    for (uint64_t i = 0; i < attachments->Length(); i++) {
        // The element is added zeroed and then filled through back(). That reference stays good
        // because nothing else is appended while the attachment is read.
        colors.emplace_back();
        PassReadColorAttachment(attachments->Get(i), colors.back(), scratch);
    }
    const size_t count = colors.size();
    WGPURenderPassColorAttachment* stored = nullptr;
    // A pass with no colour attachments, such as a depth-only one, keeps a count of 0 and a null
    // pointer.
    if (count) {
        stored = scratch.Array<WGPURenderPassColorAttachment>(count);
        // This copies bare handles. Their references already belong to the scratch, so dropping
        // the vector releases nothing.
        std::copy(colors.begin(), colors.end(), stored);
    }
    pass.colorAttachmentCount = count;
    pass.colorAttachments = stored;
    if (HasMember(descriptor, "depthStencilAttachment"))
        pass.depthStencilAttachment = PassReadDepthStencil(GetMember(descriptor, "depthStencilAttachment"), scratch);
    // Like a view, the query set gets a reference of its own that the scratch gives back.
    if (HasMember(descriptor, "occlusionQuerySet")) {
        QuerySetBox* querySet = TryCastNative<QuerySetBox>(GetMember(descriptor, "occlusionQuerySet"));
        if (!querySet) RaiseGpuCastError(QuerySetBox::kCastMessage);
        wgpuQuerySetAddRef(querySet->handle);
        scratch.Hold(querySet->handle, [](void* h) { wgpuQuerySetRelease(static_cast<WGPUQuerySet>(h)); });
        pass.occlusionQuerySet = querySet->handle;
    }
    // The whole descriptor is passed on, because the reader looks up timestampWrites itself and
    // returns null when it is absent.
    pass.timestampWrites = ReadRenderPassTimestampWrites(descriptor, scratch);
    if (HasMember(descriptor, "label")) pass.label = scratch.Text(GetMember(descriptor, "label"));
    return pass;
}

// A compute pass has no attachments, so only the two optional members are read and an empty record
// gives a zeroed descriptor. As with the render pass, the scratch must outlive the result.
WGPUComputePassDescriptor ReadComputePassDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* descriptor = ExpectDescriptor(value);
    WGPUComputePassDescriptor pass{};
    pass.timestampWrites = ReadComputePassTimestampWrites(descriptor, scratch);
    if (HasMember(descriptor, "label")) pass.label = scratch.Text(GetMember(descriptor, "label"));
    return pass;
}

}  // namespace tw
