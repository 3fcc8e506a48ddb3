#pragma once

#include <functional>
#include <string>
#include <string_view>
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

// How long a child may go on after it was told to end (a signal, the end of its input)
// before a test takes it to hang. How soon a run ends is measured by a benchmark, not here.
constexpr int kHangSeconds = 10;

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
  // The standard streams from and to files instead of pipes the test holds: standard input
  // read from `inputFile`, standard output and error written to `outputFile` and
  // `errorFile` (made anew); with `errorsToOutput`, standard error is standard output's own
  // descriptor, as 2>&1 makes it. What goes to a file is not in the result.
  std::string inputFile;
  std::string outputFile;
  std::string errorFile;
  bool errorsToOutput = false;
  // The child leads a process group of its own, as a shell's job does.
  bool ownProcessGroup = false;
};

// In a child after fork: every signal back to its default disposition and unblocked, but
// `ignored`, which is ignored. Only async-signal-safe calls.
void startSignalsAsAShellDoes(const std::vector<int>& ignored);

// What a child of `spec` needs that is looked up or allocated before the fork: its
// argument and environment vectors, and the group it drops to.
struct ChildPlan {
  std::vector<std::string> environment, arguments;
  std::string program;
  std::vector<char*> envp, argv;
  unsigned group = 0;
  explicit ChildPlan(const ProcessSpec& spec);
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;
};

// In a child after fork: its standard streams from the given descriptors (-1 keeps what the
// stream is) or the files named for them, its signals as a shell starts a program, the
// limits, user, group and directory asked for, and then the program. Only async-signal-safe
// calls.
[[noreturn]] void execChild(const ProcessSpec& spec, const ChildPlan& plan, int input = -1,
                            int output = -1, int errors = -1);

ProcessResult runProcess(const ProcessSpec& spec);

// A child left running while the test does something beside it: its standard input and
// standard output are pipes the test holds (but where files are named for them), its
// standard error the file named for it or the null device. A child still running when its holder goes is
// killed.
struct RunningProcess {
  int pid = -1;
  int input = -1;           // the writing end of the child's standard input
  int output = -1;          // the reading end of its standard output
  std::string shown;        // what has been read of its standard output so far
  bool leadsGroup = false;  // the child leads a process group, all killed with it
  RunningProcess() = default;
  RunningProcess(RunningProcess&& other) noexcept;
  RunningProcess& operator=(RunningProcess&& other) noexcept;
  ~RunningProcess();
};

RunningProcess startProcess(const ProcessSpec& spec);
// Reads the child's standard output until `text` appears in it (or it ends, or `seconds`
// pass); what was read so far.
const std::string& readProcessUntil(RunningProcess& child, std::string_view text, int seconds = 30);
// Closes the child's standard input and waits up to `seconds` for its end, reading none of
// its output: its exit code or signal. A child still running then is killed with SIGKILL,
// which the result shows.
ProcessResult waitForEnd(RunningProcess& child, int seconds);
// Writes `input`, closes the child's standard input, reads its standard output to the end
// and waits for its end, all within `seconds`; the result's output is all it showed.
ProcessResult finishProcess(RunningProcess& child, const std::string& input, int seconds = 30);

// The child `pid` stopped (SIGSTOP, and seen stopped) while `action` runs, then continued:
// it meets what the action changed at whatever it does next.
void stopWhile(int pid, const std::function<void()>& action);

// Stops every process of the process group `group` (SIGSTOP) and waits up to `seconds`
// until each is seen stopped in /proc, so that none runs on while the test looks: a
// grandchild's stop cannot be waited for otherwise. Whether they all stopped.
bool stopGroup(int group, int seconds);

// A signal's name as a test name shows it: SIGTERM, SIGRTMIN, SIGRTMAX.
std::string signalName(int signal);
