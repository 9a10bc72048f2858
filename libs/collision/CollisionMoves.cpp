// The moves that consult the collision queries: unit steps to contact or out of collision, bounces,
// a jump to a random free place, grid snapping and heading for a point. The solid flavour asks
// Collision_PlaceFree (only solid instances block), the all flavour Collision_PlaceEmpty against
// every instance. Every probe is a full query; the loops are bounded (1000 steps, 35 angles a side,
// 100 attempts), so one call costs a bounded number of queries.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/Well512.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "movement/Movement.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Steps of a contact or outside move whose distance is not above 0.
constexpr int32_t kDefaultSteps = 1000;
constexpr int32_t kBounceProbesPerSide = 34;  // after the first probe of each side
constexpr int32_t kRandomAttempts = 100;

bool IsFree(CInstance* instance, float x, float y, bool all) {
    return all ? Collision_PlaceEmpty(instance, x, y, kTargetAll) : Collision_PlaceFree(instance, x, y);
}

// Nearest integer, halves to even; non-finite values stay as they are.
double RoundNearest(double v) { return std::isfinite(v) ? std::nearbyint(v) : v; }

// 1000 when the distance is not above 0, else the distance rounded; NaN and +infinity give none.
int32_t MoveStepCount(float maxdist) {
    if (std::isnan(maxdist)) return 0;
    if (!(maxdist > 0)) return kDefaultSteps;
    if (std::isinf(maxdist)) return 0;
    return TruncateToInt32(RoundNearest(maxdist));
}

}  // namespace

void Collision_MoveContact(CInstance* instance, float direction, float maxdist, bool all) {
    const int32_t steps = MoveStepCount(maxdist);
    if (!IsFree(instance, instance->x, instance->y, all)) return;
    const float r = direction * kDegreesToRadians;
    const float dx = std::cos(r);
    const float dy = -std::sin(r);
    for (int32_t i = 0; i < steps; ++i) {
        const float nx = instance->x + dx;
        const float ny = instance->y + dy;
        if (!IsFree(instance, nx, ny, all)) return;
        instance->SetPosition(nx, ny);
    }
}

void Collision_MoveOutside(CInstance* instance, float direction, float maxdist, bool all) {
    const int32_t steps = MoveStepCount(maxdist);
    if (IsFree(instance, instance->x, instance->y, all)) return;
    const float r = direction * kDegreesToRadians;
    const float dx = std::cos(r);
    const float dy = -std::sin(r);
    for (int32_t i = 0; i < steps; ++i) {
        instance->SetPosition(instance->x + dx, instance->y + dy);
        if (IsFree(instance, instance->x, instance->y, all)) return;
    }
}

void Collision_MoveBounce(CInstance* instance, bool advanced, bool all) {
    MovementComponent* motion = GetMovement(instance);
    if (!motion) return;
    bool corrected = false;
    if (!IsFree(instance, instance->x, instance->y, all)) {
        instance->SetPosition(instance->xprevious, instance->yprevious);
        corrected = true;
    }
    if (advanced) {
        // Look for the free directions nearest the motion on either side, 10 degrees apart, and
        // leave along the mirror of the motion between them.
        const float g = static_cast<float>(RoundNearest(motion->direction / 10.0f)) * 10.0f;
        const float x = instance->x;
        const float y = instance->y;
        const float speed = motion->speed;
        auto probeFree = [&](float angle) {
            const float r = angle * kDegreesToRadians;
            return IsFree(instance, x + std::cos(r) * speed, y - std::sin(r) * speed, all);
        };
        float clockwise = g - 10.0f;
        if (!probeFree(clockwise)) {
            corrected = true;
            for (int32_t i = 0; i < kBounceProbesPerSide; ++i) {
                clockwise -= 10.0f;
                if (probeFree(clockwise)) break;
            }
        }
        float counter = g + 10.0f;
        const bool counterFree = probeFree(counter);
        if (counterFree && !corrected) return;
        if (!counterFree) {
            for (int32_t i = 0; i < kBounceProbesPerSide; ++i) {
                counter += 10.0f;
                if (probeFree(counter)) break;
            }
        }
        motion->SetDirection(clockwise + counter + 180.0f - g);
        return;
    }
    const float x = instance->x;
    const float y = instance->y;
    const float hspeed = motion->hspeed;
    const float vspeed = motion->vspeed;
    const bool h = IsFree(instance, x + hspeed, y, all);
    const bool v = IsFree(instance, x, y + vspeed, all);
    const bool hv = IsFree(instance, x + hspeed, y + vspeed, all);
    if ((!h && !v) || (h && v && !hv)) {
        motion->SetHSpeed(-motion->hspeed);
        motion->SetVSpeed(-motion->vspeed);
    } else if (!h) {
        motion->SetHSpeed(-motion->hspeed);
    } else if (!v) {
        motion->SetVSpeed(-motion->vspeed);
    }
}

void Collision_MoveRandom(CInstance* instance, float hsnap, float vsnap) {
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    const RoomSizeInfo* size = CRoomTW::GetSizeInfo(room);
    const int64_t width = size ? size->width : 0;
    const int64_t height = size ? size->height : 0;

    // The range keeps the whole box inside the room.
    int64_t xmin = 0, ymin = 0, xmax = width, ymax = height;
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    InstanceCollisionComponent* collision = GetInstanceCollisionComponent(instance);
    if (sprites && collision && (GetSprite(sprites->spriteIndex) || GetSprite(sprites->maskIndex))) {
        int32_t box[4];
        collision->GetBBox(box);
        const float x = instance->x;
        const float y = instance->y;
        xmin = RoundBox(x - static_cast<float>(box[0]));
        xmax = RoundBox(static_cast<float>(width) + x - static_cast<float>(box[2]));
        ymin = RoundBox(y - static_cast<float>(box[1]));
        ymax = RoundBox(static_cast<float>(height) + y - static_cast<float>(box[3]));
    }
    // A range that is empty or reversed (a box wider than the room) draws nothing: the
    // coordinate is its minimum.
    auto draw = [](int64_t low, int64_t high, int32_t snap) {
        const int64_t range = high - low;
        int64_t v = low;
        if (range > 0) v += RandomIntBelow(static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX)));
        if (snap > 0) v = static_cast<int64_t>(std::floor(static_cast<double>(v) / snap)) * snap;
        return static_cast<float>(v);
    };
    const int32_t hgrid = TruncateToInt32(hsnap);
    const int32_t vgrid = TruncateToInt32(vsnap);
    for (int32_t attempt = 0; attempt < kRandomAttempts; ++attempt) {
        const float nx = draw(xmin, xmax, hgrid);
        const float ny = draw(ymin, ymax, vgrid);
        if (Collision_PlaceFree(instance, nx, ny)) {
            instance->SetPosition(nx, ny);
            return;
        }
    }
}

void Collision_MoveSnap(CInstance* instance, float hsnap, float vsnap) {
    // A grid of no (or infinite) cell size leaves its axis alone.
    auto snap = [](float v, float grid) {
        if (!(grid > 0) || std::isinf(grid)) return v;
        return static_cast<float>(static_cast<double>(grid) * RoundNearest(static_cast<double>(v) / grid));
    };
    instance->SetPosition(snap(instance->x, hsnap), snap(instance->y, vsnap));
}

void Collision_MoveTowardsPoint(CInstance* instance, float x, float y, float speed) {
    MovementComponent* motion = GetMovement(instance);
    if (!motion) return;
    motion->SetHSpeed(x - instance->x);
    motion->SetVSpeed(y - instance->y);
    motion->SetSpeed(speed);
}

}  // namespace tw
