// What the core frame drives besides the frame timer: the built-in time-source roots, the job
// system, the profiler and the script debugger poll. The roots are the smallest versions that
// keep the frame order whole: they only count their pending time.
#pragma once

#include <cstdint>

#include "engine/Profiler.h"
#include "jobs/JobSystem.h"

namespace tw {

// ---- time sources ----

// A built-in root: the time added in the current frame, passed on to its children at the frame's end.
class CTimeSource {
public:
    void Advance(int64_t microseconds) { pendingTime_ += microseconds; }
    void PassToChildren() { pendingTime_ = 0; }  // no child sources yet
    void Dispatch() {}
    int64_t PendingTime() const { return pendingTime_; }

private:
    int64_t pendingTime_ = 0;
};

CTimeSource& GlobalTimeSource();
CTimeSource& GameTimeSource();
CTimeSource& CallLaterRoot();

// ---- script debugger ----

// Services a connected script debugger once; nothing without --debugger.
void PollDebugger();

}  // namespace tw
