// Atom interning: new names (the start-up registration path) and names already present (every later use).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "twvm/Atoms.h"

namespace {

// The factor spreads the numbers but keeps the names distinct: builtin_name_0, builtin_name_7919,
// builtin_name_15838 and so on.
std::vector<std::string> MakeNames(int64_t n) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i++) names.push_back("builtin_name_" + std::to_string(i * 7919));
    return names;
}

// A fresh table in each pass makes every name new again, so the time includes building and
// destroying the table. Items are names, not passes.
void BM_InternNew(benchmark::State& state) {
    std::vector<std::string> names = MakeNames(state.range(0));
    for (auto _ : state) {
        tw::AtomTable table;
        for (const std::string& name : names) benchmark::DoNotOptimize(table.Intern(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Runs with 1000, 10000 and 100000 names.
BENCHMARK(BM_InternNew)->RangeMultiplier(10)->Range(1000, 100000);

// The table is filled before the timed loop, which then looks up one name per iteration and wraps
// round at the end of the list, so iterations and items are the same number.
void BM_InternExisting(benchmark::State& state) {
    std::vector<std::string> names = MakeNames(state.range(0));
    tw::AtomTable table;
    for (const std::string& name : names) table.Intern(name.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Intern(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternExisting)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace
