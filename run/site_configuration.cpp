/*
 * Takes the BBS directory from the configuration file, setting io.site before each channel step so
 * that a failure names the step it came from.
 */
#include "run/site_configuration.h"

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "run/sites.h"
#include "textio/channels.h"
#include "textio/read_items.h"

void readSiteConfiguration(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kConfigOpen;
  openForReading(io, run_files::kConfigurationChannel, run_files::kConfiguration);
  io.site = sites::kConfigRead;
  state.bbsDirectory = readTextItem(io, run_files::kConfigurationChannel);
  io.site = sites::kConfigClose;
  closeChannel(io, run_files::kConfigurationChannel);
  // The empty test comes first because back() needs a character: an empty item becomes "\", and
  // "C:\BBS" becomes "C:\BBS\".
  if (state.bbsDirectory.empty() || state.bbsDirectory.back() != '\\') state.bbsDirectory += '\\';
}
