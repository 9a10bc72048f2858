// Collector cost per frame: the time of one collection and the objects it marks, for heaps of 10^4,
// 10^5 and 10^6 live objects of which 1% are replaced every frame, as a game's steady state.
//
// The heap is a 16-ary tree of holder objects under a permanent root; its leaves are the items.
// Before measuring, two collections of generation 3 move everything to generation 2, so each frame's
// new items are young objects stored into old holders through the write barrier.
//
//   BM_Collect/live:N/gen:G  collects generation G every frame (GCPolicyStep(G))
//   BM_FrameStep/live:N      lets the policy choose (GCFrameStep)
//
// Counters, per frame: marked (objects scanned), freed (objects destroyed), and for the policy
// variant gen (the mean generation it chose); heap is the table's live count after the last frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ChurnTree.h"
#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace {

using namespace tw;

// The process collector and the thread's VM context, made once as the VM start does.
void EnsureVm() {
    static const bool ready = [] {
        GCCreate();
        InitThreadContext(VXObjectBase::Create(), VXObjectBase::Create(), nullptr);
        InitCommonAtoms();
        return true;
    }();
    (void)ready;
}

// Each benchmark runs on a collector of its own, so the policy starts from its initial state and
// the previous benchmark's heap does not count.
class ScopedHeap {
public:
    ScopedHeap() : saved_(gGCHeap) { gGCHeap = new GCHeap; }
    ~ScopedHeap() {
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = saved_;
    }
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;

private:
    GCHeap* saved_;
};

using Tree = bench::ChurnTree;

// Builds the heap, then runs one frame per iteration: churn (not timed), then one collection.
template <class Step>
void RunFrames(benchmark::State& state, int64_t live, Step step) {
    EnsureVm();
    ScopedHeap heap;
    Tree tree(live);
    GCPolicyStep(3);
    GCPolicyStep(3);
    double marked = 0, freed = 0, generation = 0;
    for (auto _ : state) {
        tree.Churn(live / 100);
        auto start = std::chrono::steady_clock::now();
        step();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        int32_t collected = GCHeapTestPeer(gGCHeap).runningGeneration();
        marked += GCHeapTestPeer(gGCHeap).markedCount();
        freed += GCHeapTestPeer(gGCHeap).generations()[collected].freedCount;
        generation += collected;
    }
    state.counters["marked"] = benchmark::Counter(marked, benchmark::Counter::kAvgIterations);
    state.counters["freed"] = benchmark::Counter(freed, benchmark::Counter::kAvgIterations);
    state.counters["gen"] = benchmark::Counter(generation, benchmark::Counter::kAvgIterations);
    state.counters["heap"] = gGCHeap->LiveCount();
}

void BM_Collect(benchmark::State& state, int64_t live, int32_t generation) {
    RunFrames(state, live, [generation] { GCPolicyStep(generation); });
}

void BM_FrameStep(benchmark::State& state, int64_t live) {
    RunFrames(state, live, [] { GCFrameStep(); });
}

// Fixed frame counts: every frame adds 1% new objects, and the large heaps take long to build.
int64_t FramesFor(int64_t live) { return live >= 1000000 ? 30 : live >= 100000 ? 100 : 300; }

[[maybe_unused]] const bool gRegistered = [] {
    for (int64_t live : {int64_t{10000}, int64_t{100000}, int64_t{1000000}}) {
        std::string size = "/live:" + std::to_string(live);
        for (int32_t g = 0; g < kGenerationCount; g++)
            benchmark::RegisterBenchmark(("BM_Collect" + size + "/gen:" + std::to_string(g)).c_str(), BM_Collect, live,
                                         g)
                ->Iterations(FramesFor(live))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_FrameStep" + size).c_str(), BM_FrameStep, live)
            ->Iterations(FramesFor(live))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
