/*
 * Times script functions and turns the results into a text table. For each entry RunAll opens a
 * measurement with Resume, calls the function and closes it with Pause; the function receives the
 * state object, so it can pause and resume in between. The measured seconds become samples and a
 * running total that decides when the entry is finished. The clocks and the cached scaling state
 * are shared by all suites of the process.
 */
#include "kelcore/BenchmarkSuite.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kelcore/OsQueries.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kScalingWarning =
    "/ --------------------------- !!! WARNING !!! ----------------------------- \\\n"
    "| Processor frequency scaling is not disabled or its state is undetactable. |\n"
    "| Please fix this or your benchmark numbers will be noisy and unreliable    |\n"
    "\\ ------------------------------------------------------------------------- /\n\n";

BenchmarkClocks gClocks{BenchmarkWallSeconds, BenchmarkCpuSeconds};
int32_t gScalingState = -1;  // not read yet

// Straight to standard output: the report is not subject to the log levels.
void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

BenchmarkState* StateOf(VXObjectBase* stateObject) { return ValueAs<BenchmarkState>(BoxObject(stateObject)); }

std::string FunctionNameText(VXObjectBase* function) {
    if (const CScriptRef* f = ValueToFunction(BoxObject(function)); f && f->name) return f->name;
    // Copies made for methods keep their name only as the "name" property.
    const twval name = function->GetPropertyByName("name");
    return ValueIsString(name) ? ValueCString(name) : "";
}

// `field` picks the wall or CPU member, so samples of 0.02 and 0.04 give 0.03. NaN stands for no
// samples.
double Mean(const std::vector<BenchmarkSample>& samples, double BenchmarkSample::*field) {
    if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (const BenchmarkSample& s : samples) sum += s.*field;
    return sum / static_cast<double>(samples.size());
}

}  // namespace

double BenchmarkWallSeconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
}

// Returns 0 when the thread clock can't be read, which Pause takes as a sign to add no CPU time.
// Otherwise 2 s and 500,000,000 ns give 2.5.
double BenchmarkCpuSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both functions are called unchecked, so neither may be null, and the wall clock must advance:
// RunAll leaves an entry only once its measured total has grown past the limit.
BenchmarkClocks SetBenchmarkClocks(BenchmarkClocks clocks) {
    const BenchmarkClocks previous = gClocks;
    gClocks = clocks;
    return previous;
}

void SetBenchmarkScalingState(int32_t state) { gScalingState = state; }

// The state holds only numbers, so the collector has nothing to follow; a traced pointer added
// here would need a Trace body and this flag dropped.
BenchmarkState::BenchmarkState() : TaggedInherit(kTracedOther) { flags |= kFlagNothingToTrace; }

// Adds the stretch since the last Resume, so a call measured for 2 ms, paused, then measured for 3
// ms yields 5 ms. Clearing `timing` lets RunAll pause after each call even when the function
// already did.
void BenchmarkState::Pause() {
    if (!timing || done) return;
    timing = false;
    wallSample += gClocks.wall() - wallStart;
    if (cpuStart > 0) cpuSample += gClocks.cpu() - cpuStart;
}

void BenchmarkState::Resume() {
    if (done) return;
    timing = true;
    wallStart = gClocks.wall();
    cpuStart = gClocks.cpu();
}

BenchmarkList::BenchmarkList() : TaggedInherit(kTracedOther) {}

void BenchmarkList::Trace() {
    for (const Entry& e : entries) {
        GCMarkObject(e.function);
        GCMarkObject(e.state);
    }
}

void BenchmarkList::Add(VXObjectBase* function, VXObjectBase* stateProto) {
    VXObjectBase* state = NewEmptyObject();
    state->SetPrototypeRaw(BoxObject(stateProto));
    state->SetNativeLeaf(new BenchmarkState());
    state->OpPreventExtensions();
    GCWriteBarrier(this, function);
    GCWriteBarrier(this, state);
    entries.push_back(Entry{function, state});
}

void BenchmarkList::Remove(VXObjectBase* function) {
    std::erase_if(entries, [function](const Entry& e) { return e.function == function; });
}

void BenchmarkList::RunAll() {
    // The state is kept between runs; only a negative value causes another read. Zero alone prints
    // no warning.
    if (gScalingState < 0) gScalingState = ProcessorFrequencyScalingState();
    if (gScalingState != 0) Print(kScalingWarning);

    const twval global = BoxObject(CurrentThread().globalObject);
    // The entries as the run began, held for its length: a benchmarked function may add entries
    // (the next run runs them) or remove some (those not yet run are passed over; one removed
    // while it runs finishes its run).
    std::vector<twval> run;
    run.reserve(entries.size() * 2);
    for (const Entry& e : entries) {
        run.push_back(BoxObject(e.function));
        run.push_back(BoxObject(e.state));
    }
    HandleScope handles;
    handles.HoldVector(run);
    for (size_t k = 0; k < run.size(); k += 2) {
        const twval function = run[k];
        const twval stateObject = run[k + 1];
        VXObjectBase* state = ValueToObjectOrNull(stateObject);
        // Matched by state, not function: a function added twice has two entries, but each Add
        // makes its own state object.
        if (std::none_of(entries.begin(), entries.end(), [state](const Entry& e) { return e.state == state; }))
            continue;
        BenchmarkState* s = StateOf(state);
        // The budget: until more than 0.12 seconds of measured wall time are recorded. It is
        // tested before the first call, so an entry done by an earlier run is not called again.
        while (s->total / 0.6 <= 0.2) {
            if (!s->done) s->Resume();
            twval argument = stateObject;
            CallFromNative(global, function, 1, &argument);
            s->Pause();
            if (s->warmup > 0) {
                // Warm-up calls record nothing; their time stays in the first sample.
                --s->warmup;
            } else {
                // With calls of 1 ms, the first sample holds 101 ms, the hundred warm-up calls
                // plus this one, and twenty more bring the total to 0.121, past the limit.
                ++s->count;
                s->samples.push_back(BenchmarkSample{s->wallSample, s->cpuSample});
                s->total += s->wallSample;
                s->wallSample = 0;
                s->cpuSample = 0;
            }
        }
        // From here Pause and Resume do nothing, so script that kept the state object can't change
        // the figures through them.
        s->done = true;
    }
}

std::string BenchmarkList::Report() const {
    if (entries.empty()) return "No benchmarks registered!\n";
    std::string text = fmt::format("{:<30} | {:<30} | {:<30} | {:<30}\n", "Benchmark name", "User (avg ms)",
                                   "CPU (avg s)", "Iterations");
    for (const Entry& e : entries) {
        const std::string name = FunctionNameText(e.function);
        const BenchmarkState* s = StateOf(e.state);
        // An entry is unfinished before its first run, or after a script error ended RunAll early;
        // its samples are kept and a later run continues from them.
        if (s && s->done) {
            text += fmt::format("{:>30} | {:>30} | {:>30} | {:>30}\n", name, Mean(s->samples, &BenchmarkSample::wall),
                                Mean(s->samples, &BenchmarkSample::cpu), s->count);
        } else {
            text += fmt::format("{:<30} | Not finished\n", name);
        }
    }
    return text;
}

VXObjectBase* NewBenchmarkSuite(VXObjectBase* proto) {
    VXObjectBase* suite = NewEmptyObject();
    suite->SetPrototypeRaw(BoxObject(proto));
    suite->SetNativeLeaf(new BenchmarkList());
    suite->OpPreventExtensions();
    return suite;
}

}  // namespace tw
