// Outside room, intersect boundary, outside view and intersect view boundary (Other events 0, 1,
// 40 + view and 50 + view). Only the objects that handle an event, themselves or through a parent,
// are visited; each of their own instances is tested with its box when it has a sprite or a mask,
// and with its position otherwise.
#include <algorithm>
#include <cmath>

#include "collision/CollisionEvents.h"
#include "collision/InstanceCollision.h"
#include "render/Camera.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr int32_t kOtherOutside = 0;
constexpr int32_t kOtherBoundary = 1;
constexpr int32_t kOtherOutsideView0 = 40;
constexpr int32_t kOtherBoundaryView0 = 50;

// The sprite or the mask names an existing sprite.
bool HasMask(const CInstance* instance) {
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    return sprites && (GetSprite(sprites->spriteIndex) || GetSprite(sprites->maskIndex));
}

struct Box {
    double left, top, right, bottom;
};

Box BoxOf(CInstance* instance) {
    int32_t b[4] = {0, 0, 0, 0};
    if (InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance)) c->GetBBox(b);
    return {static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]), static_cast<double>(b[3])};
}

bool PointInRoom(const CInstance* instance, double width, double height) {
    const double x = instance->x, y = instance->y;
    return 0.0 <= x && x <= width && 0.0 <= y && y <= height;
}

// Negative strictly inside the edge from (sx, sy) along (ex, ey), positive strictly outside.
double EdgeSide(const ViewArea& area, int edge, double px, double py) {
    const int from = (edge + 3) % 4;  // edges Q3->Q0, Q0->Q1, Q1->Q2, Q2->Q3
    const double sx = area.x[from], sy = area.y[from];
    const double ex = area.x[edge] - sx, ey = area.y[edge] - sy;
    return (py - sy) * ex - (px - sx) * ey;
}

bool BoxMeetsRect(const Box& b, const ViewArea& v) {
    return b.right >= v.left && b.left <= v.right && b.bottom >= v.top && b.top <= v.bottom;
}

// The box's corners against each edge of a quad view.
struct CornerClasses {
    bool separated = false;    // some edge has no corner strictly inside it
    bool anyOutside = false;   // some corner lies strictly outside some edge
};
CornerClasses ClassifyCorners(const Box& b, const ViewArea& v) {
    const double cx[4] = {b.left, b.right, b.right, b.left};
    const double cy[4] = {b.top, b.top, b.bottom, b.bottom};
    CornerClasses r;
    for (int edge = 0; edge < 4; ++edge) {
        bool inside = false;
        for (int k = 0; k < 4; ++k) {
            const double side = EdgeSide(v, edge, cx[k], cy[k]);
            if (side < 0) inside = true;
            if (side > 0) r.anyOutside = true;
        }
        if (!inside) r.separated = true;
    }
    return r;
}

bool OutsideView(CInstance* instance, const ViewArea& v) {
    if (!HasMask(instance)) {
        const double x = instance->x, y = instance->y;
        if (x < v.left || x > v.right || y < v.top || y > v.bottom) return true;
        if (!v.quad) return false;
        for (int edge = 0; edge < 4; ++edge)
            if (!(EdgeSide(v, edge, x, y) < 0)) return true;
        return false;
    }
    const Box b = BoxOf(instance);
    if (!BoxMeetsRect(b, v)) return true;
    return v.quad && ClassifyCorners(b, v).separated;
}

bool AcrossViewBoundary(CInstance* instance, const ViewArea& v) {
    const Box b = BoxOf(instance);
    if (!BoxMeetsRect(b, v)) return false;
    if (!v.quad) return !(b.left > v.left && b.right < v.right && b.top > v.top && b.bottom < v.bottom);
    const CornerClasses classes = ClassifyCorners(b, v);
    return !classes.separated && classes.anyOutside;
}

// Visits every instance that may take part in the Other event `subtype`. The lists are walked by
// position and read again at each step: events may create instances (which the step value
// passes over) or move instances to other objects.
template <class Visit>
void ForEachCandidate(int32_t subtype, int64_t step, Visit&& visit) {
    const ObjectEventList& objects = GetObjectEventList(kEventOther, subtype);
    for (int32_t i = 0; i < objects.count && static_cast<size_t>(i) < objects.objects.size(); ++i) {
        CObjectTW* object = FindObjectByIndex(objects.objects[static_cast<size_t>(i)]);
        if (!object) continue;
        const InstanceList& instances = object->GetInstances();
        for (size_t k = 0; k < instances.size(); ++k) {
            CInstance* instance = instances[k];
            if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > step) continue;
            visit(instance);
        }
    }
}

int64_t TakeStep() {
    const int64_t step = StepCounter;
    StepCounter += 1;
    return step;
}

}  // namespace

ViewArea ComputeViewArea(int32_t cameraId) {
    ViewArea area;
    CCamera* camera = GetCameraManager()->GetCamera(cameraId);
    if (!camera) return area;
    if (camera->IsViewDirty()) camera->UpdateViewFromPosition();
    const float* m = camera->InverseViewProjection().m;
    const double xx = m[0], xy = m[1], yx = m[4], yy = m[5], tx = m[12], ty = m[13];
    area.x[0] = tx + xx + yx, area.y[0] = ty + xy + yy;
    area.x[1] = tx + xx - yx, area.y[1] = ty + xy - yy;
    area.x[2] = tx - xx - yx, area.y[2] = ty - xy - yy;
    area.x[3] = tx - xx + yx, area.y[3] = ty - xy + yy;
    area.quad = true;
    const auto [minX, maxX] = std::minmax({area.x[0], area.x[1], area.x[2], area.x[3]});
    const auto [minY, maxY] = std::minmax({area.y[0], area.y[1], area.y[2], area.y[3]});
    area.left = TruncateToInt32(minX);
    area.top = TruncateToInt32(minY);
    area.right = TruncateToInt32(maxX);
    area.bottom = TruncateToInt32(maxY);
    return area;
}

void RunBoundaryEvents() {
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    const RoomSizeInfo* size = CRoomTW::GetSizeInfo(room);
    const auto width = static_cast<double>(size->width);
    const auto height = static_cast<double>(size->height);

    int64_t step = TakeStep();
    ForEachCandidate(kOtherOutside, step, [&](CInstance* instance) {
        bool inside;
        if (HasMask(instance)) {
            const Box b = BoxOf(instance);
            inside = b.right >= 0 && width >= b.left && b.bottom >= 0 && height >= b.top;
        } else {
            inside = PointInRoom(instance, width, height);
        }
        if (inside) {
            instance->flags &= ~uint32_t{kInstanceOutsideRoom};
            return;
        }
        if (!(instance->flags & kInstanceOutsideRoom)) instance->PerformEvent(kEventOther, kOtherOutside);
        instance->flags |= kInstanceOutsideRoom;
    });

    step = TakeStep();
    ForEachCandidate(kOtherBoundary, step, [&](CInstance* instance) {
        bool across;
        if (HasMask(instance)) {
            const Box b = BoxOf(instance);
            across = !(b.left >= 0 && b.right <= width && b.top >= 0 && b.bottom <= height);
        } else {
            across = !PointInRoom(instance, width, height);
        }
        if (across) instance->PerformEvent(kEventOther, kOtherBoundary);
    });

    // The view areas are taken once, after the room events, and serve both view kinds.
    bool shown[kRoomViewCount] = {};
    ViewArea areas[kRoomViewCount];
    for (int view = 0; view < kRoomViewCount; ++view) {
        const RoomView* record = room->views[view];
        if (!size->viewsEnabled || !record || !record->enabled) continue;
        shown[view] = true;
        areas[view] = ComputeViewArea(record->cameraId);
    }

    step = TakeStep();
    for (int view = 0; view < kRoomViewCount; ++view) {
        if (!shown[view]) continue;
        ForEachCandidate(kOtherOutsideView0 + view, step, [&](CInstance* instance) {
            if (OutsideView(instance, areas[view])) instance->PerformEvent(kEventOther, kOtherOutsideView0 + view);
        });
    }
    step = TakeStep();
    for (int view = 0; view < kRoomViewCount; ++view) {
        if (!shown[view]) continue;
        ForEachCandidate(kOtherBoundaryView0 + view, step, [&](CInstance* instance) {
            if (HasMask(instance) && AcrossViewBoundary(instance, areas[view]))
                instance->PerformEvent(kEventOther, kOtherBoundaryView0 + view);
        });
    }
}

}  // namespace tw
