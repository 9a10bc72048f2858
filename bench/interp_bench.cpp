// The interpreter's hot paths: a counted loop, recursive calls, warm inline caches, small calls.
#include <benchmark/benchmark.h>

#include "Assembler.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/VM.h"

using namespace tw;
using tw::test::Assembler;

namespace {

// Each benchmark assembles a bytecode function by hand and calls it through Run. StartVm comes
// first in each, before any function or object is made, and initialises the VM once however often
// it is called. Apart from the recursive one, the benchmarked functions loop inside the script, so
// one native entry is spread over a million passes or more, and the items counted are passes.
void StartVm() {
    static bool started = false;
    if (!started) VMInit(2, false);  // no collection: nothing here allocates per iteration that matters
    started = true;
}

twval Run(CScriptRef* f, std::initializer_list<twval> args) {
    std::vector<twval> v(args);
    return InvokeFunction(kUndefined, BoxObject(f), static_cast<int32_t>(v.size()), v.data());
}

// for (i = 0; i < n; i++) sum += i
CScriptRef* CountedLoop() {
    Assembler a(8);
    a.Aw(kOpLoadArg, 5, 0).LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(0)).LoadConst(6, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 4, 5);
    // The exit lies ahead and its address is not known yet, so the jump is emitted without a
    // target and patched below. With n = 0 it is taken at once and the sum 0 is returned.
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    a.Abc(kOpAdd, 3, 3, 4).Abc(kOpAdd, 4, 4, 6);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(3);
    return a.Function("loop", 1);
}

CScriptRef* Fib() {
    Assembler a(10);
    // The function cannot be its own constant before it exists, so the slot holds undefined until
    // it is filled below, ahead of any run.
    uint16_t self = a.Const(kUndefined);
    a.Aw(kOpLoadArg, 3, 0).LoadConst(4, BoxDouble(2)).Abc(kOpCmpLt, 3, 4);
    uint16_t recurse = a.Jump(kOpJumpIfFalse);
    a.Return(3);
    a.Patch(recurse, a.Here());
    // Register 4 still holds 2, the bound above, and serves again for n - 2; register 7 keeps
    // fib(n - 1) while the second call runs.
    a.LoadConst(5, BoxDouble(1)).Abc(kOpSub, 6, 3, 5).Abc(kOpStageArg1, 6).CallConst(7, 0, self);
    a.Abc(kOpSub, 6, 3, 4).Abc(kOpStageArg1, 6).CallConst(8, 0, self);
    a.Abc(kOpAdd, 9, 7, 8).Return(9);
    FunctionRecord* r = a.Build("fib");
    CScriptRef* f = NewScriptFunction("fib", nullptr, 1, r, kFunctionNoPrototype, 0);
    r->constants[self] = BoxObject(f);
    return f;
}

void BM_CountedLoop(benchmark::State& state) {
    StartVm();
    CScriptRef* f = CountedLoop();
    for (auto _ : state) benchmark::DoNotOptimize(Run(f, {BoxDouble(1e7)}));
    // The count must match the 1e7 passed to the loop.
    state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(BM_CountedLoop)->Unit(benchmark::kMillisecond);

void BM_Fib30(benchmark::State& state) {
    StartVm();
    CScriptRef* f = Fib();
    for (auto _ : state) benchmark::DoNotOptimize(Run(f, {BoxDouble(30)}));
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

// o.x = o.x + 1, n times, through warm caches.
void BM_PropertyGetSet(benchmark::State& state) {
    StartVm();
    Assembler a(9);
    a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 5, 1).LoadConst(4, BoxDouble(0)).LoadConst(6, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 4, 5);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    a.Prop(kOpGetProp, 7, 3, "x").Abc(kOpAdd, 7, 7, 6).Prop(kOpSetProp, 7, 3, "x").Abc(kOpAdd, 4, 4, 6);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(7);
    CScriptRef* f = a.Function("props", 2);
    VXObjectBase* o = VXObjectBase::Create();
    // x exists before the loop first reads it, and its value carries on from one run to the next:
    // 1,000,000 after the first, 2,000,000 after the second.
    o->SetPropertyByName("x", BoxDouble(0));
    for (auto _ : state) benchmark::DoNotOptimize(Run(f, {BoxObject(o), BoxDouble(1e6)}));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PropertyGetSet)->Unit(benchmark::kMillisecond);

// n calls of a two-argument function.
void BM_SmallCalls(benchmark::State& state) {
    StartVm();
    Assembler add(6);
    add.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Abc(kOpAdd, 5, 3, 4).Return(5);
    CScriptRef* addFn = add.Function("add", 2);
    Assembler a(9);
    uint16_t fn = a.Const(BoxObject(addFn));
    a.Aw(kOpLoadArg, 5, 0).LoadConst(4, BoxDouble(0)).LoadConst(6, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 4, 5);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    // The call leaves i + 1 in register 7 while i itself is advanced separately, so the last pass,
    // with i = 999,999, returns 1,000,000.
    a.Abc(kOpStageArg2, 4, 6).CallConst(7, 0, fn).Abc(kOpAdd, 4, 4, 6);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(7);
    CScriptRef* f = a.Function("calls", 1);
    for (auto _ : state) benchmark::DoNotOptimize(Run(f, {BoxDouble(1e6)}));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SmallCalls)->Unit(benchmark::kMillisecond);

}  // namespace
