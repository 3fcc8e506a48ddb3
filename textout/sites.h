#pragma once

#include "textout/run_failure.h"

// The one table of raising sites. The first group names the operation of the run
// that was under way, the second the step inside it; the failure report shows both.
// A stage sets TextIo::site before each step that can fail, and the text layer
// raises its failures there.
namespace sites {

constexpr std::uint16_t kRunShellCommand = 0x0001, kReadSiteConfiguration = 0x0002,
                        kScanUserRecords = 0x0003, kFindDuplicatePairs = 0x0004,
                        kAppendPairBlock = 0x0005, kRunSetupPrompt = 0x0006, kReadLine = 0x0007,
                        kClosingScreen = 0x0008, kRunSequence = 0x0009;

constexpr Site kShellLineLength{kRunShellCommand, 1}, kShellStart{kRunShellCommand, 5};

constexpr Site kConfigOpen{kReadSiteConfiguration, 1}, kConfigRead{kReadSiteConfiguration, 2},
    kConfigClose{kReadSiteConfiguration, 3};

constexpr Site kBanner{kRunSequence, 4};
constexpr Site kClosingColours{kClosingScreen, 1}, kClosingUserFile{kClosingScreen, 2},
    kClosingText{kClosingScreen, 3}, kEndChannels{kRunSequence, 13};

constexpr Site kPromptBlankLine{kRunSetupPrompt, 1}, kPromptAsk{kRunSetupPrompt, 2},
    kPromptReadLine{kRunSetupPrompt, 3}, kPromptOpen{kRunSetupPrompt, 4},
    kPromptWrite{kRunSetupPrompt, 5}, kPromptClose{kRunSetupPrompt, 6};
constexpr Site kReadLinePastEnd{kReadLine, 3};
constexpr Site kReadLinePrompt{kReadLine, 1}, kReadLineShow{kReadLine, 6},
    kReadLineEnd{kReadLine, 7};

// Steps inside a loop are written as hex digits: 0x341 is step 3.4.1.
constexpr Site kSearchOpenPhoneList{kFindDuplicatePairs, 0x2},
    kSearchReadOuter{kFindDuplicatePairs, 0x31}, kSearchShowChecked{kFindDuplicatePairs, 0x32},
    kSearchOpenCheckCopy{kFindDuplicatePairs, 0x33}, kSearchReadInner{kFindDuplicatePairs, 0x341},
    kSearchShowPairs{kFindDuplicatePairs, 0x342}, kSearchCloseCheckCopy{kFindDuplicatePairs, 0x35},
    kSearchClosePhoneList{kFindDuplicatePairs, 0x4};
constexpr Site kBlockOpen{kAppendPairBlock, 1}, kBlockWrite{kAppendPairBlock, 2},
    kBlockClose{kAppendPairBlock, 3};

}  // namespace sites
