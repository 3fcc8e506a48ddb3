// The pairwise search over phone lists as the scan writes them, about 2 % of the numbers
// repeated: the indexed search, the search that rereads the check copy for every entry,
// and the cost of one pair block and of one reopening of the check copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "detect/run_state.h"
#include "detect/search.h"
#include "tests/detect/search_reference.h"
#include "textio/channels.h"

namespace {

// Both lists of `entries` lines; `repeated` percent of the entries take an earlier number.
void writeLists(int entries, int repeated) {
  std::mt19937_64 random(1);
  std::vector<std::uint64_t> numbers;
  std::string list;
  for (int k = 1; k <= entries; ++k) {
    std::uint64_t number = !numbers.empty() && static_cast<int>(random() % 100) < repeated
                               ? numbers[random() % numbers.size()]
                               : 2000000000ULL + static_cast<std::uint64_t>(k) * 7919ULL;
    numbers.push_back(number);
    char line[64];
    std::snprintf(line, sizeof line, "%03llu-%03llu-%04llu  , %d \r\n",
                  static_cast<unsigned long long>(number / 10000000 % 1000),
                  static_cast<unsigned long long>(number / 10000 % 1000),
                  static_cast<unsigned long long>(number % 10000), k);
    list += line;
  }
  for (const char* name : {"NUMLIST.LST", "PAIRSCAN.LST"}) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(list.data(), static_cast<std::streamsize>(list.size()));
  }
}

std::unique_ptr<RunState> freshState(int entries) {
  auto state = std::make_unique<RunState>();
  state->io.machine.drives.roots[2].assign(1, '/');  // drive C: is the host root
  currentDosLocation(state->io.machine.faults, state->io.machine.drives, state->io.machine.current);
  state->entryCount = entries;
  return state;
}

enum class Searcher { Indexed, Rereading };

void runSearch(benchmark::State& state, int repeated, Searcher searcher) {
  BenchDir dir;
  const int entries = static_cast<int>(state.range(0));
  writeLists(entries, repeated);
  float pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove("TWINREP.LST");
    auto run = freshState(entries);
    state.ResumeTiming();
    if (searcher == Searcher::Indexed) {
      findDuplicatePairs(*run);
    } else {
      referenceFindDuplicatePairs(*run);
    }
    pairs = run->pairsFound;
  }
  state.counters["pairs"] = pairs;
}

void BM_IndexedSearch(benchmark::State& state) {
  runSearch(state, 2, Searcher::Indexed);
}
BENCHMARK(BM_IndexedSearch)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Without pairs: reading both lists once, the index and the screen counts alone.
void BM_IndexedSearchNoPairs(benchmark::State& state) {
  runSearch(state, 0, Searcher::Indexed);
}
BENCHMARK(BM_IndexedSearchNoPairs)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_RereadingSearch(benchmark::State& state) {
  runSearch(state, 2, Searcher::Rereading);
}
BENCHMARK(BM_RereadingSearch)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// One pair block: the report opened for appending, five lines, closed.
void BM_AppendPairBlock(benchmark::State& state) {
  BenchDir dir;
  auto run = freshState(0);
  const PhoneEntry outer{"555-123-4567", 12};
  const PhoneEntry inner{"555-123-4567", 40};
  for (auto _ : state)
    appendPairBlock(*run, outer, inner);
}
BENCHMARK(BM_AppendPairBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What an outer entry with pairs adds: the check copy opened and closed around its blocks.
void BM_CheckCopyOpenAndClose(benchmark::State& state) {
  BenchDir dir;
  writeLists(10, 0);
  auto run = freshState(10);
  for (auto _ : state) {
    openForReading(run->io, 5, "PAIRSCAN.LST");
    closeChannel(run->io, 5);
  }
}
BENCHMARK(BM_CheckCopyOpenAndClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
