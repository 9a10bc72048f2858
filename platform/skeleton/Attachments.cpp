// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spRegionAttachment_setUVs(spRegionAttachment*, float, float, float, float, int) {}
void spMeshAttachment_updateUVs(spMeshAttachment*) {}
void spMeshAttachment_setParentMesh(spMeshAttachment*, spMeshAttachment*) {}
spMeshAttachment* spMeshAttachment_newLinkedMesh(spMeshAttachment*) { return nullptr; }
spRegionAttachment* spRegionAttachment_create(const char*) { return nullptr; }
spMeshAttachment* spMeshAttachment_create(const char*) { return nullptr; }
spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char*) { return nullptr; }
spClippingAttachment* spClippingAttachment_create(const char*) { return nullptr; }
spPathAttachment* spPathAttachment_create(const char*) { return nullptr; }
spPointAttachment* spPointAttachment_create(const char*) { return nullptr; }
spAttachment* spAttachment_copy(spAttachment*) { return nullptr; }
void spAttachment_dispose(spAttachment*) {}
