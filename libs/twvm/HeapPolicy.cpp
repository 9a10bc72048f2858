// A collection step by step, the policy that picks the next generation and paces the steps, and
// the process-wide entry points of the collector's life.
#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>
#include <time.h>

#include <sys/resource.h>

#include "twvm/CellPool.h"
#include "twvm/GCStepTimes.h"
#include "twvm/HeapInternal.h"

namespace tw {

namespace {
constexpr uint32_t kRemeberedMinimum = 16;
constexpr uint32_t kRootCountMinimum = 128;
}  // namespace

void GCHeap::UpdateStatistics(int32_t g, int32_t step, int64_t startTime) {
    GCGeneration& G = generations[g];
    if (G.lastStep == -1) {
        G.referenceMarkedCount = markedCount;
        G.referenceFreedCount = G.freedCount;
    } else if (G.lastStep + 1 < step && g <= 3) {
        for (int32_t j = g + 1; j < kGenerationCount; j++) {
            if (generations[j].lastStep <= G.lastStep) continue;
            G.referenceMarkedCount = markedCount;
            G.freedRatio =
                markedCount == 0 ? 4096.0f : static_cast<float>(G.freedCount) / static_cast<float>(markedCount);
        }
    }
    if (g >= 2) liveAfterOldCollection = std::max<int64_t>(0, static_cast<int64_t>(sweepLive) - G.freedCount);
    G.lastStep = step;
    G.markedCount = markedCount;
    // Measured once the dead are gone: what the survivors take, payloads included.
    if (liveCount > 0)
        payloadBytesPerObject = std::clamp(CellBytesInUse() / static_cast<size_t>(liveCount),
                                           kMinPayloadBytesPerObject, kMaxPayloadBytesPerObject);
    G.collectionTime += clock.ElapsedMicroseconds() - startTime;
    inProgress = 0;
    phase = kPhaseMark;
    sweepLow = sweepHigh = 0;
}

void GCHeap::Collect(int32_t g, int32_t step, int64_t budget) {
    if (!enabled) return;
    const int64_t made = allocatedSinceCollection;
    allocatedSinceCollection = 0;
    payloadDebt = 0;
    // The next safe point is due as a safe point's own collection would set it, also where frames
    // that could not collect had put it off (GCSafePoint).
    collectionDueAt = collectAtEverySafePoint ? 0 : std::max<int64_t>(kMinAllocationsPerSafePointCollection, liveCount / 2);
    if (!inProgress && g > kGenerationCount - 1) return;
    if (inProgress) stepsTaken++;
    if (!inProgress) markBitmap.Begin(static_cast<size_t>((objects.size() + 31) / 32));
    // Slots past the bitmap belong to objects made since the collection began, which are never
    // scanned, or to old holders, whose bits no sweep reads.
    const uint64_t capacity = std::min<uint64_t>(objects.size(), markBitmap.size() * 32);
    if (!inProgress) {
        // Only the sweep range's bits are read: the new collection's range is cleared.
        int32_t low = INT32_MAX, high = -1;
        for (int32_t i = 0; i <= g; i++) {
            low = std::min(low, generations[i].lowestIndex);
            high = std::max(high, generations[i].highestIndex);
        }
        freshLowWord_ = freshHighWord_ = 0;
        if (low <= high) {
            markBitmap.Clear(static_cast<size_t>(low) / 32, static_cast<size_t>(high) / 32 + 1);
            freshLowWord_ = static_cast<size_t>(low) / 32;
            freshHighWord_ = std::min(static_cast<size_t>(high) / 32 + 1, markBitmap.size());
        }
    }
    int64_t startTime = clock.ElapsedMicroseconds();
    int64_t deadline = budget < 0 ? INT64_MAX : startTime + budget;
    floorDeadline_ = budget < 0 ? INT64_MAX : startTime + std::max(budget, kFloorStep);
    if (countedSteps && budget >= 0) {
        // Past the deadline from the start, and the floor held by work alone: StepLostTime, which
        // sees no floor deadline, looks at nothing.
        deadline = startTime;
        floorDeadline_ = INT64_MAX;
    }
    stepStart_ = startTime;
    lastLostLook_ = startTime;
    if (budget >= 0) stepCpuStart_ = ThreadCpuMicroseconds();
    // Steps spread over frames get the bitmap ready for the table's size, a few pages a step, so
    // that the next collection need not fault it in.
    constexpr size_t kBitmapWordsPerStep = 1024;
    if (budget >= 0) markBitmap.Prepare((objects.size() + 31) / 32, kBitmapWordsPerStep);
    auto yield = [&] { generations[runningGeneration].collectionTime += clock.ElapsedMicroseconds() - startTime; };

    // Objects made before the collection began are not marking's debt: its first step only seeds
    // (a young collection's remembered holders take most of a step) and marks what time is left.
    const bool began = !inProgress;
    if (inProgress)
        g = runningGeneration;
    else
        BeginCollection(g);
    GCLap(kPartBegin);

    if (phase == kPhaseMark) {
        // Marking keeps up with the program: each step does at least a quarter as much work as the
        // program made objects since the last one. New objects add to the gray list only what the
        // barrier shades, so marking ends either way; the floor keeps it from trailing a busy game
        // for many frames, and a quarter keeps a step near its budget while it does so. It holds
        // only until kFloorStep: marking slowed by cold memory would otherwise stretch the step.
        const bool drained = Drain(capacity, deadline, began ? 0 : made / 4);
        GCLap(kPartMark);
        if (!drained) return yield();
        Remark(capacity);
        GCLap(kPartRemark);
        pendingFinalize_.clear();
        sweepCursor = sweepLow;
        phase = kPhaseFinalizeScan;
    }

    if (phase == kPhaseFinalizeScan) {
        const bool merged = MergeHelperMarks(deadline);
        const bool found = merged && FindObjectsToFinalize(deadline);
        GCLap(kPartFinalize);
        if (!found) return yield();
        KeepObjectsToFinalize(capacity);
        GCLap(kPartFinalize);

        // Leaving thread mode: what the thread still has is freed first.
        if (threadModeActive && !threadModeRequested) WaitForThread();
        threadModeActive = threadModeRequested;
        collectingGeneration = kGenerationCount;
        generations[g].freedCount = 0;
        sweepSeen = 0;
        sweepCursor = sweepLow;
        phase = kPhaseSweep;
        // The compaction that follows the sweep of an old collection empties the free-index list:
        // the slots this sweep empties are not worth listing (nor the list's growth, a page fault a
        // page, worth paying), and none of them may be taken before it ends anyway.
        noteFreedIndices_ = g < 2;
    }

    if (phase == kPhaseSweep) {
        bool swept = Sweep(g, deadline);
        HandDeferredToThread();
        GCLap(kPartSweep);
        if (!swept) return yield();
        if (g < 2) {
            UpdateStatistics(g, step, startTime);
            RunPendingFinalizers();
            GCLap(kPartFinish);
            return;
        }
        BeginCompact(g);
        phase = kPhaseCompact;
    }

    const bool compacted = Compact(g, deadline);
    GCLap(kPartCompact);
    if (!compacted) return yield();
    UpdateStatistics(g, step, startTime);
    RunPendingFinalizers();
    GCLap(kPartFinish);
}

namespace gcsteps {
GCStepTimes* gTimes = nullptr;
namespace {
int64_t gLapNanoseconds = 0;
int64_t gLapCpuNanoseconds = 0;
long gLapFaults = 0;
}  // namespace

void LapSlow(GCStepPart part) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t now = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    const int64_t cpu = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const long faults = usage.ru_minflt + usage.ru_majflt;
    if (part < kStepParts) {
        gTimes->microseconds[part] += static_cast<double>(now - gLapNanoseconds) / 1e3;
        gTimes->cpuMicroseconds[part] += static_cast<double>(cpu - gLapCpuNanoseconds) / 1e3;
        gTimes->faults[part] += faults - gLapFaults;
    }
    gLapNanoseconds = now;
    gLapCpuNanoseconds = cpu;
    gLapFaults = faults;
}
}  // namespace gcsteps

void GCTimeSteps(GCStepTimes* into) { gcsteps::gTimes = into; }

int64_t ThreadCpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool GCHeap::StepLostTime(int64_t now) {
    if (floorDeadline_ == INT64_MAX) return false;  // an exact collection has no deadline
    // The processor clock is a system call: looked at a few times a step at most.
    if (now - lastLostLook_ < kLostSlack / 2) return false;
    lastLostLook_ = now;
    const int64_t lost = (now - stepStart_) - (ThreadCpuMicroseconds() - stepCpuStart_);
    if (lost <= kLostSlack) return false;
    floorDeadline_ = now;  // the rest of the step's floor goes too
    return true;
}

void GCHeap::Maintain(int32_t n) {
    for (int32_t j = 0; j < n; j++) {
        PtrHashMap& set = generations[j].remembered;
        if (set.Capacity() > 16 && set.Capacity() > 16 * set.Count()) set.Shrink(kRemeberedMinimum);
    }
    for (int32_t j = 0; j <= n && j < kGenerationCount; j++) {
        GCGeneration& gen = generations[j];
        if (gen.rootCounts.Capacity() > 4 * gen.rootCounts.Count()) {
            if (gen.rootCountShrinkCounter++ >= 3) {
                gen.rootCounts.Shrink(kRootCountMinimum);
                gen.rootCountShrinkCounter = 0;
            }
        } else {
            gen.rootCountShrinkCounter = 0;
        }
    }
}

void GCHeap::ChooseNextGeneration(int32_t a) {
    GCGeneration& G = generations[a];
    auto advance = [&] {
        nextGeneration = a + 1;
        if (a >= 3) {
            nextGeneration = 3;
            generations[3].referenceMarkedCount = generations[3].markedCount;
        }
    };
    if (G.markedCount <= kMarkedLimit && G.collectionTime <= kTimeLimit) {
        nextGeneration = 0;
        return;
    }
    int32_t d = G.referenceMarkedCount - G.referenceFreedCount;
    float growth = d > 0 ? static_cast<float>(G.markedCount - G.freedCount) / static_cast<float>(d) : 0.0f;
    if (growth > kGrowthLimit) {
        advance();
        return;
    }
    if (a <= 2 && G.markedCount > 0) {
        float r = G.freedRatio;
        if (r == 0.0f) {
            nextGeneration = a + 1;
            return;
        }
        if (r > 0.0f) {
            float x = static_cast<float>(G.freedCount) / static_cast<float>(G.markedCount);
            G.freedRatio = r * kRatioGrowthFactor;
            if (x < kFreedRatioLimit && x / r < kRelativeRatioLimit) {
                advance();
                return;
            }
        }
    }
    if ((a == 1 || a == 2) && generations[a - 1].collectionTime >= 1 &&
        static_cast<float>(static_cast<double>(G.collectionTime) /
                           static_cast<double>(generations[a - 1].collectionTime)) > kTimeRatioLimit) {
        nextGeneration = a + 1;
        return;
    }
    nextGeneration = 0;
}

int64_t GCHeap::StepBudget() const {
    const int32_t g = inProgress ? runningGeneration : nextGeneration;
    if (frameStepBudget <= 0 || g < 2 || liveAfterOldCollection <= 0) return frameStepBudget;
    const double growth = static_cast<double>(liveCount) / static_cast<double>(liveAfterOldCollection);
    if (growth <= kPaceFrom) return frameStepBudget;
    const double t = std::min(1.0, (growth - kPaceFrom) / (kPaceTo - kPaceFrom));
    const int64_t budget =
        frameStepBudget + static_cast<int64_t>(t * static_cast<double>(kMaxFrameStepBudget - frameStepBudget));
    return std::max(budget, frameStepBudget);
}

void GCHeap::PolicyStep(int32_t n, int64_t budget) {
    if (!enabled) return;
    GCLap(kStepParts);
    bool skipMaintenance = false;
    if (n >= 0) {
        FinishInProgress();
        nextGeneration = n;
    } else {
        n = nextGeneration;
        skipMaintenance = inProgress != 0;
        if (inProgress) n = runningGeneration;
    }
    if (!skipMaintenance) Maintain(n);
    Collect(n, policyStepCount, budget);
    if (inProgress) return;
    ChooseNextGeneration(n);
    if (stepsTaken > 1 && nextGeneration < 2 && liveAfterOldCollection > 0 &&
        static_cast<double>(liveCount) >= oldCollectionFrom * static_cast<double>(liveAfterOldCollection))
        nextGeneration = 2;
    policyStepCount++;
}

void GCHeap::FinishInProgress() {
    if (!inProgress) return;
    int32_t g = runningGeneration;
    Collect(g, policyStepCount);
    ChooseNextGeneration(g);
    policyStepCount++;
}

void GCHeap::CollectFull() {
    if (!enabled) return;
    PolicyStep(kGenerationCount - 1);
    WaitForThread();
}

void GCHeap::FinalCollect() {
    // A collection spread over frames ends first, so that nothing it holds back is lost; it runs
    // no "dispose" now.
    runFinalizers = false;
    if (enabled) FinishInProgress();
    WaitForThread();
    shuttingDown = true;
    StopThread();
    threadModeActive = false;
    threadModeRequested = false;
    for (GCGeneration& gen : generations) {
        gen.remembered.FreeSlots();
        gen.rootCounts.FreeSlots();
    }
    if (enabled) PolicyStep(kGenerationCount - 1);
    WaitForThread();
}

// ---- process-wide entry points ----

void GCCreate() {
    if (!gGCHeap) gGCHeap = new GCHeap;
}

void GCSetMode(uint8_t mode) {
    if (!gGCHeap) return;
    gGCHeap->enabled = mode != 2;
    gGCHeap->fullEveryFrame = mode != 0;
}

void GCDestroy(bool final) {
    if (!gGCHeap) return;
    if (final) {
        gGCHeap->FinalCollect();
    } else {
        // Objects alive at the end are not destroyed (no finaliser or destructor runs at exit). The
        // heap itself is kept, its threads stopped, so that they stay reachable through its table
        // to the end of the process: a copy of the table touched as many fresh pages at exit as
        // the table holds.
        [[maybe_unused]] static GCHeap* volatile kept = nullptr;
        gGCHeap->StopThread();
        gGCHeap->workers.reset();
        kept = gGCHeap;
        gGCHeap = nullptr;
        return;
    }
    delete gGCHeap;
    gGCHeap = nullptr;
}

void GCFinalCollect() {
    if (gGCHeap) gGCHeap->FinalCollect();
}

// The callers of a frame step or an exact collection hold everything they use afterwards in roots
// or handles, as the collection itself needs: the "dispose" calls it ends with may collect too.
class GCHeap::FinalizersMayCollect {
public:
    explicit FinalizersMayCollect(GCHeap* heap) : heap_(heap), was_(heap->finalizersMayCollect) {
        heap->finalizersMayCollect = true;
    }
    ~FinalizersMayCollect() { heap_->finalizersMayCollect = was_; }
    FinalizersMayCollect(const FinalizersMayCollect&) = delete;
    FinalizersMayCollect& operator=(const FinalizersMayCollect&) = delete;

private:
    GCHeap* heap_;
    bool was_;
};

void GCFrameStep() {
    if (!gGCHeap) return;
    GCHeap::FinalizersMayCollect mayCollect(gGCHeap);
    if (gGCHeap->fullEveryFrame)
        gGCHeap->CollectFull();
    else
        gGCHeap->PolicyStep(-1, gGCHeap->StepBudget());
    // A heap that shrank gives its memory back, on a thread of the pool's own.
    GCLap(kStepParts);
    TrimCellsIfShrunk();
    GCLap(kPartTrim);
}

void GCCollectFull() {
    if (!gGCHeap) return;
    GCHeap::FinalizersMayCollect mayCollect(gGCHeap);
    gGCHeap->CollectFull();
}

void GCPolicyStep(int32_t generation) {
    if (!gGCHeap) return;
    GCHeap::FinalizersMayCollect mayCollect(gGCHeap);
    gGCHeap->PolicyStep(generation);
    // Exact in what is freed, too: what it found dead is gone when it returns.
    gGCHeap->WaitForThread();
}

// The next gap between stress collections: uniform in [1, 2*stride-1], so its mean is the stride.
int32_t GCHeap::NextStressGap() {
    if (stressStride <= 1) return 1;
    uint64_t x = stressRandom;  // xorshift64
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    stressRandom = x;
    return 1 + static_cast<int32_t>(x % static_cast<uint64_t>(2 * stressStride - 1));
}

void GCSafePointCollect() {
    GCHeap* heap = gGCHeap;
    if (!heap) return;
    if (!heap->enabled) {
        heap->allocatedSinceCollection = 0;
        heap->payloadDebt = 0;
        return;
    }
    if (heap->collectAtEverySafePoint) {
        if (++heap->stressSafePointsPassed < heap->stressGap) return;
        heap->stressSafePointsPassed = 0;
        heap->stressGap = heap->NextStressGap();
    }
    // A collection spread over frames goes on by one more step; otherwise one exact policy step.
    const bool mayCollect = heap->finalizersMayCollect;
    heap->finalizersMayCollect = true;
    heap->PolicyStep(-1, heap->inProgress ? heap->StepBudget() : -1);
    heap->finalizersMayCollect = mayCollect;
    // Small steps keep the garbage in the caches; a heap that keeps much alive collects less often.
    heap->collectionDueAt = heap->collectAtEverySafePoint
                                ? 0
                                : std::max<int64_t>(GCHeap::kMinAllocationsPerSafePointCollection, heap->liveCount / 2);
}

void GCSetCollectAtEverySafePoint(bool on, int32_t stride) {
    if (!gGCHeap) return;
    gGCHeap->collectAtEverySafePoint = on;
    gGCHeap->stressStride = std::max(stride, 1);
    gGCHeap->stressSafePointsPassed = 0;
    gGCHeap->stressRandom = 0x9e3779b97f4a7c15u;  // fixed, so that a failing run fails again
    gGCHeap->stressGap = gGCHeap->NextStressGap();
    gGCHeap->collectionDueAt = on ? 0 : GCHeap::kMinAllocationsPerSafePointCollection;
}

}  // namespace tw
