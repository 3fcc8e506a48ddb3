#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_output.h"

// What every fault test checks of a finished run: the failure report it ended with, the
// duplicate report's blocks, and what it left in the tree.

struct ReportLine {
  bool present = false;
  int number = 0;  // 0 when the message is not one of the system's
  std::string message;
  std::string address;  // "XXXX:XXXX"
};

// The failure report line that ends a redirected output, when there is one.
ReportLine trailingFailureReport(std::string_view output);
// A line the run wrote to standard error. A failure's line is
// "kelpair: <message> (<number>) at XXXX:XXXX: <what was being done>".
struct ErrorLine {
  std::string text;  // after "kelpair: "
  bool failure = false;
  int number = 0;
  std::string message;
  std::string address;
  std::string doing;  // empty when the line says nothing of it
};
// Every line of a run's standard error; "" when they are sound, else what is wrong: a line
// without "kelpair: " or its line end, a failure's message that is not its number's.
std::string errorLinesProblem(std::string_view errors, std::vector<ErrorLine>& lines);
// The failure lines alone.
std::vector<ErrorLine> failureLines(const std::vector<ErrorLine>& lines);

// The exit status a redirected run's output and standard error call for: the failure
// report's number, or the first failure named on standard error when the report is of
// standard input ending at the prompt (62 at 0007:0003); 130 after "*Break*"; else 0.
int statusForEnding(std::string_view output, std::string_view errors);
// How often the setup prompt appears in a redirected output.
int promptCount(std::string_view output);

// "": the duplicate report is made of whole pair blocks only, each naming two entries
// with the same telephone text, the lower entry number first. Else what is wrong with it.
std::string wholeBlocksProblem(std::string_view report);
// The pair blocks of a report of whole blocks.
std::vector<std::string> pairBlocks(std::string_view report);

// A sanitizer or runtime report on standard error.
bool hasSanitizerReport(std::string_view errors);

// Every entry under `root`: the path below it, and the file's bytes ("<dir>" for a directory,
// "<link to ...>" for a symbolic link, "<not a file>" for a FIFO, socket or device).
std::map<std::string, std::string> treeSnapshot(const std::string& root);
// The entries that differ between two snapshots, outside the given folders (paths below
// the root, without a trailing slash).
std::vector<std::string> changesOutside(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after,
                                        const std::vector<std::string>& folders);

// Every entry below `root` with its kind and permission bits, its bytes (a file's), and its
// modification and change times: what a step that changes nothing leaves as it was.
using TreeListing =
    std::map<std::string,
             std::tuple<unsigned, std::string, long long, long long, long long, long long>>;
TreeListing listTree(const std::string& root);

// The lines of the trace file the faulty binary writes: the kind of each host operation of
// the run, in order ("open", "write", ...); none when there is no file.
std::vector<std::string> traceLines(const std::string& path);

// The failure numbers the host-error table gives for an errno, over every host step.
std::vector<int> failuresForErrno(int error);

// Gives this process a mount namespace of its own, so that no mount made by a test
// outlives it or shows outside. "" when done, else why it cannot be (no root, no
// CAP_SYS_ADMIN), for the test to say when it skips.
std::string privateMountNamespace();

// Mounts over a test's directories, made in the namespace privateMountNamespace gives and
// undone, last first, when the holder goes.
struct TestMounts {
  std::vector<std::string> mounted;
  TestMounts() = default;
  TestMounts(const TestMounts&) = delete;
  TestMounts& operator=(const TestMounts&) = delete;
  ~TestMounts();
};
// A tmpfs over `directory` with these mount options ("size=16k", "nr_inodes=8"); "" when
// mounted, else why not.
std::string mountTmpfs(TestMounts& mounts, const std::string& directory,
                       const std::string& options);
// `directory` seen read-only through a bind mount onto itself; "" when done, else why not.
std::string mountReadOnly(TestMounts& mounts, const std::string& directory);
