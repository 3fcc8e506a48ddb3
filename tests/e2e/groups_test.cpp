// kelpair --groups through the real binary: its sets held to the pairs of the run's report
// on the demo and on generated user files, its JSON read by Python's json and its CSV by
// Python's csv, its text, its failures, and the tree it leaves exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"

namespace {

constexpr std::size_t kFieldSize = 13;

// Python, which reads the JSON and the CSV for the tests: the first python3 on the PATH.
std::string python3() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string program = directory + "/python3";
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  return "";
}

// Reads a view in JSON or CSV with Python's own parsers and writes it in lines a test can
// compare: the keys and phones as the hexadecimal code page 437 bytes they decode to.
constexpr const char* kReader = R"(import csv, io, json, sys
def codes(text):
    return text.encode('cp437').hex() or '-'
kind, path = sys.argv[1], sys.argv[2]
text = open(path, 'rb').read().decode('utf-8')
if kind == 'json':
    view = json.loads(text)
    print('records', view['records'])
    print('match', view['match'])
    s = view['summary']
    print('summary', s['groups'], s['recordsInGroups'], s['pairs'], s['blank'], s['excluded'])
    for g in view['groups']:
        print('set', g['count'], g['pairs'], codes(g['key']),
              ' '.join('%d:%s' % (r['record'], codes(r['phone'])) for r in g['records']))
else:
    rows = list(csv.reader(io.StringIO(text, newline='')))
    assert rows[0] == ['group', 'key', 'count', 'record', 'phone'], rows[0]
    sets = []
    for row in rows[1:]:
        assert len(row) == 5, row
        if not sets or sets[-1][0] != row[0]:
            assert int(row[0]) == len(sets) + 1, row
            sets.append((row[0], row[1], int(row[2]), []))
        sets[-1][3].append('%s:%s' % (row[3], codes(row[4])))
    for _, key, count, records in sets:
        assert len(records) == count, records
        print('set', count, count * (count - 1) // 2, codes(key), ' '.join(records))
)";

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text.empty() ? "-" : text;
}

ProcessResult groupsOf(const BbsTree& tree, std::vector<std::string> arguments) {
  ProcessSpec spec = tree.spec("", KELPAIR_BINARY);
  spec.arguments = {"--groups"};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.timeoutSeconds = 30;
  return runProcess(spec);
}

// The view in `format` read back by Python, in its lines.
std::string readBack(const BbsTree& tree, const std::string& format, const std::string& view) {
  const std::string path = tree.root / ("view." + format);
  writeFileBytes(path, view);
  ProcessSpec spec;
  spec.program = python3();
  spec.arguments = {"-c", kReader, format, path};
  spec.directory = tree.root.path;
  spec.environment = {"LANG=C.UTF-8"};
  ProcessResult read = runProcess(spec);
  EXPECT_EQ(read.exitCode, 0) << format << " not read:\n" << read.errors << view;
  std::filesystem::remove(path);
  return read.output;
}

// The 13 bytes of record k's telephone field as the user file holds them.
std::string storedField(const std::string& field) {
  std::string stored = field.substr(0, kFieldSize);
  stored.resize(kFieldSize, ' ');
  return stored;
}

std::string withoutTrailing(std::string text, bool nulsToo) {
  while (!text.empty() && (text.back() == ' ' || (nulsToo && text.back() == '\0')))
    text.pop_back();
  return text;
}

// The pairs of the run's report, by the text they were found by.
std::map<std::string, std::set<int>> reportSets(const std::string& report) {
  std::map<std::string, std::set<int>> sets;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(lines.size() % 5, 0u);
  for (std::size_t block = 0; block + 4 < lines.size(); block += 5) {
    std::string key;
    for (int line = 2; line <= 3; ++line) {
      // The phone, spaces to the second zone, and the number between its sign and a space.
      std::string text = lines[block + line];
      text.pop_back();
      const std::size_t digits = text.find_last_not_of("0123456789") + 1;
      const int record = std::stoi(text.substr(digits));
      key = withoutTrailing(text.substr(0, digits), false);
      sets[key].insert(record);
    }
  }
  return sets;
}

// Sets of records by key, as a rule gives them, for the expected view.
using KeySets = std::map<std::string, std::vector<int>>;

KeySets digitSets(const std::vector<std::string>& fields) {
  KeySets sets;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string digits;
    for (const char byte : storedField(fields[k])) {
      if (byte >= '0' && byte <= '9') digits += byte;
    }
    sets[digits.size() >= 7 ? digits : ""].push_back(static_cast<int>(k) + 1);
  }
  return sets;
}

struct Rules {
  bool digits = false;
  bool blanks = false;
  std::vector<std::string> excludedKeys;
  int least = 2;
};

// The view's lines as the reader writes them, from the sets a rule gives.
std::string expectedLines(const std::vector<std::string>& fields, const KeySets& sets,
                          const Rules& rules) {
  struct Listed {
    std::string key;
    std::vector<int> records;
  };
  std::vector<Listed> listed;
  long long records = 0, pairs = 0, blank = 0, excluded = 0;
  for (const auto& [key, members] : sets) {
    const auto count = static_cast<long long>(members.size());
    if (key.empty()) blank = count;
    if (!key.empty() && std::find(rules.excludedKeys.begin(), rules.excludedKeys.end(), key) !=
                            rules.excludedKeys.end()) {
      excluded += count;
      continue;
    }
    if (count < rules.least || (key.empty() && !rules.blanks)) continue;
    listed.push_back({key, members});
    records += count;
    pairs += count * (count - 1) / 2;
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.records.size() != b.records.size() ? a.records.size() > b.records.size()
                                                : a.records.front() < b.records.front();
  });
  std::string lines =
      "records " + std::to_string(fields.size()) + "\nmatch " + (rules.digits ? "digits" : "text") +
      "\nsummary " + std::to_string(listed.size()) + " " + std::to_string(records) + " " +
      std::to_string(pairs) + " " + std::to_string(blank) + " " + std::to_string(excluded) + "\n";
  for (const Listed& set : listed) {
    const std::size_t count = set.records.size();
    lines += "set " + std::to_string(count) + " " + std::to_string(count * (count - 1) / 2) + " " +
             hex(set.key) + " ";
    for (const int record : set.records) {
      if (record != set.records.front()) lines += " ";
      lines +=
          std::to_string(record) + ":" +
          hex(withoutTrailing(storedField(fields[static_cast<std::size_t>(record) - 1]), true));
    }
    lines += "\n";
  }
  return lines;
}

std::string setLines(const std::string& lines) {
  std::string sets;
  std::stringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("set ")) sets += line + "\n";
  }
  return sets;
}

// Households as a board has them: numbers typed with other padding, NUL bytes, leading
// spaces, brackets, look-alike letters for digits; blank fields of several kinds; numbers
// of their own; a field of 13 digits, whose 13th the run's text drops.
std::vector<std::string> householdFields(unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&random](int bound) { return static_cast<int>(random() % bound); };
  const std::vector<std::string> blanks = {
      std::string(13, ' '), std::string(13, '\0'), std::string("\t  \0 ", 5), " ,, ", "\"", "555"};
  std::vector<std::string> fields;
  for (int k = 0; k < 400; ++k) {
    const int kind = below(10);
    const std::string number = std::to_string(100 + below(40));
    std::string field;
    if (kind == 0) {
      field = blanks[static_cast<std::size_t>(below(static_cast<int>(blanks.size())))];
    } else if (kind < 7) {
      switch (below(8)) {
        case 0:
          field = std::string("555-0") + number + std::string(4, '\0');
          break;
        case 1:
          field = "   555-0" + number;
          break;
        case 2:
          field = "(555) 0" + number;
          break;
        case 3:
          field = " 555-O" + number;  // a letter O for the zero
          break;
        case 4:
          field = " 555-0" + number + " EXT";
          break;
        case 5:
          field = "5550" + number + "123456";
          break;
        default:
          field = " 555-0" + number;
      }
    } else {
      field = " 555-9" + std::to_string(1000 + k);
    }
    fields.push_back(storedField(field));
  }
  // At least two of each kind of blank, so that the run pairs them, a placeholder number and
  // another, both shared, to leave out, and letters beyond ASCII, DEL, a backslash and a quote.
  for (const std::string& blank : blanks) {
    fields.push_back(storedField(blank));
    fields.push_back(storedField(blank));
  }
  for (const std::string& shared :
       {std::string(" 999-999-9999"), std::string("999-999-9999 "), std::string("  555-0121"),
        std::string("555-0121\0\0\0", 11), std::string(" 555-\xe1\xff\x7f\\\""),
        std::string(" 555-\xe1\xff\x7f\\\"")})
    fields.push_back(storedField(shared));
  return fields;
}

struct OptionCase {
  const char* name;
  std::vector<std::string> options;
  Rules rules;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name;
}

class GroupsOptions : public testing::TestWithParam<OptionCase> {};

// The sets of every case, in JSON and in CSV, are the sets the rules give: by default the
// run's pairs (its report read back), with --digits the digits of the fields.
TEST_P(GroupsOptions, AreTheSetsOfTheRun) {
  if (python3().empty()) GTEST_SKIP() << "no python3 on the PATH to read the JSON and the CSV";
  const OptionCase& c = GetParam();
  for (const unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    BbsTree tree;
    tree.configure("C:\\BBS\r\n");
    const std::vector<std::string> fields = householdFields(seed);
    tree.writeUsers(fields);
    ProcessResult run = tree.run("k", KELPAIR_BINARY);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    KeySets sets;
    if (c.rules.digits) {
      sets = digitSets(fields);
    } else {
      for (const auto& [key, records] : reportSets(readFileBytes(tree.workFile("TWINREP.LST"))))
        sets[key].assign(records.begin(), records.end());
    }
    const std::string expected = expectedLines(fields, sets, c.rules);

    std::vector<std::string> json = c.options, csv = c.options, text = c.options;
    json.push_back("--json");
    csv.push_back("--csv");
    ProcessResult jsonView = groupsOf(tree, json);
    ProcessResult csvView = groupsOf(tree, csv);
    ProcessResult textView = groupsOf(tree, text);
    for (const ProcessResult* view : {&jsonView, &csvView, &textView}) {
      EXPECT_EQ(view->exitCode, 0) << view->errors;
      EXPECT_EQ(view->errors, "");
    }
    EXPECT_EQ(readBack(tree, "json", jsonView.output), expected);
    EXPECT_EQ(readBack(tree, "csv", csvView.output), setLines(expected));

    // The text's last line sums up the same.
    std::stringstream summary(expected.substr(expected.find("summary ") + 8));
    long long groups, records, pairs, blank, excluded;
    summary >> groups >> records >> pairs >> blank >> excluded;
    const std::string last = std::to_string(fields.size()) + " records: " + std::to_string(groups) +
                             " shared numbers hold " + std::to_string(records) + " records (" +
                             std::to_string(pairs) + " pairs); " + std::to_string(blank) +
                             " without a number, " + std::to_string(excluded) + " excluded\n";
    EXPECT_TRUE(textView.output.ends_with("\n\n" + last)) << textView.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, GroupsOptions,
    testing::Values(
        OptionCase{"Default", {}, {}}, OptionCase{"Blanks", {"--blanks"}, {false, true, {}, 2}},
        OptionCase{"Digits", {"--digits"}, {true, false, {}, 2}},
        OptionCase{"DigitsAndBlanks", {"--blanks", "--digits"}, {true, true, {}, 2}},
        OptionCase{"AtLeastThree", {"--min", "3"}, {false, false, {}, 3}},
        OptionCase{"AtLeastFourWithBlanks", {"--min=4", "--blanks"}, {false, true, {}, 4}},
        // A number as typed: padded to the field's 13 bytes and keyed by the rule.
        OptionCase{"Excluded", {"--exclude", "999-999-9999"}, {false, false, {"999-999-9999"}, 2}},
        OptionCase{"ExcludedTwice",
                   {"--exclude= 999-999-9999", "--exclude", "555-0121"},
                   {false, false, {"999-999-9999", "555-0121"}, 2}},
        OptionCase{"ExcludedDigits",
                   {"--digits", "--exclude", "(999)999-9999"},
                   {true, false, {"9999999999"}, 2}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

std::string demoDirectory(const TempDir& root) {
  ProcessSpec spec;
  spec.program = KELPAIR_DEMO_BINARY;
  spec.arguments = {root.path};
  ProcessResult made = runProcess(spec);
  EXPECT_EQ(made.exitCode, 0) << made.errors;
  return root / "work";
}

// The demo's 13 households and 555-0100's three records; with --blanks, the run's 17 pairs.
TEST(Groups, OnTheDemoAreTheRunsPairs) {
  if (python3().empty()) GTEST_SKIP() << "no python3 on the PATH to read the JSON";
  BbsTree tree;
  const std::string work = demoDirectory(tree.root);
  ProcessSpec run = tree.spec("k", KELPAIR_BINARY);
  run.directory = work;
  ASSERT_EQ(runProcess(run).exitCode, 0);
  const auto pairs = reportSets(readFileBytes(work + "/TWINREP.LST"));

  auto view = [&](std::vector<std::string> options) {
    ProcessSpec spec = run;
    spec.input = "";
    spec.arguments = {"--groups"};
    spec.arguments.insert(spec.arguments.end(), options.begin(), options.end());
    ProcessResult result = runProcess(spec);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
  };
  const std::string text = view({});
  EXPECT_TRUE(
      text.ends_with("\n\n300 records: 14 shared numbers hold 29 records (16 pairs); 2 "
                     "without a number, 0 excluded\n"))
      << text;
  EXPECT_TRUE(
      text.starts_with("555-0100 (3 records, 3 pairs)\n   42   555-0100\n  133    "
                       "555-0100\n  250  555-0100\\x00\\x00\\x00\\x00\\x00\n\n"))
      << text;

  // Every pair of every set is a pair of the report, and there are as many.
  std::stringstream lines(readBack(tree, "json", view({"--blanks", "--json"})));
  int setPairs = 0, reportPairs = 0;
  for (const auto& [key, records] : pairs)
    reportPairs += static_cast<int>(records.size() * (records.size() - 1) / 2);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("set ")) continue;
    std::stringstream fields(line.substr(4));
    int count, setPairCount;
    std::string key;
    fields >> count >> setPairCount >> key;
    std::vector<int> records;
    for (std::string record; fields >> record;)
      records.push_back(std::stoi(record));
    setPairs += setPairCount;
    std::set<int> found;
    for (const auto& [reportKey, reportRecords] : pairs) {
      if (reportRecords.contains(records.front())) found = reportRecords;
    }
    EXPECT_EQ(std::set<int>(records.begin(), records.end()), found) << line;
  }
  EXPECT_EQ(setPairs, 17);
  EXPECT_EQ(reportPairs, 17);
}

// The text for a terminal: the key, the count, then each record's number and its field as
// stored, code page 437 as UTF-8, control bytes and the backslash escaped.
TEST(Groups, TextShowsEachSetAndSumsUp) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  const std::vector<std::string> fields = {
      " 555-0100",       std::string(13, ' '), std::string("555-0100\0\0\0\0\0", 13),
      " 555-\x01\xe1\\", std::string(13, ' '), " 555-\x01\xe1\\",
      " 555-0199"};
  tree.writeUsers(fields);
  ProcessResult plain = groupsOf(tree, {});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(
      plain.output,
      "555-0100 (2 records, 1 pair)\n"
      "  1   555-0100\n"
      "  3  555-0100\\x00\\x00\\x00\\x00\\x00\n"
      "\n"
      "555-\\x01\xc3\x9f\\x5c (2 records, 1 pair)\n"
      "  4   555-\\x01\xc3\x9f\\x5c\n"
      "  6   555-\\x01\xc3\x9f\\x5c\n"
      "\n"
      "7 records: 2 shared numbers hold 4 records (2 pairs); 2 without a number, 0 excluded\n");
  ProcessResult blanks =
      groupsOf(tree, {"--blanks", "--min", "2", "--exclude", "555-\x01\xc3\x9f\\"});
  EXPECT_EQ(blanks.exitCode, 0) << blanks.errors;
  EXPECT_EQ(
      blanks.output,
      "555-0100 (2 records, 1 pair)\n"
      "  1   555-0100\n"
      "  3  555-0100\\x00\\x00\\x00\\x00\\x00\n"
      "\n"
      "(no number) (2 records, 1 pair)\n"
      "  2\n"
      "  5\n"
      "\n"
      "7 records: 2 shared numbers hold 4 records (2 pairs); 2 without a number, 2 excluded\n");
  ProcessResult none = groupsOf(tree, {"--min", "3"});
  EXPECT_EQ(
      none.output,
      "7 records: 0 shared numbers hold 0 records (0 pairs); 2 without a number, 0 excluded\n");
}

TEST(Groups, AnEmptyUserFileHasNoSets) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({});
  ProcessResult json = groupsOf(tree, {"--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.output, "{\"userFile\": \"" + tree.userFile() +
                             "\", \"records\": 0, \"match\": \"text\", \"groups\": [], "
                             "\"summary\": {\"groups\": 0, \"recordsInGroups\": 0, \"pairs\": 0, "
                             "\"blank\": 0, \"excluded\": 0}}\n");
  EXPECT_EQ(groupsOf(tree, {"--csv"}).output, "group,key,count,record,phone\r\n");
}

// A user file named on the command line is a Linux path, read as it is.
TEST(Groups, ReadTheUserFileNamed) {
  BbsTree tree;
  const std::string named = tree.root / "copy of users.dat";
  writeFileBytes(named, userFileWithPhones({" 555-0100", " 555-0100", " 555-0101"}));
  ProcessResult view = groupsOf(tree, {"--json", named});
  EXPECT_EQ(view.exitCode, 0) << view.errors;
  EXPECT_TRUE(view.output.starts_with("{\"userFile\": \"" + named + "\", \"records\": 3, "))
      << view.output;
  EXPECT_NE(view.output.find("{\"record\": 2, \"phone\": \" 555-0100\"}]}"), std::string::npos)
      << view.output;
}

struct FailureCase {
  const char* name;
  void (*prepare)(const BbsTree&);
  std::vector<std::string> arguments;  // after --groups, "{root}" the tree's root
  int status;
  std::string line;  // how the line on standard error begins
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class GroupsFailures : public testing::TestWithParam<FailureCase> {};

// Each failure is the run's: its number as the exit status and one line in the run's form,
// and nothing is made, the missing user file least of all.
TEST_P(GroupsFailures, EndWithTheFailuresNumber) {
  const FailureCase& c = GetParam();
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({" 555-0100", " 555-0100"});
  c.prepare(tree);
  std::vector<std::string> arguments;
  for (std::string argument : c.arguments) {
    if (const std::size_t at = argument.find("{root}"); at != std::string::npos)
      argument.replace(at, 6, tree.root.path);
    arguments.push_back(argument);
  }
  const bool hadUserFile = fileExists(tree.userFile());
  ProcessResult view = groupsOf(tree, arguments);
  EXPECT_EQ(view.exitCode, c.status) << view.errors;
  EXPECT_EQ(view.output, "");
  EXPECT_TRUE(view.errors.starts_with(c.line)) << view.errors;
  EXPECT_EQ(std::count(view.errors.begin(), view.errors.end(), '\n'), 1) << view.errors;
  EXPECT_EQ(fileExists(tree.userFile()), hadUserFile);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GroupsFailures,
    testing::Values(
        FailureCase{
            "NoUserFile",
            [](const BbsTree& t) { std::filesystem::remove(t.userFile()); },
            {},
            53,
            "kelpair: File not found (53) at 000A:0001: opening C:\\BBS\\MWORK\\USERS.DAT ("},
        FailureCase{"NoMworkDirectory",
                    [](const BbsTree& t) { std::filesystem::remove_all(t.bbs + "/MWORK"); },
                    {},
                    76,
                    "kelpair: Path not found (76) at 000A:0001: opening C:\\BBS\\MWORK"},
        // What a run would take to the setup prompt.
        FailureCase{"NoConfiguration",
                    [](const BbsTree& t) { std::filesystem::remove(t.workFile("KELVANE.CFG")); },
                    {},
                    53,
                    "kelpair: File not found (53) at 0002:0001: opening "},
        FailureCase{"EmptyConfiguration",
                    [](const BbsTree& t) { t.configure(""); },
                    {},
                    62,
                    "kelpair: Input past end of file (62) at 0002:0002: "},
        FailureCase{"UnmappedDrive",
                    [](const BbsTree& t) { t.configure("Q:\\BBS\r\n"); },
                    {},
                    68,
                    "kelpair: Device unavailable (68) at 000A:0001: "},
        FailureCase{"UserFileIsADirectory",
                    [](const BbsTree& t) {
                      std::filesystem::remove(t.userFile());
                      makeDirectories(t.userFile());
                    },
                    {},
                    75,
                    "kelpair: Path/File access error (75) at 000A:0001: "},
        // Sparse: its records take no room on the disk.
        FailureCase{
            "MoreRecordsThanAUserFileHolds",
            [](const BbsTree& t) { ASSERT_EQ(::truncate(t.userFile().c_str(), 2147483648LL), 0); },
            {},
            75,
            "kelpair: Path/File access error (75) at 000A:0002: opening "
            "C:\\BBS\\MWORK\\USERS.DAT ("},
        FailureCase{"NamedFileMissing",
                    [](const BbsTree&) {},
                    {"{root}/nothing"},
                    53,
                    "kelpair: File not found (53) at 000A:0001: opening ("},
        FailureCase{"NamedDirectoryMissing",
                    [](const BbsTree&) {},
                    {"{root}/no/such"},
                    76,
                    "kelpair: Path not found (76) at 000A:0001: opening ("}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A view that cannot be written whole, as on a full disk or a closed standard output.
TEST(Groups, AViewNotWrittenIsStatusOne) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({" 555-0100", " 555-0100"});
  ProcessSpec full = tree.spec("", "/bin/sh");
  full.arguments = {"-c", std::string("exec '") + KELPAIR_BINARY + "' --groups >/dev/full"};
  ProcessResult onFull = runProcess(full);
  EXPECT_EQ(onFull.exitCode, 1);
  EXPECT_EQ(onFull.errors,
            "kelpair: cannot write the view to standard output: no space left on the device\n");
  ProcessSpec closed = tree.spec("", KELPAIR_BINARY);
  closed.arguments = {"--groups"};
  closed.closeOutput = true;
  ProcessResult onClosed = runProcess(closed);
  EXPECT_EQ(onClosed.exitCode, 1);
  EXPECT_EQ(onClosed.errors, "kelpair: cannot write the view to standard output: it is closed\n");
}

// The view changes nothing in the tree: no file made, written, moved or deleted, no time
// but a file's last reading moved; not even when it fails.
TEST(Groups, ChangesNothingInTheTree) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers(householdFields(3));
  writeFileBytes(tree.workFile("TWINREP.LST"), "an old report\r\n");
  writeFileBytes(tree.workFile("NUMLIST.LST"), "555-0100      , 1 \r\n");
  const TreeListing before = listTree(tree.root.path);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"--json"},
                                             {"--csv", "--blanks"},
                                             {"--digits", "--min", "3"},
                                             {tree.userFile()},
                                             {tree.root / "missing"}}) {
    groupsOf(tree, arguments);
  }
  EXPECT_EQ(listTree(tree.root.path), before);
  std::filesystem::remove(tree.workFile("KELVANE.CFG"));
  const TreeListing withoutConfiguration = listTree(tree.root.path);
  groupsOf(tree, {});
  EXPECT_EQ(listTree(tree.root.path), withoutConfiguration);
  tree.configure("C:\\BBS\r\n");
  std::filesystem::remove(tree.userFile());
  const TreeListing withoutUserFile = listTree(tree.root.path);
  EXPECT_EQ(groupsOf(tree, {}).exitCode, 53);
  EXPECT_EQ(listTree(tree.root.path), withoutUserFile);
}

// It takes no lock and runs no housekeeping: it works while a run holds the directory, and
// the run finishes as if it had not been there.
TEST(Groups, WorksBesideARun) {
  BbsTree tree;
  tree.configure("C:\\BBS\r\n");
  tree.writeUsers({" 555-0100", " 555-0101", " 555-0100"});
  // The run waits for its final key, its standard input a pipe this test holds.
  RunningProcess run = startProcess(tree.spec("", KELPAIR_BINARY));
  const std::string screen = readProcessUntil(run, "Press <ANY KEY>");
  EXPECT_NE(screen.find("Press <ANY KEY>"), std::string::npos) << screen;
  ProcessResult view = groupsOf(tree, {});
  EXPECT_EQ(finishProcess(run, "k").exitCode, 0);
  EXPECT_EQ(view.exitCode, 0) << view.errors;
  EXPECT_EQ(view.output,
            "555-0100 (2 records, 1 pair)\n  1   555-0100\n  3   555-0100\n\n3 records: 1 shared "
            "number holds 2 records (1 pair); 0 without a number, 0 excluded\n");
  EXPECT_EQ(readFileBytes(tree.workFile("TWINREP.LST")),
            "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n555-0100       1 \r\n"
            "555-0100       3 \r\n\r\n");
}

}  // namespace
