// Keyed properties: curve evaluation and every timeline's apply with its mix blend, alpha and
// direction. The animation state (AnimationState.cpp) decides blends and alphas; here each
// timeline only knows how to move one property towards its keyed value.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "skeleton/SkeletonKit.h"

// Stores keys as flat float lists and moves bones, slots, constraints, draw order and events
// towards the values keyed at a given time. A key is frameEntries floats, its time first, so the
// key count comes from the list's length. The curves list starts with one kind per key and holds
// the Bezier points behind them. spAnimation_apply wraps the time for looping and hands it to
// spTimeline_apply, which checks the key layout once and picks the function for the timeline's
// kind. Those functions find the key with tlSearch, read it through the curve helpers and blend
// the result into the skeleton, so keys must be sorted by time.
int spTimeline_getFrameCount(const spTimeline* timeline) {
    return timeline->frameEntries > 0 ? static_cast<int>(timeline->frames.size()) / timeline->frameEntries : 0;
}

// Sizes both lists for frameCount keys, all zero and linear, so it has to run before any curve is
// set. It also builds the property ids, with the kind in the upper 32 bits and the index in the
// lower 32.
void spTimeline_init(spTimeline* timeline, spTimelineType type, int frameEntries, int frameCount, int bezierCount,
                     int index) {
    timeline->type = type;
    timeline->frameEntries = frameEntries;
    timeline->index = index;
    timeline->frames.assign(static_cast<size_t>(frameCount) * frameEntries, 0.0f);
    timeline->curves.assign(static_cast<size_t>(frameCount), static_cast<float>(SP_CURVE_LINEAR));
    // Only capacity is set aside here. The list's size still ends after the kinds, and
    // spCurveTimeline_setBezier extends it when points are stored.
    timeline->curves.reserve(static_cast<size_t>(frameCount) + static_cast<size_t>(bezierCount) * SP_BEZIER_SIZE);
    // The index passes through uint32_t so that a negative one cannot spread its sign bits over
    // the kind in the upper half.
    timeline->propertyIds.assign(1, (static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(index));
    // A timeline keying several values also names each of them by the one-value kind that keys it
    // alone, so a translate timeline and a translate-x timeline of one bone are seen to overlap.
    // The first id stays the timeline's own (spTimeline_propertyKeys skips it for these kinds).
    auto add = [&](spTimelineType part) {
        timeline->propertyIds.push_back((static_cast<uint64_t>(part) << 32) | static_cast<uint32_t>(index));
    };
    switch (type) {
    case SP_TIMELINE_TRANSLATE: add(SP_TIMELINE_TRANSLATEX), add(SP_TIMELINE_TRANSLATEY); break;
    case SP_TIMELINE_SCALE: add(SP_TIMELINE_SCALEX), add(SP_TIMELINE_SCALEY); break;
    case SP_TIMELINE_SHEAR: add(SP_TIMELINE_SHEARX), add(SP_TIMELINE_SHEARY); break;
    case SP_TIMELINE_RGBA: add(SP_TIMELINE_RGB), add(SP_TIMELINE_ALPHA); break;
    case SP_TIMELINE_RGBA2: add(SP_TIMELINE_RGB), add(SP_TIMELINE_ALPHA), add(SP_TIMELINE_RGB2); break;
    case SP_TIMELINE_RGB2: add(SP_TIMELINE_RGB); break;  // its own id stands for the dark colour
    default: break;
    }
}

void spCurveTimeline_setLinear(spTimeline* timeline, int frame) {
    timeline->curves[static_cast<size_t>(frame)] = SP_CURVE_LINEAR;
}

void spCurveTimeline_setStepped(spTimeline* timeline, int frame) {
    timeline->curves[static_cast<size_t>(frame)] = SP_CURVE_STEPPED;
}

// Stores one segment behind the kinds. With 3 keys, segment number 2 starts at 3 + 2 *
// SP_BEZIER_SIZE. A key with several values needs consecutive segment numbers in value order,
// because only the first start is recorded.
void spCurveTimeline_setBezier(spTimeline* timeline, int bezier, int frame, int value, float time1, float value1,
                               float cx1, float cy1, float cx2, float cy2, float time2, float value2) {
    const size_t at = static_cast<size_t>(spTimeline_getFrameCount(timeline)) + static_cast<size_t>(bezier) * SP_BEZIER_SIZE;
    // The key's kind doubles as a pointer: SP_CURVE_BEZIER plus the start position, which
    // tlCurveKind subtracts again. Later values must not overwrite it, as they are reached by
    // stepping on from value 0.
    if (value == 0) timeline->curves[static_cast<size_t>(frame)] = static_cast<float>(SP_CURVE_BEZIER + at);
    if (timeline->curves.size() < at + SP_BEZIER_SIZE) timeline->curves.resize(at + SP_BEZIER_SIZE);
    const float points[SP_BEZIER_SIZE] = {time1, value1, cx1, cy1, cx2, cy2, time2, value2};
    for (int i = 0; i < SP_BEZIER_SIZE; ++i) timeline->curves[at + i] = points[i];
}

// The timeline owns its events. Pointers that spTimeline_apply put into an event list are valid
// only until this call.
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

// The animation owns its timelines, so none of them may be disposed separately while it still
// lists them.
void spAnimation_dispose(spAnimation* animation) {
    if (!animation) return;
    for (spTimeline* timeline : animation->timelines) spTimeline_dispose(timeline);
    delete animation;
}

// The ids that name the properties a timeline keys, for mixing: a timeline keying several values
// is named by its parts only.
int spTimeline_propertyKeys(const spTimeline* timeline, const uint64_t** keys) {
    const int count = static_cast<int>(timeline->propertyIds.size());
    // A translate timeline yields two keys, its x and y parts. RGB2 is not in this list because
    // its own id is the one that names the dark colour, so it reports both of its ids.
    switch (timeline->type) {
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SHEAR:
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_RGBA2:
        if (count > 1) {
            *keys = timeline->propertyIds.data() + 1;
            return count - 1;
        }
        break;
    default: break;
    }
    *keys = timeline->propertyIds.data();
    return count;
}

namespace {

// ---- curves ----

double tlCubic(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

double tlCubicSlope(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2);
}

// The value of a Bezier segment (time1, value1, cx1, cy1, cx2, cy2, time2, value2) at `time`:
// x(t) = time is solved for t (Newton steps kept inside a shrinking bracket), then y(t). The
// control times are clamped to the segment so that x(t) rises monotonically.
float tlBezierValue(const float* p, float time) {
    // Doubles are used because the tolerance below is finer than a float can resolve.
    const double x0 = p[0], x3 = p[6];
    // A segment without length has no t to solve for and would divide by zero below. Before its
    // end it gives the start value, from there on the end value. The negated test also sends a NaN
    // time this way.
    if (!(x3 > x0)) return time < x3 ? p[1] : p[7];
    const double x1 = std::clamp<double>(p[2], x0, x3), x2 = std::clamp<double>(p[4], x0, x3);
    const double target = std::clamp<double>(time, x0, x3);
    // Relative to the segment's length, so short and long segments are solved equally closely.
    const double tolerance = (x3 - x0) * 1e-10;
    // The first try is the t of a straight line. With times 0, 0, 1, 1 and a target of 0.25,
    // x(0.25) is 0.15625 and the slope there is 1.125, so the next t is about 0.333.
    double lo = 0, hi = 1, t = (target - x0) / (x3 - x0);
    // The bracket at least halves whenever a Newton step is refused, and the fixed count ends the
    // loop even if the tolerance is never met.
    for (int i = 0; i < 60; ++i) {
        const double error = tlCubic(x0, x1, x2, x3, t) - target;
        if (std::fabs(error) <= tolerance) break;
        // x(t) rises with t, so the sign of the error tells which side of t the answer lies on.
        if (error < 0) lo = t;
        else hi = t;
        const double slope = tlCubicSlope(x0, x1, x2, x3, t);
        // A flat spot has no usable Newton step. The -1 lies outside every bracket, so the next
        // line halves the bracket instead.
        const double next = slope > 0 ? t - error / slope : -1;
        t = next > lo && next < hi ? next : (lo + hi) / 2;
    }
    // Control values are not clamped as the control times are, so a curve may overshoot both of
    // its end values.
    return static_cast<float>(tlCubic(p[1], p[3], p[5], p[7], t));
}

int tlFrameCount(const spTimeline* timeline) {
    return spTimeline_getFrameCount(timeline);
}

float tlFrameTime(const spTimeline* timeline, int frame) {
    return timeline->frames[static_cast<size_t>(frame) * timeline->frameEntries];
}

// The last key at or before `time` (0 when time is before every key).
int tlSearch(const spTimeline* timeline, float time) {
    // Relies on ascending key times and at least one key. When several keys share a time, the last
    // of them is found.
    int lo = 0, hi = tlFrameCount(timeline) - 1;
    while (lo < hi) {
        // Rounds up so that lo = mid always makes progress; rounding down with lo 0 and hi 1 would
        // pick 0 for ever. For keys at 0, 1, 2 and time 1.5, mid is 1 (lo becomes 1), then 2 (hi
        // becomes 1), and key 1 is returned.
        const int mid = (lo + hi + 1) / 2;
        if (tlFrameTime(timeline, mid) <= time) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// The curve kind of a key and, for a Bezier, where value 0's points start. Kinds that do not
// fit the curve list read as linear.
int tlCurveKind(const spTimeline* timeline, int frame, size_t* bezierAt) {
    if (static_cast<size_t>(frame) >= timeline->curves.size()) return SP_CURVE_LINEAR;
    const float kind = timeline->curves[static_cast<size_t>(frame)];
    if (kind == SP_CURVE_STEPPED) return SP_CURVE_STEPPED;
    // The upper bound keeps the decoded start inside the list. Whether a whole segment fits there
    // is left to the callers to check.
    if (kind >= SP_CURVE_BEZIER && kind < static_cast<float>(timeline->curves.size()) + SP_CURVE_BEZIER) {
        *bezierAt = static_cast<size_t>(kind) - SP_CURVE_BEZIER;
        return SP_CURVE_BEZIER;
    }
    return SP_CURVE_LINEAR;
}

// Value number `value` of the key `frame` moved along its curve to `time` (time at or after the
// key). Value v's Bezier follows value 0's, SP_BEZIER_SIZE floats apart (the reader sets them in
// value order).
float tlCurveValue(const spTimeline* timeline, int frame, int value, float time) {
    const int entries = timeline->frameEntries;
    // The extra 1 steps over the key's time. With 3 floats per key, value 1 of key 2 is at 2 * 3 +
    // 1 + 1 = 8.
    const size_t at = static_cast<size_t>(frame) * entries + 1 + value;
    const float v0 = timeline->frames[at];
    // The last key has nothing to move towards, so its value holds from then on, whatever its
    // curve kind.
    if (frame + 1 >= tlFrameCount(timeline)) return v0;
    size_t bezierAt = 0;
    switch (tlCurveKind(timeline, frame, &bezierAt)) {
    case SP_CURVE_STEPPED: return v0;
    case SP_CURVE_BEZIER: {
        const size_t points = bezierAt + static_cast<size_t>(value) * SP_BEZIER_SIZE;
        // Points that would run past the list are not read; the value then moves linearly.
        if (points + SP_BEZIER_SIZE <= timeline->curves.size()) return tlBezierValue(&timeline->curves[points], time);
        break;
    }
    default: break;
    }
    const float t0 = tlFrameTime(timeline, frame), t1 = tlFrameTime(timeline, frame + 1);
    const float v1 = timeline->frames[at + entries];
    // Keys at 1 and 3 with values 10 and 20 give 10 + 0.25 * 10 = 12.5 at time 1.5. Keys at the
    // same time take the later value, which avoids dividing by zero.
    return t1 > t0 ? v0 + (time - t0) / (t1 - t0) * (v1 - v0) : v1;
}

// How far (0..1) a key without values has moved towards the next one (deform keys: their
// Beziers run from 0 to 1).
float tlCurvePercent(const spTimeline* timeline, int frame, float time) {
    if (frame + 1 >= tlFrameCount(timeline)) return 1;
    size_t bezierAt = 0;
    switch (tlCurveKind(timeline, frame, &bezierAt)) {
    case SP_CURVE_STEPPED: return 0;
    case SP_CURVE_BEZIER:
        // The key has a single Bezier for the whole vertex list, so there is no stepping by value
        // number here.
        if (bezierAt + SP_BEZIER_SIZE <= timeline->curves.size()) return tlBezierValue(&timeline->curves[bezierAt], time);
        break;
    default: break;
    }
    const float t0 = tlFrameTime(timeline, frame), t1 = tlFrameTime(timeline, frame + 1);
    return t1 > t0 ? std::clamp((time - t0) / (t1 - t0), 0.0f, 1.0f) : 1;
}

// ---- targets (null when the index names nothing or the bone is inactive) ----

spBone* tlBone(const spTimeline* timeline, spSkeleton* skeleton) {
    if (timeline->index < 0 || static_cast<size_t>(timeline->index) >= skeleton->bones.size()) return nullptr;
    spBone* bone = skeleton->bones[static_cast<size_t>(timeline->index)];
    return bone && bone->active && bone->data ? bone : nullptr;
}

spSlot* tlSlot(const spTimeline* timeline, spSkeleton* skeleton) {
    // The negative test comes first because the cast would turn a negative index into a huge one.
    if (timeline->index < 0 || static_cast<size_t>(timeline->index) >= skeleton->slots.size()) return nullptr;
    spSlot* slot = skeleton->slots[static_cast<size_t>(timeline->index)];
    return slot && slot->data && slot->bone && slot->bone->active ? slot : nullptr;
}

template <typename T>
T* tlAt(const std::vector<T*>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    T* item = list[static_cast<size_t>(index)];
    return item && item->active ? item : nullptr;
}

// ---- bone timelines ----

// One bone value keyed as an offset from setup (rotation, translation, shear).
void tlApplyOffset(float& value, float setup, bool before, float keyed, float alpha, spMixBlend blend) {
    // Before the first key there is nothing to move towards but setup. SETUP jumps there and FIRST
    // eases there: value 30, setup 10 and alpha 0.5 give 20. REPLACE and ADD leave the value to
    // whatever was applied earlier.
    if (before) {
        if (blend == SP_MIX_BLEND_SETUP) value = setup;
        else if (blend == SP_MIX_BLEND_FIRST) value += (setup - value) * alpha;
        return;
    }
    switch (blend) {
    // Ignores the present value, so anything applied to this property before is lost.
    case SP_MIX_BLEND_SETUP: value = setup + keyed * alpha; break;
    case SP_MIX_BLEND_FIRST:
    // The target is the full value, setup included. Setup 10, keyed 20, present value 0 and alpha
    // 0.5 give 15.
    case SP_MIX_BLEND_REPLACE: value += (setup + keyed - value) * alpha; break;
    // The key is already an offset, so setup is left out; the present value contains it.
    case SP_MIX_BLEND_ADD: value += keyed * alpha; break;
    }
}

float tlSign(float value) {
    // Zero counts as positive, so multiplying by the sign never wipes out a magnitude.
    return value < 0 ? -1.0f : 1.0f;
}

// One bone scale keyed as a factor of setup. Mixing keeps the sign of the side being mixed
// towards, so a flip happens at once instead of collapsing through zero.
void tlApplyScale(float& value, float setup, bool before, float keyed, float alpha, spMixBlend blend,
                  spMixDirection direction) {
    if (before) {
        if (blend == SP_MIX_BLEND_SETUP) value = setup;
        else if (blend == SP_MIX_BLEND_FIRST) value += (setup - value) * alpha;
        return;
    }
    const float target = keyed * setup;
    // At full alpha the target's own sign is right in either direction. ADD adds only the
    // difference from setup: setup 2 and factor 1.5 make a target of 3, so 1 is added.
    if (alpha == 1) {
        if (blend == SP_MIX_BLEND_ADD) value += target - setup;
        else value = target;
        return;
    }
    // Mixing out keeps the sign of setup or of the present value. Setup 1, factor -2 and alpha
    // 0.25 under SETUP give 1 + (2 - 1) * 0.25 = 1.25, still unflipped.
    if (direction == SP_MIX_DIRECTION_OUT) {
        switch (blend) {
        case SP_MIX_BLEND_SETUP: value = setup + (std::fabs(target) * tlSign(setup) - setup) * alpha; break;
        case SP_MIX_BLEND_FIRST:
        case SP_MIX_BLEND_REPLACE: value += (std::fabs(target) * tlSign(value) - value) * alpha; break;
        case SP_MIX_BLEND_ADD: value += (target - setup) * alpha; break;
        }
        return;
    }
    // Mixing in takes the target's sign from the start. The same numbers begin at -1 and give -1 +
    // (-2 + 1) * 0.25 = -1.25.
    switch (blend) {
    case SP_MIX_BLEND_SETUP: {
        const float from = std::fabs(setup) * tlSign(target);
        value = from + (target - from) * alpha;
        break;
    }
    case SP_MIX_BLEND_FIRST:
    case SP_MIX_BLEND_REPLACE: {
        const float from = std::fabs(value) * tlSign(target);
        value = from + (target - from) * alpha;
        break;
    }
    // A difference is added here, so no sign is carried over in either direction.
    case SP_MIX_BLEND_ADD: value += (target - setup) * alpha; break;
    }
}

void tlApplyBone(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend,
                 spMixDirection direction) {
    spBone* bone = tlBone(timeline, skeleton);
    if (!bone) return;
    const spBoneData& data = *bone->data;
    // frames[0] is the first key's time. Reading it unchecked relies on spTimeline_apply having
    // turned away timelines without keys.
    const bool before = time < timeline->frames[0];
    const int frame = before ? 0 : tlSearch(timeline, time);
    // The 0 is only a filler: the apply helpers return before using the keyed value when `before`
    // is set.
    auto value = [&](int index) { return before ? 0.0f : tlCurveValue(timeline, frame, index, time); };
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE: tlApplyOffset(bone->rotation, data.rotation, before, value(0), alpha, blend); break;
    case SP_TIMELINE_TRANSLATE:
        tlApplyOffset(bone->x, data.x, before, value(0), alpha, blend);
        tlApplyOffset(bone->y, data.y, before, value(1), alpha, blend);
        break;
    case SP_TIMELINE_TRANSLATEX: tlApplyOffset(bone->x, data.x, before, value(0), alpha, blend); break;
    case SP_TIMELINE_TRANSLATEY: tlApplyOffset(bone->y, data.y, before, value(0), alpha, blend); break;
    case SP_TIMELINE_SHEAR:
        tlApplyOffset(bone->shearX, data.shearX, before, value(0), alpha, blend);
        tlApplyOffset(bone->shearY, data.shearY, before, value(1), alpha, blend);
        break;
    case SP_TIMELINE_SHEARX: tlApplyOffset(bone->shearX, data.shearX, before, value(0), alpha, blend); break;
    case SP_TIMELINE_SHEARY: tlApplyOffset(bone->shearY, data.shearY, before, value(0), alpha, blend); break;
    case SP_TIMELINE_SCALE:
        // The axes are mixed separately, so one can flip while the other keeps its sign.
        tlApplyScale(bone->scaleX, data.scaleX, before, value(0), alpha, blend, direction);
        tlApplyScale(bone->scaleY, data.scaleY, before, value(1), alpha, blend, direction);
        break;
    case SP_TIMELINE_SCALEX: tlApplyScale(bone->scaleX, data.scaleX, before, value(0), alpha, blend, direction); break;
    case SP_TIMELINE_SCALEY: tlApplyScale(bone->scaleY, data.scaleY, before, value(0), alpha, blend, direction); break;
    default: break;
    }
}

// ---- slot timelines ----

void tlMixChannel(float& value, float setup, float keyed, float alpha, spMixBlend blend) {
    // Full alpha lands exactly on the key, whatever the blend and without rounding from the sum
    // below.
    if (alpha == 1) {
        value = keyed;
        return;
    }
    // SETUP starts from the setup colour, so setup 0.2, keyed 1 and alpha 0.5 give 0.6. The other
    // blends, ADD included, move from the present colour.
    if (blend == SP_MIX_BLEND_SETUP) value = setup;
    value += (keyed - value) * alpha;
}

void tlApplyColor(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
    spSlot* slot = tlSlot(timeline, skeleton);
    if (!slot) return;
    const spSlotData& data = *slot->data;
    // Which channels this kind keys: light rgb, light alpha, dark rgb; and where in a key they are.
    const spTimelineType type = timeline->type;
    // RGB2 counts here too, since its keys hold the light rgb before the dark one.
    const bool rgb = type != SP_TIMELINE_ALPHA;
    const bool lightAlpha = type == SP_TIMELINE_ALPHA || type == SP_TIMELINE_RGBA || type == SP_TIMELINE_RGBA2;
    const bool dark = type == SP_TIMELINE_RGBA2 || type == SP_TIMELINE_RGB2;
    // Seven is the largest case: light rgb, light alpha and dark rgb. The channels must be filled
    // in the order a key stores them, because position i here reads value i of the key.
    float* channels[7] = {};
    float setups[7] = {};
    int count = 0;
    if (rgb) {
        channels[count] = &slot->color.r, setups[count++] = data.color.r;
        channels[count] = &slot->color.g, setups[count++] = data.color.g;
        channels[count] = &slot->color.b, setups[count++] = data.color.b;
    }
    // The comma makes both assignments one statement, so the condition covers them both. The
    // pointer is stored before count moves on.
    if (lightAlpha) channels[count] = &slot->color.a, setups[count++] = data.color.a;
    if (dark) {
        channels[count] = &slot->darkColor.r, setups[count++] = data.darkColor.r;
        channels[count] = &slot->darkColor.g, setups[count++] = data.darkColor.g;
        channels[count] = &slot->darkColor.b, setups[count++] = data.darkColor.b;
    }
    // A key needs its time besides the channels; otherwise the last channel would read into the
    // next key.
    if (count + 1 > timeline->frameEntries) return;
    if (time < timeline->frames[0]) {
        for (int i = 0; i < count; ++i) {
            if (blend == SP_MIX_BLEND_SETUP) *channels[i] = setups[i];
            else if (blend == SP_MIX_BLEND_FIRST) *channels[i] += (setups[i] - *channels[i]) * alpha;
        }
        return;
    }
    const int frame = tlSearch(timeline, time);
    for (int i = 0; i < count; ++i) tlMixChannel(*channels[i], setups[i], tlCurveValue(timeline, frame, i, time), alpha, blend);
}

void tlSetAttachment(spSkeleton* skeleton, spSlot* slot, const std::string& name) {
    // Keys hold names, so the attachment is looked up again on each apply. An empty name clears
    // the slot.
    spAttachment* attachment =
        name.empty() ? nullptr : spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name.c_str());
    if (slot->attachment != attachment) spSlot_setAttachment(slot, attachment);
}

void tlApplyAttachment(const spTimeline* timeline, spSkeleton* skeleton, float time, spMixBlend blend,
                       spMixDirection direction) {
    spSlot* slot = tlSlot(timeline, skeleton);
    if (!slot) return;
    // An attachment cannot be partly shown, so there is no alpha. On the way out only SETUP acts,
    // by putting the setup attachment back.
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP) tlSetAttachment(skeleton, slot, slot->data->attachmentName);
        return;
    }
    if (time < timeline->frames[0]) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST)
            tlSetAttachment(skeleton, slot, slot->data->attachmentName);
        return;
    }
    const size_t frame = static_cast<size_t>(tlSearch(timeline, time));
    // The names are a list of their own and may be shorter than the keys; a key without a name
    // changes nothing.
    if (frame < timeline->attachmentNames.size()) tlSetAttachment(skeleton, slot, timeline->attachmentNames[frame]);
}

void tlApplyDeform(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
    spSlot* slot = tlSlot(timeline, skeleton);
    if (!slot || !slot->attachment || !timeline->attachment) return;
    // Only these kinds may go through the cast to spVertexAttachment below.
    switch (slot->attachment->type) {
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_LINKED_MESH:
    case SP_ATTACHMENT_BOUNDING_BOX:
    case SP_ATTACHMENT_PATH:
    case SP_ATTACHMENT_CLIPPING: break;
    default: return;
    }
    const auto* shown = static_cast<const spVertexAttachment*>(slot->attachment);
    // The shown attachment need not be the keyed one. It is enough that it names the keyed one as
    // the source of its deform.
    if (shown->deformAttachment != timeline->attachment) return;
    const spVertexAttachment* keyed = timeline->attachment;
    const bool weighted = !keyed->bones.empty();
    // When weighted, every three floats in vertices correspond to two in a key, so 12 floats call
    // for keys of 8.
    const size_t count = weighted ? keyed->vertices.size() / 3 * 2 : keyed->vertices.size();
    const int frames = tlFrameCount(timeline);
    if (frames == 0 || timeline->deformVertices.size() < static_cast<size_t>(frames)) return;
    // One key of the wrong length stops the whole timeline, as the loops below index every key up
    // to count.
    for (const std::vector<float>& key : timeline->deformVertices)
        if (key.size() != count) return;
    const float* setup = keyed->vertices.data();  // unweighted only: the setup positions

    std::vector<float>& deform = slot->deform;
    // An empty list stands for the setup shape and offers no present values to mix from. Starting
    // from setup gives the same result that ADD would have there.
    if (deform.empty()) blend = SP_MIX_BLEND_SETUP;
    if (time < timeline->frames[0]) {
        // Clearing is enough to return to setup. FIRST at full alpha would arrive there as well.
        if (blend == SP_MIX_BLEND_SETUP || (blend == SP_MIX_BLEND_FIRST && alpha == 1)) {
            deform.clear();
            return;
        }
        if (blend != SP_MIX_BLEND_FIRST) return;
        deform.resize(count, 0.0f);
        for (size_t i = 0; i < count; ++i) deform[i] += ((weighted ? 0 : setup[i]) - deform[i]) * alpha;
        return;
    }
    // Must be read before the resize, which would make an empty list look filled.
    const bool wasEmpty = deform.empty();
    deform.resize(count, 0.0f);
    if (wasEmpty && !weighted) std::copy(setup, setup + count, deform.begin());

    // The keyed vertices at `time`, read through a lambda so the last key needs no copy.
    const int frame = tlSearch(timeline, time);
    const float* from = timeline->deformVertices[static_cast<size_t>(frame)].data();
    // At the last key both pointers are the same, and the percent of 0 then leaves its values as
    // they are.
    const float* to = frame + 1 < frames ? timeline->deformVertices[static_cast<size_t>(frame) + 1].data() : from;
    const float percent = to == from ? 0 : tlCurvePercent(timeline, frame, time);
    auto keyedAt = [&](size_t i) { return from[i] + (to[i] - from[i]) * percent; };

    // Weighted vertices are offsets (setup 0); unweighted ones are positions.
    for (size_t i = 0; i < count; ++i) {
        const float v = keyedAt(i), base = weighted ? 0 : setup[i];
        if (alpha == 1) {
            // A position already contains setup, so ADD takes it off once: present 11, keyed 14
            // and setup 10 give 15.
            deform[i] = blend == SP_MIX_BLEND_ADD ? deform[i] + v - base : v;
            continue;
        }
        switch (blend) {
        case SP_MIX_BLEND_SETUP: deform[i] = base + (v - base) * alpha; break;
        case SP_MIX_BLEND_FIRST:
        case SP_MIX_BLEND_REPLACE: deform[i] += (v - deform[i]) * alpha; break;
        case SP_MIX_BLEND_ADD: deform[i] += (v - base) * alpha; break;
        }
    }
}

// ---- skeleton-wide timelines ----

void tlSetupDrawOrder(spSkeleton* skeleton) {
    // The slot list itself is the setup order, so it must never be reordered for drawing.
    skeleton->drawOrder.assign(skeleton->slots.begin(), skeleton->slots.end());
}

void tlApplyDrawOrder(const spTimeline* timeline, spSkeleton* skeleton, float time, spMixBlend blend,
                      spMixDirection direction) {
    // An order cannot be mixed halfway, so alpha plays no part; mixing out restores the setup
    // order under SETUP and otherwise does nothing.
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP) tlSetupDrawOrder(skeleton);
        return;
    }
    if (time < timeline->frames[0]) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) tlSetupDrawOrder(skeleton);
        return;
    }
    const size_t frame = static_cast<size_t>(tlSearch(timeline, time));
    if (frame >= timeline->drawOrders.size()) return;
    const std::vector<int>& order = timeline->drawOrders[frame];
    const size_t slots = skeleton->slots.size();
    // An empty order is a valid key that means the setup order, so it is handled before the length
    // check.
    if (order.empty()) {
        tlSetupDrawOrder(skeleton);
        return;
    }
    // The length and all indices are checked before anything is written, so a key that does not
    // fit leaves the present order whole.
    if (order.size() != slots) return;
    for (int index : order)
        if (index < 0 || static_cast<size_t>(index) >= slots) return;
    skeleton->drawOrder.resize(slots);
    // Position i draws slot order[i]; an order of 2, 0, 1 draws slot 2 first.
    for (size_t i = 0; i < slots; ++i) skeleton->drawOrder[i] = skeleton->slots[static_cast<size_t>(order[i])];
}

// Fires the keys after lastTime up to and including time. A lastTime past time means the
// animation looped: the keys to the end fire first, then those from the start.
void tlApplyEvents(const spTimeline* timeline, float lastTime, float time, std::vector<spEvent*>* events) {
    if (!events) return;
    // Keys and events are separate lists, so only the part they have in common is walked.
    const int frames = std::min(tlFrameCount(timeline), static_cast<int>(timeline->events.size()));
    if (frames == 0) return;
    if (lastTime > time) {
        // FLT_MAX lies past the last key, so this pass fires everything left. It does not loop
        // again, because its lastTime is no longer past its time.
        tlApplyEvents(timeline, lastTime, FLT_MAX, events);
        // A time before zero lets a key at 0 fire again. With keys at 0, 1 and 2, going from 1.5
        // to 0.5 fires key 2 and then key 0.
        lastTime = -1;
    }
    if (time < timeline->frames[0] || lastTime >= tlFrameTime(timeline, frames - 1)) return;
    // The key at or before lastTime has already fired, so the walk starts one further on. This
    // keeps a key that falls exactly on a frame's time from firing twice.
    int i = lastTime < timeline->frames[0] ? 0 : tlSearch(timeline, lastTime) + 1;
    for (; i < frames && tlFrameTime(timeline, i) <= time; ++i)
        if (timeline->events[static_cast<size_t>(i)]) events->push_back(timeline->events[static_cast<size_t>(i)]);
}

// ---- constraint timelines ----

void tlMixValue(float& value, float setup, bool before, float keyed, float alpha, spMixBlend blend) {
    if (before) {
        if (blend == SP_MIX_BLEND_SETUP) value = setup;
        else if (blend == SP_MIX_BLEND_FIRST) value += (setup - value) * alpha;
        return;
    }
    // Constraint keys hold full values, not offsets. Setup 1, keyed 0 and alpha 0.25 give 0.75
    // under SETUP. ADD has no case of its own and moves towards the key as REPLACE does.
    if (blend == SP_MIX_BLEND_SETUP) value = setup + (keyed - setup) * alpha;
    else value += (keyed - value) * alpha;
}

void tlApplyIk(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend,
               spMixDirection direction) {
    spIkConstraint* constraint = tlAt(skeleton->ikConstraints, timeline->index);
    if (!constraint || !constraint->data || timeline->frameEntries < 6) return;
    const spIkConstraintData& data = *constraint->data;
    const bool before = time < timeline->frames[0];
    const int frame = before ? 0 : tlSearch(timeline, time);
    auto keyed = [&](int index) { return before ? 0.0f : tlCurveValue(timeline, frame, index, time); };
    tlMixValue(constraint->mix, data.mix, before, keyed(0), alpha, blend);
    tlMixValue(constraint->softness, data.softness, before, keyed(1), alpha, blend);
    // The switches step: the setup's when mixing out or before the keys, else the key's.
    const bool keyedSwitches = !before && direction == SP_MIX_DIRECTION_IN;
    if (!keyedSwitches) {
        // REPLACE and ADD leave the switches as an earlier timeline set them.
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) {
            constraint->bendDirection = data.bendDirection;
            constraint->compress = data.compress;
            constraint->stretch = data.stretch;
        }
        return;
    }
    // The switches are read straight from the key found, past its time, mix and softness, since a
    // curve between two of them would have no meaning.
    const float* key = &timeline->frames[static_cast<size_t>(frame) * timeline->frameEntries];
    // Zero counts as a positive bend, so the direction is always -1 or 1.
    constraint->bendDirection = key[3] < 0 ? -1 : 1;
    constraint->compress = key[4] != 0;
    constraint->stretch = key[5] != 0;
}

void tlApplyTransformConstraint(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha,
                                spMixBlend blend) {
    spTransformConstraint* constraint = tlAt(skeleton->transformConstraints, timeline->index);
    if (!constraint || !constraint->data || timeline->frameEntries < 7) return;
    const spTransformConstraintData& data = *constraint->data;
    const bool before = time < timeline->frames[0];
    const int frame = before ? 0 : tlSearch(timeline, time);
    // These pointers, the setups below and the values in a key share one order; changing one means
    // changing all three.
    float* values[6] = {&constraint->mixRotate, &constraint->mixX, &constraint->mixY,
                        &constraint->mixScaleX, &constraint->mixScaleY, &constraint->mixShearY};
    const float setups[6] = {data.mixRotate, data.mixX, data.mixY, data.mixScaleX, data.mixScaleY, data.mixShearY};
    for (int i = 0; i < 6; ++i)
        tlMixValue(*values[i], setups[i], before, before ? 0 : tlCurveValue(timeline, frame, i, time), alpha, blend);
}

void tlApplyPath(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
    spPathConstraint* constraint = tlAt(skeleton->pathConstraints, timeline->index);
    if (!constraint || !constraint->data) return;
    const spPathConstraintData& data = *constraint->data;
    const bool before = time < timeline->frames[0];
    const int frame = before ? 0 : tlSearch(timeline, time);
    auto keyed = [&](int index) { return before ? 0.0f : tlCurveValue(timeline, frame, index, time); };
    switch (timeline->type) {
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
        tlMixValue(constraint->position, data.position, before, keyed(0), alpha, blend);
        break;
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
        tlMixValue(constraint->spacing, data.spacing, before, keyed(0), alpha, blend);
        break;
    case SP_TIMELINE_PATHCONSTRAINTMIX:
        // Position and spacing need one value per key, but this kind reads three after the time.
        if (timeline->frameEntries < 4) return;
        tlMixValue(constraint->mixRotate, data.mixRotate, before, keyed(0), alpha, blend);
        tlMixValue(constraint->mixX, data.mixX, before, keyed(1), alpha, blend);
        tlMixValue(constraint->mixY, data.mixY, before, keyed(2), alpha, blend);
        break;
    default: break;
    }
}

// Values a key of each kind must hold, the time included.
int tlMinEntries(spTimelineType type) {
    // This table is what lets the apply functions index into a key. A new kind that stores more
    // than one value needs its own case, or short keys would get past the check.
    switch (type) {
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SHEAR: return 3;
    case SP_TIMELINE_RGB:
    case SP_TIMELINE_PATHCONSTRAINTMIX: return 4;
    case SP_TIMELINE_RGBA: return 5;
    case SP_TIMELINE_RGB2: return 7;
    case SP_TIMELINE_RGBA2: return 8;
    case SP_TIMELINE_IKCONSTRAINT: return 6;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: return 7;
    case SP_TIMELINE_ATTACHMENT:
    case SP_TIMELINE_DEFORM:
    case SP_TIMELINE_DRAWORDER:
    case SP_TIMELINE_EVENT: return 1;
    // The remaining kinds hold the time and a single value.
    default: return 2;
    }
}

}  // namespace

void spTimeline_apply(const spTimeline* timeline, spSkeleton* skeleton, float lastTime, float time,
                      std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction) {
    // The one gate for all kinds: past it there is at least one key, and each key is long enough
    // for its kind, so frames[0] can be read without further checks.
    if (!timeline || !skeleton || timeline->frameEntries < tlMinEntries(timeline->type) ||
        tlFrameCount(timeline) == 0)
        return;
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE:
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_TRANSLATEX:
    case SP_TIMELINE_TRANSLATEY:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SCALEX:
    case SP_TIMELINE_SCALEY:
    case SP_TIMELINE_SHEAR:
    case SP_TIMELINE_SHEARX:
    case SP_TIMELINE_SHEARY: tlApplyBone(timeline, skeleton, time, alpha, blend, direction); break;
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_RGB:
    case SP_TIMELINE_ALPHA:
    case SP_TIMELINE_RGBA2:
    case SP_TIMELINE_RGB2: tlApplyColor(timeline, skeleton, time, alpha, blend); break;
    case SP_TIMELINE_ATTACHMENT: tlApplyAttachment(timeline, skeleton, time, blend, direction); break;
    case SP_TIMELINE_DEFORM: tlApplyDeform(timeline, skeleton, time, alpha, blend); break;
    case SP_TIMELINE_DRAWORDER: tlApplyDrawOrder(timeline, skeleton, time, blend, direction); break;
    // Events alone use lastTime. They ignore alpha and blend, so a caller that wants none has to
    // pass a null list.
    case SP_TIMELINE_EVENT: tlApplyEvents(timeline, lastTime, time, events); break;
    case SP_TIMELINE_IKCONSTRAINT: tlApplyIk(timeline, skeleton, time, alpha, blend, direction); break;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: tlApplyTransformConstraint(timeline, skeleton, time, alpha, blend); break;
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
    case SP_TIMELINE_PATHCONSTRAINTMIX: tlApplyPath(timeline, skeleton, time, alpha, blend); break;
    }
}

float spCurveTimeline_getCurveValue(const spTimeline* timeline, float time) {
    // Without keys, or with keys that hold only a time, there is no value to return and the result
    // is 0.
    if (!timeline || timeline->frameEntries < 2 || tlFrameCount(timeline) == 0) return 0;
    // Before the first key its value already holds, unlike in spTimeline_apply, where that stretch
    // leads back to setup.
    if (time < timeline->frames[0]) return timeline->frames[1];
    return tlCurveValue(timeline, tlSearch(timeline, time), 0, time);
}

int spTimeline_search(const spTimeline* timeline, float time) {
    // The -1 means there are no keys at all. A time before the first key still gives 0, so callers
    // have to compare the times themselves.
    return tlFrameCount(timeline) == 0 ? -1 : tlSearch(timeline, time);
}

void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction) {
    if (!animation || !skeleton) return;
    // The duration test also keeps fmod from dividing by zero, which would make the time NaN.
    if (loop && animation->duration > 0) {
        time = std::fmod(time, animation->duration);
        // fmod keeps the sign of its input. With a duration of 2, a time of -0.5 stays -0.5 and
        // becomes 1.5 here.
        if (time < 0) time += animation->duration;
        // Wrapped as well, so that a loop shows up as lastTime past time: with a duration of 2,
        // going from 1.5 to 2.5 becomes 1.5 to 0.5. A negative lastTime is kept, so an event at 0
        // still fires on the first apply.
        if (lastTime > 0) lastTime = std::fmod(lastTime, animation->duration);
    }
    // Timelines run in list order, so a later one that keys the same property works on the earlier
    // one's result, and events are collected in that order too.
    for (const spTimeline* timeline : animation->timelines)
        spTimeline_apply(timeline, skeleton, lastTime, time, events, alpha, blend, direction);
}

bool spAnimation_hasTimeline(const spAnimation* animation, const uint64_t* ids, int count) {
    if (!animation) return false;
    for (const spTimeline* timeline : animation->timelines) {
        const uint64_t* keys = nullptr;
        // Uses the same keys that spTimeline_propertyKeys hands out, so ids should come from
        // there. A translate timeline matches the x or y id but not its own combined one.
        const int keyCount = spTimeline_propertyKeys(timeline, &keys);
        for (int i = 0; i < keyCount; ++i)
            for (int j = 0; j < count; ++j)
                if (keys[i] == ids[j]) return true;
    }
    return false;
}
