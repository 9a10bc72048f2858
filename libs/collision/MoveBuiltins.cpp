// The move built-ins: to contact, out of collision, bounces, the velocity sweep of move_and_collide,
// grid snapping, heading for a point and a random free place. Each acts on the calling instance;
// a caller that is no instance raises a TypeError before anything moves. Reals are narrowed to
// floats, as every movement value is.
//
// move_and_collide lives here rather than with the other moves because it returns a script array.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/StoredFloat.h"
#include "collision/CollisionQueries.h"
#include "instances/Instance.h"
#include "collision/CollisionBuiltins.h"
#include "twvm/Calls.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

CInstance* RequireInstance(SelfArg self, const char* message) {
    VXObjectBase* caller = self.object;
    CInstance* instance = caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
    if (!instance) RaiseScriptError(kTypeError, message);
    return instance;
}

CInstance* RequireInstance(SelfArg self) { return RequireInstance(self, "type error"); }

template <bool kAll>
void Impl_move_contact(SelfArg self, double direction, double maxdistance) {
    Collision_MoveContact(RequireInstance(self), NarrowToFloat(direction), NarrowToFloat(maxdistance), kAll);
}

template <bool kAll>
void Impl_move_bounce(SelfArg self, bool advanced) {
    Collision_MoveBounce(RequireInstance(self), advanced, kAll);
}

template <bool kAll>
void Impl_move_outside(SelfArg self, double dir, double maxdist) {
    Collision_MoveOutside(RequireInstance(self), NarrowToFloat(dir), NarrowToFloat(maxdist), kAll);
}

void Impl_move_snap(SelfArg self, double hsnap, double vsnap) {
    Collision_MoveSnap(RequireInstance(self, "current self is not an instance"), NarrowToFloat(hsnap),
                       NarrowToFloat(vsnap));
}

void Impl_move_towards_point(SelfArg self, double x, double y, double speed) {
    Collision_MoveTowardsPoint(RequireInstance(self), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(speed));
}

void Impl_move_random(SelfArg self, double hsnap, double vsnap) {
    Collision_MoveRandom(RequireInstance(self), NarrowToFloat(hsnap), NarrowToFloat(vsnap));
}

// ---- move_and_collide ----

constexpr float kStillSpeed = 0.00001f;
constexpr int32_t kDefaultIterations = 4;

// The instances met, each once, in the order first met.
struct MetList {
    std::vector<CInstance*> instances;

    void Add(CInstance* instance) {
        for (const CInstance* known : instances)
            if (known->GetId() == instance->GetId()) return;
        instances.push_back(instance);
    }
    twval ToArray() const {
        std::vector<twval> values;
        values.reserve(instances.size());
        for (CInstance* instance : instances) values.push_back(BoxObject(instance->GetWrapper()));
        return CreateArrayFromList(values);
    }
};

// Sweeps (xs, ys) in `iterations` equal sub-steps. A blocked sub-step tries side steps, growing
// one step's worth at a time, on both sides of the motion (or along the offset direction when
// one is given), and takes the first free one; the side step costs two iterations.
twval Collision_MoveAndCollide(CInstance* instance, float xs, float ys, int32_t target, int32_t extraCount,
                               const twval* extra) {
    const int32_t iterations = extraCount >= 1 ? ArgToInt32(extra[0]) : kDefaultIterations;
    float offsetX = 0, offsetY = 0;
    if (extraCount >= 3) {
        offsetX = NarrowToFloat(ArgToReal(extra[1]));
        offsetY = NarrowToFloat(ArgToReal(extra[2]));
    }

    MetList met;
    if (target == kTargetSelf) {
        target = instance->GetId();
    } else if (target == kTargetOther) {
        if (CInstance* other = ValueAsInstance(CurrentThread().other)) target = other->GetId();
    } else if (target == kTargetNoone) {
        return met.ToArray();
    }

    if (Collision_InstancePlace(instance, instance->x, instance->y, target, nullptr)) return met.ToArray();
    if (std::fabs(xs) < kStillSpeed && std::fabs(ys) < kStillSpeed) return met.ToArray();
    if (iterations <= 0) return met.ToArray();
    // A speed that is no number (or infinite) has no direction to sweep along: nothing moves,
    // rather than the instance landing at NaN.
    if (!std::isfinite(xs) || !std::isfinite(ys)) return met.ToArray();

    // hypot: no overflow or underflow of the squares for extreme speeds and offsets.
    const float length = std::hypot(xs, ys);
    const float ux = xs / length;
    const float uy = ys / length;
    const float step = length / static_cast<float>(iterations);
    // Likewise an offset that is no finite vector is no offset.
    const bool hasOffset = (offsetX != 0 || offsetY != 0) && std::isfinite(offsetX) && std::isfinite(offsetY);
    if (hasOffset) {
        const float offsetLength = std::hypot(offsetX, offsetY);
        offsetX /= offsetLength;
        offsetY /= offsetLength;
    }

    // Tries the instance at its position plus direction * step; moves it there when nothing is met.
    auto tryMove = [&](float dx, float dy) {
        const float px = instance->x + dx * step;
        const float py = instance->y + dy * step;
        if (CInstance* hit = Collision_InstancePlace(instance, px, py, target, nullptr)) {
            met.Add(hit);
            return false;
        }
        instance->SetPosition(px, py);
        return true;
    };

    int64_t used = 0;
    while (used < iterations) {
        if (tryMove(ux, uy)) {
            ++used;
            continue;
        }
        bool slid = false;
        const int64_t sideSteps = iterations - used;
        for (int64_t j = 1; j <= sideSteps && !slid; ++j) {
            const auto k = static_cast<float>(j);
            if (hasOffset) {
                slid = tryMove(ux + k * offsetX, uy + k * offsetY);
            } else {
                slid = tryMove(ux + k * uy, uy - k * ux) || tryMove(ux - k * uy, uy + k * ux);
            }
        }
        if (!slid) break;
        used += 2;
    }
    return met.ToArray();
}

twval Impl_move_and_collide(const BuiltinCall& call) {
    const SelfArg self = call.Convert<SelfArg>(-1, "self");
    const float xs = NarrowToFloat(call.Convert<double>(0, "x_spd"));
    const float ys = NarrowToFloat(call.Convert<double>(1, "y_spd"));
    CInstance* instance = RequireInstance(self, "Error:: move_and_collide::current self is not an instance");
    const int32_t target = ValueToInstanceId(call.Arg(2));
    return Collision_MoveAndCollide(instance, xs, ys, target, call.argc - 3, call.argv + 3);
}

}  // namespace

void RegisterMoveBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_move_contact<false>, "move_contact_solid", "direction", "maxdistance">(kOptions);
    DefineBuiltin<Impl_move_contact<true>, "move_contact_all", "direction", "maxdistance">(kOptions);
    DefineBuiltin<Impl_move_bounce<false>, "move_bounce_solid", "advanced">(kOptions);
    DefineBuiltin<Impl_move_bounce<true>, "move_bounce_all", "advanced">(kOptions);
    DefineBuiltin<Impl_move_outside<false>, "move_outside_solid", "dir", "maxdist">(kOptions);
    DefineBuiltin<Impl_move_outside<true>, "move_outside_all", "dir", "maxdist">(kOptions);
    DefineVariadicBuiltin<Impl_move_and_collide, "move_and_collide", 3>(kOptions);
    DefineBuiltin<Impl_move_snap, "move_snap", "hsnap", "vsnap">(kOptions);
    DefineBuiltin<Impl_move_towards_point, "move_towards_point", "x", "y", "speed">(kOptions);
    DefineBuiltin<Impl_move_random, "move_random", "hsnap", "vsnap">(kOptions);
}

}  // namespace tw
