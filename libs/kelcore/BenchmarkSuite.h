// The benchmark suite behind the `BenchmarkSuite` class: a list of script functions, each run 100
// times to warm up and then measured call by call until more than 0.12 seconds of measured wall
// time are recorded, and the report of their mean wall-clock and CPU seconds per call.
//
// A suite object is a non-extensible script object whose native slot holds its BenchmarkList;
// each entry's state object holds the entry's BenchmarkState the same way, and is what the
// function receives, so that it can pause and resume the measurement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/Tagged.h"

namespace tw {

class VXObjectBase;

struct BenchmarkSample {
    double wall;  // seconds
    double cpu;   // seconds of the calling thread
};

class BenchmarkState : public TaggedInherit<BenchmarkState, GCLeaf> {
public:
    static constexpr const char* kTypeName = "BenchmarkState";
    BenchmarkState();
    void Trace() override {}

    // Closes the open measurement, adding its time to the sample; nothing when none is open or
    // the entry is done.
    void Pause();
    // Opens a measurement unless the entry is done.
    void Resume();

    bool done = false;
    bool timing = false;
    double wallStart = 0;
    double wallSample = 0;
    double cpuStart = 0;
    double cpuSample = 0;
    int32_t warmup = 100;
    int32_t count = 0;
    double total = 0;  // wall seconds of the recorded samples
    std::vector<BenchmarkSample> samples;
};

class BenchmarkList : public TaggedInherit<BenchmarkList, TaggedGC> {
public:
    static constexpr const char* kTypeName = "BenchmarkList";
    BenchmarkList();
    void Trace() override;

    struct Entry {
        VXObjectBase* function;
        VXObjectBase* state;  // the state object, holding a BenchmarkState
    };

    // A new entry with a fresh state object whose prototype is `stateProto`; the same function may
    // be added more than once.
    void Add(VXObjectBase* function, VXObjectBase* stateProto);
    // Removes every entry of this very function object.
    void Remove(VXObjectBase* function);
    // Runs each entry that still has budget left, with the global object as self and its state
    // object as the only argument, then marks it done. A script error leaves the entry not done
    // and propagates. Prints the frequency-scaling warning first unless the processor's governor
    // is "performance". Entries added during the run wait for the next; entries removed before
    // their turn are passed over.
    void RunAll();
    // The table report_print prints.
    std::string Report() const;

    std::vector<Entry> entries;
};

// A new suite object: prototype `proto`, a new empty list, not extensible.
VXObjectBase* NewBenchmarkSuite(VXObjectBase* proto);

// The clocks the suite reads, in seconds; tests put their own in. Returns the ones replaced.
struct BenchmarkClocks {
    double (*wall)();
    double (*cpu)();
};
BenchmarkClocks SetBenchmarkClocks(BenchmarkClocks clocks);
// The processor's frequency-scaling state (OsQueries.h), read on the first run of the process;
// tests set it (-1: read it again at the next run).
void SetBenchmarkScalingState(int32_t state);

// Steady seconds, and the calling thread's CPU seconds (CLOCK_THREAD_CPUTIME_ID).
double BenchmarkWallSeconds();
double BenchmarkCpuSeconds();

}  // namespace tw
