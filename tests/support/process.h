#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs a program as a child process for end-to-end tests.
struct ProcessResult {
  int exitCode = -1;   // -1 when it ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string output;  // everything it wrote to standard output
  std::string errors;  // everything it wrote to standard error
  // ProcessSpec::signal was sent.
  bool signalSent = false;
};

// The user a test that has root runs the utility as, and whose files it makes: nobody.
constexpr int kNobody = 65534;

struct ProcessSpec {
  std::string program;
  std::vector<std::string> arguments;    // after the program's own name
  std::string directory;                 // working directory
  std::vector<std::string> environment;  // NAME=value entries; PATH and HOME are not added
  std::string input;                     // bytes on standard input, then its end
  bool closeInput = false;               // standard input closed instead
  int timeoutSeconds = 60;               // killed with SIGKILL after this
  // Fault tests: the child drops root to this user (and its group) before it starts, runs
  // under this limit of open files, of address space or of file size, writes to a pipe whose
  // reading end is closed, or has no standard output at all.
  int runAsUser = -1;
  int runAsGroup = -1;  // with runAsUser: this group, instead of the user's own
  int openFileLimit = -1;
  long long addressSpaceLimit = -1;  // bytes of address space (RLIMIT_AS)
  long long fileSizeLimit = -1;      // bytes any file may grow to (RLIMIT_FSIZE, ulimit -f)
  bool brokenOutputPipe = false;
  bool closeOutput = false;
  // Fault tests: `signal` is sent once the file `signalWhenFile` (a host path) holds at
  // least `signalAtSize` bytes. With `truncateFile` set, the child is instead stopped at
  // that moment while that file is cut to `truncateTo` bytes, then continued.
  int signal = 0;
  std::string signalWhenFile;
  long long signalAtSize = 1;
  std::string truncateFile;
  long long truncateTo = 0;
  // With every other signal at its default disposition and none blocked, as a shell starts
  // a program, these are ignored, as nohup or a shell's background job leaves them.
  std::vector<int> ignoredSignals;
  // Called with the child stopped once `signalWhenFile` holds `signalAtSize` bytes (instead
  // of sending `signal`), then the child is continued: what another user does meanwhile.
  std::function<void()> whileStopped;
  // Once standard output ends with `laterInputAfter` (the prompt, the closing screen),
  // `beforeLaterInput` is called with the child's process id, and then `laterInput` follows
  // `input`: what happens while the run waits there. Standard input stays open till then.
  std::string laterInputAfter;
  std::function<void(int)> beforeLaterInput;
  std::string laterInput;
};

// In a child after fork: every signal back to its default disposition and unblocked, but
// `ignored`, which is ignored. Only async-signal-safe calls.
void startSignalsAsAShellDoes(const std::vector<int>& ignored);

ProcessResult runProcess(const ProcessSpec& spec);

// A child left running while the test does something beside it: its standard input and
// standard output are pipes the test holds. Only the program, arguments, directory and
// environment of the spec are used.
struct RunningProcess {
  int pid = -1;
  int input = -1;   // the writing end of the child's standard input
  int output = -1;  // the reading end of its standard output
};

RunningProcess startProcess(const ProcessSpec& spec);
// Reads the child's standard output until `text` appears in it (or it ends, or `seconds`
// pass); what was read.
std::string readProcessUntil(RunningProcess& child, const std::string& text, int seconds = 30);
// Writes `input`, closes the child's standard input, reads its output to the end and waits
// for it: its exit code, -1 when it ended by a signal.
int finishProcess(RunningProcess& child, const std::string& input);

// A signal's name as a test name shows it: SIGTERM, SIGRTMIN, SIGRTMAX.
std::string signalName(int signal);
