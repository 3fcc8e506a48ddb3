#pragma once

#include <cstring>
#include <ostream>

#include "dos/failures.h"
#include "host/host_error.h"

// Tests name failures and host errors by their numbers, as the tables and man pages do.
inline bool operator==(Failure failure, int number) {
  return failureNumber(failure) == number;
}
inline bool operator==(HostError error, int code) {
  return error.code == code;
}
inline void PrintTo(Failure failure, std::ostream* out) {
  *out << failureNumber(failure) << " " << failureMessage(failure);
}
inline void PrintTo(HostError error, std::ostream* out) {
  *out << error.code << " (" << (error.code != 0 ? std::strerror(error.code) : "none") << ")";
}
