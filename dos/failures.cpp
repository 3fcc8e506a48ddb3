/*
 * Turns a failure value into its fixed message and its advice, for display to whoever runs the
 * program. Both public functions go through one linear search of a constant table and put their
 * own fallback in place of a missing row. The pointers they return refer to string literals, so a
 * caller may keep them and must not free them.
 */
#include "dos/failures.h"

namespace {

struct FailureText {
  Failure failure;
  const char* message;
  // Never null: a row without advice holds "", so callers can print it unchecked.
  const char* advice;
};

// Rows are found by value, so their order is free; of two rows for one failure, the first would
// win. A new enumerator compiles without a row and then gets the fallbacks, as Failure::None does.
constexpr FailureText kFailureTexts[] = {
    {Failure::IllegalFunctionCall, "Illegal function call", ""},
    {Failure::Overflow, "Overflow", "remove NUMLIST.LST and PAIRSCAN.LST, and run again"},
    {Failure::OutOfMemory, "Out of memory",
     "allow it more memory (ulimit -v, a cgroup): about 30 MB for a million users"},
    {Failure::TypeMismatch, "Type mismatch", "remove NUMLIST.LST and PAIRSCAN.LST, and run again"},
    {Failure::DeviceFault, "Device fault", "the disk reported an error: check it"},
    {Failure::BadFileNameOrNumber, "Bad file name or number", ""},
    {Failure::FileNotFound, "File not found", "the prompt appears: type the BBS directory"},
    {Failure::BadFileMode, "Bad file mode", ""},
    {Failure::FileAlreadyOpen, "File already open",
     "the typed directory is saved; free disk space or mend the permissions of the current "
     "directory, and run again"},
    {Failure::DeviceIoError, "Device I/O error", "the disk reported an error: check it"},
    {Failure::DiskFull, "Disk full", "free space where you run it"},
    {Failure::InputPastEnd, "Input past end of file",
     "write KELVANE.CFG first, or end the typed line with CR"},
    {Failure::BadFileName, "Bad file name",
     "reach it through a mapped drive (KELPAIR_DRIVE_D=... and D:\\...)"},
    {Failure::TooManyFiles, "Too many files", "the directory can take no more files: make room"},
    {Failure::DeviceUnavailable, "Device unavailable", "set KELPAIR_DRIVE_<letter>"},
    {Failure::PermissionDenied, "Permission denied",
     "run it in a writable directory; close what holds the file"},
    {Failure::DiskNotReady, "Disk not ready", "the disk reported an error: check it"},
    {Failure::DiskMediaError, "Disk-media error", "the disk reported an error: check it"},
    {Failure::PathFileAccessError, "Path/File access error",
     "check the permissions; replace what is not a plain file"},
    {Failure::PathNotFound, "Path not found",
     "check the directory; type it at the prompt, or put it in KELVANE.CFG"},
};

const FailureText* textOf(Failure failure) {
  // By reference, since the address of the entry is returned: a copy would be gone after the loop.
  for (const FailureText& entry : kFailureTexts) {
    if (entry.failure == failure) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* failureMessage(Failure failure) {
  const FailureText* text = textOf(failure);
  // Only reachable through a raise with a failure missing from the table above.
  return text != nullptr ? text->message : "Unknown failure";
}

const char* failureAdvice(Failure failure) {
  const FailureText* text = textOf(failure);
  // An empty result does not tell a missing row from one without advice: BadFileMode has a row and
  // gives "" too.
  return text != nullptr ? text->advice : "";
}
