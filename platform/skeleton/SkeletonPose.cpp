// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spSlot_setToSetupPose(spSlot*) {}
void spSlot_setAttachment(spSlot*, spAttachment*) {}
spSkeleton* spSkeleton_create(spSkeletonData*) { return nullptr; }
void spSkeleton_dispose(spSkeleton*) {}
void spSkeleton_updateCache(spSkeleton*) {}
void spSkeleton_updateWorldTransform(spSkeleton*) {}
void spSkeleton_setToSetupPose(spSkeleton*) {}
void spSkeleton_setBonesToSetupPose(spSkeleton*) {}
void spSkeleton_setSlotsToSetupPose(spSkeleton*) {}
spBone* spSkeleton_getRootBone(const spSkeleton*) { return nullptr; }
spBone* spSkeleton_findBone(const spSkeleton*, const char*) { return nullptr; }
spSlot* spSkeleton_findSlot(const spSkeleton*, const char*) { return nullptr; }
int spSkeleton_setSkinByName(spSkeleton*, const char*) { return 0; }
void spSkeleton_setSkin(spSkeleton*, spSkin*) {}
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton*, int, const char*) { return nullptr; }
int spSkeleton_setAttachment(spSkeleton*, const char*, const char*) { return 0; }
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton*, const char*) { return nullptr; }
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton*, const char*) { return nullptr; }
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton*, const char*) { return nullptr; }
