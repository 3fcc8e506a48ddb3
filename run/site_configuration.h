#pragma once

#include "textio/channels.h"

struct RunState;
struct TextIo;

// Whose KELVANE.CFG the run takes, as it steers where the run reads and what it shows: a
// file of the running user, root or the work directory's owner, reached through a link only
// of the running user or the directory's owner (as fs.protected_symlinks has it in a sticky
// directory, here in every one). The setup prompt writes none other either.
TrustedOwners configurationOwners(const TextIo& io);

// Reads the BBS main directory from the first item of "KELVANE.CFG" into bbsDirectory,
// ending it with a backslash.
void readSiteConfiguration(RunState& state);
