// Animation tracks: each track plays one entry, mixes out of the entries it replaced, and holds
// a queue of entries to play next. Applying poses the skeleton track by track (higher tracks over
// lower ones); notifications are queued while the state changes and delivered in order once the
// step is done, so a listener may change the state.
//
// Moving back: a negative update moves track times back (and crossfades with them). An entry
// whose track time is below the one it was last applied at fires no keyed events and no
// completion; the next forward step fires only the keys after the time reached.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace {

// How an outgoing entry's timeline mixes (computed when the tracks change).
enum AsTimelineMode {
    AS_SUBSEQUENT,       // a lower track or an earlier entry keys the property too: blend over it
    AS_FIRST,            // first to key it, and the incoming entry does not: mix back to setup
    AS_HOLD_SUBSEQUENT,  // held at full alpha (holdPrevious) over what is below
    AS_HOLD_FIRST,       // the incoming entry keys it too: hold it while that one mixes in
    AS_HOLD_MIX          // a later entry keys it again: fade the hold out with that entry's mix
};

// Slot attachment states relative to the state's unkeyedState, which rises by 2 per apply.
constexpr int AS_SETUP = 1;
constexpr int AS_CURRENT = 2;

// Highest track index a state accepts: tracks live in one vector.
constexpr int AS_MAX_TRACKS = 1000;

bool asValidTrack(int trackIndex) {
    return trackIndex >= 0 && trackIndex < AS_MAX_TRACKS;
}

}  // namespace

struct spAnimationStateQueue {
    struct Item {
        spEventType type;
        spTrackEntry* entry;
        spEvent* event;
    };
    std::vector<Item> items;
    std::vector<spTrackEntry*> ended;  // notified for the last time; freed after the drain
    bool draining = false;
    bool drainDisabled = false;
    spAnimation empty;        // the empty animation that set/addEmptyAnimation play
};

namespace {

void asQueue(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event = nullptr) {
    state->queue->items.push_back({type, entry, event});
    if (type == SP_ANIMATION_START || type == SP_ANIMATION_END) state->animationsChanged = true;
}

void asNotify(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event) {
    if (entry->listener) entry->listener(state, type, entry, event);
    if (state->listener) state->listener(state, type, entry, event);
}

// Delivers the queued notifications in order. A listener may change the state: what that queues
// is delivered in the same loop. Entries that ended are freed at the start of the next update or
// apply, so an entry that a set or add call returns stays readable even when a listener replaced
// it at once.
void asDrain(spAnimationState* state) {
    spAnimationStateQueue* queue = state->queue;
    if (queue->draining || queue->drainDisabled) return;
    queue->draining = true;
    for (size_t i = 0; i < queue->items.size(); ++i) {
        const spAnimationStateQueue::Item item = queue->items[i];
        switch (item.type) {
        case SP_ANIMATION_END:
            asNotify(state, SP_ANIMATION_END, item.entry, nullptr);
            asNotify(state, SP_ANIMATION_DISPOSE, item.entry, nullptr);
            queue->ended.push_back(item.entry);
            break;
        case SP_ANIMATION_DISPOSE:
            asNotify(state, SP_ANIMATION_DISPOSE, item.entry, nullptr);
            queue->ended.push_back(item.entry);
            break;
        default: asNotify(state, item.type, item.entry, item.event); break;
        }
    }
    queue->items.clear();
    queue->draining = false;
}

void asFreeEnded(spAnimationState* state) {
    spAnimationStateQueue* queue = state->queue;
    if (queue->draining) return;
    std::sort(queue->ended.begin(), queue->ended.end());
    queue->ended.erase(std::unique(queue->ended.begin(), queue->ended.end()), queue->ended.end());
    for (spTrackEntry* entry : queue->ended) delete entry;
    queue->ended.clear();
}

// ---- entries ----

float asAnimationDuration(const spTrackEntry* entry) {
    return entry->animation ? entry->animation->duration : 0;
}

spTrackEntry* asNewEntry(spAnimationState* state, int trackIndex, spAnimation* animation, bool loop,
                         const spTrackEntry* last) {
    auto* entry = new spTrackEntry;
    entry->trackIndex = trackIndex;
    entry->animation = animation;
    entry->loop = loop;
    entry->animationStart = 0;
    entry->animationEnd = animation->duration;
    entry->animationLast = entry->nextAnimationLast = -1;
    entry->trackLast = entry->nextTrackLast = -1;
    entry->trackEnd = FLT_MAX;
    entry->interruptAlpha = 1;
    entry->mixDuration = last ? spAnimationStateData_getMix(state->data, last->animation, animation) : 0;
    return entry;
}

// The track's entry, growing the track list to reach it.
spTrackEntry* asExpandToIndex(spAnimationState* state, int trackIndex) {
    if (static_cast<size_t>(trackIndex) < state->tracks.size()) return state->tracks[static_cast<size_t>(trackIndex)];
    state->tracks.resize(static_cast<size_t>(trackIndex) + 1, nullptr);
    return nullptr;
}

// Drops the entries queued after this one (they never started).
void asDisposeNext(spAnimationState* state, spTrackEntry* entry) {
    for (spTrackEntry* next = entry->next; next; next = next->next) asQueue(state, SP_ANIMATION_DISPOSE, next);
    entry->next = nullptr;
}

void asSetCurrent(spAnimationState* state, int index, spTrackEntry* current, bool interrupt) {
    spTrackEntry* from = asExpandToIndex(state, index);
    state->tracks[static_cast<size_t>(index)] = current;
    if (from) {
        if (interrupt) asQueue(state, SP_ANIMATION_INTERRUPT, from);
        current->mixingFrom = from;
        from->mixingTo = current;
        current->mixTime = 0;
        // Interrupting a crossfade: the outgoing side keeps only the share it had reached.
        if (from->mixingFrom && from->mixDuration > 0)
            current->interruptAlpha *= std::min(1.0f, from->mixTime / from->mixDuration);
        from->timelinesRotation.clear();  // mixing out starts its rotation directions afresh
    }
    asQueue(state, SP_ANIMATION_START, current);
}

// ---- updating ----

// Advances the entries this one mixes out of; true when all of them are done.
bool asUpdateMixingFrom(spAnimationState* state, spTrackEntry* to, float delta) {
    spTrackEntry* from = to->mixingFrom;
    if (!from) return true;
    const bool finished = asUpdateMixingFrom(state, from, delta);
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    // The mix is done once it has been applied at its full length.
    if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
        if (from->totalAlpha == 0 || to->mixDuration == 0) {
            to->mixingFrom = from->mixingFrom;
            if (from->mixingFrom) from->mixingFrom->mixingTo = to;
            to->interruptAlpha = from->interruptAlpha;
            asQueue(state, SP_ANIMATION_END, from);
        }
        return finished;
    }
    from->trackTime += delta * from->timeScale;
    to->mixTime = std::max(0.0f, to->mixTime + delta);
    return false;
}

// ---- applying ----

void asSetSlotAttachment(spAnimationState* state, spSkeleton* skeleton, spSlot* slot, const std::string& name,
                         bool attachments) {
    spAttachment* attachment =
        name.empty() ? nullptr : spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name.c_str());
    if (slot->attachment != attachment) spSlot_setAttachment(slot, attachment);
    if (attachments) slot->attachmentState = state->unkeyedState + AS_CURRENT;
}

// An attachment timeline under the state: a slot it keys but does not set this apply returns to
// its setup attachment after all tracks applied.
void asApplyAttachmentTimeline(spAnimationState* state, const spTimeline* timeline, spSkeleton* skeleton, float time,
                               spMixBlend blend, bool attachments) {
    if (timeline->index < 0 || static_cast<size_t>(timeline->index) >= skeleton->slots.size()) return;
    spSlot* slot = skeleton->slots[static_cast<size_t>(timeline->index)];
    if (!slot || !slot->data || !slot->bone || !slot->bone->active) return;
    const int frame = spTimeline_search(timeline, time);
    if (frame < 0) return;
    if (time < timeline->frames[0]) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST)
            asSetSlotAttachment(state, skeleton, slot, slot->data->attachmentName, attachments);
    } else if (static_cast<size_t>(frame) < timeline->attachmentNames.size()) {
        asSetSlotAttachment(state, skeleton, slot, timeline->attachmentNames[static_cast<size_t>(frame)], attachments);
    }
    if (slot->attachmentState <= state->unkeyedState) slot->attachmentState = state->unkeyedState + AS_SETUP;
}

// A rotation mixed at partial alpha takes the short way round on the first frame and then keeps
// turning the same way as the two rotations move (the running total and the last difference are
// kept per timeline), so a mix never snaps across the half turn.
void asApplyRotateTimeline(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha,
                           spMixBlend blend, float* rotation, bool firstFrame) {
    if (firstFrame) rotation[0] = rotation[1] = 0;
    if (alpha == 1) {
        spTimeline_apply(timeline, skeleton, 0, time, nullptr, 1, blend, SP_MIX_DIRECTION_IN);
        return;
    }
    if (timeline->index < 0 || static_cast<size_t>(timeline->index) >= skeleton->bones.size()) return;
    spBone* bone = skeleton->bones[static_cast<size_t>(timeline->index)];
    if (!bone || !bone->active || !bone->data || spTimeline_getFrameCount(timeline) == 0) return;
    float r1, r2;
    if (time < timeline->frames[0]) {
        if (blend == SP_MIX_BLEND_SETUP) bone->rotation = bone->data->rotation;
        if (blend != SP_MIX_BLEND_FIRST) return;
        r1 = bone->rotation;
        r2 = bone->data->rotation;
    } else {
        r1 = blend == SP_MIX_BLEND_SETUP ? bone->data->rotation : bone->rotation;
        r2 = bone->data->rotation + spCurveTimeline_getCurveValue(timeline, time);
    }
    const float diff = std::remainder(r2 - r1, 360.0f);  // -180..180
    const float total = firstFrame ? diff : rotation[0] + std::remainder(diff - rotation[1], 360.0f);
    rotation[0] = total;
    rotation[1] = diff;
    bone->rotation = r1 + total * alpha;
}

// Whether the entry's time went back since it was last applied (its keys then fire nothing).
bool asMovedBack(const spTrackEntry* entry) {
    return entry->trackTime < entry->nextTrackLast;
}

void asQueueEvents(spAnimationState* state, spTrackEntry* entry, float animationTime) {
    const float start = entry->animationStart, end = entry->animationEnd, duration = end - start;
    const std::vector<spEvent*>& events = state->events;
    auto fire = [&](spEvent* event) {
        if (event->time >= start && event->time <= end) asQueue(state, SP_ANIMATION_EVENT, entry, event);
    };
    // Keys before a loop's wrap come before its completion, those after it follow.
    size_t i = 0;
    const bool wrapped = entry->loop && entry->animationLast > animationTime;
    if (wrapped)
        for (; i < events.size() && events[i]->time > entry->animationLast; ++i) fire(events[i]);
    else
        for (; i < events.size(); ++i) fire(events[i]);
    bool complete = false;
    if (asMovedBack(entry)) complete = false;
    else if (entry->loop)  // wrapped, or (a long step) a whole loop passed
        complete = duration <= 0 || wrapped ||
                   (entry->trackLast >= 0 && std::floor(entry->trackLast / duration) < std::floor(entry->trackTime / duration));
    else
        complete = animationTime >= end && entry->animationLast < end;
    if (complete) asQueue(state, SP_ANIMATION_COMPLETE, entry);
    for (; i < events.size(); ++i) fire(events[i]);
}

bool asIsType(const spTimeline* timeline, spTimelineType type) {
    return timeline->type == type;
}

// Applies the entries `to` mixes out of (oldest first); the share (0..1) `to` has mixed in.
float asApplyMixingFrom(spAnimationState* state, spTrackEntry* to, spSkeleton* skeleton, spMixBlend blend) {
    spTrackEntry* from = to->mixingFrom;
    if (from->mixingFrom) asApplyMixingFrom(state, from, skeleton, blend);

    float mix;
    if (to->mixDuration == 0) {  // a mix of no length still undoes what the outgoing entry keyed
        mix = 1;
        if (blend == SP_MIX_BLEND_FIRST) blend = SP_MIX_BLEND_SETUP;
    } else {
        mix = std::clamp(to->mixTime / to->mixDuration, 0.0f, 1.0f);
        if (blend != SP_MIX_BLEND_FIRST) blend = from->mixBlend;
    }
    const bool attachments = mix < from->attachmentThreshold, drawOrder = mix < from->drawOrderThreshold;
    const std::vector<spTimeline*>& timelines = from->animation->timelines;
    const size_t count = timelines.size();
    const float alphaHold = from->alpha * to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
    const float animationLast = from->animationLast, animationTime = spTrackEntry_getAnimationTime(from);
    float applyTime = animationTime;
    std::vector<spEvent*>* events = nullptr;
    if (from->reverse) applyTime = asAnimationDuration(from) - applyTime;
    else if (mix < from->eventThreshold && !asMovedBack(from)) events = &state->events;

    if (blend == SP_MIX_BLEND_ADD) {
        for (const spTimeline* timeline : timelines)
            spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, alphaMix, blend, SP_MIX_DIRECTION_OUT);
    } else {
        const bool firstFrame = from->timelinesRotation.size() != count * 2;
        if (firstFrame) from->timelinesRotation.assign(count * 2, 0.0f);
        const bool modesKnown = from->timelineMode.size() == count && from->timelineHoldMix.size() == count;
        from->totalAlpha = 0;
        for (size_t i = 0; i < count; ++i) {
            const spTimeline* timeline = timelines[i];
            spMixDirection direction = SP_MIX_DIRECTION_OUT;
            spMixBlend timelineBlend;
            float alpha;
            switch (modesKnown ? from->timelineMode[i] : AS_FIRST) {
            case AS_SUBSEQUENT:
                if (!drawOrder && asIsType(timeline, SP_TIMELINE_DRAWORDER)) continue;
                timelineBlend = blend;
                alpha = alphaMix;
                break;
            case AS_FIRST:
                timelineBlend = SP_MIX_BLEND_SETUP;
                alpha = alphaMix;
                break;
            case AS_HOLD_SUBSEQUENT:
                timelineBlend = blend;
                alpha = alphaHold;
                break;
            case AS_HOLD_FIRST:
                timelineBlend = SP_MIX_BLEND_SETUP;
                alpha = alphaHold;
                break;
            default: {
                timelineBlend = SP_MIX_BLEND_SETUP;
                const spTrackEntry* holdMix = from->timelineHoldMix[i];
                const float faded = holdMix && holdMix->mixDuration > 0 ? holdMix->mixTime / holdMix->mixDuration : 1;
                alpha = alphaHold * std::max(0.0f, 1 - faded);
                break;
            }
            }
            from->totalAlpha += alpha;
            if (asIsType(timeline, SP_TIMELINE_ROTATE)) {
                asApplyRotateTimeline(timeline, skeleton, applyTime, alpha, timelineBlend, &from->timelinesRotation[i * 2],
                                      firstFrame);
            } else if (asIsType(timeline, SP_TIMELINE_ATTACHMENT)) {
                asApplyAttachmentTimeline(state, timeline, skeleton, applyTime, timelineBlend, attachments);
            } else {
                // Below the threshold the outgoing draw order still shows.
                if (drawOrder && asIsType(timeline, SP_TIMELINE_DRAWORDER) && timelineBlend == SP_MIX_BLEND_SETUP)
                    direction = SP_MIX_DIRECTION_IN;
                spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, alpha, timelineBlend, direction);
            }
        }
    }
    if (to->mixDuration > 0) asQueueEvents(state, from, animationTime);
    state->events.clear();
    from->nextAnimationLast = animationTime;
    from->nextTrackLast = from->trackTime;
    return mix;
}

// ---- timeline modes ----

// Adds the keys to the set of keyed properties; true when any was new.
bool asAddProperties(std::vector<uint64_t>& set, const uint64_t* keys, int count) {
    bool added = false;
    for (int i = 0; i < count; ++i) {
        const auto at = std::lower_bound(set.begin(), set.end(), keys[i]);
        if (at != set.end() && *at == keys[i]) continue;
        set.insert(at, keys[i]);
        added = true;
    }
    return added;
}

void asComputeHold(spAnimationState* state, spTrackEntry* entry) {
    const spTrackEntry* to = entry->mixingTo;
    const std::vector<spTimeline*>& timelines = entry->animation->timelines;
    const size_t count = timelines.size();
    entry->timelineMode.assign(count, AS_FIRST);
    entry->timelineHoldMix.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        const spTimeline* timeline = timelines[i];
        const uint64_t* keys = nullptr;
        const int keyCount = spTimeline_propertyKeys(timeline, &keys);
        const bool first = asAddProperties(state->propertyIds, keys, keyCount);
        if (to && to->holdPrevious) {
            entry->timelineMode[i] = first ? AS_HOLD_FIRST : AS_HOLD_SUBSEQUENT;
            continue;
        }
        if (!first) {
            entry->timelineMode[i] = AS_SUBSEQUENT;
            continue;
        }
        if (!to || asIsType(timeline, SP_TIMELINE_ATTACHMENT) || asIsType(timeline, SP_TIMELINE_DRAWORDER) ||
            asIsType(timeline, SP_TIMELINE_EVENT) || !spAnimation_hasTimeline(to->animation, keys, keyCount)) {
            entry->timelineMode[i] = AS_FIRST;
            continue;
        }
        // The incoming entry keys it: hold it, fading with the first later entry that does not.
        entry->timelineMode[i] = AS_HOLD_FIRST;
        for (spTrackEntry* next = to->mixingTo; next; next = next->mixingTo) {
            if (spAnimation_hasTimeline(next->animation, keys, keyCount)) continue;
            if (next->mixDuration > 0) {
                entry->timelineMode[i] = AS_HOLD_MIX;
                entry->timelineHoldMix[i] = next;
            }
            break;
        }
    }
}

void asAnimationsChanged(spAnimationState* state) {
    state->animationsChanged = false;
    state->propertyIds.clear();
    for (spTrackEntry* entry : state->tracks) {
        if (!entry) continue;
        while (entry->mixingFrom) entry = entry->mixingFrom;
        for (; entry; entry = entry->mixingTo)
            if (!entry->mixingTo || entry->mixBlend != SP_MIX_BLEND_ADD) asComputeHold(state, entry);
    }
}

// `mixDuration`, when given, replaces the mix table's (empty animations: also the track end).
spTrackEntry* asAddAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, bool loop, float delay,
                             const float* mixDuration) {
    spTrackEntry* last = asExpandToIndex(state, trackIndex);
    if (last)
        while (last->next) last = last->next;
    spTrackEntry* entry = asNewEntry(state, trackIndex, animation, loop, last);
    if (mixDuration) entry->mixDuration = entry->trackEnd = *mixDuration;
    if (!last) {
        entry->delay = std::max(0.0f, delay);
        asSetCurrent(state, trackIndex, entry, true);
        asDrain(state);
        return entry;
    }
    last->next = entry;
    // No delay: start so that the mix ends where the previous entry completes (its next loop when
    // it loops), moved by the (negative) delay given.
    if (delay <= 0) {
        const float duration = last->animationEnd - last->animationStart;
        if (duration != 0) {
            if (last->loop) delay += duration * (1 + std::floor(last->trackTime / duration));
            else delay += std::max(duration, last->trackTime);
            delay -= entry->mixDuration;
        } else {
            delay = last->trackTime;
        }
    }
    entry->delay = std::max(0.0f, delay);
    return entry;
}

void asCollect(spTrackEntry* entry, std::vector<spTrackEntry*>& out) {
    for (spTrackEntry* from = entry; from; from = from->mixingFrom) {
        out.push_back(from);
        for (spTrackEntry* next = from->next; next; next = next->next) out.push_back(next);
    }
}

}  // namespace

// ---- mix table ----

spAnimationStateData* spAnimationStateData_create(spSkeletonData* data) {
    if (!data) return nullptr;
    auto* stateData = new spAnimationStateData;
    stateData->skeletonData = data;
    return stateData;
}

void spAnimationStateData_dispose(spAnimationStateData* data) {
    delete data;
}

void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration) {
    if (!data || !from || !to) return;
    for (spAnimationStateData::Mix& mix : data->mixes)
        if (mix.from == from && mix.to == to) {
            mix.duration = duration;
            return;
        }
    data->mixes.push_back({from, to, duration});
}

void spAnimationStateData_setMixByName(spAnimationStateData* data, const char* fromName, const char* toName,
                                       float duration) {
    if (!data || !data->skeletonData || !fromName || !toName) return;
    spAnimationStateData_setMix(data, spSkeletonData_findAnimation(data->skeletonData, fromName),
                                spSkeletonData_findAnimation(data->skeletonData, toName), duration);
}

float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to) {
    if (!data) return 0;
    for (const spAnimationStateData::Mix& mix : data->mixes)
        if (mix.from == from && mix.to == to) return mix.duration;
    return data->defaultMix;
}

// ---- the state ----

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
    if (!data) return nullptr;
    auto* state = new spAnimationState;
    state->data = data;
    state->queue = new spAnimationStateQueue;
    state->queue->empty.name = "<empty>";
    return state;
}

// Frees every entry without notifying: the listener's owner is going away too.
void spAnimationState_dispose(spAnimationState* state) {
    if (!state) return;
    std::vector<spTrackEntry*> entries;
    for (spTrackEntry* entry : state->tracks) asCollect(entry, entries);
    for (const spAnimationStateQueue::Item& item : state->queue->items)
        if (item.type == SP_ANIMATION_END || item.type == SP_ANIMATION_DISPOSE) entries.push_back(item.entry);
    entries.insert(entries.end(), state->queue->ended.begin(), state->queue->ended.end());
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (spTrackEntry* entry : entries) delete entry;
    delete state->queue;
    delete state;
}

void spAnimationState_update(spAnimationState* state, float delta) {
    if (!state) return;
    asFreeEnded(state);
    delta *= state->timeScale;
    if (!std::isfinite(delta)) delta = 0;
    for (size_t i = 0; i < state->tracks.size(); ++i) {
        spTrackEntry* current = state->tracks[i];
        if (!current) continue;
        current->animationLast = current->nextAnimationLast;
        current->trackLast = current->nextTrackLast;
        float currentDelta = delta * current->timeScale;
        if (!std::isfinite(currentDelta)) currentDelta = 0;
        if (current->delay > 0) {
            current->delay -= currentDelta;
            if (current->delay > 0) continue;
            currentDelta = -current->delay;
            current->delay = 0;
        }
        spTrackEntry* next = current->next;
        if (next) {
            // The queued entry starts once the current one's track time passes its delay; the
            // time beyond that is its own.
            const float nextTime = current->trackLast - next->delay;
            if (nextTime >= 0) {
                next->delay = 0;
                next->trackTime += current->timeScale == 0 ? 0 : (nextTime / current->timeScale + delta) * next->timeScale;
                current->trackTime += currentDelta;
                current->next = nullptr;
                asSetCurrent(state, static_cast<int>(i), next, true);
                for (; next->mixingFrom; next = next->mixingFrom) next->mixTime += delta;
                continue;
            }
        } else if (current->trackLast >= current->trackEnd && !current->mixingFrom) {
            state->tracks[i] = nullptr;
            asQueue(state, SP_ANIMATION_END, current);
            asDisposeNext(state, current);
            continue;
        }
        if (current->mixingFrom && asUpdateMixingFrom(state, current, delta)) {
            // Every entry mixed out of has finished: end them all.
            spTrackEntry* from = current->mixingFrom;
            current->mixingFrom = nullptr;
            if (from) from->mixingTo = nullptr;
            for (; from; from = from->mixingFrom) asQueue(state, SP_ANIMATION_END, from);
        }
        current->trackTime += currentDelta;
    }
    asDrain(state);
}

int spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton) {
    if (!state || !skeleton) return 0;
    asFreeEnded(state);
    if (state->animationsChanged) asAnimationsChanged(state);
    bool applied = false;
    for (size_t t = 0; t < state->tracks.size(); ++t) {
        spTrackEntry* current = state->tracks[t];
        if (!current || current->delay > 0) continue;
        applied = true;
        const spMixBlend blend = t == 0 ? SP_MIX_BLEND_FIRST : current->mixBlend;

        float mix = current->alpha;
        if (current->mixingFrom) mix *= asApplyMixingFrom(state, current, skeleton, blend);
        else if (current->trackTime >= current->trackEnd && !current->next) mix = 0;  // past its end: shows nothing

        const float animationLast = current->animationLast, animationTime = spTrackEntry_getAnimationTime(current);
        float applyTime = animationTime;
        std::vector<spEvent*>* events = asMovedBack(current) ? nullptr : &state->events;
        if (current->reverse) {
            applyTime = asAnimationDuration(current) - applyTime;
            events = nullptr;
        }
        const std::vector<spTimeline*>& timelines = current->animation->timelines;
        const size_t count = timelines.size();
        if ((t == 0 && mix == 1) || blend == SP_MIX_BLEND_ADD) {
            for (const spTimeline* timeline : timelines) {
                if (asIsType(timeline, SP_TIMELINE_ATTACHMENT))
                    asApplyAttachmentTimeline(state, timeline, skeleton, applyTime, blend, true);
                else
                    spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, mix, blend, SP_MIX_DIRECTION_IN);
            }
        } else {
            const bool firstFrame = current->timelinesRotation.size() != count * 2;
            if (firstFrame) current->timelinesRotation.assign(count * 2, 0.0f);
            const bool modesKnown = current->timelineMode.size() == count;
            for (size_t i = 0; i < count; ++i) {
                const spTimeline* timeline = timelines[i];
                const spMixBlend timelineBlend =
                    !modesKnown || current->timelineMode[i] == AS_SUBSEQUENT ? blend : SP_MIX_BLEND_SETUP;
                if (asIsType(timeline, SP_TIMELINE_ROTATE))
                    asApplyRotateTimeline(timeline, skeleton, applyTime, mix, timelineBlend,
                                          &current->timelinesRotation[i * 2], firstFrame);
                else if (asIsType(timeline, SP_TIMELINE_ATTACHMENT))
                    asApplyAttachmentTimeline(state, timeline, skeleton, applyTime, blend, true);
                else
                    spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, mix, timelineBlend,
                                     SP_MIX_DIRECTION_IN);
            }
        }
        asQueueEvents(state, current, animationTime);
        state->events.clear();
        current->nextAnimationLast = animationTime;
        current->nextTrackLast = current->trackTime;
    }

    // Slots that an attachment timeline keys but none set this time show their setup attachment.
    const int setupState = state->unkeyedState + AS_SETUP;
    for (spSlot* slot : skeleton->slots) {
        if (!slot || !slot->data || slot->attachmentState != setupState) continue;
        asSetSlotAttachment(state, skeleton, slot, slot->data->attachmentName, false);
    }
    state->unkeyedState += 2;
    asDrain(state);
    return applied;
}

void spAnimationState_clearTrack(spAnimationState* state, int trackIndex) {
    if (!state || trackIndex < 0 || static_cast<size_t>(trackIndex) >= state->tracks.size()) return;
    spTrackEntry* current = state->tracks[static_cast<size_t>(trackIndex)];
    if (!current) return;
    asQueue(state, SP_ANIMATION_END, current);
    asDisposeNext(state, current);
    for (spTrackEntry* entry = current; entry->mixingFrom;) {
        spTrackEntry* from = entry->mixingFrom;
        asQueue(state, SP_ANIMATION_END, from);
        entry->mixingFrom = nullptr;
        entry->mixingTo = nullptr;
        entry = from;
    }
    state->tracks[static_cast<size_t>(trackIndex)] = nullptr;
    asDrain(state);
}

void spAnimationState_clearTracks(spAnimationState* state) {
    if (!state) return;
    const bool wasDisabled = state->queue->drainDisabled;
    state->queue->drainDisabled = true;
    for (size_t i = 0; i < state->tracks.size(); ++i) spAnimationState_clearTrack(state, static_cast<int>(i));
    state->tracks.clear();
    state->queue->drainDisabled = wasDisabled;
    asDrain(state);
}

namespace {

spTrackEntry* asSetAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, bool loop,
                             const float* mixDuration) {
    bool interrupt = true;
    spTrackEntry* current = asExpandToIndex(state, trackIndex);
    if (current) {
        if (current->nextTrackLast == -1) {
            // Never applied: replace it outright and mix from what it was mixing from.
            state->tracks[static_cast<size_t>(trackIndex)] = current->mixingFrom;
            asQueue(state, SP_ANIMATION_INTERRUPT, current);
            asQueue(state, SP_ANIMATION_END, current);
            asDisposeNext(state, current);
            spTrackEntry* from = current->mixingFrom;
            current->mixingFrom = nullptr;
            if (from) from->mixingTo = nullptr;
            current = from;
            interrupt = false;
        } else {
            asDisposeNext(state, current);
        }
    }
    spTrackEntry* entry = asNewEntry(state, trackIndex, animation, loop, current);
    if (mixDuration) entry->mixDuration = entry->trackEnd = *mixDuration;
    asSetCurrent(state, trackIndex, entry, interrupt);
    asDrain(state);
    return entry;
}

}  // namespace

spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop) {
    if (!state || !animation || !asValidTrack(trackIndex)) return nullptr;
    return asSetAnimation(state, trackIndex, animation, loop != 0, nullptr);
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* state, int trackIndex, const char* name, int loop) {
    if (!state || !name || !state->data->skeletonData) return nullptr;
    return spAnimationState_setAnimation(state, trackIndex, spSkeletonData_findAnimation(state->data->skeletonData, name),
                                         loop);
}

spTrackEntry* spAnimationState_addAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop,
                                            float delay) {
    if (!state || !animation || !asValidTrack(trackIndex)) return nullptr;
    return asAddAnimation(state, trackIndex, animation, loop != 0, delay, nullptr);
}

spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* state, int trackIndex, const char* name, int loop,
                                                  float delay) {
    if (!state || !name || !state->data->skeletonData) return nullptr;
    return spAnimationState_addAnimation(state, trackIndex, spSkeletonData_findAnimation(state->data->skeletonData, name),
                                         loop, delay);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* state, int trackIndex, float mixDuration) {
    if (!state || !asValidTrack(trackIndex)) return nullptr;
    return asSetAnimation(state, trackIndex, &state->queue->empty, false, &mixDuration);
}

spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* state, int trackIndex, float mixDuration,
                                                 float delay) {
    if (!state || !asValidTrack(trackIndex)) return nullptr;
    return asAddAnimation(state, trackIndex, &state->queue->empty, false, delay, &mixDuration);
}

void spAnimationState_setEmptyAnimations(spAnimationState* state, float mixDuration) {
    if (!state) return;
    const bool wasDisabled = state->queue->drainDisabled;
    state->queue->drainDisabled = true;
    for (size_t i = 0; i < state->tracks.size(); ++i)
        if (state->tracks[i]) spAnimationState_setEmptyAnimation(state, static_cast<int>(i), mixDuration);
    state->queue->drainDisabled = wasDisabled;
    asDrain(state);
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int trackIndex) {
    if (!state || trackIndex < 0 || static_cast<size_t>(trackIndex) >= state->tracks.size()) return nullptr;
    return state->tracks[static_cast<size_t>(trackIndex)];
}

// Loops wrap the track time into the animation (times before the start wrap back from its end);
// otherwise it stops at the end.
float spTrackEntry_getAnimationTime(const spTrackEntry* entry) {
    if (!entry) return 0;
    if (entry->loop) {
        const float duration = entry->animationEnd - entry->animationStart;
        if (duration <= 0) return entry->animationStart;
        float time = std::fmod(entry->trackTime, duration);
        if (time < 0) time += duration;
        return time + entry->animationStart;
    }
    return std::clamp(entry->trackTime + entry->animationStart, entry->animationStart,
                      std::max(entry->animationStart, entry->animationEnd));
}
