/*
 * Loads the run's directory from the first text item of the configuration file, under an owner
 * rule that the setup prompt's write shares. io.site is set before each channel step, so it names
 * the step under way.
 */
#include "run/site_configuration.h"

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "host/host_fs.h"
#include "run/sites.h"
#include "textio/channels.h"
#include "textio/read_items.h"

TrustedOwners configurationOwners(const TextIo& io) {
  const unsigned user = hostEffectiveUser();
  const unsigned directoryOwner = io.machine.work.facts.owner;
  return {true, {user, 0, directoryOwner}, {user, directoryOwner}};
}

void readSiteConfiguration(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kConfigOpen;
  openForReading(io, run_files::kConfigurationChannel, run_files::kConfiguration,
                 configurationOwners(io));
  io.site = sites::kConfigRead;
  state.bbsDirectory = readTextItem(io, run_files::kConfigurationChannel);
  io.site = sites::kConfigClose;
  closeChannel(io, run_files::kConfigurationChannel);
  if (state.bbsDirectory.empty() || state.bbsDirectory.back() != '\\') state.bbsDirectory += '\\';
}
