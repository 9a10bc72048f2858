/*
 * Decodes nothing: the request returns false and its callback is not called.
 */
#include "framework/Texture/VexaImage.h"

namespace tw {

void RunAsyncImageDecode(AsyncVexaImagePayload&) {}
bool VexaImage::DecodeAsync(const void*, uint64_t, AsyncImageCallback, uint64_t, int32_t) { return false; }

}  // namespace tw
