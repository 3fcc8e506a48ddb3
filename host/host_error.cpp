#include "host/host_error.h"

#include <cerrno>
#include <cstring>

namespace {

struct ReasonRow {
  int code;
  const char* reason;
};

// The errors a run meets most, in the words of the lines on standard error; any other
// errno is said as the C library says it, in lower case.
constexpr ReasonRow kReasons[] = {
    {ENOENT, "no such file"},
    {ENOTDIR, "not a directory"},
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EISDIR, "is a directory"},
    {ELOOP, "is a symbolic link"},
    {EMLINK, "has another name (a hard link)"},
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
