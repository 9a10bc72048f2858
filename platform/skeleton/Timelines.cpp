// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

int spTimeline_getFrameCount(const spTimeline* timeline) {
    return timeline->frameEntries > 0 ? static_cast<int>(timeline->frames.size()) / timeline->frameEntries : 0;
}

void spTimeline_init(spTimeline* timeline, spTimelineType type, int frameEntries, int frameCount, int bezierCount,
                     int index) {
    timeline->type = type;
    timeline->frameEntries = frameEntries;
    timeline->index = index;
    timeline->frames.assign(static_cast<size_t>(frameCount) * frameEntries, 0.0f);
    timeline->curves.assign(static_cast<size_t>(frameCount), static_cast<float>(SP_CURVE_LINEAR));
    timeline->curves.reserve(static_cast<size_t>(frameCount) + static_cast<size_t>(bezierCount) * SP_BEZIER_SIZE);
    timeline->propertyIds.assign(1, (static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(index));
}

void spCurveTimeline_setLinear(spTimeline* timeline, int frame) {
    timeline->curves[static_cast<size_t>(frame)] = SP_CURVE_LINEAR;
}

void spCurveTimeline_setStepped(spTimeline* timeline, int frame) {
    timeline->curves[static_cast<size_t>(frame)] = SP_CURVE_STEPPED;
}

void spCurveTimeline_setBezier(spTimeline* timeline, int bezier, int frame, int value, float time1, float value1,
                               float cx1, float cy1, float cx2, float cy2, float time2, float value2) {
    const size_t at = static_cast<size_t>(spTimeline_getFrameCount(timeline)) + static_cast<size_t>(bezier) * SP_BEZIER_SIZE;
    if (value == 0) timeline->curves[static_cast<size_t>(frame)] = static_cast<float>(SP_CURVE_BEZIER + at);
    if (timeline->curves.size() < at + SP_BEZIER_SIZE) timeline->curves.resize(at + SP_BEZIER_SIZE);
    const float points[SP_BEZIER_SIZE] = {time1, value1, cx1, cy1, cx2, cy2, time2, value2};
    for (int i = 0; i < SP_BEZIER_SIZE; ++i) timeline->curves[at + i] = points[i];
}

void spTimeline_dispose(spTimeline* timeline) {
    if (!timeline) return;
    for (spEvent* event : timeline->events) delete event;
    delete timeline;
}

spAnimation* spAnimation_create(const char* name, float duration) {
    auto* animation = new spAnimation;
    animation->name = name ? name : "";
    animation->duration = duration;
    return animation;
}

void spAnimation_dispose(spAnimation* animation) {
    if (!animation) return;
    for (spTimeline* timeline : animation->timelines) spTimeline_dispose(timeline);
    delete animation;
}
void spAnimation_apply(const spAnimation*, spSkeleton*, float, float, int, std::vector<spEvent*>*, float, spMixBlend, spMixDirection) {}
bool spAnimation_hasTimeline(const spAnimation*, const uint64_t*, int) { return 0; }
void spTimeline_apply(const spTimeline*, spSkeleton*, float, float, std::vector<spEvent*>*, float, spMixBlend, spMixDirection) {}
float spCurveTimeline_getCurveValue(const spTimeline*, float) { return 0; }
