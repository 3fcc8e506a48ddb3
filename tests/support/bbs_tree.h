#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

// A scratch tree for end-to-end runs: <root>/work is the working directory and
// <root>/bbs/MWORK holds the user file. Drive C: is <root>, so C:\BBS is <root>/bbs.
// Directories are 0755 and files 0644; with Reach::AllUsers the root is 0755 too.
struct BbsTree {
  TempDir root;
  std::string work = root / "work";
  std::string bbs = root / "bbs";
  std::vector<std::string> environment{"KELPAIR_DRIVE_C=" + root.path, "LANG=C.UTF-8"};

  explicit BbsTree(Reach reach = Reach::Owner);
  // Writes KELVANE.CFG in the working directory as the given bytes.
  void configure(const std::string& bytes) const;
  // Writes bbs/MWORK/USERS.DAT with one record per telephone field.
  void writeUsers(const std::vector<std::string>& fields) const;
  std::string userFile() const { return bbs + "/MWORK/USERS.DAT"; }
  std::string workFile(const std::string& name) const { return work + "/" + name; }
  // A run of `program` in the working directory with the tree's drives, `input` its keys.
  ProcessSpec spec(const std::string& input, const std::string& program) const;
  ProcessResult run(const std::string& input, const std::string& program) const;
  // A run of `program` in the working directory with the tree's drives, on a terminal of
  // the type `term` (TERM).
  ProcessSpec terminalSpec(const std::string& program, const std::string& term = "xterm") const;
};

// `text` with "{root}" standing for the tree's root directory: filled in, or put in its
// place to compare what runs in two trees said.
std::string withRoot(std::string text, const BbsTree& tree);
std::string markRoot(std::string text, const BbsTree& tree);

// `count` telephone fields (one leading space, as the BBS pads them) that fall into
// `groups` numbers, record k in group k % groups.
std::vector<std::string> groupedPhones(int count, int groups);
