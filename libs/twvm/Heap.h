// The collector: a five-generation tracing collector driven from the main thread.
//
// Every traced object is registered in the object table when it is made. Marking is by epoch: an
// object is marked in the running collection when its mark stamp equals the mark epoch, so no
// clearing pass is needed. Once per frame the policy picks one generation to collect; survivors of
// the young generations are promoted and the object table is compacted when generation 2 or older
// is collected.
//
// Native code that stores a traced pointer into a traced object passes it through the write barrier;
// native code that keeps a traced object outside traced memory holds a root on it.
//
// Frame steps of the generational mode spread a collection over several frames: marking, sweeping
// and table compaction each run under a time budget and continue on the next step. While marking is
// in progress the write barrier and new roots mark their targets, and objects made meanwhile count
// as marked and are never traced: whatever is stored into them passes the barrier, which marks it.
// The other entry points (GCPolicyStep, GCCollectFull, the full-every-frame mode and the shutdown
// collection) first finish a collection in progress and then collect exactly. A step looks at the
// clock every few objects it reads, and after every one while reads are slow, and it ends at its
// deadline even short of its floor of work when the system stopped the thread meanwhile: the rest
// waits for the next frame.
//
// The code is split by concern: the object table, roots and barrier (HeapTable.cpp), marking
// (HeapMark.cpp), the helpers' share (HeapParallel.cpp), sweep and compaction (HeapSweep.cpp),
// steps and policy (HeapPolicy.cpp) and the GC thread (HeapThread.cpp); HeapInternal.h holds what
// they share.
//
// Helper threads are off unless KORVEL_GC_WORKERS asks for them (GCDefaultHelperCount): on a busy
// machine a step that shares its work waits for helpers the system is slow to run. With them,
// marking of a big heap is shared with them inside each step, while the program is
// stopped: each thread marks depth first from a stack of its own and shares part of it with idle
// ones, an object is scanned by the thread that stamps it, and kinds whose trace may do more than
// read the object are left to the main thread. A step ends with what is left back in the gray list.
//
// The remembered sets name holders: an old object that stored a younger one is in the sets of the
// generations from the younger one's to its own (exclusive). A collection that scans a holder and
// finds it holds nothing of the collected generation or younger drops it from that generation's set.
//
// The sweep and the compaction of a collection of generation 2 or older share their work with the
// helper threads of GCWorkers, inside the step: helpers free plain script objects and update the
// headers of the objects the compaction moves; whatever touches state the program shares (table
// bookkeeping, remembered sets, root counts, weak references, other kinds of object) stays on the
// main thread. Young collections run on the main thread alone.
//
// Thread mode (off unless RequestThreadMode asks for it; no setting of the system does) hands the
// dead script objects of every sweep to the GC thread, which resets and frees them; a frame step
// never waits for it.
//
// Finalisation: a dead script object whose own "dispose" is a function is kept alive, with all it
// references, through the collection that finds it dead; its "dispose" runs after the sweep, when
// nothing it can reach has been freed, and it is freed by a later collection.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Hash.h"
#include "os/Thread.h"
#include "os/Timer.h"
#include "twvm/Atoms.h"
#include "twvm/HeapTable.h"
#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

class GCWorkers;
class TracedGCBase;
class VXObjectBase;
struct GCMarker;
struct ParallelMark;

constexpr int kGenerationCount = 5;

struct GCGeneration {
    PtrHashMap remembered;    // extra roots of this generation
    RootCountMap rootCounts;  // native holds on objects of this generation
    int32_t lowestIndex = INT32_MAX;
    int32_t highestIndex = -1;
    int32_t lastStep = -1;
    int32_t referenceMarkedCount = 0;
    int32_t referenceFreedCount = 0;
    int32_t markedCount = 0;
    int32_t freedCount = 0;
    float freedRatio = 4096.0f;
    int64_t collectionTime = 0;
    int32_t rootCountShrinkCounter = 0;

    void NoteIndex(int32_t index) {
        if (index < lowestIndex) lowestIndex = index;
        if (index > highestIndex) highestIndex = index;
    }
    void ResetRange() {
        lowestIndex = INT32_MAX;
        highestIndex = -1;
    }
};

// The mark bits, one per object-table slot: slot i is bit i % 32 of word i / 32. Only a running
// collection's bits mean anything, so the bitmap is sized when one begins. The first touch of fresh
// memory costs a page fault a page: rather than fault in a grown bitmap all at once, the steps of a
// collection touch what the table's present size will need a few pages at a time, then room for
// twice that a page at a time, in a bigger bitmap when the one in use is too small, which the next
// collection that needs it begins with.
class MarkBitmap {
public:
    uint32_t& operator[](size_t word) { return words_[word]; }
    size_t size() const { return used_; }
    // Sizes the bitmap for a collection that begins; what it holds is left as it is.
    void Begin(size_t words);
    void Clear(size_t from, size_t to);
    // Touches a few more of the words a collection of `words` words will begin with: eight times
    // `step` while those are not ready, then `step` of the room for twice as many.
    void Prepare(size_t words, size_t step);

private:
    struct Buffer {
        std::unique_ptr<uint32_t[]> words;
        size_t capacity = 0;
        size_t touched = 0;  // words [0, touched) have been written
        void Allocate(size_t capacity);
        void Touch(size_t upTo);
    };
    Buffer& BufferFor(size_t words);
    Buffer active_;
    Buffer next_;
    uint32_t* words_ = nullptr;
    size_t used_ = 0;
};

struct GCWorkerTally;

struct GrayEntry {
    TracedGCBase* object;
    bool forced;  // scanned even when older than the collecting generation
};

class GCHeap {
public:
    GCHeap();
    ~GCHeap();
    GCHeap(const GCHeap&) = delete;
    GCHeap& operator=(const GCHeap&) = delete;

    // ---- object table ----
    // A new object's slot: most often the one freed last, unless a sweep in progress still has to
    // examine it.
    // A cell of at most kLargestCell bytes for a record that lives as long as this collector,
    // outside its table: never swept, moved or counted (the built-ins registered but not read
    // yet). Freed with the collector.
    void* AllocateKeptCell(size_t size);

    int32_t RegisterObject(TracedGCBase* object) {
        int32_t index;
        const int32_t last = freeIndices.empty() ? -1 : freeIndices.back();
        if (last >= 0 && objects[static_cast<size_t>(last)] == nullptr &&
            (!inProgress || last < sweepLow || last >= sweepHigh)) {
            freeIndices.pop_back();
            index = last;
            objects[static_cast<size_t>(index)] = object;
            slotGenerations[static_cast<size_t>(index)] = 0;  // a new object is young
            liveCount++;
            allocatedSinceCollection++;
        } else {
            index = AllocateIndex(object);
        }
        if (inProgress && phase == kPhaseCompact) [[unlikely]] {
            // Past the compaction's range, the object joins it: the slide packs it with the rest and
            // notes its slot then. Left out there, it would widen every later collection's range.
            if (compactHigh >= 0 && index > compactHigh) {
                compactHigh = index;
                return index;
            }
            if (index > compactCursor && index < compactNext && index > compactGapFilled) compactGapFilled = index;
        }
        // Noted while collection is off too: the first compaction after it is back on promotes the
        // whole young generation and moves its holders' remembered entries up with it, so a young
        // object outside every range would lose the holder that keeps it and die in a later sweep.
        generations[0].NoteIndex(index);
        return index;
    }
    void ReleaseIndex(TracedGCBase* object);

    // ---- roots and barrier ----
    void AddRoot(TracedGCBase* object);
    void ReleaseRoot(TracedGCBase* object);
    void SetGeneration(TracedGCBase* object, uint8_t generation);
    // SetGeneration, and the generation's index range widened to the object.
    void PromoteTo(TracedGCBase* object, uint8_t generation);
    void AddPermanentRoot(TracedGCBase* object);
    void RememberOldToYoung(TracedGCBase* owner, TracedGCBase* target);

    // ---- marking, for the trace operations ----
    void MarkObject(TracedGCBase* object, bool forced);
    void MarkValue(const twval& value);

    // ---- collection ----
    // A budget in microseconds lets the collection stop when it is used up and continue on the next
    // call; a negative budget collects to the end.
    void Collect(int32_t generation, int32_t step, int64_t budget = -1);
    void PolicyStep(int32_t generation, int64_t budget = -1);
    // Ends a collection in progress at once, as a policy step.
    void FinishInProgress();
    bool MarkingInProgress() const { return inProgress && phase == kPhaseMark; }
    void CollectFull();
    void FinalCollect();

    // ---- the GC thread (thread mode: off unless asked for) ----
    void StartThread();
    void StopThread();
    // Until the thread has freed everything the sweeps gave it (freed here when no thread runs).
    void WaitForThread();
    void RequestThreadMode(bool on) { threadModeRequested = on; }

    // The helpers of marking and of old sweeps and compactions, made with GCDefaultHelperCount()
    // helpers when first needed; SetWorkerHelpers replaces them (0: the main thread alone).
    void SetWorkerHelpers(int helpers);

    // ---- what the rest of the VM reads ----
    uint32_t MarkEpoch() const { return markEpoch; }
    uint16_t Tag() const { return tag; }
    // Registered by another collector (tag 0: made with none, whose trace is still followed). The
    // process's roots may reach such objects; this collector neither frees nor marks them, nor
    // traces through them, so they cost a collection nothing and leave it no stamps to misread.
    bool OfAnotherCollector(const TracedGCBase* object) const {
        return object->heapTag != tag && object->heapTag != 0;
    }
    bool InProgress() const { return inProgress != 0; }
    bool ShuttingDown() const { return shuttingDown; }
    int32_t LiveCount() const { return liveCount; }
    int32_t PolicySteps() const { return policyStepCount; }  // policy decisions made so far
    int64_t AllocatedSinceCollection() const { return allocatedSinceCollection; }
    size_t TableCapacity() const { return objects.size(); }
    // Enough objects were made since the last collection that a script safe point should collect.
    bool CollectionDue() const { return allocatedSinceCollection + payloadDebt >= collectionDueAt; }
    // A new object's bytes beyond its cell (a long string's text): the schedule counts objects, and
    // one string of many megabytes is one object, so a loop making such strings would grow the heap
    // by gigabytes before a collection came due. The bytes weigh as the objects they would make at
    // the heap's own bytes per object (within kMinPayloadBytesPerObject and
    // kMaxPayloadBytesPerObject, measured at each collection), so that a collection comes due when
    // the heap has grown by about as large a share of its bytes as of its objects.
    void AddPayload(size_t bytes) { payloadDebt += static_cast<int64_t>(bytes / payloadBytesPerObject); }
    int64_t PayloadDebt() const { return payloadDebt; }
    static constexpr size_t kMinPayloadBytesPerObject = 64;
    static constexpr size_t kMaxPayloadBytesPerObject = 512;

    // The phases of a collection in progress.
    enum Phase : uint8_t { kPhaseMark, kPhaseFinalizeScan, kPhaseSweep, kPhaseCompact };
    static constexpr uint8_t kEmptySlot = 0xFF;  // slotGenerations of a slot without an object

    // Time a frame step of the generational mode spends collecting, in microseconds (0: the least
    // work a step can do, which spreads every collection over as many steps as possible).
    static constexpr int64_t kFrameStepBudget = 700;
    // Pacing of old-generation collections: garbage in the old generations waits for one, and the
    // program goes on making objects while it runs. Once the heap has grown past kPaceFrom times
    // what the last old collection left alive, its steps get more time, up to kMaxFrameStepBudget
    // at kPaceTo times, so that it ends before the heap grows much further.
    static constexpr int64_t kMaxFrameStepBudget = 1000;
    // A marking step does the least work that keeps up with the program (see Collect) only until
    // this long after it began, in microseconds, and only while the step has had the processor:
    // a step the system stopped for a while ends at its deadline, and leaves the rest to the next.
    static constexpr int64_t kFloorStep = 1400;
    static constexpr double kPaceFrom = 3.0;
    static constexpr double kPaceTo = 4.0;
    // A young collection spread over many frames stands for many whole ones: the policy, which
    // weighs one collection at a time, would go on choosing generation 0 while the old generations'
    // garbage piles up (a heap of 10^6 objects grew to 4.6 times that over 1500 frames). Once the heap
    // has grown to this many times what the last old collection kept, a collection that took more
    // than one step is followed by one of generation 2.
    static constexpr double kOldCollectionFrom = 2.0;
    static constexpr int64_t kMinAllocationsPerSafePointCollection = 16384;

    // The policy's constants.
    static constexpr float kGrowthLimit = 2.0f;
    static constexpr int32_t kMarkedLimit = 200;
    static constexpr int64_t kTimeLimit = 500;
    static constexpr float kFreedRatioLimit = 4.0f;
    static constexpr float kRelativeRatioLimit = 0.5f;
    static constexpr float kRatioGrowthFactor = 1.1f;
    static constexpr float kTimeRatioLimit = 2.0f;

private:
    // Tests reach the internals through this one class (tests/twvm/HeapTestPeer.h).
    friend class GCHeapTestPeer;
    // The process-wide entry points are the heap's own.
    friend void GCSetMode(uint8_t mode);
    friend void GCSafePoint(bool safe);
    friend void GCDestroy(bool final);
    friend void GCFrameStep();
    friend void GCCollectFull();
    friend void GCPolicyStep(int32_t generation);
    friend void GCSafePointCollect();
    friend void GCSetCollectAtEverySafePoint(bool on, int32_t stride);
    friend bool GCRunFinalizers();
    friend void GCBeginMark();
    friend void GCDrainMarkStack();
    friend void GCMarkRootValue(const twval& value);
    class FinalizersMayCollect;

    // ---- object table ----
    int32_t AllocateIndex(TracedGCBase* object);
    int32_t FindFreeSlot(int32_t low, int32_t high);
    // Takes a dying object out of the remembered sets and root counts it is in.
    void ReleaseSetEntries(TracedGCBase* object);
    // Whether every slot's generation is its object's.
    bool SlotGenerationsAgree() const;
    void DrainForMarkOnly();

    // The thread's side of the GC thread: sleeps up to `microseconds` or until a pass is asked for
    // or the thread must stop; frees the pass's objects when there is one.
    static int64_t ThreadMain(void* record);
    void ThreadSleep(int64_t microseconds);
    bool ThreadRunPass();

    uint32_t markEpoch = 0;
    const uint16_t tag;  // written into the header of every object this collector registers
    SlotArray<TracedGCBase*> objects;  // the object table; its size is the capacity
    // Beside the table, the generation of each slot's object (kEmptySlot where there is none): a
    // young collection's sweep passes the old objects of its range without reading them.
    SlotArray<uint8_t> slotGenerations;
    int64_t slotsSearched = 0;  // table slots the free-slot searches have looked at
    std::vector<int32_t> freeIndices;
    int32_t searchHint = 0;
    // The pool cells AllocateKeptCell carves its cells from, freed with the collector.
    std::vector<void*> keptBlocks_;
    char* keptCursor_ = nullptr;
    size_t keptLeft_ = 0;
    int32_t liveCount = 0;
    // Objects made since the last collection, and how many make a collection due at a script
    // safe point (a long script run has no frame end to collect at).
    int64_t allocatedSinceCollection = 0;
    int64_t payloadDebt = 0;  // objects' worth of payload bytes made since the last collection
    size_t payloadBytesPerObject = kMinPayloadBytesPerObject;
    int64_t collectionDueAt = kMinAllocationsPerSafePointCollection;
    bool collectAtEverySafePoint = false;  // see GCSetCollectAtEverySafePoint
    int32_t stressStride = 1;              // of those safe points, about every stressStride-th collects
    int32_t stressSafePointsPassed = 0;    // since the last collection the stride let through
    int32_t stressGap = 1;                 // safe points from the last collection to the next
    uint64_t stressRandom = 0;             // draws the gaps (see GCSetCollectAtEverySafePoint)
    int32_t NextStressGap();
    // Set while a script safe point, a frame step or an exact collection collects: the "dispose"
    // calls it ends with may collect too.
    bool finalizersMayCollect = false;
    GCGeneration generations[kGenerationCount];
    MarkBitmap markBitmap;
    std::vector<VXObjectBase*> deferredFree;  // dead objects the sweep has not handed over yet
    std::vector<VXObjectBase*> handedFree;    // the GC thread's: its first deferredCount entries
    int32_t collectingGeneration = kGenerationCount;
    int32_t markedCount = 0;
    int32_t deferredCount = 0;
    std::atomic<int32_t> threadPassTime{0};
    std::atomic<int32_t> passesDone{0};
    std::atomic<int32_t> passesRequested{0};
    HiResTimer clock;
    bool runFinalizers = true;
    bool enabled = true;
    bool fullEveryFrame = false;
    bool threadModeActive = false;
    bool threadModeRequested = false;
    int32_t nextGeneration = 0;
    int32_t policyStepCount = 0;
    int32_t inProgress = 0;
    int32_t runningGeneration = 0;
    int32_t sweepLow = 0;
    int32_t sweepHigh = 0;
    OSThread* thread = nullptr;
    std::vector<GrayEntry> grayList;  // a stack: objects marked but not scanned yet
    // Marking of a big heap is shared with helper threads inside each step (see MarkInParallel).
    // Tests set this to share the marking of a small heap too.
    bool forceParallelMark = false;
    bool shuttingDown = false;
    bool noteFreedIndices_ = true;  // whether emptied slots go on the free-index list

    Phase phase = kPhaseMark;
    int32_t sweepCursor = 0;  // next slot the search for "dispose" or the sweep examines
    int32_t sweepSeen = 0;
    int32_t sweepLive = 0;  // live objects when the collection began
    int32_t compactNext = 0;  // next slot the compaction moves
    int32_t compactCursor = 0;
    // The last slot between the compaction's cursor and the next slot it moves that the program
    // filled between steps (-1: none): the slide passes over such slots.
    int32_t compactGapFilled = -1;
    int32_t compactHigh = -1;

    std::unique_ptr<GCWorkers> workers;
    // Ranges of fewer than parallelFromSlots table slots are not worth waking the helpers for.
    int32_t parallelFromSlots = 32768;
    // Without helpers, sweeps and compactions take their serial paths, which end a step by the
    // clock. Tests set this to run the shared paths' chunks on the main thread alone, so that
    // steps end where they would with helpers.
    bool chunkWithoutHelpers = false;
    // Tests set this so that a step with a budget ends by the work it has done, never by the clock:
    // it ends as one already past its deadline does, once marking has done its floor of work and
    // the other phases their least, and the system stopping the thread meanwhile changes nothing.
    // Steps then cut the collection at the same places on a busy machine as on an idle one.
    bool countedSteps = false;
    // Young sweeps free what died since the last collection, which is little unless the heap is big:
    // they share only when the heap has this many live objects.
    int32_t parallelYoungFromLive = kParallelLive;
    // For tests: called on a helper each time it steps out of a round it has no work in (it may
    // stay out as long as it likes: the step ends without it).
    void (*helperSteppedOut)(int worker) = nullptr;
    // Words of the helpers' mark bits a thread merges into the heap's at a time (small in tests,
    // so that a merge takes many steps).
    size_t mergeChunkWords = 2048;
    // The marks helpers have made in all, and whether one is still growing its mark bits (it does
    // so outside the rounds).
    int64_t helperMarks = 0;
    bool HelpersGrowingBits() const;

    int64_t frameStepBudget = kFrameStepBudget;
    int64_t liveAfterOldCollection = 0;  // objects the last collection of generation 2 or older kept
    int64_t StepBudget() const;
    double oldCollectionFrom = kOldCollectionFrom;
    int32_t stepsTaken = 0;  // steps the running (or last) collection has taken
    // Blocks of kBlockSlots table slots that a free-slot search found full, a bit each, and groups
    // of 64 such blocks all found full: every slot emptied clears its block's and group's bits.
    static constexpr int32_t kBlockSlots = 64;
    static constexpr int32_t kGroupSlots = kBlockSlots * 64;
    std::vector<uint64_t> fullBlocks_;
    std::vector<uint64_t> fullGroups_;
    void SizeFullMarks();
    void NoteEmptied(int32_t index) {
        const auto block = static_cast<uint32_t>(index) / kBlockSlots, group = block / 64;
        fullBlocks_[block / 64] &= ~(1ull << (block % 64));
        fullGroups_[group / 64] &= ~(1ull << (group % 64));
    }
    void NoteEmptied(int32_t from, int32_t to);

    void ScanObject(const GrayEntry& entry, uint64_t capacity);
    // False when the deadline came first, after at least `minimum` work (entries scanned and added).
    bool Drain(uint64_t capacity, int64_t deadline = INT64_MAX, int64_t minimum = 0);
    enum DrainEnd : uint8_t { kDrained, kOutOfTime, kWorthSharing };
    // Marks on this thread alone; with a `shareFrom`, stops once the gray list holds that many
    // entries or remembered holders are left to seed, work the helpers should share.
    DrainEnd DrainHere(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work,
                       size_t shareFrom = SIZE_MAX);
    // One round of marking on every marking thread, until the gray entries and the holders to seed
    // run out or the deadline passes; false in the second case. What a helper may not trace is
    // traced here afterwards.
    bool MarkInParallel(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work);
    void MarkOnWorker(int worker);
    // Whether this collection's marking is shared with helpers: when it is worth waking them, or
    // when forceParallelMark asks for it. A step that shares waits for its slowest helper, and a
    // busy machine may keep one from running for a while: only big heaps, whose marking takes many
    // steps alone, share it.
    void ChooseMarkThreads(bool worthIt);
    static constexpr int32_t kParallelHolders = 16384;
    static constexpr int32_t kParallelLive = 262144;
    void ScanOnWorker(GCMarker& marker, const GrayEntry& entry);
    // ORs the helpers' own mark bits into markBitmap and clears them, shared with the helpers, a
    // chunk of words at a time until the deadline; true when it is done. Only while no helper
    // marks, and before anything reads the bitmap once marking is over.
    bool MergeHelperMarks(int64_t deadline);
    void MergeOnWorker(int worker);
    int64_t floorDeadline_ = INT64_MAX;  // when the running step's floor of marking work ends
    // When the running step began, on the collector's clock and on this thread's processor clock.
    // A step whose wall time has run ahead of its processor time by more than kLostSlack was
    // stopped by the system meanwhile (a busy machine): past its deadline it ends at once, floor
    // or not, and leaves the rest of its work to the next step.
    int64_t stepStart_ = 0;
    int64_t stepCpuStart_ = 0;
    int64_t lastLostLook_ = 0;
    static constexpr int64_t kLostSlack = 100;
    bool StepLostTime(int64_t now);
    // The words of markBitmap cleared when the collection began: a bit set in them was set by it.
    size_t freshLowWord_ = 0;
    size_t freshHighWord_ = 0;
    void BeginCollection(int32_t generation);
    void Remark(uint64_t capacity);
    bool Sweep(int32_t generation, int64_t deadline);
    bool SweepParallel(int32_t generation, int64_t deadline);
    GCWorkers& Workers();
    void BeginCompact(int32_t generation);
    void EndCompact();
    bool Compact(int32_t generation, int64_t deadline);
    bool CompactParallel(int32_t generation, int64_t deadline);
    // Slides the table entries of slots [compactNext, end) and lists the slots their objects went to
    // in moved_ from `count` on; returns the new count.
    int32_t SlideTable(int32_t end, int32_t count);
    // The tallies of a parallel sweep or compaction, one a thread, emptied for a new round.
    std::vector<GCWorkerTally>& ResetTallies(int count);
    std::vector<GCWorkerTally> workerTallies_;
    // The slots a parallel sweep lists on the free-index list while it holds fewer than this.
    static constexpr size_t kMaxSweepListed = 1 << 16;
    std::unique_ptr<int32_t[]> moved_;
    size_t movedCapacity_ = 0;
    void HandDeferredToThread();
    void FreeScriptObject(VXObjectBase* object);
    void PromoteAndCompact(int32_t generation);
    void UpdateStatistics(int32_t generation, int32_t step, int64_t startTime);
    void ChooseNextGeneration(int32_t collected);
    void Maintain(int32_t generation);
    void SignalThread();
    // Dead script objects that still have to run "dispose": kept alive through this collection.
    bool FindObjectsToFinalize(int64_t deadline);
    void KeepObjectsToFinalize(uint64_t capacity);
    void RunPendingFinalizers();

    // Compaction promotes the young generations: the holders of their remembered sets move to the
    // next generation's sets. The sets are detached when compaction begins and their holders are
    // moved by the first compaction steps, before any object is promoted.
    bool MoveDetachedHolders(int64_t deadline);
    PtrHashMap detachedRemembered_[kGenerationCount];
    int32_t detachedLevel_ = -1;  // the set being moved, or -1 when none is left
    int32_t detachedCursor_ = 0;

    std::vector<VXObjectBase*> pendingFinalize_;
    // Wakes the GC thread when a pass is asked for, and the main thread when one is done.
    std::mutex threadLock_;
    std::condition_variable threadWake_;
    std::condition_variable passDone_;
    // While a holder from a remembered set is traced: the youngest generation it references.
    bool tracingHolder_ = false;
    uint8_t youngestHeld_ = kGenerationCount;

    // The collected generation's remembered set is seeded a few holders at a time, whenever the
    // gray list runs empty, so that a set of many thousand holders neither fills one step nor grows
    // the gray list (fresh memory costs a page fault a page). The barrier goes on inserting into the
    // set meanwhile, which moves entries forward by a slot, or from the last slots round to the
    // first ones, or, when the set grows, anywhere: the walk ends with another look at the run of
    // entries at the start, and starts over after a growth. Holders found to hold nothing young are
    // flagged, and a second walk drops them. Returns the work done.
    int64_t SeedRemembered(std::vector<GrayEntry>& gray, int32_t holders = 32);
    enum Seeding : uint8_t { kSeedNone, kSeedWalk, kSeedDrop };
    Seeding seeding_ = kSeedNone;
    int32_t seedCursor_ = 0;    // next slot of the set
    int32_t seedSlots_ = 0;     // the set's capacity when the walk began
    bool seedWrapped_ = false;  // walking the run of entries at the start once more
    uint64_t markVisits_ = 0;  // objects MarkObject was called on
    // Whether this collection's marking is shared with helper threads, and their state.
    bool parallelMark_ = false;
    std::unique_ptr<ParallelMark> parallel_;
};

// The process collector, from GCCreate to GCDestroy.
extern GCHeap* gGCHeap;

// True when enough objects were made since the last collection that a script safe point should
// collect. Only the interpreter asks, at points where every live value is in a register.
inline bool GCCollectionDue() { return gGCHeap && gGCHeap->CollectionDue(); }
// One policy step from a script safe point.
void GCSafePointCollect();
// A stress setting: a collection at every safe point instead of every few thousand objects, or
// with a stride above 1 at one safe point in about `stride` (cheaper). The gaps are drawn from 1 to
// 2*stride-1 by a generator with a fixed seed: runs repeat, and a loop whose body has a multiple of
// `stride` safe points still sees a collection at each of them, which a fixed gap would not.
void GCSetCollectAtEverySafePoint(bool on, int32_t stride = 1);

void GCCreate();
// Collector modes of the start-up: 0 generational, 1 a full collection every frame, 2 no collection.
void GCSetMode(uint8_t mode);
// With `final`, a last collection destroys every object (no "dispose" runs) first.
void GCDestroy(bool final);
void GCFinalCollect();
// Once per frame: the policy's generation, or generation 4 when full collection is on.
void GCFrameStep();
void GCCollectFull();
void GCPolicyStep(int32_t generation);

// ---- used by every traced object ----
// Counts a new object's payload outside its cell toward the next collection (GCHeap::AddPayload).
inline void GCAddPayload(size_t bytes) {
    if (GCHeap* heap = gGCHeap) heap->AddPayload(bytes);
}
// Gives a dying object's table slot back (objects made before the collector started hold none).
inline void GCUnregisterObject(TracedGCBase* object) {
    if (object->objectIndex != -1)
        if (GCHeap* heap = gGCHeap) heap->ReleaseIndex(object);
}

// ---- marking calls of trace operations ----
void GCMarkObject(TracedGCBase* object);
void GCMarkValue(const twval& value);
bool GCIsMarked(const TracedGCBase* object);
// A mark-only pass for tests and diagnostics: GCBeginMark starts a new epoch, GCMarkObject marks
// what the caller names, and GCDrainMarkStack marks everything reachable from it. Nothing is freed.
void GCBeginMark();
void GCDrainMarkStack();
bool GCRunFinalizers();

// ---- roots held by native code ----
// Native tables outside traced memory (function records' constants) register a scanner that
// calls GCMarkRootValue for each value they hold; scanners run at the start of every collection.
void GCAddRootScanner(void (*scan)());
void GCMarkRootValue(const twval& value);
// Moves an object to the oldest generation for good: only the shutdown collection frees it.
void GCAddPermanentRoot(TracedGCBase* object);
void GCAddRoot(TracedGCBase* object);
void GCReleaseRoot(TracedGCBase* object);
twval* RootValue(twval* holder, twval value);
twval ReleaseRootedValue(twval* holder);

// A leaf just made to be stored in `holder` (a built-in's record on the global object, say) takes
// the holder's generation when that is older, so the store needs no remembered-set entry. Only for
// leaves that hold no traced pointer yet: what they hold later passes the barrier as usual.
void GCAgeWithHolder(TracedGCBase* holder, TracedGCBase* made);

// ---- write barrier: every store of a traced pointer into a traced object passes it first ----
void GCWriteBarrierSlow(TracedGCBase* owner, TracedGCBase* target);
// Most stores need nothing: no collection is in progress, no script has a "dispose" to re-arm, and
// the owner is no older than what it stores. Everything else goes to GCWriteBarrierSlow.
inline void GCWriteBarrier(TracedGCBase* owner, TracedGCBase* target) {
    if (!target) return;
    const GCHeap* heap = gGCHeap;
    if (heap && !heap->InProgress() && !gDisposeDefined && owner && owner->generation <= target->generation) return;
    GCWriteBarrierSlow(owner, target);
}
inline void WriteBarrierValue(TracedGCBase* owner, const twval& value) {
    if (ValueIsObjectTag(value) || ValueIsLeafTag(value))
        GCWriteBarrier(owner, static_cast<TracedGCBase*>(ValuePointer(value)));
}

}  // namespace tw
