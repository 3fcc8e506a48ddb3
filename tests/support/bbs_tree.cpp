/*
 * Lays out a scratch directory tree and describes program runs inside it. The constructor makes
 * the working and user-file folders; spec() then gathers program, directory, environment and
 * input, and both run() and terminalSpec() build on it. The text helpers swap the root's path with
 * a placeholder, so output from two trees can be compared.
 */
#include "support/bbs_tree.h"

#include <cstdio>
#include <utility>

BbsTree::BbsTree(Reach reach) : root(reach) {
  makeDirectories(work);
  makeDirectories(bbs + "/MWORK");
}

void BbsTree::configure(const std::string& bytes) const {
  writeFileBytes(workFile("KELVANE.CFG"), bytes);
}

void BbsTree::writeUsers(const std::vector<std::string>& fields) const {
  writeFileBytes(userFile(), userFileWithPhones(fields));
}

ProcessSpec BbsTree::spec(const std::string& input, const std::string& program) const {
  ProcessSpec spec;
  spec.program = program;
  spec.directory = work;
  spec.environment = environment;
  spec.input = input;
  return spec;
}

ProcessSpec BbsTree::terminalSpec(const std::string& program, const std::string& term) const {
  ProcessSpec spec = this->spec("", program);
  // spec() filled in a copy of the environment, so TERM is set for this run and the tree's own
  // list stays unchanged.
  spec.environment.push_back("TERM=" + term);
  return spec;
}

ProcessResult BbsTree::run(const std::string& input, const std::string& program) const {
  return runProcess(spec(input, program));
}

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes where the new text starts, so `to` must not contain `from`, or the loop
  // would never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string withRoot(std::string text, const BbsTree& tree) {
  return replaceAll(std::move(text), "{root}", tree.root.path);
}

std::string markRoot(std::string text, const BbsTree& tree) {
  return replaceAll(std::move(text), tree.root.path, "{root}");
}

std::vector<std::string> groupedPhones(int count, int groups) {
  std::vector<std::string> fields;
  for (int k = 0; k < count; ++k) {
    char text[16];
    // With 3 groups, k = 7 gives " 555-0000001": 12 characters, which fit the buffer with their
    // terminator. groups must not be 0.
    std::snprintf(text, sizeof text, " 555-%07d", k % groups);
    fields.push_back(text);
  }
  return fields;
}
