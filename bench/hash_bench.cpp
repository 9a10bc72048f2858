// IdHashMap against std::unordered_map<uint32_t, void*>: insertion into an empty map,
// lookups that hit and that miss, and erasure, at 10^3 to 10^6 random keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Hash.h"

namespace {

// Each benchmark takes its size n from state.range(0), fetches its keys from Keys and works on a
// map through TwMap or StdMap, which give both kinds of map the same Insert, Find and Erase so
// that one template serves either. Insert fills a map inside the timed loop, while the lookups and
// Erase start from one that Filled built beforehand. Each iteration handles n keys, and the items
// count rests on that.
struct KeySets {
    std::vector<uint32_t> present;
    std::vector<uint32_t> absent;
};

// Distinct random keys from a fixed seed, shared by every benchmark of the same size.
const KeySets& Keys(size_t n) {
    // References into a std::map stay valid when other sizes are added, so callers can hold on to
    // the sets returned here.
    static std::map<size_t, KeySets> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937 rng(0x5EED);
    // Both loops share seen, so an absent key is never also a present one; a repeated draw is
    // dropped and another is made.
    std::unordered_set<uint32_t> seen;
    KeySets sets;
    while (sets.present.size() < n) {
        uint32_t k = rng();
        if (seen.insert(k).second) sets.present.push_back(k);
    }
    while (sets.absent.size() < n) {
        uint32_t k = rng();
        if (seen.insert(k).second) sets.absent.push_back(k);
    }
    return cache.emplace(n, std::move(sets)).first->second;
}

// Adding 1 gives key 0 a non-null value, since the wrappers' Find returns null for a missing key.
void* ValueOf(uint32_t k) { return reinterpret_cast<void*>(static_cast<uintptr_t>(k) + 1); }

struct TwMap {
    tw::IdHashMap map;
    void Insert(uint32_t k, void* v) { map.Insert(k, v); }
    void* Find(uint32_t k) {
        void** p = map.Find(k);
        return p ? *p : nullptr;
    }
    void Erase(uint32_t k) { map.Remove(k); }
};

struct StdMap {
    std::unordered_map<uint32_t, void*> map;
    void Insert(uint32_t k, void* v) { map.insert_or_assign(k, v); }
    void* Find(uint32_t k) {
        auto it = map.find(k);
        return it == map.end() ? nullptr : it->second;
    }
    void Erase(uint32_t k) { map.erase(k); }
};

template <typename Map>
Map Filled(const std::vector<uint32_t>& keys) {
    Map m;
    for (uint32_t k : keys) m.Insert(k, ValueOf(k));
    return m;
}

template <typename Map>
void Insert(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0))).present;
    for (auto _ : state) {
        Map m;
        for (uint32_t k : keys) m.Insert(k, ValueOf(k));
        benchmark::DoNotOptimize(m.map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void Lookup(benchmark::State& state, bool hit) {
    const KeySets& sets = Keys(static_cast<size_t>(state.range(0)));
    Map m = Filled<Map>(sets.present);
    // Both sets hold n keys, so hits and misses make the same number of probes.
    const auto& probes = hit ? sets.present : sets.absent;
    for (auto _ : state)
        for (uint32_t k : probes) benchmark::DoNotOptimize(m.Find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void FindHit(benchmark::State& state) {
    Lookup<Map>(state, true);
}

template <typename Map>
void FindMiss(benchmark::State& state) {
    Lookup<Map>(state, false);
}

template <typename Map>
void Erase(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0))).present;
    const Map full = Filled<Map>(keys);
    for (auto _ : state) {
        state.PauseTiming();
        // Erasing uses up the entries, so each iteration takes its own copy of full, with the
        // timer stopped.
        Map m = full;
        state.ResumeTiming();
        for (uint32_t k : keys) m.Erase(k);
        benchmark::DoNotOptimize(m.map);
        state.PauseTiming();  // the copy's destruction is not part of the figure
        // m goes out of scope only after the timer resumes, so an empty map takes its place here
        // first.
        m = Map{};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK_TEMPLATE(Insert, TwMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(Insert, StdMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(FindHit, TwMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(FindHit, StdMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(FindMiss, TwMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(FindMiss, StdMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(Erase, TwMap)->Apply(Sizes);
BENCHMARK_TEMPLATE(Erase, StdMap)->Apply(Sizes);

}  // namespace
