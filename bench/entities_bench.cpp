// Component lookup in the entity store against std::unordered_map, at 100,000 entities that each
// carry one component: every iteration reads all of them in a shuffled order. The store's two
// indexed loads should be at least 3 times as fast as the hash map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "entities/BlockPool.h"
#include "entities/EntityStore.h"

using namespace tw;

namespace {

constexpr int kEntities = 100'000;

struct Fixture {
    EntityStore store;
    ComponentType type{0, nullptr};
    BlockPool32 pool;
    std::vector<uint32_t> order;
    std::unordered_map<uint32_t, void*> map;

    Fixture() {
        NewComponentTypeId(&type);
        store.GrowPageTable();
        for (int i = 0; i < kEntities; ++i) {
            const uint32_t e = store.CreateEntity();
            void* component = pool.Allocate();
            store.AttachComponent(&type, e, component);
            map.emplace(e, component);
            order.push_back(e);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_EntityStoreLookup(benchmark::State& state) {
    Fixture& f = Shared();
    const EntityStore& store = f.store;
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t e : f.order) sum += reinterpret_cast<uintptr_t>(store.GetComponent(f.type, e));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_EntityStoreLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t e : f.order) sum += reinterpret_cast<uintptr_t>(f.map.find(e)->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
