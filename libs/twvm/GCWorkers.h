// Threads that help the collector inside one of its steps. The main thread hands every worker the
// same job and takes part itself; Run returns when all of them have returned, or have stepped out of
// the round, so the program never runs while a worker uses the round's data.
#pragma once

#include <cstdint>

namespace tw {

class GCWorkers {
public:
    // `helpers` threads besides the caller's; none are started before the first Run.
    explicit GCWorkers(int helpers);
    ~GCWorkers();
    GCWorkers(const GCWorkers&) = delete;
    GCWorkers& operator=(const GCWorkers&) = delete;

    // The caller and the helpers.
    int Count() const { return helpers_ + 1; }

    // Calls job(context, i) once for each i in [0, Count()): 0 on the calling thread, the others on
    // the helpers; returns when every call has returned.
    void Run(void (*job)(void* context, int worker), void* context);
    template <class Job>
    void Run(Job& job) {
        Run([](void* j, int worker) { (*static_cast<Job*>(j))(worker); }, &job);
    }

    // As Run, but only the helpers that wake before the caller's call returns take part; the others
    // skip the round, so that a helper the system is slow to schedule does not hold the caller up.
    // The job must get its work done with any number of helpers, none included.
    void RunWithThoseAwake(void (*job)(void* context, int worker), void* context);
    template <class Job>
    void RunWithThoseAwake(Job& job) {
        RunWithThoseAwake([](void* j, int worker) { (*static_cast<Job*>(j))(worker); }, &job);
    }

    // A helper may step out of the round while it holds none of the round's data (nothing to do
    // but wait for more): a helper the system stops from running then does not hold up the caller,
    // whose call returns without it once its own part is done. Back in, the helper may touch the
    // round's data again; Enter is false when the round is over for it, and then it must return at
    // once, touching nothing of the round (not even what the job captured: keep the GCWorkers
    // pointer on the helper's own stack). Worker 0, the caller, never steps out.
    void Leave(int worker);
    bool Enter(int worker);

private:
    void RunRound(void (*job)(void*, int), void* context, bool everyHelper);
    struct Shared;
    Shared* shared_ = nullptr;
    int helpers_;
};

// Tells the processor the thread is spinning on a value another thread will change.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Helpers the collector starts with: none, unless KORVEL_GC_WORKERS names a number (at most 15).
int GCDefaultHelperCount();

}  // namespace tw
