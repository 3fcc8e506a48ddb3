/*
 * Asks the kernel about descriptors 1 and 2 afresh on every call and keeps nothing between calls,
 * so a redirected stream is described as it stands now.
 */
#include "host/error_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "host/std_streams.h"

namespace {

constexpr int kOutputFd = 1;
constexpr int kErrorFd = 2;

// The path an open standard stream has, as the kernel names it.
std::string pathOf(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link, path, sizeof path);
  // readlink adds no terminator and cuts a long path without an error, so a length that fills the
  // buffer counts as no path.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

bool errorStreamSharesOutput() {
  struct stat output;
  struct stat error;
  if (::fstat(kOutputFd, &output) != 0 || ::fstat(kErrorFd, &error) != 0) return false;
  if (::isatty(kOutputFd) == 1 && ::isatty(kErrorFd) == 1) {
    // Two device nodes can lead to one terminal with different inodes; the device number they
    // stand for is the same.
    return output.st_rdev == error.st_rdev;
  }
  // Inode numbers repeat across file systems, so the device must match too.
  return output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

bool errorStreamIsTerminal() {
  return ::isatty(kErrorFd) == 1;
}

std::string outputDescription() {
  struct stat output;
  if (::fstat(kOutputFd, &output) != 0) return "nowhere";
  if (S_ISFIFO(output.st_mode)) return "a pipe";
  if (S_ISSOCK(output.st_mode)) return "a socket";
  // Looked up after pipes and sockets, whose links read like "pipe:[123]" and name no path.
  const std::string path = pathOf(kOutputFd);
  if (S_ISREG(output.st_mode)) return path.empty() ? "a file" : "the file " + path;
  return path.empty() ? "a device" : "the device " + path;
}

bool standardOutputOpen() {
  return ::fcntl(kOutputFd, F_GETFD) != -1;
}

void writeErrorStream(std::string_view bytes) {
  std::size_t done = 0;
  writeOutput(kErrorFd, bytes, done);
}
