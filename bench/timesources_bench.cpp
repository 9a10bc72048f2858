// The time-source dispatch: 10,000 active frame-unit sources of period 1 with an empty script
// callback, advanced and dispatched once per frame, against calling the same function 10,000 times
// with InvokeFunctionOnObject. The dispatch should stay within 1.5 times the plain calls.
#include <benchmark/benchmark.h>

#include "Assembler.h"
#include "timesource/TimeSource.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/VM.h"

using namespace tw;
using tw::test::Assembler;

namespace {

constexpr int kSources = 10'000;

CScriptRef* EmptyCallback() {
    static CScriptRef* f = [] {
        VMInit(2, false);
        Assembler a(4);
        a.LoadConst(3, kUndefined).Return(3);
        CScriptRef* made = a.Function("empty", 0);
        GCAddRoot(made);
        return made;
    }();
    return f;
}

void BM_DispatchFrameSources(benchmark::State& state) {
    CScriptRef* f = EmptyCallback();
    for (int i = 0; i < kSources; i++) {
        int32_t id = CreateTimeSource(kTimeSourceGlobal, 1, kTimeSourceFrames, f, {}, -1, kTimeSourceExpireAfter);
        StartTimeSource(static_cast<uint32_t>(id));
    }
    CTimeSource& root = GlobalTimeSource();
    for (auto _ : state) {
        root.Advance(16'667);
        root.PassToChildren();
        root.Dispatch();
    }
    state.SetItemsProcessed(state.iterations() * kSources);
    DestroyTimeSourceTree(kTimeSourceGlobal);
}

void BM_InvokeDirectly(benchmark::State& state) {
    CScriptRef* f = EmptyCallback();
    VXObjectBase* global = GetGlobalObject();
    for (auto _ : state) {
        for (int i = 0; i < kSources; i++) benchmark::DoNotOptimize(InvokeFunctionOnObject(global, f, 0, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kSources);
}

}  // namespace

BENCHMARK(BM_DispatchFrameSources)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvokeDirectly)->Unit(benchmark::kMicrosecond);
