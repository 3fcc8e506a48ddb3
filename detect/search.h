#pragma once

#include "detect/phone_entry.h"

struct RunState;

// Compares every entry of the phone list with every entry of the check copy and
// appends one block per pair with the same text to the duplicate report.
void findDuplicatePairs(RunState& state);

// Appends the five-line block of one pair to the report on its channel, which the first
// block opens and the end of the search closes; a block that cannot be written whole is
// taken back out of the file before the failure is raised.
void appendPairBlock(RunState& state, const PhoneEntry& outerEntry, const PhoneEntry& innerEntry);
