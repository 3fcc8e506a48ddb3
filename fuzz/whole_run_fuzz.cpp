// The whole utility in-process, with no terminal: the input chooses a user file, a
// KELVANE.CFG, the keys, old work files and a host fault. Every run must end (no crash, no
// hang), leave a report of whole pair blocks, leave the user file as it was, exit with a
// status of the utility's, write only the utility's lines to standard error and hold no
// file descriptor afterwards.
//
// Input: byte 0 flags (1 KELVANE.CFG, 2 USERS.DAT, 4 old work files, 8 a fault), byte 1 the
// host file operation to fail less one, byte 2 the errno (an index into kErrnos), then the
// length and bytes of KELVANE.CFG, the length and bytes of the keys, and the telephone
// fields, 13 bytes a record; bytes after the last whole field trail the last record.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_support.h"
#include "run/entry.h"

namespace {

constexpr std::size_t kRecordSize = 256;
constexpr std::size_t kFieldOffset = 78;
constexpr std::size_t kFieldSize = 13;
// Records sharing one number cost their count squared in blocks: keep every input quick.
constexpr std::size_t kMostRecords = 64;
constexpr int kErrnos[] = {ENOSPC, EIO, EACCES, EMFILE, EROFS, ENFILE, EPERM, ENOENT, EDQUOT};

enum Flags : std::uint8_t { kConfiguration = 1, kUserFile = 2, kOldFiles = 4, kFault = 8 };

// A run that has not ended after this long is a hang.
constexpr int kHangSeconds = 10;

std::string gRoot;  // the scratch directory; each input's tree is <root>/in
int gSavedInput = -1;
int gSavedOutput = -1;
int gSavedErrors = -1;
// The signal actions and mask the fuzzer works with: the run installs its own, for the
// signals that end a run, and they are put back after every run.
struct sigaction gFuzzerActions[NSIG];
sigset_t gFuzzerMask;
std::atomic<long> gRunStarted{0};  // seconds on the monotonic clock; 0 between runs

struct Choices {
  std::uint8_t flags = 0;
  FaultSeam faults;
  std::string configuration;
  std::string keys;
  std::string users;
};

// Takes a length byte and that many bytes (fewer when the input ends).
std::string_view lengthPrefixed(std::string_view& rest) {
  if (rest.empty()) return {};
  std::size_t length = static_cast<std::uint8_t>(rest[0]);
  rest.remove_prefix(1);
  std::string_view got = rest.substr(0, length);
  rest.remove_prefix(got.size());
  return got;
}

Choices choose(const std::uint8_t* data, std::size_t size) {
  Choices choices;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto byte = [&rest]() -> std::uint8_t {
    if (rest.empty()) return 0;
    std::uint8_t value = static_cast<std::uint8_t>(rest[0]);
    rest.remove_prefix(1);
    return value;
  };
  choices.flags = byte();
  const std::uint8_t failAt = byte();
  const std::uint8_t error = byte();
  if (choices.flags & kFault) {
    choices.faults.failAt = failAt + 1u;
    choices.faults.error = kErrnos[error % std::size(kErrnos)];
  }
  choices.configuration = lengthPrefixed(rest);
  choices.keys = lengthPrefixed(rest);
  const std::size_t records = std::min(rest.size() / kFieldSize, kMostRecords);
  for (std::size_t k = 0; k < records; ++k) {
    std::string record(kRecordSize, 'x');
    record.replace(kFieldOffset, kFieldSize, rest.substr(k * kFieldSize, kFieldSize));
    choices.users += record;
  }
  if (records < kMostRecords) choices.users += rest.substr(records * kFieldSize);
  return choices;
}

std::string oldBlock() {
  return "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n"
         "555-0100       1 \r\n555-0100       2 \r\n\r\n";
}

void makeTree(const Choices& choices) {
  namespace fs = std::filesystem;
  fs::create_directories(gRoot + "/in/work");
  fs::create_directories(gRoot + "/in/bbs/MWORK");
  if (choices.flags & kConfiguration)
    writeScratchFile("in/work/KELVANE.CFG", choices.configuration);
  if (choices.flags & kUserFile) writeScratchFile("in/bbs/MWORK/USERS.DAT", choices.users);
  if (choices.flags & kOldFiles) {
    writeScratchFile("in/work/TWINREP.LST", oldBlock());
    writeScratchFile("in/work/TWINREP.BAK", oldBlock() + oldBlock());
    writeScratchFile("in/work/NUMLIST.LST", "555-0100      , 1 \r\n555-0100      , 2 \r\n");
    writeScratchFile("in/work/PAIRSCAN.LST", "555-0100      , 1 \r\n");
    writeScratchFile("in/work/NUMLIST.DTA", "stale\r\n");
  }
}

// The one call of the utility: a change to its entry point is made here alone.
int runUtility(const FaultSeam& faults) {
  std::string drive = "KELPAIR_DRIVE_C=" + gRoot + "/in";
  std::string language = "LANG=C.UTF-8";
  char* environment[] = {drive.data(), language.data(), nullptr};
  return kelpairMain(environment, faults);
}

long monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec);
}

// The fuzzer's own timeout is stopped while a run goes: hangs are told here.
void watchForHangs() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long started = gRunStarted.load();
    if (started != 0 && monotonicSeconds() - started > kHangSeconds) {
      constexpr std::string_view kHang = "fuzz check failed: a run has not ended in 10 s\n";
      [[maybe_unused]] ssize_t ignored = ::write(gSavedErrors, kHang.data(), kHang.size());
      // The fuzzer's own report of the abort, and where it keeps the input, go to its stderr.
      ::dup2(gSavedErrors, 2);
      std::abort();
    }
  }
}

// Runs the utility in <root>/in/work with the keys as standard input, standard output on
// the null device and standard error in a file, then puts the streams, the working
// directory and the fuzzer's signal actions back. Returns the exit status.
int runInTree(const Choices& choices) {
  writeScratchFile("keys", choices.keys);
  const int keys = ::open("keys", O_RDONLY | O_CLOEXEC);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int errors = ::open("errors", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(keys >= 0 && null >= 0 && errors >= 0);
  FUZZ_CHECK(::dup2(keys, 0) == 0 && ::dup2(null, 1) == 1 && ::dup2(errors, 2) == 2);
  ::close(keys);
  ::close(null);
  ::close(errors);
  FUZZ_CHECK(::chdir("in/work") == 0);
  // The fuzzer's timer is stopped while a run goes: its SIGALRM would go to the run's
  // handler, through any thread of the fuzzer's, and end the run and the process with it.
  itimerval stopped{};
  itimerval timer{};
  setitimer(ITIMER_REAL, &stopped, &timer);
  gRunStarted = monotonicSeconds();
  const int status = runUtility(choices.faults);
  gRunStarted = 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &gFuzzerActions[signal], nullptr);
  }
  sigprocmask(SIG_SETMASK, &gFuzzerMask, nullptr);
  setitimer(ITIMER_REAL, &timer, nullptr);
  FUZZ_CHECK(::chdir(gRoot.c_str()) == 0);
  FUZZ_CHECK(::dup2(gSavedInput, 0) == 0 && ::dup2(gSavedOutput, 1) == 1 &&
             ::dup2(gSavedErrors, 2) == 2);
  return status;
}

// Every line on standard error is one of the utility's own.
bool utilityLines(std::string_view errors) {
  while (!errors.empty()) {
    std::size_t end = errors.find('\n');
    if (end == std::string_view::npos || !errors.starts_with("kelpair: ")) return false;
    errors.remove_prefix(end + 1);
  }
  return true;
}

// The open descriptors with what each one holds (the listing's own left out).
std::set<std::string> openDescriptors() {
  std::set<std::string> open;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
    if (!target.starts_with("/proc/")) open.insert(it->path().filename().string() + " " + target);
  }
  return open;
}

// The columns of a text as a file counts them: bytes from 0x20 up, CR back to 0.
std::size_t columnAfter(std::string_view text) {
  std::size_t column = 0;
  for (unsigned char byte : text) {
    if (byte == '\r') {
      column = 0;
    } else if (byte >= 0x20) {
      column = (column + 1) % 256;
    }
  }
  return column;
}

// One entry line of a block: the phone text, spaces to the next 14-column zone, the entry
// number between a space and a space. False when the line is not of that form.
bool entryLine(std::string_view line, std::string& phone, long& number) {
  if (line.size() < 3 || line.back() != ' ') return false;
  std::size_t digits = line.find_last_not_of("0123456789", line.size() - 2);
  if (digits == std::string_view::npos || line[digits] != ' ' || digits + 2 >= line.size() ||
      line.size() - digits - 2 > 10) {
    return false;
  }
  number = std::strtol(std::string(line.substr(digits + 1)).c_str(), nullptr, 10);
  std::string_view zoned = line.substr(0, digits);
  std::size_t end = zoned.find_last_not_of(' ');
  phone = end == std::string_view::npos ? "" : std::string(zoned.substr(0, end + 1));
  return zoned.size() - phone.size() == 14 - columnAfter(phone) % 14 && number > 0;
}

// A report of whole pair blocks: each names two entries with the same phone text, the
// lower number first.
bool wholeBlocks(std::string_view report) {
  constexpr std::string_view kHead = "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n";
  while (!report.empty()) {
    if (!report.starts_with(kHead)) return false;
    report.remove_prefix(kHead.size());
    std::string phones[2];
    long numbers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      std::size_t end = report.find("\r\n");
      if (end == std::string_view::npos) return false;
      if (!entryLine(report.substr(0, end), phones[i], numbers[i])) return false;
      report.remove_prefix(end + 2);
    }
    if (!report.starts_with("\r\n") || phones[0] != phones[1] || numbers[0] >= numbers[1]) {
      return false;
    }
    report.remove_prefix(2);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory();
  gRoot = std::filesystem::current_path().string();
  gSavedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
  gSavedOutput = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
  gSavedErrors = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
  if (gSavedInput < 0 || gSavedOutput < 0 || gSavedErrors < 0) {
    fuzzCheckFailed("cannot keep the standard streams");
  }
  // A sanitizer's report in a run goes where the fuzzer's messages go, not to the run's file.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(gSavedErrors)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = false;
  if (!started) {
    // The fuzzer's signal actions are set by now. The first run makes what the process keeps
    // for good (the signal handlers' wake pipe); after it, every run must give back every
    // descriptor it takes.
    for (int signal = 1; signal < NSIG; ++signal)
      sigaction(signal, nullptr, &gFuzzerActions[signal]);
    sigprocmask(SIG_SETMASK, nullptr, &gFuzzerMask);
    std::thread(watchForHangs).detach();
    makeTree(Choices{});
    runInTree(Choices{});
    started = true;
  }
  const Choices choices = choose(data, size);
  std::error_code ignored;
  std::filesystem::remove_all(gRoot + "/in", ignored);
  makeTree(choices);
  const std::set<std::string> descriptors = openDescriptors();

  const int status = runInTree(choices);

  for (const std::string& left : openDescriptors()) {
    if (descriptors.contains(left)) continue;
    std::fprintf(stderr, "left open: %s\n", left.c_str());
    fuzzCheckFailed("a descriptor is left open after the run");
  }
  FUZZ_CHECK(status == 0 || status == 130 || (status >= 5 && status <= 76));
  FUZZ_CHECK(utilityLines(readScratchFile("errors")));
  FUZZ_CHECK(wholeBlocks(readScratchFile("in/work/TWINREP.LST")));
  const std::string users = readScratchFile("in/bbs/MWORK/USERS.DAT");
  FUZZ_CHECK(users == ((choices.flags & kUserFile) ? choices.users : ""));
  return 0;
}
