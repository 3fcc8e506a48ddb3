#pragma once

#include <string>
#include <string_view>

// What a host call met: the errno it reported, kept apart from the failure numbers that one
// table in dos/host_errors makes of it. A default HostError is success.
struct HostError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
};

// The host layer's own code beside the errnos: a name that should be a plain file holds a
// FIFO, a socket or a device.
constexpr int kNotARegularFile = -1;

// The host's reason for an error in a few lower-case words, for the lines on standard
// error. `onTheWay`: the error concerns a directory on the way to the file, so a missing
// entry is "no such directory".
std::string hostErrorReason(HostError error, bool onTheWay = false);
// What stands at a name in place of a plain file of one name, said as a thing ("a symbolic
// link"), for the error that refuses it (see notAPlainFile); empty for any other error.
std::string standingAtName(HostError error);

// What the run refuses to take at a name, though the host would give it: its own rules
// about whose a file is and where it came from. `detail` fills the "{}" of the text.
enum class Refusal {
  NotMadeByThisRun,     // a file at a name only this run's files may take
  NoLongerMade,         // another file in place of the one this run made
  NotTheFileRead,       // another file in place of the one this run read
  OwnerNotTrusted,      // detail: the owner's user number
  LinkOwnerNotTrusted,  // detail: the link's owner's user number
  StickyOtherOwner,     // detail: the owner's user number
  CaseTwins,            // detail: the other entries' host paths
  UnnameableDirectory,  // detail: the working directory's host name
  NewNameUnknown,       // a move whose new name cannot be looked up
  NewNameRefused,       // detail: the new name and why nothing may be moved over it
  LongerThanDos,        // a user file longer than a DOS file length reaches
};
std::string refusalReason(Refusal refusal, std::string_view detail = {});
