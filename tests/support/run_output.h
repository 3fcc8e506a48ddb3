#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a run writes to a redirected standard output, piece by piece, for end-to-end tests.

constexpr std::string_view kPromptText =
    "\r\n Please indicate the drive and path\r\n to the main TriBBS subdirectory: ";
constexpr std::string_view kClosingEnd = " Press <ANY KEY> to Exit... \r\n";

extern const std::string kBannerOutput;
extern const std::string kPromptOutput;  // the setup prompt's first lines and its prompt
extern const std::string kFrameOutput;   // the progress frame's labels

// From the progress frame to the closing screen, for a run over `records` records whose
// pairs (lower number first) are `pairs`, in the order they are reported.
std::string stagesOutput(int records, const std::vector<std::pair<int, int>>& pairs = {});
// A whole run from the banner on.
std::string runOutput(int records, const std::vector<std::pair<int, int>>& pairs = {});
// The value of the line of kelpair --check's answer with this label, "" when there is none.
std::string checkLine(const std::string& output, const std::string& label);
// Whether the output holds this whole line.
bool hasLine(const std::string& output, const std::string& line);

// The failure report's lines.
std::string failureReportOutput(const std::string& message, const std::string& address);
