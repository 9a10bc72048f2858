// The worker threads that shade, bin and rasterise a pass.
#pragma once

#include <atomic>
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
    // worker never holds the caller up. Workers are kept between batches of fewer threads. One
    // caller at a time (passLock).
    void run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job);

private:
    void work(const std::function<void(uint32_t)>& job);
    void loop();
    void stop();

    std::vector<std::thread> workers_;
    // Bumped by each batch and by stop; workers sleep on it. Waking them never waits for a worker
    // woken earlier to have run, as a condition variable's signal can.
    std::atomic<uint32_t> generation_{0};
    // The batch's generation, the workers it may still take and those inside it, in one word so
    // that joining is one compare-and-swap: a worker joins only the batch it woke for, and only
    // while the batch is open.
    std::atomic<uint64_t> seats_{0};
    // Set by the last worker to leave a closed batch; the caller sleeps on it.
    std::atomic<uint32_t> finished_{0};
    const std::function<void(uint32_t)>* job_ = nullptr;  // read by a worker only once it has joined
    uint32_t count_ = 0;
    std::atomic<uint32_t> next_{0};
    std::atomic<bool> quit_{false};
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
