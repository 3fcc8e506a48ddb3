// Phone-list lines through a file channel: written with the print items, read back with the
// read items, as the scan and the pairwise search use them. Reports lines per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_dir.h"
#include "textio/channels.h"
#include "textio/print.h"
#include "textio/read_items.h"
#include "textio/text_io.h"

namespace {

// Shared by the writer and both readers: the read loops stop after this many lines and have no
// end-of-file check, so the counts must agree.
constexpr int kLines = 100000;
constexpr int kChannel = 7;

// Index 2 is drive C, mapped to the host root, and the current directory is tied to the scratch
// directory, where the bare list name is meant to land.
std::unique_ptr<TextIo> textIoIn(const BenchDir& dir) {
  auto io = std::make_unique<TextIo>();
  io->machine.drives.roots[2].assign(1, '/');
  io->machine.current.drive = 'C';
  io->machine.current.directory = "BENCH";
  io->machine.current.hostDirectory = dir.path;
  return io;
}

std::vector<std::string> phones() {
  std::vector<std::string> list;
  for (int n = 0; n < 1000; ++n) {
    // The value stays at eight digits, up to 17911081 for n = 999. The last two groups overlap: n
    // = 1 gives 10007919, hence "100-079-7919".
    std::string digits = std::to_string(10000000 + n * 7919);
    list.push_back(digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(4, 4));
  }
  // An empty text and a short one join the full-width numbers, making 1002 entries.
  list.push_back("");
  list.push_back("555-0100");
  return list;
}

void writeList(TextIo& io, const std::vector<std::string>& list) {
  openForWriting(io, kChannel, "NUMLIST.LST");
  for (int n = 1; n <= kLines; ++n) {
    // Starts at index 1 and wraps to index 0 at n = 1002.
    printText(io, fileSink(kChannel), list[static_cast<std::size_t>(n) % list.size()],
              ItemEnd::NextZone);
    printText(io, fileSink(kChannel), ",", ItemEnd::Stay);
    printInteger(io, fileSink(kChannel), n, ItemEnd::NewLine);
  }
  closeChannel(io, kChannel);
}

void setLineRate(benchmark::State& state) {
  // Counts lines over all iterations, so it is called after the timing loop; ten iterations in two
  // seconds give 500,000.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLines,
                                                 benchmark::Counter::kIsRate);
}

void BM_WritePhoneLines(benchmark::State& state) {
  BenchDir dir;
  auto io = textIoIn(dir);
  const std::vector<std::string> list = phones();
  for (auto _ : state)
    writeList(*io, list);
  setLineRate(state);
}
BENCHMARK(BM_WritePhoneLines)->Unit(benchmark::kMillisecond);

void BM_ReadPhoneLines(benchmark::State& state) {
  BenchDir dir;
  auto io = textIoIn(dir);
  // Written once, outside the timed loop.
  writeList(*io, phones());
  std::int64_t sum = 0;
  for (auto _ : state) {
    openForReading(*io, kChannel, "NUMLIST.LST");
    for (int n = 1; n <= kLines; ++n) {
      // The text must be read before the number, matching the order written.
      std::string phone = readTextItem(*io, kChannel);
      sum += readIntegerItem(*io, kChannel) + static_cast<std::int64_t>(phone.size());
    }
    // Closing lets the next iteration reopen the channel at the first line.
    closeChannel(*io, kChannel);
  }
  benchmark::DoNotOptimize(sum);
  setLineRate(state);
}
BENCHMARK(BM_ReadPhoneLines)->Unit(benchmark::kMillisecond);

// The same lines as the search reads them: a text and its number in one read.
void BM_ReadPhoneEntries(benchmark::State& state) {
  BenchDir dir;
  auto io = textIoIn(dir);
  writeList(*io, phones());
  std::int64_t sum = 0;
  // Kept outside the loops so that one string serves every read.
  std::string scratch;
  for (auto _ : state) {
    openForReading(*io, kChannel, "NUMLIST.LST");
    for (int n = 1; n <= kLines; ++n) {
      std::int32_t number = 0;
      const std::string_view phone = readTextAndIntegerItems(*io, kChannel, scratch, number);
      // The view is used up before scratch is passed to the next read.
      sum += number + static_cast<std::int64_t>(phone.size());
    }
    closeChannel(*io, kChannel);
  }
  // Using the sum keeps the reads' results from being optimized away.
  benchmark::DoNotOptimize(sum);
  setLineRate(state);
}
BENCHMARK(BM_ReadPhoneEntries)->Unit(benchmark::kMillisecond);

}  // namespace
