#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "jobs/JobSystem.h"

namespace tw {
namespace {

// Counts the tasks run and destroyed, and appends each run's tag to a list that only one
// thread writes at a time (the worker, or the main thread for main-thread jobs).
struct Journal {
    std::vector<int> order;
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
};

class RecordingTask final : public ITaskFunction {
public:
    RecordingTask(Journal& journal, int tag) : journal_(journal), tag_(tag) {}
    void Run() override {
        journal_.order.push_back(tag_);
        journal_.runs.fetch_add(1);
    }
    void Destroy(bool freeSelf) override {
        journal_.destroyed.fetch_add(1);
        if (freeSelf) delete this;
    }

private:
    Journal& journal_;
    int tag_;
};

void WaitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(done());
}

TEST(JobSystem, WithOneWorkerEveryPushRunsThereInPushOrder) {
    JobManager jobs;
    Journal journal;
    ASSERT_EQ(jobs.Workers().size(), 1u);
    for (int i = 0; i < 20; ++i) jobs.Push(new RecordingTask(journal, i));
    EXPECT_EQ(jobs.Workers()[0]->Count(), 20);
    EXPECT_EQ(jobs.MainQueue().Count(), 0);

    jobs.StartThreads();
    WaitFor([&] { return journal.runs.load() == 20; });
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(journal.order, expected);
    EXPECT_EQ(journal.destroyed.load(), 20);
}

TEST(JobSystem, EighthPushGrowsTheRingAndAWrappedRunKeepsItsOrder) {
    JobManager jobs;
    Journal journal;
    JobQueue& queue = jobs.MainQueue();
    int next = 0;
    for (; next < 7; ++next) jobs.Push(new RecordingTask(journal, next), -1, nullptr, 0, true);
    EXPECT_EQ(queue.Capacity(), 8);
    jobs.Push(new RecordingTask(journal, next++), -1, nullptr, 0, true);
    EXPECT_EQ(queue.Capacity(), 16);

    // Run ten and queue fourteen more: the run wraps past the end of 16 slots, then grows again
    // while wrapped.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.RunOne());
    for (int i = 0; i < 10; ++i) jobs.Push(new RecordingTask(journal, next++), -1, nullptr, 0, true);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.RunOne());
    for (int i = 0; i < 14; ++i) jobs.Push(new RecordingTask(journal, next++), -1, nullptr, 0, true);
    EXPECT_EQ(queue.Capacity(), 32);
    while (queue.Count() > 0) ASSERT_TRUE(queue.RunOne());

    std::vector<int> expected;
    for (int i = 0; i < next; ++i) expected.push_back(i);
    EXPECT_EQ(journal.order, expected);
}

TEST(JobSystem, IdsOfConsecutivePushesAreConsecutiveAcrossBothQueues) {
    JobManager jobs;
    Journal journal;
    const int64_t first = jobs.Push(new RecordingTask(journal, 0), -1, nullptr, 0, true);
    EXPECT_EQ(jobs.Push(new RecordingTask(journal, 1)), first + 1);
    EXPECT_EQ(jobs.Push(new RecordingTask(journal, 2), -1, nullptr, 0, true), first + 2);
    EXPECT_EQ(jobs.Push(nullptr), -1);
    EXPECT_EQ(jobs.Push(new RecordingTask(journal, 3)), first + 3);
}

TEST(JobSystem, MainThreadBudgets) {
    JobManager jobs;
    Journal journal;
    EXPECT_EQ(jobs.RunMainThreadJobs(5000), 5000);
    EXPECT_EQ(jobs.RunMainThreadJobs(-7), 0);
    EXPECT_EQ(jobs.RunMainThreadJobs(INT64_MIN), 0);

    for (int i = 0; i < 3; ++i) jobs.Push(new RecordingTask(journal, i), -1, nullptr, 0, true);
    // A spent budget still runs one job.
    EXPECT_EQ(jobs.RunMainThreadJobs(0), 0);
    EXPECT_EQ(journal.runs.load(), 1);
    EXPECT_EQ(jobs.RunMainThreadJobs(-100), 0);
    EXPECT_EQ(journal.runs.load(), 2);

    const int64_t left = jobs.RunMainThreadJobs(INT64_MAX);
    EXPECT_EQ(journal.runs.load(), 3);
    EXPECT_GT(left, 0);
    EXPECT_EQ(journal.order, (std::vector<int>{0, 1, 2}));
}

TEST(JobSystem, ShutdownDestroysQueuedTasksWithoutRunningThem) {
    JobManager jobs;
    Journal journal;
    for (int i = 0; i < 5; ++i) jobs.Push(new RecordingTask(journal, i));
    for (int i = 0; i < 3; ++i) jobs.Push(new RecordingTask(journal, i), -1, nullptr, 0, true);
    jobs.Shutdown();
    EXPECT_EQ(journal.runs.load(), 0);
    EXPECT_EQ(journal.destroyed.load(), 8);
    EXPECT_EQ(jobs.Workers()[0]->Count(), 0);
    EXPECT_EQ(jobs.MainQueue().Count(), 0);
    // The queues take jobs again from their start.
    jobs.Push(new RecordingTask(journal, 9), -1, nullptr, 0, true);
    jobs.RunMainThreadJobs(1000);
    EXPECT_EQ(journal.order, (std::vector<int>{9}));
}

// Blocks on the worker until released.
struct Gate {
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};
};

void PassGate(Gate& gate) {
    gate.started = true;
    while (!gate.released) std::this_thread::sleep_for(std::chrono::microseconds(100));
    gate.finished = true;
}

TEST(JobSystem, ShutdownWaitsForTheRunningJob) {
    JobManager jobs;
    Journal journal;
    Gate gate;
    jobs.StartThreads();
    jobs.Push(new TaskFunction<Gate*>([](Gate*& g) { PassGate(*g); }, &gate));
    jobs.Push(new RecordingTask(journal, 1));
    WaitFor([&] { return gate.started.load(); });

    std::atomic<bool> shutDown{false};
    std::thread stopper([&] {
        jobs.Shutdown();
        shutDown = true;
    });
    WaitFor([&] { return jobs.Workers()[0]->Thread()->StopRequested(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(shutDown.load());
    gate.released = true;
    stopper.join();
    EXPECT_TRUE(gate.finished.load());
    EXPECT_EQ(journal.runs.load(), 0);
    EXPECT_EQ(journal.destroyed.load(), 1);
}

TEST(JobSystem, PushesFromFourThreadsRunOnceEachInTheirThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    JobManager jobs;
    jobs.StartThreads();
    // Only the worker appends, so the per-thread lists need no lock.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> runs{0};
    struct Mark {
        std::vector<int>* list;
        int sequence;
        std::atomic<int>* runs;
    };
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                jobs.Push(new TaskFunction<Mark>(
                    [](Mark& mark) {
                        mark.list->push_back(mark.sequence);
                        mark.runs->fetch_add(1);
                    },
                    Mark{&seen[static_cast<size_t>(t)], i, &runs}));
            }
        });
    }
    for (std::thread& pusher : pushers) pusher.join();
    WaitFor([&] { return runs.load() == kThreads * kPerThread; });
    jobs.Shutdown();
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<int>& list = seen[static_cast<size_t>(t)];
        ASSERT_EQ(list.size(), static_cast<size_t>(kPerThread)) << t;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(list[static_cast<size_t>(i)], i) << t;
    }
}

TEST(JobSystem, AJobWaitsWhileAGroupItDependsOnHasPendingJobs) {
    JobManager jobs;
    Journal journal;
    jobs.OpenGroup(5);
    const uint32_t dependsOn[] = {5};
    jobs.Push(new RecordingTask(journal, 1), -1, dependsOn, 1, true);
    jobs.Push(new RecordingTask(journal, 2), 5, nullptr, 0, true);
    jobs.Push(new RecordingTask(journal, 3), -1, nullptr, 0, true);
    EXPECT_TRUE(jobs.GroupPending(5));
    // The waiting job is passed over; the group's only job finishes it.
    ASSERT_TRUE(jobs.MainQueue().RunOne());
    EXPECT_FALSE(jobs.GroupPending(5));
    jobs.RunMainThreadJobs(INT64_MAX);
    EXPECT_EQ(journal.order, (std::vector<int>{2, 1, 3}));

    // With every queued job waiting, the queue reports that nothing could run.
    jobs.OpenGroup(6);
    const uint32_t dependsOnSix[] = {6};
    jobs.Push(new RecordingTask(journal, 4), -1, dependsOnSix, 1, true);
    EXPECT_FALSE(jobs.MainQueue().RunOne());
}

TEST(JobSystem, TheWorkerThreadStartsWithTheFirstPushedJob) {
    JobManager jobs;
    Journal journal;
    JobQueue& worker = *jobs.Workers()[0];
    jobs.StartThreads();
    EXPECT_FALSE(worker.ThreadRunning());
    // Main-thread jobs leave the worker alone.
    jobs.Push(new RecordingTask(journal, 0), -1, nullptr, 0, true);
    EXPECT_FALSE(worker.ThreadRunning());
    jobs.Push(new RecordingTask(journal, 1));
    EXPECT_TRUE(worker.ThreadRunning());
    WaitFor([&] { return journal.runs.load() == 1; });
    jobs.Shutdown();
    EXPECT_FALSE(worker.ThreadRunning());
    // After a shutdown a push waits for the next start, which then starts the thread at once.
    jobs.Push(new RecordingTask(journal, 2));
    EXPECT_FALSE(worker.ThreadRunning());
    jobs.StartThreads();
    EXPECT_TRUE(worker.ThreadRunning());
    WaitFor([&] { return journal.runs.load() == 2; });
}

TEST(JobSystem, ASleepingWorkerRunsAJobWhoseGroupIsReleasedElsewhere) {
    JobManager jobs;
    Journal journal;
    jobs.StartThreads();
    jobs.OpenGroup(3);
    // The group's job runs on the main thread; the worker's job waits for it.
    jobs.Push(new RecordingTask(journal, 1), 3, nullptr, 0, true);
    const uint32_t dependsOn[] = {3};
    std::atomic<bool> workerRan{false};
    jobs.Push(new TaskFunction<std::atomic<bool>*>([](std::atomic<bool>*& ran) { *ran = true; }, &workerRan), -1,
              dependsOn, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(workerRan.load());
    jobs.RunMainThreadJobs(INT64_MAX);
    WaitFor([&] { return workerRan.load(); });
    jobs.Shutdown();
}

// The voluntary context switches of every thread named as the job worker.
long WorkerSwitches() {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Job Worker Thre") continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            long n = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1) total += n;
        }
    }
    closedir(tasks);
    return total;
}

TEST(JobSystem, AnIdleWorkerSleepsUntilAJobComes) {
    JobManager jobs;
    Journal journal;
    jobs.StartThreads();
    jobs.Push(new RecordingTask(journal, 1));
    WaitFor([&] { return journal.runs.load() == 1; });
    // Gone to sleep once (on a busy machine that can take a while after the job ran).
    WaitFor([&] { return WorkerSwitches() > 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A worker that woke to look for work every few hundred microseconds would switch dozens of
    // times here; a sleeping one not at all.
    const long before = WorkerSwitches();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(WorkerSwitches() - before, 2);
    jobs.Push(new RecordingTask(journal, 2));
    WaitFor([&] { return journal.runs.load() == 2; });
    jobs.Shutdown();
}

TEST(JobSystem, StartJobSystemMakesOneManagerWhoseWorkerRuns) {
    // No manager before the first start: the process's manager lives on once made, so that is
    // seen only in a fresh process.
    test::InFreshProcess([] { return test::Require(GetJobManager() == nullptr, "no manager before the start"); });
    StartJobSystem();
    JobManager* jobs = GetJobManager();
    ASSERT_NE(jobs, nullptr);
    StartJobSystem();
    EXPECT_EQ(GetJobManager(), jobs);
    Journal journal;
    jobs->Push(new RecordingTask(journal, 1));
    WaitFor([&] { return journal.runs.load() == 1; });
    jobs->Shutdown();
    // A new start serves the queue again.
    StartJobSystem();
    jobs->Push(new RecordingTask(journal, 2));
    WaitFor([&] { return journal.runs.load() == 2; });
    jobs->Shutdown();
}

}  // namespace
}  // namespace tw
