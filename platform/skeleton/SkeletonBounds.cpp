// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spSkeletonBounds* spSkeletonBounds_create() { return nullptr; }
void spSkeletonBounds_dispose(spSkeletonBounds*) {}
void spSkeletonBounds_update(spSkeletonBounds*, spSkeleton*, int) {}
int spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds*, float, float) { return 0; }
int spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds*, float, float, float, float) { return 0; }
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds*, float, float) { return nullptr; }
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds*, float, float, float, float) { return nullptr; }
int spPolygon_containsPoint(const spPolygon*, float, float) { return 0; }
int spPolygon_intersectsSegment(const spPolygon*, float, float, float, float) { return 0; }
