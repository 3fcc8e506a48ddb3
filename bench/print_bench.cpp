/*
 * Times printing to the screen sink, plain and redirected, and the conversion of single-precision
 * values to text by singleItemText. Each screen case builds its TextIo before the timed loop and
 * reuses it, so the cursor, cells and pending bytes carry over from one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "textio/print.h"
#include "textio/screen.h"
#include "textio/text_io.h"

namespace {

// The scan's per-record progress: the count written over the same cells.
void BM_ScreenCountUpdate(benchmark::State& state) {
  auto io = std::make_unique<TextIo>();
  clearScreen(*io);
  std::int32_t count = 0;
  for (auto _ : state) {
    moveCursor(*io, 12, 26);
    printInteger(*io, kScreen, ++count, ItemEnd::Stay);
    showScreen(*io, false);
  }
  benchmark::DoNotOptimize(io->screen.cells);
}
BENCHMARK(BM_ScreenCountUpdate);

// The same with standard output redirected: the bytes pile up in the stream buffer.
void BM_RedirectedCountUpdate(benchmark::State& state) {
  auto io = std::make_unique<TextIo>();
  io->screen.redirected = true;
  std::int32_t count = 0;
  for (auto _ : state) {
    printInteger(*io, kScreen, ++count, ItemEnd::Stay);
    // Emptied here past 60000 bytes, so the buffer stays bounded however many iterations run.
    if (io->machine.streams.pending.size() > 60000) io->machine.streams.pending.clear();
  }
}
BENCHMARK(BM_RedirectedCountUpdate);

void BM_SingleItemTextWhole(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    // Runs through the whole numbers 1 to 9999999 and starts again at 1; all lie below 2^24, where
    // a float holds every integer exactly, so adding 1 never gets lost in rounding.
    value = value >= 9999999.0f ? 1.0f : value + 1.0f;
    benchmark::DoNotOptimize(singleItemText(value));
  }
}
BENCHMARK(BM_SingleItemTextWhole);

void BM_SingleItemTextFraction(benchmark::State& state) {
  float value = 0.001f;
  for (auto _ : state) {
    value += 0.37f;
    benchmark::DoNotOptimize(singleItemText(value));
  }
}
BENCHMARK(BM_SingleItemTextFraction);

void BM_ScreenTextLine(benchmark::State& state) {
  auto io = std::make_unique<TextIo>();
  clearScreen(*io);
  for (auto _ : state) {
    printText(*io, kScreen, " Duplicate entries may be found in the TWINREP.LST file...",
              ItemEnd::NewLine);
  }
  benchmark::DoNotOptimize(io->screen.cells);
}
BENCHMARK(BM_ScreenTextLine);

}  // namespace
