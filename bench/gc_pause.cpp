// Frame pauses of the collector in a game's steady state: a tree of holders with 10^5 or 10^6 live
// items, of which 1% are replaced every frame by new items stored into old holders, for 600 frames.
// The tree is made old first; then each frame runs the frame step once, as the game loop does.
// Reports the median, 99th percentile and maximum frame-step pause, the peak heap (objects in the
// table) as a multiple of the live objects, and the mean pause of the first and last 100 frames (a
// pause that grows over the run shows there). A second line gives the same figures in the CPU time
// of the whole process (the main thread and the collector's helpers, which mark with it inside a
// step), which a busy machine's preemption does not inflate.
//
// Usage: gc_pause [live objects...]   (default: 100000 1000000)
// GC_PAUSE_THREAD=1 frees dead objects on the GC thread instead of the main thread.
// GC_PAUSE_BUDGET=us sets the frame step's time budget (the collector's own by default).
// GC_PAUSE_FRAMES=n runs n frames instead of 600 (a long run shows whether the heap settles).
// GC_PAUSE_OLD_FROM=x sets how far the heap grows over what the last old collection kept before
// a collection spread over steps is followed by an old one.
// GC_PAUSE_TRACE=1 prints the heap every 20 frames and every long step; 2, every frame.
// GC_PAUSE_WORST=n prints the n longest steps with where their time went (GCStepTimes): each part's
// wall/processor time and page faults.
// KORVEL_GC_WORKERS=n runs the collector with n helper threads (none by default).
// GC_PAUSE_YOUNG=n times whole young collections instead: n frames of churn with no collection
// after the tree is made old, then three (GC_PAUSE_ROUNDS) collections of generation 0 (ten frames
// of churn apart), each run to its end in one call, in wall and CPU time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "ChurnTree.h"
#include "twvm/Atoms.h"
#include "twvm/GCStepTimes.h"
#include "twvm/GCWorkers.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace {

using namespace tw;

int EnvInt(const char* name, int otherwise) {
    const char* set = std::getenv(name);
    return set && *set ? std::atoi(set) : otherwise;
}

const int kFrames = EnvInt("GC_PAUSE_FRAMES", 600);

using Tree = bench::ChurnTree;

// CPU time of every thread, for busy machines: the pause without the time the threads were
// preempted, but with all the helpers' work.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Page faults of this thread so far: a step that touches fresh memory pays one a page.
long ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double Percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

double Mean(const std::vector<double>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += v[i];
    return sum / static_cast<double>(to - from);
}

// One measured step, for the list of the longest.
struct Step {
    int frame;
    int generation;
    int phaseBefore, phaseAfter;
    double wall, cpu, mainCpu;
    GCStepTimes parts;
};

void PrintWorst(std::vector<Step>& steps, size_t count) {
    static const char* const kNames[kStepParts] = {"begin", "mark", "remark", "finalize",
                                                          "sweep", "compact", "finish", "trim"};
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.wall > b.wall; });
    for (size_t i = 0; i < std::min(count, steps.size()); i++) {
        const Step& s = steps[i];
        std::printf("  frame %3d gen %d phase %2d -> %2d: %6.3f ms (cpu %6.3f, main thread %6.3f):", s.frame,
                    s.generation, s.phaseBefore, s.phaseAfter, s.wall, s.cpu, s.mainCpu);
        for (int p = 0; p < kStepParts; p++)
            if (s.parts.microseconds[p] >= 1 || s.parts.faults[p] > 0)
                std::printf(" %s %.0f/%.0f us %ld f", kNames[p], s.parts.microseconds[p], s.parts.cpuMicroseconds[p],
                            s.parts.faults[p]);
        std::printf("\n");
    }
}

void TimeYoungCollections(Tree& tree, int64_t items, int frames) {
    for (int f = 0; f < frames; f++) tree.Churn(items / 100);
    const int rounds = EnvInt("GC_PAUSE_ROUNDS", 3);
    for (int round = 0; round < rounds; round++) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuMs();
        GCPolicyStep(0);
        const double cpu = ProcessCpuMs() - cpuStart;
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%9lld  young collection %d: %8.2f ms wall, %8.2f ms CPU, marked %d, freed %d, heap %d\n",
                    static_cast<long long>(items), round, wall, cpu, GCHeapTestPeer(gGCHeap).generations()[0].markedCount,
                    GCHeapTestPeer(gGCHeap).generations()[0].freedCount, gGCHeap->LiveCount());
        std::fflush(stdout);
        for (int f = 0; f < 10; f++) tree.Churn(items / 100);
    }
}

void Run(int64_t items) {
    GCHeap* saved = gGCHeap;
    gGCHeap = new GCHeap;
    int64_t live = 0;
    {
        Tree tree(items);
        live = tree.LiveObjects();
        // A game's steady state: the tree is old when the measured frames begin.
        GCPolicyStep(3);
        GCPolicyStep(3);
        // Games free dead objects on the main thread; the GC thread is there to compare.
        if (std::getenv("GC_PAUSE_THREAD")) {
            GCHeapTestPeer(gGCHeap).threadModeRequested() = true;
            gGCHeap->StartThread();
        }
        if (const char* young = std::getenv("GC_PAUSE_YOUNG")) {
            TimeYoungCollections(tree, items, std::atoi(young));
            return;
        }
        if (const char* budget = std::getenv("GC_PAUSE_BUDGET")) GCHeapTestPeer(gGCHeap).frameStepBudget() = std::atoll(budget);
        if (const char* from = std::getenv("GC_PAUSE_OLD_FROM")) GCHeapTestPeer(gGCHeap).oldCollectionFrom() = std::atof(from);
        std::vector<double> pauses, cpuPauses;
        pauses.reserve(kFrames);
        cpuPauses.reserve(kFrames);
        int64_t peak = gGCHeap->LiveCount();
        const char* trace = std::getenv("GC_PAUSE_TRACE");
        const size_t worst = static_cast<size_t>(EnvInt("GC_PAUSE_WORST", 0));
        std::vector<Step> steps;
        GCStepTimes parts{};
        if (worst) GCTimeSteps(&parts);
        for (int frame = 0; frame < kFrames; frame++) {
            tree.Churn(items / 100);
            peak = std::max<int64_t>(peak, gGCHeap->LiveCount());
            int before = GCHeapTestPeer(gGCHeap).inProgress() ? GCHeapTestPeer(gGCHeap).phase() : -1;
            int gen = GCHeapTestPeer(gGCHeap).inProgress() ? GCHeapTestPeer(gGCHeap).runningGeneration() : GCHeapTestPeer(gGCHeap).nextGeneration();
            auto start = std::chrono::steady_clock::now();
            const long faultsBefore = trace ? ThreadFaults() : 0;
            double cpuStart = ProcessCpuMs();
            const double mainStart = worst ? ThreadCpuMs() : 0;
            GCFrameStep();
            const double mainCpu = worst ? ThreadCpuMs() - mainStart : 0;
            cpuPauses.push_back(ProcessCpuMs() - cpuStart);
            const long faults = trace ? ThreadFaults() - faultsBefore : 0;
            auto end = std::chrono::steady_clock::now();
            pauses.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            if (worst) {
                steps.push_back(Step{frame, gen, before, GCHeapTestPeer(gGCHeap).inProgress() ? GCHeapTestPeer(gGCHeap).phase() : -1,
                                     pauses.back(), cpuPauses.back(), mainCpu, parts});
                parts = GCStepTimes{};
            }
            if (trace && (frame % 20 == 0 || trace[0] == '2'))
                std::printf("frame %d: heap %d, gen %d phase %d, table %zu, %.3f ms, %ld faults, range %d %d, kept %lld\n",
                            frame,
                            gGCHeap->LiveCount(), GCHeapTestPeer(gGCHeap).runningGeneration(), GCHeapTestPeer(gGCHeap).inProgress() ? GCHeapTestPeer(gGCHeap).phase() : -1,
                            GCHeapTestPeer(gGCHeap).objects().size(), cpuPauses.back(), faults, GCHeapTestPeer(gGCHeap).sweepHigh(), GCHeapTestPeer(gGCHeap).compactHigh(),
                            static_cast<long long>(GCHeapTestPeer(gGCHeap).liveAfterOldCollection()));
            if (trace && cpuPauses.back() > 1.0)
                std::printf("frame %d gen %d phase %d -> %d: %.3f ms (cpu %.3f), gray %zu rem0 %d, %ld faults\n", frame,
                            gen, before, GCHeapTestPeer(gGCHeap).inProgress() ? GCHeapTestPeer(gGCHeap).phase() : -1, pauses.back(), cpuPauses.back(),
                            GCHeapTestPeer(gGCHeap).grayList().size(), GCHeapTestPeer(gGCHeap).generations()[0].remembered.Count(), faults);
        }
        std::printf("%9lld  %9lld  %8.3f  %8.3f  %8.3f  %6.2fx  %10.3f  %9.3f\n", static_cast<long long>(items),
                    static_cast<long long>(live), Percentile(pauses, 0.5), Percentile(pauses, 0.99),
                    *std::max_element(pauses.begin(), pauses.end()),
                    static_cast<double>(peak) / static_cast<double>(live), Mean(pauses, 0, 100),
                    Mean(pauses, kFrames - 100, kFrames));
        std::printf("%9s  %9s  %8.3f  %8.3f  %8.3f  %7s  %10.3f  %9.3f   (CPU time, all threads)\n", "", "",
                    Percentile(cpuPauses, 0.5), Percentile(cpuPauses, 0.99),
                    *std::max_element(cpuPauses.begin(), cpuPauses.end()), "", Mean(cpuPauses, 0, 100),
                    Mean(cpuPauses, kFrames - 100, kFrames));
        if (worst) PrintWorst(steps, worst);
        GCTimeSteps(nullptr);
        std::fflush(stdout);
    }
    gGCHeap->FinalCollect();
    delete gGCHeap;
    gGCHeap = saved;
}

}  // namespace

int main(int argc, char** argv) {
    GCCreate();
    InitThreadContext(VXObjectBase::Create(), VXObjectBase::Create(), nullptr);
    InitCommonAtoms();
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    if (!std::getenv("GC_PAUSE_YOUNG"))
        std::printf("helpers %d\n    items       live  median ms  p99 ms    max ms  peak/live  first100 ms  last100 ms\n",
                    GCDefaultHelperCount());
    for (int64_t items : sizes)
        if (items >= static_cast<int64_t>(Tree::kFanOut)) Run(items);
    return 0;
}
