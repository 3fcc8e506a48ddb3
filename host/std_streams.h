#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/fault_seam.h"
#include "host/host_error.h"

// Standard input and output, and whether each is the console (a terminal).
struct StdStreams {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  std::string pending;          // bytes for a redirected standard output, not yet written
  bool outputBroken = false;    // a closed pipe or the like: later output is dropped
  FaultSeam* faults = nullptr;  // counts each write of the stream, when set
};

StdStreams detectStdStreams();

// Buffered bytes for standard output; a broken output never stops the run.
void streamWrite(StdStreams& streams, std::string_view bytes);
void streamFlush(StdStreams& streams);

// Writes all of `bytes` to a terminal or stream output, waiting while it is full; `done`
// says how many went. Once a terminating signal has arrived it
// waits no more than a moment for room, so that an output nobody reads cannot hold the run.
HostError writeOutput(int fd, std::string_view bytes, std::size_t& done);
