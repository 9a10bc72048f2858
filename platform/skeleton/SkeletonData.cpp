// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spColor_setFromFloats(spColor*, float, float, float, float) {}
void spColor_setFromColor(spColor*, const spColor*) {}
void spColor_clamp(spColor*) {}
void spSkeletonData_dispose(spSkeletonData*) {}
spBoneData* spSkeletonData_findBone(const spSkeletonData*, const char*) { return nullptr; }
spSlotData* spSkeletonData_findSlot(const spSkeletonData*, const char*) { return nullptr; }
spSkin* spSkeletonData_findSkin(const spSkeletonData*, const char*) { return nullptr; }
spEventData* spSkeletonData_findEvent(const spSkeletonData*, const char*) { return nullptr; }
spAnimation* spSkeletonData_findAnimation(const spSkeletonData*, const char*) { return nullptr; }
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData*, const char*) { return nullptr; }
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData*, const char*) { return nullptr; }
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData*, const char*) { return nullptr; }
