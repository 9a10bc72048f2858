// The room's collision tree against Box2D's broad phase, on the same boxes in the same run.
//
// Still tree: 10,000 boxes of 16 to 64 px at constant density, 10,000 box queries through
// RTree::Search against b2DynamicTree::Query (target: at most 1.5 times Box2D's time).
// Moving boxes: the same 10,000 boxes each move 1 to 4 px a step at a constant velocity, bouncing
// off the world's edges; one step is the work of the collision event pass as far as the tree
// takes it: every box is taken out under its old rectangle and filed under its new one, then
// searched with its new one, and each candidate pair goes through the pair filter (another
// instance, counted once, of kinds that collide). Box2D does MoveProxy for every box, then
// UpdatePairs with the same filter (target: at most 2 times Box2D's time). Box2D's boxes are fattened by
// 0.1 px and by four times a step's displacement, so it moves (and queries) a box only when it
// leaves its fat box and reports a superset of the touching pairs; the tree's pair count must
// equal a brute-force count, and its steps must not allocate after warm-up.
//
// Usage: collision [repetitions]; exits 1 when a count is off, a tree step allocates, or a median
// ratio is above its target.
#include <box2d/b2_broad_phase.h>
#include <box2d/b2_dynamic_tree.h>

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

#include "collision/RTree.h"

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

// Items are indices into the box table, stored as pointers like the room's instance pointers.
using Tree = tw::RTree<const void*, int, float, 6, 2>;
using Rect = Tree::Rect;
using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 10000;
constexpr int kQueries = 10000;
constexpr int kKinds = 4;
// Average box 40 x 40 px over a quarter of the world.
const int kWorld = static_cast<int>(std::sqrt(double(kBoxes) * 40 * 40 * 4));

struct Box {
    int x, y, w, h;  // inclusive rectangle (x, y, x + w - 1, y + h - 1)
    int vx, vy;
    int kind;
    int proxy;  // Box2D's proxy id
};

Rect RectOf(const Box& b) { return Rect{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1}; }
b2AABB AabbOf(const Box& b) {
    b2AABB aabb;
    aabb.lowerBound.Set(float(b.x), float(b.y));
    aabb.upperBound.Set(float(b.x + b.w - 1), float(b.y + b.h - 1));
    return aabb;
}

// Which kinds have events for each other: the pair filter's table.
bool gCollides[kKinds][kKinds];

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
    for (int a = 0; a < kKinds; ++a) {
        for (int b = 0; b < kKinds; ++b) gCollides[a][b] = (a + b) % 2 == 0 || a == 0 || b == 0;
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

// ---- the tree's side ----

struct PairFilter {
    const Box* boxes;
    const Box* self;
    long pairs;
};

bool FilterCandidate(const void* item, void* context) {
    auto* f = static_cast<PairFilter*>(context);
    const Box* other = static_cast<const Box*>(item);
    // Every box moved: each pair is met from both sides, counted from the lower one.
    if (other > f->self && gCollides[f->self->kind][other->kind]) ++f->pairs;
    return true;
}

bool CountItem(const void*, void* context) {
    ++*static_cast<long*>(context);
    return true;
}

long TreeStep(Tree& tree, std::vector<Box>& boxes) {
    static std::vector<Rect> old;
    old.resize(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) old[i] = RectOf(boxes[i]);
    Move(boxes);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (tree.Remove(old[i], &boxes[i])) std::abort();  // the old box is always current here
        tree.Insert(RectOf(boxes[i]), &boxes[i]);
    }
    PairFilter filter{boxes.data(), nullptr, 0};
    for (const Box& b : boxes) {
        filter.self = &b;
        int found = 0;
        tree.Search(RectOf(b), found, FilterCandidate, &filter);
    }
    return filter.pairs;
}

// ---- Box2D's side ----

struct Box2DPairs {
    long pairs = 0;
    void AddPair(void* a, void* b) {
        const Box* p = static_cast<const Box*>(a);
        const Box* q = static_cast<const Box*>(b);
        if (gCollides[p->kind][q->kind]) ++pairs;
    }
};

struct Box2DCount {
    long found = 0;
    bool QueryCallback(int32) {
        ++found;
        return true;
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
        const Rect a = RectOf(boxes[i]);
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (Tree::Overlap(a, RectOf(boxes[j])) && gCollides[boxes[i].kind][boxes[j].kind]) ++pairs;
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
    bool ok = true;

    // ---- queries on a still tree ----
    std::vector<Box> boxes = MakeBoxes(1);
    Tree still(1024);
    b2DynamicTree stillBox2D;
    for (Box& b : boxes) {
        still.Insert(RectOf(b), &b);
        b.proxy = stillBox2D.CreateProxy(AabbOf(b), &b);
    }
    std::vector<Box> queries = MakeBoxes(2);
    queries.resize(kQueries);
    std::vector<double> queryRatios, treeQueryTimes, box2dQueryTimes;
    long treeFound = 0, box2dFound = 0;
    long queryAllocations = 0;
    for (int r = 0; r < repetitions; ++r) {
        const long before = gAllocations.load();
        auto start = Clock::now();
        long found = 0;
        for (const Box& q : queries) {
            int count = 0;
            still.Search(RectOf(q), count, CountItem, &found);
        }
        const double treeTime = Seconds(start);
        queryAllocations += gAllocations.load() - before;
        start = Clock::now();
        Box2DCount counter;
        for (const Box& q : queries) stillBox2D.Query(&counter, AabbOf(q));
        const double box2dTime = Seconds(start);
        treeFound = found;
        box2dFound = counter.found;
        treeQueryTimes.push_back(treeTime);
        box2dQueryTimes.push_back(box2dTime);
        queryRatios.push_back(treeTime / box2dTime);
    }
    if (treeFound != box2dFound) {
        std::printf("query counts differ: tree %ld, Box2D %ld\n", treeFound, box2dFound);
        ok = false;
    }

    // ---- moving boxes ----
    std::vector<Box> treeBoxes = MakeBoxes(3);
    std::vector<Box> box2dBoxes = treeBoxes;
    Tree moving(1024);
    for (Box& b : treeBoxes) moving.Insert(RectOf(b), &b);
    b2BroadPhase broad;
    for (Box& b : box2dBoxes) b.proxy = broad.CreateProxy(AabbOf(b), &b);
    Box2DPairs initial;
    broad.UpdatePairs(&initial);
    constexpr int kWarmUp = 20;
    constexpr int kSteps = 10;  // steps per timed repetition
    for (int s = 0; s < kWarmUp; ++s) {
        TreeStep(moving, treeBoxes);
        Box2DStep(broad, box2dBoxes);
    }
    std::vector<double> stepRatios, treeStepTimes, box2dStepTimes;
    long stepAllocations = 0;
    long treePairs = 0, box2dPairs = 0;
    for (int r = 0; r < repetitions; ++r) {
        const long before = gAllocations.load();
        auto start = Clock::now();
        for (int s = 0; s < kSteps; ++s) treePairs = TreeStep(moving, treeBoxes);
        const double treeTime = Seconds(start) / kSteps;
        stepAllocations += gAllocations.load() - before;
        start = Clock::now();
        for (int s = 0; s < kSteps; ++s) box2dPairs = Box2DStep(broad, box2dBoxes);
        const double box2dTime = Seconds(start) / kSteps;
        treeStepTimes.push_back(treeTime);
        box2dStepTimes.push_back(box2dTime);
        stepRatios.push_back(treeTime / box2dTime);
    }
    const long brutePairs = BruteForcePairs(treeBoxes);
    if (treePairs != brutePairs) {
        std::printf("pair counts differ: tree %ld, brute force %ld\n", treePairs, brutePairs);
        ok = false;
    }
    if (queryAllocations != 0 || stepAllocations != 0) ok = false;

    const double queryRatio = Median(queryRatios);
    const double stepRatio = Median(stepRatios);
    std::printf("%d boxes of 16-64 px in a %d px square world, medians of %d runs\n", kBoxes, kWorld, repetitions);
    std::printf("%-40s %12s %12s %8s %8s\n", "", "tree", "Box2D 2.4.1", "ratio", "target");
    std::printf("%-40s %9.3f ms %9.3f ms %7.2fx %7.2fx\n", "10,000 queries on a still tree",
                Median(treeQueryTimes) * 1e3, Median(box2dQueryTimes) * 1e3, queryRatio, 1.5);
    std::printf("%-40s %9.3f ms %9.3f ms %7.2fx %7.2fx\n", "one step of 10,000 moving boxes",
                Median(treeStepTimes) * 1e3, Median(box2dStepTimes) * 1e3, stepRatio, 2.0);
    std::printf("%-40s %12ld %12ld\n", "items found by the queries", treeFound, box2dFound);
    std::printf("%-40s %12ld %12ld (brute force %ld)\n", "pairs reported in the last step", treePairs, box2dPairs,
                brutePairs);
    std::printf("%-40s %12ld\n", "tree allocations after warm-up", queryAllocations + stepAllocations);
    if (queryRatio > 1.5 || stepRatio > 2.0) ok = false;
    return ok ? 0 : 1;
}
