// The skeleton built-ins: they drive the calling instance's skeleton (animations, frames, mixing,
// attachments, skins, bones, slots, bounds), list what a skeleton sprite holds and draw skeleton
// sprites. Each checks its arguments, finds the skeleton and calls one of its operations, shaping
// only the result.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/StoredFloat.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "instances/Instance.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteComponent.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// ---- the calling instance ----

struct Caller {
    // Set in each Caller that Self returns, because Self raises before it can build one without an
    // instance. The built-ins therefore use it without a null test.
    CInstance* instance;
    // Null when the instance has no skeleton. That is not an error: the built-ins test it before
    // use and then do nothing, or answer with a plain value such as 0, -1, false or an empty
    // string.
    CSkeletonInstance* skeleton;
};

// The instance that runs the call ("type error" for anything else) and its skeleton, if any.
Caller Self(SelfArg self) {
    VXObjectBase* caller = self.object;
    CInstance* instance = caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
    // Raised before the skeleton is looked up, so a caller that is no instance is an error while
    // an instance without a skeleton is not. The lines below rely on the raise not returning.
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return {instance, GetSkeletonInstance(instance)};
}

twval Text(const std::string& s) { return BoxCString(s.c_str()); }

// Boxes the numbers as doubles, whole ones included, in the order given; an empty vector gives an
// array of length 0.
twval NumberArray(const std::vector<double>& values) {
    VXArray* array = VXArray::Create(0);
    for (double v : values) array->Push(BoxDouble(v));
    return BoxLeaf(array);
}

// A whole count of frames from a float one, clamped.
int32_t WholeFrames(double frames) {
    // The test is written as "not above zero" so that NaN lands here too, since any comparison
    // with NaN is false. A fraction of a frame counts as none: 0.5 passes this line but is cut to
    // 0 by the cast below.
    if (!(frames > 0.0)) return 0;
    // The limit is tested before the cast because converting a double beyond the int32_t range is
    // undefined behaviour. For example 24.9 gives 24, and 3e9 gives 2147483647.
    return frames >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(frames);
}

// The sprite resource an object stands for, or null.
CSpriteTW* SpriteOf(VXObjectBase* object) { return object ? ValueAs<CSpriteTW>(BoxObject(object)) : nullptr; }

// The loaded skeleton of a skeleton sprite object, or null.
SkeletonAnimation* SkeletonOf(VXObjectBase* object) {
    // Null covers three cases alike: the object is no sprite, the sprite is of another kind, or it
    // is a skeleton sprite whose skeleton is not loaded. SkeletonSprite further down is the
    // variant that raises for the first two.
    const CSpriteTW* sprite = SpriteOf(object);
    return sprite && sprite->kind == kSpriteSkeleton ? sprite->skeleton : nullptr;
}

// ---- animation ----

void SetAnimationExt(const Caller& c, const char* name, int32_t track, bool loop) {
    // Without a skeleton the sprite component's imageIndex stays as it is too.
    if (!c.skeleton) return;
    // The returned flag decides whether the animation is rewound below, so the call has to come
    // before the reset.
    const bool mixes = c.skeleton->SetAnimationOnTrack(name, track, loop, c.instance);
    // Only track 0 is tied to the instance's imageIndex. When the new animation mixes in, or goes
    // on another track, the current frame is left alone.
    if (track == 0 && !mixes) {
        // An instance may lack a sprite component; the skeleton's own frame is still reset below.
        // Both are set to 0 so that the instance's image index and the skeleton agree on the
        // frame.
        if (SpriteComponent* sc = GetSpriteComponent(c.instance)) sc->imageIndex = 0.0f;
        c.skeleton->SetFrame(0, 0.0f);
    }
}

// The result says whether the caller has a skeleton, not whether the named animation was found or
// set. It always works on track 0, so it can also rewind the instance's imageIndex.
bool Impl_skeleton_animation_set(SelfArg self, const char* name, bool loop) {
    const Caller c = Self(self);
    SetAnimationExt(c, name, 0, loop);
    return c.skeleton != nullptr;
}

twval Impl_skeleton_animation_get_ext(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    // No skeleton reads as an empty string rather than an error.
    return Text(c.skeleton ? c.skeleton->GetAnimationName(index) : std::string());
}

double Impl_skeleton_animation_get_duration(SelfArg self, const char* name) {
    const Caller c = Self(self);
    return c.skeleton ? c.skeleton->GetAnimationDuration(name) : 0.0;
}

double Impl_skeleton_animation_get_frames(SelfArg self, const char* name) {
    const Caller c = Self(self);
    return c.skeleton ? c.skeleton->GetAnimationFrameCount(name) : 0.0;
}

// The result is 0 with or without a skeleton, so a script cannot learn from it whether a track was
// cleared.
double Impl_skeleton_animation_clear(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    if (c.skeleton) c.skeleton->ClearTrack(index);
    return 0.0;
}

double Impl_skeleton_animation_get_frame(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    // Here -1 marks a caller without a skeleton, because 0 is a valid frame. The duration and
    // frame count queries above give 0 in that case.
    return c.skeleton ? c.skeleton->GetFrame(index) : -1.0;
}

bool Impl_skeleton_animation_is_looping(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    return c.skeleton && c.skeleton->IsLooping(index);
}

bool Impl_skeleton_animation_is_finished(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    return c.skeleton && c.skeleton->IsFinished(index);
}

void Impl_skeleton_animation_set_frame(SelfArg self, int32_t track, double index) {
    const Caller c = Self(self);
    // NaN and infinities name no frame: the first one.
    if (c.skeleton) c.skeleton->SetFrame(track, std::isfinite(index) ? NarrowToFloat(index) : 0.0f);
}

// Gives the whole frame as a share of the whole frame count. With 20 frames and the track at frame
// 5.7 this is 5 / 20 = 0.25. As frames count from 0, the last of 20 frames gives 0.95, not 1.
double Impl_skeleton_animation_get_position(SelfArg self, int32_t track) {
    const Caller c = Self(self);
    if (!c.skeleton) return 0.0;
    const int32_t n = WholeFrames(c.skeleton->GetAnimationFrames(nullptr, track));
    // A count below one whole frame leaves here, which keeps the division below from dividing by
    // zero.
    if (n == 0) return 0.0;
    const double position = std::trunc(c.skeleton->GetFrame(track)) / n;
    // A track's frame may lie outside the count, so the share is held within 0 to 1: frame 30 of
    // 20 gives 1, a negative frame gives 0.
    return position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
}

// Only the fractional part of the position counts, so it wraps instead of clamping. With 20
// frames, 1.25 and 0.25 both pick frame 5, -0.25 picks frame 15, and 1.0 wraps to frame 0 rather
// than the last frame.
void Impl_skeleton_animation_set_position(SelfArg self, int32_t track, double position) {
    const Caller c = Self(self);
    if (!c.skeleton) return;
    const int32_t n = WholeFrames(c.skeleton->GetAnimationFrames(nullptr, track));
    if (n == 0) return;
    // trunc rounds towards zero, so a negative position leaves a negative remainder, which the
    // next line lifts by one. An infinite position becomes NaN here, since infinity minus infinity
    // has no value.
    double p = position - std::trunc(position);
    if (p < 0.0) p += 1.0;
    // Cut down to a whole frame, so reading the position back can give less than was set: 0.33 of
    // 10 frames becomes frame 3 and reads as 0.3. The product can reach n itself when a tiny
    // negative remainder plus 1 rounds to exactly 1.0, which is why the next step holds it at n -
    // 1.
    const double scaled = std::trunc(n * p);
    // NaN and whatever is not above 0 give the first frame; nothing passes the last.
    const int32_t frame = scaled > 0.0 ? (scaled >= n - 1 ? n - 1 : static_cast<int32_t>(scaled)) : 0;
    c.skeleton->SetFrame(track, static_cast<float>(frame));
}

twval Impl_skeleton_animation_get_event_frames(SelfArg self, const char* animation, const char* event) {
    const Caller c = Self(self);
    std::vector<double> frames;
    if (c.skeleton)
        for (float f : c.skeleton->GetEventFrames(animation, event)) frames.push_back(f);
    // The array is never empty: a caller without a skeleton and an event with no frames both give
    // the single element -1, which a script can tell from a real frame 0.
    if (frames.empty()) frames.push_back(-1.0);
    return NumberArray(frames);
}

// ---- bounds ----

twval Impl_skeleton_get_minmax(SelfArg self, const char*, const char*) {
    const Caller c = Self(self);
    float box[4] = {0, 0, 0, 0};
    // After a refusal all four numbers are set to 0 again, so that values written before the call
    // gave up cannot reach the script. A caller without a skeleton keeps the zeros from the line
    // above.
    if (c.skeleton && !c.skeleton->GetMinMax(&box[0], &box[1], &box[2], &box[3])) box[0] = box[1] = box[2] = box[3] = 0;
    return NumberArray({box[0], box[1], box[2], box[3]});
}

int32_t Impl_skeleton_get_num_bounds(SelfArg self) {
    const Caller c = Self(self);
    // A count of 0 means a skeleton without bounds, -1 a caller without a skeleton.
    return c.skeleton ? c.skeleton->GetBoundsCount() : -1;
}

// Returns one flat array: the point count, the name, then the coordinates. Four points come as 8
// floats, so the array holds 4, the name and 8 numbers, 10 elements in all. A script steps through
// the coordinates in pairs from element 2.
twval Impl_skeleton_get_bounds(SelfArg self, int32_t index) {
    const Caller c = Self(self);
    std::string name;
    std::vector<float> points;
    VXArray* result = VXArray::Create(0);
    if (c.skeleton && c.skeleton->GetBounds(index, &name, &points)) {
        // The vector holds two floats for each point, so the count is half its size.
        result->Push(BoxInt32(static_cast<int32_t>(points.size() / 2)));
        result->Push(Text(name));
        for (float p : points) result->Push(BoxDouble(p));
    } else {
        // A failed lookup still gives the count and the name, 0 and an empty string, so a script
        // may read the first two elements without checking the length.
        result->Push(BoxInt32(0));
        result->Push(Text(""));
    }
    return BoxLeaf(result);
}

// Tests a point against the slots of the calling instance as it is placed and posed now. The
// results go into the script's list; if the instance has no skeleton, or its current sprite is no
// loaded skeleton sprite, the list is left untouched.
void Impl_skeleton_find_slot(SelfArg self, double x, double y, CDS_List* list) {
    const Caller c = Self(self);
    const SpriteComponent* component = GetSpriteComponent(c.instance);
    const CSpriteTW* sprite = component ? component->GetSprite() : nullptr;
    if (!c.skeleton || !sprite || sprite->kind != kSpriteSkeleton || !sprite->skeleton) return;
    // The length is taken for the sprite the instance shows now, on track 0, the track that
    // follows imageIndex.
    const float frames = c.skeleton->GetAnimationFrames(sprite, 0);
    // Whole frames, as the instance's drawing poses it: a fraction here would move the animation
    // back at the next draw, which the pose takes for a wrap and plays a whole loop forward.
    const float index = std::isfinite(component->imageIndex) ? std::trunc(component->imageIndex) : 0.0f;
    // Wraps the index into the range from 0 up to the frame count, negative ones included. With 20
    // frames, 23 gives 3, and -3 gives -3, then 17 after the addition. The outer fmod is needed
    // for indexes that are not negative, which the addition pushes past the count. A count of 0 is
    // kept out because fmod by zero gives NaN.
    const float frame = frames > 0.0f ? std::fmod(std::fmod(index, frames) + frames, frames) : 0.0f;
    // No animation or skin name is passed, only the caller's own skeleton. The instance's
    // position, scale and angle place that skeleton, and the script's x and y are the point being
    // tested.
    sprite->skeleton->FindSlotsAt(c.skeleton, nullptr, nullptr, frame, c.instance->x, c.instance->y,
                                  c.instance->imageXScale, c.instance->imageYScale, c.instance->imageAngle,
                                  NarrowToFloat(x), NarrowToFloat(y), list);
}

void Impl_skeleton_animation_mix(SelfArg self, const char* from, const char* to, double duration) {
    const Caller c = Self(self);
    if (c.skeleton) c.skeleton->SetMix(from, to, NarrowToFloat(duration));
}

void Impl_skeleton_animation_set_ext(SelfArg self, const char* name, int32_t track, bool loop) {
    // Same path as skeleton_animation_set with the track chosen by the script, so track 0 behaves
    // alike in both and may rewind imageIndex, while other tracks never do.
    SetAnimationExt(Self(self), name, track, loop);
}

// ---- attachments ----

// A run-time attachment from a bitmap sprite's frame.
void AttachmentFromSprite(CSkeletonInstance* skeleton, const char* name, const CSpriteTW* sprite, int32_t frame,
                          double xo, double yo, double xs, double ys, double rot, uint32_t colour, double alpha) {
    // The sprite must not be null here; both callers check that first. A sprite of the wrong kind
    // is logged and not raised, so the script carries on without the attachment.
    if (sprite->kind != kSpriteBitmap) {
        log::Write(log::kError, "Sprite '{}' is not valid for use as an attachment (must be a bitmap)\n", sprite->name);
        return;
    }
    skeleton->CreateAttachmentFromSprite(name, sprite, frame, NarrowToFloat(xo), NarrowToFloat(yo), NarrowToFloat(xs),
                                         NarrowToFloat(ys), NarrowToFloat(rot), colour, NarrowToFloat(alpha));
}

// The value's type picks the action: a string names an attachment, a sprite is turned into one,
// and another object passes a null name. A value that yields no object leaves the slot unchanged.
void Impl_skeleton_attachment_set(SelfArg self, const char* slot, twval value) {
    const Caller c = Self(self);
    if (!c.skeleton) return;
    // Strings are handled first, so a string is always taken as an attachment name and never
    // looked up as an object.
    if (ValueIsString(value)) {
        c.skeleton->SetAttachment(slot, ValueCString(value), false);
        return;
    }
    VXObjectBase* object = ValueToObjectOrNull(value);
    if (!object) return;
    if (const CSpriteTW* sprite = SpriteOf(object)) {
        // The attachment is made once under the sprite's name and reused by later calls with the
        // same sprite. It shows frame 0 at the sprite's own origin, unscaled, unrotated, white and
        // opaque. An attachment already known by that name is used as it is, so one that a script
        // made with other settings keeps them.
        if (!c.skeleton->AttachmentExists(slot, sprite->name.c_str(), false))
            AttachmentFromSprite(c.skeleton, sprite->name.c_str(), sprite, 0, sprite->xOrigin, sprite->yOrigin, 1.0,
                                 1.0, 0.0, 0xFFFFFFFFu, 1.0);
        c.skeleton->SetAttachment(slot, sprite->name.c_str(), false);
        return;
    }
    c.skeleton->SetAttachment(slot, nullptr, false);
}

twval Impl_skeleton_attachment_get(SelfArg self, const char* slot) {
    const Caller c = Self(self);
    return Text(c.skeleton ? c.skeleton->GetAttachment(slot) : std::string());
}

void CreateAttachment(SelfArg self, const char* name, VXObjectBase* spr, int32_t ind, double xo, double yo, double xs,
                      double ys, double rot, uint32_t colour, double alpha) {
    // Self runs before the sprite is checked, so a caller that is no instance raises even when the
    // sprite is also unusable.
    const Caller c = Self(self);
    const CSpriteTW* sprite = SpriteOf(spr);
    // A missing skeleton or an object that is no sprite is passed over silently; only a sprite of
    // the wrong kind gets a log message, in AttachmentFromSprite.
    if (!c.skeleton || !sprite) return;
    AttachmentFromSprite(c.skeleton, name, sprite, ind, xo, yo, xs, ys, rot, colour, alpha);
}

void Impl_skeleton_attachment_create(SelfArg self, const char* name, VXObjectBase* spr, int32_t ind, double xo,
                                     double yo, double xs, double ys, double rot) {
    // The form without a colour is the coloured one with all colour bits set and alpha 1, so both
    // make their attachments by the same path.
    CreateAttachment(self, name, spr, ind, xo, yo, xs, ys, rot, 0xFFFFFFFFu, 1.0);
}

void Impl_skeleton_attachment_create_colour(SelfArg self, const char* name, VXObjectBase* spr, int32_t ind, double xo,
                                            double yo, double xs, double ys, double rot, int32_t colour,
                                            double alpha) {
    // The cast keeps the bits of the script's signed number, so -1 becomes 0xFFFFFFFF.
    CreateAttachment(self, name, spr, ind, xo, yo, xs, ys, rot, static_cast<uint32_t>(colour), alpha);
}

void Impl_skeleton_attachment_destroy(SelfArg self, const char* name) {
    const Caller c = Self(self);
    if (!c.skeleton) return;
    // An unknown name is only noted in the detail log; the script sees no error and no result.
    if (!c.skeleton->DestroyAttachment(name))
        log::Write(log::kDetail, "skeleton_attachment_destroy: Attempted to destroy non-existant attachment '{}'\n",
                   name);
}

bool Impl_skeleton_attachment_exists(SelfArg self, const char* name) {
    const Caller c = Self(self);
    // Asks by attachment name alone: the slot name is empty and the last flag is true, whereas
    // skeleton_attachment_set passes a real slot name and false.
    return c.skeleton && c.skeleton->AttachmentExists("", name, true);
}

// ---- skins ----

void Impl_skeleton_skin_set(SelfArg self, twval value) {
    const Caller c = Self(self);
    if (!c.skeleton) return;
    // Accepts a skin name or a skin object made by skeleton_skin_create. A value of another type
    // changes nothing and raises nothing.
    if (ValueIsString(value))
        c.skeleton->SetSkinByName(ValueCString(value));
    else if (auto* skin = ValueAs<CSkeletonSkin>(value))
        c.skeleton->SetSkin(skin);
}

twval Impl_skeleton_skin_get(SelfArg self, twval) {
    const Caller c = Self(self);
    return Text(c.skeleton ? c.skeleton->GetSkinName() : std::string());
}

// Both the array and its elements are checked before the caller is looked at, so a wrong argument
// raises even for an instance without a skeleton, and no skin is made from a half-valid list.
twval Impl_skeleton_skin_create(SelfArg self, const char* name, twval skins) {
    VXArray* array = ScriptArrayOf(skins);
    if (!array) {
        const std::string message = std::string("skeleton_skin_create argument 2 incorrect type (") +
                                    ValueTypeName(skins) + ") expecting an Array";
        RaiseScriptError(kTypeError, message.c_str());
    }
    std::vector<std::string> names;
    const uint64_t length = array->Length();
    for (uint64_t i = 0; i < length; ++i) {
        // One element that is not a string refuses the whole call, and the message names its
        // zero-based position.
        const twval element = array->Get(i);
        if (!ValueIsString(element))
            RaiseErrorF("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String",
                        static_cast<int>(i), ValueTypeName(element));
        // The text is copied into a string of its own, so the list does not depend on the script's
        // array or its values while the skin is being built. The skin's name is copied below for
        // the same reason.
        names.emplace_back(ValueCString(element));
    }
    const std::string skinName = name;
    const Caller c = Self(self);
    // -1 stands for no skin. Passed on to skeleton_skin_set it is neither a string nor a skin
    // object, so it is ignored there.
    if (!c.skeleton) return BoxInt32(-1);
    CSkeletonSkin* skin = c.skeleton->CreateSkin(skinName.c_str(), names);
    // CreateSkin has to return a skin, as its result is used without a null test. The script
    // receives the wrapper object, which skeleton_skin_set turns back into a CSkeletonSkin.
    return BoxObject(skin->GetWrapper());
}

void Impl_skeleton_collision_draw_set(SelfArg self, bool draw) {
    const Caller c = Self(self);
    // Only records the choice on this skeleton; nothing is drawn by this call.
    if (c.skeleton) c.skeleton->drawCollision = draw ? 1 : 0;
}

// ---- bones ----

bool Impl_skeleton_bone_data_get(SelfArg self, const char* bone, CDS_Map* map) {
    const Caller c = Self(self);
    // False covers both a caller without a skeleton and a lookup that failed; in the first case
    // the map is not touched.
    return c.skeleton && c.skeleton->GetBoneData(bone, map);
}

bool Impl_skeleton_bone_data_set(SelfArg self, const char* bone, CDS_Map* map) {
    const Caller c = Self(self);
    return c.skeleton && c.skeleton->SetBoneData(bone, map);
}

bool Impl_skeleton_bone_state_get(SelfArg self, const char* bone, CDS_Map* map) {
    const Caller c = Self(self);
    // Unlike the bone data calls, reading the state also takes the instance itself. Writing it,
    // below, needs only the name and the map.
    return c.skeleton && c.skeleton->GetBoneState(c.instance, bone, map);
}

bool Impl_skeleton_bone_state_set(SelfArg self, const char* bone, CDS_Map* map) {
    const Caller c = Self(self);
    return c.skeleton && c.skeleton->SetBoneState(bone, map);
}

// ---- drawing ----

void Impl_draw_skeleton(SelfArg self, VXObjectBase* spr, const char* animation, const char* skin, double frame,
                        double x, double y, double xs, double ys, double rot, int32_t colour, double alpha) {
    // An object without a loaded skeleton draws nothing and raises nothing; the same holds for the
    // time and collision variants.
    SkeletonAnimation* rig = SkeletonOf(spr);
    if (!rig) return;
    VXObjectBase* caller = self.object;
    // Found without Self, so a call with no caller object at all does not raise the type error and
    // goes on with a null skeleton.
    CSkeletonInstance* own = caller ? GetSkeletonInstance(ValueAsInstance(BoxObject(caller))) : nullptr;
    // The caller's own skeleton only when it is one of this sprite's.
    if (own && own->skeletonData != rig->skeletonData) own = nullptr;
    rig->DrawWith(animation, skin, NarrowToFloat(frame), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(xs),
                  NarrowToFloat(ys), NarrowToFloat(rot), static_cast<uint32_t>(colour), NarrowToFloat(alpha), own);
}

// Takes a time where draw_skeleton takes a frame, and has no calling instance, so the caller's own
// skeleton plays no part in the pose.
void Impl_draw_skeleton_time(VXObjectBase* spr, const char* animation, const char* skin, double time, double x,
                             double y, double xs, double ys, double rot, int32_t colour, double alpha) {
    if (SkeletonAnimation* rig = SkeletonOf(spr))
        rig->DrawAtTime(animation, skin, NarrowToFloat(time), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(xs),
                        NarrowToFloat(ys), NarrowToFloat(rot), static_cast<uint32_t>(colour), NarrowToFloat(alpha));
}

void Impl_draw_skeleton_instance(VXObjectBase* isnt, const char* animation, const char* skin, double frame, double x,
                                 double y, double xs, double ys, double rot, int32_t colour, double alpha) {
    CInstance* instance = isnt ? ValueAsInstance(BoxObject(isnt)) : nullptr;
    if (!instance) {
        // There is no instance to take an id from, so the message carries -1.
        log::Write(log::kDetail, "skeleton_draw_instance: could not find specified instance {}\n", -1);
        return;
    }
    CSkeletonInstance* source = GetSkeletonInstance(instance);
    // Unlike most drawing refusals here, a missing skeleton is reported, with the instance's id,
    // but only in the detail log.
    if (!source) {
        log::Write(log::kDetail, "skeleton_draw_instance: specified instance {} does not have skeleton data\n",
                   instance->ScriptId());
        return;
    }
    // The skeleton comes from the given instance, while the drawing is done by the sprite that
    // instance shows now. Both are needed, and an unsuitable sprite ends the call without a
    // message.
    const SpriteComponent* component = GetSpriteComponent(instance);
    const CSpriteTW* sprite = component ? component->GetSprite() : nullptr;
    if (!sprite || sprite->kind != kSpriteSkeleton || !sprite->skeleton) return;
    // The source is handed over as a const reference: the animation, skin and frame given here are
    // for the drawn copy, not for the instance.
    sprite->skeleton->DrawInstanceCopy(*source, animation, skin, NarrowToFloat(frame), NarrowToFloat(x),
                                       NarrowToFloat(y), NarrowToFloat(xs), NarrowToFloat(ys), NarrowToFloat(rot),
                                       static_cast<uint32_t>(colour), NarrowToFloat(alpha));
}

// The last argument, registered as the colour, is accepted but has no effect on the drawing.
void Impl_draw_skeleton_collision(VXObjectBase* spr, const char* animation, double frame, double x, double y,
                                  double xs, double ys, double rot, int32_t) {
    // A non-null skeleton proves that the object is a sprite, so the second SpriteOf in this call
    // cannot give null.
    if (SkeletonAnimation* rig = SkeletonOf(spr))
        rig->DrawCollision(animation, NarrowToFloat(frame), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(xs),
                           NarrowToFloat(ys), NarrowToFloat(rot), SpriteOf(spr));
}

// This is one switch for all skeleton drawing, not a setting of the calling instance, so it stays
// in force for later draws until it is set again.
void Impl_draw_enable_skeleton_blendmodes(bool enable) { SetSkeletonBlendModesEnabled(enable); }
bool Impl_draw_get_enable_skeleton_blendmodes() { return SkeletonBlendModesEnabled(); }

// ---- what a skeleton sprite holds ----

// The loaded skeleton of a skeleton sprite object; the Error with the message for anything else.
const SkeletonAnimation* SkeletonSprite(VXObjectBase* spr, const char* message) {
    const CSpriteTW* sprite = SpriteOf(spr);
    // Only the wrong kind of object raises. The line below reads the sprite without another test,
    // so the raise must not return.
    if (!sprite || sprite->kind != kSpriteSkeleton) RaiseError(message);
    // May be null for a skeleton sprite whose data is not loaded. The list built-ins below test
    // for that and then leave the script's list as it was.
    return sprite->skeleton;
}

void Impl_skeleton_animation_list(VXObjectBase* spr, CDS_List* list) {
    if (const SkeletonAnimation* rig = SkeletonSprite(spr, "skeleton_animation_list: Sprite is not a Skeleton"))
        rig->ListAnimations(list);
}

void Impl_skeleton_skin_list(VXObjectBase* spr, CDS_List* list) {
    if (const SkeletonAnimation* rig = SkeletonSprite(spr, "skeleton_skin_list: Sprite is not a Skeleton"))
        rig->ListSkins(list);
}

void Impl_skeleton_bone_list(VXObjectBase* spr, CDS_List* list) {
    if (const SkeletonAnimation* rig = SkeletonSprite(spr, "skeleton_bone_list: Sprite is not a Skeleton"))
        rig->ListBones(list);
}

void Impl_skeleton_slot_list(VXObjectBase* spr, CDS_List* list) {
    if (const SkeletonAnimation* rig = SkeletonSprite(spr, "skeleton_slot_list: Sprite is not a Skeleton"))
        rig->ListSlots(list);
}

void Impl_skeleton_slot_data(VXObjectBase* spr, CDS_List* list) {
    if (const SkeletonAnimation* rig = SkeletonSprite(spr, "skeleton_slot_map: Sprite is not a Skeleton"))
        rig->ListSlotData(list);
}

void Impl_skeleton_slot_data_instance(SelfArg self, CDS_List* list) {
    const Caller c = Self(self);
    // Lists the slots as they stand in the calling instance's skeleton, while skeleton_slot_data
    // reads a sprite and needs no instance.
    if (c.skeleton) c.skeleton->ListSlotState(list);
}

// ---- slots ----

void Impl_skeleton_slot_colour_set(SelfArg self, const char* slot, int32_t colour, double alpha) {
    const Caller c = Self(self);
    if (!c.skeleton) return;
    // Colour and alpha are stored by two calls that each take the slot's name, so the slot is
    // named twice. The getters below read them back separately as well.
    c.skeleton->SetSlotColour(slot, colour);
    c.skeleton->SetSlotAlpha(slot, NarrowToFloat(alpha));
}

int32_t Impl_skeleton_slot_colour_get(SelfArg self, const char* slot) {
    const Caller c = Self(self);
    return c.skeleton ? static_cast<int32_t>(c.skeleton->GetSlotColour(slot)) : -1;
}

double Impl_skeleton_slot_alpha_get(SelfArg self, const char* slot) {
    const Caller c = Self(self);
    // -1 lies outside the usual 0 to 1 range of an alpha, so a script can tell a caller without a
    // skeleton from a fully transparent slot.
    return c.skeleton ? c.skeleton->GetSlotAlpha(slot) : -1.0;
}

}  // namespace

// Defines the 53 skeleton built-ins on the global object, in the module's order.
void DefineSkeletonBuiltins() {
    // One set of options is shared by all the definitions below, so a change here reaches every
    // skeleton built-in.
    constexpr BuiltinOptions k{.attributes = 0};
    // The template arguments are the function, the script name and then one name for each
    // parameter after SelfArg. When a function's parameters change, the names in its definitions
    // have to change with them.
    DefineBuiltin<Impl_skeleton_animation_set, "skeleton_animation_set", "anim_name", "loop">(k);
    DefineBuiltin<Impl_skeleton_animation_get_ext, "skeleton_animation_get_ext", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_get_duration, "skeleton_animation_get_duration", "name">(k);
    DefineBuiltin<Impl_skeleton_animation_get_frames, "skeleton_animation_get_frames", "name">(k);
    DefineBuiltin<Impl_skeleton_animation_clear, "skeleton_animation_clear", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_get_frame, "skeleton_animation_get_frame", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_is_looping, "skeleton_animation_is_looping", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_is_finished, "skeleton_animation_is_finished", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_set_frame, "skeleton_animation_set_frame", "track", "index">(k);
    DefineBuiltin<Impl_skeleton_animation_get_position, "skeleton_animation_get_position", "track">(k);
    DefineBuiltin<Impl_skeleton_animation_set_position, "skeleton_animation_set_position", "track",
                  "fractional_position">(k);
    DefineBuiltin<Impl_skeleton_animation_get_event_frames, "skeleton_animation_get_event_frames", "animaName",
                  "eventName">(k);
    DefineBuiltin<Impl_skeleton_get_minmax, "skeleton_get_minmax", "animaName", "eventName">(k);
    DefineBuiltin<Impl_skeleton_get_num_bounds, "skeleton_get_num_bounds">(k);
    DefineBuiltin<Impl_skeleton_get_bounds, "skeleton_get_bounds", "index">(k);
    DefineBuiltin<Impl_skeleton_find_slot, "skeleton_find_slot", "x", "y", "list">(k);
    DefineBuiltin<Impl_skeleton_animation_mix, "skeleton_animation_mix", "from", "to", "duration">(k);
    DefineBuiltin<Impl_skeleton_animation_set_ext, "skeleton_animation_set_ext", "anim_name", "track", "loop">(k);
    DefineBuiltin<Impl_skeleton_attachment_set, "skeleton_attachment_set", "pSlotName", "value">(k);
    DefineBuiltin<Impl_skeleton_attachment_get, "skeleton_attachment_get", "slotName">(k);
    DefineBuiltin<Impl_skeleton_attachment_create, "skeleton_attachment_create", "name", "spr", "ind", "xo", "yo", "xs",
                  "ys", "rot">(k);
    // The two spellings of the name lead to one function, so they cannot drift apart. The slot
    // colour built-ins at the end are paired in the same way.
    DefineBuiltin<Impl_skeleton_attachment_create_colour, "skeleton_attachment_create_color", "name", "spr", "ind",
                  "xo", "yo", "xs", "ys", "rot", "colour", "alpha">(k);
    DefineBuiltin<Impl_skeleton_attachment_create_colour, "skeleton_attachment_create_colour", "name", "spr", "ind",
                  "xo", "yo", "xs", "ys", "rot", "colour", "alpha">(k);
    // The replace names are bound to the same functions as the create names, so scripts get
    // identical behaviour from both, and a change to creating an attachment also changes replacing
    // one.
    DefineBuiltin<Impl_skeleton_attachment_create, "skeleton_attachment_replace", "name", "spr", "ind", "xo", "yo",
                  "xs", "ys", "rot">(k);
    DefineBuiltin<Impl_skeleton_attachment_create_colour, "skeleton_attachment_replace_color", "name", "spr", "ind",
                  "xo", "yo", "xs", "ys", "rot", "colour", "alpha">(k);
    DefineBuiltin<Impl_skeleton_attachment_create_colour, "skeleton_attachment_replace_colour", "name", "spr", "ind",
                  "xo", "yo", "xs", "ys", "rot", "colour", "alpha">(k);
    DefineBuiltin<Impl_skeleton_attachment_destroy, "skeleton_attachment_destroy", "attachmentName">(k);
    DefineBuiltin<Impl_skeleton_attachment_exists, "skeleton_attachment_exists", "attachmentName">(k);
    DefineBuiltin<Impl_skeleton_skin_set, "skeleton_skin_set", "skin">(k);
    // The argument is declared for scripts, but the function ignores its value.
    DefineBuiltin<Impl_skeleton_skin_get, "skeleton_skin_get", "unused">(k);
    DefineBuiltin<Impl_skeleton_skin_create, "skeleton_skin_create", "name", "skins">(k);
    DefineBuiltin<Impl_skeleton_collision_draw_set, "skeleton_collision_draw_set", "drawCollision">(k);
    DefineBuiltin<Impl_skeleton_bone_data_get, "skeleton_bone_data_get", "boneName", "handle">(k);
    DefineBuiltin<Impl_skeleton_bone_data_set, "skeleton_bone_data_set", "boneName", "handle">(k);
    DefineBuiltin<Impl_skeleton_bone_state_get, "skeleton_bone_state_get", "boneName", "handle">(k);
    DefineBuiltin<Impl_skeleton_bone_state_set, "skeleton_bone_state_set", "boneName", "handle">(k);
    DefineBuiltin<Impl_draw_skeleton, "draw_skeleton", "spr", "animation", "skin", "frame", "x", "y", "xs", "ys", "rot",
                  "colour", "alpha">(k);
    DefineBuiltin<Impl_draw_skeleton_time, "draw_skeleton_time", "spr", "animation", "skin", "time", "x", "y", "xs",
                  "ys", "rot", "colour", "alpha">(k);
    DefineBuiltin<Impl_draw_skeleton_instance, "draw_skeleton_instance", "isnt", "animation", "skin", "frame", "x", "y",
                  "xs", "ys", "rot", "colour", "alpha">(k);
    DefineBuiltin<Impl_draw_skeleton_collision, "draw_skeleton_collision", "spr", "animation", "frame", "x", "y", "xs",
                  "ys", "rot", "colour">(k);
    DefineBuiltin<Impl_draw_enable_skeleton_blendmodes, "draw_enable_skeleton_blendmodes", "enable">(k);
    DefineBuiltin<Impl_draw_get_enable_skeleton_blendmodes, "draw_get_enable_skeleton_blendmodes">(k);
    DefineBuiltin<Impl_skeleton_animation_list, "skeleton_animation_list", "spr", "list">(k);
    DefineBuiltin<Impl_skeleton_skin_list, "skeleton_skin_list", "spr", "list">(k);
    DefineBuiltin<Impl_skeleton_bone_list, "skeleton_bone_list", "spr", "list">(k);
    DefineBuiltin<Impl_skeleton_slot_list, "skeleton_slot_list", "spr", "list">(k);
    DefineBuiltin<Impl_skeleton_slot_data, "skeleton_slot_data", "spr", "list">(k);
    DefineBuiltin<Impl_skeleton_slot_data_instance, "skeleton_slot_data_instance", "list">(k);
    DefineBuiltin<Impl_skeleton_slot_colour_set, "skeleton_slot_color_set", "slot", "col", "alpha">(k);
    DefineBuiltin<Impl_skeleton_slot_colour_set, "skeleton_slot_colour_set", "slot", "col", "alpha">(k);
    DefineBuiltin<Impl_skeleton_slot_colour_get, "skeleton_slot_color_get", "slot">(k);
    DefineBuiltin<Impl_skeleton_slot_colour_get, "skeleton_slot_colour_get", "slot">(k);
    DefineBuiltin<Impl_skeleton_slot_alpha_get, "skeleton_slot_alpha_get", "slot">(k);
}

}  // namespace tw
