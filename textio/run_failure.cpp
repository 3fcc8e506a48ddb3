#include "textio/run_failure.h"

void raiseFailure(int number, Site site) {
  throw RunFailure{number, site};
}
