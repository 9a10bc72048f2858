// The collision queries. A query whose target is worth the tree files that target's instances on
// demand, brings the dirty boxes up to date and searches the tree; the candidates are gathered
// first and tested after the search, because a test may recompute a candidate's box and move its
// entry, which must not happen while the tree is being walked. Small targets (one instance, an
// object with fewer instances than the tree is deep) are tested directly.
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "collision/CollisionComponents.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "collision/SpatialIndex.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "instances/RoomInterface.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Answers of Collision_PrepareTarget. Collision_PlaceEmpty checks for kSearchTree alone: kNothing
// falls through to its direct walk, which visits no instance for such a target and so reports the
// place empty.
enum Prepared : int { kNothing = -1, kSearchTree = 1, kTestDirectly = 2 };

// One set bit of the mask is enough to keep an instance out of the queries here, on the tree path
// and on the direct one.
bool IsInactive(const CInstance* instance) { return (instance->flags & kInstanceInactiveMask) != 0; }

// The candidate filter of every tree search: active, and of the target.
bool MatchesTarget(const CInstance* candidate, int32_t target) {
    // The tree holds instances filed for events and for earlier queries on other targets, so an
    // overlap with the search area says nothing about the target.
    if (IsInactive(candidate)) return false;
    if (target == kTargetAll) return true;
    if (IsInstanceId(target)) return candidate->id == target;
    if (!IsObjectIndex(target) || !candidate->object) return false;
    // An instance of a descendant object counts for the ancestor too, which keeps the tree path in
    // line with the recursive list that the direct walk uses.
    return candidate->object->GetIndex() == target || candidate->object->IsDescendantOf(target);
}

// Gathered candidates, one buffer per nesting depth so that no buffer is reused while a caller
// still walks it; after warm-up a search allocates nothing.
class Candidates {
public:
    // The outermost search takes buffer 0 and leaves depth_ at 1, so a search begun while it is
    // alive takes buffer 1. Clearing keeps the capacity. The depth and the buffers are statics
    // without a lock, so queries must stay on one thread.
    Candidates() : list_(Buffer(depth_++)) { list_.clear(); }
    ~Candidates() { --depth_; }
    // A copy would share the buffer and lower depth_ a second time when destroyed, handing a
    // buffer still in use to the next search.
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    void SearchRect(const InstanceTree::Rect& rect) {
        // Without a tree the list stays empty and the query finds nothing.
        if (!InstanceSpatialIndex) return;
        int found = 0;
        InstanceSpatialIndex->Search(rect, found, Collect, &list_);
    }
    void SearchSegment(const InstanceTree::Segment& segment) {
        if (!InstanceSpatialIndex) return;
        int found = 0;
        InstanceSpatialIndex->SearchSegment(segment, found, Collect, &list_);
    }
    size_t Size() const { return list_.size(); }
    CInstance* operator[](size_t i) const { return list_[i]; }

private:
    static bool Collect(CInstance* item, void* context) {
        static_cast<std::vector<CInstance*>*>(context)->push_back(item);
        return true;
    }
    static std::vector<CInstance*>& Buffer(int depth) {
        static std::deque<std::vector<CInstance*>> buffers;  // growing keeps the buffers in place
        if (static_cast<size_t>(depth) >= buffers.size()) buffers.resize(static_cast<size_t>(depth) + 1);
        return buffers[static_cast<size_t>(depth)];
    }
    static inline int depth_ = 0;
    std::vector<CInstance*>& list_;
};

// Calls visit on each candidate of a direct walk until it returns false: every instance of the
// room (and the persistent ones) for all, the object's recursive list, or the one instance of an
// id. Tests run no script code, so the lists do not change under the walk.
template <class Visit>
void WalkDirect(int32_t target, CObjectTW* object, Visit visit) {
    // The visitor's answer is ignored here because there is no second instance to stop before. An
    // id that names no instance visits nothing.
    if (IsInstanceId(target)) {
        if (CInstance* instance = FindInstanceById(target)) visit(instance);
        return;
    }
    if (target == kTargetAll) {
        if (InstanceList* active = CurrentActiveInstances()) {
            for (size_t i = 0; i < active->size(); ++i)
                if (!visit((*active)[i])) return;
        }
        InstanceList& persistent = PersistentInstances();
        for (size_t i = 0; i < persistent.size(); ++i)
            if (!visit(persistent[i])) return;
        return;
    }
    // Callers that skipped Collision_PrepareTarget pass a null object and have it looked up here.
    // A target that is neither an id, all, nor an object index ends the walk with nothing visited.
    if (!object && IsObjectIndex(target)) object = FindObjectByIndex(target);
    if (!object) return;
    const InstanceList& list = object->GetInstancesRecursive();
    for (size_t i = 0; i < list.size(); ++i)
        if (!visit(list[i])) return;
}

// The point and shape queries ask this before testing, since a NaN compares false with everything
// and has no integer tree coordinate. The defaults of 0 let a point pass just its two values.
bool AnyNaN(float a, float b, float c = 0, float d = 0) {
    return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d);
}

// The instance's box as a tree rectangle.
InstanceTree::Rect BoxRect(const InstanceCollisionComponent* c) {
    // Reads the stored edges as they are, without a refresh, so the caller must have recomputed a
    // dirty box first.
    const int32_t box[4] = {c->left, c->top, c->right, c->bottom};
    return SpatialIndexRect(box);
}

// Moves an instance to a trial position and back.
class TrialPosition {
public:
    // The old position is read in the initialisers, before the body moves the instance. The
    // destructor then puts it back on every way out of the scope, including a return from inside a
    // candidate loop.
    TrialPosition(CInstance* instance, float x, float y) : instance_(instance), x_(instance->x), y_(instance->y) {
        instance->SetPosition(x, y);
    }
    ~TrialPosition() { Restore(); }
    TrialPosition(const TrialPosition&) = delete;
    TrialPosition& operator=(const TrialPosition&) = delete;
    void Restore() {
        // Clearing instance_ makes the restore happen once: after an explicit call the destructor
        // does nothing, so it can't undo a move made in between.
        if (!instance_) return;
        instance_->SetPosition(x_, y_);
        instance_ = nullptr;
    }

private:
    CInstance* instance_;
    float x_, y_;
};

// The shape queries share their walk; only the test differs.
enum class Shape { kPoint, kRectangle, kEllipse, kLine };

// A point query reads just x1 and y1; its callers repeat them in x2 and y2. The coordinates stay
// as the floats the caller gave, even where the tree search works on truncated ones.
struct ShapeQuery {
    Shape shape;
    float x1, y1, x2, y2;
    bool precise;
    bool Test(InstanceCollisionComponent* c) const {
        switch (shape) {
            case Shape::kPoint: return c->CollidePoint(x1, y1, precise);
            case Shape::kRectangle: return c->CollideRectangle(x1, y1, x2, y2, precise);
            case Shape::kEllipse: return c->CollideEllipse(x1, y1, x2, y2, precise);
            case Shape::kLine: return c->CollideLine(x1, y1, x2, y2, precise);
        }
        return false;
    }
};

// Tests a candidate that passed its walk's filter; the first match ends the query unless every
// match goes to the list.
struct Finder {
    // Stays null whenever a list is given, however many matches there are. A caller that passes a
    // list must look at the list and not at the returned instance.
    CInstance* found = nullptr;
    std::vector<CInstance*>* list;
    // False when the query is over.
    bool Offer(CInstance* candidate) {
        if (list) {
            // Matches are appended and the list is not cleared, so entries the caller already had
            // remain in front.
            list->push_back(candidate);
            return true;
        }
        found = candidate;
        return false;
    }
};

// Neither files instances nor touches the tree, so it also works for objects whose instances were
// never filed. The cost grows with the number of instances of the target.
CInstance* DirectShape(const ShapeQuery& query, CInstance* self, int32_t target, CObjectTW* object, bool notme,
                       std::vector<CInstance*>* list) {
    Finder finder{nullptr, list};
    WalkDirect(target, object, [&](CInstance* candidate) {
        // Returning true means "go on" to WalkDirect. With a null self the notme test excludes
        // nobody.
        if (IsInactive(candidate) || (notme && candidate == self)) return true;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
        if (!c || !query.Test(c)) return true;
        return finder.Offer(candidate);
    });
    return finder.found;
}

// The search is passed in so that rectangle and segment lookups share this loop. What the tree
// returns are only candidates by box; query.Test decides.
template <class Search>
CInstance* TreeShape(const ShapeQuery& query, CInstance* self, int32_t target, bool notme,
                     std::vector<CInstance*>* list, Search search) {
    Candidates candidates;
    search(candidates);
    Finder finder{nullptr, list};
    for (size_t i = 0; i < candidates.Size(); ++i) {
        CInstance* candidate = candidates[i];
        if (!MatchesTarget(candidate, target) || (notme && candidate == self)) continue;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
        // Offer runs only after a successful test, and the loop breaks only without a list, at the
        // first match.
        if (c && query.Test(c) && !finder.Offer(candidate)) break;
    }
    return finder.found;
}

// With notme set, a target that is the caller's own id can have no match, so the query can end
// before any walk.
bool NotMeNamesSelf(CInstance* self, int32_t target, bool notme) {
    return notme && self && IsInstanceId(target) && target == self->id;
}

}  // namespace

// ---- targets ----

int Collision_PrepareTarget(int32_t target, CObjectTW** object) {
    // Cleared first, so that the caller can hand it to WalkDirect after any outcome. It remains
    // null for ids and for all.
    if (object) *object = nullptr;
    if (IsInstanceId(target)) return kTestDirectly;
    if (target == kTargetAll) {
        if (AllObjectsFiled) return kSearchTree;
        // Filing every object is done once: while this flag stands, later queries for all go
        // straight to the tree, and queries for single objects skip their filing too.
        AllObjectsFiled = true;
        for (int32_t i = 0; i < ObjectTableSize(); ++i) {
            CObjectTW* each = FindObjectByIndex(i);
            ObjectCollisionComponent* marks = each ? GetObjectCollisionComponent(each) : nullptr;
            // Objects that are tracked for events or already marked by a query are passed over,
            // since their instances need no filing on demand.
            if (!marks || (marks->flags & (kCollisionEvents | kFiledByQuery))) continue;
            // The mark is set before the check for instances, so an object with none at this
            // moment is marked as well.
            marks->flags |= kFiledByQuery;
            if (each->GetInstances().empty() || each->GetInstancesRecursive().empty()) continue;
            const InstanceList& own = each->GetInstances();
            // Only the object's own instances are filed, because the loop reaches each descendant
            // under its own index.
            for (size_t k = 0; k < own.size(); ++k) FileOnDemand(own[k], true);
        }
        return kSearchTree;
    }
    if (!IsObjectIndex(target)) return kNothing;
    CObjectTW* found = FindObjectByIndex(target);
    if (object) *object = found;
    if (!found) return kNothing;
    const InstanceList& list = found->GetInstancesRecursive();
    // Leaves before the object is marked, so a later query that finds instances still does the
    // filing.
    if (list.empty()) return kNothing;
    // Before the first room start there is no tree: it reads as an empty one, a leaf.
    const int32_t rootLevel = InstanceSpatialIndex ? InstanceSpatialIndex->Root()->level : 0;
    // With a root level of 2, one instance is tested directly and two go to the tree. Without a
    // tree the level is 0, which no list is shorter than, so the answer is kSearchTree and the
    // search comes back empty.
    if (static_cast<int64_t>(list.size()) < rootLevel) return kTestDirectly;
    const ObjectCollisionComponent* marks = GetObjectCollisionComponent(found);
    if (!marks || (marks->flags & (kCollisionEvents | kFiledByQuery)) || AllObjectsFiled) return kSearchTree;
    // Marks the descendants as well, matching the recursive list filed next, so a later query on
    // one of them doesn't file again.
    ObjectCollisionComponent::FileObjectTree(found);
    for (size_t k = 0; k < list.size(); ++k) FileOnDemand(list[k], false);
    return kSearchTree;
}

// ---- placing an instance ----

bool Collision_PlaceFree(CInstance* instance, float x, float y) {
    // Null, or an instance without a collision component, has nothing to collide with, and every
    // place is free.
    InstanceCollisionComponent* self = instance ? GetInstanceCollisionComponent(instance) : nullptr;
    if (!self) return true;
    // Done before the trial move, so that the other instances are filed where they stand now. No
    // target is prepared here: only instances already in the tree can block.
    UpdateDirtyBoxes();
    TrialPosition trial(instance, x, y);
    if (instance->bboxDirty) self->ComputeBBox(true);
    Candidates candidates;
    candidates.SearchRect(BoxRect(self));
    for (size_t i = 0; i < candidates.Size(); ++i) {
        CInstance* candidate = candidates[i];
        // The instance's own entry can lie in the searched area, and it must not block itself.
        if (IsInactive(candidate) || candidate->id == instance->id) continue;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
        // Only the candidate's solid counts; whether the moving instance is solid makes no
        // difference.
        if (c && c->solid && c->CollideInstance(self, false)) return false;
    }
    return true;
}

bool Collision_PlaceEmpty(CInstance* instance, float x, float y, int32_t target) {
    InstanceCollisionComponent* self = instance ? GetInstanceCollisionComponent(instance) : nullptr;
    if (!self || !GetCurrentRoom()) return true;
    CObjectTW* object = nullptr;
    // A tree search is taken only on kSearchTree; both other answers use the direct walk below.
    if (Collision_PrepareTarget(target, &object) == kSearchTree) {
        UpdateDirtyBoxes();
        TrialPosition trial(instance, x, y);
        if (instance->bboxDirty) self->ComputeBBox(true);
        Candidates candidates;
        candidates.SearchRect(BoxRect(self));
        for (size_t i = 0; i < candidates.Size(); ++i) {
            CInstance* candidate = candidates[i];
            if (!MatchesTarget(candidate, target) || candidate->id == instance->id) continue;
            InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
            if (c && c->CollideInstance(self, false)) return false;
        }
        return true;
    }
    TrialPosition trial(instance, x, y);
    bool empty = true;
    WalkDirect(target, object, [&](CInstance* candidate) {
        if (IsInactive(candidate)) return true;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
        // The second argument asks for the boxes to be recomputed for the test, as this path has
        // not run UpdateDirtyBoxes. Returning empty stops the walk at the first hit.
        if (c && c->CollideInstance(self, true)) empty = false;
        return empty;
    });
    return empty;
}

CInstance* Collision_InstancePlace(CInstance* instance, float x, float y, int32_t target,
                                   std::vector<CInstance*>* list) {
    InstanceCollisionComponent* self = instance ? GetInstanceCollisionComponent(instance) : nullptr;
    if (!self || !GetCurrentRoom()) return nullptr;
    CObjectTW* object = nullptr;
    const int prepared = Collision_PrepareTarget(target, &object);
    // An unknown object or one without instances ends the query before the instance is moved.
    if (prepared == kNothing) return nullptr;
    if (prepared == kSearchTree) {
        UpdateDirtyBoxes();
        int32_t saved[4];
        // Taken at the real position, since the trial computation below overwrites the component's
        // edges.
        self->GetBBox(saved);
        CInstance* found = nullptr;
        {
            TrialPosition trial(instance, x, y);
            // The trial box is not filed: the entry stays where the instance really is.
            if (instance->bboxDirty) self->ComputeBBox(false);
            Candidates candidates;
            candidates.SearchRect(BoxRect(self));
            Finder finder{nullptr, list};
            for (size_t i = 0; i < candidates.Size(); ++i) {
                CInstance* candidate = candidates[i];
                if (candidate == instance || !MatchesTarget(candidate, target)) continue;
                InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
                if (c && c->CollideInstance(self, false) && !finder.Offer(candidate)) break;
            }
            found = finder.found;
        }
        // The inner block has ended, so the position is already back. Suppose the box spans 10 to
        // 20 and the trial was 100 to the right: without this the component would keep 110 to 120
        // while its tree entry is still at 10 to 20.
        self->left = saved[0];
        self->top = saved[1];
        self->right = saved[2];
        self->bottom = saved[3];
        return found;
    }
    TrialPosition trial(instance, x, y);
    Finder finder{nullptr, list};
    WalkDirect(target, object, [&](CInstance* candidate) {
        if (IsInactive(candidate)) return true;
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(candidate);
        // Boxes are recomputed for the test here too, because the dirty ones were not refreshed on
        // this path.
        if (!c || !c->CollideInstance(self, true)) return true;
        return finder.Offer(candidate);
    });
    return finder.found;
}

bool Collision_PlaceMeeting(CInstance* instance, int32_t target, float x, float y) {
    // The list must be null: with one, the returned instance would be null even after a hit.
    return Collision_InstancePlace(instance, x, y, target, nullptr) != nullptr;
}

// ---- points ----

CInstance* Collision_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list) {
    // Walks the target directly whatever its size, without preparing it. The special targets other
    // and self are not resolved here; Collision_PositionMeeting turns them into ids before it
    // calls.
    if (!GetCurrentRoom() || AnyNaN(x, y)) return nullptr;
    const ShapeQuery query{Shape::kPoint, x, y, x, y, true};
    return DirectShape(query, nullptr, target, nullptr, false, list);
}

bool Collision_PositionMeeting(CInstance* instance, float x, float y, int32_t target) {
    if (target == kTargetOther) {
        // Once resolved, the target is an instance id, so Collision_PrepareTarget answers
        // kTestDirectly and the query ends in Collision_InstancePosition. The raise is relied on
        // not to return, as the id is read right after it.
        CInstance* other = ValueAsInstance(CurrentThread().other);
        if (!other) RaiseScriptError(kTypeError, "current other is not an instance");
        target = other->id;
    } else if (target == kTargetSelf) {
        if (!instance) RaiseScriptError(kTypeError, "current self is not an instance");
        target = instance->id;
    }
    CObjectTW* object = nullptr;
    const int prepared = Collision_PrepareTarget(target, &object);
    if (prepared == kTestDirectly) return Collision_InstancePosition(x, y, target, nullptr) != nullptr;
    if (prepared == kNothing || AnyNaN(x, y)) return false;
    UpdateDirtyBoxes();
    // The tree is asked for a single integer cell: the point (10.7, 20.2) searches the rectangle
    // (10, 20, 10, 20), while the test itself still uses 10.7 and 20.2.
    const int32_t px = TruncateToInt32(x);
    const int32_t py = TruncateToInt32(y);
    const ShapeQuery query{Shape::kPoint, x, y, x, y, true};
    return TreeShape(query, nullptr, target, false, nullptr, [&](Candidates& candidates) {
               candidates.SearchRect(InstanceTree::Rect{px, py, px, py});
           }) != nullptr;
}

CInstance* Collision_Point(CInstance* instance, float x, float y, int32_t target, bool precise, bool notme,
                           std::vector<CInstance*>* list) {
    // Like Collision_InstancePosition this goes directly over the target, but the caller chooses
    // precise and may leave itself out.
    if (!GetCurrentRoom() || AnyNaN(x, y) || NotMeNamesSelf(instance, target, notme)) return nullptr;
    const ShapeQuery query{Shape::kPoint, x, y, x, y, precise};
    return DirectShape(query, instance, target, nullptr, notme, list);
}

// ---- shapes ----

CInstance* Collision_Rectangle(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme, std::vector<CInstance*>* list) {
    if (!GetCurrentRoom() || AnyNaN(x1, y1, x2, y2)) return nullptr;
    CObjectTW* object = nullptr;
    const int prepared = Collision_PrepareTarget(target, &object);
    if (prepared == kNothing || NotMeNamesSelf(instance, target, notme)) return nullptr;
    const ShapeQuery query{Shape::kRectangle, x1, y1, x2, y2, precise};
    // The object found during preparation is passed along, which saves the walk a second lookup.
    if (prepared == kTestDirectly) return DirectShape(query, instance, target, object, notme, list);
    UpdateDirtyBoxes();
    const int32_t ax = TruncateToInt32(x1), ay = TruncateToInt32(y1);
    const int32_t bx = TruncateToInt32(x2), by = TruncateToInt32(y2);
    // The corners may come in either order: x1 = 50 and x2 = 10 search from 10 to 50. The test
    // receives them in the order given.
    const InstanceTree::Rect rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    return TreeShape(query, instance, target, notme, list,
                     [&](Candidates& candidates) { candidates.SearchRect(rect); });
}

CInstance* Collision_Ellipse(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notme, std::vector<CInstance*>* list) {
    if (!GetCurrentRoom() || AnyNaN(x1, y1, x2, y2) || NotMeNamesSelf(instance, target, notme)) return nullptr;
    const ShapeQuery query{Shape::kEllipse, x1, y1, x2, y2, precise};
    // Ellipses use the direct walk for every target, so no instances are filed and the tree is not
    // consulted.
    return DirectShape(query, instance, target, nullptr, notme, list);
}

CInstance* Collision_Line(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                          bool precise, bool notme, std::vector<CInstance*>* list) {
    // A NaN end has no place on any row or column: the segment meets nothing.
    if (!GetCurrentRoom() || AnyNaN(x1, y1, x2, y2)) return nullptr;
    CObjectTW* object = nullptr;
    const int prepared = Collision_PrepareTarget(target, &object);
    if (prepared == kNothing || NotMeNamesSelf(instance, target, notme)) return nullptr;
    const ShapeQuery query{Shape::kLine, x1, y1, x2, y2, precise};
    if (prepared == kTestDirectly) return DirectShape(query, instance, target, object, notme, list);
    UpdateDirtyBoxes();
    // Integer ends, the left one first; the extent in 64 bits, since clamped ends may be far apart.
    int64_t ax = TruncateToInt32(x1), ay = TruncateToInt32(y1);
    int64_t bx = TruncateToInt32(x2), by = TruncateToInt32(y2);
    // Both coordinates are swapped together, so the segment keeps its slope. From (30, 5) to (10,
    // 25) becomes a start of (10, 25) with an extent of (20, -20). A vertical line is swapped too,
    // which changes only its direction.
    if (!(ax < bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // A start and an extent, not two ends. The horizontal extent is never negative after the swap;
    // the vertical one may be.
    const InstanceTree::Segment segment{static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx - ax),
                                        static_cast<float>(by - ay)};
    return TreeShape(query, instance, target, notme, list,
                     [&](Candidates& candidates) { candidates.SearchSegment(segment); });
}

}  // namespace tw
