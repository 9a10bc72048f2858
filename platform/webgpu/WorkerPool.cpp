#include "WorkerPool.h"

namespace tw::gpu {

void WorkerPool::run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job) {
    if (threads <= 1 || count <= 1) {
        for (uint32_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (workers_.size() != threads - 1) {
        hold.unlock();
        stop();
        hold.lock();
        quit_ = false;
        for (uint32_t i = 0; i + 1 < threads; ++i) workers_.emplace_back([this] { loop(); });
    }
    job_ = &job;
    count_ = count;
    next_.store(0);
    joined_ = 0;
    ++generation_;
    hold.unlock();
    // Waking more workers than there are jobs beyond the caller's first only costs their wake-ups.
    if (count - 1 >= workers_.size())
        wake_.notify_all();
    else
        for (uint32_t i = 0; i + 1 < count; ++i) wake_.notify_one();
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
        if (next_.load(std::memory_order_relaxed) >= count_) continue;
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

}  // namespace tw::gpu
