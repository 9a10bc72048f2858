// The for-of step over a script array: "@@ForOfIteratorGetNext@@" on an Array Iterator, which
// steps the iterator directly, against the same iterator stepped through a "next" of its own (the
// general path: a call and a result object per element). Also the for-in step over an object.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Assembler.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Iterator.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

using namespace tw;

namespace {

void StartVm() {
    static bool started = false;
    if (!started) VMInit(0, false);  // collections run only where the benchmarks ask, untimed
    started = true;
}

twval Global(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

twval RelayNext(twval self, twval, int32_t, twval*) {
    return InvokeFunction(self, gIntrinsics.arrayIteratorPrototype->GetPropertyByName("next"), 0, nullptr);
}

// Sums a script array of `n` numbers as a compiled for-of loop does.
void ForOfArray(benchmark::State& state, bool direct) {
    StartVm();
    const int64_t n = state.range(0);
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    GCAddRoot(array);
    for (int64_t i = 0; i < n; i++) array->Push(BoxInt32(static_cast<int32_t>(i)));
    twval getNext = Global("@@ForOfIteratorGetNext@@");
    CScriptRef* relay = NewNativeFunction(RelayNext, 0, false, "next");
    GCAddRoot(relay);
    for (auto _ : state) {
        VXObjectBase* iterator = JS_CreateArrayIterator(array->GetWrapper(), kArrayIterationValues);
        VXObjectBase* record = NewEmptyObject();
        record->SetPropertyByName("[[Iterator]]", BoxObject(iterator));
        record->SetPropertyByName("[[NextMethod]]", direct ? iterator->OpGetByName("next") : BoxObject(relay));
        record->SetPropertyByName("[[Done]]", kFalse);
        twval r = BoxObject(record);
        const uint32_t done = gIterationAtoms.done;
        double sum = 0;
        for (;;) {
            twval v = InvokeFunction(kUndefined, getNext, 1, &r);
            if (record->GetPropertyByAtom(done) == kTrue) break;
            sum += ValueInt32(v);
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        GCCollectFull();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    GCReleaseRoot(relay);
    GCReleaseRoot(array);
}

void BM_ForOfArrayDirect(benchmark::State& state) { ForOfArray(state, true); }
void BM_ForOfArrayThroughNext(benchmark::State& state) { ForOfArray(state, false); }
BENCHMARK(BM_ForOfArrayDirect)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForOfArrayThroughNext)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The whole loop as compiled code runs it: for (const x of a) sum += x, over a record made once.
void BM_ForOfArrayLoop(benchmark::State& state) {
    StartVm();
    const int64_t n = state.range(0);
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    GCAddRoot(array);
    for (int64_t i = 0; i < n; i++) array->Push(BoxInt32(static_cast<int32_t>(i % 1000)));
    test::Assembler a(8);
    uint16_t getNext = a.Const(Global("@@ForOfIteratorGetNext@@"));
    a.Aw(kOpLoadArg, 3, 0).LoadConst(4, BoxDouble(0));
    uint16_t loop = a.Here();
    a.Abc(kOpStageArg1, 3).CallConst(5, 0, getNext);
    a.Prop(kOpGetProp, 6, 3, "[[Done]]").Abc(kOpTest, 6);
    uint16_t exit = a.Jump(kOpJumpIfTrue);
    a.Abc(kOpAdd, 4, 4, 5);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(4);
    CScriptRef* f = a.Function("forOf", 1);
    GCAddRoot(f);
    for (auto _ : state) {
        VXObjectBase* iterable = array->GetWrapper();
        VXObjectBase* record = NewEmptyObject();
        record->SetPropertyByName("[[Iterator]]", BoxObject(JS_CreateArrayIterator(iterable, kArrayIterationValues)));
        record->SetPropertyByName("[[NextMethod]]", gIntrinsics.arrayIteratorPrototype->GetPropertyByName("next"));
        record->SetPropertyByName("[[Done]]", kFalse);
        twval r = BoxObject(record);
        benchmark::DoNotOptimize(InvokeFunction(kUndefined, BoxObject(f), 1, &r));
    }
    state.SetItemsProcessed(state.iterations() * n);
    GCReleaseRoot(f);
    GCReleaseRoot(array);
}
BENCHMARK(BM_ForOfArrayLoop)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// for (k in o) over an object of 20 properties.
void BM_ForInObject(benchmark::State& state) {
    StartVm();
    VXObjectBase* o = NewEmptyObject();
    GCAddRoot(o);
    for (int i = 0; i < 20; i++) o->SetPropertyByName(("p" + std::to_string(i)).c_str(), BoxInt32(i));
    twval start = Global("@@ForInIterator@@");
    twval getNext = Global("@@ForInIteratorGetNext@@");
    twval target = BoxObject(o);
    for (auto _ : state) {
        twval enumeration = InvokeFunction(kUndefined, start, 1, &target);
        int count = 0;
        while (InvokeFunction(kUndefined, getNext, 1, &enumeration) != kUndefined) count++;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    GCReleaseRoot(o);
}
BENCHMARK(BM_ForInObject);

}  // namespace
