// The worker threads that rasterise screen tiles.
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

    // Runs job(i) for i in [0, count) on `threads` threads (the caller included).
    void run(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& job);

private:
    void work(const std::function<void(uint32_t)>& job);
    void loop();
    void stop();

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> workers_;
    const std::function<void(uint32_t)>* job_ = nullptr;
    std::atomic<uint32_t> next_{0};
    uint32_t count_ = 0;
    uint32_t busy_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

WorkerPool& pool();
std::mutex& passLock();  // one pass at a time uses the pool

}  // namespace tw::gpu
