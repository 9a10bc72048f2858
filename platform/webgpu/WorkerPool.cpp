#include "WorkerPool.h"

#include <sched.h>

#include <algorithm>

namespace tw::gpu {

void WorkerPool::run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job) {
    if (threads <= 1 || count <= 1) {
        for (uint32_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // Workers only ever grow: a frame that wants fewer threads leaves the rest asleep instead of
    // ending them and starting them again for the next.
    while (workers_.size() + 1 < threads) workers_.emplace_back([this] { loop(); });
    job_ = &job;
    count_ = count;
    next_.store(0);
    joined_ = 0;
    allowed_ = std::min(threads, count) - 1;
    ++generation_;
    hold.unlock();
    // Waking more workers than the batch may take only costs their wake-ups.
    if (allowed_ >= workers_.size())
        wake_.notify_all();
    else
        for (uint32_t i = 0; i < allowed_; ++i) wake_.notify_one();
    work(job);
    // Every job is taken; those still running belong to workers that joined the batch. A worker
    // that wakes from now on finds no job and goes back to sleep.
    hold.lock();
    finished_.wait(hold, [this] { return joined_ == 0; });
    job_ = nullptr;
}

void WorkerPool::work(const std::function<void(uint32_t)>& job) {
    for (;;) {
        uint32_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) return;
        job(i);
    }
}

void WorkerPool::loop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return quit_ || (job_ && generation_ != seen); });
        if (quit_) return;
        seen = generation_;
        // Jobs may all be taken already; joining is still safe, as the caller waits for us.
        if (next_.load(std::memory_order_relaxed) >= count_ || joined_ >= allowed_) continue;
        const std::function<void(uint32_t)>* job = job_;
        ++joined_;
        hold.unlock();
        work(*job);
        hold.lock();
        if (--joined_ == 0) finished_.notify_all();
    }
}

void WorkerPool::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
        wake_.notify_all();
    }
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
