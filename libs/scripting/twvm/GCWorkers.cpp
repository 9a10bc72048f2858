#include "twvm/GCWorkers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <vector>

namespace tw {

namespace {
// A round's number goes up by two; its low bit says whether the round waits for every helper.
constexpr uint32_t kEveryHelper = 1;
// The round's state: the helpers in the job, and whether helpers that wake may still join.
constexpr uint32_t kOpen = 1u << 30;
}  // namespace

// Helpers wait on the round number and the caller on the state, through atomic waits (futexes):
// a round's hand-over takes no lock. (A condition variable's broadcast was seen to hang.)
struct GCWorkers::Shared {
    std::vector<std::thread> threads;
    std::atomic<uint32_t> round{0};
    std::atomic<uint32_t> state{0};
    std::atomic<bool> stop{false};
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;

    void Main(int worker) {
        uint32_t seen = 0;
        for (;;) {
            uint32_t now = round.load(std::memory_order_acquire);
            while (now == seen && !stop.load(std::memory_order_acquire)) {
                round.wait(seen, std::memory_order_acquire);
                now = round.load(std::memory_order_acquire);
            }
            if (stop.load(std::memory_order_acquire)) return;
            seen = now;
            // The first helper awake wakes the others: waking a thread costs the waker a system
            // call, which the caller pays only once.
            round.notify_all();
            if (!(now & kEveryHelper)) {
                // Joins unless the caller has closed the round; a closed one is over for this helper.
                uint32_t s = state.load(std::memory_order_acquire);
                do {
                    if (!(s & kOpen)) break;
                } while (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel));
                if (!(s & kOpen)) continue;
            }
            job(context, worker);
            // The round it ran (it may have woken for an earlier one): no other starts before it leaves.
            seen = round.load(std::memory_order_relaxed);
            if (state.fetch_sub(1, std::memory_order_acq_rel) == 1) state.notify_all();
        }
    }
};

GCWorkers::GCWorkers(int helpers) : helpers_(std::max(0, helpers)) {}

GCWorkers::~GCWorkers() {
    if (!shared_) return;
    shared_->stop.store(true, std::memory_order_release);
    shared_->round.fetch_add(2, std::memory_order_release);
    shared_->round.notify_all();
    for (std::thread& t : shared_->threads) t.join();
    delete shared_;
}

void GCWorkers::Run(void (*job)(void*, int), void* context) { RunRound(job, context, true); }

void GCWorkers::RunWithThoseAwake(void (*job)(void*, int), void* context) { RunRound(job, context, false); }

void GCWorkers::RunRound(void (*job)(void*, int), void* context, bool everyHelper) {
    if (helpers_ == 0) {
        job(context, 0);
        return;
    }
    if (!shared_) {
        shared_ = new Shared;
        for (int i = 1; i <= helpers_; i++) {
            shared_->threads.emplace_back([s = shared_, i] { s->Main(i); });
            pthread_setname_np(shared_->threads.back().native_handle(), "GC Worker");
        }
    }
    // No helper is in a job now: the last round's have all left it.
    shared_->job = job;
    shared_->context = context;
    shared_->state.store(everyHelper ? static_cast<uint32_t>(helpers_) : kOpen, std::memory_order_release);
    const uint32_t next = ((shared_->round.load(std::memory_order_relaxed) | kEveryHelper) + 1) | (everyHelper ? kEveryHelper : 0);
    shared_->round.store(next, std::memory_order_release);
    shared_->round.notify_one();
    job(context, 0);
    // Helpers not awake yet skip the round, unless every one must run it.
    uint32_t s = everyHelper ? shared_->state.load(std::memory_order_acquire)
                             : shared_->state.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
    // Helpers in the job leave it soon after the caller: it spins a while rather than sleep, as
    // being woken would cost it more than the wait.
    for (int spin = 0; s != 0 && spin < 4096; spin++) {
        SpinPause();
        s = shared_->state.load(std::memory_order_acquire);
    }
    while (s != 0) {
        shared_->state.wait(s, std::memory_order_acquire);
        s = shared_->state.load(std::memory_order_acquire);
    }
}

int GCDefaultHelperCount() {
    if (const char* set = std::getenv("KORVEL_GC_WORKERS"); set && *set) return std::clamp(std::atoi(set), 0, 15);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, 3);
}

}  // namespace tw
