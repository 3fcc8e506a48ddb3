#include "host/host_error.h"

#include <cerrno>
#include <cstring>

namespace {

struct ReasonRow {
  int code;
  const char* reason;
  // For the errors that refuse what stands at a name, that thing, as --check describes it.
  const char* standing = nullptr;
};

// The errors a run meets most, in the words of the lines on standard error; any other
// errno is said as the C library says it, in lower case.
constexpr ReasonRow kReasons[] = {
    {ENOENT, "no such file"},
    {ENOTDIR, "not a directory"},
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EISDIR, "is a directory", "not a regular file"},
    {ELOOP, "is a symbolic link", "a symbolic link"},
    {EMLINK, "has another name (a hard link)", "a file with another name (a hard link)"},
    {EROFS, "read-only file system"},
    {EBUSY, "device or resource busy"},
    {ETXTBSY, "text file busy"},
    {ENOSPC, "no space left on the device"},
    {EDQUOT, "disk quota exceeded"},
    {EFBIG, "file too large"},
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files in the system"},
    {EIO, "input/output error"},
    {ENXIO, "no such device or address"},
    {ENODEV, "no such device"},
    {ENAMETOOLONG, "file name too long"},
    {ENOMEM, "out of memory"},
    {kNotARegularFile, "is not a regular file", "not a regular file"},
};

struct RefusalRow {
  Refusal refusal;
  const char* reason;
};

constexpr RefusalRow kRefusals[] = {
    {Refusal::NotMadeByThisRun, "was not made by this run: it appeared after the start"},
    {Refusal::NoLongerMade, "is no longer the file this run made there"},
    {Refusal::NotTheFileRead, "is not the file this run read there"},
    {Refusal::OwnerNotTrusted,
     "is owned by user {}, neither this user, root nor the directory's owner"},
    {Refusal::LinkOwnerNotTrusted,
     "is a symbolic link owned by user {}, neither this user nor the directory's owner"},
    {Refusal::StickyOtherOwner, "belongs to user {}, in a sticky directory"},
    {Refusal::CaseTwins, "is one name with {}, in another letter case"},
    {Refusal::UnnameableDirectory,
     "starts from the working directory, whose name {} holds a byte no DOS path can hold"},
    {Refusal::NewNameUnknown, "its new name cannot be looked up"},
    {Refusal::NewNameRefused, "its new name {}"},
    {Refusal::LongerThanDos,
     "longer than 2,147,483,647 bytes, more than the 8,388,607 records a user file holds"},
};

}  // namespace

std::string hostErrorReason(HostError error, bool onTheWay) {
  if (!error) return {};
  if (error.code == ENOENT && onTheWay) return "no such directory";
  for (const ReasonRow& row : kReasons) {
    if (row.code == error.code) return row.reason;
  }
  std::string reason = std::strerror(error.code);
  for (char& c : reason) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return reason;
}

std::string standingAtName(HostError error) {
  for (const ReasonRow& row : kReasons) {
    if (row.code == error.code && row.standing != nullptr) return row.standing;
  }
  return {};
}

std::string refusalReason(Refusal refusal, std::string_view detail) {
  for (const RefusalRow& row : kRefusals) {
    if (row.refusal != refusal) continue;
    std::string reason = row.reason;
    if (const std::size_t at = reason.find("{}"); at != std::string::npos) {
      reason.replace(at, 2, detail);
    }
    return reason;
  }
  return {};
}
