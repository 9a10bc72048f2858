#include "jobs/JobSystem.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tw {

namespace {

// Ids count pushes across every queue of the process.
std::atomic<int64_t> gNextJobId{0};

JobManager* gJobManager = nullptr;

// More workers than this are sampled at random when choosing a queue.
constexpr size_t kMaxQueueCandidates = 8;

void FreeJob(Job& job) {
    if (job.task) job.task->Destroy(true);
    job = Job{};
}

int64_t WorkerThreadMain(void* record) {
    auto* thread = static_cast<OSThread*>(record);
    auto* queue = static_cast<JobQueue*>(thread->argument);
    for (;;) {
        // Read before looking for work: a push, a released group or a stop after this changes it,
        // so the wait below returns at once instead of missing the wake.
        const uint32_t seen = queue->WakeCount();
        if (thread->StopRequested()) return 0;
        if (queue->Count() > 0 && queue->RunOne()) {
            // RunOne also answers true for a queue emptied by another caller: only sleep when idle.
            continue;
        }
        // Empty, or every queued job waits for a group.
        queue->WaitForWake(seen);
    }
}

}  // namespace

// ---- queues ----

JobQueue::JobQueue(JobManager& manager, int32_t queueId, bool hasThread)
    : manager_(manager), ring_(kInitialCapacity), queueId_(queueId) {
    lock_.Create("JobWorker");
    if (hasThread) thread_ = new OSThread;
}

JobQueue::~JobQueue() {
    if (thread_) {
        StopServing();
        delete thread_;
    }
    DestroyQueued();
}

void JobQueue::Wake() {
    wakeups_.fetch_add(1, std::memory_order_release);
    wakeups_.notify_all();
}

void JobQueue::Serve() {
    if (!thread_) return;
    {
        std::lock_guard<std::mutex> hold(startLock_);
        serving_ = true;
    }
    if (Count() > 0) StartThreadIfServing();
}

void JobQueue::StartThreadIfServing() {
    if (!thread_ || threadStarted_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(startLock_);
    if (!serving_ || thread_->joinable) return;
    thread_->passRecord = true;
    thread_->stop.store(false, std::memory_order_release);  // a queue shut down may serve again
    // A refused thread keeps its error in the record; its jobs wait until shutdown.
    if (thread_->Start(WorkerThreadMain, this, "Job Worker Thread", kThreadPriorityNormal))
        threadStarted_.store(true, std::memory_order_release);
}

void JobQueue::StopServing() {
    if (!thread_) return;
    {
        std::lock_guard<std::mutex> hold(startLock_);
        serving_ = false;
    }
    // Not under the start lock: the running job may push, and its push must not wait for this.
    thread_->RequestStop();
    Wake();
    thread_->Join();
    threadStarted_.store(false, std::memory_order_release);
}

int32_t JobQueue::Capacity() const {
    CritSectionGuard hold(lock_);
    return static_cast<int32_t>(ring_.size());
}

void JobQueue::Add(Job&& job) {
    CritSectionGuard hold(lock_);
    const int32_t capacity = static_cast<int32_t>(ring_.size());
    if (count_.load(std::memory_order_relaxed) >= capacity - 1) {
        const int32_t grown = capacity == 0 ? 2 : capacity * 2;
        ring_.resize(static_cast<size_t>(grown));
        // A run that wraps continues past the old end, so the occupied slots stay in order.
        if (tail_ < head_) {
            for (int32_t i = 0; i < tail_; ++i) {
                ring_[static_cast<size_t>(capacity + i)] = std::move(ring_[static_cast<size_t>(i)]);
                ring_[static_cast<size_t>(i)] = Job{};
            }
            tail_ += capacity;
        }
    }
    ring_[static_cast<size_t>(tail_)] = std::move(job);
    tail_ = (tail_ + 1) % static_cast<int32_t>(ring_.size());
    count_.fetch_add(1, std::memory_order_release);
    // No system call unless the worker sleeps.
    if (thread_) Wake();
}

bool JobQueue::RunOne() {
    if (Count() == 0) return true;
    Job job;
    {
        CritSectionGuard hold(lock_);
        const int32_t capacity = static_cast<int32_t>(ring_.size());
        const int32_t queued = count_.load(std::memory_order_relaxed);
        if (queued == 0) return true;
        int32_t found = -1;
        for (int32_t n = 0; n < queued && found < 0; ++n) {
            const int32_t slot = (head_ + n) % capacity;
            const Job& candidate = ring_[static_cast<size_t>(slot)];
            bool waits = false;
            for (uint32_t group : candidate.dependencies) {
                if (manager_.GroupPending(group)) {
                    waits = true;
                    break;
                }
            }
            if (!waits) found = slot;
        }
        if (found < 0) return false;
        job = std::move(ring_[static_cast<size_t>(found)]);
        if (found != head_) ring_[static_cast<size_t>(found)] = std::move(ring_[static_cast<size_t>(head_)]);
        ring_[static_cast<size_t>(head_)] = Job{};
        head_ = (head_ + 1) % capacity;
        count_.fetch_sub(1, std::memory_order_release);
    }
    job.task->Run();
    if (job.group >= 0) manager_.ReleaseGroup(job.group);
    FreeJob(job);
    return true;
}

void JobQueue::DestroyQueued() {
    CritSectionGuard hold(lock_);
    const int32_t capacity = static_cast<int32_t>(ring_.size());
    const int32_t queued = count_.load(std::memory_order_relaxed);
    for (int32_t n = 0; n < queued; ++n) {
        const size_t slot = static_cast<size_t>((head_ + n) % capacity);
        FreeJob(ring_[slot]);
    }
    head_ = 0;
    tail_ = 0;
    count_.store(0, std::memory_order_release);
}

// ---- the manager ----

JobManager::JobManager() {
    clock_.Start();
    groupLock_.Create("JobManager");
    workers_.push_back(new JobQueue(*this, 0, true));
    mainQueue_ = new JobQueue(*this, -1, false);
}

JobManager::~JobManager() {
    Shutdown();
    for (JobQueue* queue : workers_) delete queue;
    delete mainQueue_;
}

void JobManager::StartThreads() {
    for (JobQueue* queue : workers_) queue->Serve();
}

JobQueue* JobManager::ChooseQueue(bool mainThread) {
    if (mainThread || workers_.empty()) return mainQueue_;
    const size_t candidates = std::min(workers_.size(), kMaxQueueCandidates);
    JobQueue* best = nullptr;
    for (size_t i = 0; i < candidates; ++i) {
        JobQueue* queue = workers_.size() > kMaxQueueCandidates
                              ? workers_[static_cast<size_t>(std::rand()) % workers_.size()]
                              : workers_[i];
        if (queue->Count() == 0) return queue;
        if (!best || queue->Count() < best->Count()) best = queue;
    }
    return best;
}

int64_t JobManager::Push(ITaskFunction* task, int32_t group, const uint32_t* dependencies, int32_t dependencyCount,
                         bool mainThread) {
    if (!task) return -1;
    JobQueue* queue = ChooseQueue(mainThread);
    Job job;
    job.id = gNextJobId.fetch_add(1);
    job.task = task;
    if (group >= 0) {
        job.group = group;
        CritSectionGuard hold(groupLock_);
        auto found = groups_.find(group);
        if (found != groups_.end()) ++found->second;
    }
    if (dependencies && dependencyCount > 0) job.dependencies.assign(dependencies, dependencies + dependencyCount);
    const int64_t id = job.id;
    queue->Add(std::move(job));
    queue->StartThreadIfServing();
    return id;
}

int64_t JobManager::RunMainThreadJobs(int64_t budgetMicroseconds) {
    if (mainQueue_->Count() == 0) return std::max<int64_t>(budgetMicroseconds, 0);
    const int64_t now = NowMicroseconds();
    // A budget that would overflow the deadline is as good as unlimited.
    const int64_t deadline = budgetMicroseconds > INT64_MAX - now ? INT64_MAX : now + budgetMicroseconds;
    while (mainQueue_->Count() > 0) {
        mainQueue_->RunOne();
        if (NowMicroseconds() >= deadline) break;
    }
    return std::max<int64_t>(deadline - NowMicroseconds(), 0);
}

void JobManager::Shutdown() {
    for (JobQueue* queue : workers_) {
        queue->StopServing();
        queue->DestroyQueued();
    }
    mainQueue_->DestroyQueued();
}

void JobManager::OpenGroup(int32_t group) {
    if (group < 0) return;
    CritSectionGuard hold(groupLock_);
    groups_.try_emplace(group, 0);
}

bool JobManager::GroupPending(uint32_t group) {
    if (group > static_cast<uint32_t>(INT32_MAX)) return false;
    CritSectionGuard hold(groupLock_);
    return groups_.count(static_cast<int32_t>(group)) != 0;
}

void JobManager::ReleaseGroup(int32_t group) {
    {
        CritSectionGuard hold(groupLock_);
        auto found = groups_.find(group);
        if (found == groups_.end()) return;
        if (--found->second > 0) return;
        groups_.erase(found);
    }
    // A worker may be asleep on jobs that waited for this group.
    for (JobQueue* queue : workers_) queue->Wake();
}

void StartJobSystem() {
    // Kept for the whole process. A second start only lets a worker that was shut down serve again.
    if (!gJobManager) gJobManager = new JobManager;
    gJobManager->StartThreads();
}

JobManager* GetJobManager() { return gJobManager; }

}  // namespace tw
