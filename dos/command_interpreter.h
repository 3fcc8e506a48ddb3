#pragma once

#include <string>
#include <string_view>

#include "host/host_error.h"

struct DosMachine;

// What a command line left undone, for the run to tell: the file it was meant to move or
// delete and did not, and why. Empty when it took effect or had nothing to do.
struct CommandOutcome {
  bool leftAlone = false;
  std::string dosPath;
  std::string hostPath;
  HostError error;     // the host's refusal, when it refused
  std::string reason;  // else why the command would not touch it
};

// Whether a command line is carried out, or only looked at: what it would leave undone, as
// far as the names tell (a link, a second name, a directory, another user's file in a
// sticky directory), without moving or deleting anything.
enum class CommandEffect { Carry, Foresee };

// Carries out one housekeeping command line: IF EXIST name command, MOVE from to
// (replacing an existing target) and DEL name, over DOS paths. Prints nothing and
// raises nothing: a command that cannot achieve its effect simply has none. None of
// them follows a symbolic link: IF EXIST is true for a file only, and a link, or a file
// with a second hard link, is neither moved, moved onto nor deleted; nothing is moved
// into a directory, nor over anything but a plain file.
CommandOutcome runBuiltinCommand(DosMachine& machine, std::string_view line,
                                 CommandEffect effect = CommandEffect::Carry);
