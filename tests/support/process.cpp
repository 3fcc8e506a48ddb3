/*
 * Starts child processes through fork and exec, feeds and reads them over pipes, and turns their
 * wait status into a result. ChildPlan gathers before the fork what execChild uses after it.
 * runProcess drives a child from start to end in one poll loop, while startProcess hands back a
 * RunningProcess that the reading and finishing functions work on and whose destructor kills what
 * is left. Deadlines are points on the monotonic clock, so several waits can share one time
 * allowance.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/file_watch.h"
#include "support/temp_dir.h"

namespace {

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

std::int64_t nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Never negative, because poll takes a negative timeout as a wait without end.
int remainingMs(std::int64_t deadline) {
  const std::int64_t left = deadline - nowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// In the child, where only async-signal-safe calls may be made: says on standard error
// which step failed on what and why, so that a test never sees a bare status.
[[noreturn]] void childFails(const char* step, const char* subject, int status) {
  // The constant's name, such as ENOENT, comes from a fixed table; strerror may allocate or
  // translate, which is not allowed here.
  const char* name = ::strerrorname_np(errno);
  for (const char* part :
       {"child: ", step, " ", subject, ": ", name != nullptr ? name : "unknown errno", "\r\n"}) {
    if (::write(2, part, std::strlen(part)) < 0) break;
  }
  // Unlike exit, this runs no exit handlers and flushes no stdio buffers copied from the parent,
  // whose output would otherwise appear twice.
  _exit(status);
}

void setLimit(int resource, long long value, const char* name) {
  // A negative value leaves the inherited limit alone, while 0 is a real limit.
  if (value < 0) return;
  // Soft and hard limit are set alike, so an unprivileged program cannot raise its soft limit
  // again.
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (::setrlimit(resource, &limit) != 0) childFails("setrlimit", name, 125);
}

// One standard stream of the child: the file named for it, else the descriptor given.
void placeStream(int stream, const std::string& file, int flags, int given) {
  if (!file.empty()) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, stream) < 0) childFails("open", file.c_str(), 126);
    if (fd != stream) ::close(fd);
  } else if (given >= 0 && given != stream) {
    ::dup2(given, stream);
  }
}

void toResult(int status, ProcessResult& result) {
  // The field that does not apply keeps its default: exit status 3 gives exitCode 3 and signal 0,
  // death by SIGKILL gives exitCode -1 and signal 9.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// The child's end within `timeoutMs` (-1: however long it takes), seen through a process
// descriptor that becomes readable when it ends: true once it is reaped.
bool reapWithin(int pid, int timeoutMs, int& status) {
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // If no process descriptor can be had, the wait below runs without the time limit.
  if (ended >= 0) {
    pollfd ready{ended, POLLIN, 0};
    int got = 0;
    while ((got = ::poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    ::close(ended);
    // On a timeout the child is left unreaped, so its pid still belongs to it and the caller can
    // kill it and wait for it.
    if (got == 0) return false;
  }
  return ::waitpid(pid, &status, 0) == pid;
}

}  // namespace

void startSignalsAsAShellDoes(const std::vector<int>& ignored) {
  struct sigaction action {};
  for (int signal = 1; signal < NSIG; ++signal) {
    // The kernel lets no process change the disposition of these two.
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    // Set afresh on each pass, since the same structure is reused and may still hold SIG_IGN from
    // the signal before.
    action.sa_handler = SIG_DFL;
    for (int other : ignored) {
      if (other == signal) action.sa_handler = SIG_IGN;
    }
    ::sigaction(signal, &action, nullptr);
  }
  // The blocked mask survives exec just as ignored signals do, so it has to be emptied as well.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

ChildPlan::ChildPlan(const ProcessSpec& spec)
    : environment(spec.environment), arguments(spec.arguments), program(spec.program) {
  // These pointers aim into the plan's own strings, so the strings must not change afterwards, and
  // a copied plan would point into the old one.
  for (auto& entry : environment)
    envp.push_back(entry.data());
  // execve finds the end of both arrays by their null pointer.
  envp.push_back(nullptr);
  argv.push_back(program.data());
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Looked up here because getpwuid may allocate and take locks, which a child must not do after
  // fork. A user without a passwd entry gets a group of the same number, and runAsGroup overrides
  // either choice.
  if (spec.runAsUser >= 0) {
    const passwd* entry = ::getpwuid(static_cast<uid_t>(spec.runAsUser));
    group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(spec.runAsUser);
    if (spec.runAsGroup >= 0) group = static_cast<gid_t>(spec.runAsGroup);
  }
}

// The order matters: streams come first so that later failures are reported on the child's own
// standard error, and root is dropped after the limits are set. A setup failure ends the child
// with 125 for a limit or the user, 126 for a stream or the directory, and 127 for the exec
// itself.
void execChild(const ProcessSpec& spec, const ChildPlan& plan, int input, int output, int errors) {
  if (spec.ownProcessGroup) ::setpgid(0, 0);
  if (spec.closeInput) {
    ::close(0);
  } else {
    placeStream(0, spec.inputFile, O_RDONLY, input);
  }
  if (spec.closeOutput) {
    ::close(1);
  } else {
    placeStream(1, spec.outputFile, O_WRONLY | O_CREAT | O_TRUNC, output);
  }
  // Copied after standard output is in place, so that both share one open file and one write
  // position.
  if (spec.errorsToOutput) {
    ::dup2(1, 2);
  } else {
    placeStream(2, spec.errorFile, O_WRONLY | O_CREAT | O_TRUNC, errors);
  }
  // A shell starts its children with the default disposition, whatever this process set
  // or inherited (the tests may run under nohup), but what the case ignores.
  startSignalsAsAShellDoes(spec.ignoredSignals);
  // Set while the child may still be root, since raising a hard limit needs that privilege.
  setLimit(RLIMIT_NOFILE, spec.openFileLimit, "RLIMIT_NOFILE");
  setLimit(RLIMIT_FSIZE, spec.fileSizeLimit, "RLIMIT_FSIZE");
  setLimit(RLIMIT_AS, spec.addressSpaceLimit, "RLIMIT_AS");
  if (spec.runAsUser >= 0) {
    // Groups go first and the user last: once setuid has given up root, the process may no longer
    // change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(plan.group) != 0 ||
        ::setuid(static_cast<uid_t>(spec.runAsUser)) != 0) {
      childFails("drop to user", "", 125);
    }
  }
  // Entered after the user change, so the directory must be open to that user.
  if (!spec.directory.empty() && ::chdir(spec.directory.c_str()) != 0) {
    childFails("chdir", spec.directory.c_str(), 126);
  }
  // Descriptors the test runner left open would count against an open-file limit and
  // shift every handle the run takes: the child starts with its three streams alone.
  ::close_range(3, ~0U, 0);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  // Reached only when execve fails, because a successful one does not return.
  childFails("exec", plan.program.c_str(), 127);
}

void stopWhile(int pid, const std::function<void()>& action) {
  ::kill(pid, SIGSTOP);
  // Left waitable, so that an end that comes first is still seen by the final wait.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
  // The wait above also returns for a child that has ended, so the action runs in that case too.
  action();
  ::kill(pid, SIGCONT);
}

namespace {

// Whether every live process of the group is stopped, from the state field of its stat.
bool groupStopped(int group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process directories are the entries whose names are all digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = readFileBytes(entry.path().string() + "/stat");
    } catch (const std::exception&) {
      continue;  // gone meanwhile
    }
    // "pid (comm) state ppid pgrp ...": the name may hold anything but ends at the last ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    int parent = 0, processGroup = 0;
    fields >> state >> parent >> processGroup;
    // Zombies and dead processes run no code, so they count as stopped; a group without any
    // process therefore passes too.
    if (processGroup == group && state != 'T' && state != 'Z' && state != 'X') return false;
  }
  return true;
}

}  // namespace

bool stopGroup(int group, int seconds) {
  ::kill(-group, SIGSTOP);
  // The group is examined before the clock, so even 0 seconds allows one full look through /proc.
  const std::int64_t deadline = nowMs() + seconds * 1000LL;
  while (!groupStopped(group)) {
    if (nowMs() >= deadline) return false;
    ::sched_yield();
  }
  return true;
}

ProcessResult runProcess(const ProcessSpec& spec) {
  int in[2], out[2], err[2];
  // Every end is close-on-exec; the copies dup2 makes for the child's streams do not carry that
  // flag and so survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const ChildPlan plan(spec);
  // One trigger serves three actions: sending a signal, cutting a file, or calling whileStopped.
  // Without a file to watch none of them happens.
  const bool signalPending =
      (spec.signal != 0 || !spec.truncateFile.empty() || spec.whileStopped) &&
      !spec.signalWhenFile.empty();
  // Watched before the child starts, so that no growth of the file goes unseen.
  FileWatch watch(signalPending ? directoryOf(spec.signalWhenFile) : "", kFileChanges);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(spec, plan, in[0], out[1], err[1]);
  // Parent and child both make this call, so the group exists whichever of them runs first.
  if (spec.ownProcessGroup) ::setpgid(pid, pid);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  ProcessResult result;
  std::string input = spec.input;
  std::size_t written = 0;
  // With no text to wait for there is no later input, and standard input may close as soon as the
  // first input is written.
  bool laterGiven = spec.laterInputAfter.empty();
  int inFd = in[1];
  // With nothing to send now or later, closing at once gives the child its end of input.
  if (spec.closeInput || !spec.inputFile.empty() || (input.empty() && laterGiven)) {
    closeQuietly(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  // Closing the only reading end is what breaks the pipe: the child's next write to it meets
  // SIGPIPE or EPIPE.
  if (spec.brokenOutputPipe || spec.closeOutput) {
    closeQuietly(outFd);
    outFd = -1;
  }
  bool waitingForSize = signalPending;
  const std::int64_t deadline = nowMs() + spec.timeoutSeconds * 1000LL;
  ::signal(SIGPIPE, SIG_IGN);
  // Runs until both pipes reach their end, which can come only because the parent closed its
  // copies of the writing ends above.
  while (outFd >= 0 || errFd >= 0) {
    // Checked at the top of each pass, so a file that is already large enough acts at once,
    // without an event.
    if (waitingForSize && fileSize(spec.signalWhenFile) >= spec.signalAtSize) {
      // whileStopped takes precedence over truncateFile, and that over the plain signal.
      if (spec.whileStopped) {
        stopWhile(pid, spec.whileStopped);
      } else if (spec.truncateFile.empty()) {
        ::kill(pid, spec.signal);
      } else {
        stopWhile(pid, [&] {
          if (::truncate(spec.truncateFile.c_str(), static_cast<off_t>(spec.truncateTo)) != 0) {
            throw std::runtime_error("truncate failed: " + spec.truncateFile);
          }
        });
      }
      // Cleared so that the action happens once, and so that the watch leaves the poll set.
      waitingForSize = false;
      result.signalSent = true;
    }
    pollfd fds[4];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    // Polled only while bytes remain: an idle pipe is nearly always writable and would make this
    // loop spin.
    if (inFd >= 0 && written < input.size()) fds[n++] = {inFd, POLLOUT, 0};
    if (waitingForSize) fds[n++] = {watch.fd, POLLIN, 0};
    const int ready = ::poll(fds, static_cast<nfds_t>(n), remainingMs(deadline));
    // Output read so far is kept, and the wait after the loop reports signal 9.
    if (ready == 0 && nowMs() >= deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll just starts another pass, with the time left computed anew.
    if (ready <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (waitingForSize && fds[i].fd == watch.fd) {
        // The events are dropped here; the size check at the top of the next pass decides.
        takeEvents(watch);
        continue;
      }
      if (fds[i].fd == inFd) {
        ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        // SIGPIPE is ignored, so writing to a child that closed its input fails with EPIPE; the
        // remaining bytes are then given up by counting them as written.
        if (put < 0 && errno != EAGAIN) written = input.size();
        if (written >= input.size() && laterGiven) {
          closeQuietly(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outFd ? result.output : result.errors;
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
        // The whole output is tested, not just this piece, so a prompt split over two reads is
        // still found. It must be the very end of what has been read.
        if (!laterGiven && result.output.ends_with(spec.laterInputAfter)) {
          if (spec.beforeLaterInput) spec.beforeLaterInput(pid);
          input += spec.laterInput;
          laterGiven = true;
          // True only when the later input is empty and nothing else is pending; otherwise the
          // write branch closes the pipe after the last byte.
          if (inFd >= 0 && written >= input.size()) {
            closeQuietly(inFd);
            inFd = -1;
          }
        }
      } else if (got == 0 || errno != EINTR) {
        if (fds[i].fd == outFd) {
          closeQuietly(outFd);
          outFd = -1;
        } else {
          closeQuietly(errFd);
          errFd = -1;
        }
      }
    }
  }
  closeQuietly(inFd);
  closeQuietly(outFd);
  closeQuietly(errFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  toResult(status, result);
  return result;
}

std::string signalName(int signal) {
  // Compared by hand because sigabbrev_np has no names for real-time signals; for SIGTERM it
  // returns TERM without the prefix.
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  return "SIG" + std::string(sigabbrev_np(signal));
}

// The source is left with -1 in pid and both descriptors, so its destructor closes and kills
// nothing.
RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      input(std::exchange(other.input, -1)),
      output(std::exchange(other.output, -1)),
      shown(std::move(other.shown)),
      leadsGroup(other.leadsGroup) {}

RunningProcess& RunningProcess::operator=(RunningProcess&& other) noexcept {
  if (this != &other) {
    // Takes over the child held until now, which is killed and reaped when this block ends, after
    // the new one has moved in.
    RunningProcess gone(std::move(*this));
    pid = std::exchange(other.pid, -1);
    input = std::exchange(other.input, -1);
    output = std::exchange(other.output, -1);
    shown = std::move(other.shown);
    leadsGroup = other.leadsGroup;
  }
  return *this;
}

RunningProcess::~RunningProcess() {
  closeQuietly(input);
  closeQuietly(output);
  // The guard matters: kill with pid -1 would signal every process this user may signal.
  if (pid > 0) {
    ::kill(leadsGroup ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

RunningProcess startProcess(const ProcessSpec& spec) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Becomes the child's standard error unless the spec names a file for it or joins it to standard
  // output.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const ChildPlan plan(spec);
  RunningProcess child;
  child.pid = ::fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  // execChild does not return, so the child's copy of this object never reaches its destructor.
  if (child.pid == 0) execChild(spec, plan, in[0], out[1], null);
  if (spec.ownProcessGroup) ::setpgid(child.pid, child.pid);
  child.leadsGroup = spec.ownProcessGroup;
  ::close(in[0]);
  ::close(out[1]);
  closeQuietly(null);
  child.input = in[1];
  child.output = out[0];
  // A stream the child has from a file is none of the test's.
  if (spec.closeInput || !spec.inputFile.empty()) child.input = (::close(in[1]), -1);
  if (spec.closeOutput || !spec.outputFile.empty()) child.output = (::close(out[0]), -1);
  return child;
}

namespace {

// Reads the child's standard output into `shown` until `done` says so, it ends, or the
// deadline passes.
template <typename Done>
void readOutput(RunningProcess& child, std::int64_t deadline, Done done) {
  // The condition is asked before each poll, so text that was read earlier ends the call without
  // waiting.
  while (child.output >= 0 && !done()) {
    pollfd ready{child.output, POLLIN, 0};
    const int got = ::poll(&ready, 1, remainingMs(deadline));
    // On a timeout the pipe stays open, so a later call can read on from here.
    if (got == 0) return;
    if (got < 0) continue;
    char buffer[4096];
    const ssize_t read = ::read(child.output, buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      closeQuietly(child.output);
      child.output = -1;
      return;
    }
    child.shown.append(buffer, static_cast<std::size_t>(read));
  }
}

}  // namespace

const std::string& readProcessUntil(RunningProcess& child, std::string_view text, int seconds) {
  // The search covers all of shown, so asking again for a text already seen returns at once.
  readOutput(child, nowMs() + seconds * 1000LL,
             [&] { return child.shown.find(text) != std::string::npos; });
  return child.shown;
}

ProcessResult waitForEnd(RunningProcess& child, int seconds) {
  closeQuietly(child.input);
  child.input = -1;
  ProcessResult result;
  result.output = child.shown;
  // A child already waited for has no status left, so exitCode stays -1 and signal 0.
  if (child.pid <= 0) return result;
  int status = 0;
  if (!reapWithin(child.pid, seconds * 1000, status)) {
    ::kill(child.leadsGroup ? -child.pid : child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
  }
  // Forgotten once reaped, because the system may give the number to another process that the
  // destructor would then kill.
  child.pid = -1;
  toResult(status, result);
  return result;
}

ProcessResult finishProcess(RunningProcess& child, const std::string& input, int seconds) {
  // One deadline covers both the reading and the final wait.
  const std::int64_t deadline = nowMs() + seconds * 1000LL;
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && child.input >= 0 && ::write(child.input, input.data(), input.size()) < 0) {
    // A child that is gone takes no input; its status says why.
  }
  closeQuietly(child.input);
  child.input = -1;
  // The condition is never met, so this reads to end of file or the deadline.
  readOutput(child, deadline, [] { return false; });
  // Rounded up to whole seconds, so 1500 ms left becomes 2 and 1 ms becomes 1 instead of no wait
  // at all.
  return waitForEnd(child, (remainingMs(deadline) + 999) / 1000);
}
