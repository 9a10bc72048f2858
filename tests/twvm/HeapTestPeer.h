// The collector's internals as the tests see them: every private member a test reads or sets is
// reached through GCHeapTestPeer, the one class the heap lets in.
//     GCHeapTestPeer(gGCHeap).liveCount()        a field, by reference
//     GCHeapTestPeer(gGCHeap).FindFreeSlot(0, 0) a private member function
#pragma once

#include <utility>

#include "twvm/Heap.h"

namespace tw {

class GCHeapTestPeer {
public:
    explicit GCHeapTestPeer(GCHeap& heap) : h_(heap) {}
    // A pointer, or anything that dereferences to the heap (a test's scoped heap).
    template <class Pointer>
    explicit GCHeapTestPeer(const Pointer& heap) : h_(*heap) {}

#define TW_HEAP_FIELD(name) \
    decltype(auto) name() { return (h_.name); }
#define TW_HEAP_METHOD(name)                  \
    template <class... Args>                  \
    decltype(auto) name(Args&&... args) {     \
        return h_.name(std::forward<Args>(args)...); \
    }
    TW_HEAP_FIELD(allocatedSinceCollection)
    TW_HEAP_FIELD(collectionDueAt)
    TW_HEAP_FIELD(compactCursor)
    TW_HEAP_FIELD(compactHigh)
    TW_HEAP_FIELD(compactNext)
    TW_HEAP_FIELD(enabled)
    TW_HEAP_FIELD(forceParallelMark)
    TW_HEAP_FIELD(chunkWithoutHelpers)
    TW_HEAP_FIELD(countedSteps)
    TW_HEAP_FIELD(frameStepBudget)
    TW_HEAP_FIELD(freeIndices)
    TW_HEAP_FIELD(fullEveryFrame)
    TW_HEAP_FIELD(generations)
    TW_HEAP_FIELD(grayList)
    TW_HEAP_FIELD(helperMarks)
    TW_HEAP_FIELD(helperSteppedOut)
    TW_HEAP_FIELD(inProgress)
    TW_HEAP_FIELD(liveAfterOldCollection)
    TW_HEAP_FIELD(liveCount)
    TW_HEAP_FIELD(markEpoch)
    TW_HEAP_FIELD(markedCount)
    TW_HEAP_FIELD(mergeChunkWords)
    TW_HEAP_FIELD(nextGeneration)
    TW_HEAP_FIELD(objects)
    TW_HEAP_FIELD(oldCollectionFrom)
    TW_HEAP_FIELD(parallelFromSlots)
    TW_HEAP_FIELD(parallelYoungFromLive)
    TW_HEAP_FIELD(passesDone)
    TW_HEAP_FIELD(passesRequested)
    TW_HEAP_FIELD(phase)
    TW_HEAP_FIELD(policyStepCount)
    TW_HEAP_FIELD(runningGeneration)
    TW_HEAP_FIELD(searchHint)
    TW_HEAP_FIELD(slotGenerations)
    TW_HEAP_FIELD(slotsSearched)
    TW_HEAP_FIELD(stepsTaken)
    TW_HEAP_FIELD(sweepHigh)
    TW_HEAP_FIELD(tag)
    TW_HEAP_FIELD(thread)
    TW_HEAP_FIELD(threadModeActive)
    TW_HEAP_FIELD(threadModeRequested)
    TW_HEAP_METHOD(FindFreeSlot)
    TW_HEAP_METHOD(HelpersGrowingBits)
    TW_HEAP_METHOD(SlotGenerationsAgree)
    TW_HEAP_METHOD(StepBudget)
#undef TW_HEAP_FIELD
#undef TW_HEAP_METHOD

private:
    GCHeap& h_;
};

}  // namespace tw
