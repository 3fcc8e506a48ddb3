/*
 * Wraps inotify so that a wait sleeps in poll until something happens. Events serve as wake-ups
 * alone: waitForEvent drains them, and waitForFileSize then asks the file itself for its size.
 */
#include "support/file_watch.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/temp_dir.h"

namespace {

std::int64_t nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

FileWatch::FileWatch(const std::string& path, std::uint32_t events) {
  if (path.empty()) return;
  fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || ::inotify_add_watch(fd, path.c_str(), events) < 0) {
    throw std::runtime_error("cannot watch " + path);
  }
}

FileWatch::~FileWatch() {
  if (fd >= 0) ::close(fd);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void takeEvents(FileWatch& watch) {
  alignas(inotify_event) char events[4096];
  // The descriptor is non-blocking, so the loop ends with a failed read once the queue is empty.
  while (::read(watch.fd, events, sizeof events) > 0) {
  }
}

bool waitForEvent(FileWatch& watch, int timeoutMs) {
  pollfd ready{watch.fd, POLLIN, 0};
  int got = 0;
  while ((got = ::poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return false;
  takeEvents(watch);
  return true;
}

bool waitForFileSize(const std::string& path, long long bytes, int seconds) {
  // The watch comes before the first size check, so growth between that check and the poll leaves
  // an event waiting.
  FileWatch watch(directoryOf(path), kFileChanges);
  const std::int64_t deadline = nowMs() + seconds * 1000LL;
  while (fileSize(path) < bytes) {
    const std::int64_t left = deadline - nowMs();
    // One last look at the size decides, as the file may have grown just as time ran out.
    if (left <= 0 || !waitForEvent(watch, static_cast<int>(left))) return fileSize(path) >= bytes;
  }
  return true;
}
