// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spBone_setYDown(int) {}
int spBone_isYDown() { return 0; }
void spBone_setToSetupPose(spBone*) {}
void spBone_updateWorldTransform(spBone*) {}
void spBone_updateWorldTransformWith(spBone*, float, float, float, float, float, float, float) {}
void spBone_updateAppliedTransform(spBone*) {}
float spBone_getWorldRotationX(const spBone*) { return 0; }
float spBone_getWorldRotationY(const spBone*) { return 0; }
float spBone_getWorldScaleX(const spBone*) { return 0; }
float spBone_getWorldScaleY(const spBone*) { return 0; }
void spBone_worldToLocal(const spBone*, float, float, float*, float*) {}
void spBone_localToWorld(const spBone*, float, float, float*, float*) {}
float spBone_worldToLocalRotation(const spBone*, float) { return 0; }
float spBone_localToWorldRotation(const spBone*, float) { return 0; }
void spBone_rotateWorld(spBone*, float) {}
