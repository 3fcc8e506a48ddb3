#include "dos/host_errors.h"

#include <cerrno>
#include <optional>

#include "dos/failures.h"

namespace {

struct HostErrorRow {
  std::optional<HostStep> step;  // empty: any step
  int error;
  Failure failure;
};

constexpr Failure kOtherFailure = Failure::PathFileAccessError;

// Read top down; the first row that matches the step and the errno decides, so a row
// for one step goes before the row for any step.
constexpr HostErrorRow kHostErrors[] = {
    // A missing file is "File not found" only to a read; elsewhere its directory is missing.
    {HostStep::OpenForReading, ENOENT, Failure::FileNotFound},
    {std::nullopt, ENOENT, Failure::PathNotFound},
    {std::nullopt, ENOTDIR, Failure::PathNotFound},

    {std::nullopt, EACCES, Failure::PathFileAccessError},
    {std::nullopt, EPERM, Failure::PathFileAccessError},
    {std::nullopt, EISDIR, Failure::PathFileAccessError},
    // A symbolic link where a file the run writes should be, or a second name of one.
    {std::nullopt, ELOOP, Failure::PathFileAccessError},
    {std::nullopt, EMLINK, Failure::PathFileAccessError},
    {std::nullopt, kNotARegularFile, Failure::PathFileAccessError},

    // Write-protected or locked by someone else.
    {std::nullopt, EROFS, Failure::PermissionDenied},
    {std::nullopt, EBUSY, Failure::PermissionDenied},
    {std::nullopt, ETXTBSY, Failure::PermissionDenied},

    // No room when a file is made means the directory has no room for it.
    {HostStep::OpenForWriting, ENOSPC, Failure::TooManyFiles},
    {HostStep::OpenForAppend, ENOSPC, Failure::TooManyFiles},
    {HostStep::OpenBinary, ENOSPC, Failure::TooManyFiles},
    {HostStep::Create, ENOSPC, Failure::TooManyFiles},
    {HostStep::OpenForWriting, EDQUOT, Failure::TooManyFiles},
    {HostStep::OpenForAppend, EDQUOT, Failure::TooManyFiles},
    {HostStep::OpenBinary, EDQUOT, Failure::TooManyFiles},
    {HostStep::Create, EDQUOT, Failure::TooManyFiles},
    {std::nullopt, ENOSPC, Failure::DiskFull},
    {std::nullopt, EDQUOT, Failure::DiskFull},
    // A file that cannot grow any further takes fewer bytes than it is handed.
    {HostStep::Write, EFBIG, Failure::DiskFull},
    {HostStep::Close, EFBIG, Failure::DiskFull},

    // No free file handle: each open has its own failure for it.
    {HostStep::OpenForReading, EMFILE, Failure::FileNotFound},
    {HostStep::OpenForReading, ENFILE, Failure::FileNotFound},
    {HostStep::OpenForWriting, EMFILE, Failure::TooManyFiles},
    {HostStep::OpenForWriting, ENFILE, Failure::TooManyFiles},
    {HostStep::OpenForAppend, EMFILE, Failure::PathFileAccessError},
    {HostStep::OpenForAppend, ENFILE, Failure::PathFileAccessError},
    {HostStep::OpenBinary, EMFILE, Failure::PathFileAccessError},
    {HostStep::OpenBinary, ENFILE, Failure::PathFileAccessError},
    // A plain create makes only the user file, whose open reports no free handle as 75.
    {HostStep::Create, EMFILE, Failure::PathFileAccessError},
    {HostStep::Create, ENFILE, Failure::PathFileAccessError},

    {std::nullopt, EIO, Failure::DeviceIoError},
    {std::nullopt, ENXIO, Failure::DeviceUnavailable},
    {std::nullopt, ENODEV, Failure::DeviceUnavailable},
    {std::nullopt, ENAMETOOLONG, Failure::BadFileName},
};

}  // namespace

Failure failureForHostError(HostStep step, HostError error) {
  if (!error) return Failure::None;
  for (const HostErrorRow& row : kHostErrors) {
    if (row.error == error.code && (!row.step || *row.step == step)) return row.failure;
  }
  return kOtherFailure;
}
