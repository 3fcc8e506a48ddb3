// Every host file operation of a run made to fail in turn, with each of four errnos: every
// such run must end the way the failure trap says, with the failure number the host-error
// table gives, and must lose or damage nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

// The typed directory for a prompt, then the key for the closing screen.
constexpr const char* kInput = "C:\\BBS\rk";
constexpr const char* kConfiguration = "C:\\BBS\r\n";
constexpr int kWorkers = 2;
constexpr std::size_t kMismatchesShown = 20;

struct InjectedErrno {
  const char* name;
  int value;
};
constexpr InjectedErrno kErrnos[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}, {"EMFILE", EMFILE}};

struct Scenario {
  friend void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }
  const char* name;
  bool configured;  // KELVANE.CFG names the BBS; else the run starts at the prompt
  bool userFile;    // USERS.DAT exists; else only its MWORK directory
};

// Enough records that each list passes its 512-byte buffer once, and repeated phones for
// a report of several blocks.
std::vector<std::string> usersWithPairs() {
  std::vector<std::string> fields;
  for (int k = 0; k < 32; ++k) {
    std::string number = std::to_string(100 + k % 24);
    fields.push_back(" 555-555-0" + number);
  }
  return fields;
}

void prepare(const Scenario& scenario, const BbsTree& tree) {
  if (scenario.configured) tree.configure(kConfiguration);
  if (scenario.userFile) tree.writeUsers(usersWithPairs());
}

ProcessResult runFaulty(const BbsTree& tree, const std::vector<std::string>& extra) {
  ProcessSpec spec;
  spec.program = KELPAIR_FAULTY_BINARY;
  spec.directory = tree.work;
  spec.environment = tree.environment;
  spec.environment.insert(spec.environment.end(), extra.begin(), extra.end());
  spec.input = kInput;
  spec.timeoutSeconds = 30;
  return runProcess(spec);
}

struct CleanRun {
  std::uint64_t operations = 0;
  std::string output;
  std::string report;  // TWINREP.LST
};

CleanRun cleanRun(const Scenario& scenario) {
  BbsTree tree;
  prepare(scenario, tree);
  std::string countFile = tree.root / "count";
  ProcessResult result = runFaulty(tree, {"KELPAIR_FAULT_COUNT_FILE=" + countFile});
  CleanRun clean;
  clean.operations = std::stoull(readFileBytes(countFile));
  clean.output = result.output;
  if (fileExists(tree.workFile("TWINREP.LST"))) {
    clean.report = readFileBytes(tree.workFile("TWINREP.LST"));
  }
  std::filesystem::remove(countFile);
  return clean;
}

enum class Ending {
  Unchanged,
  ReportAtStart,
  ReportAfterPrompt,
  ReportAtTheClosingScreen,
  RestartedToTheEnd,
  Mismatch
};
constexpr std::size_t kEndings = 6;
// The closing screen's raising sites: the search is complete by then.
constexpr std::string_view kClosingScreenSites = "0008:";

struct FaultedRun {
  Ending ending = Ending::Mismatch;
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

FaultedRun faultedRun(const Scenario& scenario, const CleanRun& clean, const InjectedErrno& error,
                      std::uint64_t at) {
  BbsTree tree;
  prepare(scenario, tree);
  const auto before = treeSnapshot(tree.root.path);
  const bool userFileBefore = fileExists(tree.userFile());
  const std::string usersBefore = userFileBefore ? readFileBytes(tree.userFile()) : "";

  ProcessResult result = runFaulty(tree, {"KELPAIR_FAULT_AT=" + std::to_string(at),
                                          std::string("KELPAIR_FAULT_ERRNO=") + error.name});

  FaultedRun run;
  auto problem = [&](const std::string& text) { run.problems.push_back(text); };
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
  // The report's failure is the exit status; every other end is a success.
  const int status = report.present ? report.number : 0;
  if (result.exitCode != status) problem("exit code " + std::to_string(result.exitCode));
  std::vector<int> allowed = failuresForErrno(error.value);
  // After the restart, the channels the first failure left open meet their next open.
  allowed.push_back(55);
  // Standard error names the failure the trap took and the one reported, each with what
  // was being done; anything else it holds is housekeeping that did not take effect.
  const std::vector<ErrorLine> failures = failureLines(lines);
  if (failures.size() != static_cast<std::size_t>(prompts + (report.present ? 1 : 0))) {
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
    if (!line.failure && !line.text.starts_with("housekeeping did not take effect: ")) {
      problem("standard error: " + line.text);
    }
  }
  if (report.present && !failures.empty() &&
      (failures.back().number != report.number || failures.back().address != report.address)) {
    problem("the last failure line is not the reported failure's: " + failures.back().text);
  }
  if (report.present && report.address.starts_with(kClosingScreenSites) &&
      prompts == promptsOfCleanRun) {
    // The search ran to its end, so the report goes no further than the closing screen.
    run.ending = Ending::ReportAtTheClosingScreen;
    if (std::find(allowed.begin(), allowed.end(), report.number) == allowed.end()) {
      problem("failure report for \"" + report.message + "\"");
    }
  } else if (report.present && prompts == 0) {
    // The start failed (the working directory could not be held): the trap is unarmed, the
    // screen never cleared, and nothing is touched.
    run.ending = Ending::ReportAtStart;
    const std::vector<int> atStart = failuresForErrno(error.value);
    if (std::find(atStart.begin(), atStart.end(), report.number) == atStart.end()) {
      problem("failure report for \"" + report.message + "\"");
    }
    if (result.output != "\r\n" + report.message + " in line No line number in module KELPAIR  " +
                             "at address " + report.address + "\r\n") {
      problem("more than the failure report at the start: " + result.output);
    }
    for (const std::string& changed : changesOutside(before, treeSnapshot(tree.root.path), {})) {
      problem("changed by a run that failed at its start: " + changed);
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

  const std::string twinrep = tree.workFile("TWINREP.LST");
  if (fileExists(twinrep)) {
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
  const std::string configuration =
      fileExists(tree.workFile("KELVANE.CFG")) ? readFileBytes(tree.workFile("KELVANE.CFG")) : "";
  if (!std::string_view(kConfiguration).starts_with(configuration)) {
    problem("KELVANE.CFG holds something else than the typed directory");
  }

  for (const std::string& changed :
       changesOutside(before, treeSnapshot(tree.root.path), {"work", "bbs/MWORK"})) {
    problem("written outside the work and user-file directories: " + changed);
  }
  const std::vector<std::string> workFiles = {"KELVANE.CFG", "TWINREP.LST", "NUMLIST.LST",
                                              "PAIRSCAN.LST"};
  for (const std::string& name : namesIn(tree.work)) {
    if (std::find(workFiles.begin(), workFiles.end(), name) == workFiles.end()) {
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
  const CleanRun clean = cleanRun(scenario);
  ASSERT_GT(clean.operations, 0u);
  ASSERT_TRUE(clean.output.ends_with(kClosingEnd)) << clean.output;

  struct Job {
    const InjectedErrno* error;
    std::uint64_t at;
  };
  std::vector<Job> jobs;
  for (const InjectedErrno& error : kErrnos) {
    for (std::uint64_t at = 1; at <= clean.operations; ++at)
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
  std::size_t shown = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ++counts[static_cast<int>(runs[i].ending)];
    for (const std::string& text : runs[i].problems) {
      if (shown++ < kMismatchesShown) {
        ADD_FAILURE() << "operation " << jobs[i].at << " failing with " << jobs[i].error->name
                      << ": " << text;
      }
    }
  }
  std::cout << "[ sweep    ] " << scenario.name << ": " << clean.operations
            << " host file operations, " << jobs.size() << " faults injected; "
            << counts[static_cast<int>(Ending::ReportAtStart)] << " ended at the start, "
            << counts[static_cast<int>(Ending::ReportAfterPrompt)] << " ended with the report, "
            << counts[static_cast<int>(Ending::ReportAtTheClosingScreen)]
            << " ended with the report at the closing screen, "
            << counts[static_cast<int>(Ending::RestartedToTheEnd)]
            << " restarted and ran to the end, " << counts[static_cast<int>(Ending::Unchanged)]
            << " ran as if nothing failed, " << counts[static_cast<int>(Ending::Mismatch)]
            << " mismatches\n";
  RecordProperty("faults_injected", static_cast<int>(jobs.size()));
  RecordProperty("mismatches", static_cast<int>(counts[static_cast<int>(Ending::Mismatch)]));
  EXPECT_EQ(counts[static_cast<int>(Ending::Mismatch)], 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep,
                         testing::Values(Scenario{"NormalRunWithPairs", true, true},
                                         Scenario{"FirstRunThroughThePrompt", false, true},
                                         Scenario{"MissingUserFile", true, false}),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
