#pragma once

#include "textio/run_failure.h"

struct RunState;

// The report of a failure the trap does not take: the message line on standard output,
// the channels closed, and the key wait when both standard streams are the console.
void writeFailureReport(RunState& state, const RunFailure& failure);

// The report's closing steps alone, for the end by Ctrl-C at the setup prompt.
void closeLikeFailureReport(RunState& state);
