#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <string>

// Tells a test when files change (inotify), so that it waits for a file to appear, grow or
// be read rather than for a while.
struct FileWatch {
  int fd = -1;  // -1 when nothing is watched
  // Watches `path` for the inotify events in `events`; a directory's events are those of
  // the files in it. "" watches nothing.
  FileWatch(const std::string& path, std::uint32_t events);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
};

// What makes a file appear in a directory or changes its bytes.
constexpr std::uint32_t kFileChanges = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE;

// The directory a file's path names it in.
std::string directoryOf(const std::string& path);
// Reads the events that wait and drops them: what changed is asked of the files.
void takeEvents(FileWatch& watch);
// Waits up to `timeoutMs` for an event; whether one came.
bool waitForEvent(FileWatch& watch, int timeoutMs);

// Waits up to `seconds` for the file at `path` to hold at least `bytes` bytes.
bool waitForFileSize(const std::string& path, long long bytes, int seconds);
