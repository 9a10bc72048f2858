// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spAtlas_setTextureHooks(const spAtlasTextureHooks&) {}
spAtlas* spAtlas_create(const char*, int, const char*, void*) { return nullptr; }
spAtlas* spAtlas_createEmpty(void*) { return nullptr; }
void spAtlas_dispose(spAtlas*) {}
spAtlasRegion* spAtlas_findRegion(const spAtlas*, const char*) { return nullptr; }
spAtlasPage* spAtlasPage_create(spAtlas*, const char*) { return nullptr; }
spAtlasRegion* spAtlasRegion_create() { return nullptr; }
