#include "host/fault_seam.h"

HostError injectedFault(FaultSeam& seam) {
  ++seam.calls;
  if (seam.failAt != 0 && seam.calls == seam.failAt) return HostError{seam.error};
  return {};
}
