// What the core frame drives besides the frame timer: the time sources (timesource/TimeSource.h),
// the job system (jobs/JobSystem.h), the profiler (engine/Profiler.h) and the script debugger poll.
#pragma once

#include <cstdint>

#include "core/Profiler.h"
#include "jobs/JobSystem.h"
#include "timesource/TimeSource.h"

namespace tw {

// ---- script debugger ----

// Services a connected script debugger once; nothing without --debugger.
void PollDebugger();

}  // namespace tw
