#pragma once

#include <string>

// What a host call met: the errno it reported, kept apart from the failure numbers that one
// table in dos/host_errors makes of it. A default HostError is success.
struct HostError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
};

// The host's reason for an error in a few lower-case words, for the lines on standard
// error. `onTheWay`: the error concerns a directory on the way to the file, so a missing
// entry is "no such directory".
std::string hostErrorReason(HostError error, bool onTheWay = false);
