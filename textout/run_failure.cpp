#include "textout/run_failure.h"

#include <array>

namespace {

struct FailureText {
  int number;
  const char* message;
};

// Every failure number the system can raise, with its fixed message.
constexpr std::array<FailureText, 20> kFailureTexts = {{
    {5, "Illegal function call"},   {6, "Overflow"},        {7, "Out of memory"},
    {13, "Type mismatch"},          {25, "Device fault"},   {52, "Bad file name or number"},
    {53, "File not found"},         {54, "Bad file mode"},  {55, "File already open"},
    {57, "Device I/O error"},       {61, "Disk full"},      {62, "Input past end of file"},
    {64, "Bad file name"},          {67, "Too many files"}, {68, "Device unavailable"},
    {70, "Permission denied"},      {71, "Disk not ready"}, {72, "Disk-media error"},
    {75, "Path/File access error"}, {76, "Path not found"},
}};

}  // namespace

const char* failureMessage(int number) {
  for (const FailureText& entry : kFailureTexts) {
    if (entry.number == number) return entry.message;
  }
  // Only reachable through a raise with a number missing from the table above.
  return "Unknown failure";
}

void raiseFailure(int number, Site site) {
  throw RunFailure{number, site};
}
