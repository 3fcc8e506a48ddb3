// The command line through the real binary: the answers to --help and --version, the
// refusal of anything else, and --check, none of which may change anything on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "support/run_output.h"

namespace {

// Runs the binary in the tree's work directory with the tree's environment and hands back the exit
// code and both output streams for the test to judge. The arguments are taken by value, so a test
// can pass a braced list, which is then moved into the spec.
ProcessResult runWith(const BbsTree& tree, std::vector<std::string> arguments) {
  ProcessSpec spec;
  spec.program = KELPAIR_BINARY;
  spec.directory = tree.work;
  spec.environment = tree.environment;
  spec.arguments = std::move(arguments);
  // A key that a run would take: the options must not read it.
  spec.input = "C:\\BBS\rk";
  spec.timeoutSeconds = 20;
  return runProcess(spec);
}

// A configured tree with a user file and the files a run would move or delete.
void fillTree(const BbsTree& tree) {
  // Records 1 and 3 share a phone, so a run started by mistake would have a pair to report and
  // would leave traces that the listings compared by the tests can show.
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({"555-0100", "555-0101", "555-0100"});
  // The lengths of these three files matter: the check test further down expects them reported as
  // 12 bytes for TWINREP.LST (10 characters and CR LF), 20 for NUMLIST.LST and 5 for NUMLIST.DTA.
  // Changing a text here means changing the number there.
  writeFileBytes(tree.workFile("TWINREP.LST"), "old report\r\n");
  writeFileBytes(tree.workFile("NUMLIST.LST"), "555-0100      , 1 \r\n");
  writeFileBytes(tree.workFile("NUMLIST.DTA"), "stale");
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  BbsTree tree;
  fillTree(tree);
  // Taken once the tree is filled and compared once at the end, so a single comparison covers all
  // six runs of the two loops.
  const TreeListing before = listTree(tree.root.path);

  // The short forms, and the end of the options after one, answer the same.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"-V", "--"}}) {
    // front() needs at least one argument, which each list here has. The trace shows only that
    // first argument, so {"-V"} and {"-V", "--"} look alike in a failure message.
    SCOPED_TRACE(arguments.front());
    ProcessResult version = runWith(tree, arguments);
    EXPECT_EQ(version.exitCode, 0);
    // The literals around KELPAIR_VERSION are joined at compile time, so the macro has to expand
    // to a string literal. The comparison is exact: one more line or a missing newline fails it.
    EXPECT_EQ(version.output, "kelpair " KELPAIR_VERSION "\n");
    EXPECT_EQ(version.errors, "");
  }

  // Holds the help text of the previous pass. It is empty in the first pass, which therefore
  // compares nothing; the second is held against the first and the third against the second, so
  // all three must be equal.
  std::string usage;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-h", "--"}}) {
    SCOPED_TRACE(arguments.front());
    ProcessResult help = runWith(tree, arguments);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_TRUE(
        help.output.starts_with("Usage: kelpair [--check | -h | --help | -V | --version] [--]\n"));
    // Each text may stand anywhere in the help; neither its place nor the order is checked. An
    // option added to the program needs its own entry here to be covered.
    for (const char* text :
         {"MWORK\\USERS.DAT", "KELVANE.CFG", "TWINREP.LST", "NUMLIST.LST", "KELPAIR_DRIVE_<letter>",
          "--check", "--groups", "--json", "--csv", "--digits", "--blanks", "--exclude TEXT",
          "--min N", "-V, --version", "man kelpair", "Exit status"}) {
      EXPECT_NE(help.output.find(text), std::string::npos) << text;
    }
    // The help uses plain newlines, unlike the screen of a run, whose closing line ends with CR
    // LF.
    EXPECT_EQ(help.output.find('\r'), std::string::npos);
    if (!usage.empty()) {
      EXPECT_EQ(help.output, usage);
    }
    usage = help.output;
  }

  EXPECT_EQ(listTree(tree.root.path), before);
}

// `--` alone ends options that are not there: it is the run, as with no argument at all.
TEST(CommandLine, EndOfOptionsAloneIsTheRun) {
  // Both vectors are filled in the order of the loop: index 0 is the run without arguments, index
  // 1 the one with `--`.
  std::vector<std::string> outputs;
  std::vector<std::string> reports;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--"}}) {
    // Each pass needs a fresh tree. A run leaves TWINREP.LST behind and the next run would move it
    // to TWINREP.BAK, so a shared tree would give the second run another starting state.
    BbsTree tree;
    tree.configure("C:\\BBS\r\n");
    tree.writeUsers({"555-0100", "555-0101", "555-0100"});
    ProcessSpec spec = tree.spec("k", KELPAIR_BINARY);
    spec.arguments = arguments;
    ProcessResult result = runProcess(spec);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    outputs.push_back(result.output);
    // Read within the pass, while its tree is still in scope; the comparison comes after both
    // trees are gone.
    reports.push_back(readFileBytes(tree.workFile("TWINREP.LST")));
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(reports[1], reports[0]);
  // Equal outputs alone would also fit two runs that went wrong in the same way. Ending with the
  // closing screen's prompt shows that `--` reached the end of a real run.
  EXPECT_TRUE(outputs[1].ends_with(" Press <ANY KEY> to Exit... \r\n")) << outputs[1];
}

// One refused command line. firstLine carries no newline and leaves out the hint that follows it,
// since the test appends both; name becomes part of the test's name.
struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string firstLine;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// RefusedCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedArguments : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, NameTheArgumentAndTouchNothing) {
  const RefusedCase& c = GetParam();
  BbsTree tree;
  fillTree(tree);
  // The listing must follow fillTree, or the tree's own files would count as changes made by the
  // binary.
  const TreeListing before = listTree(tree.root.path);

  ProcessResult result = runWith(tree, c.arguments);

  // Status 2 is kept for a refused command line; a --check that finds a failure or cannot write
  // its lines ends with 1 in the tests below.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "");
  // The whole of standard error is compared, so nothing may come before or after these two lines.
  // For "-x" it must be "kelpair: unknown option '-x'", a newline, "Try 'kelpair --help'." and a
  // newline.
  EXPECT_EQ(result.errors, c.firstLine + "\nTry 'kelpair --help'.\n");
  EXPECT_EQ(listTree(tree.root.path), before);
}

// The function at the end turns each name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores. Some rows fix which message wins: after --check, --groups
// is a second option and gets "one option at a time", while --blanks is told that it goes with
// --groups. The --min rows cover the lower bound with 1, trailing characters with 3x, and both
// spellings, "--min 1" and "--min=3x". In ControlBytes the message must show the escape byte as
// the four printable characters \x1b.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedArguments,
    testing::Values(
        RefusedCase{"AnotherBoard",
                    {"/srv/other-bbs"},
                    "kelpair: unexpected argument '/srv/other-bbs': the BBS directory is read "
                    "from KELVANE.CFG"},
        RefusedCase{"UnknownOption", {"--frobnicate"}, "kelpair: unknown option '--frobnicate'"},
        RefusedCase{"TwoOptions",
                    {"--help", "--version"},
                    "kelpair: one option at a time: '--version' after '--help'"},
        RefusedCase{"AfterCheck",
                    {"--check", "/srv"},
                    "kelpair: unexpected argument '/srv': "
                    "the BBS directory is read from KELVANE.CFG"},
        RefusedCase{"UnknownShortOption", {"-x"}, "kelpair: unknown option '-x'"},
        RefusedCase{"ShortOptionsTogether", {"-hV"}, "kelpair: unknown option '-hV'"},
        RefusedCase{
            "TwoShortOptions", {"-h", "-V"}, "kelpair: one option at a time: '-V' after '-h'"},
        // After `--` nothing is an option.
        RefusedCase{
            "OptionAfterTheEnd",
            {"--", "-h"},
            "kelpair: unexpected argument '-h': the BBS directory is read from KELVANE.CFG"},
        RefusedCase{
            "SecondEnd",
            {"--", "--"},
            "kelpair: unexpected argument '--': the BBS directory is read from KELVANE.CFG"},
        RefusedCase{"ArgumentAfterCheckAndEnd",
                    {"--check", "--", "/srv"},
                    "kelpair: unexpected argument '/srv': the BBS directory is read from "
                    "KELVANE.CFG"},
        // An argument cannot steer the terminal that shows the message.
        RefusedCase{"ControlBytes", {"-\x1b[2J"}, "kelpair: unknown option '-\\x1b[2J'"},
        // The options of the household view.
        RefusedCase{"ViewOptionAlone", {"--json"}, "kelpair: '--json' goes with --groups"},
        RefusedCase{"ViewOptionWithCheck",
                    {"--check", "--blanks"},
                    "kelpair: '--blanks' goes with --groups"},
        RefusedCase{"GroupsAfterCheck",
                    {"--check", "--groups"},
                    "kelpair: one option at a time: '--groups' after '--check'"},
        RefusedCase{"JsonAndCsv",
                    {"--groups", "--json", "--csv"},
                    "kelpair: --json and --csv cannot go together"},
        RefusedCase{"SetsOfOne",
                    {"--groups", "--min", "1"},
                    "kelpair: --min takes a whole number of 2 or more, not '1'"},
        RefusedCase{"MinNotANumber",
                    {"--groups", "--min=3x"},
                    "kelpair: --min takes a whole number of 2 or more, not '3x'"},
        RefusedCase{"MinWithoutValue", {"--groups", "--min"}, "kelpair: --min needs a value"},
        RefusedCase{"ExcludedBlank",
                    {"--groups", "--exclude", "   "},
                    "kelpair: --exclude '   ' is no number: records without one are listed "
                    "only with --blanks"},
        // Six digits are no number to the digits match, whichever comes first.
        RefusedCase{"ExcludedFewDigits",
                    {"--groups", "--exclude", "555-012", "--digits"},
                    "kelpair: --exclude '555-012' is no number: records without one are listed "
                    "only with --blanks"},
        RefusedCase{"ExcludedBeyondCodePage",
                    {"--groups", "--exclude", "\xe6\x97\xa5"},
                    "kelpair: --exclude '\xe6\x97\xa5': a character code page 437 lacks"},
        RefusedCase{"TwoUserFiles",
                    {"--groups", "a.dat", "b.dat"},
                    "kelpair: one user file at a time: 'b.dat' after 'a.dat'"},
        RefusedCase{"UnknownViewOption", {"--groups", "--jsn"}, "kelpair: unknown option '--jsn'"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The spec is built by hand because runWith passes the tree's environment unchanged, and this test
// needs one more variable in it.
TEST(Check, AllWellThroughAMappedDriveChangesNothing) {
  BbsTree tree;
  fillTree(tree);
  // Drive D: holds the board under a lower-case name, found by its DOS form.
  const std::string drive = tree.root / "d";
  makeDirectories(drive + "/tribbs/mwork");
  // The text added after the records is 16 bytes long. It makes the file 784 bytes, 768 of them
  // for the three records, and the check must still count 3 records: an incomplete one at the end
  // is not counted.
  writeFileBytes(drive + "/tribbs/mwork/users.dat",
                 userFileWithPhones({"555-0100", "555-0101", "555-0100"}) + "part of a record");
  // Replaces the C:\BBS that fillTree configured. The board on C: stays in place, so the expected
  // D: paths also show that the check follows the configuration.
  tree.configure("D:\\TRIBBS\r\n");
  // Eight bytes: five letters, CR LF and the 0x1A, which counts towards the size that the check
  // reports.
  writeFileBytes(tree.workFile("TWINREP.BAK"), "older\r\n\x1a");
  std::vector<std::string> environment = tree.environment;
  // Added to a copy of the environment, so the mapping of C: stays in force; both drives are
  // expected in the output.
  environment.push_back("KELPAIR_DRIVE_D=" + drive);
  const TreeListing before = listTree(tree.root.path);

  ProcessSpec spec;
  spec.program = KELPAIR_BINARY;
  spec.directory = tree.work;
  spec.environment = environment;
  spec.arguments = {"--check"};
  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.errors, "");
  // Each entry must match a whole line, in whatever order the check prints them. Plain literals
  // are wrapped in std::string because the braced list needs one element type, and the entries
  // built with + are strings already.
  for (const std::string& line : {
           "drive C: " + tree.root.path,
           "drive D: " + drive,
           "configuration: " + tree.workFile("KELVANE.CFG"),
           std::string("bbs directory (KELVANE.CFG): D:\\TRIBBS\\"),
           std::string("bbs directory (DOS): D:\\TRIBBS"),
           "bbs directory (host): " + drive + "/tribbs",
           std::string("user file (DOS): D:\\TRIBBS\\MWORK\\USERS.DAT"),
           "user file (host): " + drive + "/tribbs/mwork/users.dat",
           std::string("user file exists: yes"),
           std::string("user file regular file: yes"),
           std::string("user file readable: yes"),
           std::string("user file bytes: 784"),
           std::string("user records: 3"),
           "work directory: " + tree.work,
           std::string("work directory (DOS): C:\\WORK"),
           std::string("work directory writable: yes"),
           // Three lines of 20 bytes in each of the two lists.
           std::string("phone lists need: 120 bytes, exactly (60 in each)"),
           std::string("duplicate report needs: 89 bytes or more a pair, not counted above"),
           std::string("NUMLIST.LST: present, 20 bytes, left by a run that was stopped; a run "
                       "moves it to NUMLIST.BAK"),
           std::string("PAIRSCAN.LST: absent; a run writes it and deletes it after the final key"),
           std::string("TWINREP.LST: present, 12 bytes; a run moves it to TWINREP.BAK"),
           std::string("TWINREP.BAK: present, 8 bytes; a run replaces it with TWINREP.LST"),
           std::string("NUMLIST.BAK: absent; a run moves NUMLIST.LST here"),
           std::string("NUMLIST.DTA: present, 5 bytes; a run deletes it, at its start and its end"),
           std::string("when run: to the closing screen (exit status 0)"),
           std::string("result: a run would find its files"),
       }) {
    EXPECT_TRUE(hasLine(result.output, line)) << line << "\n" << result.output;
  }
  // Rules out both the "failure: " and the "failure path: " lines that a check with a problem
  // prints.
  EXPECT_EQ(result.output.find("failure"), std::string::npos);
  EXPECT_EQ(listTree(tree.root.path), before);
}

TEST(Check, WhoseOutputCannotBeWrittenSaysSoOnStandardError) {
  BbsTree tree;
  fillTree(tree);
  const TreeListing before = listTree(tree.root.path);
  ProcessSpec spec;
  spec.program = KELPAIR_BINARY;
  spec.directory = tree.work;
  spec.environment = tree.environment;
  spec.arguments = {"--check"};
  // The child starts without a usable standard output, so the check has nowhere to put its lines;
  // the status and standard error have to carry the news.
  spec.closeOutput = true;

  ProcessResult result = runProcess(spec);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "kelpair: cannot write the check to standard output: it is closed\n");
  EXPECT_EQ(listTree(tree.root.path), before);
}

// Standard output on a device that takes nothing: the check says why its lines are missing.
TEST(Check, OnAFullDeviceSaysSoOnStandardError) {
  // The device exists on Linux but not on every system, so the test is skipped where it cannot be
  // opened for writing. Writes to it fail with ENOSPC, which the expected message words as no
  // space left.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  BbsTree tree;
  fillTree(tree);
  // Standard error goes to a file inside the tree, so it is read back from there and not from the
  // result. That new file is also why this test compares no listings.
  const std::string errors = tree.root / "errors";
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.arguments = {"--check"};
  spec.environment = {tree.environment.front()};
  spec.outputFile = "/dev/full";
  spec.errorFile = errors;

  EXPECT_EQ(runProcess(spec).exitCode, 1);
  EXPECT_EQ(readFileBytes(errors),
            "kelpair: cannot write the check to standard output: no space left on the device\n");
}

TEST(Check, MissingUserFileIsNotCreated) {
  BbsTree tree;
  // Only the configuration is written; without a call to writeUsers the tree has no user file.
  tree.configure("C:\\BBS\r\n");
  const TreeListing before = listTree(tree.root.path);

  ProcessResult result = runWith(tree, {"--check"});

  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_TRUE(hasLine(result.output, "user file (host): " + tree.userFile())) << result.output;
  EXPECT_TRUE(hasLine(result.output, "user file exists: no"));
  // This line tells what a run would do, namely create the file empty. The check must only say so,
  // which the last two expectations hold it to.
  EXPECT_TRUE(hasLine(result.output, "user file when run: created empty: 0 records"));
  EXPECT_TRUE(hasLine(result.output, "result: a run would not find its files"));
  EXPECT_FALSE(fileExists(tree.userFile()));
  EXPECT_EQ(listTree(tree.root.path), before);
}

// One way to make the check fail. The test first builds a sound tree and then calls prepare, so
// each row changes only what its failure needs.
struct FailingCase {
  const char* name;
  std::function<void(const BbsTree&)> prepare;
  // Must be 53, 62, 68, 75 or 76: the test gives any other number the message of 76, "Path not
  // found".
  int failure;
  // "{root}" stands for the tree's root.
  std::string path;
  // Further whole lines expected in the output, in which "{root}" is replaced as it is in path.
  std::vector<std::string> moreLines;
  // Rows are filled by position, so one that sets atStart has to spell out asOtherUser before it,
  // as DirectoryWhereAListGoes does with false, true.
  bool asOtherUser = false;
  bool atStart = false;  // the run stops at its start, before the prompt could appear
};

void PrintTo(const FailingCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckFailures : public testing::TestWithParam<FailingCase> {};

TEST_P(CheckFailures, NameTheFailureAndThePath) {
  const FailingCase& c = GetParam();
  // Root passes the permission checks that such a case depends on, so the binary must run as
  // another user, and only root can switch to one.
  if (c.asOtherUser && ::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  // Another user must be able to reach the tree and run the binary wherever the build lies.
  BbsTree tree(c.asOtherUser ? Reach::AllUsers : Reach::Owner);
  const std::string program =
      c.asOtherUser ? copyProgram(KELPAIR_BINARY, tree.root.path) : KELPAIR_BINARY;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({"555-0100", "555-0100"});
  // Comes after the configuration and the user file are written, because the rows remove, replace
  // or re-mode those files.
  c.prepare(tree);
  // Taken after prepare and after the program was copied into the root, so neither shows up as a
  // change.
  const TreeListing before = listTree(tree.root.path);

  ProcessSpec spec;
  spec.program = program;
  spec.directory = tree.work;
  spec.environment = tree.environment;
  spec.arguments = {"--check"};
  spec.timeoutSeconds = 20;
  if (c.asOtherUser) spec.runAsUser = kNobody;
  ProcessResult result = runProcess(spec);

  // The check's own status is 1 whatever the failure's number is; that number appears only in the
  // lines that describe what a run would do.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.errors, "");
  const std::string number = std::to_string(c.failure);
  // Pairs the number with its text, so that 53 gives the expected line "failure: 53 File not
  // found".
  const std::string message = c.failure == 53   ? "File not found"
                              : c.failure == 62 ? "Input past end of file"
                              : c.failure == 68 ? "Device unavailable"
                              : c.failure == 75 ? "Path/File access error"
                                                : "Path not found";
  EXPECT_TRUE(hasLine(result.output, "failure: " + number + " " + message)) << result.output;
  // Which form the path takes depends on the failure: the rows for 68 and 76 expect a DOS path,
  // those for 53, 62 and 75 a host path under the root.
  EXPECT_TRUE(hasLine(result.output, "failure path: " + withRoot(c.path, tree))) << result.output;
  const std::size_t advice = result.output.find("\nadvice: ");
  // Has to stop the test here: the next expectation computes an index from this position, which
  // means nothing when the text was not found.
  ASSERT_NE(advice, std::string::npos) << result.output;
  // 9 is the length of the searched text, the newline and the eight characters of "advice: ", so
  // this looks at the first character of the advice and requires that the line is not empty.
  EXPECT_NE(result.output[advice + 9], '\n');
  for (const std::string& line : c.moreLines) {
    EXPECT_TRUE(hasLine(result.output, withRoot(line, tree))) << line << "\n" << result.output;
  }
  // The first failure goes to the prompt, which a run from cron finds without a line: it
  // ends with the report of 62 and the status of that first failure. A start that stops
  // comes before any prompt.
  const std::string whenRun =
      c.atStart ? "when run: it stops at its start with " + number + " " + message +
                      ", writing nothing (exit status " + number + ")"
                : "when run: the setup prompt after " + number + " " + message +
                      "; with no line to read there (from cron, a pipe or a file), it ends "
                      "with the report of 62 Input past end of file and the status of the "
                      "first failure (exit status " +
                      number + ")";
  EXPECT_TRUE(hasLine(result.output, whenRun)) << result.output;
  // The verdict must be the very last line, with nothing printed after it.
  EXPECT_TRUE(result.output.ends_with("result: a run would not find its files\n"));
  EXPECT_EQ(listTree(tree.root.path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CheckFailures,
    testing::Values(
        FailingCase{"NoConfiguration",
                    [](const BbsTree& t) { std::filesystem::remove(t.workFile("KELVANE.CFG")); },
                    53,
                    "{root}/work/KELVANE.CFG",
                    {"configuration exists: no"}},
        FailingCase{"ConfigurationWithoutItem",
                    [](const BbsTree& t) {
                      // The literal is split because a hexadecimal escape takes every hex digit
                      // that follows: written in one piece, the C of C:\BBS would be read as part
                      // of the escape.
                      t.configure(
                          "\x1a"
                          "C:\\BBS\r\n");
                    },
                    62,
                    "{root}/work/KELVANE.CFG",
                    {"configuration holds: no directory: its first byte is 0x1A, where a text "
                     "file ends"}},
        FailingCase{"ConfigurationIsAFifo",
                    [](const BbsTree& t) {
                      // The file written by configure has to go first, since mkfifo fails when the
                      // name already exists.
                      std::filesystem::remove(t.workFile("KELVANE.CFG"));
                      ASSERT_EQ(::mkfifo(t.workFile("KELVANE.CFG").c_str(), 0644), 0);
                    },
                    75,
                    "{root}/work/KELVANE.CFG",
                    {"configuration exists: yes, not a regular file"}},
        FailingCase{"MissingBoardDirectory",
                    [](const BbsTree& t) { t.configure("C:\\NOSUCH\\BBS\r\n"); },
                    76,
                    "C:\\NOSUCH",
                    {"user file (DOS): C:\\NOSUCH\\BBS\\MWORK\\USERS.DAT"}},
        FailingCase{"MissingMwork",
                    [](const BbsTree& t) { std::filesystem::remove_all(t.bbs + "/MWORK"); },
                    76,
                    "C:\\BBS\\MWORK",
                    {"looked in: {root}/bbs"}},
        FailingCase{"UnmappedDrive",
                    [](const BbsTree& t) { t.configure("E:\\BBS\r\n"); },
                    68,
                    "E:\\BBS\\MWORK\\USERS.DAT",
                    {"drive E: not mapped (KELPAIR_DRIVE_E is not set)"}},
        // Opening a FIFO without a writer would block: the check must not open it.
        FailingCase{"UserFileIsAFifo",
                    [](const BbsTree& t) {
                      // As with the configuration, the regular file must make way before mkfifo
                      // can use its name.
                      std::filesystem::remove(t.userFile());
                      ASSERT_EQ(::mkfifo(t.userFile().c_str(), 0644), 0);
                    },
                    75,
                    "{root}/bbs/MWORK/USERS.DAT",
                    {"user file regular file: no"}},
        // The start of a run cannot delete a directory in the way: it stops first.
        FailingCase{"DirectoryWhereAListGoes",
                    [](const BbsTree& t) { makeDirectories(t.workFile("PAIRSCAN.LST")); },
                    75,
                    "{root}/work/PAIRSCAN.LST",
                    {"PAIRSCAN.LST: present, not a regular file", "user records: 2"},
                    false,
                    true},
        FailingCase{
            "WorkDirectoryNotWritable",
            [](const BbsTree& t) {
              // Mode 0755 lets the other user enter and read these directories but not write to
              // them, since the tree belongs to root in this case. That leaves the work
              // directory's missing write permission as the failure to report.
              for (const std::string& path : {t.root.path, t.bbs, t.bbs + "/MWORK", t.work}) {
                ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
              }
              // Both files must be readable to the other user. Otherwise the check would fail on
              // reading them, and "user records: 2" could not be expected.
              ASSERT_EQ(::chmod(t.workFile("KELVANE.CFG").c_str(), 0644), 0);
              ASSERT_EQ(::chmod(t.userFile().c_str(), 0644), 0);
            },
            75,
            "{root}/work",
            {"work directory writable: no", "user records: 2"},
            true}),
    [](const testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

}  // namespace
