// 10^6 empty jobs pushed from the main thread and run on the worker, against one std::thread
// serving a std::mutex / std::condition_variable queue with the same tasks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "jobs/JobSystem.h"

namespace {

// Both benchmarks reset one shared counter, push heap-allocated tasks from the calling thread,
// then yield in a loop until the counter shows that they have run. An iteration therefore times
// allocation, queueing, execution and the wait together, while starting and stopping the worker
// stay outside the timed loop. Because the counter is global, an iteration must drain completely
// before the next resets it.
constexpr int kJobs = 1'000'000;

std::atomic<int> gDone{0};

void EmptyJob(int&) { gDone.fetch_add(1, std::memory_order_relaxed); }

// The count rises inside the task, so the worker may still be destroying the last one when this
// returns.
void WaitForAll() {
    while (gDone.load(std::memory_order_acquire) < kJobs) std::this_thread::yield();
}

void BM_JobSystem(benchmark::State& state) {
    tw::JobManager jobs;
    jobs.StartThreads();
    for (auto _ : state) {
        gDone = 0;
        for (int i = 0; i < kJobs; ++i) jobs.Push(new tw::TaskFunction<int>(EmptyJob, 0));
        WaitForAll();
    }
    jobs.Shutdown();
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_JobSystem)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

class CondVarQueue {
public:
    CondVarQueue() : thread_([this] { Serve(); }) {}
    ~CondVarQueue() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    void Push(tw::ITaskFunction* task) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            tasks_.push_back(task);
        }
        ready_.notify_one();
    }

private:
    void Serve() {
        for (;;) {
            tw::ITaskFunction* task = nullptr;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                ready_.wait(hold, [this] { return stop_ || !tasks_.empty(); });
                // Reached with an empty queue only after stop_ is set, so tasks still queued at
                // destruction run before the thread exits.
                if (tasks_.empty()) return;
                task = tasks_.front();
                tasks_.pop_front();
            }
            task->Run();
            task->Destroy(true);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<tw::ITaskFunction*> tasks_;
    bool stop_ = false;
    // Declared last because members initialise in order: Serve starts at once and uses the mutex,
    // condition variable, queue and flag above.
    std::thread thread_;
};

void BM_ThreadWithCondVarQueue(benchmark::State& state) {
    CondVarQueue queue;
    for (auto _ : state) {
        gDone = 0;
        for (int i = 0; i < kJobs; ++i) queue.Push(new tw::TaskFunction<int>(EmptyJob, 0));
        WaitForAll();
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_ThreadWithCondVarQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
