// The room's tree of instance boxes: which instances are filed, how an entry follows its box, the
// dirty-box pass, the rebuilds at room start and around a mass removal, and filing on demand.
#include <algorithm>

#include "collision/CollisionComponents.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "collision/SpatialIndex.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"

namespace tw {

InstanceTree* InstanceSpatialIndex = nullptr;

namespace {

constexpr uint32_t kTreeNodesPerBlock = 1024;
// A step that removes more destroyed instances than this drops the tree and files the room again
// instead of taking the entries out one by one.
constexpr int32_t kPurgeKeepLimit = 250;

bool IsInactive(const CInstance* instance) { return (instance->flags & kInstanceInactiveMask) != 0; }

const ObjectCollisionComponent* MarksOf(const CInstance* instance) {
    return instance->object ? GetObjectCollisionComponent(instance->object) : nullptr;
}

void DropSpatialIndex() {
    delete InstanceSpatialIndex;
    InstanceSpatialIndex = nullptr;
}

void RemoveEntry(InstanceTree& tree, const int32_t box[4], CInstance* instance) {
    tree.RemoveAnywhere(SpatialIndexRect(box), instance);
}

// ---- room hooks ----

void RebuildAtRoomStart(CRoomTW*) { RebuildSpatialIndex(true); }

void GuardMassPurge(CRoomTW* room) {
    RoomCollisionComponent* marks = room ? GetRoomCollisionComponent(room->entity) : nullptr;
    if (!marks) return;
    marks->treeDropped = DestroyedCount > kPurgeKeepLimit ? 1 : 0;
    if (marks->treeDropped) DropSpatialIndex();
}

void RebuildAfterPurge(CRoomTW* room) {
    RoomCollisionComponent* marks = room ? GetRoomCollisionComponent(room->entity) : nullptr;
    if (!marks || !marks->treeDropped) return;
    marks->treeDropped = 0;
    RebuildSpatialIndex(false);
}

// A sleeping instance of the room: no entry, but a dirty box stays queued for when it wakes.
void ForgetEntry(CInstance* instance) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    if (!c) return;
    c->inSpatialIndex = 0;
    if (instance->bboxDirty && c->instance) QueueLinkFront(&DirtyBoxQueue, &InstanceCollisionComponent::dirtyLink, c);
}

// Forgets the entry, queues the box and files it at once when the instance can be filed at all.
void RefileForRebuild(CInstance* instance) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    if (!c) return;
    c->inSpatialIndex = 0;
    instance->SetBBoxDirty(true);
    const ObjectCollisionComponent* marks = MarksOf(instance);
    if (marks && (marks->flags & kCollisionKnown) && !IsInactive(instance)) c->ComputeBBox(true);
}

}  // namespace

InstanceTree& SpatialIndexTree() {
    if (!InstanceSpatialIndex) InstanceSpatialIndex = new InstanceTree(kTreeNodesPerBlock);
    return *InstanceSpatialIndex;
}

InstanceTree::Rect SpatialIndexRect(const int32_t box[4]) {
    return InstanceTree::Rect{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                              std::max(box[1], box[3])};
}

bool WantsFiling(const InstanceCollisionComponent* c) {
    if (!c->instance) return false;
    const ObjectCollisionComponent* marks = MarksOf(c->instance);
    if (!marks || !(marks->flags & kCollisionKnown)) return false;
    return (marks->flags & (kCollisionEvents | kFiledByQuery)) != 0 || AllObjectsFiled || c->solid != 0;
}

void FileOnDemand(CInstance* instance, bool needsMask) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
    // A filed instance keeps its one entry: a second one would outlive the instance.
    if (!c || c->inSpatialIndex || IsInactive(instance)) return;
    const ObjectCollisionComponent* marks = MarksOf(instance);
    if (!marks || !(marks->flags & kCollisionKnown)) return;
    if (needsMask && !GetInstanceMaskSprite(instance)) return;
    if (instance->bboxDirty) c->ComputeBBox(false);
    c->instance = instance;
    const int32_t box[4] = {c->left, c->top, c->right, c->bottom};
    SpatialIndexTree().Insert(SpatialIndexRect(box), instance);
    c->inSpatialIndex = 1;
}

// ---- the instance's entry ----

void InstanceCollisionComponent::Refile(const int32_t oldBox[4]) {
    if (!instance) return;
    if (!inSpatialIndex && IsInactive(instance)) return;
    // An instance the rule no longer files keeps whatever entry it has.
    if (!WantsFiling(this)) return;
    InstanceTree& tree = SpatialIndexTree();
    const int32_t box[4] = {left, top, right, bottom};
    const InstanceTree::Rect now = SpatialIndexRect(box);
    if (inSpatialIndex) {
        if (SpatialIndexRect(oldBox) == now) return;
        RemoveEntry(tree, oldBox, instance);
    }
    tree.Insert(now, instance);
    inSpatialIndex = 1;
}

void InstanceCollisionComponent::Unfile() {
    if (inSpatialIndex && InstanceSpatialIndex && instance) {
        const int32_t box[4] = {left, top, right, bottom};
        RemoveEntry(*InstanceSpatialIndex, box, instance);
    }
    inSpatialIndex = 0;
    QueueUnlink(&InstanceCollisionComponent::dirtyLink, this);
    QueueUnlink(&InstanceCollisionComponent::checkLink, this);
}

// ---- the passes ----

void UpdateDirtyBoxes() {
    InstanceCollisionComponent* c = DirtyBoxQueue.first;
    while (c) {
        InstanceCollisionComponent* next = c->dirtyLink.next;
        CInstance* instance = c->instance;
        // A deactivated instance keeps its place: its box stays dirty, and a later move would run
        // no hooks, so dropping it here would leave its entry behind once it wakes.
        if (instance && (instance->flags & kInstanceDeactivated) && !(instance->flags & kInstanceDeleted)) {
            c = next;
            continue;
        }
        if (instance && !IsInactive(instance) && !c->TakeSkeletonBox(true)) c->ComputeBBox(true);
        QueueUnlink(&InstanceCollisionComponent::dirtyLink, c);
        c = next;
    }
}

void RebuildSpatialIndex(bool clearQueryMarks) {
    DropSpatialIndex();
    SpatialIndexTree();
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    if (clearQueryMarks) {
        for (int32_t i = 0; i < ObjectTableSize(); ++i) {
            CObjectTW* object = FindObjectByIndex(i);
            if (!object || object->GetInstanceCount() == 0) continue;
            if (ObjectCollisionComponent* marks = GetObjectCollisionComponent(object)) marks->flags &= ~kFiledByQuery;
        }
    }
    // Boxes queued in a room left behind (a persistent one keeps its instances alive) must not be
    // filed into this room's tree: the queue starts again from this room's instances.
    while (DirtyBoxQueue.first) QueueUnlink(&InstanceCollisionComponent::dirtyLink, DirtyBoxQueue.first);
    // Persistent instances travel beside the room's lists but live in it all the same.
    for (size_t i = 0; i < room->active.size(); ++i) RefileForRebuild(room->active[i]);
    InstanceList& persistent = PersistentInstances();
    for (size_t i = 0; i < persistent.size(); ++i) RefileForRebuild(persistent[i]);
    for (size_t i = 0; i < room->inactive.size(); ++i) ForgetEntry(room->inactive[i]);
}

void ObjectCollisionComponent::FileObjectTree(CObjectTW* object) {
    ObjectCollisionComponent* marks = object ? GetObjectCollisionComponent(object) : nullptr;
    if (!marks || (marks->flags & (kCollisionEvents | kFiledByQuery))) return;
    marks->flags |= kFiledByQuery;
    for (int32_t child : object->children) FileObjectTree(FindObjectByIndex(child));
}

void RegisterSpatialIndexHooks() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RoomEntityCreatedHooks().push_back(CreateRoomCollisionComponent);
    RoomInstancesCreatedHooks().push_back(RebuildAtRoomStart);
    RoomPurgeHooks().push_back(GuardMassPurge);
    RoomGatheredHooks().push_back(RebuildAfterPurge);
}

}  // namespace tw
