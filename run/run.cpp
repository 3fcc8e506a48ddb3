#include "run/run.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "detect/run_files.h"
#include "detect/run_state.h"
#include "detect/scan.h"
#include "detect/search.h"
#include "dos/failures.h"
#include "run/failure_report.h"
#include "run/setup_prompt.h"
#include "run/shell.h"
#include "run/site_configuration.h"
#include "run/sites.h"
#include "textio/caller_notes.h"
#include "textio/channels.h"
#include "textio/keyboard.h"
#include "textio/print.h"
#include "textio/screen.h"

namespace {

constexpr std::string_view kMakerNotice = " Rebuilt for Linux terminals by the kelpair developers";

// Unarmed, a failure ends the run with the failure report; armed, the first failure goes
// to the setup prompt and springs the trap; sprung, it stays so for the rest of the run.
enum class TrapState { Unarmed, Armed, Sprung };
struct FailureTrap {
  TrapState state = TrapState::Unarmed;
};

// Arming again at the restart leaves a sprung trap sprung.
void armTrap(FailureTrap& trap) {
  if (trap.state == TrapState::Unarmed) trap.state = TrapState::Armed;
}

void showBanner(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kBanner;
  setColour(io, kWhite, kRed);
  printText(io, kScreen, " Kelvane Pairscan Utility ", ItemEnd::Stay);
  printText(io, kScreen, "1.00 ", ItemEnd::Stay);
  setColour(io, kWhite, kBlue);
  printText(io, kScreen, " TriBBS 5.0 ", ItemEnd::NewLine);
  setColour(io, kLightMagenta, kBlack);
  printText(io, kScreen, kMakerNotice, ItemEnd::NewLine);
  setColour(io, kLightGrey, kBlack);
}

void showClosingScreen(RunState& state) {
  TextIo& io = state.io;
  io.site = sites::kClosingColours;
  setColour(io, kRed + kBlink, kBlack);
  for (int i = 0; i < 3; ++i)
    printText(io, kScreen, "", ItemEnd::NewLine);
  printText(io, kScreen, "                          Done!", ItemEnd::NewLine);
  io.site = sites::kClosingUserFile;
  closeChannel(io, run_files::kUserFileChannel);
  io.site = sites::kClosingText;
  setColour(io, kLightRed, kBlack);
  for (int i = 0; i < 2; ++i)
    printText(io, kScreen, "", ItemEnd::NewLine);
  if (state.pairsFound > 0) {
    printText(io, kScreen, " Duplicate entries may be found in the TWINREP.LST file...",
              ItemEnd::NewLine);
  }
  setColour(io, kYellow, kBlack);
  printText(io, kScreen, "", ItemEnd::NewLine);
  printText(io, kScreen, " Press <ANY KEY> to Exit... ", ItemEnd::NewLine);
}

// The protected stretch of the run, from the configuration read to the end of the search.
void runStages(RunState& state) {
  readSiteConfiguration(state);
  scanUserRecords(state);
  findDuplicatePairs(state);
}

// The only place a RunFailure is caught: the trap decides where each one goes.
template <typename Step>
std::optional<RunFailure> trapFailure(RunState& state, Step step) {
  try {
    step(state);
    return std::nullopt;
  } catch (const RunFailure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    // Memory ran out in the step under way; what the step held is let go by now.
    return RunFailure{
        Failure::OutOfMemory, state.io.site, {"allocating memory", {}, {}, HostError{ENOMEM}, {}}};
  }
}

void showStartScreen(RunState& state) {
  clearScreen(state.io);
  showBanner(state);
}

void runEndHousekeeping(RunState& state) {
  runEndLines(state);
  state.io.site = sites::kEndChannels;
  closeAllChannels(state.io);
}

// Waits for one key press, not echoed; false when standard input is exhausted.
bool readKey(RunState& state) {
  PcKey key;
  setCursorShape(state.io, CursorShape::Hidden);
  return takeKey(state.io, key) == KeyWait::Key;
}

// The failure report ends the run, and its failure's number is the exit status.
int endByReport(RunState& state, const RunFailure& failure) {
  tellFailure(state.io, failure);
  writeFailureReport(state, failure);
  return failureNumber(failure.number);
}

// Standard input ended before the typed line did.
bool endedWithInput(const RunFailure& failure) {
  return failure.number == Failure::InputPastEnd && failure.site == sites::kReadLinePastEnd;
}

// Standard input ran out at the closing screen: the run ends at once, and the files it wrote
// that the end housekeeping would have deleted are left.
int endQuietly(RunState& state) {
  closeAllChannelsQuietly(state.io);
  std::string left;
  for (const run_files::WorkFile& file : run_files::kWorkFiles) {
    if (file.channel == 0 || file.endLine == 0) continue;
    left += (left.empty() ? "" : " and ") + std::string(file.name);
  }
  tellCaller(state.io, "standard input ended at the closing screen: " + left + " left in " +
                           shownInLine(state.io.machine.current.hostDirectory));
  return kSuccessStatus;
}

}  // namespace

int runKelpair(RunState& state) {
  state.entryCount = 0;
  // The start housekeeping and the banner run before the arming point: unarmed.
  FailureTrap trap;
  if (auto failure = trapFailure(state, runStartHousekeeping)) return endByReport(state, *failure);
  if (auto failure = trapFailure(state, showStartScreen)) return endByReport(state, *failure);
  state.pairsFound = 0;

  while (true) {
    armTrap(trap);  // the arming point: a restart comes back here
    std::optional<RunFailure> failure = trapFailure(state, runStages);
    if (!failure) break;
    if (trap.state != TrapState::Armed) return endByReport(state, *failure);
    trap.state = TrapState::Sprung;
    tellRecoveredFailure(state.io, *failure);
    // A configuration that cannot be read would otherwise keep channel 1 busy, and the
    // typed directory could never be saved.
    if (failure->site.operation == sites::kReadSiteConfiguration) {
      if (auto closing = trapFailure(
              state, [](RunState& s) { closeChannel(s.io, run_files::kConfigurationChannel); })) {
        tellFailure(state.io, *closing);
      }
    }
    tellUnseenWait(state.io, "the BBS directory and Enter");
    PromptOutcome outcome = PromptOutcome::Saved;
    if (auto promptFailure =
            trapFailure(state, [&outcome](RunState& s) { outcome = runSetupPrompt(s); })) {
      const int status = endByReport(state, *promptFailure);
      // Input that ended at the prompt (cron, a pipe) says nothing of what went wrong; the
      // failure that brought the prompt up does.
      return endedWithInput(*promptFailure) ? failureNumber(failure->number) : status;
    }
    if (outcome == PromptOutcome::Break) {
      closeLikeFailureReport(state);
      return kBreakStatus;
    }
  }
  // The search is complete: a restart from here would list every record a second time
  // behind the first, so a failure of the closing screen goes to the report.
  if (auto failure = trapFailure(state, showClosingScreen)) return endByReport(state, *failure);

  tellUnseenWait(state.io, "a key");
  if (!readKey(state)) return endQuietly(state);
  if (auto failure = trapFailure(state, runEndHousekeeping)) return endByReport(state, *failure);
  dropRecoveredFailure(state.io);
  return kSuccessStatus;
}

std::optional<RunFailure> readSiteConfigurationAlone(RunState& state) {
  return trapFailure(state, readSiteConfiguration);
}

std::optional<RunFailure> foreseeStartAlone(RunState& state) {
  return trapFailure(state, foreseeStart);
}
