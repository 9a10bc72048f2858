/*
 * Recognises and decodes nothing: HasMagic is false for any input, and Create and the decoders
 * return null, so FreePixels has nothing to free.
 */
#include "framework/Texture/QozImage.h"

namespace tw {

bool QozImage::HasMagic(const void*, size_t) { return false; }
uint8_t* QozImage::Create(const void*, size_t& outSize, const QoiDescription&) { outSize = 0; return nullptr; }
uint8_t* QozImage::Decode(const void*, size_t, QoiDescription&, int) { return nullptr; }
void QozImage::FreePixels(void*) {}
uint8_t* DecodeQoiPixels(const void*, size_t, QoiDescription&, int) { return nullptr; }

}  // namespace tw
