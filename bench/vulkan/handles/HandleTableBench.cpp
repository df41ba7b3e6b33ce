// Handle table costs at the size of a busy frame: insert, lookup, erase, and the per-frame collect walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "vulkan/handles/TypedHandle.h"

namespace {

constexpr int kEntries = 100000;

// A kind of the benchmark's own: the table does not care which.
struct ResourceTag;
using ResourceHandle = vorn::TypedHandle<ResourceTag>;

struct Resource {
  uint64_t payload[4] = {};
};

using Table = vorn::HandleTable<Resource, ResourceHandle>;

void Fill(Table& table, std::vector<ResourceHandle>& handles) {
  handles.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) handles.push_back(table.Insert(std::make_unique<Resource>()));
}

void HandleTableInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<Table>();
    std::vector<ResourceHandle> handles;
    handles.reserve(kEntries);
    state.ResumeTiming();
    for (int i = 0; i < kEntries; ++i) handles.push_back(table->Insert(std::make_unique<Resource>()));
    state.PauseTiming();
    handles.clear();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(HandleTableInsert)->Unit(benchmark::kMillisecond);

// Insert into freed slots, the steady state of a manager that recycles resources.
void HandleTableReinsertIntoFreedSlots(benchmark::State& state) {
  Table table;
  std::vector<ResourceHandle> handles;
  Fill(table, handles);
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& h : handles) table.Erase(h);
    handles.clear();
    state.ResumeTiming();
    for (int i = 0; i < kEntries; ++i) handles.push_back(table.Insert(std::make_unique<Resource>()));
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(HandleTableReinsertIntoFreedSlots)->Unit(benchmark::kMillisecond);

void HandleTableLookupRandom(benchmark::State& state) {
  Table table;
  std::vector<ResourceHandle> handles;
  Fill(table, handles);
  std::vector<uint32_t> order(kEntries);
  std::mt19937 random(1);
  for (auto& o : order) o = random() % kEntries;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i : order) sum += table.Lookup(handles[i])->payload[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(HandleTableLookupRandom)->Unit(benchmark::kMillisecond);

void HandleTableErase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<Table>();
    std::vector<ResourceHandle> handles;
    Fill(*table, handles);
    std::shuffle(handles.begin(), handles.end(), std::mt19937(2));
    state.ResumeTiming();
    for (const auto& h : handles) benchmark::DoNotOptimize(table->Erase(h));
    // Tearing the table down (its slots' counters) is not part of erasing.
    state.PauseTiming();
    handles.clear();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(HandleTableErase)->Unit(benchmark::kMillisecond);

// The per-frame collect: walk all entries last to first and test each for outside references.
// Every entry is still referenced, so nothing is erased and the walk is repeatable.
void HandleTableCollectWalk(benchmark::State& state) {
  Table table;
  std::vector<ResourceHandle> handles;
  Fill(table, handles);
  for (auto _ : state) {
    size_t unreferenced = 0;
    for (size_t i = table.Size(); i-- > 0;)
      if (!table.IsReferencedAt(i)) ++unreferenced;
    benchmark::DoNotOptimize(unreferenced);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(HandleTableCollectWalk)->Unit(benchmark::kMillisecond);

// With two threads both copy the same handle, so they contend on one counter.
void HandleCopyAndDrop(benchmark::State& state) {
  static Table table;
  static const ResourceHandle shared = table.Insert(std::make_unique<Resource>());
  for (auto _ : state) {
    ResourceHandle copy(shared);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(HandleCopyAndDrop)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
