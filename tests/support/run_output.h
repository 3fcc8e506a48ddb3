#pragma once

#include <string>
#include <utility>
#include <vector>

// What a run writes to a redirected standard output, piece by piece, for end-to-end tests.

extern const std::string kBannerOutput;
extern const std::string kPromptOutput;  // the setup prompt's first lines and its prompt
extern const std::string kFrameOutput;   // the progress frame's labels

// From the progress frame to the closing screen, for a run over `records` records whose
// pairs (lower number first) are `pairs`, in the order they are reported.
std::string stagesOutput(int records, const std::vector<std::pair<int, int>>& pairs = {});
// A whole run from the banner on.
std::string runOutput(int records, const std::vector<std::pair<int, int>>& pairs = {});
// The failure report's lines.
std::string failureReportOutput(const std::string& message, const std::string& address);
