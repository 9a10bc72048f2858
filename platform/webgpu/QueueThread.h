// The device thread: submitted command buffers and the writes queued between them run here, in
// the order they were queued, so wgpuQueueSubmit returns before the drawing ends. Whatever reads
// or frees what the queue may still touch waits for it first (a fence).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tw::gpu {

class QueueThread {
public:
    QueueThread();
    ~QueueThread();
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    // Queues a job behind every job queued before it; returns its ticket (counting from 1).
    uint64_t push(std::function<void()> job);
    // Waits until the job of `ticket` and every job before it have run.
    void waitFor(uint64_t ticket);
    // Waits until every job queued so far has run.
    void waitIdle();
    // Waits until the job of `ticket` and every job before it have run, or until `timeout` has
    // passed; true when they have run.
    bool waitFor(uint64_t ticket, std::chrono::nanoseconds timeout);
    // True when the job of `ticket` and every job before it have run.
    bool done(uint64_t ticket);
    // True when no queued job is waiting or running.
    bool idle();
    // The ticket of the last job queued.
    uint64_t lastTicket();
    // True on the device thread itself.
    static bool onThread();

private:
    void loop();

    std::mutex lock_;
    std::condition_variable wake_, done_;
    static constexpr size_t kMaxWaiting = 256;  // a caller that never waits is held back here
    std::deque<std::function<void()>> jobs_;
    uint64_t pushed_ = 0, completed_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

QueueThread& queueThread();

// Whether submissions run on the device thread (twgpuUseQueueThread, TWGPU_QUEUE_THREAD).
bool queueThreadEnabled();

}  // namespace tw::gpu
