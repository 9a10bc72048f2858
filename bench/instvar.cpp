// A million `this.x += 1` with an instance as this (x is a built-in variable: an accessor whose
// setter stores a float and runs the transform rule) against the same loop on a plain object's
// property, timed in turn in one run. The instance should cost at most 4 times the plain property.
// Usage: instvar [repetitions]; exits 1 when the median ratio is above 4.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchGame.h"
#include "core/FrameTimer.h"
#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "framework/Framework.h"
#include "modules/Modules.h"
#include "rooms/Room.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    tw::CRoomTW* room = StartBenchGame(INSTVAR_GAME);
    if (!room) return 2;
    tw::CInstance* instance = tw::CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
    const tw::twval bump = tw::CurrentThread().globalObject->GetPropertyByName("bump_x");
    tw::VXObjectBase* plain = tw::NewEmptyObject();
    tw::GCAddRoot(plain);
    plain->SetPropertyByName("x", tw::BoxDouble(0));
    const tw::twval onInstance = tw::BoxObject(instance->GetWrapper());
    const tw::twval onPlain = tw::BoxObject(plain);

    double bestInstance = 1e9, bestPlain = 1e9;
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) {
        // x stays well inside a float's whole numbers: reset it each round.
        instance->SetX(0);
        Clock::time_point start = Clock::now();
        tw::InvokeFunction(onInstance, bump, 0, nullptr);
        const double instanceTime = Seconds(Clock::now() - start);

        start = Clock::now();
        tw::InvokeFunction(onPlain, bump, 0, nullptr);
        const double plainTime = Seconds(Clock::now() - start);
        bestInstance = std::min(bestInstance, instanceTime);
        bestPlain = std::min(bestPlain, plainTime);
        ratios.push_back(instanceTime / plainTime);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    std::printf("%-34s %12s\n", "instvar (10^6 this.x += 1)", "best of runs");
    std::printf("%-34s %9.2f ms\n", "instance x", bestInstance * 1e3);
    std::printf("%-34s %9.2f ms\n", "plain object x", bestPlain * 1e3);
    std::printf("%-34s %9.2fx (target at most 4.00x)\n", "median of paired ratios", ratio);
    return ratio <= 4.0 ? 0 : 1;
}
