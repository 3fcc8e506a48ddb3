#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "detect/run_state.h"

// What every fuzz target shares: a scratch working directory for the files an input
// becomes, and a run state whose host sees that directory as the current one.

// libFuzzer's entry points, which each target defines: every input, and (when the target
// needs it) the start of the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

// Makes a fresh directory under the system's temporary directory the working directory,
// and removes it with everything in it when the process exits.
void enterScratchDirectory();

// A run state on drive C: = "/", its current directory the working directory, no faults.
std::unique_ptr<RunState> scratchRunState();

// Writes `bytes` as the file `name` in the working directory.
void writeScratchFile(const std::string& name, std::string_view bytes);
// The bytes of the file `name` in the working directory; empty when it is missing.
std::string readScratchFile(const std::string& name);
void removeScratchFile(const std::string& name);

// Stops the process with a message that libFuzzer records as a finding.
[[noreturn]] void fuzzCheckFailed(const char* what);
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : fuzzCheckFailed(#condition " (" __FILE__ ")"))
