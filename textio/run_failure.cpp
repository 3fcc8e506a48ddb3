/*
 * Packs the caller's failure details into a RunFailure and throws it, never returning.
 */
#include "textio/run_failure.h"

#include <utility>

void raiseFailure(Failure number, Site site) {
  throw RunFailure{number, site, {}};
}

void raiseFailure(Failure number, Site site, FailureDoing doing) {
  throw RunFailure{number, site, std::move(doing)};
}
