#pragma once

// What a host call met: the errno it reported, kept apart from the failure numbers that one
// table in dos/host_errors makes of it. A default HostError is success.
struct HostError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
};
