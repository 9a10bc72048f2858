// What the core frame drives besides the frame timer and the time sources (timesource/TimeSource.h):
// the job system, the profiler and the script debugger poll. These are the smallest versions that
// keep the frame order whole: no job is ever queued, the profiler records nothing and there is no
// debugger connection to poll.
#pragma once

#include <cstdint>
#include <ostream>

namespace tw {

// ---- job system ----

class JobManager {
public:
    // Runs queued main-thread jobs within the budget; returns the budget left, never below 0.
    int64_t RunMainThreadJobs(int64_t budgetMicroseconds);
    void Shutdown();
};

void StartJobSystem();
// Null before StartJobSystem.
JobManager* GetJobManager();

// ---- profiler ----

class IProfilerWriter {
public:
    virtual ~IProfilerWriter() = default;
};

class StreamProfilerWriter final : public IProfilerWriter {
public:
    explicit StreamProfilerWriter(std::ostream& stream) : stream_(stream) {}

private:
    [[maybe_unused]] std::ostream& stream_;
};

struct Profiler {
    bool enabled = false;

    void RecordFrame(float /*workMilliseconds*/, float /*frameMilliseconds*/) {}
    void RecordFps(float /*framesPerSecond*/) {}
    void Write(IProfilerWriter& /*writer*/) {}
    void EndFrame() {}
};

Profiler& GetProfiler();
void ProfilerSetEnabled(Profiler& profiler, bool enabled);
bool ProfilerIsEnabled(const Profiler& profiler);

// ---- script debugger ----

// Services a connected script debugger once; nothing without --debugger.
void PollDebugger();

}  // namespace tw
