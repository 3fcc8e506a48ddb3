// The utility with its fault seam open to tests: KELPAIR_FAULT_AT=N makes the Nth host
// operation fail with KELPAIR_FAULT_ERRNO (a number, or ENOSPC, EIO, EACCES, EMFILE), or,
// with KELPAIR_FAULT_SIGNAL (a number, or SIGKILL, SIGSTOP, SIGTERM...), meet that signal
// just before it runs; KELPAIR_FAULT_COUNT_FILE receives the number of host operations the run made, and
// KELPAIR_FAULT_TRACE_FILE the kind of each of them, one a line, in order.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/entry.h"

namespace {

int errnoByName(const char* text) {
  static const struct {
    const char* name;
    int value;
  } kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},         {"EACCES", EACCES}, {"EMFILE", EMFILE},
                {"ENFILE", ENFILE}, {"EROFS", EROFS},     {"EPERM", EPERM},   {"ENOENT", ENOENT},
                {"EDQUOT", EDQUOT}, {"ENOTDIR", ENOTDIR}, {"EBUSY", EBUSY},   {"ENXIO", ENXIO}};
  for (const auto& entry : kNames) {
    if (std::strcmp(entry.name, text) == 0) return entry.value;
  }
  return std::atoi(text);
}

int signalByName(const char* text) {
  for (int signal = 1; signal < NSIG; ++signal) {
    const char* name = sigabbrev_np(signal);
    if (name != nullptr && std::strcmp(text, (std::string("SIG") + name).c_str()) == 0) {
      return signal;
    }
  }
  return std::atoi(text);
}

}  // namespace

int main() {
  FaultSeam seam;
  if (const char* at = std::getenv("KELPAIR_FAULT_AT"))
    seam.failAt = std::strtoull(at, nullptr, 10);
  if (const char* error = std::getenv("KELPAIR_FAULT_ERRNO")) seam.error = errnoByName(error);
  if (const char* signal = std::getenv("KELPAIR_FAULT_SIGNAL")) seam.signal = signalByName(signal);
  const char* traceFile = std::getenv("KELPAIR_FAULT_TRACE_FILE");
  seam.tracing = traceFile != nullptr;
  FaultSeam count;
  int code = kelpairMain(environ, seam, &count);
  if (const char* file = std::getenv("KELPAIR_FAULT_COUNT_FILE")) {
    if (FILE* out = std::fopen(file, "w")) {
      std::fprintf(out, "%llu\n", static_cast<unsigned long long>(count.calls));
      std::fclose(out);
    }
  }
  if (traceFile != nullptr) {
    if (FILE* out = std::fopen(traceFile, "w")) {
      for (HostCall call : count.trace)
        std::fprintf(out, "%s\n", hostCallName(call));
      std::fclose(out);
    }
  }
  return code;
}
