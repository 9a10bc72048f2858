// The engine's collision code against Box2D's broad phase, on the same boxes in the same run.
//
// The game is tool-built: four objects with a 1 x 1 sprite and collision events (empty scripts)
// that make some pairs of objects meet and others not. 10,000 instances are created in its room,
// scaled to boxes of 16 to 64 px at constant density.
//
// Still tree: 10,000 box queries against b2DynamicTree::Query on the same boxes (target: at most
// 1.5 times Box2D's time), both through the room's own tree (filed by the engine) and through
// collision_rectangle's query with a list (target filter and exact test included).
// Moving instances: each instance moves 1 to 4 px a step at a constant velocity, bouncing off the
// room's edges, through its own position setter; then the collision-event pass up to its events:
// the dirty boxes recomputed and refiled, every queued instance's search and the pair filter. No
// script event runs in that row; a second row runs the whole pass with the game's empty events.
// Box2D does MoveProxy for every box, then UpdatePairs with the same filter (target: at most 2
// times Box2D's time). Box2D's boxes are fattened, so it reports a superset of the touching pairs;
// the engine's queries must find as many boxes as brute force, its pass the very pairs brute force
// finds, and nothing the engine does after warm-up may allocate (every malloc of the process is
// counted, operator new included).
//
// Usage: collision [repetitions]; exits 1 when a count is off, a timed engine run allocates, or a
// median ratio is above its target.
#include <box2d/b2_broad_phase.h>
#include <box2d/b2_dynamic_tree.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchGame.h"
#include "collision/CollisionEvents.h"
#include "collision/CollisionQueries.h"
#include "instances/Instance.h"
#include "rooms/Room.h"

// ---- every allocation of the process, counted ----
// (A sanitizer build keeps its own allocator: there the count stays 0.)

namespace {
std::atomic<long> gAllocations{0};
[[maybe_unused]] void Count() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    Count();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 10000;
constexpr int kQueries = 10000;
constexpr int kKinds = 4;  // obj_k0 .. obj_k3, object indices 0 to 3
// Average box 40 x 40 px over a quarter of the world (the room is this size).
const int kWorld = static_cast<int>(std::sqrt(double(kBoxes) * 40 * 40 * 4));

struct Box {
    int x, y, w, h;  // inclusive rectangle (x, y, x + w - 1, y + h - 1)
    int vx, vy;
    int kind;
    int proxy;  // Box2D's proxy id
};

// The game's collision events, as a table: obj_k0 meets every object, obj_k1 meets obj_k3, and
// every object meets itself.
bool Collides(int a, int b) { return (a + b) % 2 == 0 || a == 0 || b == 0; }

std::vector<Box> MakeBoxes(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % uint32_t(hi - lo + 1)); };
    std::vector<Box> boxes(static_cast<size_t>(count));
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

bool Overlap(const Box& a, const Box& b) {
    return a.x <= b.x + b.w - 1 && b.x <= a.x + a.w - 1 && a.y <= b.y + b.h - 1 && b.y <= a.y + a.h - 1;
}

using Pair = std::pair<size_t, size_t>;  // box indices, the lower first

std::vector<Pair> BruteForcePairs(const std::vector<Box>& boxes) {
    std::vector<Pair> pairs;
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (Overlap(boxes[i], boxes[j]) && Collides(boxes[i].kind, boxes[j].kind)) pairs.emplace_back(i, j);
    }
    return pairs;
}

// The pass's last pairs as box indices, sorted: the instances were created in the boxes' order.
std::vector<Pair> CollectedPairs(const std::vector<tw::CInstance*>& instances) {
    std::unordered_map<const tw::CInstance*, size_t> index;
    for (size_t i = 0; i < instances.size(); ++i) index[instances[i]] = i;
    const tw::CollisionPairList& list = tw::GetCollisionPairList();
    std::vector<Pair> pairs;
    for (int32_t i = 0; i < list.count; ++i) {
        const size_t a = index.at(list.pairs[i].tester), b = index.at(list.pairs[i].found);
        pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The boxes each query overlaps; with `exact`, as collision_rectangle's test sees them: an
// overlap one pixel wide or high is a touch, not a collision.
long BruteForceHits(const std::vector<Box>& boxes, const std::vector<Box>& queries, bool exact) {
    long hits = 0;
    for (const Box& q : queries) {
        for (const Box& b : boxes) {
            if (!Overlap(q, b)) continue;
            const bool wide = std::max(q.x, b.x) < std::min(q.x + q.w, b.x + b.w) - 1;
            const bool high = std::max(q.y, b.y) < std::min(q.y + q.h, b.y + b.h) - 1;
            hits += !exact || (wide && high) ? 1 : 0;
        }
    }
    return hits;
}

// ---- the engine's side ----

bool CountItem(tw::CInstance*, void* context) {
    ++*static_cast<long*>(context);
    return true;
}

long EngineTreeQueries(const std::vector<Box>& queries) {
    long found = 0;
    for (const Box& q : queries) {
        int visited = 0;
        tw::InstanceSpatialIndex->Search(tw::InstanceTree::Rect{q.x, q.y, q.x + q.w - 1, q.y + q.h - 1}, visited,
                                         CountItem, &found);
    }
    return found;
}

long EngineRectangleQueries(const std::vector<Box>& queries, std::vector<tw::CInstance*>& list) {
    long found = 0;
    for (const Box& q : queries) {
        list.clear();
        tw::Collision_Rectangle(nullptr, float(q.x), float(q.y), float(q.x + q.w - 1), float(q.y + q.h - 1),
                                tw::kTargetAll, false, false, &list);
        found += static_cast<long>(list.size());
    }
    return found;
}

void PlaceInstances(std::vector<Box>& boxes, const std::vector<tw::CInstance*>& instances) {
    Move(boxes);
    for (size_t i = 0; i < boxes.size(); ++i)
        instances[i]->SetPosition(static_cast<float>(boxes[i].x), static_cast<float>(boxes[i].y));
}

long EngineStep(std::vector<Box>& boxes, const std::vector<tw::CInstance*>& instances) {
    PlaceInstances(boxes, instances);
    return tw::CollectCollisionPairs();
}

long EngineStepWithEvents(std::vector<Box>& boxes, const std::vector<tw::CInstance*>& instances) {
    PlaceInstances(boxes, instances);
    tw::RunCollisionEvents();
    return tw::GetCollisionPairList().count;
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

struct Box2DCount {
    long found = 0;
    bool QueryCallback(int32) {
        ++found;
        return true;
    }
};

long Box2DQueries(const b2DynamicTree& tree, const std::vector<Box>& queries) {
    Box2DCount counter;
    for (const Box& q : queries) tree.Query(&counter, AabbOf(q));
    return counter.found;
}

long Box2DStep(b2BroadPhase& broad, std::vector<Box>& boxes, std::vector<b2AABB>& old) {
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

// ---- timing ----

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One measured row: per-run times of both sides (each run divided by its inner count), the last
// counts, and the engine's allocations over every timed run.
struct Row {
    Row(const char* name_, double target_) : name(name_), target(target_) {}
    const char* name;
    double target;  // 0: no target
    std::vector<double> ours, box2d, ratios;
    long ourCount = 0, box2dCount = 0;
    long allocations = 0;

    template <class Ours, class Theirs>
    void Run(int repetitions, int inner, Ours ours_, Theirs theirs) {
        for (int r = 0; r < repetitions; ++r) {
            const long before = gAllocations.load();
            auto start = Clock::now();
            for (int i = 0; i < inner; ++i) ourCount = ours_();
            const double ourTime = Seconds(start) / inner;
            allocations += gAllocations.load() - before;
            start = Clock::now();
            for (int i = 0; i < inner; ++i) box2dCount = theirs();
            const double theirTime = Seconds(start) / inner;
            ours.push_back(ourTime);
            box2d.push_back(theirTime);
            ratios.push_back(ourTime / theirTime);
        }
    }
    double Ratio() const { return Median(ratios); }
    bool Met() const { return target == 0 || Ratio() <= target; }
    void Print() const {
        char goal[16] = "-";
        if (target != 0) std::snprintf(goal, sizeof goal, "%.2fx", target);
        std::printf("%-52s %9.3f ms %9.3f ms %7.2fx %8s %6ld\n", name, Median(ours) * 1e3, Median(box2d) * 1e3, Ratio(),
                    goal, allocations);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    tw::CRoomTW* room = StartBenchGame(COLLISION_GAME);
    if (!room) return 2;
    bool ok = true;

    std::vector<Box> boxes = MakeBoxes(1, kBoxes);
    std::vector<tw::CInstance*> instances;
    instances.reserve(boxes.size());
    for (const Box& b : boxes) {
        tw::CInstance* instance = tw::CRoomTW::CreateInstance(room, b.kind, -1, float(b.x), float(b.y), float(b.w),
                                                              float(b.h), 0);
        if (!instance) return 2;
        instances.push_back(instance);
    }
    // The instances were queued when created: one pass files and searches them all.
    tw::CollectCollisionPairs();
    if (!tw::InstanceSpatialIndex) return 2;

    // ---- queries on a still tree ----
    b2DynamicTree stillBox2D;
    std::vector<Box> stillBoxes = boxes;
    for (Box& b : stillBoxes) b.proxy = stillBox2D.CreateProxy(AabbOf(b), &b);
    const std::vector<Box> queries = MakeBoxes(2, kQueries);
    std::vector<tw::CInstance*> list;
    // Warm-up: the rectangle query files every object once and grows its buffers.
    EngineTreeQueries(queries);
    EngineRectangleQueries(queries, list);
    Box2DQueries(stillBox2D, queries);

    Row treeQueries{"10,000 queries on a still tree: the room's tree", 1.5};
    treeQueries.Run(repetitions, 1, [&] { return EngineTreeQueries(queries); },
                    [&] { return Box2DQueries(stillBox2D, queries); });
    Row rectangleQueries{"10,000 queries on a still tree: collision_rectangle", 1.5};
    rectangleQueries.Run(repetitions, 1, [&] { return EngineRectangleQueries(queries, list); },
                         [&] { return Box2DQueries(stillBox2D, queries); });
    const long bruteHits = BruteForceHits(boxes, queries, false);
    const long bruteExactHits = BruteForceHits(boxes, queries, true);

    // ---- moving instances ----
    std::vector<Box> box2dBoxes = boxes;
    std::vector<b2AABB> old(box2dBoxes.size());
    b2BroadPhase broad;
    for (Box& b : box2dBoxes) b.proxy = broad.CreateProxy(AabbOf(b), &b);
    Box2DPairs initial;
    broad.UpdatePairs(&initial);
    constexpr int kWarmUp = 20;
    constexpr int kSteps = 10;  // steps per timed run
    for (int s = 0; s < kWarmUp; ++s) {
        EngineStep(boxes, instances);
        Box2DStep(broad, box2dBoxes, old);
    }
    Row step{"one step of 10,000 moving instances, no events run", 2.0};
    step.Run(repetitions, kSteps, [&] { return EngineStep(boxes, instances); },
             [&] { return Box2DStep(broad, box2dBoxes, old); });
    const std::vector<Pair> brutePairs = BruteForcePairs(boxes);
    const bool stepPairsMatch = CollectedPairs(instances) == brutePairs;

    for (int s = 0; s < kWarmUp; ++s) {
        EngineStepWithEvents(boxes, instances);
        Box2DStep(broad, box2dBoxes, old);
    }
    // An instance's script-side wrapper is made the first time it takes part in an event: all of
    // them are made before the timed runs, as a game's first steps would make them.
    for (tw::CInstance* instance : instances) instance->GetWrapper();
    Row withEvents{"the same step, the pass running its empty events", 0};
    withEvents.Run(repetitions, kSteps, [&] { return EngineStepWithEvents(boxes, instances); },
                   [&] { return Box2DStep(broad, box2dBoxes, old); });
    const std::vector<Pair> brutePairsWithEvents = BruteForcePairs(boxes);
    const bool eventPairsMatch = CollectedPairs(instances) == brutePairsWithEvents;

    std::printf("%d instances of 16-64 px in a %d px square room, medians of %d runs\n", kBoxes, kWorld, repetitions);
    std::printf("%-52s %12s %12s %8s %8s %6s\n", "", "engine", "Box2D 2.4.1", "ratio", "target", "allocs");
    for (const Row* row : {&treeQueries, &rectangleQueries, &step, &withEvents}) row->Print();
    std::printf("items found by the queries: tree %ld, Box2D %ld, brute force %ld; collision_rectangle %ld (brute "
                "force %ld)\n",
                treeQueries.ourCount, treeQueries.box2dCount, bruteHits, rectangleQueries.ourCount, bruteExactHits);
    std::printf("pairs in the last step: event pass %ld, Box2D %ld, brute force %zu; with events %ld (brute force %zu)\n",
                step.ourCount, step.box2dCount, brutePairs.size(), withEvents.ourCount, brutePairsWithEvents.size());

    if (treeQueries.ourCount != bruteHits || treeQueries.box2dCount != bruteHits) {
        std::printf("query counts are off\n");
        ok = false;
    }
    if (rectangleQueries.ourCount != bruteExactHits) {
        std::printf("collision_rectangle's count is off\n");
        ok = false;
    }
    // Each touching pair of objects that meet, once: the same pairs as brute force, not just as many.
    if (!stepPairsMatch || !eventPairsMatch) {
        std::printf("the pass's pairs differ from brute force\n");
        ok = false;
    }
    for (const Row* row : {&treeQueries, &rectangleQueries, &step, &withEvents}) {
        if (row->allocations != 0) {
            std::printf("allocations after warm-up: %s\n", row->name);
            ok = false;
        }
        if (!row->Met()) ok = false;
    }
    return ok ? 0 : 1;
}
