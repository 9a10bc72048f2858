// The worker threads that shade, bin and rasterise a pass.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::gpu {

class WorkerPool {
public:
    ~WorkerPool() { stop(); }

    // Runs job(i) for i in [0, count) on up to `threads` threads (the caller included). Returns
    // once every job has run; workers that had not woken by then skip the batch, so a descheduled
    // worker never holds the caller up.
    void run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job);

private:
    void work(const std::function<void(uint32_t)>& job);
    void loop();
    void stop();

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> workers_;
    const std::function<void(uint32_t)>* job_ = nullptr;  // null between batches
    std::atomic<uint32_t> next_{0};
    uint32_t count_ = 0;
    uint32_t joined_ = 0;  // workers inside the current batch
    uint64_t generation_ = 0;
    bool quit_ = false;
};

WorkerPool& pool();
std::mutex& passLock();  // one pass at a time uses the pool

}  // namespace tw::gpu
