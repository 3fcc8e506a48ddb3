#include "textio/run_failure.h"

void raiseFailure(Failure number, Site site) {
  throw RunFailure{number, site};
}
