// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spSkeletonJson* spSkeletonJson_create(spAtlas*) { return nullptr; }
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader*) { return nullptr; }
void spSkeletonJson_dispose(spSkeletonJson*) {}
spSkeletonData* spSkeletonJson_readSkeletonDataWithLength(spSkeletonJson*, const char*, size_t) { return nullptr; }
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson*, const char*) { return nullptr; }
