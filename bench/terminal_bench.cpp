#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dos/keys.h"
#include "dos/terminal.h"

namespace {

// A terminal whose frames go to /dev/null, so only the work of building them counts.
struct NullTerminal {
  Terminal terminal;
  std::unique_ptr<CellGrid> grid = std::make_unique<CellGrid>();
  NullTerminal() {
    terminal.active = true;
    terminal.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (std::size_t i = 0; i < grid->size(); ++i) {
      (*grid)[i] = Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 80)};
    }
    terminalPresent(terminal, *grid, 1, 1, CursorShape::Hidden, true);
  }
  ~NullTerminal() { close(terminal.fd); }
};

void setCounter(CellGrid& grid, std::uint32_t count) {
  for (int digit = 0; digit < 7; ++digit) {
    grid[static_cast<std::size_t>(11 * kScreenColumns + 30 - digit)].character =
        static_cast<std::uint8_t>('0' + count % 10);
    count /= 10;
  }
}

// The scan's progress: a counter changes on every record and asks for a throttled
// refresh, which is almost never due.
void BM_ThrottledCounterRefresh(benchmark::State& state) {
  NullTerminal view;
  std::uint32_t count = 0;
  for (auto _ : state) {
    setCounter(*view.grid, ++count);
    terminalPresent(view.terminal, *view.grid, 1, 1, CursorShape::Hidden, false);
  }
  state.counters["bytes/call"] = benchmark::Counter(static_cast<double>(view.terminal.bytesWritten),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ThrottledCounterRefresh);

// An urgent refresh with one changed counter: the comparison of every cell and a small write.
void BM_CounterRefreshNow(benchmark::State& state) {
  NullTerminal view;
  std::uint32_t count = 0;
  for (auto _ : state) {
    setCounter(*view.grid, ++count);
    terminalPresent(view.terminal, *view.grid, 1, 1, CursorShape::Hidden, true);
  }
}
BENCHMARK(BM_CounterRefreshNow);

// A redraw of the whole screen, as after a resize, with a colour change in every row.
void BM_FullRedraw(benchmark::State& state) {
  NullTerminal view;
  const std::uint64_t before = view.terminal.bytesWritten;
  for (auto _ : state) {
    terminalInvalidate(view.terminal);
    terminalPresent(view.terminal, *view.grid, 1, 1, CursorShape::Hidden, true);
  }
  state.counters["bytes/frame"] = benchmark::Counter(
      static_cast<double>(view.terminal.bytesWritten - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRedraw);

// A burst of type-ahead: letters, cursor keys with modifiers and function keys.
void BM_DecodeTypeAhead(benchmark::State& state) {
  constexpr std::string_view kTyped =
      "C:\\TRIBBS\x1b[D\x1b[1;5D\x1b[2~x\x1b[3~\x1bOP\x1b[15;2~\x7f\x1b[H\x1b"
      "b\r";
  const std::vector<std::uint8_t> bytes(kTyped.begin(), kTyped.end());
  for (auto _ : state) {
    std::span<const std::uint8_t> rest(bytes);
    int keys = 0;
    while (!rest.empty()) {
      const KeyDecode decoded = decodeKey(rest, false);
      keys += decoded.status == KeyDecode::Key;
      rest = rest.subspan(decoded.consumed);
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeTypeAhead);

}  // namespace
