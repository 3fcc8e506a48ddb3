#pragma once

#include <cstdint>

#include "dos/failures.h"

// Where a failure was raised: the operation under way and the step inside it. The
// failure report prints it as two groups of four hexadecimal digits.
struct Site {
  std::uint16_t operation = 0;
  std::uint16_t step = 0;
  bool operator==(const Site&) const = default;
};

// A failure of a step: which one (its number and message follow from it) and where it arose.
// Thrown by the operation that fails; only the failure trap catches it.
struct RunFailure {
  Failure number = Failure::None;
  Site site{};
};

[[noreturn]] void raiseFailure(Failure number, Site site);
