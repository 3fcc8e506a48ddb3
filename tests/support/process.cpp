#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// In the child, where only async-signal-safe calls may be made: says on standard error
// which step failed on what and why, so that a test never sees a bare status.
[[noreturn]] void childFails(const char* step, const char* subject, int status) {
  const char* name = ::strerrorname_np(errno);
  for (const char* part :
       {"runProcess: ", step, " ", subject, ": ", name != nullptr ? name : "unknown errno", "\n"}) {
    if (::write(2, part, std::strlen(part)) < 0) break;
  }
  _exit(status);
}

// The child stands still while the file changes under it, so it meets the change at
// whatever it does next.
void stopWhile(pid_t pid, const std::function<void()>& action) {
  ::kill(pid, SIGSTOP);
  // Left waitable, so that an end that comes first is still seen by the final wait.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
  action();
  ::kill(pid, SIGCONT);
}

// The program's argument and environment vectors for execve, made before a fork.
struct ExecVectors {
  std::vector<std::string> environment, arguments;
  std::string program;
  std::vector<char*> envp, argv;

  explicit ExecVectors(const ProcessSpec& spec)
      : environment(spec.environment), arguments(spec.arguments), program(spec.program) {
    for (auto& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    argv.push_back(program.data());
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
  }
};

}  // namespace

void startSignalsAsAShellDoes(const std::vector<int>& ignored) {
  struct sigaction action {};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    action.sa_handler = SIG_DFL;
    for (int other : ignored) {
      if (other == signal) action.sa_handler = SIG_IGN;
    }
    ::sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

ProcessResult runProcess(const ProcessSpec& spec) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  ExecVectors vectors(spec);
  const std::string& program = vectors.program;
  std::vector<char*>& argv = vectors.argv;
  std::vector<char*>& envp = vectors.envp;
  // Looked up before the fork: the child may only make async-signal-safe calls.
  gid_t group = 0;
  std::string user = std::to_string(spec.runAsUser);
  if (spec.runAsUser >= 0) {
    const passwd* entry = ::getpwuid(static_cast<uid_t>(spec.runAsUser));
    group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(spec.runAsUser);
    if (spec.runAsGroup >= 0) group = static_cast<gid_t>(spec.runAsGroup);
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (spec.closeInput) {
      ::close(0);
    } else {
      ::dup2(in[0], 0);
    }
    if (spec.closeOutput) {
      ::close(1);
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    // A shell starts its children with the default disposition, whatever this process set
    // or inherited (the tests may run under nohup), but what the case ignores.
    startSignalsAsAShellDoes(spec.ignoredSignals);
    if (spec.openFileLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.openFileLimit),
                   static_cast<rlim_t>(spec.openFileLimit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) childFails("setrlimit", "RLIMIT_NOFILE", 125);
    }
    if (spec.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.fileSizeLimit),
                   static_cast<rlim_t>(spec.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) childFails("setrlimit", "RLIMIT_FSIZE", 125);
    }
    if (spec.addressSpaceLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.addressSpaceLimit),
                   static_cast<rlim_t>(spec.addressSpaceLimit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) childFails("setrlimit", "RLIMIT_AS", 125);
    }
    if (spec.runAsUser >= 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
          ::setuid(static_cast<uid_t>(spec.runAsUser)) != 0) {
        childFails("drop to user", user.c_str(), 125);
      }
    }
    if (!spec.directory.empty() && ::chdir(spec.directory.c_str()) != 0) {
      childFails("chdir", spec.directory.c_str(), 126);
    }
    // Descriptors the test runner left open would count against an open-file limit and
    // shift every handle the run takes: the child starts with its three streams alone.
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    childFails("exec", program.c_str(), 127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  ProcessResult result;
  std::string input = spec.input;
  std::size_t written = 0;
  bool laterGiven = spec.laterInputAfter.empty();
  int inFd = in[1];
  if (spec.closeInput || (input.empty() && laterGiven)) {
    closeQuietly(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  if (spec.brokenOutputPipe || spec.closeOutput) {
    closeQuietly(outFd);
    outFd = -1;
  }
  bool signalPending = (spec.signal != 0 || !spec.truncateFile.empty() || spec.whileStopped) &&
                       !spec.signalWhenFile.empty();
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  ::signal(SIGPIPE, SIG_IGN);
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0 && written < input.size()) fds[n++] = {inFd, POLLOUT, 0};
    int ready = ::poll(fds, n, signalPending ? 5 : 200);
    if (signalPending) {
      struct stat file;
      if (::stat(spec.signalWhenFile.c_str(), &file) == 0 && file.st_size >= spec.signalAtSize) {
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
        signalPending = false;
        result.signalSent = true;
      }
    }
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > spec.timeoutSeconds) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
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
        if (!laterGiven && result.output.ends_with(spec.laterInputAfter)) {
          if (spec.beforeLaterInput) spec.beforeLaterInput(pid);
          input += spec.laterInput;
          laterGiven = true;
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
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string signalName(int signal) {
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  return "SIG" + std::string(sigabbrev_np(signal));
}

RunningProcess startProcess(const ProcessSpec& spec) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  ExecVectors vectors(spec);
  RunningProcess child;
  child.pid = ::fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    if (!spec.directory.empty() && ::chdir(spec.directory.c_str()) != 0) {
      childFails("chdir", spec.directory.c_str(), 126);
    }
    ::close_range(3, ~0U, 0);
    ::execve(vectors.program.c_str(), vectors.argv.data(), vectors.envp.data());
    childFails("exec", vectors.program.c_str(), 127);
  }
  ::close(in[0]);
  ::close(out[1]);
  child.input = in[1];
  child.output = out[0];
  return child;
}

std::string readProcessUntil(RunningProcess& child, const std::string& text, int seconds) {
  std::string output;
  for (int polls = 0; polls < seconds * 10 && output.find(text) == std::string::npos; ++polls) {
    pollfd ready{child.output, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(child.output, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  return output;
}

int finishProcess(RunningProcess& child, const std::string& input) {
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && ::write(child.input, input.data(), input.size()) < 0) {
    // A child that is gone takes no input; its status says why.
  }
  closeQuietly(child.input);
  char buffer[4096];
  while (::read(child.output, buffer, sizeof buffer) > 0) {
  }
  closeQuietly(child.output);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
