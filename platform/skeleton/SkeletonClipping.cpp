// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spSkeletonClipping* spSkeletonClipping_create() { return nullptr; }
void spSkeletonClipping_dispose(spSkeletonClipping*) {}
int spSkeletonClipping_clipStart(spSkeletonClipping*, spSlot*, spClippingAttachment*) { return 0; }
void spSkeletonClipping_clipEnd(spSkeletonClipping*, spSlot*) {}
void spSkeletonClipping_clipEnd2(spSkeletonClipping*) {}
int spSkeletonClipping_isClipping(const spSkeletonClipping*) { return 0; }
void spSkeletonClipping_clipTriangles(spSkeletonClipping*, const float*, int, const unsigned short*, int, const float*, int) {}
