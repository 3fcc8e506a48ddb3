#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/failures.h"
#include "host/host_error.h"

// Where a failure was raised: the operation under way and the step inside it. The
// failure report prints it as two groups of four hexadecimal digits.
struct Site {
  std::uint16_t operation = 0;
  std::uint16_t step = 0;
  bool operator==(const Site&) const = default;
};

// What the failing step was doing, for the line on standard error that names the failure:
// "opening C:\BBS\MWORK\USERS.DAT (/srv/bbs/MWORK/USERS.DAT): no such directory".
struct FailureDoing {
  std::string_view action;  // "opening", "creating", "reading", "writing", "closing", ...
  std::string dosPath;      // the file's DOS path, when a file was concerned
  std::string hostPath;     // the host path it resolved to, as far as it was found
  HostError error;          // what the host reported, when it did
  std::string reason;       // why, when no host error says it (or says it too vaguely)
};

// A failure of a step: which one (its number and message follow from it), where it arose
// and what was being done. Thrown by the operation that fails; only the failure trap
// catches it.
struct RunFailure {
  Failure number = Failure::None;
  Site site{};
  FailureDoing doing{};
};

[[noreturn]] void raiseFailure(Failure number, Site site);
[[noreturn]] void raiseFailure(Failure number, Site site, FailureDoing doing);
