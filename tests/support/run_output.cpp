/*
 * Composes the screen output expected from a run and picks single lines out of real output.
 * stagesOutput starts from the fixed frame and passes its numbers through printItem, which tracks
 * the column to break lines, and runOutput puts the banner in front. The two line helpers search
 * plain text and keep no state.
 */
#include "support/run_output.h"

#include "support/file_text.h"

const std::string kBannerOutput =
    " Kelvane Pairscan Utility 1.00  TriBBS 5.0 \r\n"
    " Rebuilt for Linux terminals by the kelpair developers\r\n";
const std::string kPromptOutput(kPromptText);

const std::string kFrameOutput =
    " Checking for Duplicate Telephone Numbers... \r\n"
    "\r\n"
    "      Total User Records: \r\n"
    " Searching Record Number: \r\n"
    "  Checking Record Number: \r\n"
    " Duplicate Numbers Found: \r\n";

namespace {

// The stream as the print items make it: an item that no longer fits in the 80 columns
// starts a new line.
struct Stream {
  std::string text;
  int column = 0;
};

void printItem(Stream& stream, const std::string& item) {
  // Numbers 1 to 9 take 3 columns each and 10 to 22 take 4, reaching column 79, so 23 starts a new
  // line. At column 0 an item of any length is printed unbroken.
  if (stream.column > 0 && static_cast<int>(item.size()) > 80 - stream.column) {
    stream.text += "\r\n";
    stream.column = 0;
  }
  stream.text += item;
  stream.column += static_cast<int>(item.size());
}

}  // namespace

std::string stagesOutput(int records, const std::vector<std::pair<int, int>>& pairs) {
  Stream stream{kFrameOutput + numberItem(records) + "\r\n"};
  for (int k = 1; k <= records; ++k)
    printItem(stream, numberItem(k));
  int found = 0;
  for (int k = 1; k <= records; ++k) {
    printItem(stream, numberItem(k));
    for (const auto& pair : pairs) {
      if (pair.first != k) continue;
      // Duplicates are numbered across all records, not per record, and each ends its line, so the
      // next item starts at column 0.
      printItem(stream, numberItem(++found));
      stream.text += "\r\n";
      stream.column = 0;
    }
  }
  return stream.text + "\r\n\r\n\r\n                          Done!\r\n\r\n\r\n" +
         (pairs.empty() ? "" : " Duplicate entries may be found in the TWINREP.LST file...\r\n") +
         "\r\n" + std::string(kClosingEnd);
}

std::string runOutput(int records, const std::vector<std::pair<int, int>>& pairs) {
  return kBannerOutput + stagesOutput(records, pairs);
}

std::string failureReportOutput(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in line No line number in module KELPAIR  at address " + address +
         "\r\n";
}

std::string checkLine(const std::string& output, const std::string& label) {
  // The added newline lets the first line match too, and shifts positions by one, so the match's
  // position is the label's own index in output.
  const std::size_t at = ("\n" + output).find("\n" + label + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + label.size() + 2;
  return output.substr(start, output.find('\n', start) - start);
}

bool hasLine(const std::string& output, const std::string& line) {
  // The line must be ended by a newline, and a CR before that newline counts as part of it.
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}
