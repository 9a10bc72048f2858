// The collision-event pass up to its events, on 10,000 moving instances of a tool-built game,
// against Box2D's broad phase on the same boxes in the same run.
//
// 10,000 instances of 16 to 64 px boxes (a 1 x 1 sprite scaled) at constant density, of four
// objects whose collision events make some pairs of objects meet and others not, each move 1 to
// 4 px a step at a constant velocity, bouncing off the world's edges. One engine step places every
// instance (CInstance::SetPosition, which queues its box), then CollectCollisionPairs: the dirty
// boxes recomputed and refiled in the room's tree, every queued instance's search, and the pair
// filter through the collision-pair set. Box2D does MoveProxy for every box, then UpdatePairs with
// the same filter (target: at most 2 times Box2D's time). Box2D's boxes are fattened, so it reports
// a superset of the touching pairs; the pass's pair count must equal a brute-force count, and its
// steps must not allocate after warm-up.
//
// Usage: collision_events [repetitions]; exits 1 when a count is off, a step allocates, or the
// median ratio is above its target.
#include <box2d/b2_broad_phase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "BenchGame.h"
#include "collision/CollisionEvents.h"
#include "instances/Instance.h"
#include "twroom/Room.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 10000;
constexpr int kKinds = 4;  // obj_k0 .. obj_k3, object indices 0 to 3
// Average box 40 x 40 px over a quarter of the world.
const int kWorld = static_cast<int>(std::sqrt(double(kBoxes) * 40 * 40 * 4));

struct Box {
    int x, y, w, h;  // inclusive rectangle (x, y, x + w - 1, y + h - 1)
    int vx, vy;
    int kind;
    int proxy;  // Box2D's proxy id
};

// The game's collision events, as a table: obj_k0 meets every object, obj_k1 meets obj_k1 and
// obj_k3, and every object meets itself.
bool Collides(int a, int b) { return (a + b) % 2 == 0 || a == 0 || b == 0; }

std::vector<Box> MakeBoxes(uint32_t seed) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % uint32_t(hi - lo + 1)); };
    std::vector<Box> boxes(kBoxes);
    for (Box& b : boxes) {
        b.w = in(16, 64);
        b.h = in(16, 64);
        b.x = in(0, kWorld - b.w);
        b.y = in(0, kWorld - b.h);
        b.vx = in(1, 4) * (rng() % 2 ? 1 : -1);
        b.vy = in(1, 4) * (rng() % 2 ? 1 : -1);
        b.kind = in(0, kKinds - 1);
        b.proxy = -1;
    }
    return boxes;
}

void Move(std::vector<Box>& boxes) {
    for (Box& b : boxes) {
        b.x += b.vx;
        b.y += b.vy;
        if (b.x < 0 || b.x + b.w > kWorld) {
            b.vx = -b.vx;
            b.x += 2 * b.vx;
        }
        if (b.y < 0 || b.y + b.h > kWorld) {
            b.vy = -b.vy;
            b.y += 2 * b.vy;
        }
    }
}

// ---- the engine's side ----

long EngineStep(std::vector<Box>& boxes, const std::vector<tw::CInstance*>& instances) {
    Move(boxes);
    for (size_t i = 0; i < boxes.size(); ++i)
        instances[i]->SetPosition(static_cast<float>(boxes[i].x), static_cast<float>(boxes[i].y));
    return tw::CollectCollisionPairs();
}

// ---- Box2D's side ----

b2AABB AabbOf(const Box& b) {
    b2AABB aabb;
    aabb.lowerBound.Set(float(b.x), float(b.y));
    aabb.upperBound.Set(float(b.x + b.w - 1), float(b.y + b.h - 1));
    return aabb;
}

struct Box2DPairs {
    long pairs = 0;
    void AddPair(void* a, void* b) {
        const Box* p = static_cast<const Box*>(a);
        const Box* q = static_cast<const Box*>(b);
        if (Collides(p->kind, q->kind)) ++pairs;
    }
};

long Box2DStep(b2BroadPhase& broad, std::vector<Box>& boxes) {
    static std::vector<b2AABB> old;
    old.resize(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) old[i] = AabbOf(boxes[i]);
    Move(boxes);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const b2AABB aabb = AabbOf(boxes[i]);
        broad.MoveProxy(boxes[i].proxy, aabb, aabb.lowerBound - old[i].lowerBound);
    }
    Box2DPairs pairs;
    broad.UpdatePairs(&pairs);
    return pairs.pairs;
}

long BruteForcePairs(const std::vector<Box>& boxes) {
    long pairs = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            const bool overlap = a.x <= b.x + b.w - 1 && b.x <= a.x + a.w - 1 && a.y <= b.y + b.h - 1 && b.y <= a.y + a.h - 1;
            if (overlap && Collides(a.kind, b.kind)) ++pairs;
        }
    }
    return pairs;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    tw::CRoomTW* room = StartBenchGame(COLLISION_EVENTS_GAME);
    if (!room) return 2;

    std::vector<Box> engineBoxes = MakeBoxes(3);
    std::vector<Box> box2dBoxes = engineBoxes;
    std::vector<tw::CInstance*> instances;
    for (const Box& b : engineBoxes) {
        tw::CInstance* instance = tw::CRoomTW::CreateInstance(room, b.kind, -1, static_cast<float>(b.x),
                                                              static_cast<float>(b.y), static_cast<float>(b.w),
                                                              static_cast<float>(b.h), 0);
        if (!instance) return 2;
        instances.push_back(instance);
    }
    b2BroadPhase broad;
    for (Box& b : box2dBoxes) b.proxy = broad.CreateProxy(AabbOf(b), &b);
    Box2DPairs initial;
    broad.UpdatePairs(&initial);

    constexpr int kWarmUp = 20;
    constexpr int kSteps = 10;  // steps per timed repetition
    for (int s = 0; s < kWarmUp; ++s) {
        EngineStep(engineBoxes, instances);
        Box2DStep(broad, box2dBoxes);
    }
    std::vector<double> ratios, engineTimes, box2dTimes;
    long allocations = 0;
    long enginePairs = 0, box2dPairs = 0;
    for (int r = 0; r < repetitions; ++r) {
        const long before = gAllocations.load();
        auto start = Clock::now();
        for (int s = 0; s < kSteps; ++s) enginePairs = EngineStep(engineBoxes, instances);
        const double engineTime = Seconds(start) / kSteps;
        allocations += gAllocations.load() - before;
        start = Clock::now();
        for (int s = 0; s < kSteps; ++s) box2dPairs = Box2DStep(broad, box2dBoxes);
        const double box2dTime = Seconds(start) / kSteps;
        engineTimes.push_back(engineTime);
        box2dTimes.push_back(box2dTime);
        ratios.push_back(engineTime / box2dTime);
    }
    bool ok = true;
    const long brutePairs = BruteForcePairs(engineBoxes);
    if (enginePairs != brutePairs) {
        std::printf("pair counts differ: event pass %ld, brute force %ld\n", enginePairs, brutePairs);
        ok = false;
    }
    if (allocations != 0) ok = false;
    const double ratio = Median(ratios);
    std::printf("%d instances of 16-64 px in a %d px square world, medians of %d runs\n", kBoxes, kWorld, repetitions);
    std::printf("%-44s %12s %12s %8s %8s\n", "", "event pass", "Box2D 2.4.1", "ratio", "target");
    std::printf("%-44s %9.3f ms %9.3f ms %7.2fx %7.2fx\n", "one step: box updates, searches, pair filter",
                Median(engineTimes) * 1e3, Median(box2dTimes) * 1e3, ratio, 2.0);
    std::printf("%-44s %12ld %12ld (brute force %ld)\n", "pairs reported in the last step", enginePairs, box2dPairs,
                brutePairs);
    std::printf("%-44s %12ld\n", "allocations after warm-up", allocations);
    if (ratio > 2.0) ok = false;
    return ok ? 0 : 1;
}
