// The collision side of instances and objects. Every instance entity carries an
// InstanceCollisionComponent: its bounding box in whole room pixels (computed from the mask sprite,
// origin, scale and angle), its solid flag, whether its mask is tested pixel by pixel, and its links
// into the two collision queues. Every object entity carries an ObjectCollisionComponent with the
// object's collision marks and its default solid flag.
//
// The box is recomputed lazily: a transform change sets the instance's bbox-dirty flag (and queues
// it), and every reader recomputes a dirty box first.
#pragma once

#include <cstdint>

#include "collision/CollisionComponents.h"
#include "entities/EntityStore.h"

namespace tw {

class CInstance;
class CObjectTW;
class CSpriteTW;

// Set once a query has targeted all instances: every instance then stays filed.
extern bool AllObjectsFiled;

// An intrusive doubly linked list of components, the newest at the front.
struct InstanceCollisionComponent;
struct CollisionQueue;
struct CollisionLink {
    InstanceCollisionComponent* next = nullptr;
    InstanceCollisionComponent* prev = nullptr;
    CollisionQueue* owner = nullptr;
};
struct CollisionQueue {
    InstanceCollisionComponent* first = nullptr;
    InstanceCollisionComponent* last = nullptr;
    int32_t count = 0;
};
// Instances whose box must be recomputed (and refiled).
extern CollisionQueue DirtyBoxQueue;
// Instances to test in the next collision-event pass (the moved list).
extern CollisionQueue CollisionCheckQueue;

// An instance's mask rectangle carried into the room: corners (x0, y0), (x1, y0), (x1, y1), (x0, y1).
struct OrientedBox {
    double x[4];
    double y[4];
};

struct InstanceCollisionComponent {
    virtual ~InstanceCollisionComponent() = default;

    CInstance* instance = nullptr;
    int32_t eventStamp = -1;
    CollisionLink checkLink;
    CollisionLink dirtyLink;
    uint16_t mouseState = 2;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t solid = 0;
    uint8_t precise = 0;
    uint8_t inSpatialIndex = 0;

    // ---- the box ----
    void ComputeBBox(bool refile);
    // An instance with a skeleton takes its box from the skeleton's bounding polygons posed at
    // image_index (the current skeleton set to it meanwhile): precise, and no longer dirty. False,
    // changing nothing, without a skeleton or polygons.
    bool TakeSkeletonBox(bool refile);
    // The box, recomputed first when the instance is dirty: left, top, right, bottom.
    void GetBBox(int32_t out[4]);
    // Stores solid, then applies the solid rule.
    void SetSolid(bool value);
    // Out of the spatial index and both queues.
    void Unfile();
    // Brings the spatial-index entry up to date after the box changed from `oldBox`.
    void Refile(const int32_t oldBox[4]);

    // ---- shape tests ----
    bool CollidePoint(float x, float y, bool precise);
    bool CollideRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollideEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollideLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollideInstance(InstanceCollisionComponent* other, bool refresh);

    OrientedBox GetOrientedBox() const;
    bool OrientedOverlapsInstance(const InstanceCollisionComponent* other) const;
    bool OrientedContainsPoint(float x, float y) const;
    bool OrientedOverlapsRectangle(float x1, float y1, float x2, float y2) const;
    bool OrientedOverlapsEllipse(float x1, float y1, float x2, float y2) const;
    bool OrientedOverlapsSegment(float x1, float y1, float x2, float y2) const;

    // ---- hooks ----
    static void Create(uint32_t entity);
    static void OnInstanceCreated(CInstance* instance);
    static void OnCopied(CInstance* source, CInstance* copy);
    static void OnRemoved(CInstance* instance);
    static void OnTransformChanged(CInstance* instance);
    static void OnObjectChanged(CInstance* instance, CObjectTW* newObject);
};

extern ComponentType InstanceCollisionComponentType;

InstanceCollisionComponent* GetInstanceCollisionComponent(const CInstance* instance);

// The sprite an instance collides with: mask_index, or sprite_index when the mask is negative
// (above 99999 counts as negative); null when the index names no sprite.
CSpriteTW* GetInstanceMaskSprite(const CInstance* instance);

// The queues.
void QueueLinkFront(CollisionQueue* queue, CollisionLink InstanceCollisionComponent::*link,
                    InstanceCollisionComponent* c);
void QueueUnlink(CollisionLink InstanceCollisionComponent::*link, InstanceCollisionComponent* c);
// Onto the check queue when the instance's object has collision events.
void QueueCollisionCheck(InstanceCollisionComponent* c);

// Appends the instance hooks (CollisionSystemInit runs it first among the engine systems).
void RegisterInstanceCollisionHooks();

// ---- shared helpers ----

// Nearest integer with halves to even, then clamped to 32 bits; NaN gives 0. Non-finite values
// are clamped unrounded.
int32_t RoundBox(double v);
// Toward zero, clamped to 32 bits; NaN gives 0.
int32_t TruncateToInt32(double v);

// Oriented-box tests. Touching counts as apart; an axis of zero length separates nothing.
bool OrientedBox_Overlaps(const OrientedBox& a, const OrientedBox& b);
bool OrientedBox_ContainsPoint(const OrientedBox& a, double x, double y);
bool OrientedBox_OverlapsEllipse(const OrientedBox& a, double cx, double cy, double rx, double ry);
bool OrientedBox_OverlapsSegment(const OrientedBox& a, double x1, double y1, double x2, double y2);
// The integer ellipse bounded by rect (left, top, right, bottom) holds (px, py).
bool EllipseContainsPoint(const int32_t rect[4], double px, double py);

}  // namespace tw
