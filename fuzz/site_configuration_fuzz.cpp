// Any bytes as KELVANE.CFG, read the way every run starts.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "run/site_configuration.h"
#include "textio/channels.h"

namespace {
constexpr int kConfigurationChannel = 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeScratchFile("KELVANE.CFG", std::string(reinterpret_cast<const char*>(data), size));
  auto state = scratchRunState();
  TextIo& io = state->io;
  try {
    readSiteConfiguration(*state);
    FUZZ_CHECK(!state->bbsDirectory.empty() && state->bbsDirectory.back() == '\\');
    FUZZ_CHECK(state->bbsDirectory.find('\0') == std::string::npos);
    FUZZ_CHECK(state->bbsDirectory.size() <= size + 1);
    FUZZ_CHECK(io.channels[kConfigurationChannel].mode == ChannelMode::Free);
  } catch (const RunFailure& failure) {
    // Only an item-less file fails, and it leaves the channel open for the prompt to meet.
    FUZZ_CHECK(failure.number == Failure::InputPastEnd);
    FUZZ_CHECK(io.channels[kConfigurationChannel].mode == ChannelMode::Reading);
  }
  closeAllChannelsQuietly(io);
  return 0;
}
