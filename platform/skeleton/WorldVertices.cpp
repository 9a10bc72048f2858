// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spRegionAttachment_updateOffset(spRegionAttachment*) {}
void spRegionAttachment_computeWorldVertices(spRegionAttachment*, spBone*, float*, int, int) {}
void spVertexAttachment_computeWorldVertices(spVertexAttachment*, spSlot*, int, int, float*, int, int) {}
void spPointAttachment_computeWorldPosition(const spPointAttachment*, const spBone*, float*, float*) {}
float spPointAttachment_computeWorldRotation(const spPointAttachment*, const spBone*) { return 0; }
