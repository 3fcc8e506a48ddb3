// Host operations of a run made to fail in turn, with each of four errnos: every such run
// must end the way the failure trap says, with the failure number the host-error table
// gives, and must lose or damage nothing. The user file makes lists and a report longer
// than one 64 KiB buffer, so that hand-overs in the middle of each are failed too; of a
// long stretch of calls of one kind (the report's blocks) a sample is failed. Every kind
// of host operation a run makes is failed at least once, the lock and the standard
// output's stream included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

// The typed directory for a prompt, then the key for the closing screen.
constexpr const char* kInput = "C:\\BBS\rk";
// The lines other than failures that a run may write: a quiet end names the lists it left,
// and a created user file is told.
constexpr std::string_view kQuietEnd = "kelpair: standard input ended at the closing screen: ";
constexpr std::string_view kCreated = "created the user file ";
constexpr const char* kConfiguration = "C:\\BBS\r\n";
constexpr int kWorkers = 2;
constexpr std::size_t kMismatchesShown = 20;
// Of a stretch of calls of one kind longer than this, its first and last few and an even
// sample in between are failed.
constexpr std::size_t kWholeStretch = 12;
constexpr std::size_t kStretchEnds = 3;
constexpr std::size_t kStretchSample = 16;

struct InjectedErrno {
  const char* name;
  int value;
};
constexpr InjectedErrno kErrnos[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}, {"EMFILE", EMFILE}};

using Kinds = std::set<std::string>;

struct Scenario {
  friend void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }
  const char* name;
  bool configured;  // KELVANE.CFG names the BBS; else the run starts at the prompt
  bool userFile;    // USERS.DAT exists; else only its MWORK directory
  bool large;       // lists and a report longer than one buffer; else 32 records
  bool leftovers;   // the work files of an earlier run that was stopped are there
  Kinds kinds;      // the kinds of host operation the run makes, each failed at least once
  // The user file is of a group the run is not in: the files that hold phone numbers are
  // given its group. Only root can give a file a group of another user's.
  bool otherGroup = false;
};

constexpr gid_t kOtherGroup = 65534;

// The kinds every run makes: the working directory opened and locked, the names looked up,
// KELVANE.CFG read, the lists made, read back and deleted, and the screen's stream. A run
// with users also writes.
const Kinds kEveryRun = {
    "open-directory", "lock",   "current-directory", "look", "list", "open", "close", "read",
    "length",         "remove", "stream-write"};

Kinds with(Kinds kinds, const Kinds& more) {
  kinds.insert(more.begin(), more.end());
  return kinds;
}

// The kinds a run may make, and those only --check makes.
const Kinds kAllKinds =
    with(kEveryRun, {"write", "truncate", "rename", "set-owner", "set-permissions"});
const Kinds kCheckOnly = {"lock-test", "directory-writable", "free-bytes"};

// 4,200 records, 1,500 of them in pairs: each list holds about 92 KB and the report 750
// blocks of about 70 KB. Or the small user file of 32 records with 8 repeated phones.
std::vector<std::string> usersWithPairs(bool large) {
  std::vector<std::string> fields;
  if (!large) {
    for (int k = 0; k < 32; ++k)
      fields.push_back(" 555-555-0" + std::to_string(100 + k % 24));
    return fields;
  }
  for (int k = 0; k < 4200; ++k) {
    const int number = k < 1500 ? k / 2 : k;
    char field[16];
    std::snprintf(field, sizeof field, " 555-%07d", number);
    fields.push_back(field);
  }
  return fields;
}

const std::string kOldReport =
    "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n"
    "555-0100       1 \r\n555-0100       2 \r\n\r\n";
const std::string kOldList = "555-0100      , 1 \r\n555-0100      , 2 \r\n";

void prepare(const Scenario& scenario, const BbsTree& tree) {
  if (scenario.configured) tree.configure(kConfiguration);
  if (scenario.userFile) tree.writeUsers(usersWithPairs(scenario.large));
  if (scenario.otherGroup) {
    ASSERT_EQ(::chown(tree.userFile().c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
  }
  if (scenario.leftovers) {
    writeFileBytes(tree.workFile("TWINREP.LST"), kOldReport);
    writeFileBytes(tree.workFile("NUMLIST.LST"), kOldList);
    writeFileBytes(tree.workFile("PAIRSCAN.LST"), kOldList);
    writeFileBytes(tree.workFile("NUMLIST.DTA"), "stale");
  }
}

ProcessResult runFaulty(const BbsTree& tree, const std::vector<std::string>& extra) {
  ProcessSpec spec;
  spec.program = KELPAIR_FAULTY_BINARY;
  spec.directory = tree.work;
  spec.environment = tree.environment;
  spec.environment.insert(spec.environment.end(), extra.begin(), extra.end());
  spec.input = kInput;
  spec.timeoutSeconds = 60;
  return runProcess(spec);
}

struct CleanRun {
  std::vector<std::string> trace;  // the kind of each host operation, in order
  std::string output;
  std::string errors;
  std::string report;  // TWINREP.LST
};

CleanRun cleanRun(const Scenario& scenario) {
  BbsTree tree;
  prepare(scenario, tree);
  const std::string traceFile = tree.root / "trace";
  ProcessResult result = runFaulty(tree, {"KELPAIR_FAULT_TRACE_FILE=" + traceFile});
  CleanRun clean;
  clean.trace = traceLines(traceFile);
  clean.output = result.output;
  clean.errors = markRoot(result.errors, tree);
  if (fileExists(tree.workFile("TWINREP.LST"))) {
    clean.report = readFileBytes(tree.workFile("TWINREP.LST"));
  }
  return clean;
}

// The calls to fail, 1-based: every one, but of a stretch of more than kWholeStretch calls
// of one kind only its ends and an even sample of its middle.
std::vector<std::uint64_t> callsToFail(const std::vector<std::string>& trace) {
  std::vector<std::uint64_t> calls;
  for (std::size_t start = 0; start < trace.size();) {
    std::size_t end = start;
    while (end < trace.size() && trace[end] == trace[start])
      ++end;
    const std::size_t length = end - start;
    const std::size_t stride =
        length <= kWholeStretch ? 1 : std::max<std::size_t>(1, length / kStretchSample);
    for (std::size_t i = 0; i < length; ++i) {
      if (length <= kWholeStretch || i < kStretchEnds || i >= length - kStretchEnds ||
          i % stride == 0) {
        calls.push_back(start + i + 1);
      }
    }
    start = end;
  }
  return calls;
}

enum class Ending {
  Unchanged,
  ReportAtStart,
  ReportAfterPrompt,
  ReportAtTheClosingScreen,
  RestartedToTheEnd,
  OutputLost,
  Mismatch
};
constexpr std::size_t kEndings = 7;
// The closing screen's raising sites: the search is complete by then.
constexpr std::string_view kClosingScreenSites = "0008:";

struct FaultedRun {
  Ending ending = Ending::Mismatch;
  std::string failedKind;  // of the call that was made to fail, "" when none was
  std::vector<std::string> problems;
};

bool isPrefixOf(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string bytesOr(const std::string& path, const std::string& missing) {
  return fileExists(path) ? readFileBytes(path) : missing;
}

FaultedRun faultedRun(const Scenario& scenario, const CleanRun& clean, const InjectedErrno& error,
                      std::uint64_t at) {
  BbsTree tree;
  prepare(scenario, tree);
  const auto before = treeSnapshot(tree.root.path);
  const bool userFileBefore = fileExists(tree.userFile());
  const std::string usersBefore = userFileBefore ? readFileBytes(tree.userFile()) : "";
  const std::string traceFile = tree.root / "trace";

  ProcessResult result = runFaulty(tree, {"KELPAIR_FAULT_AT=" + std::to_string(at),
                                          std::string("KELPAIR_FAULT_ERRNO=") + error.name,
                                          "KELPAIR_FAULT_TRACE_FILE=" + traceFile});

  FaultedRun run;
  const std::vector<std::string> trace = traceLines(traceFile);
  std::filesystem::remove(traceFile);
  if (at <= trace.size()) run.failedKind = trace[at - 1];
  auto problem = [&](const std::string& text) { run.problems.push_back(text); };
  if (at > trace.size()) problem("the run made no call " + std::to_string(at));
  if (result.signal != 0) problem("ended by signal " + std::to_string(result.signal));
  std::vector<ErrorLine> lines;
  if (hasSanitizerReport(result.errors)) {
    problem("sanitizer report: " + result.errors);
  } else if (std::string why = errorLinesProblem(result.errors, lines); !why.empty()) {
    problem("standard error: " + why);
  }

  const int prompts = promptCount(result.output);
  const int promptsOfCleanRun = scenario.configured ? 0 : 1;
  const ReportLine report = trailingFailureReport(result.output);
  const bool closed = result.output.ends_with(kClosingEnd);
  if (prompts > 1) problem("the prompt appeared " + std::to_string(prompts) + " times");
  // The report's failure is the exit status, or the first failure's when the input ended at
  // the prompt; every other end is a success.
  const int status = statusForEnding(result.output, result.errors);
  if (result.exitCode != status) problem("exit code " + std::to_string(result.exitCode));
  std::vector<int> allowed = failuresForErrno(error.value);
  // After the restart, the channels the first failure left open meet their next open.
  allowed.push_back(55);
  // A work file still there after its start line is an access error, whatever the cause.
  if (scenario.leftovers) allowed.push_back(75);
  // Standard error names the failure the trap took and the one reported, each with what
  // was being done, but not the one a run that then ends normally recovered from; anything
  // else it holds is housekeeping that did not take effect, or the work files a quiet end
  // left.
  const std::vector<ErrorLine> failures = failureLines(lines);
  const bool outputLost = run.failedKind == "stream-write";
  const bool quiet = result.errors.find(kQuietEnd) != std::string::npos;
  const int failuresTold = closed && !quiet ? 0 : prompts + (report.present ? 1 : 0);
  if (!outputLost && failures.size() != static_cast<std::size_t>(failuresTold)) {
    problem(std::to_string(failures.size()) + " failure lines on standard error: " + result.errors);
  }
  for (const ErrorLine& line : failures) {
    if (line.doing.empty())
      problem("a failure line that says nothing of what was done: " + line.text);
    const bool expected = std::find(allowed.begin(), allowed.end(), line.number) != allowed.end() ||
                          (!scenario.configured && line.number == 53);
    if (!expected) problem("a failure line for another failure: " + line.text);
  }
  for (const ErrorLine& line : lines) {
    if (!line.failure && !line.text.starts_with("housekeeping did not take effect: ") &&
        !line.text.starts_with(kQuietEnd.substr(9)) && !line.text.starts_with(kCreated)) {
      problem("standard error: " + line.text);
    }
  }
  if (report.present && !failures.empty() &&
      (failures.back().number != report.number || failures.back().address != report.address)) {
    problem("the last failure line is not the reported failure's: " + failures.back().text);
  }
  // The work files the start moves and deletes, which a start that failed part way has
  // moved or deleted as far as it came.
  const std::vector<std::string> startFiles = {"TWINREP.LST", "TWINREP.BAK", "NUMLIST.LST",
                                               "NUMLIST.BAK", "NUMLIST.DTA", "PAIRSCAN.LST"};
  if (outputLost) {
    // Standard output cannot take the screen's stream: the run goes on without it, as
    // the clean run went, and tells nothing more.
    run.ending = Ending::OutputLost;
    if (!clean.output.starts_with(result.output)) {
      problem("output is not the start of the clean run's: " + result.output);
    }
    if (markRoot(result.errors, tree) != clean.errors) {
      problem("standard error differs: " + result.errors);
    }
    if (bytesOr(tree.workFile("TWINREP.LST"), "") != clean.report) {
      problem("TWINREP.LST differs from the clean run's");
    }
  } else if (report.present && report.address.starts_with(kClosingScreenSites) &&
             prompts == promptsOfCleanRun) {
    // The search ran to its end, so the report goes no further than the closing screen.
    run.ending = Ending::ReportAtTheClosingScreen;
    if (std::find(allowed.begin(), allowed.end(), report.number) == allowed.end()) {
      problem("failure report for \"" + report.message + "\"");
    }
  } else if (report.present && prompts == 0) {
    // The start failed: the working directory could not be held, or a start line did not
    // take effect. The trap is unarmed, the screen never cleared, and nothing is written.
    run.ending = Ending::ReportAtStart;
    std::vector<int> atStart = failuresForErrno(error.value);
    if (scenario.leftovers) atStart.push_back(75);
    if (std::find(atStart.begin(), atStart.end(), report.number) == atStart.end()) {
      problem("failure report for \"" + report.message + "\"");
    }
    if (result.output != "\r\n" + report.message + " in line No line number in module KELPAIR  " +
                             "at address " + report.address + "\r\n") {
      problem("more than the failure report at the start: " + result.output);
    }
    const auto after = treeSnapshot(tree.root.path);
    for (const std::string& changed : changesOutside(before, after, {})) {
      const std::string path = changed.substr(0, changed.find(' '));
      const std::string name = path.substr(path.rfind('/') + 1);
      // The lock is taken before the start: its file may have been made.
      if (path == "work/KELPAIR.LCK") continue;
      if (!scenario.leftovers || changed.rfind("work/", 0) != 0 ||
          std::find(startFiles.begin(), startFiles.end(), name) == startFiles.end()) {
        problem("changed by a run that failed at its start: " + changed);
      }
    }
    if (scenario.leftovers) {
      // Moved aside, or where it was; nothing written to either.
      if (bytesOr(tree.workFile("TWINREP.LST"), "") != kOldReport &&
          bytesOr(tree.workFile("TWINREP.BAK"), "") != kOldReport) {
        problem("the earlier report is lost");
      }
      if (bytesOr(tree.workFile("NUMLIST.LST"), "") != kOldList &&
          bytesOr(tree.workFile("NUMLIST.BAK"), "") != kOldList) {
        problem("the earlier phone list is lost");
      }
    }
  } else if (report.present) {
    run.ending = Ending::ReportAfterPrompt;
    if (std::find(allowed.begin(), allowed.end(), report.number) == allowed.end()) {
      problem("failure report for \"" + report.message + "\"");
    }
    if (prompts != 1) problem("a failure report without the prompt before it");
  } else if (closed && prompts == promptsOfCleanRun) {
    run.ending = Ending::Unchanged;
    if (result.output != clean.output) problem("output differs from the clean run's");
  } else if (closed) {
    run.ending = Ending::RestartedToTheEnd;
  } else {
    problem("neither a failure report nor the closing screen at the end");
  }
  if (scenario.leftovers && run.ending != Ending::ReportAtStart) {
    // Past its start, every start line took effect.
    if (bytesOr(tree.workFile("TWINREP.BAK"), "") != kOldReport) {
      problem("TWINREP.BAK is not the earlier report");
    }
    if (bytesOr(tree.workFile("NUMLIST.BAK"), "") != kOldList) {
      problem("NUMLIST.BAK is not the earlier phone list");
    }
  }

  const std::string twinrep = tree.workFile("TWINREP.LST");
  const bool oldReportThere = scenario.leftovers && bytesOr(twinrep, "") == kOldReport;
  if (fileExists(twinrep) && !oldReportThere) {
    std::string bytes = readFileBytes(twinrep);
    if (std::string whole = wholeBlocksProblem(bytes); !whole.empty()) {
      problem("TWINREP.LST: " + whole);
    } else if ((run.ending == Ending::Unchanged ||
                run.ending == Ending::ReportAtTheClosingScreen) &&
               bytes != clean.report) {
      problem("TWINREP.LST differs from the clean run's");
    } else if (run.ending == Ending::ReportAfterPrompt &&
               !isPrefixOf(pairBlocks(bytes), pairBlocks(clean.report))) {
      problem("TWINREP.LST holds blocks the clean run did not write first");
    }
  } else if ((run.ending == Ending::Unchanged || run.ending == Ending::ReportAtTheClosingScreen) &&
             !clean.report.empty()) {
    problem("TWINREP.LST is missing");
  }

  if (userFileBefore) {
    if (!fileExists(tree.userFile()) || readFileBytes(tree.userFile()) != usersBefore) {
      problem("the user file changed");
    }
  } else if (fileExists(tree.userFile()) && !readFileBytes(tree.userFile()).empty()) {
    problem("the created user file is not empty");
  }
  const std::string configuration = bytesOr(tree.workFile("KELVANE.CFG"), "");
  if (!std::string_view(kConfiguration).starts_with(configuration)) {
    problem("KELVANE.CFG holds something else than the typed directory");
  }

  for (const std::string& changed :
       changesOutside(before, treeSnapshot(tree.root.path), {"work", "bbs/MWORK"})) {
    problem("written outside the work and user-file directories: " + changed);
  }
  const std::vector<std::string> workFiles = {"KELVANE.CFG", "TWINREP.LST", "NUMLIST.LST",
                                              "PAIRSCAN.LST", "KELPAIR.LCK"};
  for (const std::string& name : namesIn(tree.work)) {
    const bool startFile = scenario.leftovers && std::find(startFiles.begin(), startFiles.end(),
                                                           name) != startFiles.end();
    if (!startFile && std::find(workFiles.begin(), workFiles.end(), name) == workFiles.end()) {
      problem("unexpected file in the work directory: " + name);
    }
  }
  for (const std::string& name : namesIn(tree.bbs + "/MWORK")) {
    if (name != "USERS.DAT") problem("unexpected file beside the user file: " + name);
  }
  if (!run.problems.empty()) run.ending = Ending::Mismatch;
  return run;
}

class FaultSweep : public testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryFailedOperationEndsAsTheTrapSaysAndLosesNothing) {
  const Scenario& scenario = GetParam();
  if (scenario.otherGroup && ::geteuid() != 0) {
    GTEST_SKIP() << "giving the user file another user's group needs root";
  }
  // The group bits a new file keeps, and with them the calls that give them, follow the
  // umask: every run of the sweep has the same.
  struct Umask {
    mode_t saved = ::umask(022);
    ~Umask() { ::umask(saved); }
  } umask;
  const CleanRun clean = cleanRun(scenario);
  ASSERT_FALSE(clean.trace.empty());
  ASSERT_TRUE(clean.output.ends_with(kClosingEnd)) << clean.output;
  // A call that a change hides from the seam leaves its kind out of the run's trace.
  EXPECT_EQ(Kinds(clean.trace.begin(), clean.trace.end()), scenario.kinds);
  // The report passes one buffer, and so do both lists (4,200 lines of 20 bytes or more),
  // so that hand-overs in their middle are failed.
  if (scenario.large) {
    EXPECT_GT(clean.report.size(), 64u * 1024);
  }

  struct Job {
    const InjectedErrno* error;
    std::uint64_t at;
  };
  const std::vector<std::uint64_t> calls = callsToFail(clean.trace);
  std::vector<Job> jobs;
  for (const InjectedErrno& error : kErrnos) {
    for (std::uint64_t at : calls)
      jobs.push_back({&error, at});
  }
  std::vector<FaultedRun> runs(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) {
        runs[i] = faultedRun(scenario, clean, *jobs[i].error, jobs[i].at);
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();

  std::size_t counts[kEndings] = {};
  std::map<std::string, std::size_t> failedByKind;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ++counts[static_cast<int>(runs[i].ending)];
    if (!runs[i].failedKind.empty()) ++failedByKind[runs[i].failedKind];
    for (const std::string& text : runs[i].problems) {
      if (shown++ < kMismatchesShown) {
        ADD_FAILURE() << "operation " << jobs[i].at << " (" << runs[i].failedKind
                      << ") failing with " << jobs[i].error->name << ": " << text;
      }
    }
  }
  // Every kind of host operation the run makes was made to fail, the lock and the
  // screen's stream among them.
  for (const std::string& kind : scenario.kinds) {
    EXPECT_GT(failedByKind[kind], 0u) << "no " << kind << " call was made to fail";
  }
  std::ostringstream perKind;
  for (const auto& [kind, count] : failedByKind)
    perKind << " " << kind << " " << count;
  std::cout << "[ sweep    ] " << scenario.name << ": " << clean.trace.size()
            << " host operations, " << calls.size() << " of them failed, " << jobs.size()
            << " faults injected; " << counts[static_cast<int>(Ending::ReportAtStart)]
            << " ended at the start, " << counts[static_cast<int>(Ending::ReportAfterPrompt)]
            << " ended with the report, "
            << counts[static_cast<int>(Ending::ReportAtTheClosingScreen)]
            << " ended with the report at the closing screen, "
            << counts[static_cast<int>(Ending::RestartedToTheEnd)]
            << " restarted and ran to the end, " << counts[static_cast<int>(Ending::Unchanged)]
            << " ran as if nothing failed, " << counts[static_cast<int>(Ending::OutputLost)]
            << " lost their output, " << counts[static_cast<int>(Ending::Mismatch)]
            << " mismatches\n[ sweep    ] faults by kind:" << perKind.str() << "\n";
  RecordProperty("faults_injected", static_cast<int>(jobs.size()));
  RecordProperty("mismatches", static_cast<int>(counts[static_cast<int>(Ending::Mismatch)]));
  EXPECT_EQ(counts[static_cast<int>(Ending::Mismatch)], 0u);
}

const Scenario kScenarios[] = {
    {"NormalRunWithPairs", true, true, true, false, with(kEveryRun, {"write"})},
    // The prompt writes KELVANE.CFG, emptied at its first hand-over.
    {"FirstRunThroughThePrompt", false, true, true, false, with(kEveryRun, {"write", "truncate"})},
    // The user file is created empty: nothing is written.
    {"MissingUserFile", true, false, false, false, kEveryRun},
    // The start moves the report and the phone list aside and deletes the rest.
    {"AfterARunThatWasStopped", true, true, false, true, with(kEveryRun, {"write", "rename"})},
    // The lists and the report are made without group bits, given the user file's group,
    // then its group bits.
    {"UserFileOfAnotherGroup", true, true, false, false,
     with(kEveryRun, {"write", "set-owner", "set-permissions"}), true},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

// Between them the scenarios make, and so fail, every kind of host operation a run can
// make; the kinds only --check makes are the rest.
TEST(FaultSweepReach, TheScenariosCoverEveryKindARunMakes) {
  Kinds covered;
  for (const Scenario& scenario : kScenarios)
    covered.insert(scenario.kinds.begin(), scenario.kinds.end());
  EXPECT_EQ(covered, kAllKinds);
  for (const std::string& kind : kCheckOnly) {
    EXPECT_EQ(kAllKinds.count(kind), 0u) << kind;
  }
}

}  // namespace
