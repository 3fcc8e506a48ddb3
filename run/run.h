#pragma once

struct RunState;

// The whole run, from the start housekeeping to the end; every way out returns here
// or ends the process with code 0 itself.
void runKelpair(RunState& state);
