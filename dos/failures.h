#pragma once

// The one table of failure numbers: every failure the system can raise, by name. Each layer
// raises them by these names; failureMessage gives the fixed message of each.
namespace failures {

constexpr int kIllegalFunctionCall = 5, kOverflow = 6, kOutOfMemory = 7, kTypeMismatch = 13,
              kDeviceFault = 25, kBadFileNameOrNumber = 52, kFileNotFound = 53, kBadFileMode = 54,
              kFileAlreadyOpen = 55, kDeviceIoError = 57, kDiskFull = 61, kInputPastEnd = 62,
              kBadFileName = 64, kTooManyFiles = 67, kDeviceUnavailable = 68,
              kPermissionDenied = 70, kDiskNotReady = 71, kDiskMediaError = 72,
              kPathFileAccessError = 75, kPathNotFound = 76;

}  // namespace failures

// The fixed message of a failure number.
const char* failureMessage(int number);
