#pragma once

struct RunState;

// Reads the BBS main directory from the first item of "KELVANE.CFG" into bbsDirectory,
// ending it with a backslash.
void readSiteConfiguration(RunState& state);
