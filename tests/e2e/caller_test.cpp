// What a script or cron is told of a run: its exit status, while the screen's stream on
// standard output stays what it always was. Each run here is started as cron starts it: an
// environment of the drive alone, no terminal, standard input a pipe (`echo |`) or empty.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/run_output.h"

namespace {

constexpr int kNobody = 65534;
constexpr const char* kConfiguration = "C:\\BBS\r\n";
// What `echo | kelpair` gives the run: one line feed, which is a key but ends no line.
constexpr const char* kEcho = "\n";

struct CronCase {
  const char* name;
  std::function<void(const BbsTree&)> prepare;
  std::string input;
  int status;
  // The whole standard output, made when the test runs: the pieces it is made of are
  // constants of another file.
  std::string (*output)();
  // A file mode refuses what the case needs: as root, the run drops to another user.
  bool refusedByMode = false;
};

void PrintTo(const CronCase& c, std::ostream* out) {
  *out << c.name;
}

class CronRuns : public testing::TestWithParam<CronCase> {};

TEST_P(CronRuns, ExitWithTheStatusOfTheirEnd) {
  const CronCase& c = GetParam();
  const bool otherUser = c.refusedByMode && ::geteuid() == 0;
  BbsTree tree(otherUser ? Reach::AllUsers : Reach::Owner);
  c.prepare(tree);
  ProcessSpec spec = tree.spec(c.input, otherUser ? copyProgram(KELPAIR_BINARY, tree.root.path)
                                                  : std::string(KELPAIR_BINARY));
  spec.environment = {tree.environment.front()};
  if (otherUser) spec.runAsUser = kNobody;

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, c.status) << result.errors;
  EXPECT_EQ(result.output, c.output());
}

std::string twoRecords() {
  return kBannerOutput + stagesOutput(2, {{1, 2}});
}

void configured(const BbsTree& tree) {
  tree.configure(kConfiguration);
  tree.writeUsers({"555-0100", "555-0100"});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CronRuns,
    testing::Values(CronCase{"GoodRun", configured, kEcho, 0, twoRecords},
                    // Standard input exhausted at the closing screen: a quiet end is no failure.
                    CronCase{"QuietEndAtTheClosingScreen", configured, "", 0, twoRecords},
                    // The wrong directory goes to the prompt, which finds no line to read.
                    CronCase{"WrongDirectory",
                             [](const BbsTree& t) { t.configure("C:\\NOPE\r\n"); }, kEcho, 62,
                             [] {
                               return kBannerOutput + kPromptOutput +
                                      failureReportOutput("Input past end of file", "0007:0003");
                             }},
                    CronCase{"WrongDirectoryTypedAgain",
                             [](const BbsTree& t) { t.configure("C:\\NOPE\r\n"); },
                             "C:\\ELSEWHERE\r", 76,
                             [] {
                               return kBannerOutput + kPromptOutput + "C:\\ELSEWHERE\r\n" +
                                      failureReportOutput("Path not found", "0003:0001");
                             }},
                    CronCase{"UnreadableUserFile",
                             [](const BbsTree& t) {
                               configured(t);
                               ASSERT_EQ(::chmod(t.userFile().c_str(), 0), 0);
                             },
                             kEcho, 62,
                             [] {
                               return kBannerOutput + kPromptOutput +
                                      failureReportOutput("Input past end of file", "0007:0003");
                             },
                             true},
                    CronCase{"BreakAtThePrompt", [](const BbsTree&) {}, "C:\\B\x03", 130,
                             [] { return kBannerOutput + kPromptOutput + "C:\\B*Break*"; }}),
    [](const testing::TestParamInfo<CronCase>& info) { return std::string(info.param.name); });

// A disk that fills while the lists are written: the prompt takes the 61 and finds no line.
TEST(CronRun, OfAFullDiskExitsWithTheReportedFailure) {
  if (std::string why = privateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  BbsTree tree;
  ASSERT_EQ(::mount("tmpfs", tree.work.c_str(), "tmpfs", 0, "size=16k,mode=0755"), 0)
      << std::strerror(errno);
  tree.configure(kConfiguration);
  std::vector<std::string> phones;
  for (int k = 0; k < 2000; ++k)
    phones.push_back("555-" + std::to_string(100000 + k));
  tree.writeUsers(phones);
  ProcessSpec spec = tree.spec(kEcho, KELPAIR_BINARY);
  spec.environment = {tree.environment.front()};

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 62) << result.errors;
  EXPECT_EQ(promptCount(result.output), 1);
  EXPECT_EQ(trailingFailureReport(result.output).number, 62);
  ::umount2(tree.work.c_str(), MNT_DETACH);
}

}  // namespace
