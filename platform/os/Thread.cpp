#include "os/Thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/Timer.h"

namespace tw {

namespace {

// Linux keeps a nice value per thread. Lowering it (raising the priority) needs
// privileges or RLIMIT_NICE; a refusal leaves the thread at the inherited priority.
void ApplyPriority(int kind) {
    int nice = 0;
    switch (kind) {
        case kThreadPriorityBelowNormal: nice = 5; break;
        case kThreadPriorityNormal: nice = 0; break;
        case kThreadPriorityHighest: nice = -20; break;
        default: return;
    }
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

OSThread::OSThread() { lock.Create("OSThread"); }

OSThread::~OSThread() {
    if (joinable) {
        RequestStop();
        Join();
    }
}

bool OSThread::Start(ThreadFunction threadFunction, void* threadArgument, const char* threadName,
                     int threadPriorityKind) {
    if (joinable) {
        error = EBUSY;
        return false;
    }
    function = threadFunction;
    argument = threadArgument;
    priorityKind = threadPriorityKind;
    std::memset(name, 0, sizeof(name));
    if (threadName != nullptr) std::strncpy(name, threadName, sizeof(name) - 1);
    error = 0;
    exitCode = 0;
    running.store(true, std::memory_order_release);

    const int result = pthread_create(&handle, nullptr, &OSThread::StartRoutine, this);
    if (result != 0) {
        error = static_cast<uint32_t>(result);
        running.store(false, std::memory_order_release);
        return false;
    }
    joinable = true;
    return true;
}

void OSThread::RequestStop() {
    CritSectionGuard hold(lock);
    stop.store(true, std::memory_order_release);
}

void OSThread::Join() {
    if (!joinable) return;
    pthread_join(handle, nullptr);
    joinable = false;
}

void* OSThread::StartRoutine(void* record) {
    auto* thread = static_cast<OSThread*>(record);
    // Done by the thread itself: Linux applies names and nice values per thread.
    if (thread->name[0] != 0) pthread_setname_np(pthread_self(), thread->name);
    ApplyPriority(thread->priorityKind);

    const int64_t result = thread->function(thread->passRecord ? record : thread->argument);
    thread->exitCode = result;
    thread->running.store(false, std::memory_order_release);
    return nullptr;
}

CorePacer::CorePacer(int64_t intervalMicroseconds)
    : interval_(intervalMicroseconds), last_(MonotonicMicroseconds()) {}

void CorePacer::Poll() {
    const int64_t now = MonotonicMicroseconds();
    if (now - last_ < interval_) return;
    // With no other thread queued on this core the caller goes on at once.
    sched_yield();
    ++yields;
    last_ = MonotonicMicroseconds();
}

}  // namespace tw
