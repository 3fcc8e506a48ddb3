// The scan of a user file into the phone list and its check copy, with the count shown on
// the screen model for every record, as a run makes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_dir.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "textio/channels.h"

namespace {

// MWORK/USERS.DAT below the working directory, every record with its own number.
void writeUserFile(int records) {
  std::filesystem::create_directory("MWORK");
  std::ofstream out("MWORK/USERS.DAT", std::ios::binary);
  std::string record(256, 'x');
  for (int k = 0; k < records; ++k) {
    char phone[16];
    std::snprintf(phone, sizeof phone, " %03d-%03d-%04d", 200 + k / 10000000, k / 10000 % 1000,
                  k % 10000);
    record.replace(78, 13, phone, 13);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

void BM_ScanUserRecords(benchmark::State& state) {
  BenchDir dir;
  const int records = static_cast<int>(state.range(0));
  writeUserFile(records);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove("NUMLIST.LST");
    std::filesystem::remove("PAIRSCAN.LST");
    auto run = std::make_unique<RunState>();
    run->io.machine.drives.roots[2].assign(1, '/');  // drive C: is the host root
    currentDosLocation(run->io.machine.faults, run->io.machine.drives, run->io.machine.current);
    run->bbsDirectory = "";  // the working directory's own MWORK
    state.ResumeTiming();
    scanUserRecords(*run);
    closeAllChannels(run->io);
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * records, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanUserRecords)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
