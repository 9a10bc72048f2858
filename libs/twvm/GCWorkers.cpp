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
// The round's state: the helpers in it (those that stepped out not counted), whether helpers that
// wake may still join, whether the caller is done (no helper comes back in), and the round's tag.
constexpr uint32_t kCount = 0xFF;
constexpr uint32_t kOpen = 1u << 8;
constexpr uint32_t kEnded = 1u << 9;
constexpr int kTagShift = 10;
constexpr uint32_t TagOf(uint32_t round) { return (round >> 1) & (~0u >> kTagShift); }
}  // namespace

// Helpers wait on the round number and the caller on the state, through atomic waits (futexes):
// a round's hand-over takes no lock. (A condition variable's broadcast was seen to hang.)
struct GCWorkers::Shared {
    // What a helper knows of the round it is in; only its own thread uses it.
    struct alignas(64) Helper {
        uint32_t tag = 0;
        bool in = false;
    };
    std::vector<std::thread> threads;
    std::vector<Helper> helpers;
    std::atomic<uint32_t> round{0};
    std::atomic<uint32_t> state{0};
    std::atomic<bool> stop{false};
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;

    void Main(int worker) {
        Helper& self = helpers[static_cast<size_t>(worker)];
        uint32_t seen = 0;  // the tag of the last round this helper ran or passed
        for (;;) {
            uint32_t now = round.load(std::memory_order_acquire);
            while (TagOf(now) == seen && !stop.load(std::memory_order_acquire)) {
                round.wait(now, std::memory_order_acquire);
                now = round.load(std::memory_order_acquire);
            }
            if (stop.load(std::memory_order_acquire)) return;
            // The first helper awake wakes the others: waking a thread costs the waker a system
            // call, which the caller pays only once.
            round.notify_all();
            // The state is of this round or a later one: a round that waits for every helper cannot
            // end without this one.
            uint32_t s = state.load(std::memory_order_acquire);
            if (!(now & kEveryHelper) || TagOf(now) != s >> kTagShift) {
                // Joins unless the caller has closed the round; a closed one is over for this helper.
                do {
                    if (!(s & kOpen)) break;
                } while (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel));
                if (!(s & kOpen)) {
                    // Passes the round it woke for (the state may be of a later one, which it
                    // must not pass unseen).
                    seen = TagOf(now);
                    continue;
                }
            }
            self.tag = s >> kTagShift;
            self.in = true;
            seen = self.tag;
            job(context, worker);
            if (self.in) Leave(self);
        }
    }

    void Leave(Helper& self) {
        self.in = false;
        const uint32_t before = state.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & kCount) == 1 && (before & kEnded)) state.notify_all();
    }

    bool Enter(Helper& self) {
        uint32_t s = state.load(std::memory_order_acquire);
        do {
            if (s >> kTagShift != self.tag || (s & kEnded)) return false;
        } while (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel));
        self.in = true;
        return true;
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

void GCWorkers::Leave(int worker) {
    if (worker > 0 && shared_) shared_->Leave(shared_->helpers[static_cast<size_t>(worker)]);
}

bool GCWorkers::Enter(int worker) {
    return worker == 0 || !shared_ || shared_->Enter(shared_->helpers[static_cast<size_t>(worker)]);
}

void GCWorkers::RunRound(void (*job)(void*, int), void* context, bool everyHelper) {
    if (helpers_ == 0) {
        job(context, 0);
        return;
    }
    if (!shared_) {
        shared_ = new Shared;
        shared_->helpers.resize(static_cast<size_t>(helpers_) + 1);
        for (int i = 1; i <= helpers_; i++) {
            shared_->threads.emplace_back([s = shared_, i] { s->Main(i); });
            pthread_setname_np(shared_->threads.back().native_handle(), "GC Worker");
        }
    }
    // No helper is in a job now: the last round's have all left it, or stepped out for good.
    shared_->job = job;
    shared_->context = context;
    const uint32_t next = ((shared_->round.load(std::memory_order_relaxed) | kEveryHelper) + 1) | (everyHelper ? kEveryHelper : 0);
    const uint32_t tag = TagOf(next) << kTagShift;
    shared_->state.store(tag | (everyHelper ? static_cast<uint32_t>(helpers_) : kOpen), std::memory_order_release);
    shared_->round.store(next, std::memory_order_release);
    shared_->round.notify_one();
    job(context, 0);
    // Helpers not awake yet skip the round, unless every one must run it; those that stepped out
    // are not waited for, and do not come back in.
    uint32_t s = shared_->state.load(std::memory_order_relaxed);
    while (!shared_->state.compare_exchange_weak(s, (s | kEnded) & ~kOpen, std::memory_order_acq_rel)) {
    }
    s = (s | kEnded) & ~kOpen;
    // Helpers in the job leave it soon after the caller: it spins a while rather than sleep, as
    // being woken would cost it more than the wait.
    for (int spin = 0; (s & kCount) != 0 && spin < 4096; spin++) {
        SpinPause();
        s = shared_->state.load(std::memory_order_acquire);
    }
    while ((s & kCount) != 0) {
        shared_->state.wait(s, std::memory_order_acquire);
        s = shared_->state.load(std::memory_order_acquire);
    }
}

int GCDefaultHelperCount() {
    if (const char* set = std::getenv("KORVEL_GC_WORKERS"); set && *set) return std::clamp(std::atoi(set), 0, 15);
    // None: on a busy machine a step that shares its work waits for helpers the system is slow to
    // run, which made the longest pauses longer than the main thread's alone, and the cores they
    // took are the ones drawing and sound want.
    return 0;
}

}  // namespace tw
