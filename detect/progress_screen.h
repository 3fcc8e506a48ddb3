#pragma once

#include "textio/screen.h"

// The progress screen of the scan and the search: the frame on rows 9 to 14, the counts
// behind its labels, and their colours.
namespace progress_screen {

constexpr int kFrameRow = 9;  // the heading; an empty row and the four labels follow
constexpr int kTotalRow = 11;
constexpr int kSearchingRow = 12;
constexpr int kCheckingRow = 13;
constexpr int kPairsRow = 14;
constexpr int kValueColumn = 26;  // where every count starts, right behind its label
// The labels follow the heading and an empty row, one a row, in this order.
static_assert(kTotalRow == kFrameRow + 2 && kSearchingRow == kTotalRow + 1 &&
              kCheckingRow == kSearchingRow + 1 && kPairsRow == kCheckingRow + 1);

constexpr PcColour kHeadingColour = kLightCyan;
constexpr PcColour kLabelColour = kLightBlue;
constexpr PcColour kValueColour = kWhite;
constexpr PcColour kBackground = kBlack;

}  // namespace progress_screen
