// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas*) { return nullptr; }
void spAttachmentLoader_dispose(spAttachmentLoader*) {}
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader*, spSkin*, spAttachmentType, const char*, const char*) { return nullptr; }
