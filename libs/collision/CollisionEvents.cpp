// The collision-event pass. Only instances queued since the last pass (they moved, changed, took
// part in a collision or have a precise animated mask) search the tree; each pair whose objects
// have an event either way is collected once, then the pairs run in collection order.
#include "collision/CollisionEvents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "collision/CollisionComponents.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "collision/SpatialIndex.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "movement/Movement.h"
#include "sprites/CSpriteTW.h"

namespace tw {

int32_t CollisionEventStamp = 0;

namespace {

CollisionPairList gPairs;

void AppendPair(CInstance* tester, CInstance* found) {
    if (gPairs.count == gPairs.capacity) {
        const int32_t capacity = 2 * std::max(gPairs.capacity, 32);
        auto* grown = new CollisionPair[static_cast<size_t>(capacity)];
        if (gPairs.count > 0) std::memcpy(grown, gPairs.pairs, sizeof(CollisionPair) * static_cast<size_t>(gPairs.count));
        delete[] gPairs.pairs;
        gPairs.pairs = grown;
        gPairs.capacity = capacity;
    }
    gPairs.pairs[gPairs.count++] = {tester, found};
}

// For each object index: the objects that it or one of its ancestors has a collision event with,
// or that have one with it or its ancestors (the pair keys do not tell the two apart, and either
// side suffices), sorted.
struct PartnerTable {
    size_t pairCount = static_cast<size_t>(-1);
    int32_t objectCount = -1;
    std::vector<std::vector<int32_t>> partners;
};

PartnerTable& Partners() {
    static PartnerTable table;
    const std::unordered_set<uint64_t>& pairs = CollisionPairSet();
    const int32_t objects = ObjectTableSize();
    // Both only grow while the game runs: their sizes tell when the table is out of date.
    if (table.pairCount == pairs.size() && table.objectCount == objects) return table;
    table.pairCount = pairs.size();
    table.objectCount = objects;
    const auto n = static_cast<size_t>(std::max(objects, 0));
    std::vector<std::vector<int32_t>> direct(n);
    for (uint64_t key : pairs) {
        const auto high = static_cast<uint32_t>(key >> 32);
        const auto low = static_cast<uint32_t>(key);
        if (high >= n || low >= n) continue;
        direct[high].push_back(static_cast<int32_t>(low));
        if (high != low) direct[low].push_back(static_cast<int32_t>(high));
    }
    table.partners.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        std::vector<int32_t>& row = table.partners[i];
        int32_t guard = objects + 1;  // the hierarchy is acyclic once loaded; the bound only guards the walk
        for (const CObjectTW* o = FindObjectByIndex(static_cast<int32_t>(i)); o && guard-- > 0; o = o->GetParent()) {
            const auto at = static_cast<size_t>(o->GetIndex());
            if (at < n) row.insert(row.end(), direct[at].begin(), direct[at].end());
        }
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
    }
    return table;
}

void MoveBack(CInstance* instance) {
    instance->SetPosition(instance->xprevious, instance->yprevious);
    if (MovementComponent* m = GetMovement(instance); m && m->path) m->path->position = m->path->positionPrevious;
}

void MoveOnceMore(CInstance* instance) {
    const MovementComponent* m = GetMovement(instance);
    const float hspeed = m ? m->hspeed : 0.0f;
    const float vspeed = m ? m->vspeed : 0.0f;
    instance->SetPosition(instance->x + hspeed, instance->y + vspeed);
}

void StepPathOf(CInstance* instance) {
    if (MovementComponent* m = GetMovement(instance)) m->StepPath();
}

bool AnySolid(const InstanceCollisionComponent* a, const InstanceCollisionComponent* b) { return a->solid || b->solid; }

// The table is symmetric: an object with no partners can be in no collected pair, whichever side.
bool ObjectHasCollisionPartners(const CObjectTW* object) {
    if (!object) return false;
    const PartnerTable& table = Partners();
    const auto index = static_cast<size_t>(object->GetIndex());
    return index < table.partners.size() && !table.partners[index].empty();
}

}  // namespace

CollisionPairList& GetCollisionPairList() { return gPairs; }

bool ObjectsHaveCollisionEvent(const CObjectTW* a, const CObjectTW* b) {
    if (!a || !b) return false;
    const PartnerTable& table = Partners();
    const auto index = static_cast<size_t>(a->GetIndex());
    if (index >= table.partners.size()) return false;
    const std::vector<int32_t>& row = table.partners[index];
    if (row.empty()) return false;
    int32_t guard = table.objectCount + 1;
    for (const CObjectTW* o = b; o && guard-- > 0; o = o->GetParent())
        if (std::binary_search(row.begin(), row.end(), o->GetIndex())) return true;
    return false;
}

bool CollectCollisionPair(CInstance* found, void* context) {
    auto* tester = static_cast<CInstance*>(context);
    if (found == tester) return true;
    // A found instance that was a tester earlier in this pass has collected the pair already.
    const InstanceCollisionComponent* c = GetInstanceCollisionComponent(found);
    if (c && c->eventStamp == CollisionEventStamp) return true;
    if (ObjectsHaveCollisionEvent(tester->object, found->object)) AppendPair(tester, found);
    return true;
}

int32_t CollectCollisionPairs() {
    gPairs.count = 0;
    if (!InstanceSpatialIndex) return 0;
    UpdateDirtyBoxes();

    // Instances with precise animated masks are queued again for the next pass even when still:
    // their mask may change with the frame alone.
    CollisionQueue retest;
    constexpr CollisionLink InstanceCollisionComponent::*kLink = &InstanceCollisionComponent::checkLink;
    for (InstanceCollisionComponent* c = CollisionCheckQueue.first; c;) {
        InstanceCollisionComponent* next = c->checkLink.next;
        CInstance* instance = c->instance;
        if (!instance || (instance->flags & kInstanceInactiveMask) != 0) {
            QueueUnlink(kLink, c);
            c = next;
            continue;
        }
        int32_t box[4];
        c->GetBBox(box);
        const InstanceTree::Rect rect = SpatialIndexRect(box);
        int found = 0;
        if (InstanceSpatialIndex && ObjectHasCollisionPartners(instance->object))
            InstanceSpatialIndex->Search(rect, found, CollectCollisionPair, instance);
        QueueUnlink(kLink, c);
        if (c->precise) {
            const CSpriteTW* sprite = GetInstanceMaskSprite(instance);
            if (sprite && sprite->frameCount > 1) QueueLinkFront(&retest, kLink, c);
        }
        c->eventStamp = CollisionEventStamp;
        c = next;
    }
    CollisionEventStamp += 1;
    while (CollisionCheckQueue.first) QueueUnlink(kLink, CollisionCheckQueue.first);
    while (retest.first) QueueLinkFront(&CollisionCheckQueue, kLink, retest.first);
    return gPairs.count;
}

void RunCollisionEvents() {
    // The events append no pairs (the searches are over), but they may run queries, move
    // instances and queue them for the next pass.
    const int32_t count = CollectCollisionPairs();
    for (int32_t i = 0; i < count; ++i) ProcessCollisionPair(gPairs.pairs[i]);
}

void ProcessCollisionPair(const CollisionPair& pair) {
    CInstance* a = pair.tester;
    CInstance* b = pair.found;
    InstanceCollisionComponent* ca = GetInstanceCollisionComponent(a);
    InstanceCollisionComponent* cb = GetInstanceCollisionComponent(b);
    if (!ca || !cb) return;
    if (!ca->CollideInstance(cb, false) || (a->flags & kInstanceDeactivated) || (b->flags & kInstanceDeactivated))
        return;
    QueueCollisionCheck(cb);
    if (AnySolid(ca, cb)) {
        MoveBack(a);
        MoveBack(b);
    }
    a->PerformCollisionEvent(kEventCollision, b->object, b->GetWrapper());
    b->PerformCollisionEvent(kEventCollision, a->object, a->GetWrapper());
    // The events may have changed solid.
    if (!AnySolid(ca, cb)) return;
    StepPathOf(a);
    StepPathOf(b);
    MoveOnceMore(a);
    MoveOnceMore(b);
    // Both have just moved: their boxes are recomputed for this test, or an event that turned
    // them apart would still find them overlapping where they stood before.
    if (ca->CollideInstance(cb, true)) {
        MoveBack(a);
        MoveBack(b);
    }
}

}  // namespace tw
