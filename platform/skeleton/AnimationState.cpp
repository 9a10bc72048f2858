// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spAnimationStateData* spAnimationStateData_create(spSkeletonData*) { return nullptr; }
void spAnimationStateData_dispose(spAnimationStateData*) {}
void spAnimationStateData_setMixByName(spAnimationStateData*, const char*, const char*, float) {}
void spAnimationStateData_setMix(spAnimationStateData*, const spAnimation*, const spAnimation*, float) {}
float spAnimationStateData_getMix(const spAnimationStateData*, const spAnimation*, const spAnimation*) { return 0; }
spAnimationState* spAnimationState_create(spAnimationStateData*) { return nullptr; }
void spAnimationState_dispose(spAnimationState*) {}
void spAnimationState_update(spAnimationState*, float) {}
int spAnimationState_apply(spAnimationState*, spSkeleton*) { return 0; }
void spAnimationState_clearTracks(spAnimationState*) {}
void spAnimationState_clearTrack(spAnimationState*, int) {}
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState*, int, const char*, int) { return nullptr; }
spTrackEntry* spAnimationState_setAnimation(spAnimationState*, int, spAnimation*, int) { return nullptr; }
spTrackEntry* spAnimationState_addAnimationByName(spAnimationState*, int, const char*, int, float) { return nullptr; }
spTrackEntry* spAnimationState_addAnimation(spAnimationState*, int, spAnimation*, int, float) { return nullptr; }
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState*, int, float) { return nullptr; }
spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState*, int, float, float) { return nullptr; }
void spAnimationState_setEmptyAnimations(spAnimationState*, float) {}
spTrackEntry* spAnimationState_getCurrent(const spAnimationState*, int) { return nullptr; }
float spTrackEntry_getAnimationTime(const spTrackEntry*) { return 0; }
