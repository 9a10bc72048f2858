// The sweep of a collection's range and the compaction that promotes the young generations.
#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include "twvm/HeapInternal.h"

namespace tw {

void GCHeap::FreeScriptObject(VXObjectBase* object) {
    // The search before the sweep kept every dead object whose "dispose" has to run: this one has
    // none, so its finalisation need not look again.
    if (runFinalizers) object->disposeCalled = 1;
    if (!threadModeActive) {
        // The destructor frees what a reset would: the object is not used again.
        object->Finalize();
        delete object;
        return;
    }
    object->Finalize();
    // The GC thread only resets and frees: a weak reference leaves its target's list here, on the
    // main thread, which owns that list.
    if (TypeIdIsA(object->typeId, CWeakRef::StaticTypeId())) static_cast<CWeakRef*>(object)->SetTarget(nullptr);
    ReleaseIndex(object);
    deferredFree.push_back(object);
}

bool GCHeap::Sweep(int32_t generation, int64_t deadline) {
    const bool worthHelpers = generation >= 2 || sweepLive >= parallelYoungFromLive;
    if (worthHelpers && !threadModeActive && sweepHigh - sweepCursor >= parallelFromSlots &&
        (Workers().Count() > 1 || chunkWithoutHelpers))
        return SweepParallel(generation, deadline);
    GCGeneration& gen = generations[generation];
    StepLooks looks(clock, deadline, floorDeadline_, countedSteps);
    while (sweepCursor < sweepHigh) {
        const int32_t w = sweepCursor / 32;
        const int32_t base = w * 32;
        const uint32_t range = WordBits(w, sweepCursor, sweepHigh);
        const uint32_t word = markBitmap[w];
        sweepSeen += std::popcount(word & range);
        uint32_t unmarked = ~word & range;
        if (unmarked) {
            // The dead objects of the next word are fetched while this one's are freed: freeing reads
            // a script object's header, its slot pointer and its weak-reference list, three lines apart.
            const int32_t next = base + 32;
            if (next < sweepHigh)
                PrefetchDead(objects.data(), slotGenerations.data(), generation, next,
                             ~markBitmap[w + 1] & WordBits(w + 1, next, sweepHigh));
            while (unmarked) {
                const int32_t bit = std::countr_zero(unmarked);
                unmarked &= unmarked - 1;
                // Old objects are counted from the table's side: a young sweep whose range spans the
                // whole table would otherwise read every old object in it.
                const uint8_t slotGeneration = slotGenerations[base + bit];
                if (slotGeneration == kEmptySlot) continue;
                sweepSeen++;
                if (slotGeneration > generation) continue;
                TracedGCBase* object = objects[base + bit];
                if (object->kind == kTracedObject)
                    FreeScriptObject(static_cast<VXObjectBase*>(object));
                else
                    delete object;  // its destructor releases the slot
                gen.freedCount++;
                // Freeing reads cold memory: the clock is looked at every few objects, and the step
                // may end inside a word. The word's marked objects past that point are counted
                // again when the sweep comes back to them.
                if (unmarked && looks.Passed()) {
                    const int32_t stop = base + bit + 1;
                    sweepSeen -= std::popcount(word & WordBits(w, stop, sweepHigh));
                    sweepCursor = stop;
                    return false;
                }
            }
        }
        sweepCursor = base + 32;
        if (sweepSeen >= sweepLive) sweepCursor = sweepHigh;
        if (looks.Passed()) break;
    }
    return sweepCursor >= sweepHigh;
}

void GCHeap::BeginCompact(int32_t g) {
    // Every young generation but the last moves up whole: its holders stay older than what they
    // hold, so its set becomes the next one's. The last one's holders are sorted by the first
    // compaction steps (MoveDetachedHolders), as they may now be no older than what they hold.
    PtrHashMap young[kGenerationCount];
    for (int32_t i = g - 2; i >= 0; i--) young[i] = std::move(generations[i].remembered);
    for (int32_t i = 0; i < g - 2; i++) generations[i + 1].remembered = std::move(young[i]);
    detachedLevel_ = g - 2;
    detachedCursor_ = 0;
    if (g >= 2) detachedRemembered_[g - 2] = std::move(young[g - 2]);
    int32_t low2 = INT32_MAX, high2 = -1;
    for (int32_t i = 0; i <= g; i++) {
        low2 = std::min(low2, generations[i].lowestIndex);
        high2 = std::max(high2, generations[i].highestIndex);
        generations[i].ResetRange();
    }
    compactNext = low2 <= high2 ? low2 : 0;
    compactHigh = low2 <= high2 ? high2 : -1;
    compactCursor = compactNext - 1;
    compactGapFilled = -1;
}

void GCHeap::EndCompact() {
    freeIndices.clear();
    noteFreedIndices_ = true;
    // New objects take the slots the compaction emptied, not ones past them: the next collection's
    // range ends at the highest object it holds.
    searchHint = compactCursor + 1;
}

bool GCHeap::MoveDetachedHolders(int64_t deadline) {
    if (detachedLevel_ < 0) return true;
    const int32_t g = runningGeneration;
    const int32_t i = detachedLevel_;
    PtrHashMap& from = detachedRemembered_[i];
    const int32_t capacity = from.Capacity();
    constexpr int32_t kLookahead = 8;
    int32_t visited = 0;
    for (; detachedCursor_ < capacity; detachedCursor_++) {
        if (detachedCursor_ + kLookahead < capacity) {
            const auto& ahead = from.SlotAt(detachedCursor_ + kLookahead);
            if (ahead.hash != 0 && ahead.value) __builtin_prefetch(ahead.value);
        }
        // A holder freed meanwhile left a null value behind (see ReleaseIndex).
        const auto& slot = from.SlotAt(detachedCursor_);
        if (slot.hash == 0 || !slot.value) continue;
        auto* o = static_cast<TracedGCBase*>(slot.value);
        // A holder that is now no older than what it holds needs no entry any more.
        int32_t promoted = o->generation <= g - 2 ? o->generation + 1 : o->generation;
        if (promoted > i + 1) generations[i + 1].remembered.Insert(PtrKey(o), o);
        // Each visit reads a cold holder: the clock is looked at every few, and the floor of visits
        // gives way as a step's floor of reads does (StepLooks).
        if (++visited % kReadsPerLook == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline &&
            (visited >= 4 * static_cast<int32_t>(kReadsPerLook) || clock.ElapsedMicroseconds() >= floorDeadline_)) {
            detachedCursor_++;
            return false;
        }
    }
    from.FreeSlots();
    detachedLevel_ = -1;
    return true;
}

int32_t GCHeap::SlideTable(int32_t end, int32_t count) {
    // The table alone: the objects are neither read nor written here.
    int32_t* out = moved_.get();
    if (compactGapFilled <= compactCursor) {
        // Every slot between the cursor and the next one to move is empty, so each object moves to
        // the slot after the last one filled. Written without a branch on whether a slot holds an
        // object (holes follow no pattern): each slot is copied down, and the copies left behind
        // are cleared after.
        TracedGCBase** table = objects.data();
        uint8_t* generationOf = slotGenerations.data();
        int32_t next = compactCursor + 1;
        for (int32_t k = compactNext; k < end; k++) {
            TracedGCBase* object = table[k];
            const uint8_t generation = generationOf[k];
            table[next] = object;
            generationOf[next] = generation;
            out[count] = next;
            const int32_t held = object != nullptr;
            next += held;
            count += held;
        }
        for (int32_t k = std::max(next, compactNext); k < end; k++) {
            table[k] = nullptr;
            generationOf[k] = kEmptySlot;
        }
        compactCursor = next - 1;
        compactNext = end;
        return count;
    }
    for (int32_t k = compactNext; k < end; k++) {
        TracedGCBase* object = objects[k];
        if (!object) continue;
        int32_t slot = k;
        for (int32_t c = compactCursor + 1; c < k; c++) {
            if (objects[c] == nullptr) {
                slot = c;
                break;
            }
            compactCursor = c;
        }
        if (slot != k) {
            objects[slot] = object;
            objects[k] = nullptr;
            slotGenerations[slot] = slotGenerations[k];
            slotGenerations[k] = kEmptySlot;
        }
        compactCursor = slot;
        out[count++] = slot;
    }
    compactNext = end;
    return count;
}

bool GCHeap::Compact(int32_t g, int64_t deadline) {
    if (!MoveDetachedHolders(deadline)) return false;
    if (compactHigh - compactNext >= parallelFromSlots && (Workers().Count() > 1 || chunkWithoutHelpers)) {
        // A step slides a bounded part of the table; an unbounded one goes on to the end.
        bool done;
        do {
            done = CompactParallel(g, deadline);
        } while (!done && deadline == INT64_MAX);
        return done;
    }
    const int32_t start = compactNext;
    StepLooks looks(clock, deadline, floorDeadline_, countedSteps);
    // Slots whose objects are fetched ahead of their move: far enough that a few dozen misses
    // overlap, with the table's holes counted in.
    constexpr int32_t kLookahead = 64;
    while (compactNext <= compactHigh) {
        // Empty slots count too: a table with wide holes would otherwise be walked in one step.
        // Every step moves one slot at least.
        if (compactNext != start && looks.Passed()) break;
        int32_t k = compactNext++;
        if (k + kLookahead <= compactHigh && objects[k + kLookahead]) __builtin_prefetch(objects[k + kLookahead], 1);
        TracedGCBase* object = objects[k];
        if (!object) continue;
        if (object->generation < g - 1) SetGeneration(object, static_cast<uint8_t>(object->generation + 1));
        int32_t slot = -1;
        for (int32_t c = compactCursor + 1; c < k; c++) {
            if (objects[c] == nullptr) {
                slot = c;
                break;
            }
            compactCursor = c;
        }
        if (slot >= 0) {
            objects[slot] = object;
            objects[k] = nullptr;
            slotGenerations[slot] = object->generation;
            slotGenerations[k] = kEmptySlot;
            object->objectIndex = slot;
            compactCursor = slot;
        } else {
            compactCursor = k;
        }
        generations[object->generation].NoteIndex(object->objectIndex);
    }
    NoteEmptied(start, compactNext);
    if (compactNext <= compactHigh) return false;
    EndCompact();
    return true;
}

}  // namespace tw
