/*
 * Loading and decoding give a null image and saving writes nothing, so callers must handle a null
 * result.
 */
#include "framework/Texture/VexaImage.h"

namespace tw {

VexaImage* VexaImage::LoadPNG(const char*) { return nullptr; }
VexaImage* VexaImage::DecodePNG(const void*, size_t) { return nullptr; }
void SaveImagePNG(const char*, const void*, int32_t, int32_t) {}
void VexaImage::SavePNG(const char* pathUtf8) const { SaveImagePNG(pathUtf8, pixels, width, height); }

}  // namespace tw
