// Textures as scripts read them, and the texture-view descriptors they pass to createView.
#pragma once

#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class DescriptorScratch;

// The view descriptor of a script object (Error "expected object" for anything else): the
// members present are read in order (format, dimension, aspect, baseMipLevel, mipLevelCount,
// baseArrayLayer, arrayLayerCount, label) over the defaults (undefined format and dimension, all
// aspects, every remaining level and layer). Texts live in `scratch`.
WGPUTextureViewDescriptor ReadTextureViewDescriptor(const twval& value, DescriptorScratch& scratch);

// "undefined", "1d", "2d" or "3d"; "undefined" for anything else.
const char* TextureDimensionText(WGPUTextureDimension dimension);
// The format's name ("undefined" for none); Error "Invalid texture format!" for a value that no
// name has.
const char* TextureFormatText(WGPUTextureFormat format);

}  // namespace tw
