// The skeleton instances of skeleton sprites over the skeleton kit: animation tracks and the
// frame arithmetic that turns image indices into animation time, animation events, skins and
// attachments made at run time, bones, slots, bounds and the hit tests of bounding polygons.
#include "sprites/SkeletonInstance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/Log.h"
#include "core/CoreHooks.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SpriteComponent.h"
#include "twvm/Converters.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"

namespace tw {

// The instance whose drawing or events are under way. RaiseAnimationEvent sends events to its
// owner and GetBoundingBox poses with that owner. The destructor clears it when it points to the
// dying instance.
CSkeletonInstance* CurrentSkeletonInstance = nullptr;

namespace {

constexpr int32_t kSkelInstOtherAnimationEvent = 59;
constexpr float kSkelInstDegreesToRadians = 0.0174532924f;
// Tracks past this are refused: the kit grows its track list up to the index asked for.
constexpr int32_t kSkelInstMaxTracks = 1024;

// Frames per second as a float, 60 when there is no frame timer yet.
float SkelInstGameSpeed() { return static_cast<float>(GetFrameTimer() ? FrameTimer_GetSpeed() : 60.0); }

// The game speed as whole frames per second.
int32_t SkelInstWholeSpeed() {
    const float speed = SkelInstGameSpeed();
    // NaN and speeds below 1 give 0, which GetFrame and SetFrame take to mean there are no frames
    // to count. A speed of 59.94 gives 59.
    if (!(speed >= 1.0f)) return 0;
    // The limit rounds to 2 to the 31st as a float, which would overflow the cast, so it is caught
    // first.
    return speed >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(speed);
}

// Toward zero, clamped to 32 bits; NaN gives 0.
int32_t SkelInstTruncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    // Drops the fraction: 2.9 gives 2 and -2.9 gives -2. Callers that want rounding add 0.5 first.
    return static_cast<int32_t>(v);
}

// Frames and positions that are not finite count as 0.
float SkelInstFinite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A script skin object may outlive the collector's last pass at shutdown; its root then goes with it.
void SkelInstReleaseSkinRoot(CSkeletonSkin* skin) {
    if (!skin || (gGCHeap && gGCHeap->ShuttingDown())) return;
    GCReleaseRoot(skin);
}

// The one-page atlas of a run-time attachment: its page's texture record is ours.
void SkelInstDisposeRuntimeAtlas(spAtlas* atlas) {
    if (!atlas) return;
    for (spAtlasPage* page : atlas->pages) {
        // The record was created with new in CreateAttachment, so it is deleted here. The pointer
        // is cleared before the atlas goes, so that disposing the atlas cannot reach freed memory.
        delete static_cast<PageTextureRecord*>(page->rendererObject);
        page->rendererObject = nullptr;
    }
    spAtlas_dispose(atlas);
}

// Keeps skeleton instances alive while skeleton code runs script events: an instance that a
// script retires meanwhile (its sprite changed, its component went) lives on, ownerless, until
// the next lookup made while no skeleton code runs, since the code that posed it may still read it.
int32_t gSkelInstBusy = 0;
std::vector<CSkeletonInstance*> gSkelInstRetired;

// Keeps the count balanced on every way out of the function that holds it.
struct SkelInstBusyScope {
    SkelInstBusyScope() { ++gSkelInstBusy; }
    ~SkelInstBusyScope() { --gSkelInstBusy; }
};

void SkelInstFlushRetired() {
    if (gSkelInstBusy > 0 || gSkelInstRetired.empty()) return;
    // The list is emptied before the deletes start, so an instance retired during them cannot
    // disturb the vector being walked.
    std::vector<CSkeletonInstance*> retired;
    retired.swap(gSkelInstRetired);
    for (CSkeletonInstance* s : retired) delete s;
}

// The skeletons instances' sprite components hold, with the component's slot. Components are not
// released when the game ends, and a skeleton refers to itself through its animation state, so
// the ones still held then are freed here.
std::unordered_map<CSkeletonInstance*, void**> gSkelInstHeld;

void SkelInstReleaseHeldAtExit() {
    std::unordered_map<CSkeletonInstance*, void**> held;
    // Swapped into a local map because each destructor erases itself from gSkelInstHeld, which
    // would otherwise change the map under this loop.
    held.swap(gSkelInstHeld);
    for (auto& [skeleton, slot] : held) {
        *slot = nullptr;
        skeleton->skinObject = nullptr;  // the collector and its roots are gone
        delete skeleton;
    }
}
// Registers the release with the shutdown hooks when the program's static objects are built.
CoreHookNode gSkelInstReleaseHeld(ShutdownHooks, 0, SkelInstReleaseHeldAtExit);

// Deletes an instance at once, or parks it while skeleton code is running. A parked one loses its
// owner, so the Pose still using it no longer marks that owner's box.
void SkelInstRetire(void* skeleton) {
    auto* s = static_cast<CSkeletonInstance*>(skeleton);
    if (!s) return;
    if (gSkelInstBusy > 0) {
        s->owner = nullptr;
        gSkelInstRetired.push_back(s);
    } else {
        delete s;
    }
}

}  // namespace

// ---- life ----

CSkeletonInstance::CSkeletonInstance(CInstance* owner, const SkeletonAnimation* animation) : owner(owner) {
    if (animation && animation->skeletonData) Init(animation->skeletonData);
}

// Frees the animation state before the mix table it was created with, and the skeleton before the
// run-time attachments its slots may still point to.
CSkeletonInstance::~CSkeletonInstance() {
    gSkelInstHeld.erase(this);
    if (CurrentSkeletonInstance == this) CurrentSkeletonInstance = nullptr;
    if (state) spAnimationState_dispose(state);
    if (mixTable) spAnimationStateData_dispose(mixTable);
    if (bounds) spSkeletonBounds_dispose(bounds);
    if (skeleton) spSkeleton_dispose(skeleton);
    // The two vectors run in parallel: atlas i belongs to attachment i, and every change has to
    // keep them in step.
    for (size_t i = 0; i < runtimeAttachments.size(); ++i) {
        SkelInstDisposeRuntimeAtlas(runtimeAtlases[i]);
        spAttachment_dispose(runtimeAttachments[i]);
    }
    SkelInstReleaseSkinRoot(skinObject);
}

// Builds skeleton, mix table, animation state and bounds from the data, which is only borrowed. If
// a step fails, the later parts stay null, and the other methods test for that.
void CSkeletonInstance::Init(spSkeletonData* data) {
    // A second Init starts over on the new data.
    if (state) spAnimationState_dispose(state);
    if (mixTable) spAnimationStateData_dispose(mixTable);
    if (bounds) spSkeletonBounds_dispose(bounds);
    if (skeleton) spSkeleton_dispose(skeleton);
    // Cleared before the early returns below, so a failed start leaves no pointers to disposed
    // objects.
    state = nullptr;
    mixTable = nullptr;
    bounds = nullptr;
    skeleton = nullptr;
    currentAnimation = nullptr;

    skeletonData = data;
    if (!data) return;
    // Skeletons are posed as they are drawn: the screen's y grows downwards.
    spBone_setYDown(1);
    skeleton = spSkeleton_create(data);
    if (!skeleton) return;
    mixTable = spAnimationStateData_create(data);
    if (!mixTable) return;
    state = spAnimationState_create(mixTable);
    if (!state) return;
    state->listener = AnimationStateListener;
    // The listener finds its way back to this object through here, so the instance must stay at
    // its address while the state lives.
    state->rendererObject = this;
    // A null name starts the first animation, so track 0 has an entry from the beginning when the
    // data has any animations.
    if (!data->animations.empty()) SetAnimationOnTrack(nullptr, 0, true, nullptr);
    const spSkin* defaultSkin = data->defaultSkin;
    if (defaultSkin && !defaultSkin->name.empty() && (!skeleton->skin || skeleton->skin->name != defaultSkin->name)) {
        spSkeleton_setSkinByName(skeleton, defaultSkin->name.c_str());
        // The slots take their attachments from the new skin when they are set back to the setup
        // pose.
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    // Holds no polygons until Pose or one of the bounds queries updates it.
    bounds = spSkeletonBounds_create();
}

// Rebuilds this instance in the image of the source: data, track 0's animation, skin, run-time
// regions, slot attachments, mix times and pose. It owns copies of its run-time attachments, so
// either instance can go first.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance& source) {
    SkelInstReleaseSkinRoot(skinObject);
    skinObject = nullptr;
    for (size_t i = 0; i < runtimeAttachments.size(); ++i) {
        SkelInstDisposeRuntimeAtlas(runtimeAtlases[i]);
        spAttachment_dispose(runtimeAttachments[i]);
    }
    runtimeAttachments.clear();
    runtimeAtlases.clear();
    Init(source.skeletonData);
    if (!skeleton) return;
    const std::string animation = source.GetAnimationName(0);
    // Only track 0 is carried over, and its animation starts anew rather than at the source's
    // track time.
    if (!animation.empty()) SetAnimationOnTrack(animation.c_str(), 0, true, nullptr);

    std::string skin = source.GetSkinName();
    if (skin.empty() && skeletonData->defaultSkin) skin = skeletonData->defaultSkin->name;
    // The skin is looked up by name in the data. The slots go back to the setup pose only when the
    // skin really changed.
    if (!skin.empty() && GetSkinName() != skin && spSkeleton_setSkinByName(skeleton, skin.c_str()))
        spSkeleton_setSlotsToSetupPose(skeleton);

    for (size_t i = 0; i < source.runtimeAttachments.size(); ++i) {
        const spAttachment* a = source.runtimeAttachments[i];
        // Regions are the only kind CreateAttachment makes.
        if (a->type != SP_ATTACHMENT_REGION) continue;
        const auto* r = static_cast<const spRegionAttachment*>(a);
        const auto* region = static_cast<const spAtlasRegion*>(r->rendererObject);
        const spAtlas* atlas = source.runtimeAtlases[i];
        const spAtlasPage* page = atlas && !atlas->pages.empty() ? atlas->pages.front() : nullptr;
        const auto* record = page ? static_cast<const PageTextureRecord*>(page->rendererObject) : nullptr;
        if (!region || !page) continue;
        // Builds a separate atlas and page record around the same texture id, using the size,
        // texture coordinates, placement and colour already worked out for the source.
        CreateAttachment(r->name.c_str(), page->name.c_str(), record ? record->textureId : -1,
                         static_cast<float>(region->width), static_cast<float>(region->height), region->u, region->v,
                         region->u2, region->v2, r->x, r->y, r->scaleX, r->scaleY, r->rotation, r->color);
    }

    if (source.skeleton) {
        // Comes after the run-time attachments are made, because SetAttachment finds them by name
        // among this instance's own.
        for (const spSlotData* slotData : skeletonData->slots) {
            const spSlot* theirs = spSkeleton_findSlot(source.skeleton, slotData->name.c_str());
            if (theirs && theirs->attachment)
                SetAttachment(slotData->name.c_str(), theirs->attachment->name.c_str(), false);
        }
    }
    if (source.mixTable && mixTable)
        for (const spAnimationStateData::Mix& mix : source.mixTable->mixes)
            if (mix.from && mix.to)
                spAnimationStateData_setMixByName(mixTable, mix.from->name.c_str(), mix.to->name.c_str(), mix.duration);

    drawCollision = source.drawCollision;
    if (source.skeleton) {
        const spBone* root = spSkeleton_getRootBone(source.skeleton);
        // Takes the source's last frame and place, with scale and angle from its root bone. The
        // rotation changes sign because Pose counts angles the other way from the bone.
        Pose(source.lastFrame, source.skeleton->x, source.skeleton->y, root ? root->scaleX : 1.0f,
             root ? root->scaleY : 1.0f, root ? -root->rotation : 0.0f, nullptr, nullptr);
    }
    // Reset after Pose, which changes both fields, so that the next step is judged without a
    // direction from the copying.
    lastDirection = 0;
    forceUpdate = 0;
    // Assigned last, so the Pose above does not yet mark the source's owner as having moved.
    owner = source.owner;
}

// ---- animation ----

namespace {

// Gives the entry only when the track is in range and has an animation, so callers need a single
// null test.
spTrackEntry* SkelInstTrack(const spAnimationState* state, int32_t track) {
    if (!state || track < 0 || static_cast<size_t>(track) >= state->tracks.size()) return nullptr;
    spTrackEntry* entry = state->tracks[static_cast<size_t>(track)];
    return entry && entry->animation ? entry : nullptr;
}

}  // namespace

// Starts an animation on a track. True means that track 0 is now mixing from the old animation
// into the new one; an immediate change, any other track and a refusal all return false.
bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track, bool loop, CInstance* instance) {
    if (!skeletonData || !state) return false;
    if (track < 0 || track >= kSkelInstMaxTracks) {
        log::Write(log::kDetail, "Skeleton track {} is out of range\n", track);
        return false;
    }
    if (!name) {
        // Only track 0 has a default. Elsewhere a null name is refused.
        if (track != 0 || skeletonData->animations.empty()) return false;
        name = skeletonData->animations.front()->name.c_str();
    }
    spAnimation* animation = spSkeletonData_findAnimation(skeletonData, name);
    if (!animation) return false;
    const spTrackEntry* current = spAnimationState_getCurrent(state, track);
    // Without a mix time between the two animations, the old one is replaced by the empty
    // animation first, so the new one does not start from it.
    if (current && current->animation && spAnimationStateData_getMix(mixTable, current->animation, animation) == 0.0f) {
        spAnimationState_setEmptyAnimation(state, track, 0.0f);
        const SpriteComponent* c = instance ? GetSpriteComponent(instance) : nullptr;
        // This small step comes before the new animation is set, so it does not advance that
        // animation's time.
        if (c && c->imageSpeed == 0.0f) spAnimationState_update(state, 0.001f);
    }
    spTrackEntry* entry = spAnimationState_setAnimation(state, track, animation, loop ? 1 : 0);
    // Other tracks leave currentAnimation and lastFrame alone, since Pose measures its steps by
    // track 0.
    if (track != 0 || !entry) return false;
    // An immediate change counts from frame 0 and must be posed even if the frame number stays the
    // same. With a mix, lastFrame is kept, so the next step is still measured from the last drawn
    // frame.
    if (entry->mixDuration == 0.0f) {
        lastFrame = 0;
        forceUpdate = 1;
    }
    currentAnimation = animation;
    return entry->mixDuration != 0.0f;
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const {
    const spTrackEntry* entry = SkelInstTrack(state, track);
    return entry ? entry->animation->name : std::string();
}

// A track outside the current list is ignored.
void CSkeletonInstance::ClearTrack(int32_t track) {
    if (state && track >= 0 && static_cast<size_t>(track) < state->tracks.size())
        spAnimationState_clearTrack(state, track);
}

// Sets how many seconds the change from one animation to the other takes. A duration that is not
// finite counts as 0.
void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (!mixTable || !skeletonData) return;
    // Names of no animation set nothing.
    if (!spSkeletonData_findAnimation(skeletonData, from) || !spSkeletonData_findAnimation(skeletonData, to)) return;
    spAnimationStateData_setMixByName(mixTable, from, to, SkelInstFinite(duration));
}

// The length of the track's animation in image frames: 30 frames per second and 2 seconds give 60.
// A sprite timed per game frame, or no sprite, uses the game speed. An empty track gives 0.
float CSkeletonInstance::GetAnimationFrames(const CSpriteTW* sprite, int32_t track) const {
    const spTrackEntry* entry = SkelInstTrack(state, track);
    if (!entry) return 0.0f;
    const float fps = sprite && sprite->playbackSpeedType != kSpeedFramesPerGameFrame ? sprite->playbackSpeed
                                                                                      : SkelInstGameSpeed();
    return fps * entry->animation->duration;
}

// The track's time as a frame at the whole game speed, wrapped into the animation. At 60 frames
// per second and 2 seconds the length is 120, so a track time of 2.5 seconds is frame 150 and
// reads as 30.
float CSkeletonInstance::GetFrame(int32_t track) const {
    const spTrackEntry* entry = SkelInstTrack(state, track);
    const int32_t n = SkelInstWholeSpeed();
    if (!entry || n <= 0) return 0.0f;
    const float length = static_cast<float>(n) * entry->animation->duration;
    // An animation of no length has one frame, the first.
    if (!(length > 0.0f)) return 0.0f;
    // The second fmod brings negative times into range: -10 of 120 becomes 110, while 0 plus 120
    // comes back to 0.
    return std::fmod(std::fmod(entry->trackTime * static_cast<float>(n), length) + length, length);
}

// The reverse of GetFrame: frame 150 of a 120-frame animation at 60 frames per second becomes 30 /
// 60 = 0.5 seconds of track time.
void CSkeletonInstance::SetFrame(int32_t track, float frame) {
    spTrackEntry* entry = SkelInstTrack(state, track);
    const int32_t n = SkelInstWholeSpeed();
    if (!entry || n <= 0) return;
    const float length = entry->animation->duration * static_cast<float>(n);
    if (!(length > 0.0f)) return;
    frame = SkelInstFinite(frame);
    entry->trackTime = std::fmod(std::fmod(frame, length) + length, length) / static_cast<float>(n);
    // The sprite's frame has not changed, so without this the next Pose could skip applying the
    // new time.
    forceUpdate = 1;
}

bool CSkeletonInstance::IsLooping(int32_t track) const {
    const spTrackEntry* entry = SkelInstTrack(state, track);
    return entry && entry->loop;
}

// A looping animation never counts as finished, and neither does an empty track.
bool CSkeletonInstance::IsFinished(int32_t track) const {
    const spTrackEntry* entry = SkelInstTrack(state, track);
    return entry && !entry->loop && entry->trackTime >= entry->animation->duration;
}

// In seconds, looked up by name whether or not the animation is playing. An unknown name is logged
// and gives 0.
double CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const spAnimation* animation = skeletonData ? spSkeletonData_findAnimation(skeletonData, name) : nullptr;
    if (!animation) {
        log::Write(log::kWarning, "Could not find animation \"{}\"\n", name ? name : "");
        return 0.0;
    }
    return animation->duration;
}

int32_t CSkeletonInstance::GetAnimationFrameCount(const char* name) const {
    const spAnimation* animation = skeletonData ? spSkeletonData_findAnimation(skeletonData, name) : nullptr;
    if (!animation) {
        log::Write(log::kWarning, "Could not find animation \"{}\"\n", name ? name : "");
        return 0;
    }
    // The added 0.5 rounds to the nearest frame: 60 * 0.51 is 30.6, plus 0.5 is 31.1, which gives
    // 31.
    return SkelInstTruncate(static_cast<double>(SkelInstWholeSpeed()) * animation->duration + 0.5);
}

// Lists the frames at which the named event occurs in the animation. Unknown names give an empty
// list and a warning.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName) const {
    std::vector<float> frames;
    const spAnimation* animation = skeletonData ? spSkeletonData_findAnimation(skeletonData, animationName) : nullptr;
    if (!animation) {
        log::Write(log::kWarning, "Could not find animation \"{}\"\n", animationName ? animationName : "");
        return frames;
    }
    const spTimeline* events = nullptr;
    for (const spTimeline* t : animation->timelines)
        if (t && t->type == SP_TIMELINE_EVENT) {
            events = t;
            // Only the first event timeline is searched.
            break;
        }
    if (!events) {
        log::Write(log::kWarning, "Could not find any events in animation \"{}\"\n", animation->name);
        return frames;
    }
    const float speed = SkelInstGameSpeed();
    const std::string wanted = eventName ? eventName : "";
    // Event times are in seconds and are not rounded: 0.5 seconds at a speed of 60 gives frame 30,
    // and 0.51 gives about 30.6.
    for (const spEvent* e : events->events)
        if (e && e->data && e->data->name == wanted) frames.push_back(e->time * speed);
    if (frames.empty())
        log::Write(log::kWarning, "Could not find event \"{}\" in animation \"{}\"\n", wanted, animation->name);
    return frames;
}

// ---- posing ----

bool CSkeletonInstance::Pose(float frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* instance, const CSpriteTW* sprite) {
    if (!skeleton || !state) return false;
    // Held to the end, because both the animation events and the owner's update event can run code
    // that retires this very instance.
    SkelInstBusyScope busy;
    frame = SkelInstFinite(frame);
    const double d = std::fabs(static_cast<double>(lastFrame) - frame);
    constexpr double kEpsilon = 0.00001;
    bool changed = false;
    // With the same frame, place, scale and angle the animation is not applied again. The update
    // event, world transforms and bounds below still run, since bones may have been changed by
    // hand.
    if (forceUpdate || d > kEpsilon || skeleton->x != x || skeleton->y != y || skeleton->scaleX != xscale ||
        skeleton->scaleY != yscale || lastAngle != angle) {
        // The sprite serves only to give the frame rate for GetAnimationFrames.
        if (!sprite && instance)
            if (const SpriteComponent* c = GetSpriteComponent(instance)) sprite = c->GetSprite();
        const float frames = GetAnimationFrames(sprite, 0);
        if (frames > 0.0f) {
            // Both frames are wrapped into the animation: with 60 frames, -5 becomes 55 and 62
            // becomes 2.
            float now = std::fmod(std::fmod(frame, frames) + frames, frames);
            float before = std::fmod(std::fmod(lastFrame, frames) + frames, frames);
            if (forceUpdate || (d > kEpsilon && now != before)) {
                int32_t direction = 0;
                // A step shorter than half the animation shows which way it plays. A longer one
                // could be either way round, so it is stored as no direction.
                if (0.5f * frames > std::fabs(now - before)) direction = now > before ? 1 : (before > now ? -1 : 0);
                // With 60 frames, going from 58 to 62 gives before 58 and now 2. If the last
                // direction was forwards, now becomes 62 and the step is 4, not -56. Going from 2
                // back to 58 while playing backwards makes before 62 and the step -4.
                if (before > now && lastDirection > 0)
                    now += frames;  // on forwards over the wrap
                else if (now > before && lastDirection < 0)
                    before += frames;  // back over the wrap
                // A drop of nearly the whole length is taken as a wrap even when no direction is
                // known: from 59.5 to 0.2 of 60 the drop is 59.3, which is at least 59, so now
                // becomes 60.2.
                if (!(frames - 1.0f > before - now)) now += frames;
                lastDirection = direction;
                // Stored as given, not wrapped, so the change test above compares the caller's own
                // numbers.
                lastFrame = frame;
                const float duration = currentAnimation ? currentAnimation->duration : 0.0f;
                // Turns the step in frames into seconds: 4 of 60 frames in a 2 second animation
                // advance the state by about 0.133.
                spAnimationState_update(state, (now - before) / frames * duration);
            }
        } else if (forceUpdate) {
            // An animation without length has no frames to measure a step by, so a forced update
            // advances the state by a fixed amount.
            spAnimationState_update(state, 1.0f);
        }
        // Applying the state can call AnimationStateListener, so script code may run at this
        // point.
        spAnimationState_apply(state, skeleton);
        skeleton->x = x;
        skeleton->y = y;
        skeleton->scaleX = xscale;
        skeleton->scaleY = yscale;
        // The angle does not go into the skeleton. It is kept for turning the bounds below and for
        // noticing a change at the next call.
        lastAngle = angle;
        forceUpdate = 0;
        changed = true;
        // The owner's collision box comes from the bounding polygons, which have just moved: the
        // next query files it again.
        if (owner) owner->SetBBoxDirty(true);
    }
    // Bone changes the event's code makes enter this pose's world transforms.
    if (instance) instance->PerformEvent(kEventOther, kOtherAnimationUpdate);
    spSkeleton_updateWorldTransform(skeleton);
    if (bounds) {
        // The polygons are rebuilt from the bones on each call before they are turned, so the
        // rotation does not add up from one pose to the next.
        spSkeletonBounds_update(bounds, skeleton, 1);
        RotateSkeletonBounds(bounds, -lastAngle, skeleton->x, skeleton->y);
    }
    return changed;
}

// Turns seconds into the nearest whole frame and poses with that. At 60 frames per second, 0.51 of
// a 2 second animation is 30.6 of 120 frames, which becomes 31. The game speed is used here
// because Pose, given no sprite, measures by it as well.
void CSkeletonInstance::PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle) {
    const spTrackEntry* entry = SkelInstTrack(state, 0);
    const float frames = entry ? SkelInstGameSpeed() * entry->animation->duration : 0.0f;
    const float duration = currentAnimation ? currentAnimation->duration : 0.0f;
    const float frame = duration > 0.0f ? std::floor(SkelInstFinite(time) / duration * frames + 0.5f) : 0.0f;
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
}

// Turns the polygons in place about the centre and recomputes the box around them. Pose passes the
// negated angle, so an instance angle of 90 puts a point 10 right of the centre 10 above it, as
// SkelEmit does for the picture.
void RotateSkeletonBounds(spSkeletonBounds* bounds, float angle, float centreX, float centreY) {
    if (!bounds || bounds->count <= 0) return;
    const float radians = angle * kSkelInstDegreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The first turned point replaces the old box, as the unturned limits would otherwise stay in
    // the result.
    bool first = true;
    const auto count = std::min(static_cast<size_t>(bounds->count), bounds->polygons.size());
    for (size_t p = 0; p < count; ++p) {
        std::vector<float>& v = bounds->polygons[p]->vertices;
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            const float dx = v[i] - centreX;
            const float dy = v[i + 1] - centreY;
            v[i] = c * dx - s * dy + centreX;
            v[i + 1] = s * dx + c * dy + centreY;
            if (first) {
                bounds->minX = bounds->maxX = v[i];
                bounds->minY = bounds->maxY = v[i + 1];
                first = false;
            } else {
                bounds->minX = std::min(bounds->minX, v[i]);
                bounds->maxX = std::max(bounds->maxX, v[i]);
                bounds->minY = std::min(bounds->minY, v[i + 1]);
                bounds->maxY = std::max(bounds->maxY, v[i + 1]);
            }
        }
    }
}

// ---- events ----

void CSkeletonInstance::AnimationStateListener(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                               spEvent* event) {
    // Init stored the instance in the state's renderer object. An event without a track entry is
    // reported as track 0.
    auto* self = state ? static_cast<CSkeletonInstance*>(state->rendererObject) : nullptr;
    if (self) self->RaiseAnimationEvent(entry ? entry->trackIndex : 0, type, event);
}

// Passes the animation's own events to scripts through a map and drops start, end and other
// notices of the state. The receiver is the owner of CurrentSkeletonInstance, so with none set the
// event goes nowhere.
void CSkeletonInstance::RaiseAnimationEvent(int32_t track, spEventType type, spEvent* event) {
    if (type != SP_ANIMATION_EVENT || !event || !event->data) return;
    CSkeletonInstance* current = CurrentSkeletonInstance;
    if (!current) return;
    // The script may change the sprite and so retire the current instance. Retired instances are
    // parked while this is held.
    SkelInstBusyScope busy;
    CDS_Map* map = CDS_Map::CreateSized(5);
    // Text given on this occurrence wins; when it is empty, the text from the event's definition
    // is used.
    const std::string& text = !event->stringValue.empty() ? event->stringValue : event->data->stringValue;
    map->AddString("name", event->data->name.c_str())->AddReal("track", track)->AddReal("integer", event->intValue);
    map->AddReal("float", event->floatValue)->AddString("string", text.c_str());
    SetCurrentEventData(BoxLeaf(map));  // rooted while it is current
    if (CInstance* who = current->owner) who->PerformEvent(kEventOther, kSkelInstOtherAnimationEvent);
    // Cleared only if the map is still the current one, so event data that the script's code put
    // in its place is left alone.
    if (ValueToDSMap(GetCurrentEventData()) == map) SetCurrentEventData(kUndefined);
}

// ---- skins and attachments ----

void CSkeletonInstance::SetSkinByName(const char* name) {
    if (!skeleton || !skeletonData) return;
    if (!name) {
        if (!skeletonData->defaultSkin) return;
        name = skeletonData->defaultSkin->name.c_str();
    }
    // Setting the same skin again would put the slots back to the setup pose and lose attachments
    // chosen since, so it is skipped.
    if (skeleton->skin && skeleton->skin->name == name) return;
    if (spSkeleton_setSkinByName(skeleton, name)) spSkeleton_setSlotsToSetupPose(skeleton);
}

std::string CSkeletonInstance::GetSkinName() const {
    return skeleton && skeleton->skin ? skeleton->skin->name : std::string();
}

// Puts on a skin object made by a script. It is checked in full before anything changes, so a
// refused skin leaves the old one in place.
void CSkeletonInstance::SetSkin(CSkeletonSkin* skin) {
    if (!skeleton || !skin || !skin->skin || skeleton->skin == skin->skin) return;
    // A skin made for another skeleton may name slots this one lacks.
    for (const spSkinEntry& e : skin->skin->entries)
        if (e.slotIndex < 0 || static_cast<size_t>(e.slotIndex) >= skeleton->slots.size()) {
            log::Write(log::kDetail, "Skin \"{}\" does not fit this skeleton\n", skin->skin->name);
            return;
        }
    if (skinObject) {
        // The old skin is taken off before its root is released, so the skeleton does not point to
        // a skin the collector may free.
        spSkeleton_setSkin(skeleton, nullptr);
        SkelInstReleaseSkinRoot(skinObject);
    }
    skinObject = skin;
    // The skeleton's plain pointer means nothing to the collector, so a root keeps the skin alive
    // until another replaces it or the instance goes.
    GCAddRoot(skin);
    spSkeleton_setSkin(skeleton, skin->skin);
    spSkeleton_setSlotsToSetupPose(skeleton);
}

// Starts from an empty skin and copies the named skins into it in order. Names that are not found
// are logged and skipped, so the result can be empty but not null.
CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const std::vector<std::string>& skins) const {
    spSkin* skin = spSkin_create(name ? name : "");
    for (const std::string& other : skins) {
        const spSkin* found = skeletonData ? spSkeletonData_findSkin(skeletonData, other.c_str()) : nullptr;
        if (found)
            spSkin_copySkin(skin, found);
        else
            log::Write(log::kDetail, "Skin \"{}\" not found in skeleton\n", other);
    }
    return new CSkeletonSkin(skin, true);
}

namespace {

// The names in the list are unique, as CreateAttachment replaces an attachment of the same name,
// so the first match is the only one.
spAttachment* SkelInstRuntimeAttachment(const std::vector<spAttachment*>& list, const char* name) {
    for (spAttachment* a : list)
        if (a->name == name) return a;
    return nullptr;
}

}  // namespace

// Shows the named attachment in a slot. A null attachment empties the slot, while a name that is
// not found leaves it as it was.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment, bool runtimeOnly) {
    if (!skeleton) {
        log::Write(log::kDetail, "Skeleton instance invalid - attempting to set attachment \"{}\" on slot \"{}\"\n",
                   attachment ? attachment : "", slotName ? slotName : "");
        return;
    }
    if (!skeleton->skin) {
        log::Write(log::kDetail, "Skeleton instance has no skin set so cannot set attachment \"{}\" on slot \"{}\"\n",
                   attachment ? attachment : "", slotName ? slotName : "");
        return;
    }
    spSlot* slot = slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    if (!attachment) {
        spSlot_setAttachment(slot, nullptr);
        return;
    }
    const int slotIndex = slot->data->index;
    spAttachment* found = nullptr;
    if (!runtimeOnly) {
        found = spSkin_getAttachment(skeleton->skin, slotIndex, attachment);
        // The skin being worn comes first, then the data's other skins, and run-time attachments
        // last. So a data attachment hides a run-time one of the same name in that slot, unless
        // runtimeOnly is set.
        for (size_t i = 0; !found && i < skeletonData->skins.size(); ++i)
            if (skeletonData->skins[i] != skeleton->skin)
                found = spSkin_getAttachment(skeletonData->skins[i], slotIndex, attachment);
    }
    if (!found) found = SkelInstRuntimeAttachment(runtimeAttachments, attachment);
    if (found) spSlot_setAttachment(slot, found);
}

std::string CSkeletonInstance::GetAttachment(const char* slotName) const {
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    return slot && slot->attachment ? slot->attachment->name : std::string();
}

// Searches all the data's skins, then the run-time attachments, which belong to no slot: a
// run-time name is found whatever slot is given.
bool CSkeletonInstance::AttachmentExists(const char* slotName, const char* attachment, bool runtimeOnly) const {
    if (!attachment) return false;
    if (!runtimeOnly && skeleton && skeletonData) {
        const spSlot* slot = slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
        const int slotIndex = slot ? slot->data->index : -1;
        for (const spSkin* skin : skeletonData->skins)
            if (spSkin_getAttachment(skin, slotIndex, attachment)) return true;
    }
    return SkelInstRuntimeAttachment(runtimeAttachments, attachment) != nullptr;
}

// Makes a region attachment from a texture at run time. The kit creates attachments through an
// atlas, so one page and one region are built around the texture first. The atlas is kept beside
// the attachment, which refers to the region when drawn.
void CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t textureId, float width,
                                         float height, float u, float v, float u2, float v2, float x, float y,
                                         float xscale, float yscale, float rotation, const spColor& colour) {
    if (!name || !skeletonData) return;
    const Texture* texture = GetTexture(textureId);
    spAtlas* atlas = spAtlas_createEmpty(nullptr);
    if (!atlas) return;
    spAtlasPage* page = spAtlasPage_create(atlas, pageName ? pageName : "");
    page->width = texture ? texture->width : 0;
    page->height = texture ? texture->height : 0;
    // Links the page to the texture for drawing. SkelInstDisposeRuntimeAtlas frees the record.
    page->rendererObject = new PageTextureRecord{nullptr, textureId, false};
    spAtlasRegion* region = spAtlasRegion_create();
    region->name = name;
    region->page = page;
    // Original and packed size are the same, so the loader sees a region without trimmed edges.
    region->width = region->originalWidth = SkelInstTruncate(width);
    region->height = region->originalHeight = SkelInstTruncate(height);
    region->u = u;
    region->v = v;
    region->u2 = u2;
    region->v2 = v2;
    // Hands the region over to the atlas, with which it is later disposed.
    atlas->regions.push_back(region);

    spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkin* firstSkin = skeletonData->skins.empty() ? nullptr : skeletonData->skins.front();
    spAttachment* made =
        loader ? spAttachmentLoader_createAttachment(loader, firstSkin, SP_ATTACHMENT_REGION, name, name) : nullptr;
    if (loader) spAttachmentLoader_dispose(loader);
    if (!made) {
        // Disposing the atlas also frees the page, the region and the texture record made above.
        SkelInstDisposeRuntimeAtlas(atlas);
        return;
    }
    auto* attachment = static_cast<spRegionAttachment*>(made);
    attachment->width = static_cast<float>(region->width);
    attachment->height = static_cast<float>(region->height);
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->rotation = rotation;
    spColor_setFromColor(&attachment->color, &colour);
    // The kit keeps corner offsets worked out from size, place, scale and rotation, so this must
    // follow all of those assignments.
    spRegionAttachment_updateOffset(attachment);

    // Making an attachment under a name already made replaces it, in the slots that show it too.
    for (size_t i = 0; i < runtimeAttachments.size(); ++i) {
        if (runtimeAttachments[i]->name != name) continue;
        spAttachment* old = runtimeAttachments[i];
        // The slots are switched to the new attachment before the old one is disposed, or they
        // would point to freed memory.
        if (skeleton)
            for (spSlot* slot : skeleton->slots)
                if (slot->attachment == old) spSlot_setAttachment(slot, attachment);
        SkelInstDisposeRuntimeAtlas(runtimeAtlases[i]);
        spAttachment_dispose(old);
        // Written into the same index in both vectors, which keeps attachment and atlas paired.
        runtimeAttachments[i] = attachment;
        runtimeAtlases[i] = atlas;
        return;
    }
    runtimeAttachments.push_back(attachment);
    runtimeAtlases.push_back(atlas);
}

// Works out size, texture coordinates, offset and colour from one frame of a sprite and hands them
// to CreateAttachment.
void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSpriteTW* sprite, int32_t frame,
                                                   float xOffset, float yOffset, float xscale, float yscale,
                                                   float rotation, uint32_t colour, float alpha) {
    if (!sprite) return;
    const auto count = static_cast<int64_t>(sprite->frames.size());
    if (count == 0) {
        log::Write(log::kInfo, "Sprite '{}' is not valid for use as an attachment (it has no frames)\n", sprite->name);
        return;
    }
    // Wraps the frame both ways: of 4 frames, 6 gives 2, and -1 gives -1 + 4 = 3. The 64-bit
    // arithmetic keeps the sum from overflowing.
    const auto index = static_cast<int32_t>(((frame % count) + count) % count);
    const TexturePageEntry* entry = sprite->frames[static_cast<size_t>(index)];
    spColor c;
    spColor_setFromFloats(&c, static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((colour >> 16) & 0xFF) / 255.0f, alpha);
    if (!entry) {
        // A frame without a page is the whole of the sprite's own texture for that frame.
        CreateAttachment(name, sprite->name.c_str(), sprite->GetFrameTexture(index), static_cast<float>(sprite->width),
                         static_cast<float>(sprite->height), 0, 0, 1, 1, xOffset, yOffset, xscale, yscale, rotation, c);
        return;
    }
    const Texture* texture = GetTexture(entry->texture);
    const float tw = texture ? texture->texelWidth : 0.0f;
    const float th = texture ? texture->texelHeight : 0.0f;
    // Only a warning: the attachment is still made from the part that is on the page.
    if (entry->w != entry->original_width || entry->h != entry->original_height)
        log::Write(log::kWarning, "Sprite '{}' is cropped, sprites used by Spine must be uncropped\n", sprite->name);
    // Page pixels times the texel size give texture coordinates: with a texel width of 1/1024, x
    // 512 and w 256 give 0.5 and 0.75. The frame's own offset is subtracted from the offset the
    // caller asked for.
    CreateAttachment(name, sprite->name.c_str(), entry->texture, entry->w, entry->h, entry->x * tw, entry->y * th,
                     static_cast<float>(entry->x + entry->w) * tw, static_cast<float>(entry->y + entry->h) * th,
                     xOffset - entry->x_offset, yOffset - entry->y_offset, xscale, yscale, rotation, c);
}

// Takes the attachment out of the slots, then frees it with its atlas. Returns false when no
// run-time attachment has that name; attachments from the data cannot be removed here.
bool CSkeletonInstance::DestroyAttachment(const char* name) {
    if (!name) return false;
    for (size_t i = 0; i < runtimeAttachments.size(); ++i) {
        spAttachment* a = runtimeAttachments[i];
        if (a->name != name) continue;
        // Must come before the disposal, as slots hold plain pointers to the attachment.
        if (skeleton)
            for (spSlot* slot : skeleton->slots)
                if (slot->attachment == a) spSlot_setAttachment(slot, nullptr);
        SkelInstDisposeRuntimeAtlas(runtimeAtlases[i]);
        spAttachment_dispose(a);
        runtimeAttachments.erase(runtimeAttachments.begin() + static_cast<std::ptrdiff_t>(i));
        runtimeAtlases.erase(runtimeAtlases.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// ---- bounds and collision ----

bool CSkeletonInstance::GetBoundingBox(int32_t rect[4], float frame, float x, float y, float xscale, float yscale,
                                       float angle) {
    // Tests the polygons of the last update, before this call poses. An instance with none so far
    // returns false and leaves rect unwritten.
    if (!bounds || bounds->count <= 0) return false;
    Pose(frame, x, y, xscale, yscale, angle, CurrentSkeletonInstance ? CurrentSkeletonInstance->owner : nullptr,
         nullptr);
    // Adding 0.5 before truncating takes 10.6 to 11 and 10.4 to 10.
    rect[0] = SkelInstTruncate(static_cast<double>(bounds->minX) + 0.5);
    rect[1] = SkelInstTruncate(static_cast<double>(bounds->minY) + 0.5);
    rect[2] = SkelInstTruncate(static_cast<double>(bounds->maxX) + 0.5);
    rect[3] = SkelInstTruncate(static_cast<double>(bounds->maxY) + 0.5);
    return true;
}

// Gives the box of the current pose without the angle, since the bounds are rebuilt from the bones
// and not turned afterwards. They stay unturned until the next Pose.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    if (!bounds || !skeleton || bounds->count <= 0) return false;
    spSkeleton_updateWorldTransform(skeleton);
    spSkeletonBounds_update(bounds, skeleton, 1);
    *minX = bounds->minX;
    *minY = bounds->minY;
    *maxX = bounds->maxX;
    *maxY = bounds->maxY;
    return true;
}

// Rebuilds the polygons from the slots' present attachments. As in GetMinMax, the turn by the
// angle is lost until the next Pose.
int32_t CSkeletonInstance::GetBoundsCount() {
    if (!bounds || !skeleton) return 0;
    spSkeletonBounds_update(bounds, skeleton, 1);
    return bounds->count;
}

// Copies the name and the x, y pairs of one polygon, without the angle. The index is checked
// against the last update first and again after the new one.
bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, std::vector<float>* points) {
    if (index < 0 || !bounds || !skeleton || index >= bounds->count) return false;
    if (static_cast<size_t>(index) < bounds->boundingBoxes.size() && bounds->boundingBoxes[static_cast<size_t>(index)])
        *name = bounds->boundingBoxes[static_cast<size_t>(index)]->name;
    spSkeleton_updateWorldTransform(skeleton);
    spSkeletonBounds_update(bounds, skeleton, 1);
    // The update may have found fewer polygons.
    if (index >= bounds->count || static_cast<size_t>(index) >= bounds->polygons.size()) return false;
    *points = bounds->polygons[static_cast<size_t>(index)]->vertices;
    // Callers read the points in pairs, so an odd last number is dropped.
    if (points->size() % 2) points->pop_back();
    return true;
}

// Tests the segment against the polygons as Pose has turned them. Passing no instance means no
// update event is raised, and frames are measured at the game speed. The other Collide methods
// pose in the same way.
bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                                    float y1, float x2, float y2) {
    if (!bounds) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return spSkeletonBounds_intersectsSegment(bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                                         float x1, float y1, float x2, float y2) {
    if (!bounds) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // The diagonal comes first, then the four sides. It finds polygons that lie inside the
    // rectangle and cross the diagonal without touching a side.
    const float segments[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1},
    };
    for (const auto& s : segments)
        if (spSkeletonBounds_intersectsSegment(bounds, s[0], s[1], s[2], s[3])) return true;
    return false;
}

// Goes through the whole pixels where the rectangle and the bounds overlap and looks for one that
// is inside both the ellipse and a polygon. The cost grows with the area of that overlap.
bool CSkeletonInstance::CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                                       const int32_t rect[4]) {
    if (!bounds || !skeleton) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (bounds->count <= 0) return false;
    // Held in 64 bits so that stepping past a limit at the end of the 32-bit range does not
    // overflow.
    const int64_t iFrom = SkelInstTruncate(std::max(static_cast<double>(bounds->minX), static_cast<double>(rect[0])));
    const int64_t iTo = SkelInstTruncate(std::min(static_cast<double>(bounds->maxX), static_cast<double>(rect[2])));
    const int64_t jFrom = SkelInstTruncate(std::max(static_cast<double>(bounds->minY), static_cast<double>(rect[1])));
    const int64_t jTo = SkelInstTruncate(std::min(static_cast<double>(bounds->maxY), static_cast<double>(rect[3])));
    if (iFrom > iTo || jFrom > jTo) return false;
    // Centre and radii use whole-number division: the rectangle 0, 0, 10, 6 has centre 5, 3 and
    // radii 5 and 3.
    const auto cx = static_cast<float>((static_cast<int64_t>(rect[0]) + rect[2]) / 2);
    const auto cy = static_cast<float>((static_cast<int64_t>(rect[1]) + rect[3]) / 2);
    const auto rx = static_cast<float>((static_cast<int64_t>(rect[2]) - rect[0]) / 2);
    const auto ry = static_cast<float>((static_cast<int64_t>(rect[3]) - rect[1]) / 2);
    const float w = bounds->maxX - bounds->minX;
    const float h = bounds->maxY - bounds->minY;
    // How far the skeleton's origin lies from the top left corner of its box, used below to
    // measure positions from that corner.
    const float ox = skeleton->x - bounds->minX;
    const float oy = skeleton->y - bounds->minY;
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const float radians = -angle * kSkelInstDegreesToRadians;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    // Pose has just set the skeleton's x to this x, so x - ox is the left side of the box: a minX
    // of 10 gives 9.5 and then 9.
    const int32_t left = SkelInstTruncate(x - ox - 0.5f);
    const int32_t top = SkelInstTruncate(y - oy - 0.5f);
    for (int64_t i = iFrom; i <= iTo; ++i) {
        for (int64_t j = jFrom; j <= jTo; ++j) {
            const float ex = (static_cast<float>(i) - cx) / rx;
            const float ey = (static_cast<float>(j) - cy) / ry;
            // A rectangle less than 2 wide or high has a radius of 0, and the division gives NaN
            // or infinity. The negated comparison rejects both.
            if (!(ex * ex + ey * ey <= 1.0f)) continue;
            if (plain) {
                // Without scale or turn, the distance from the corner is enough to see whether the
                // pixel is within the box.
                const int64_t u = i - left;
                const int64_t v = j - top;
                if (u < 0 || static_cast<float>(u) >= w || v < 0 || static_cast<float>(v) >= h) continue;
            } else {
                const float di = static_cast<float>(i) - x;
                const float dj = static_cast<float>(j) - y;
                // Undoes the turn and the scale about the instance's position, then measures from
                // the corner. A scale of 0 gives NaN or infinity, which the test below turns away.
                const float u = std::floor((c * di + s * dj) / xscale + ox);
                const float v = std::floor((-s * di + c * dj) / yscale + oy);
                if (!(u >= 0.0f && u < w && v >= 0.0f && v < h)) continue;
            }
            // The exact test comes last, after the cheaper ellipse and box tests have thinned out
            // the pixels.
            if (spSkeletonBounds_containsPoint(bounds, static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px,
                                     float py) {
    if (!bounds) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return spSkeletonBounds_containsPoint(bounds, px, py) != nullptr;
}

// ---- slots ----

void CSkeletonInstance::SetSlotColour(const char* slotName, int32_t colour) {
    spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    const auto c = static_cast<uint32_t>(colour);
    spColor_setFromFloats(&slot->color, static_cast<float>(c & 0xFF) / 255.0f,
                          static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                          slot->color.a);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
    spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    spColor_setFromFloats(&slot->color, slot->color.r, slot->color.g, slot->color.b, alpha);
}

// An unknown slot reads as opaque white. The top byte is FF whatever the slot's alpha is;
// GetSlotAlpha gives that.
uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return 0xFFFFFFFFu;
    spColor c = slot->color;
    // Works on a copy, so reading the colour does not clamp the slot itself. A channel of 0.5
    // reads back as 127.
    spColor_clamp(&c);
    // A NaN channel clamps to nothing in particular: read it as 0.
    auto byte = [](float v) { return std::isnan(v) ? 0u : static_cast<uint32_t>(v * 255.0f); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | 0xFF000000u;
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    return slot ? slot->color.a : 1.0f;
}

// Adds one map per slot with its name, bone and attachment. Entries already in the list stay, so a
// caller wanting a fresh list must clear it first.
void CSkeletonInstance::ListSlotState(CDS_List* list) const {
    if (!list || !skeleton) return;
    for (const spSlot* slot : skeleton->slots) {
        if (!slot->data) continue;
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddString("name", slot->data->name.c_str());
        map->AddString("bone", slot->data->boneData ? slot->data->boneData->name.c_str() : "");
        map->AddString("attachment", slot->attachment ? slot->attachment->name.c_str() : "(none)");
        list->Add(BoxLeaf(map), 0);
    }
}

// ---- bones ----

namespace {

// The map's real under the key, when present.
bool SkelInstMapReal(CDS_Map* map, const char* key, float* out) {
    const CDS_Map::Entry* entry = map->FindEntry(BoxCString(key));
    if (!entry) return false;
    *out = static_cast<float>(ArgToReal(entry->value));
    return true;
}

}  // namespace

// Reads the setup pose from the bone's data, not the animated state, which GetBoneState gives. The
// map is cleared only once the bone is found.
bool CSkeletonInstance::GetBoneData(const char* boneName, CDS_Map* map) const {
    const spBone* bone = skeleton && boneName ? spSkeleton_findBone(skeleton, boneName) : nullptr;
    if (!bone || !map) return false;
    const spBoneData* d = bone->data;
    map->Clear();
    map->AddReal("length", d->length)->AddReal("x", d->x)->AddReal("y", d->y)->AddReal("angle", d->rotation);
    map->AddReal("xscale", d->scaleX)->AddReal("yscale", d->scaleY);
    map->AddString("parent", d->parent ? d->parent->name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* boneName, CDS_Map* map) {
    spBone* bone = skeleton && boneName ? spSkeleton_findBone(skeleton, boneName) : nullptr;
    if (!bone || !map) return false;
    // The setup data belongs to the skeleton data, so other skeletons made from it are affected
    // too. The parent cannot be changed here.
    spBoneData* d = bone->data;
    SkelInstMapReal(map, "length", &d->length);
    SkelInstMapReal(map, "x", &d->x);
    SkelInstMapReal(map, "y", &d->y);
    SkelInstMapReal(map, "angle", &d->rotation);
    SkelInstMapReal(map, "xscale", &d->scaleX);
    SkelInstMapReal(map, "yscale", &d->scaleY);
    return true;
}

// Reads the bone's local values as posed and its world values as seen on the screen, with the
// instance's image angle added in.
bool CSkeletonInstance::GetBoneState(CInstance* instance, const char* boneName, CDS_Map* map) const {
    const spBone* bone = skeleton && boneName ? spSkeleton_findBone(skeleton, boneName) : nullptr;
    if (!bone || !map) return false;
    const float a = instance ? instance->imageAngle : 0.0f;
    const float radians = a * kSkelInstDegreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // World positions do not contain the image angle, so they are turned about the skeleton's
    // position as SkelEmit does. At 90 degrees a bone 10 right of it is reported 10 above.
    const float dx = bone->worldX - skeleton->x;
    const float dy = bone->worldY - skeleton->y;
    map->Clear();
    map->AddReal("x", bone->x)->AddReal("y", bone->y)->AddReal("angle", bone->rotation);
    map->AddReal("xscale", bone->scaleX)->AddReal("yscale", bone->scaleY);
    map->AddReal("worldX", c * dx + s * dy + skeleton->x)->AddReal("worldY", -s * dx + c * dy + skeleton->y);
    map->AddReal("worldAngleX", spBone_getWorldRotationX(bone) - a);
    map->AddReal("worldAngleY", spBone_getWorldRotationY(bone) - a);
    map->AddReal("worldScaleX", spBone_getWorldScaleX(bone))->AddReal("worldScaleY", spBone_getWorldScaleY(bone));
    map->AddReal("appliedAngle", bone->arotation);
    // A root bone gets no parent key at all, whereas GetBoneData gives it an empty name.
    if (bone->parent) map->AddString("parent", bone->parent->data->name.c_str());
    return true;
}

// Changes the bone's local values. World values follow when the world transforms are next updated,
// which in an animation update event is later in the same Pose.
bool CSkeletonInstance::SetBoneState(const char* boneName, CDS_Map* map) {
    spBone* bone = skeleton && boneName ? spSkeleton_findBone(skeleton, boneName) : nullptr;
    if (!bone || !map) return false;
    SkelInstMapReal(map, "angle", &bone->rotation);
    SkelInstMapReal(map, "xscale", &bone->scaleX);
    SkelInstMapReal(map, "yscale", &bone->scaleY);
    float wx = bone->worldX;
    float wy = bone->worldY;
    SkelInstMapReal(map, "worldX", &wx);
    SkelInstMapReal(map, "worldY", &wy);
    // A world position in the map decides only if it differs from the bone's own by 0.01 or more
    // on either axis; then x and y are ignored. So a script can read the state, alter x alone and
    // write it back, as long as no image angle has shifted the world values.
    if (std::fabs(wx - bone->worldX) < 0.01f && std::fabs(wy - bone->worldY) < 0.01f) {
        SkelInstMapReal(map, "x", &bone->x);
        SkelInstMapReal(map, "y", &bone->y);
    } else {
        // Local x and y are relative to the parent bone. A root has none, so its own transform is
        // used.
        const spBone* space = bone->parent ? bone->parent : bone;
        spBone_worldToLocal(space, wx, wy, &bone->x, &bone->y);
    }
    return true;
}

// ---- sprites and instances ----

int32_t GetSpriteFrameCount(int32_t spriteIndex) {
    const CSpriteTW* sprite = GetSprite(spriteIndex);
    if (!sprite) return 0;
    if (sprite->kind != kSpriteSkeleton) return sprite->frameCount;
    const spSkeletonData* data = sprite->skeleton ? sprite->skeleton->skeletonData : nullptr;
    if (!data) return 1;
    // The first animation on track 0 at the sprite's frames per second, as a skeleton of the
    // sprite would measure it, without making one.
    if (data->animations.empty()) return 0;
    const float fps = sprite->playbackSpeedType != kSpeedFramesPerGameFrame ? sprite->playbackSpeed
                                                                            : SkelInstGameSpeed();
    // The fraction is dropped: 30 frames per second for 1.99 seconds is 59.7 and gives 59.
    return SkelInstTruncate(static_cast<double>(fps * data->animations.front()->duration));
}

// Finds the skeleton of an instance's sprite component, making one when the sprite is a skeleton
// and the component has none for its data. The component holds the result, so callers must not
// delete it.
CSkeletonInstance* GetSkeletonInstance(CInstance* instance) {
    // Frees the parked instances, though only when no skeleton code is running further up the call
    // stack.
    SkelInstFlushRetired();
    SpriteComponent* c = instance ? GetSpriteComponent(instance) : nullptr;
    if (!c) return nullptr;
    auto* held = static_cast<CSkeletonInstance*>(c->skeleton);
    const CSpriteTW* sprite = c->GetSprite();
    // A sprite that is not a skeleton leaves the component's skeleton untouched, and it is still
    // returned.
    if (!sprite || sprite->kind != kSpriteSkeleton) return held;
    spSkeletonData* data = sprite->skeleton ? sprite->skeleton->skeletonData : nullptr;
    // Two sprites sharing the same data keep the same skeleton, and with it the animation and skin
    // in progress.
    if (held && held->skeletonData == data) return held;
    // The component frees its skeleton through this when it goes.
    ReleaseSpriteSkeleton = SkelInstRetire;
    // Cleared before the old skeleton is retired, so the component does not point to a deleted one
    // meanwhile.
    c->skeleton = nullptr;
    SkelInstRetire(held);
    if (data) {
        auto* made = new CSkeletonInstance(instance, sprite->skeleton);
        c->skeleton = made;
        // Remembers where the component keeps its pointer, so the release at shutdown can clear it
        // before deleting the skeleton.
        gSkelInstHeld[made] = &c->skeleton;
    }
    return static_cast<CSkeletonInstance*>(c->skeleton);
}

}  // namespace tw
