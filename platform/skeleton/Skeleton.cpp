/*
 * Plays skeletal animations for one instance on top of shared, read-mostly skeleton data. The
 * constructor copies the setup pose into live bones and slots whose indexes match the data, so an
 * index found by name in the data also addresses the live arrays. Pose turns a frame number into
 * elapsed seconds, Update moves the tracks and reports events, and UpdateWorldTransform then
 * rebuilds the bone matrices that the bone queries read. Tracks, bones, slots and the current skin
 * point into the data, which must therefore outlive the instance and keep its arrays in place.
 * Host callbacks come from one process-wide services table, where an unset entry is skipped or
 * replaced by a default.
 */
#include "skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tw {

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;
// Frame differences up to this size count as no movement in Pose.
constexpr double kFrameEpsilon = 0.00001;

double GameSpeed() {
    const SkeletonServices& s = GetSkeletonServices();
    return s.gameSpeed ? s.gameSpeed() : 60.0;
}

// The game speed as whole frames per second; 0 when it is not positive or not a number.
int32_t WholeGameSpeed() {
    const double speed = GameSpeed();
    // The negated test also catches NaN, which fails every comparison. A speed such as 0.5 gives 0
    // too, and 59.9 truncates to 59.
    if (!(speed >= 1.0)) return 0;
    // Clamped before the cast, because converting a double outside the int32_t range is undefined.
    return speed >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(speed);
}

void Log(int32_t level, const std::string& text) {
    if (auto log = GetSkeletonServices().log) log(level, text);
}

// Replaces each {} in the format with the value. The inserted text is not scanned again, so a name
// that itself contains {} comes out unchanged.
std::string Quoted(const char* format, const std::string& value) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '{' && p[1] == '}') {
            out += value;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The second fmod brings negative values into range: Wrap(-3, 10) goes -3, then 7, then 7. The
// length must be above zero, since fmod by zero gives NaN; callers check this first.
float Wrap(float value, float length) { return std::fmod(std::fmod(value, length) + length, length); }

}  // namespace

// Built on first use and shared by every instance. The reference is mutable, so the host installs
// its callbacks by assigning to the fields.
SkeletonServices& GetSkeletonServices() {
    static SkeletonServices services;
    return services;
}

// ---- data ----

bool SkeletonSkin::Has(int32_t slot, const std::string& attachment) const {
    auto [first, last] = attachments.equal_range(slot);
    for (auto it = first; it != last; ++it)
        if (it->second == attachment) return true;
    return false;
}

// Returns the first match as a pointer into the data. Tracks and current_ keep such pointers, so
// adding or removing animations while an instance is alive can leave them dangling.
const SkeletonAnimationData* SkeletonData::FindAnimation(const std::string& name) const {
    for (const SkeletonAnimationData& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

const SkeletonSkin* SkeletonData::FindSkin(const std::string& name) const {
    for (const SkeletonSkin& s : skins)
        if (s.name == name) return &s;
    return nullptr;
}

int32_t SkeletonData::FindBone(const std::string& name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t SkeletonData::FindSlot(const std::string& name) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// ---- life ----

CSkeletonInstance::CSkeletonInstance(void* owner, const SkeletonData* data) : owner_(owner), data_(data) {
    if (!data_) return;
    // Bones are pushed in data order, which keeps parent indexes valid for bones_. The matrix
    // values given here are placeholders until UpdateWorldTransform runs at the end of the
    // constructor.
    for (const SkeletonBoneData& b : data_->bones)
        bones_.push_back({&b, b.parent, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.rotation, 1, 0, 0, 1, 0, 0});
    for (const SkeletonSlotData& s : data_->slots) slots_.push_back({&s, s.r, s.g, s.b, s.a, s.attachment});
    // A null name picks the first animation, so a new instance starts with it looping on track 0.
    if (!data_->animations.empty()) SetAnimationOnTrack(nullptr, 0, true);
    if (data_->defaultSkin >= 0 && static_cast<size_t>(data_->defaultSkin) < data_->skins.size()) {
        skin_ = &data_->skins[static_cast<size_t>(data_->defaultSkin)];
        SetSlotsToSetupPose();
    }
    UpdateWorldTransform();
}

// Balances the hold taken in SetSkin. The skin itself is not owned and is not deleted here.
CSkeletonInstance::~CSkeletonInstance() {
    if (skinHolder_)
        if (auto release = GetSkeletonServices().releaseSkin) release(skinHolder_);
}

// ---- animation ----

const SkeletonTrack* CSkeletonInstance::GetTrack(int32_t track) const {
    if (track < 0 || track >= TrackCount()) return nullptr;
    const SkeletonTrack& t = tracks_[static_cast<size_t>(track)];
    return t.animation ? &t : nullptr;
}

float CSkeletonInstance::GetMix(const std::string& from, const std::string& to) const {
    // The key is ordered: a mix set from A to B does not apply from B to A, which falls back to
    // the default mix.
    auto it = mixes_.find({from, to});
    return it != mixes_.end() ? it->second : (data_ ? data_->defaultMix : 0.0f);
}

void CSkeletonInstance::SetMix(const std::string& from, const std::string& to, float duration) {
    if (data_) mixes_[{from, to}] = duration;
}

// Returns true only when track 0 starts mixing from an earlier animation. False therefore does not
// mean failure: a start without a mix and every start on another track return it as well.
bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track, bool loop, bool imageSpeedZero) {
    if (!data_ || track < 0) return false;
    std::string wanted;
    if (name) {
        wanted = name;
    } else {
        // Only track 0 has a default animation; a null name on another track changes nothing.
        if (track != 0 || data_->animations.empty()) return false;
        wanted = data_->animations.front().name;
    }
    const SkeletonAnimationData* animation = data_->FindAnimation(wanted);
    if (!animation) return false;
    // Grow before taking the reference below, as resizing can move the tracks. Skipped indexes
    // become empty tracks, which GetTrack and Update pass over.
    if (track >= TrackCount()) tracks_.resize(static_cast<size_t>(track) + 1);
    SkeletonTrack& entry = tracks_[static_cast<size_t>(track)];
    const SkeletonAnimationData* previous = entry.animation;
    if (previous && GetMix(previous->name, animation->name) == 0.0f) {
        // The track empties first, so the new animation starts without mixing.
        entry = SkeletonTrack{};
        previous = nullptr;
        // This track is empty at this moment, so only the other tracks advance by the 0.001
        // seconds, and they may report events while doing so.
        if (imageSpeedZero) Update(0.001f);
    }
    entry = SkeletonTrack{animation, loop, 0.0f, previous ? GetMix(previous->name, animation->name) : 0.0f};
    if (track != 0) return false;
    // Without a mix, the next Pose must count its step from frame 0 and run even if frame and
    // placement are unchanged. With a mix, lastFrame carries on from the previous animation.
    if (entry.mixDuration == 0.0f) {
        lastFrame = 0;
        forceUpdate = 1;
    }
    // Pose and PoseAtTime take the duration of track 0 from current_ when converting between
    // frames and seconds.
    current_ = animation;
    return entry.mixDuration != 0.0f;
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const {
    const SkeletonTrack* t = GetTrack(track);
    return t ? t->animation->name : std::string();
}

// Empties the entry instead of erasing it, so the indexes of later tracks do not shift.
void CSkeletonInstance::ClearTrack(int32_t track) {
    if (track >= 0 && track < TrackCount()) tracks_[static_cast<size_t>(track)] = SkeletonTrack{};
}

float CSkeletonInstance::GetAnimationFrames(double framesPerSecond, int32_t track) const {
    const SkeletonTrack* t = GetTrack(track);
    return t ? static_cast<float>(framesPerSecond) * t->animation->duration : 0.0f;
}

// Track time keeps growing past the end, so it is wrapped to one pass. At speed 60 with a 2 second
// animation the length is 120 frames, and a time of 2.5 seconds gives 150, which wraps to frame
// 30.
float CSkeletonInstance::GetFrame(int32_t track) const {
    const SkeletonTrack* t = GetTrack(track);
    const int32_t n = WholeGameSpeed();
    if (!t || n <= 0) return 0.0f;
    const float length = static_cast<float>(n) * t->animation->duration;
    if (!(length > 0.0f)) return 0.0f;
    return Wrap(t->time * static_cast<float>(n), length);
}

// The reverse of GetFrame: at speed 60 with a 2 second animation, frame 130 wraps to 10 and the
// time becomes 10/60 of a second. The time is assigned directly, so keys jumped over are not
// reported, and the next Pose is forced to run its update.
void CSkeletonInstance::SetFrame(int32_t track, float frame) {
    if (!GetTrack(track)) return;
    const int32_t n = WholeGameSpeed();
    if (n <= 0) return;
    SkeletonTrack& t = tracks_[static_cast<size_t>(track)];
    const float length = t.animation->duration * static_cast<float>(n);
    t.time = length > 0.0f ? Wrap(frame, length) / static_cast<float>(n) : 0.0f;
    forceUpdate = 1;
}

// Sets the raw time without wrapping it or forcing an update. Keys in between are not reported;
// the next Update starts its event range from the new time.
void CSkeletonInstance::SetTrackTime(int32_t track, float time) {
    if (GetTrack(track)) tracks_[static_cast<size_t>(track)].time = time;
}

bool CSkeletonInstance::IsLooping(int32_t track) const {
    const SkeletonTrack* t = GetTrack(track);
    return t && t->loop;
}

// Update does not cap the time at the duration, so this stays true as a non-looping track runs on.
// An empty or looping track is not finished.
bool CSkeletonInstance::IsFinished(int32_t track) const {
    const SkeletonTrack* t = GetTrack(track);
    return t && !t->loop && t->time >= t->animation->duration;
}

double CSkeletonInstance::GetAnimationDuration(const std::string& name) const {
    const SkeletonAnimationData* a = data_ ? data_->FindAnimation(name) : nullptr;
    if (!a) {
        Log(3, Quoted("Could not find animation \"{}\"\n", name));
        return 0.0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrameCount(const std::string& name) const {
    const SkeletonAnimationData* a = data_ ? data_->FindAnimation(name) : nullptr;
    if (!a) {
        Log(3, Quoted("Could not find animation \"{}\"\n", name));
        return 0;
    }
    // Adding 0.5 before truncation rounds to the nearest frame: 60 * 1.51 = 90.6, plus 0.5 is
    // 91.1, giving 91.
    const double frames = static_cast<double>(WholeGameSpeed()) * a->duration + 0.5;
    // NaN, infinity and values too large for int32_t are turned into 0 before the cast, which
    // would be undefined for them.
    return std::isfinite(frames) && std::fabs(frames) < 2147483647.0 ? static_cast<int32_t>(frames) : 0;
}

// Gives key times multiplied by the unrounded game speed, in key order, so a key at 0.5 seconds is
// frame 30 at speed 60. Each way of ending up with an empty list logs its own message.
std::vector<float> CSkeletonInstance::GetEventFrames(const std::string& animation, const std::string& event) const {
    std::vector<float> frames;
    const SkeletonAnimationData* a = data_ ? data_->FindAnimation(animation) : nullptr;
    if (!a) {
        Log(3, Quoted("Could not find animation \"{}\"\n", animation));
        return frames;
    }
    if (!a->hasTimelines) {
        Log(3, Quoted("Animation \"{}\" has no timelines\n", animation));
        return frames;
    }
    if (a->events.empty()) {
        Log(3, Quoted("Could not find any events in animation \"{}\"\n", animation));
        return frames;
    }
    const auto speed = static_cast<float>(GameSpeed());
    for (const SkeletonEventKey& key : a->events)
        if (key.name == event) frames.push_back(key.time * speed);
    if (frames.empty())
        Log(3, "Could not find event \"" + event + "\" in animation \"" + animation + "\"\n");
    return frames;
}

// Moves every track on, reporting the event keys passed on the way in time order.
void CSkeletonInstance::Update(float seconds) {
    // A key that was passed, with the unwrapped track time at which it was reached. The key
    // pointer refers to the shared data.
    struct Reached {
        float at;
        int32_t track;
        const SkeletonEventKey* key;
    };
    // Keys are gathered first and sent after every track has moved, so an event handler sees the
    // new times on all tracks.
    std::vector<Reached> reached;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        SkeletonTrack& t = tracks_[i];
        if (!t.animation) continue;
        const float from = t.time;
        t.time += seconds;
        // A zero or negative step still changes the time but reports no keys, so playing backwards
        // is silent.
        if (!(seconds > 0.0f)) continue;
        const float duration = t.animation->duration;
        for (const SkeletonEventKey& key : t.animation->events) {
            if (!t.loop || !(duration > 0.0f)) {
                // The range leaves out its start and includes its end, so a key exactly where one
                // step ends is reported once and not again by the next step. Keys beyond the
                // duration are ignored.
                if (key.time > from && key.time <= t.time && key.time <= duration)
                    reached.push_back({key.time, static_cast<int32_t>(i), &key});
                continue;
            }
            // Every pass of a looping animation over the key within (from, time].
            const double firstCycle = std::floor((static_cast<double>(from) - key.time) / duration) + 1;
            // At most 1000 passes per key are reported in one call, which bounds the work when the
            // step is huge compared with the duration.
            for (double k = firstCycle; key.time + k * duration <= t.time && k < firstCycle + 1000; ++k)
                reached.push_back({static_cast<float>(key.time + k * duration), static_cast<int32_t>(i), &key});
        }
    }
    // A stable sort keeps keys with equal times in track order and, within a track, in the order
    // they were gathered.
    std::stable_sort(reached.begin(), reached.end(), [](const Reached& a, const Reached& b) { return a.at < b.at; });
    if (auto event = GetSkeletonServices().event)
        for (const Reached& r : reached) event(owner_, r.track, *r.key);
}

// ---- posing ----

bool CSkeletonInstance::Pose(float frame, float x, float y, float xscale, float yscale, float angle,
                             double framesPerSecond, void (*animationUpdate)(void*), void* context) {
    if (!data_) return false;
    const double d = std::fabs(static_cast<double>(lastFrame) - frame);
    bool changed = false;
    if (forceUpdate || d > kFrameEpsilon || skeletonX != x || skeletonY != y || skeletonScaleX != xscale ||
        skeletonScaleY != yscale || lastAngle != angle) {
        const float frames = GetAnimationFrames(framesPerSecond, 0);
        if (frames > 0.0f) {
            // Both ends are wrapped to one pass, then one of them may be lifted by a full length
            // so that crossing the loop point gives a short step instead of a long one the other
            // way.
            float next = Wrap(frame, frames);
            float old = Wrap(lastFrame, frames);
            if (forceUpdate || (d > kFrameEpsilon && next != old)) {
                int32_t direction = 0;
                // A move of less than half the animation sets the direction; a larger jump is
                // ambiguous and records 0.
                if (0.5f * frames > std::fabs(next - old)) direction = next > old ? 1 : (old > next ? -1 : 0);
                // With 100 frames, going forward from 98 to 2 lifts next to 102 for a step of 4.
                // Going backward from 2 to 98 lifts old to 102 for a step of -4.
                if (old > next && lastDirection > 0)
                    next += frames;
                else if (next > old && lastDirection < 0)
                    old += frames;
                // Handles the loop point when no forward direction is known: with 100 frames, 99
                // to 0 is a drop of 99, so next becomes 100 and the step is 1.
                if (!(frames - 1.0f > old - next)) next += frames;
                lastDirection = direction;
                lastFrame = frame;
                // Turns the step into a share of the animation and then into seconds: 30 of 120
                // frames in a 2 second animation is 0.5 seconds. Update applies that same amount
                // to every track.
                Update((next - old) / frames * (current_ ? current_->duration : 0.0f));
            }
        } else if (forceUpdate) {
            Update(1.0f);
        }
        // Stored before UpdateWorldTransform, which uses position and scale to place the root
        // bones. The angle is only kept for the comparison above: the matrices do not include it,
        // and GetBoneState takes its own image angle.
        skeletonX = x;
        skeletonY = y;
        skeletonScaleX = xscale;
        skeletonScaleY = yscale;
        lastAngle = angle;
        forceUpdate = 0;
        changed = true;
    }
    // Runs after the tracks move and before the matrices are rebuilt, so local bone changes made
    // by the callback show up in this same pose.
    if (animationUpdate) animationUpdate(context);
    UpdateWorldTransform();
    return changed;
}

void CSkeletonInstance::PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle) {
    const SkeletonTrack* t = GetTrack(0);
    const double speed = GameSpeed();
    const float frames = t ? static_cast<float>(speed) * t->animation->duration : 0.0f;
    const float duration = current_ ? current_->duration : 0.0f;
    // Rounds to the nearest frame: 0.51 seconds of a 2 second animation at speed 60 is 30.6 of 120
    // frames, giving frame 31.
    const float frame = duration > 0.0f ? std::floor(time / duration * frames + 0.5f) : 0.0f;
    Pose(frame, x, y, xscale, yscale, angle, speed);
}

// One forward pass computes each matrix from the local values and the parent. In the result, a and
// c hold the bone's X axis, b and d its Y axis. With a parent turned 90 degrees at (100, 50), a
// child at local (10, 0) lands at (100, 60).
void CSkeletonInstance::UpdateWorldTransform() {
    for (SkeletonBone& bone : bones_) {
        const float r = bone.rotation * kDegreesToRadians;
        const float la = std::cos(r) * bone.scaleX, lb = -std::sin(r) * bone.scaleY;
        const float lc = std::sin(r) * bone.scaleX, ld = std::cos(r) * bone.scaleY;
        bone.appliedRotation = bone.rotation;
        // A parent counts only if it comes earlier in the array, because its matrix must already
        // be from this pass. A bone with any other parent index is placed as a root.
        const bool hasParent = bone.parent >= 0 && static_cast<size_t>(bone.parent) < bones_.size() &&
                               &bones_[static_cast<size_t>(bone.parent)] < &bone;
        if (!hasParent) {
            // Roots take the instance scale, X on the first matrix row and Y on the second.
            // Children inherit it through their parent's matrix, so it must not be applied to them
            // again.
            bone.a = la * skeletonScaleX;
            bone.b = lb * skeletonScaleX;
            bone.c = lc * skeletonScaleY;
            bone.d = ld * skeletonScaleY;
            bone.worldX = bone.x * skeletonScaleX + skeletonX;
            bone.worldY = bone.y * skeletonScaleY + skeletonY;
            continue;
        }
        const SkeletonBone& p = bones_[static_cast<size_t>(bone.parent)];
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
    }
}

// ---- skins and attachments ----

void CSkeletonInstance::SetSlotsToSetupPose() {
    for (SkeletonSlot& slot : slots_) {
        slot.r = slot.data->r;
        slot.g = slot.data->g;
        slot.b = slot.data->b;
        slot.a = slot.data->a;
        slot.attachment = slot.data->attachment;
    }
}

// A null name selects the default skin, and an unknown name changes nothing. A holder from an
// earlier SetSkin stays held until the next SetSkin or destruction.
void CSkeletonInstance::SetSkinByName(const char* name) {
    if (!data_) return;
    std::string wanted;
    if (name) {
        wanted = name;
    } else {
        if (data_->defaultSkin < 0 || static_cast<size_t>(data_->defaultSkin) >= data_->skins.size()) return;
        wanted = data_->skins[static_cast<size_t>(data_->defaultSkin)].name;
    }
    // Compared by name, so asking for the current skin again keeps the slot changes made since it
    // was set.
    if (skin_ && skin_->name == wanted) return;
    const SkeletonSkin* skin = data_->FindSkin(wanted);
    if (!skin) return;
    skin_ = skin;
    SetSlotsToSetupPose();
}

// The holder is an opaque pointer handed to the hold and release callbacks. If the skin is already
// current, the call returns before looking at the holder, so that holder is not held.
void CSkeletonInstance::SetSkin(const SkeletonSkin* skin, void* holder) {
    if (!data_ || !skin || skin_ == skin) return;
    const SkeletonServices& s = GetSkeletonServices();
    if (skinHolder_ && s.releaseSkin) s.releaseSkin(skinHolder_);
    skinHolder_ = holder;
    if (skinHolder_ && s.holdSkin) s.holdSkin(skinHolder_);
    skin_ = skin;
    SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const { return skin_ ? skin_->name : std::string(); }

// Merges the entries of the listed skins into a new skin owned by the caller, without changing
// this instance. Unknown names are logged and skipped, so the result can be empty but not null.
std::unique_ptr<SkeletonSkin> CSkeletonInstance::CreateSkin(const std::string& name,
                                                            const std::vector<std::string>& skins) const {
    auto skin = std::make_unique<SkeletonSkin>();
    skin->name = name;
    for (const std::string& listed : skins) {
        const SkeletonSkin* from = data_ ? data_->FindSkin(listed) : nullptr;
        if (!from) {
            Log(5, Quoted("Skin \"{}\" not found in skeleton\n", listed));
            continue;
        }
        skin->attachments.insert(from->attachments.begin(), from->attachments.end());
    }
    return skin;
}

// A null attachment clears the slot. A name is accepted only if a skin has it for this slot, or if
// it is a runtime attachment; otherwise the slot keeps what it shows. A skin must be set even for
// runtime attachments.
void CSkeletonInstance::SetAttachment(const std::string& slot, const char* attachment, bool runtimeOnly) {
    const std::string shown = attachment ? attachment : "";
    if (!data_) {
        Log(5, "Skeleton instance invalid - attempting to set attachment \"" + shown + "\" on slot \"" + slot + "\"\n");
        return;
    }
    if (!skin_) {
        Log(5, "Skeleton instance has no skin set so cannot set attachment \"" + shown + "\" on slot \"" + slot +
                   "\"\n");
        return;
    }
    const int32_t index = data_->FindSlot(slot);
    if (index < 0) return;
    SkeletonSlot& target = slots_[static_cast<size_t>(index)];
    if (!attachment) {
        target.attachment.clear();
        return;
    }
    if (!runtimeOnly) {
        // The current skin is checked separately because a skin given to SetSkin need not be in
        // the data's list. The loop then tries the other skins and stops at the first match.
        bool found = skin_->Has(index, shown);
        for (size_t i = 0; !found && i < data_->skins.size(); ++i)
            found = &data_->skins[i] != skin_ && data_->skins[i].Has(index, shown);
        if (found) target.attachment = shown;
    }
    for (const SkeletonRuntimeAttachment& a : runtime_)
        if (a.name == shown) {
            target.attachment = shown;
            break;
        }
}

std::string CSkeletonInstance::GetAttachment(const std::string& slot) const {
    const int32_t index = data_ ? data_->FindSlot(slot) : -1;
    return index >= 0 ? slots_[static_cast<size_t>(index)].attachment : std::string();
}

bool CSkeletonInstance::AttachmentExists(const std::string& slot, const std::string& attachment,
                                         bool runtimeOnly) const {
    if (!runtimeOnly && data_) {
        const int32_t index = data_->FindSlot(slot);
        for (const SkeletonSkin& skin : data_->skins)
            if (skin.Has(index, attachment)) return true;
    }
    // Runtime attachments are not tied to a slot, so the slot name plays no part in this check.
    return std::any_of(runtime_.begin(), runtime_.end(),
                       [&](const SkeletonRuntimeAttachment& a) { return a.name == attachment; });
}

// Keeps names unique in runtime_: an existing entry is overwritten in place. Slots store only the
// name, so those already showing it need no change.
void CSkeletonInstance::CreateAttachment(const SkeletonRuntimeAttachment& attachment) {
    for (SkeletonRuntimeAttachment& a : runtime_)
        if (a.name == attachment.name) {
            a = attachment;
            return;
        }
    runtime_.push_back(attachment);
}

bool CSkeletonInstance::DestroyAttachment(const std::string& name) {
    auto it = std::find_if(runtime_.begin(), runtime_.end(),
                           [&](const SkeletonRuntimeAttachment& a) { return a.name == name; });
    if (it == runtime_.end()) return false;
    // Slots refer to attachments by name, so every slot showing this name is emptied before the
    // entry goes; otherwise it would keep a name with nothing behind it.
    for (SkeletonSlot& slot : slots_)
        if (slot.attachment == name) slot.attachment.clear();
    runtime_.erase(it);
    return true;
}

// ---- bones, slots, bounds ----

SkeletonBone* CSkeletonInstance::FindBone(const std::string& name) {
    const int32_t index = data_ ? data_->FindBone(name) : -1;
    return index >= 0 ? &bones_[static_cast<size_t>(index)] : nullptr;
}

SkeletonSlot* CSkeletonInstance::FindSlot(const std::string& name) {
    const int32_t index = data_ ? data_->FindSlot(name) : -1;
    return index >= 0 ? &slots_[static_cast<size_t>(index)] : nullptr;
}

// Any index out of range gives an empty string, which is also how a bone without a parent is
// reported.
std::string CSkeletonInstance::BoneName(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < bones_.size() ? bones_[static_cast<size_t>(index)].data->name
                                                                     : std::string();
}

// Reads the setup values, not the current pose that GetBoneState gives. On an unknown bone, out is
// not written.
bool CSkeletonInstance::GetBoneData(const std::string& bone, SkeletonBoneSetup* out) const {
    const int32_t index = data_ ? data_->FindBone(bone) : -1;
    if (index < 0) return false;
    const SkeletonBoneData& d = *bones_[static_cast<size_t>(index)].data;
    *out = {d.length, d.x, d.y, d.rotation, d.scaleX, d.scaleY, BoneName(d.parent)};
    return true;
}

// Writes only the fields that have a value. Live bones keep their pose, since they copied the
// setup values when constructed; instances created later start from the new ones.
bool CSkeletonInstance::SetBoneData(const std::string& bone, const SkeletonBoneChange& change) {
    SkeletonBone* b = FindBone(bone);
    if (!b) return false;
    // The setup data belongs to the skeleton data that every skeleton of the sprite shares.
    auto& d = const_cast<SkeletonBoneData&>(*b->data);
    if (change.length) d.length = *change.length;
    if (change.x) d.x = *change.x;
    if (change.y) d.y = *change.y;
    if (change.angle) d.rotation = *change.angle;
    if (change.xscale) d.scaleX = *change.xscale;
    if (change.yscale) d.scaleY = *change.yscale;
    return true;
}

bool CSkeletonInstance::GetBoneState(const std::string& bone, float imageAngle, SkeletonBoneState* out) const {
    const int32_t index = data_ ? data_->FindBone(bone) : -1;
    if (index < 0) return false;
    const SkeletonBone& b = bones_[static_cast<size_t>(index)];
    const float a = imageAngle * kDegreesToRadians;
    // Turns the bone's position around the skeleton origin by the image angle, which the matrices
    // leave out. At 90 degrees, an offset of (10, 0) becomes (0, -10). The world rotations below
    // subtract the same angle to match.
    const float dx = b.worldX - skeletonX, dy = b.worldY - skeletonY;
    *out = {b.x,
            b.y,
            b.rotation,
            b.scaleX,
            b.scaleY,
            std::cos(a) * dx + std::sin(a) * dy + skeletonX,
            -std::sin(a) * dx + std::cos(a) * dy + skeletonY,
            WorldRotationX(b) - imageAngle,
            WorldRotationY(b) - imageAngle,
            WorldScaleX(b),
            WorldScaleY(b),
            b.appliedRotation,
            b.parent >= 0,
            BoneName(b.parent)};
    return true;
}

// Changes the local pose only; the world matrix stays as it was until the next
// UpdateWorldTransform.
bool CSkeletonInstance::SetBoneState(const std::string& bone, const SkeletonBoneChange& change) {
    SkeletonBone* b = FindBone(bone);
    if (!b) return false;
    if (change.angle) b->rotation = *change.angle;
    if (change.xscale) b->scaleX = *change.xscale;
    if (change.yscale) b->scaleY = *change.yscale;
    // A missing world coordinate defaults to the current one. If both are within 0.01 of the
    // current position, the local x and y apply; otherwise the world position wins and they are
    // ignored.
    const float wx = change.worldX.value_or(b->worldX);
    const float wy = change.worldY.value_or(b->worldY);
    if (std::fabs(wx - b->worldX) < 0.01f && std::fabs(wy - b->worldY) < 0.01f) {
        if (change.x) b->x = *change.x;
        if (change.y) b->y = *change.y;
        return true;
    }
    const bool hasParent = b->parent >= 0 && static_cast<size_t>(b->parent) < bones_.size();
    WorldToLocal(hasParent ? bones_[static_cast<size_t>(b->parent)] : *b, wx, wy, &b->x, &b->y);
    return true;
}

std::vector<SkeletonSlotState> CSkeletonInstance::ListSlotState() const {
    std::vector<SkeletonSlotState> out;
    for (const SkeletonSlot& slot : slots_) out.push_back({slot.data->name, BoneName(slot.data->bone), slot.attachment});
    return out;
}

// Red is the lowest byte: 0xFF8000 gives red 0, green 128/255 and blue 1. The top byte is ignored,
// as alpha is set through SetSlotAlpha.
void CSkeletonInstance::SetSlotColour(const std::string& slot, uint32_t colour) {
    if (SkeletonSlot* s = FindSlot(slot)) {
        s->r = static_cast<float>(colour & 0xFF) / 255.0f;
        s->g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
        s->b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    }
}

void CSkeletonInstance::SetSlotAlpha(const std::string& slot, float alpha) {
    if (SkeletonSlot* s = FindSlot(slot)) s->a = alpha;
}

// Packs the channels in the order SetSlotColour reads them, with the top byte set to 0xFF whatever
// the slot's alpha. An unknown slot reads as opaque white.
uint32_t CSkeletonInstance::GetSlotColour(const std::string& slot) const {
    const int32_t index = data_ ? data_->FindSlot(slot) : -1;
    if (index < 0) return 0xFFFFFFFFu;
    const SkeletonSlot& s = slots_[static_cast<size_t>(index)];
    auto channel = [](float v) {
        // NaN is replaced first because clamp would let it through and its cast to an integer is
        // undefined. The cast below truncates, so 0.5 becomes 127.
        const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return static_cast<uint32_t>(clamped * 255.0f);
    };
    return channel(s.r) | channel(s.g) << 8 | channel(s.b) << 16 | 0xFF000000u;
}

float CSkeletonInstance::GetSlotAlpha(const std::string& slot) const {
    const int32_t index = data_ ? data_->FindSlot(slot) : -1;
    return index >= 0 ? slots_[static_cast<size_t>(index)].a : 1.0f;
}

// Applies the inverse of the bone's matrix. For a bone turned 90 degrees at (100, 50), world (100,
// 60) gives local (10, 0).
void CSkeletonInstance::WorldToLocal(const SkeletonBone& bone, float wx, float wy, float* lx, float* ly) const {
    const float det = bone.a * bone.d - bone.b * bone.c;
    // A bone scaled to zero has no inverse; using 0 here yields local (0, 0) instead of dividing
    // by zero.
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    const float x = wx - bone.worldX, y = wy - bone.worldY;
    *lx = x * bone.d * inv - y * bone.b * inv;
    *ly = y * bone.a * inv - x * bone.c * inv;
}

float CSkeletonInstance::WorldRotationX(const SkeletonBone& bone) const {
    return std::atan2(bone.c, bone.a) / kDegreesToRadians;
}
// Measures the Y axis, so an unturned, unmirrored bone gives 90 here while WorldRotationX gives 0.
float CSkeletonInstance::WorldRotationY(const SkeletonBone& bone) const {
    return std::atan2(bone.d, bone.b) / kDegreesToRadians;
}
// The length of the transformed axis, so mirroring by a negative scale does not show in the sign.
float CSkeletonInstance::WorldScaleX(const SkeletonBone& bone) const { return std::hypot(bone.a, bone.c); }
float CSkeletonInstance::WorldScaleY(const SkeletonBone& bone) const { return std::hypot(bone.b, bone.d); }

// Attachments have no geometry here, so there are no bounding polygons.
bool CSkeletonInstance::GetMinMax(float*, float*, float*, float*) { return false; }
int32_t CSkeletonInstance::GetBoundsCount() { return 0; }
bool CSkeletonInstance::GetBounds(int32_t, std::string*, std::vector<float>*) { return false; }
std::vector<std::string> CSkeletonInstance::FindSlots(float, float) const { return {}; }

// The answer rests on the bounds count alone; the rectangle output is not written.
bool CSkeletonInstance::GetBoundingBox(int32_t*, float, float, float, float, float, float, double) {
    return GetBoundsCount() > 0;
}

// The result is false, but the call still poses the skeleton: tracks advance, events can be
// reported and the stored placement changes. The two collision tests below do the same.
bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xscale, float yscale, float angle,
                                    double framesPerSecond, float, float, float, float) {
    Pose(frame, x, y, xscale, yscale, angle, framesPerSecond);
    return false;
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                                         double framesPerSecond, float, float, float, float) {
    Pose(frame, x, y, xscale, yscale, angle, framesPerSecond);
    return false;
}

bool CSkeletonInstance::CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                                       double framesPerSecond, const int32_t*) {
    Pose(frame, x, y, xscale, yscale, angle, framesPerSecond);
    return false;
}

int32_t CSkeletonInstance::Draw(uint32_t, float) const { return 0; }

}  // namespace tw
