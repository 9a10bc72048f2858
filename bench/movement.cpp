// The movement phase of a room step over 10,000 moving, animating instances (speed, friction and
// gravity on each, so that every step recomputes both forms of the motion and moves the instance;
// a four-frame sprite whose image advances a quarter frame a step, wrapping every fourth step)
// against a plain C++ loop doing the same single-precision work on packed structs, in the same run. The
// engine's phase should cost at most 3 times the plain loop and allocate nothing per step.
// Usage: movement [repetitions]; exits 1 when the median ratio is above 3 or a step allocates.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "CountingNew.h"
#include "BenchGame.h"
#include "core/FrameTimer.h"
#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "framework/Framework.h"
#include "modules/Modules.h"
#include "movement/Movement.h"
#include "sprites/SpriteComponent.h"
#include "sprites/CSpriteTW.h"
#include "rooms/Room.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace {

constexpr int kInstances = 10000;
constexpr float kToRadians = 0.017453292f;
constexpr float kToDegrees = 57.29578f;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What one instance's step does, on a packed struct.
struct Mover {
    float x, y, direction, speed, hspeed, vspeed, friction, gravity, gravityDirection;
    bool dirty;
    float imageIndex, imageSpeed, playbackSpeed, frames;
};

float Snap(float v) {
    if (!std::isfinite(v)) return v;
    const float n = std::nearbyint(v);
    return std::fabs(n - v) < 1e-4f ? n : v;
}

void Polar(Mover& m) {
    if (m.hspeed == 0) {
        m.direction = m.vspeed > 0 ? 270.0f : m.vspeed < 0 ? 90.0f : 0.0f;
    } else {
        const float a = std::atan2(m.vspeed, m.hspeed) * kToDegrees;
        m.direction = a <= 0 ? -a : 360.0f - a;
    }
    m.direction = std::fmod(std::fmod(Snap(m.direction), 360.0f) + 360.0f, 360.0f);
    m.speed = Snap(std::sqrt(m.hspeed * m.hspeed + m.vspeed * m.vspeed));
    m.dirty = true;
}

void Cartesian(Mover& m) {
    const float r = m.direction * kToRadians;
    m.hspeed = Snap(std::cos(r) * m.speed);
    m.vspeed = Snap(-std::sin(r) * m.speed);
    m.dirty = true;
}

void PlainStep(Mover& m) {
    if (m.friction != 0 && m.speed != 0) {
        const float n = m.speed > 0 ? m.speed - m.friction : m.speed + m.friction;
        m.speed = (m.speed > 0) == (n < 0) ? 0 : n;
        Cartesian(m);
    }
    if (m.gravity != 0) {
        const float r = m.gravityDirection * kToRadians;
        m.hspeed += std::cos(r) * m.gravity;
        m.vspeed -= std::sin(r) * m.gravity;
        Polar(m);
    }
    if (m.hspeed != 0 || m.vspeed != 0) {
        m.x += m.hspeed;
        m.y += m.vspeed;
        m.dirty = true;
    }
    m.imageIndex += m.imageSpeed * m.playbackSpeed;
    if (m.imageIndex < 0 || m.imageIndex >= m.frames)
        m.imageIndex = std::fmod(std::fmod(m.imageIndex, m.frames) + m.frames, m.frames);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    tw::CRoomTW* room = StartBenchGame(MOVEMENT_GAME);
    if (!room) return 2;
    // The game's four-frame sprite, a quarter frame per game frame.
    const tw::CSpriteTW* sprite = tw::GetSprite(0);
    if (!sprite || sprite->frameCount != 4 || sprite->playbackSpeedType != tw::kSpeedFramesPerGameFrame) return 2;
    std::vector<tw::CInstance*> instances;
    std::vector<Mover> movers;
    for (int i = 0; i < kInstances; ++i) {
        tw::CInstance* instance = tw::CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
        tw::MovementComponent* m = tw::GetMovement(instance);
        if (!m) return 2;
        // Gravity pulls down-left; friction is tiny, so nobody stops within the run.
        m->SetDirection(static_cast<float>(i % 360));
        m->SetSpeed(3);
        m->friction = 0.0001f;
        m->gravity = 0.001f;
        m->gravityDirection = 225;
        tw::SpriteComponent* image = tw::GetSpriteComponent(instance);
        if (!image) return 2;
        image->SetSpriteIndex(0);
        instances.push_back(instance);
        movers.push_back({0, 0, m->direction, m->speed, m->hspeed, m->vspeed, m->friction, m->gravity, 225, false, 0,
                          1, sprite->playbackSpeed, static_cast<float>(sprite->frameCount)});
    }

    auto enginePhase = [&] {
        for (tw::CInstance* instance : instances) tw::RunInstanceStepHooks(instance, 1);
    };
    auto plainLoop = [&] {
        for (Mover& m : movers) PlainStep(m);
    };
    enginePhase();
    plainLoop();
    double bestEngine = 1e9, bestPlain = 1e9;
    long allocations = 0;
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) {
        const long before = gAllocations.load();
        Clock::time_point start = Clock::now();
        enginePhase();
        const double engineTime = Seconds(Clock::now() - start);
        allocations += gAllocations.load() - before;

        start = Clock::now();
        plainLoop();
        const double plainTime = Seconds(Clock::now() - start);
        bestEngine = std::min(bestEngine, engineTime);
        bestPlain = std::min(bestPlain, plainTime);
        ratios.push_back(engineTime / plainTime);
    }
    // Both did the same arithmetic: the positions agree.
    const tw::CInstance* last = instances.back();
    const Mover& lastMover = movers.back();
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    std::printf("%-38s %12s\n", "10,000 moving, animating instances", "best of runs");
    std::printf("%-38s %9.1f us\n", "engine: phase-1 step hooks", bestEngine * 1e6);
    std::printf("%-38s %9.1f us\n", "plain loop over packed structs", bestPlain * 1e6);
    std::printf("%-38s %9.2fx\n", "best engine / best plain", bestEngine / bestPlain);
    std::printf("%-38s %9.2fx (target at most 3.00x)\n", "median of paired ratios", ratio);
    std::printf("%-38s %9ld\n", "allocations in the timed steps", allocations);
    std::printf("%-38s (%g, %g) and (%g, %g)\n", "last instance / last struct", last->x, last->y, lastMover.x,
                lastMover.y);
    std::printf("%-38s %g and %g\n", "last image index / last struct", tw::GetSpriteComponent(last)->imageIndex,
                lastMover.imageIndex);
    return ratio <= 3.0 && allocations == 0 ? 0 : 1;
}
