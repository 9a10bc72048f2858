/*
 * Keeps each instance's collision state in a pooled component: an integer bounding box, solid and
 * precise flags, and links into two intrusive queues. Instance hooks drive it: creation and object
 * changes take the solid flag from the object, and transform changes put tracked instances on the
 * dirty-box queue and, if their object has collision events, on the check queue. Boxes are
 * computed late, when a caller asks for a recomputation or GetBBox meets a dirty one, and the old
 * box is then handed to Refile so the spatial index can follow. The hooks must be registered
 * before instances are created, or those instances get no component.
 */
#include "collision/InstanceCollision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteComponent.h"
#include "sprites/CSpriteTW.h"

namespace tw {

// While set, non-solid instances keep their index entries in ApplySolidRule, and
// OnTransformChanged also tracks objects marked with just kCollisionKnown.
bool AllObjectsFiled = false;
CollisionQueue DirtyBoxQueue;
CollisionQueue CollisionCheckQueue;

namespace {

// A function-local static, so the pool is constructed on first use, whatever the initialisation
// order of other source files.
BlockPool128& InstancePool() {
    static BlockPool128 pool;
    return pool;
}

// The instance-removed hook has already unlinked the component.
void ReleaseInstanceComponent(void* block) {
    // The component was built with placement new in a pool block, so its destructor is called by
    // hand before the block goes back.
    static_cast<InstanceCollisionComponent*>(block)->~InstanceCollisionComponent();
    InstancePool().Free(block);
}

static_assert(sizeof(InstanceCollisionComponent) <= 120, "the component must fit a 128-byte block");

const ObjectCollisionComponent* ObjectMarks(const CInstance* instance) {
    return instance->object ? GetObjectCollisionComponent(instance->object) : nullptr;
}

// Applied after solid changes.
void ApplySolidRule(InstanceCollisionComponent* c) {
    CInstance* instance = c->instance;
    if (!instance) return;
    if (c->solid) {
        instance->SetBBoxDirty(true);
        // A box that was dirty already ran no hooks: an instance that was not tracked then would
        // otherwise wait for some reader to recompute its box before it is filed.
        if (!c->dirtyLink.owner && instance->object)
            QueueLinkFront(&DirtyBoxQueue, &InstanceCollisionComponent::dirtyLink, c);
        return;
    }
    const ObjectCollisionComponent* marks = ObjectMarks(instance);
    // A non-solid instance stays filed if its object has collision events or was filed by a query;
    // otherwise it leaves the index unless everything is filed.
    const bool kept = marks && (marks->flags & (kCollisionEvents | kFiledByQuery)) != 0;
    if (!kept && !AllObjectsFiled) c->Unfile();
}

// The flag is stored before the rule runs, because ApplySolidRule branches on it and
// OnTransformChanged reads it to decide whether to queue the box. A null or unmarked object gives
// non-solid. The low byte alone counts, so 0x100 reads as not solid.
void TakeObjectSolid(InstanceCollisionComponent* c, const CObjectTW* object) {
    const ObjectCollisionComponent* marks = object ? GetObjectCollisionComponent(object) : nullptr;
    c->solid = marks && (marks->solid & 0xFF) != 0 ? 1 : 0;
    ApplySolidRule(c);
}

}  // namespace

ComponentType InstanceCollisionComponentType{0, ReleaseInstanceComponent};

namespace {

// Globals in one source file initialise in order of definition, so the type above is ready before
// this initialiser registers it.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&InstanceCollisionComponentType);
    return true;
}();

}  // namespace

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// large values clamp to the limits first. In range it drops the fraction: -3.7 gives -3.
int32_t TruncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Under the default rounding mode ties go to the even integer: 2.5 gives 2 and 3.5 gives 4.
// Infinities clamp and NaN gives 0.
int32_t RoundBox(double v) { return TruncateToInt32(std::isfinite(v) ? std::nearbyint(v) : v); }

InstanceCollisionComponent* GetInstanceCollisionComponent(const CInstance* instance) {
    return GetComponent<InstanceCollisionComponent>(InstanceCollisionComponentType, instance->entity);
}

CSpriteTW* GetInstanceMaskSprite(const CInstance* instance) {
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    if (!sprites) return nullptr;
    int32_t index = sprites->maskIndex;
    // A mask index outside 0..99999 means no separate mask, so the drawn sprite supplies the
    // shape.
    if (index < 0 || index > 99999) index = sprites->spriteIndex;
    return GetSprite(index);
}

// ---- queues ----

void QueueUnlink(CollisionLink InstanceCollisionComponent::*link, InstanceCollisionComponent* c) {
    // The member pointer selects which of the component's links to work on, so one routine serves
    // both queues. A link with no owner is in no queue and is left alone.
    CollisionLink& l = c->*link;
    CollisionQueue* queue = l.owner;
    if (!queue) return;
    if (l.prev)
        (l.prev->*link).next = l.next;
    else
        queue->first = l.next;
    if (l.next)
        (l.next->*link).prev = l.prev;
    else
        queue->last = l.prev;
    --queue->count;
    // Clearing the owner makes a second unlink harmless.
    l = CollisionLink{};
}

void QueueLinkFront(CollisionQueue* queue, CollisionLink InstanceCollisionComponent::*link,
                    InstanceCollisionComponent* c) {
    // Unlinking first means queuing twice moves the component instead of duplicating it: with A, B
    // queued, linking B gives B, A and the count stays 2.
    QueueUnlink(link, c);
    CollisionLink& l = c->*link;
    l.owner = queue;
    l.next = queue->first;
    if (queue->first)
        (queue->first->*link).prev = c;
    else
        queue->last = c;
    queue->first = c;
    ++queue->count;
}

void QueueCollisionCheck(InstanceCollisionComponent* c) {
    const ObjectCollisionComponent* marks = c->instance ? ObjectMarks(c->instance) : nullptr;
    if (marks && (marks->flags & kCollisionEvents)) QueueLinkFront(&CollisionCheckQueue, &InstanceCollisionComponent::checkLink, c);
}

// ---- the box ----

void InstanceCollisionComponent::ComputeBBox(bool refile) {
    if (!instance) return;
    // Saved before the fields are overwritten, since Refile needs the previous box as well as the
    // new one.
    const int32_t old[4] = {left, top, right, bottom};
    // The position is truncated towards zero before the box is built, so 10.9 counts as 10 and
    // -0.5 as 0.
    const int32_t wholeX = TruncateToInt32(instance->x);
    const int32_t wholeY = TruncateToInt32(instance->y);
    const auto X = static_cast<float>(wholeX);
    const auto Y = static_cast<float>(wholeY);
    const CSpriteTW* sprite = GetInstanceMaskSprite(instance);
    if (!sprite) {
        // From the integers: the largest one does not survive the trip through a float.
        left = right = wholeX;
        top = bottom = wholeY;
        precise = 0;
        instance->SetBBoxDirty(false);
        return;
    }
    const auto L = static_cast<float>(sprite->bboxLeft);
    const auto T = static_cast<float>(sprite->bboxTop);
    const auto R = static_cast<float>(sprite->bboxRight);
    const auto B = static_cast<float>(sprite->bboxBottom);
    const auto ox = static_cast<float>(sprite->xOrigin);
    const auto oy = static_cast<float>(sprite->yOrigin);
    const float sx = instance->imageXScale;
    const float sy = instance->imageYScale;
    const float angle = instance->imageAngle;
    if (angle == 0.0f) {
        // With bounds 0..31, origin 16, scale 1 and X 100, left is 84, right is 84 + 32 = 116, and
        // the later decrement makes it an inclusive 115. At scale -1 left starts at 116 and right
        // at 84; the swap and decrement give 84..115 again. The swap must precede the decrement
        // for the two to agree.
        left = RoundBox((L - ox) * sx + X);
        right = RoundBox((R - L + 1.0f) * sx + static_cast<float>(left));
        if (left > right) std::swap(left, right);
        top = RoundBox((T - oy) * sy + Y);
        bottom = RoundBox((B - T + 1.0f) * sy + static_cast<float>(top));
        if (top > bottom) std::swap(top, bottom);
        // Decremented in 64 bits: a box clamped at the lowest integer stays there.
        right = static_cast<int32_t>(std::max<int64_t>(int64_t{right} - 1, std::numeric_limits<int32_t>::min()));
        bottom = static_cast<int32_t>(std::max<int64_t>(int64_t{bottom} - 1, std::numeric_limits<int32_t>::min()));
    } else {
        const float theta = angle * 0.017453292f;
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const float x0 = (std::min(L, R) - ox) * sx;
        // Bounds are inclusive pixels, so the far edge gains 1 before scaling.
        const float x1 = (std::max(L, R) - ox + 1.0f) * sx;
        const float y0 = (std::min(T, B) - oy) * sy;
        const float y1 = (std::max(T, B) - oy + 1.0f) * sy;
        auto lessOne = [](int32_t v) {
            return static_cast<int32_t>(std::max<int64_t>(int64_t{v} - 1, std::numeric_limits<int32_t>::min()));
        };
        // Each term takes its extreme separately, which covers all four rotated corners. A 32 by
        // 16 sprite with origin 0 at (100, 100) turned 90 degrees spans 100..115 across and 68..99
        // down.
        left = RoundBox(X + std::min(c * x0, c * x1) + std::min(s * y0, s * y1));
        right = lessOne(RoundBox(X + std::max(c * x0, c * x1) + std::max(s * y0, s * y1)));
        top = RoundBox(Y + std::min(c * y0, c * y1) - std::max(s * x0, s * x1));
        bottom = lessOne(RoundBox(Y + std::max(c * y0, c * y1) - std::min(s * x0, s * x1)));
    }
    precise = sprite->precise ? 1 : 0;
    // Cleared before refiling, so a GetBBox call from here on does not recompute.
    instance->SetBBoxDirty(false);
    if (refile) Refile(old);
}

// Takes the box from the skeleton's pose instead of the sprite's bounds. On false the component's
// box and flags are unchanged, because the pose is written to a scratch array first.
bool InstanceCollisionComponent::TakeSkeletonBox(bool refile) {
    if (!instance) return false;
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    CSkeletonInstance* skeleton = sprites ? GetSkeletonInstance(instance) : nullptr;
    if (!skeleton) return false;
    int32_t box[4] = {left, top, right, bottom};
    CSkeletonInstance* saved = CurrentSkeletonInstance;
    CurrentSkeletonInstance = skeleton;
    // Whole frames, as drawing poses it (see ShapeTests.cpp's ImageOf).
    const bool posed = skeleton->GetBoundingBox(box, std::trunc(sprites->imageIndex), instance->x, instance->y,
                                                instance->imageXScale, instance->imageYScale, instance->imageAngle);
    // Restored before the failure check, so both outcomes leave the global as it was.
    CurrentSkeletonInstance = saved;
    if (!posed) return false;
    const int32_t old[4] = {left, top, right, bottom};
    left = box[0];
    top = box[1];
    right = box[2];
    bottom = box[3];
    precise = 1;
    instance->SetBBoxDirty(false);
    if (refile) Refile(old);
    return true;
}

// Reading a dirty box recomputes and refiles it, so this call can change the spatial index.
// Without an instance the stored values are returned as they are.
void InstanceCollisionComponent::GetBBox(int32_t out[4]) {
    if (instance && instance->bboxDirty) ComputeBBox(true);
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

// Without an instance the flag is just stored; OnInstanceCreated later replaces it with the
// object's.
void InstanceCollisionComponent::SetSolid(bool value) {
    solid = value ? 1 : 0;
    if (instance) ApplySolidRule(this);
}

// ---- hooks ----

void InstanceCollisionComponent::Create(uint32_t entity) {
    // The instance pointer is filled in later, by whichever of the created, transform or object
    // hooks runs first.
    auto* c = new (InstancePool().Allocate()) InstanceCollisionComponent;
    GetEntityStore().AttachComponent(&InstanceCollisionComponentType, entity, c);
}

void InstanceCollisionComponent::OnInstanceCreated(CInstance* instance) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    if (!c) return;
    c->instance = instance;
    TakeObjectSolid(c, instance->object);
}

// Queue links, the instance pointer and the filed state are left out: copied links would make two
// components claim one place in a queue.
void InstanceCollisionComponent::OnCopied(CInstance* source, CInstance* copy) {
    const InstanceCollisionComponent* from = GetInstanceCollisionComponent(source);
    InstanceCollisionComponent* to = GetInstanceCollisionComponent(copy);
    if (!from || !to) return;
    to->left = from->left;
    to->top = from->top;
    to->right = from->right;
    to->bottom = from->bottom;
    to->solid = from->solid;
    to->precise = from->precise;
    // The index holds no entry for the copy: its own first box recomputation files it.
}

void InstanceCollisionComponent::OnRemoved(CInstance* instance) {
    if (InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance)) c->Unfile();
}

void InstanceCollisionComponent::OnTransformChanged(CInstance* instance) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    if (!c || !instance->object) return;
    if (!c->instance) c->instance = instance;
    const ObjectCollisionComponent* marks = ObjectMarks(instance);
    // With just kCollisionKnown set and AllObjectsFiled false, a non-solid, unfiled instance is
    // not queued; its box stays dirty until something reads it.
    const bool tracked = marks && ((marks->flags & (kCollisionEvents | kFiledByQuery)) != 0 ||
                                   (AllObjectsFiled && (marks->flags & kCollisionKnown) != 0));
    // A filed instance's entry follows its box even when its object's marks were cleared since.
    if (!tracked && !c->solid && !c->inSpatialIndex) return;
    QueueLinkFront(&DirtyBoxQueue, &InstanceCollisionComponent::dirtyLink, c);
    QueueCollisionCheck(c);
}

// Solid comes from the newObject argument, replacing any value set earlier through SetSolid.
void InstanceCollisionComponent::OnObjectChanged(CInstance* instance, CObjectTW* newObject) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    if (!c) return;
    // The component belongs to this instance even when its created hook has not run yet.
    if (!c->instance) c->instance = instance;
    TakeObjectSolid(c, newObject);
}

void RegisterInstanceCollisionHooks() {
    static bool registered = false;
    // The hook lists are appended to, so registering twice would run each hook twice and attach a
    // second component per entity.
    if (registered) return;
    registered = true;
    InstanceEntityCreatedHooks.push_back(InstanceCollisionComponent::Create);
    InstanceCreatedHooks.push_back(InstanceCollisionComponent::OnInstanceCreated);
    InstanceCopiedHooks.push_back(InstanceCollisionComponent::OnCopied);
    InstanceRemovedHooks.push_back(InstanceCollisionComponent::OnRemoved);
    TransformChangedHooks.push_back(InstanceCollisionComponent::OnTransformChanged);
    ObjectChangedHooks.push_back(InstanceCollisionComponent::OnObjectChanged);
}

}  // namespace tw
