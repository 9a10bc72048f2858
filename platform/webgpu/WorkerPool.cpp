#include "WorkerPool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace tw::gpu {

namespace {

// Sleeps while *word holds `expected` (a wake-up may also be spurious); Wake wakes up to `count`
// sleepers. The futex is used directly: its wake never waits for an earlier sleeper to have run.
void Wait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void Wake(std::atomic<uint32_t>& word, uint32_t count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
            int(std::min<uint32_t>(count, INT32_MAX)), nullptr, nullptr, 0);
}

// seats_: generation in the high half, then the workers the batch may still take (0 once it is
// closed), then those inside it.
constexpr uint64_t Seats(uint32_t generation, uint32_t open, uint32_t joined) {
    return uint64_t(generation) << 32 | uint64_t(open & 0xFFFF) << 16 | (joined & 0xFFFF);
}
constexpr uint32_t SeatGeneration(uint64_t s) { return uint32_t(s >> 32); }
constexpr uint32_t SeatsOpen(uint64_t s) { return uint32_t(s >> 16) & 0xFFFF; }
constexpr uint32_t SeatsTaken(uint64_t s) { return uint32_t(s) & 0xFFFF; }

}  // namespace

void WorkerPool::run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job) {
    if (threads <= 1 || count <= 1) {
        for (uint32_t i = 0; i < count; ++i) job(i);
        return;
    }
    // Workers only ever grow: a frame that wants fewer threads leaves the rest asleep instead of
    // ending them and starting them again for the next.
    while (workers_.size() + 1 < threads) workers_.emplace_back([this] { loop(); });
    const uint32_t allowed = std::min(threads, count) - 1;
    job_ = &job;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    const uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    // The batch is described before it opens: a worker that joins it sees all of it.
    seats_.store(Seats(generation, allowed, 0), std::memory_order_release);
    generation_.store(generation, std::memory_order_release);
    // Waking more workers than the batch may take only costs their wake-ups.
    Wake(generation_, allowed);
    work(job);
    // Every job is taken. Closing the batch turns away the workers still on their way; those
    // inside it are waited for.
    uint64_t seats = seats_.load(std::memory_order_relaxed);
    while (!seats_.compare_exchange_weak(seats, Seats(generation, 0, SeatsTaken(seats)), std::memory_order_acq_rel)) {
    }
    if (SeatsTaken(seats) == 0) return;
    while (finished_.load(std::memory_order_acquire) == 0) Wait(finished_, 0);
}

void WorkerPool::work(const std::function<void(uint32_t)>& job) {
    for (;;) {
        uint32_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) return;
        job(i);
    }
}

void WorkerPool::loop() {
    uint32_t seen = 0;
    for (;;) {
        const uint32_t generation = generation_.load(std::memory_order_acquire);
        if (quit_.load(std::memory_order_acquire)) return;
        if (generation == seen) {
            Wait(generation_, seen);
            continue;
        }
        seen = generation;
        // Join the batch woken for while it is open and has a seat left; a later batch is joined
        // on the next turn, an earlier one is gone.
        uint64_t seats = seats_.load(std::memory_order_acquire);
        bool joined = false;
        while (SeatGeneration(seats) == generation && SeatsTaken(seats) < SeatsOpen(seats)) {
            if (seats_.compare_exchange_weak(seats, seats + 1, std::memory_order_acq_rel)) {
                joined = true;
                break;
            }
        }
        if (!joined) continue;
        work(*job_);
        const uint64_t left = seats_.fetch_sub(1, std::memory_order_acq_rel);
        // The last one out of a closed batch lets the caller go on.
        if (SeatsTaken(left) == 1 && SeatsOpen(left) == 0) {
            finished_.store(1, std::memory_order_release);
            Wake(finished_, 1);
        }
    }
}

void WorkerPool::stop() {
    quit_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    Wake(generation_, UINT32_MAX);
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

WorkerPool& pool() {
    static WorkerPool workers;
    return workers;
}

std::mutex& passLock() {
    static std::mutex lock;
    return lock;
}

uint32_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return uint32_t(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

uint32_t threadsForWork(uint32_t limit, uint64_t work, uint64_t perThread) {
    if (limit <= 1 || perThread == 0) return std::max(1u, limit);
    const uint64_t more = work / perThread;  // threads beyond the caller's
    return more >= limit - 1 ? limit : uint32_t(more) + 1;
}

}  // namespace tw::gpu
