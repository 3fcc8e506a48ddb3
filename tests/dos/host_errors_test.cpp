#include "dos/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

struct ErrorCase {
  HostStep step;
  int error;
  int failure;
};

// The host refusals that can reach a run, and the failure each step must report.
const ErrorCase kCases[] = {
    {HostStep::OpenForReading, 0, 0},
    // A missing file is "File not found" for a read, a missing directory otherwise.
    {HostStep::OpenForReading, ENOENT, 53},
    {HostStep::OpenForWriting, ENOENT, 76},
    {HostStep::OpenForAppend, ENOENT, 76},
    {HostStep::OpenBinary, ENOENT, 76},
    {HostStep::Resolve, ENOENT, 76},
    {HostStep::OpenForReading, ENOTDIR, 76},
    {HostStep::Resolve, ENOTDIR, 76},
    {HostStep::OpenForReading, EACCES, 75},
    {HostStep::OpenForAppend, EPERM, 75},
    {HostStep::OpenForWriting, EISDIR, 75},
    {HostStep::Resolve, EACCES, 75},
    {HostStep::OpenForWriting, EROFS, 70},
    {HostStep::Write, EROFS, 70},
    {HostStep::OpenForReading, EBUSY, 70},
    {HostStep::OpenForWriting, ETXTBSY, 70},
    // A full disk: "Disk full" while writing, "Too many files" when a file is made.
    {HostStep::Write, ENOSPC, 61},
    {HostStep::Close, ENOSPC, 61},
    {HostStep::Write, EDQUOT, 61},
    {HostStep::Write, EFBIG, 61},
    {HostStep::Create, ENOSPC, 67},
    {HostStep::OpenForWriting, ENOSPC, 67},
    {HostStep::OpenForAppend, EDQUOT, 67},
    // No free handle: each open has its own number.
    {HostStep::OpenForReading, EMFILE, 53},
    {HostStep::OpenForReading, ENFILE, 53},
    {HostStep::OpenForWriting, EMFILE, 67},
    {HostStep::OpenForWriting, ENFILE, 67},
    {HostStep::OpenForAppend, EMFILE, 75},
    {HostStep::OpenForAppend, ENFILE, 75},
    {HostStep::OpenBinary, EMFILE, 75},
    {HostStep::Create, ENFILE, 75},
    {HostStep::Read, EIO, 57},
    {HostStep::Write, EIO, 57},
    {HostStep::OpenForReading, ENXIO, 68},
    {HostStep::OpenBinary, ENODEV, 68},
    {HostStep::OpenForReading, ENAMETOOLONG, 64},
    {HostStep::Resolve, ENAMETOOLONG, 64},
    // Anything else is a plain access error.
    {HostStep::OpenForReading, EINVAL, 75},
    {HostStep::Read, EFBIG, 75},
    {HostStep::Write, ELOOP, 75},
};

TEST(HostErrors, EachRefusalGivesItsFailure) {
  for (const ErrorCase& c : kCases) {
    EXPECT_EQ(failureNumber(failureForHostError(c.step, HostError{c.error})), c.failure)
        << "step " << static_cast<int>(c.step) << ", " << std::strerror(c.error);
  }
}

}  // namespace
