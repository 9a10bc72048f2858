// The pass descriptors a command encoder reads when it begins a render or a compute pass.
#pragma once

#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class DescriptorScratch;

// The render pass descriptor: colour attachments, depth-stencil attachment, occlusion query set,
// timestamp writes and label. Its arrays, texts and the references it takes live in `scratch`.
WGPURenderPassDescriptor ReadRenderPassDescriptor(const twval& value, DescriptorScratch& scratch);
// The compute pass descriptor: timestamp writes and label.
WGPUComputePassDescriptor ReadComputePassDescriptor(const twval& value, DescriptorScratch& scratch);

}  // namespace tw
