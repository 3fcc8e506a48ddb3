#pragma once

#include "textio/run_failure.h"

// The raising sites of the run's own operations, as in detect/sites.h, which holds those of
// the detection stages (0x0003 to 0x0005).
namespace sites {

constexpr std::uint16_t kRunShellCommand = 0x0001, kReadSiteConfiguration = 0x0002,
                        kRunSetupPrompt = 0x0006, kReadLine = 0x0007, kClosingScreen = 0x0008,
                        kRunSequence = 0x0009, kHouseholdView = 0x000A;

constexpr Site kShellLineLength{kRunShellCommand, 1}, kShellStart{kRunShellCommand, 5};

constexpr Site kConfigOpen{kReadSiteConfiguration, 1}, kConfigRead{kReadSiteConfiguration, 2},
    kConfigClose{kReadSiteConfiguration, 3};

// The start housekeeping, step 2 of the run sequence: holding the working directory, then
// each of its four lines (the first at kStartLines[0]), which must have taken effect, and
// the lock file.
constexpr Site kStartWorkDirectory{kRunSequence, 0x20};
constexpr Site kStartLines[] = {
    {kRunSequence, 0x21}, {kRunSequence, 0x22}, {kRunSequence, 0x23}, {kRunSequence, 0x24}};
constexpr Site kStartLock{kRunSequence, 0x25};
constexpr Site kBanner{kRunSequence, 4};
constexpr Site kClosingColours{kClosingScreen, 1}, kClosingUserFile{kClosingScreen, 2},
    kClosingText{kClosingScreen, 3}, kEndChannels{kRunSequence, 13};

// kelpair --groups, after the configuration read: the user file's open, its length and reads.
constexpr Site kViewOpenUserFile{kHouseholdView, 1}, kViewUserFileLength{kHouseholdView, 2},
    kViewReadUserFile{kHouseholdView, 3};

constexpr Site kPromptBlankLine{kRunSetupPrompt, 1}, kPromptAsk{kRunSetupPrompt, 2},
    kPromptReadLine{kRunSetupPrompt, 3}, kPromptOpen{kRunSetupPrompt, 4},
    kPromptWrite{kRunSetupPrompt, 5}, kPromptClose{kRunSetupPrompt, 6};
constexpr Site kReadLinePastEnd{kReadLine, 3};
constexpr Site kReadLinePrompt{kReadLine, 1}, kReadLineShow{kReadLine, 6},
    kReadLineEnd{kReadLine, 7};

}  // namespace sites
