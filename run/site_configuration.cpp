#include "run/site_configuration.h"

#include "detect/run_state.h"
#include "textout/channels.h"
#include "textout/read_items.h"
#include "textout/sites.h"

namespace {
constexpr int kConfigurationChannel = 1;
}

void readSiteConfiguration(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kConfigOpen;
  openForReading(io, kConfigurationChannel, "KELVANE.CFG");
  io.site = sites::kConfigRead;
  state.bbsDirectory = readTextItem(io, kConfigurationChannel);
  io.site = sites::kConfigClose;
  closeChannel(io, kConfigurationChannel);
  if (state.bbsDirectory.empty() || state.bbsDirectory.back() != '\\') state.bbsDirectory += '\\';
}
