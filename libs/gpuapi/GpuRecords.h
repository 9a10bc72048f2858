// The script records several GPU members read (texel copies, extents, colours, pass timestamp
// writes) and the write-only `label` setter every labelled GPU class carries.
#pragma once

#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class VXObjectBase;
class DescriptorScratch;

// Each raises the record's errors; handles read from GPU objects are held by `scratch`.
WGPUImageCopyTexture ReadCopyTexture(const twval& value, DescriptorScratch& scratch);
WGPUImageCopyBuffer ReadCopyBuffer(const twval& value, DescriptorScratch& scratch);
WGPUExtent3D ReadExtent(const twval& value);
WGPUColor ReadColor(const twval& value);
// Null when the member is absent; the record lives in `scratch`.
const WGPURenderPassTimestampWrites* ReadRenderPassTimestampWrites(VXObjectBase* descriptor,
                                                                   DescriptorScratch& scratch);
const WGPUComputePassTimestampWrites* ReadComputePassTimestampWrites(VXObjectBase* descriptor,
                                                                     DescriptorScratch& scratch);

// Puts the write-only `label` accessor (setter "SET_label", value argument "v") of the class of
// `Box` on `prototype`: the setter casts self and sets the label through WebGPU. Instantiated in
// GpuRecords.cpp for every box class that has a label.
template <class Box>
void DefineGpuLabel(VXObjectBase* prototype);

}  // namespace tw
