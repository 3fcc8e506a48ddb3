#pragma once

#include <unistd.h>

#include <utility>

// One open file descriptor and its one owner: closed when the owner goes, unless released
// first. Moved, never copied, so no two owners close the same number.
struct FileDescriptor {
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it: its closing is now the caller's.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is held (on Linux the number is gone even when close reports an error) and
  // takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
