// The job system: small pieces of work run off the main thread by one worker thread, and
// main-thread work that the core frame drains within a time budget. Work is handed over as task
// objects that report their results by their own means; the job system returns nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/Lock.h"
#include "os/Thread.h"
#include "os/Timer.h"

namespace tw {

// A piece of work. The job system runs it once (or never, at shutdown) and then destroys it.
class ITaskFunction {
public:
    virtual void Run() = 0;
    // Releases what the task holds; with `freeSelf` also the object itself.
    virtual void Destroy(bool freeSelf) = 0;

protected:
    ~ITaskFunction() = default;
};

// A task over a payload record: running calls the function with the payload.
template <typename Payload>
class TaskFunction final : public ITaskFunction {
public:
    using Function = void (*)(Payload&);

    TaskFunction(Function function, Payload payload) : function_(function), payload_(std::move(payload)) {}

    void Run() override {
        if (function_) function_(payload_);
    }
    void Destroy(bool freeSelf) override {
        if (freeSelf) {
            delete this;
        } else {
            payload_ = Payload{};
        }
    }

    Payload& payload() { return payload_; }

private:
    Function function_;
    Payload payload_;
};

// One queued task, owned by its queue until it has run. Jobs live in the ring's slots, so a push
// allocates nothing but the task itself once the ring is large enough.
struct Job {
    int64_t id = 0;
    ITaskFunction* task = nullptr;
    int32_t group = -1;                  // -1 for none
    std::vector<uint32_t> dependencies;  // groups that must be finished before the job runs
};

class JobManager;

// A ring of jobs behind a lock. The worker queue is served by its own thread; the main-thread
// queue (id -1) by RunMainThreadJobs. A worker's thread is started by the first job pushed once
// the queue serves (most runs never push one), and sleeps on the queue's wake count while it has
// nothing it can run.
class JobQueue {
public:
    static constexpr int32_t kInitialCapacity = 8;

    JobQueue(JobManager& manager, int32_t queueId, bool hasThread);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void Add(Job&& job);
    // Runs the first job whose dependencies are all finished. True when the caller may go on at
    // once (a job ran, or the queue was empty); false when every queued job waits.
    bool RunOne();
    // Destroys every queued task without running it.
    void DestroyQueued();

    int32_t Count() const { return count_.load(std::memory_order_acquire); }
    int32_t Capacity() const;
    int32_t QueueId() const { return queueId_; }
    OSThread* Thread() { return thread_; }

    // From now on a job pushed starts the thread; one already queued starts it at once.
    void Serve();
    // Stops the thread (a running job finishes first); jobs pushed later wait for the next Serve.
    void StopServing();
    // Starts the thread when the queue serves and it is not running.
    void StartThreadIfServing();
    bool ThreadRunning() const { return threadStarted_.load(std::memory_order_acquire); }

    // The worker's sleep: it reads the count, looks for work, and waits while the count is unchanged.
    // A push, a released group and a stop request each raise the count.
    uint32_t WakeCount() const { return wakeups_.load(std::memory_order_acquire); }
    void WaitForWake(uint32_t seen) const { wakeups_.wait(seen, std::memory_order_acquire); }
    void Wake();

private:
    JobManager& manager_;
    OSThread* thread_ = nullptr;  // null for the main-thread queue
    std::mutex startLock_;        // serving_ and the thread's start
    bool serving_ = false;
    std::atomic<bool> threadStarted_{false};
    std::atomic<uint32_t> wakeups_{0};
    std::vector<Job> ring_;
    int32_t head_ = 0;
    int32_t tail_ = 0;
    std::atomic<int32_t> count_{0};
    int32_t queueId_;
    mutable CritSection lock_;
};

class JobManager {
public:
    JobManager();
    // Shuts down. The process's own manager is never destroyed.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Lets every queue that has a thread serve: its thread starts with the first job pushed (at
    // once for jobs pushed before, which waited in their queue until then).
    void StartThreads();

    // Queues the task, which the job system now owns. Returns the new job's id, or -1 for a null
    // task. Group -1 means none.
    int64_t Push(ITaskFunction* task, int32_t group = -1, const uint32_t* dependencies = nullptr,
                 int32_t dependencyCount = 0, bool mainThread = false);

    // Runs main-thread jobs until the queue is empty or the budget (microseconds) is spent; at
    // least one job runs when any is queued. Returns the budget left, never below 0.
    int64_t RunMainThreadJobs(int64_t budgetMicroseconds);

    // Stops the worker (a running job finishes first), then destroys every queued task of every
    // queue without running it.
    void Shutdown();

    // Groups: a job is passed over while a group it depends on has pending jobs.
    void OpenGroup(int32_t group);
    bool GroupPending(uint32_t group);
    void ReleaseGroup(int32_t group);

    const std::vector<JobQueue*>& Workers() const { return workers_; }
    JobQueue& MainQueue() { return *mainQueue_; }

private:
    JobQueue* ChooseQueue(bool mainThread);
    int64_t NowMicroseconds() const { return clock_.ElapsedMicroseconds(); }

    HiResTimer clock_;
    std::vector<JobQueue*> workers_;
    JobQueue* mainQueue_ = nullptr;
    std::unordered_map<int32_t, int32_t> groups_;  // group -> pending jobs
    CritSection groupLock_;
};

// Creates the process's job manager and lets its worker serve (the thread starts with the first
// job); a second call lets a worker that Shutdown stopped serve again.
void StartJobSystem();
// The process's job manager; null before StartJobSystem.
JobManager* GetJobManager();

}  // namespace tw
