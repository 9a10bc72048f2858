// The helper threads' share of a step: marking with stacks of their own that they share with idle
// threads, the merge of their mark bits, and the parallel sweep and compaction.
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

namespace {
// The gray entries a busy thread keeps before it shares.
constexpr size_t kShareFrom = 16;
// Work (scans and the references they read) a marking thread does between looks at the clock.
constexpr int64_t kWorkPerLook = 512;
// Remembered holders the main thread seeds at a time while helpers mark with it.
constexpr int32_t kSharedSeeds = 32;
// Words of fresh mark bits a helper writes to fault in each of their small pages.
constexpr size_t kWordsPerPage = 4096 / sizeof(uint32_t);

// Maps `words` zeroed words of mark bits into `into` and faults every page in, on the calling
// helper's own time.
void FaultInBits(MarkWords& into, size_t words) {
    into.Allocate(words);
    uint32_t* bits = into.get();
    for (size_t w = 0; w < words; w += kWordsPerPage) static_cast<volatile uint32_t*>(bits)[w] = 0;
}
}  // namespace

void GCHeap::ScanOnWorker(GCMarker& m, const GrayEntry& entry) {
    TracedGCBase* object = entry.object;
    if (!entry.forced && object->generation > collectingGeneration) return;
    if (OfAnotherCollector(object)) return;
    std::atomic_ref<uint32_t> stamp(object->markStamp);
    uint32_t seen = stamp.load(std::memory_order_relaxed);
    if (seen == markEpoch) return;
    const ParallelMark& p = *m.round;
    if (!p.HelperMayTrace(object)) {
        m.handBack.push_back(entry);
        return;
    }
    const int32_t index = object->objectIndex;
    const bool hasBit = index >= 0 && object->heapTag == tag && static_cast<uint64_t>(index) < p.capacity;
    const bool holder = object->generation > collectingGeneration;
    const size_t word = static_cast<size_t>(index) / 32;
    if (!holder && hasBit && word >= p.freshLowWord && word < p.freshHighWord) {
        // Several threads may have pushed it, and two that look at once may both scan it: tracing
        // twice only pushes children again, and the merge of the mark bits counts it once (its bit
        // was clear when the collection began). A locked exchange here would wait for every store
        // before it, and cost more than the rest of the scan.
        stamp.store(markEpoch, std::memory_order_relaxed);
    } else if (!stamp.compare_exchange_strong(seen, markEpoch, std::memory_order_relaxed)) {
        // A holder's flags are written by its scan, and a bit that may be left from an earlier
        // collection cannot count a second scan: these are scanned once, by the thread that stamps.
        return;
    }
    m.marked++;
    if (hasBit) {
        if (m.bits)
            m.SetBit(static_cast<size_t>(index));
        else
            markBitmap[word] |= 1u << (index % 32);  // the main thread's: no helper writes the bitmap
    }
    if (holder) {
        m.tracingHolder = true;
        m.youngestHeld = kGenerationCount;
    }
    // A holder's flags are this thread's to read and write now: no other thread scans it.
    if (!(object->flags & kFlagNothingToTrace)) object->Trace();
    if (holder) {
        m.tracingHolder = false;
        const bool drop = m.youngestHeld > collectingGeneration && collectingGeneration < kGenerationCount;
        if (!p.flagDrops) {
            if (drop) m.drops.push_back(object);
        } else if (drop) {
            object->flags |= kFlagDropPending;
        } else {
            object->flags &= ~kFlagDropPending;
        }
    }
}

void GCHeap::ChooseMarkThreads(bool worthIt) {
    GCWorkers& pool = Workers();
    parallelMark_ = pool.Count() > 1 && (worthIt || forceParallelMark);
    if (parallelMark_ && (!parallel_ || &parallel_->workers != &pool)) parallel_ = std::make_unique<ParallelMark>(pool);
}


bool GCHeap::MergeHelperMarks(int64_t deadline) {
    if (!parallel_) return true;
    ParallelMark& p = *parallel_;
    if (!p.merging) {
        size_t low = SIZE_MAX, high = 0;
        for (const GCMarker& m : p.markers) {
            if (!m.HasBits()) continue;
            low = std::min(low, m.lowWord);
            high = std::max(high, m.highWord);
        }
        if (low >= high) return true;
        p.mergeLow = low;
        p.mergeHigh = high;
        p.mergeWords = std::max<size_t>(mergeChunkWords, 1);
        p.mergeChunks = (high - low + p.mergeWords - 1) / p.mergeWords;
        p.mergeNext.store(0, std::memory_order_relaxed);
        p.merging = true;
    }
    p.deadline = deadline;
    if (p.mergeChunks > 1 && p.workers.Count() > 1) {
        auto job = [this](int worker) { MergeOnWorker(worker); };
        p.workers.RunWithThoseAwake(job);
    } else {
        MergeOnWorker(0);
    }
    for (GCMarker& m : p.markers) {
        markedCount -= m.duplicates;
        m.duplicates = 0;
    }
    if (p.mergeNext.load(std::memory_order_relaxed) < p.mergeChunks) return false;
    for (GCMarker& m : p.markers) {
        m.lowWord = SIZE_MAX;
        m.highWord = 0;
    }
    p.merging = false;
    return true;
}

bool GCHeap::HelpersGrowingBits() const {
    if (!parallel_) return false;
    for (const GCMarker& m : parallel_->markers)
        if (m.grow.load(std::memory_order_acquire) == GCMarker::kGrowing) return true;
    return false;
}

void GCHeap::MergeOnWorker(int worker) {
    ParallelMark& p = *parallel_;
    const size_t mapped = markBitmap.size();
    int32_t duplicates = 0;
    // Threads take chunks in order and none after the deadline, so the chunks done are the first
    // ones; the main thread does one a step at least, so that every step gets on.
    for (bool first = worker == 0;; first = false) {
        if (!first && p.deadline != INT64_MAX && clock.ElapsedMicroseconds() >= p.deadline) break;
        const size_t chunk = p.mergeNext.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= p.mergeChunks) break;
        const size_t low = p.mergeLow + chunk * p.mergeWords, high = std::min(low + p.mergeWords, p.mergeHigh);
        // Each word is this thread's alone: plain loads and stores.
        for (size_t i = 1; i < p.markers.size(); i++) {
            GCMarker& m = p.markers[i];
            const size_t from = std::max(low, m.lowWord), to = std::min(high, m.highWord);
            if (from >= to) continue;
            uint32_t* bits = m.bits.get();
            const size_t end = std::min(to, mapped);
            for (size_t w = from; w < end; w++) {
                const uint32_t b = bits[w];
                if (!b) continue;
                // In the words cleared for this collection a bit already set is an object another
                // thread scanned too (see ScanOnWorker): each counted it.
                if (w >= freshLowWord_ && w < freshHighWord_) duplicates += std::popcount(markBitmap[w] & b);
                markBitmap[w] |= b;
                bits[w] = 0;
            }
            if (end < to) std::fill(bits + std::max(from, end), bits + to, 0u);
        }
    }
    p.markers[static_cast<size_t>(worker)].duplicates += duplicates;
}


bool GCHeap::MarkInParallel(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work) {
    ParallelMark& p = *parallel_;
    p.deadline = deadline;
    p.minimum = minimum;
    p.floorDeadline = floorDeadline_;
    p.capacity = capacity;
    // While remembered holders are seeded, a removal from the set would move entries under the walk:
    // holders that hold nothing young are flagged for the drop walk instead.
    p.flagDrops = seeding_ != kSeedNone;
    p.work.store(work, std::memory_order_relaxed);
    p.joined.store(1, std::memory_order_relaxed);  // this thread
    p.idle.store(0, std::memory_order_relaxed);
    p.stop.store(false, std::memory_order_relaxed);
    GCMarker& main = p.markers[0];
    main.gray.swap(grayList);
    // Each helper marks into bits of its own, as many as the heap's bitmap has; one whose bits are
    // too few grows them out of the round (see MarkOnWorker), and they are taken in here once its
    // earlier ones hold nothing. The earlier ones are unmapped by the helper when it next grows.
    p.bitmapWords = markBitmap.size();
    p.freshLowWord = freshLowWord_;
    p.freshHighWord = std::min(freshHighWord_, markBitmap.size());
    if (p.merging) MergeHelperMarks(INT64_MAX);  // marking again before a merge was done
    for (size_t i = 1; i < p.markers.size(); i++) {
        GCMarker& m = p.markers[i];
        if (m.HasBits() || m.grow.load(std::memory_order_acquire) != GCMarker::kGrowReady) continue;
        m.bits.Swap(m.grown);
        std::swap(m.bitWords, m.grownWords);
        m.grow.store(GCMarker::kGrowNone, std::memory_order_relaxed);
    }
    // A helper the system is slow to wake would hold the step up: the round goes on without it.
    auto job = [this](int worker) { MarkOnWorker(worker); };
    p.workers.RunWithThoseAwake(job);
    main.gray.swap(grayList);
    work = p.work.load(std::memory_order_relaxed);

    // What the round left (all of it when the deadline stopped it) goes back to the gray list.
    for (GCMarker& m : p.markers) {
        if (&m != &main) helperMarks += m.marked;
        markedCount += m.marked;
        markVisits_ += m.visits;
        m.marked = 0;
        m.visits = 0;
        for (TracedGCBase* holder : m.drops) generations[collectingGeneration].remembered.Remove(PtrKey(holder));
        m.drops.clear();
        if (&m != &main) {
            grayList.insert(grayList.end(), m.gray.begin(), m.gray.end());
            m.gray.clear();
        }
    }
    for (std::vector<GrayEntry>& packet : p.pool) {
        grayList.insert(grayList.end(), packet.begin(), packet.end());
        packet.clear();
        p.spare.push_back(std::move(packet));
    }
    p.pool.clear();
    p.packets.store(0, std::memory_order_relaxed);
    // The kinds the helpers left to this thread; what they hold is marked by the next round.
    for (GCMarker& m : p.markers) {
        for (const GrayEntry& entry : m.handBack) {
            const uint64_t visits = markVisits_;
            ScanObject(entry, capacity);
            work += 1 + static_cast<int64_t>(markVisits_ - visits);
        }
        m.handBack.clear();
    }
    return !p.stop.load(std::memory_order_relaxed);
}

void GCHeap::MarkOnWorker(int worker) {
    ParallelMark& p = *parallel_;
    GCWorkers& pool = p.workers;
    void (*const steppedOut)(int) = helperSteppedOut;
    GCMarker& m = p.markers[static_cast<size_t>(worker)];
    std::vector<GrayEntry>& gray = m.gray;
    const auto threads = static_cast<int32_t>(p.markers.size());
    if (worker != 0) {
        if (m.bitWords < p.bitmapWords) {
            // Too few bits for this table: the helper steps out, so that the round goes on without
            // it, and grows them (with room for the table to grow) for a later round. Out, it
            // touches only what the growth owns (the marking state outlives the helpers).
            const size_t words = p.bitmapWords * 2;
            if (m.grow.load(std::memory_order_acquire) != GCMarker::kGrowNone) return;  // ready, not taken yet
            m.grow.store(GCMarker::kGrowing, std::memory_order_relaxed);
            pool.Leave(worker);
            FaultInBits(m.grown, words);
            m.grownWords = words;
            m.grow.store(GCMarker::kGrowReady, std::memory_order_release);
            return;
        }
        p.joined.fetch_add(1, std::memory_order_acq_rel);
    }
    tMarker = &m;
    const uint32_t* bits = m.bits ? m.bits.get() : &markBitmap[0];
    int64_t work = 0, sinceLook = 0;
    uint32_t scanned = 0;
    // Stops the round once the deadline has passed and the round's work is done. This thread adds
    // its work to the round's only then (and when it leaves): a counter every thread wrote to as it
    // marked would cost each of them a cache miss a write.
    auto outOfTime = [&] {
        if (p.stop.load(std::memory_order_relaxed)) return true;
        if (p.deadline == INT64_MAX) return false;
        const int64_t now = clock.ElapsedMicroseconds();
        if (now < p.deadline) return false;
        const int64_t total = p.work.fetch_add(work, std::memory_order_relaxed) + work;
        work = 0;
        // The floor holds only while the main thread has had the processor (see StepLostTime).
        if (total >= p.minimum || now >= p.floorDeadline || (worker == 0 && StepLostTime(now)))
            p.stop.store(true, std::memory_order_relaxed);
        return p.stop.load(std::memory_order_relaxed);
    };
    for (;;) {
        if (gray.empty()) {
            // The main thread seeds the remembered holders: the set is its own. The deadline is
            // looked at after some scans, so that every step gets on.
            if (worker == 0 && seeding_ == kSeedWalk) {
                work += SeedRemembered(gray, kSharedSeeds);
                continue;
            }
            if (p.stop.load(std::memory_order_relaxed)) break;
            if (p.Take(gray)) continue;
            // Idle until another thread shares work. Only a busy thread shares, one that runs dry
            // looks in the pool before it counts itself idle, and one that joins late has nothing:
            // when every thread in the round is idle, no work is left anywhere.
            p.idle.fetch_add(1, std::memory_order_acq_rel);
            // A helper holds nothing now: it steps out of the round while it waits, so that the
            // step does not wait for it should the system stop running it. Out, it reads only the
            // round's counters (the marking state outlives the helpers), and it must be back in
            // before it takes work.
            if (worker != 0) {
                p.work.fetch_add(work, std::memory_order_relaxed);
                work = 0;
                pool.Leave(worker);
                if (steppedOut) steppedOut(worker);
            }
            bool more = false;
            for (uint32_t spin = 0;; spin++) {
                if (p.packets.load(std::memory_order_acquire) > 0) {
                    if (worker != 0 && !pool.Enter(worker)) {
                        tMarker = nullptr;
                        return;  // the round is over: nothing of it may be touched
                    }
                    p.idle.fetch_sub(1, std::memory_order_acq_rel);
                    if (p.Take(gray)) {
                        more = true;
                        break;
                    }
                    p.idle.fetch_add(1, std::memory_order_acq_rel);
                    if (worker != 0) pool.Leave(worker);
                    continue;
                }
                const int32_t idle = p.idle.load(std::memory_order_acquire);
                if (idle == p.joined.load(std::memory_order_acquire) || p.stop.load(std::memory_order_relaxed)) break;
                if (spin < 256)
                    SpinPause();
                else
                    std::this_thread::yield();
            }
            if (!more) {
                if (worker != 0) {
                    tMarker = nullptr;
                    return;
                }
                break;
            }
            continue;
        }
        PrefetchGray(gray, bits, p.capacity);
        GrayEntry entry = gray.back();
        gray.pop_back();
        const uint64_t visits = m.visits;
        ScanOnWorker(m, entry);
        const auto done = 1 + static_cast<int64_t>(m.visits - visits);
        work += done;
        sinceLook += done;
        // Every few scans, and right after a big one (an object of many references).
        if (++scanned % kReadsPerLook == 0 || sinceLook >= kWorkPerLook) {
            sinceLook = 0;
            if (p.packets.load(std::memory_order_relaxed) < threads) {
                // Remembered holders go straight to the pool while it runs low, and other work
                // when none are left.
                if (worker == 0 && seeding_ == kSeedWalk) {
                    for (int32_t n = 0; n < threads && seeding_ == kSeedWalk &&
                                        p.packets.load(std::memory_order_relaxed) < threads;
                         n++) {
                        std::vector<GrayEntry> packet = p.NewPacket();
                        work += SeedRemembered(packet, kSharedSeeds);
                        if (!packet.empty()) p.Publish(std::move(packet));
                    }
                } else if (gray.size() >= kShareFrom) {
                    p.Share(gray);
                }
            }
            if (outOfTime()) break;
        }
    }
    p.work.fetch_add(work, std::memory_order_relaxed);
    tMarker = nullptr;
}

GCWorkers& GCHeap::Workers() {
    if (!workers) workers = std::make_unique<GCWorkers>(GCDefaultHelperCount());
    return *workers;
}

void GCHeap::SetWorkerHelpers(int helpers) {
    // The helpers' marks so far are kept. The marking state refers to the pool it was made for,
    // whose helpers may read it until they are gone.
    MergeHelperMarks(INT64_MAX);
    workers = std::make_unique<GCWorkers>(helpers);
    parallel_.reset();
    parallelMark_ = false;
}

std::vector<GCWorkerTally>& GCHeap::ResetTallies(int count) {
    workerTallies_.resize(static_cast<size_t>(count));
    for (GCWorkerTally& tally : workerTallies_) tally.Reset();
    return workerTallies_;
}

bool GCHeap::SweepParallel(int32_t generation, int64_t deadline) {
    // The range is cut into chunks of whole bitmap words, taken in order by whichever thread is
    // free. A thread takes no new chunk once the deadline has passed, so the chunks taken are the
    // first ones and the sweep goes on after them at the next step.
    // A thread may sweep a chunk past the deadline: chunks are small, so that it is not by much.
    constexpr int32_t kChunkSlots = 1024;
    GCWorkers& pool = Workers();
    const int32_t from = sweepCursor, to = sweepHigh;
    const int32_t firstBase = from / kChunkSlots * kChunkSlots;
    const int32_t chunks = (to - firstBase + kChunkSlots - 1) / kChunkSlots;
    std::vector<GCWorkerTally>& tallies = ResetTallies(pool.Count());
    std::atomic<int32_t> nextChunk{0};
    const uint16_t plainObject = VXObjectBase::StaticTypeId();
    const uint16_t plainString = VXString::StaticTypeId();
    const uint32_t* bitmap = &markBitmap[0];
    TracedGCBase** table = objects.data();
    uint8_t* generationOf = slotGenerations.data();

    // Past a length, the list is left alone: new objects find the other slots by the search, and
    // a step does not grow the list (fresh pages) by the hundreds of thousands a big heap frees.
    const bool noteFreed = noteFreedIndices_;
    const bool listFreed = noteFreed && freeIndices.size() < kMaxSweepListed;

    // A dead object a helper may free: a plain script object or string in no remembered set, with
    // no root and no weak reference. Its destructor frees only memory of its own, and the slot it
    // empties is no other thread's.
    auto sweepChunk = [&](int32_t chunk, GCWorkerTally& tally) {
        const int32_t begin = std::max(from, firstBase + chunk * kChunkSlots);
        const int32_t end = std::min(to, firstBase + (chunk + 1) * kChunkSlots);
        if (listFreed) tally.chunkStarts.emplace_back(chunk, static_cast<int32_t>(tally.freedSlots.size()));
        for (int32_t w = begin / 32; w * 32 < end; w++) {
            const uint32_t range = WordBits(w, begin, end);
            const uint32_t word = bitmap[w];
            tally.seen += std::popcount(word & range);
            uint32_t unmarked = ~word & range;
            if (!unmarked) continue;
            if ((w + 1) * 32 < end)
                PrefetchDead(table, generationOf, generation, (w + 1) * 32,
                             ~bitmap[w + 1] & WordBits(w + 1, begin, end));
            while (unmarked) {
                const int32_t bit = std::countr_zero(unmarked);
                unmarked &= unmarked - 1;
                const int32_t index = w * 32 + bit;
                const uint8_t slotGeneration = generationOf[index];
                if (slotGeneration == kEmptySlot) continue;
                tally.seen++;
                if (slotGeneration > generation) continue;
                TracedGCBase* object = table[index];
                tally.freed++;
                if (listFreed) tally.freedSlots.push_back(index);
                const bool shared = (object->flags & (kFlagRemembered | kFlagRooted)) != 0;
                bool own = false;
                if (!shared && object->kind == kTracedObject && object->typeId == plainObject)
                    own = static_cast<VXObjectBase*>(object)->weakRefCount == 0;
                else if (!shared && object->kind == kTracedString && object->typeId == plainString)
                    own = true;
                if (!own) {
                    tally.mainThread.push_back(object);
                    continue;
                }
                // The slot is emptied here, so the destructor finds nothing to release. Without a
                // weak reference, finalising a plain object frees its weak list, as its destructor
                // does, and calls no "dispose": the search before the sweep kept every object that
                // has one to run.
                table[index] = nullptr;
                generationOf[index] = kEmptySlot;
                object->objectIndex = -1;
                object->generation = 0;
                delete object;
            }
        }
    };
    auto job = [&](int worker) {
        GCWorkerTally& tally = tallies[static_cast<size_t>(worker)];
        // The main thread sweeps at least one chunk, so that every step makes progress.
        bool mustTake = worker == 0;
        for (;;) {
            if (!mustTake && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
            const int32_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) break;
            mustTake = false;
            sweepChunk(chunk, tally);
        }
        // A helper never makes objects: its freed blocks go to the thread that does.
        if (worker != 0) DonateFreeCells();
    };
    pool.RunWithThoseAwake(job);

    GCGeneration& gen = generations[generation];
    const int32_t taken = std::min(nextChunk.load(std::memory_order_relaxed), chunks);
    // The slots the objects finished here empty are listed with the helpers' ones below, so that
    // the list is in slot order, as a sweep on this thread alone leaves it.
    noteFreedIndices_ = false;
    for (GCWorkerTally& tally : tallies) {
        sweepSeen += static_cast<int32_t>(tally.seen);
        gen.freedCount += static_cast<int32_t>(tally.freed);
        liveCount -= static_cast<int32_t>(tally.freed - static_cast<int64_t>(tally.mainThread.size()));
        for (TracedGCBase* object : tally.mainThread) {
            if (object->kind == kTracedObject)
                FreeScriptObject(static_cast<VXObjectBase*>(object));
            else
                delete object;  // its destructor releases the slot
        }
    }
    noteFreedIndices_ = noteFreed;
    if (listFreed) {
        // Chunk by chunk, in the order of the range.
        struct Run {
            const int32_t* first = nullptr;
            const int32_t* last = nullptr;
        };
        std::vector<Run> runs(static_cast<size_t>(taken));
        for (const GCWorkerTally& tally : tallies) {
            const auto count = tally.chunkStarts.size();
            for (size_t i = 0; i < count; i++) {
                const auto [chunk, start] = tally.chunkStarts[i];
                const auto stop = i + 1 < count ? static_cast<size_t>(tally.chunkStarts[i + 1].second)
                                                : tally.freedSlots.size();
                runs[static_cast<size_t>(chunk)] = Run{tally.freedSlots.data() + start, tally.freedSlots.data() + stop};
            }
        }
        for (const Run& run : runs) freeIndices.insert(freeIndices.end(), run.first, run.last);
    }
    sweepCursor = std::min(to, firstBase + taken * kChunkSlots);
    NoteEmptied(from, sweepCursor);
    if (sweepSeen >= sweepLive) sweepCursor = sweepHigh;
    return sweepCursor >= sweepHigh;
}

bool GCHeap::CompactParallel(int32_t g, int64_t deadline) {
    // The main thread slides the table entries a window at a time and publishes the slots it filled;
    // every thread, the main one too once it is done sliding or far ahead, takes chunks of them and
    // updates their objects: promotion, index, and the generations' ranges, merged after.
    // Promoting a rooted object moves its root-count entry, which is the main thread's to do.
    constexpr int32_t kWindow = 4096;
    constexpr int32_t kMaxSlots = 1 << 20;  // slid in one step at most (and the list's size)
    constexpr int32_t kChunk = 1024;
    constexpr int32_t kBacklog = 8 * kChunk;  // published and not taken: the main thread helps
    GCWorkers& pool = Workers();
    const int32_t limit = compactNext + std::min(compactHigh + 1 - compactNext, kMaxSlots);
    // The list's memory is touched as the slides write it (fresh pages cost a fault each), and kept.
    const auto needed = static_cast<size_t>(limit - compactNext);
    if (movedCapacity_ < needed) {
        movedCapacity_ = std::min<size_t>(kMaxSlots, std::max(needed, movedCapacity_ * 2));
        moved_ = std::make_unique_for_overwrite<int32_t[]>(movedCapacity_);
    }
    const int32_t start = compactNext;
    std::vector<GCWorkerTally>& tallies = ResetTallies(pool.Count());
    std::atomic<int32_t> published{0};
    std::atomic<bool> slid{false};
    std::atomic<int32_t> nextChunk{0};
    TracedGCBase** table = objects.data();
    uint8_t* generationOf = slotGenerations.data();
    const int32_t* slots = moved_.get();

    // Takes the next chunk when it is published in full (or the slide is over): false when there
    // is none now, and `over` when there will be none.
    auto take = [&](int32_t& begin, int32_t& end, bool& over) {
        int32_t chunk = nextChunk.load(std::memory_order_relaxed);
        for (;;) {
            const bool done = slid.load(std::memory_order_acquire);
            const int32_t ready = published.load(std::memory_order_acquire);
            begin = chunk * kChunk;
            end = std::min(begin + kChunk, ready);
            over = done && begin >= ready;
            if (begin >= ready || (!done && end - begin < kChunk)) return false;
            if (nextChunk.compare_exchange_weak(chunk, chunk + 1, std::memory_order_relaxed)) return true;
        }
    };
    auto update = [&](int32_t begin, int32_t end, GCWorkerTally& tally) {
        constexpr int32_t kLookahead = 16;
        for (int32_t i = begin; i < end; i++) {
            if (i + kLookahead < end) __builtin_prefetch(table[slots[i + kLookahead]], 1);
            const int32_t slot = slots[i];
            TracedGCBase* object = table[slot];
            object->objectIndex = slot;
            if (object->generation < g - 1) {
                if (object->flags & kFlagRooted) {
                    tally.mainThread.push_back(object);
                    continue;
                }
                object->generation++;
                generationOf[slot] = object->generation;
            }
            const int32_t generation = object->generation;
            tally.low[generation] = std::min(tally.low[generation], slot);
            tally.high[generation] = std::max(tally.high[generation], slot);
        }
    };
    auto job = [&](int worker) {
        // A helper that steps out must not read the captures once back: the pool is kept here.
        GCWorkers& team = pool;
        void (*const steppedOut)(int) = helperSteppedOut;
        GCWorkerTally& tally = tallies[static_cast<size_t>(worker)];
        int32_t begin, end;
        bool over;
        if (worker == 0) {
            int32_t count = 0;
            bool first = true;
            while (compactNext < limit) {
                if (count - nextChunk.load(std::memory_order_relaxed) * kChunk > kBacklog) {
                    if (take(begin, end, over)) update(begin, end, tally);
                    continue;
                }
                if (!first && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
                first = false;
                count = SlideTable(std::min(limit, compactNext + kWindow), count);
                published.store(count, std::memory_order_release);
            }
            slid.store(true, std::memory_order_release);
        }
        for (int spins = 0;;) {
            if (take(begin, end, over)) {
                update(begin, end, tally);
                spins = 0;
                continue;
            }
            if (over) break;
            if (++spins <= 64) continue;
            if (worker == 0) {
                std::this_thread::yield();
                continue;
            }
            // As a marking helper does: nothing in hand, it steps out while it gives way.
            team.Leave(worker);
            if (steppedOut) steppedOut(worker);
            std::this_thread::yield();
            if (!team.Enter(worker)) return;  // the round is over: nothing of it may be touched
        }
    };
    pool.RunWithThoseAwake(job);
    NoteEmptied(start, compactNext);

    for (GCWorkerTally& tally : tallies) {
        for (int32_t i = 0; i < kGenerationCount; i++) {
            if (tally.low[i] > tally.high[i]) continue;
            generations[i].NoteIndex(tally.low[i]);
            generations[i].NoteIndex(tally.high[i]);
        }
        for (TracedGCBase* object : tally.mainThread) {
            SetGeneration(object, static_cast<uint8_t>(object->generation + 1));
            generations[object->generation].NoteIndex(object->objectIndex);
        }
    }
    if (compactNext <= compactHigh) return false;
    EndCompact();
    return true;
}

}  // namespace tw
