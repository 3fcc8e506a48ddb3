#pragma once

#include <cstdint>

// The one table of failures: every failure the system can raise, by name and number, with
// its fixed message and what a sysop can do about it.
enum class Failure : std::uint8_t {
  None = 0,
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  TypeMismatch = 13,
  DeviceFault = 25,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEnd = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

constexpr int failureNumber(Failure failure) {
  return static_cast<int>(failure);
}

// The fixed message of a failure.
const char* failureMessage(Failure failure);
// What to do about it, in a few words; empty when there is nothing to advise.
const char* failureAdvice(Failure failure);
