// One room step over 10,000 instances whose object has an empty Step event, against 10,000
// direct calls of that event's function with each instance as this, in the same run. The room
// step also runs Begin Step and End Step (which the object lacks), the phase hooks, the async
// queue and the list flushes; it should cost at most 1.5 times the direct calls.
// Usage: roomstep [repetitions]; exits 1 when the median ratio is above 1.5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchGame.h"
#include "core/CoreHooks.h"
#include "core/FrameTimer.h"
#include "entities/EntityStore.h"
#include "framework/Framework.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "modules/Modules.h"
#include "rooms/Room.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace {

constexpr int kInstances = 10000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    tw::CRoomTW* room = StartBenchGame(ROOMSTEP_GAME);
    if (!room) return 2;
    std::vector<tw::CInstance*> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(tw::CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0));
    const tw::twval step = tw::CurrentThread().globalObject->GetPropertyByName("ev_idle");

    // Warm both paths, then time them in turn: the best time of each, and the median of the
    // ratios of the pairs, which a busy machine disturbs less than the two bests.
    tw::CRoomTW::Step(room);
    double bestStep = 1e9, bestDirect = 1e9;
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) {
        Clock::time_point start = Clock::now();
        tw::CRoomTW::Step(room);
        const double stepTime = Seconds(Clock::now() - start);

        start = Clock::now();
        for (tw::CInstance* instance : instances)
            tw::InvokeFunction(tw::BoxObject(instance->GetWrapper()), step, 0, nullptr);
        const double directTime = Seconds(Clock::now() - start);
        bestStep = std::min(bestStep, stepTime);
        bestDirect = std::min(bestDirect, directTime);
        ratios.push_back(stepTime / directTime);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    std::printf("%-34s %12s\n", "roomstep (10,000 instances)", "best of runs");
    std::printf("%-34s %9.1f us\n", "one room step", bestStep * 1e6);
    std::printf("%-34s %9.1f us\n", "10,000 direct calls", bestDirect * 1e6);
    std::printf("%-34s %9.2fx\n", "best step / best direct", bestStep / bestDirect);
    std::printf("%-34s %9.2fx (target at most 1.50x)\n", "median of paired ratios", ratio);
    return ratio <= 1.5 ? 0 : 1;
}
