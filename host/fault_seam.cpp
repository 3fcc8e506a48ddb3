#include "host/fault_seam.h"

int injectedFault(FaultSeam& seam) {
  ++seam.calls;
  if (seam.failAt != 0 && seam.calls == seam.failAt) return seam.error;
  return 0;
}
