#include "QueueThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "WorkerPool.h"
#include "webgpu/twgpu.h"

namespace tw::gpu {

namespace {

thread_local bool tOnQueueThread = false;

// -1: not chosen by the program (off).
std::atomic<int> gQueueThreadSetting{-1};

}  // namespace

QueueThread::QueueThread() {
    // The pool outlives the queue at exit: the last jobs may still rasterise.
    pool();
}

QueueThread::~QueueThread() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t QueueThread::push(std::function<void()> job) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    done_.wait(hold, [this] { return jobs_.size() < kMaxWaiting; });
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return ++pushed_;
}

void QueueThread::waitFor(uint64_t ticket) {
    if (tOnQueueThread) return;
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return completed_ >= ticket; });
}

bool QueueThread::waitFor(uint64_t ticket, std::chrono::nanoseconds timeout) {
    if (tOnQueueThread) return true;
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, timeout, [&] { return completed_ >= ticket; });
}

bool QueueThread::done(uint64_t ticket) {
    std::lock_guard<std::mutex> hold(lock_);
    return completed_ >= ticket;
}

void QueueThread::waitIdle() {
    if (tOnQueueThread) return;
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return completed_ == pushed_; });
}

bool QueueThread::idle() {
    std::lock_guard<std::mutex> hold(lock_);
    return completed_ == pushed_;
}

uint64_t QueueThread::lastTicket() {
    std::lock_guard<std::mutex> hold(lock_);
    return pushed_;
}

bool QueueThread::onThread() { return tOnQueueThread; }

void QueueThread::loop() {
    tOnQueueThread = true;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Jobs left at exit still run: they hold references that must be dropped.
        wake_.wait(hold, [this] { return quit_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        try {
            job();
        } catch (...) {  // jobs report their own failures; nothing may end this thread
        }
        job = nullptr;  // the references it held go before the queue reads as idle
        hold.lock();
        ++completed_;
        done_.notify_all();
    }
}

QueueThread& queueThread() {
    static QueueThread thread;
    return thread;
}

bool queueThreadEnabled() {
    // The variable, when set, overrides the program: benchmarks and tests compare both ways.
    static const int fromEnvironment = [] {
        const char* env = std::getenv("TWGPU_QUEUE_THREAD");
        if (!env || !*env) return -1;
        return std::strcmp(env, "0") == 0 ? 0 : 1;
    }();
    if (fromEnvironment >= 0) return fromEnvironment == 1;
    return gQueueThreadSetting.load(std::memory_order_relaxed) == 1;
}

}  // namespace tw::gpu

extern "C" WGPUBool twgpuUseQueueThread(WGPUBool use) {
    tw::gpu::gQueueThreadSetting.store(use ? 1 : 0, std::memory_order_relaxed);
    return tw::gpu::queueThreadEnabled();
}
