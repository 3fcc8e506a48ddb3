#include "dos/host_errors.h"

#include <cerrno>
#include <optional>

#include "dos/failures.h"

namespace {

using namespace failures;

struct HostErrorRow {
  std::optional<HostStep> step;  // empty: any step
  int error;
  int failure;
};

constexpr int kOtherFailure = kPathFileAccessError;

// Read top down; the first row that matches the step and the errno decides, so a row
// for one step goes before the row for any step.
constexpr HostErrorRow kHostErrors[] = {
    // A missing file is "File not found" only to a read; elsewhere its directory is missing.
    {HostStep::OpenForReading, ENOENT, kFileNotFound},
    {std::nullopt, ENOENT, kPathNotFound},
    {std::nullopt, ENOTDIR, kPathNotFound},

    {std::nullopt, EACCES, kPathFileAccessError},
    {std::nullopt, EPERM, kPathFileAccessError},
    {std::nullopt, EISDIR, kPathFileAccessError},
    // A symbolic link where a file the run writes should be.
    {std::nullopt, ELOOP, kPathFileAccessError},

    // Write-protected or locked by someone else.
    {std::nullopt, EROFS, kPermissionDenied},
    {std::nullopt, EBUSY, kPermissionDenied},
    {std::nullopt, ETXTBSY, kPermissionDenied},

    // No room when a file is made means the directory has no room for it.
    {HostStep::OpenForWriting, ENOSPC, kTooManyFiles},
    {HostStep::OpenForAppend, ENOSPC, kTooManyFiles},
    {HostStep::OpenBinary, ENOSPC, kTooManyFiles},
    {HostStep::Create, ENOSPC, kTooManyFiles},
    {HostStep::OpenForWriting, EDQUOT, kTooManyFiles},
    {HostStep::OpenForAppend, EDQUOT, kTooManyFiles},
    {HostStep::OpenBinary, EDQUOT, kTooManyFiles},
    {HostStep::Create, EDQUOT, kTooManyFiles},
    {std::nullopt, ENOSPC, kDiskFull},
    {std::nullopt, EDQUOT, kDiskFull},
    // A file that cannot grow any further takes fewer bytes than it is handed.
    {HostStep::Write, EFBIG, kDiskFull},
    {HostStep::Close, EFBIG, kDiskFull},

    // No free file handle: each open has its own failure for it.
    {HostStep::OpenForReading, EMFILE, kFileNotFound},
    {HostStep::OpenForReading, ENFILE, kFileNotFound},
    {HostStep::OpenForWriting, EMFILE, kTooManyFiles},
    {HostStep::OpenForWriting, ENFILE, kTooManyFiles},
    {HostStep::OpenForAppend, EMFILE, kPathFileAccessError},
    {HostStep::OpenForAppend, ENFILE, kPathFileAccessError},
    {HostStep::OpenBinary, EMFILE, kPathFileAccessError},
    {HostStep::OpenBinary, ENFILE, kPathFileAccessError},
    // A plain create makes only the user file, whose open reports no free handle as 75.
    {HostStep::Create, EMFILE, kPathFileAccessError},
    {HostStep::Create, ENFILE, kPathFileAccessError},

    {std::nullopt, EIO, kDeviceIoError},
    {std::nullopt, ENXIO, kDeviceUnavailable},
    {std::nullopt, ENODEV, kDeviceUnavailable},
    {std::nullopt, ENAMETOOLONG, kBadFileName},
};

}  // namespace

int failureForHostError(HostStep step, int error) {
  if (error == 0) return 0;
  for (const HostErrorRow& row : kHostErrors) {
    if (row.error == error && (!row.step || *row.step == step)) return row.failure;
  }
  return kOtherFailure;
}
