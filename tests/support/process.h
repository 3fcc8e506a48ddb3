#pragma once

#include <string>
#include <vector>

// Runs a program as a child process for end-to-end tests.
struct ProcessResult {
  int exitCode = -1;    // -1 when it ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string output;   // everything it wrote to standard output
  std::string errors;   // everything it wrote to standard error
};

struct ProcessSpec {
  std::string program;
  std::string directory;             // working directory
  std::vector<std::string> environment;  // NAME=value entries; PATH and HOME are not added
  std::string input;                 // bytes on standard input, then its end
  bool closeInput = false;           // standard input closed instead
  int timeoutSeconds = 60;           // killed with SIGKILL after this
};

ProcessResult runProcess(const ProcessSpec& spec);
