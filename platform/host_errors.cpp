#include "platform/host_errors.h"

#include <cerrno>
#include <optional>

namespace {

struct HostErrorRow {
  std::optional<HostStep> step;  // empty: any step
  int error;
  int failure;
};

constexpr int kOtherFailure = 75;  // "Path/File access error"

// Read top down; the first row that matches the step and the errno decides, so a row
// for one step goes before the row for any step.
constexpr HostErrorRow kHostErrors[] = {
    // A missing file is "File not found" only to a read; elsewhere its directory is missing.
    {HostStep::OpenForReading, ENOENT, 53},
    {std::nullopt, ENOENT, 76},
    {std::nullopt, ENOTDIR, 76},

    {std::nullopt, EACCES, 75},
    {std::nullopt, EPERM, 75},
    {std::nullopt, EISDIR, 75},
    // A symbolic link where a file the run writes should be.
    {std::nullopt, ELOOP, 75},

    // Write-protected or locked by someone else.
    {std::nullopt, EROFS, 70},
    {std::nullopt, EBUSY, 70},
    {std::nullopt, ETXTBSY, 70},

    // No room when a file is made means the directory has no room for it.
    {HostStep::OpenForWriting, ENOSPC, 67},
    {HostStep::OpenForAppend, ENOSPC, 67},
    {HostStep::OpenBinary, ENOSPC, 67},
    {HostStep::Create, ENOSPC, 67},
    {HostStep::OpenForWriting, EDQUOT, 67},
    {HostStep::OpenForAppend, EDQUOT, 67},
    {HostStep::OpenBinary, EDQUOT, 67},
    {HostStep::Create, EDQUOT, 67},
    {std::nullopt, ENOSPC, 61},
    {std::nullopt, EDQUOT, 61},
    // A file that cannot grow any further takes fewer bytes than it is handed.
    {HostStep::Write, EFBIG, 61},
    {HostStep::Close, EFBIG, 61},

    // No free file handle: each open has its own failure for it.
    {HostStep::OpenForReading, EMFILE, 53},
    {HostStep::OpenForReading, ENFILE, 53},
    {HostStep::OpenForWriting, EMFILE, 67},
    {HostStep::OpenForWriting, ENFILE, 67},
    {HostStep::OpenForAppend, EMFILE, 75},
    {HostStep::OpenForAppend, ENFILE, 75},
    {HostStep::OpenBinary, EMFILE, 75},
    {HostStep::OpenBinary, ENFILE, 75},
    // A plain create makes only the user file, whose open reports no free handle as 75.
    {HostStep::Create, EMFILE, 75},
    {HostStep::Create, ENFILE, 75},

    {std::nullopt, EIO, 57},
    {std::nullopt, ENXIO, 68},
    {std::nullopt, ENODEV, 68},
    {std::nullopt, ENAMETOOLONG, 64},
};

}  // namespace

int failureForHostError(HostStep step, int error) {
  if (error == 0) return 0;
  for (const HostErrorRow& row : kHostErrors) {
    if (row.error == error && (!row.step || *row.step == step)) return row.failure;
  }
  return kOtherFailure;
}
