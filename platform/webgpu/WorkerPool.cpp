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
    busy_ = uint32_t(workers_.size());
    ++generation_;
    wake_.notify_all();
    hold.unlock();
    work(job);
    hold.lock();
    finished_.wait(hold, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::work(const std::function<void(uint32_t)>& job) {
    for (;;) {
        uint32_t i = next_.fetch_add(1);
        if (i >= count_) return;
        job(i);
    }
}

void WorkerPool::loop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        const std::function<void(uint32_t)>* job = job_;
        hold.unlock();
        work(*job);
        hold.lock();
        if (--busy_ == 0) finished_.notify_all();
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
