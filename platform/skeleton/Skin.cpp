// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spSkin* spSkin_create(const char*) { return nullptr; }
void spSkin_dispose(spSkin*) {}
void spSkin_setAttachment(spSkin*, int, const char*, spAttachment*) {}
spAttachment* spSkin_getAttachment(const spSkin*, int, const char*) { return nullptr; }
void spSkin_addSkin(spSkin*, const spSkin*) {}
void spSkin_copySkin(spSkin*, const spSkin*) {}
