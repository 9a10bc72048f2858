// Where the collector's frame steps spend their time, part by part: the pause benchmark's traces
// name the part that made a step long. Off unless a caller hands a record in.
#pragma once

#include <cstdint>

namespace tw {

enum GCStepPart : uint8_t {
    kPartBegin,     // policy upkeep and the start of a collection (bitmap, roots)
    kPartMark,      // draining the gray list, seeding remembered holders
    kPartRemark,    // roots looked at again when marking ends
    kPartFinalize,  // the helpers' bits merged, the search for "dispose"
    kPartSweep,
    kPartCompact,   // moving remembered holders, promotion and the slide
    kPartFinish,    // statistics and the "dispose" calls
    kPartTrim,      // the cell pool's check for memory to give back
    kStepParts
};

struct GCStepTimes {
    double microseconds[kStepParts];
    double cpuMicroseconds[kStepParts];  // of the stepping thread
    long faults[kStepParts];  // page faults of the stepping thread
};

// While `into` is set, every step of the process's collector adds its parts' wall time and page
// faults to it; the caller empties it between steps. Null turns the timing off.
void GCTimeSteps(GCStepTimes* into);

namespace gcsteps {
extern GCStepTimes* gTimes;
void LapSlow(GCStepPart part);
}  // namespace gcsteps

// Charges the time and faults since the last lap to `part` (kStepParts: to none, a new start).
inline void GCLap(GCStepPart part) {
    if (gcsteps::gTimes) [[unlikely]]
        gcsteps::LapSlow(part);
}

}  // namespace tw
