#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "os/Lock.h"

namespace tw {

using ThreadFunction = int64_t (*)(void*);

// Priority kinds of OSThread::Start. Other values leave the priority as inherited.
constexpr int kThreadPriorityBelowNormal = 0;
constexpr int kThreadPriorityNormal = 1;
constexpr int kThreadPriorityHighest = 2;

// One thread and what its owner needs to steer it. The owner writes the record
// before Start; the thread writes only `running` and `exitCode`. The stop flag is
// set by the owner under `lock` and polled by the thread.
struct OSThread {
    pthread_t handle{};
    bool joinable = false;  // a thread was started and not yet joined
    uint32_t error = 0;     // the system error when Start failed
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};  // from Start until the function returns
    bool passRecord = false;           // the function receives this record, not `argument`
    void* argument = nullptr;
    ThreadFunction function = nullptr;
    int priorityKind = kThreadPriorityNormal;
    char name[16] = {};    // as the system shows it (at most 15 characters)
    int64_t exitCode = 0;  // the function's result, once `running` is clear
    CritSection lock;

    OSThread();
    // Asks a running thread to stop and waits for it.
    ~OSThread();
    OSThread(const OSThread&) = delete;
    OSThread& operator=(const OSThread&) = delete;

    // Starts `function` on a new thread. False, with `error` set, when the system
    // refuses the thread or a thread started earlier has not been joined. A priority
    // the system does not allow (raising it needs privileges) is silently skipped.
    bool Start(ThreadFunction function, void* argument, const char* name, int priorityKind);

    void RequestStop();
    bool StopRequested() const { return stop.load(std::memory_order_acquire); }

    // Waits for the thread to end; nothing when none was started.
    void Join();

    static void* StartRoutine(void* record);
};

// Lets a long computation off the game's threads share its core: Poll, called every few tens of
// microseconds of work, gives the core to any thread queued for it once the caller has run for the
// interval since it last did. A game thread queued behind the computation then waits a fraction of a
// millisecond instead of the scheduler's tick (4 ms and more), whatever the computation's priority.
class CorePacer {
public:
    explicit CorePacer(int64_t intervalMicroseconds);
    void Poll();
    // Poll of the pacer `pacer` points to, for callbacks that take a function and a pointer.
    static void PollThunk(void* pacer) { static_cast<CorePacer*>(pacer)->Poll(); }
    // Times Poll gave the core away.
    int32_t yields = 0;

private:
    int64_t interval_;
    int64_t last_;
};

}  // namespace tw
