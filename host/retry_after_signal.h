#pragma once

#include <cerrno>

// Runs `call`, a host call that fails with -1 and errno, again for as long as a signal
// interrupts it (EINTR). The handler has noted the signal; the run acts on it between
// its steps, never in the middle of a call. Not for close, whose descriptor is gone even when
// it is interrupted, nor for the waits for input or room, which go back to the signal check.
template <typename Call>
auto retryAfterSignal(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
