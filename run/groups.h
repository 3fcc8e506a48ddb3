#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "detect/phone_sets.h"
#include "host/host_error.h"

// kelpair --groups: the records of the user file that share a number, as sets. It reads the
// user file once and opens nothing for writing: no lock, no housekeeping, no prompt, no
// screen, so it may run beside a run or on a live board.

enum class GroupsFormat { Text, Json, Csv };

struct GroupsRequest {
  GroupsFormat format = GroupsFormat::Text;
  PhoneSetRules rules;
  // A host path; without it, the user file that KELVANE.CFG names, as a run finds it.
  std::optional<std::string> userFile;
};

// The key of a number typed on the command line, taken as a telephone field would hold it:
// its characters in code page 437 (bytes that are not UTF-8 as code page 437 already),
// padded with spaces or cut to the field's 13 bytes. False when a character has no code in
// code page 437.
bool typedPhoneKey(std::string_view typed, GroupKey match, PhoneKey& key);

// Writes the view on standard output. 0 when it was written whole, 1 when it could not be,
// else the number of the failure that kept the user file from being read; the line on
// standard error says which.
int runGroups(const GroupsRequest& request, char** environment);

// Where the view goes: to the descriptor `fd` a buffer at a time, or, with none, all of it
// into `text`.
struct ViewOutput {
  int fd = -1;
  std::string text;  // written and not yet handed to `fd`
  HostError error;   // the hand-over that failed; what follows it is dropped
};

// The view of `sets` from the user file `userFile` (its host path), in `format`.
void writeGroupsView(ViewOutput& out, const PhoneSets& sets, GroupsFormat format,
                     std::string_view userFile);
// Hands what `out` holds to its descriptor.
void flushView(ViewOutput& out);
