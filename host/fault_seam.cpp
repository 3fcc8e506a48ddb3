#include "host/fault_seam.h"

#include <csignal>

namespace {

struct CallName {
  HostCall call;
  const char* name;
};

constexpr CallName kCallNames[] = {
    {HostCall::Open, "open"},
    {HostCall::Close, "close"},
    {HostCall::Read, "read"},
    {HostCall::Write, "write"},
    {HostCall::Length, "length"},
    {HostCall::Truncate, "truncate"},
    {HostCall::SetOwner, "set-owner"},
    {HostCall::SetPermissions, "set-permissions"},
    {HostCall::Look, "look"},
    {HostCall::List, "list"},
    {HostCall::Rename, "rename"},
    {HostCall::Remove, "remove"},
    {HostCall::CurrentDirectory, "current-directory"},
    {HostCall::OpenDirectory, "open-directory"},
    {HostCall::Lock, "lock"},
    {HostCall::LockTest, "lock-test"},
    {HostCall::DirectoryWritable, "directory-writable"},
    {HostCall::FreeBytes, "free-bytes"},
    {HostCall::StreamWrite, "stream-write"},
};

}  // namespace

const char* hostCallName(HostCall call) {
  for (const CallName& entry : kCallNames) {
    if (entry.call == call) return entry.name;
  }
  // Reached by a kind that has no row in the table.
  return "unknown";
}

HostError injectedFault(FaultSeam& seam, HostCall call) {
  ++seam.calls;
  if (seam.tracing) seam.trace.push_back(call);
  if (seam.failAt == 0 || seam.calls != seam.failAt) return {};
  if (seam.signal == 0) return HostError{seam.error};
  ::raise(seam.signal);
  return {};
}
