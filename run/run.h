#pragma once

#include <optional>

#include "textio/run_failure.h"

struct RunState;

// The exit statuses of a run that ends by itself; a signal ends it by that signal.
constexpr int kSuccessStatus = 0;  // a normal end, or a quiet one at the closing screen
constexpr int kBreakStatus = 130;  // "*Break*" at the setup prompt, as a shell tells Ctrl-C
// After the failure report, the status is the number of the failure it names; when that is
// standard input ending at the setup prompt, the number of the failure that brought it up.

// The whole run, from the start housekeeping to the end. Every way out returns here with
// the exit status; a terminating signal comes out as RunSignalled, for the caller to end
// the process by it.
int runKelpair(RunState& state);

// The configuration read of the run on its own, for the check: the failure it meets is
// handed back instead of going to the setup prompt.
std::optional<RunFailure> readSiteConfigurationAlone(RunState& state);
// The look at the start lines before they take effect, for the check: the failure that
// would stop a run at its start, if any.
std::optional<RunFailure> foreseeStartAlone(RunState& state);
