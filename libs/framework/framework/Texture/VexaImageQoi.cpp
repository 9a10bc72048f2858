/*
 * Each decoder here gives a null image, and both savers return 0 without touching the path they
 * are given.
 */
#include "framework/Texture/VexaImage.h"

namespace tw {

VexaImage* VexaImage::DecodeQOI(const void*, size_t) { return nullptr; }
VexaImage* VexaImage::DecodeGIF(const void*, size_t) { return nullptr; }
VexaImage* VexaImage::DecodeJPEG(const void*, size_t) { return nullptr; }
int32_t VexaImage::SaveQOI(const char*) const { return 0; }
int32_t VexaImage::SaveQoz2(const char*) const { return 0; }

}  // namespace tw
