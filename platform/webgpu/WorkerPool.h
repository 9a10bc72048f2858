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
    // worker never holds the caller up. Workers are kept between batches of fewer threads.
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
    uint32_t allowed_ = 0;  // workers the current batch may take
    uint64_t generation_ = 0;
    bool quit_ = false;
};

WorkerPool& pool();
std::mutex& passLock();  // one pass at a time uses the pool

// The cores the calling thread may run on (its affinity mask, as taskset or a container sets
// it), else the machine's.
uint32_t availableCores();

// The threads a batch takes when one thread is worth `perThread` units of its `work`: a small
// frame costs less on one thread than waking the others. At least 1, at most `limit`.
uint32_t threadsForWork(uint32_t limit, uint64_t work, uint64_t perThread);

}  // namespace tw::gpu
