#pragma once

#include <optional>

#include "textio/run_failure.h"

struct RunState;

// The whole run, from the start housekeeping to the end. Every way out returns here, but a
// terminating signal, which ends the process by that signal.
void runKelpair(RunState& state);

// The configuration read of the run on its own, for the check: the failure it meets is
// handed back instead of going to the setup prompt.
std::optional<RunFailure> readSiteConfigurationAlone(RunState& state);
