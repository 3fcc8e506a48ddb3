/*
 * Runs the host file calls against real files in a temporary directory. A call takes the fault
 * seam first, answers 0 or an errno value, and hands its results back through reference parameters
 * or, for the facts of an open, a pointer. The tests set the scene with the support helpers or
 * plain system calls, make the host calls, then read the files again by name, so that the effect
 * on disk is checked apart from what the call claimed. The later tests turn on which file a name
 * reaches: links, second names, locks and directories that move.
 */
#include "host/host_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

// GoogleTest builds a new fixture for each test, so the tests may use the same names without
// meeting each other's files. Descriptors local to a test body close before dir is destroyed.
class HostFs : public ::testing::Test {
 protected:
  TempDir dir;
  FaultSeam seam;
};

TEST_F(HostFs, WritesAndReadsAtOffsets) {
  FileDescriptor fd;
  ASSERT_EQ(hostOpen(seam, dir / "F.DAT", HostAccess::ReadWrite, HostCreate::New, fd), 0);
  const std::string text = "0123456789";
  std::size_t put = 0;
  ASSERT_EQ(hostWriteAt(seam, fd.get(), 0, reinterpret_cast<const std::uint8_t*>(text.data()),
                        text.size(), put),
            0);
  EXPECT_EQ(put, text.size());
  // Overwrites "45" in place and leaves the rest: the file is now "0123ab6789", still 10 bytes
  // long.
  ASSERT_EQ(hostWriteAt(seam, fd.get(), 4, reinterpret_cast<const std::uint8_t*>("ab"), 2, put), 0);

  std::uint8_t buffer[16] = {};
  std::size_t got = 0;
  // Asks for 16 bytes from offset 2 and gets the 8 that are there: a short count at the end of the
  // file is no error.
  ASSERT_EQ(hostReadAt(seam, fd.get(), 2, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "23ab6789");
  // Offset 10 is the length itself, where a read succeeds with a count of 0.
  ASSERT_EQ(hostReadAt(seam, fd.get(), 10, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u);

  std::int64_t length = 0;
  ASSERT_EQ(hostLength(seam, fd.get(), length), 0);
  EXPECT_EQ(length, 10);
  ASSERT_EQ(hostTruncate(seam, fd.get(), 3), 0);
  ASSERT_EQ(hostLength(seam, fd.get(), length), 0);
  EXPECT_EQ(length, 3);
  // The close takes the holder and not its number, unlike the calls above, because the ownership
  // ends here too.
  EXPECT_EQ(hostClose(seam, fd), 0);
  EXPECT_EQ(readFileBytes(dir / "F.DAT"), "012");
}

TEST_F(HostFs, OpenReportsMissingFilesAndDirectories) {
  FileDescriptor fd;
  EXPECT_EQ(hostOpen(seam, dir / "NONE.DAT", HostAccess::Read, HostCreate::No, fd), ENOENT);
  EXPECT_FALSE(fd);
  // HostCreate::New makes the file but not the directory it should stand in.
  EXPECT_EQ(hostOpen(seam, dir / "NODIR/NEW.DAT", HostAccess::Write, HostCreate::New, fd), ENOENT);
  makeDirectories(dir / "SUB");
  // Linux lets a directory be opened for reading, so EISDIR has to come from a check beyond the
  // open itself, and fd must still end up empty.
  EXPECT_EQ(hostOpen(seam, dir / "SUB", HostAccess::Read, HostCreate::No, fd), EISDIR);
  EXPECT_FALSE(fd);
  writeFileBytes(dir / "PLAIN", "x");
  EXPECT_EQ(hostOpen(seam, dir / "PLAIN/X", HostAccess::Read, HostCreate::No, fd), ENOTDIR);
}

TEST_F(HostFs, OpenWithoutCreateLeavesTheFileAlone) {
  writeFileBytes(dir / "KEEP.TXT", "kept");
  FileDescriptor fd;
  // Opened for writing and closed without a write: a truncating open would leave the file empty
  // here.
  ASSERT_EQ(hostOpen(seam, dir / "KEEP.TXT", HostAccess::Write, HostCreate::No, fd), 0);
  EXPECT_EQ(hostClose(seam, fd), 0);
  EXPECT_EQ(readFileBytes(dir / "KEEP.TXT"), "kept");
}

TEST_F(HostFs, EntryKinds) {
  writeFileBytes(dir / "FILE", "");
  makeDirectories(dir / "DIR");
  // A missing name is a kind and not a failure, so the look answers 0 for it. That holds also for
  // "FILE/UNDER", where the path runs through a plain file and the system says ENOTDIR rather than
  // ENOENT.
  struct Case {
    std::string path;
    HostEntry kind;
  } cases[] = {{dir / "FILE", HostEntry::File},
               {dir / "DIR", HostEntry::Directory},
               {dir / "MISSING", HostEntry::Missing},
               {dir / "FILE/UNDER", HostEntry::Missing},
               {"/dev/null", HostEntry::Other}};
  for (const auto& c : cases) {
    HostFacts facts;
    // Set beforehand so that a look that filled in nothing fails the four cases that expect
    // another kind.
    facts.kind = HostEntry::Other;
    EXPECT_EQ(hostLook(seam, c.path, facts), 0) << c.path;
    EXPECT_EQ(facts.kind, c.kind) << c.path;
  }
}

// What stands where only a plain file of one name will do is refused by one error, which the
// lines on standard error and --check each put in their words.
TEST_F(HostFs, WhatStandsInPlaceOfAPlainFileIsRefusedInOneSetOfWords) {
  writeFileBytes(dir / "PLAIN", "");
  writeFileBytes(dir / "FIRST", "");
  // From here on FIRST and SECOND are one file with a link count of 2, which is what gives the
  // second name away.
  ASSERT_EQ(::link((dir / "FIRST").c_str(), (dir / "SECOND").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "PLAIN").c_str(), (dir / "LINK").c_str()), 0);
  makeDirectories(dir / "DIR");
  struct Case {
    std::string path;
    const char* reason;    // "" where nothing is refused
    const char* standing;  // as --check names it
  } cases[] = {
      {dir / "PLAIN", "", ""},
      {dir / "MISSING", "", ""},
      {dir / "SECOND", "has another name (a hard link)", "a file with another name (a hard link)"},
      {dir / "LINK", "is a symbolic link", "a symbolic link"},
      {dir / "DIR", "is a directory", "not a regular file"},
      {"/dev/null", "is not a regular file", "not a regular file"}};
  for (const auto& c : cases) {
    HostFacts facts;
    // With Refuse the look stops at the link. Followed, LINK would show the plain file behind it
    // and nothing would be refused.
    ASSERT_EQ(hostLook(seam, c.path, facts, HostLinks::Refuse), 0) << c.path;
    // A missing name yields no refusal, since a new file can still be made there. A directory and
    // a device get different reasons but share one standing.
    const HostError refused = notAPlainFile(facts);
    EXPECT_EQ(hostErrorReason(refused), c.reason) << c.path;
    EXPECT_EQ(standingAtName(refused), c.standing) << c.path;
  }
}

// An open for a file the run writes refuses a link and a second name before a byte can be
// written; a file it creates gets the mode asked for, less the umask.
TEST_F(HostFs, WrittenFilesAreNeitherLinksNorSecondNames) {
  writeFileBytes(dir / "THEIRS", "theirs");
  ASSERT_EQ(::link((dir / "THEIRS").c_str(), (dir / "SECOND").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "THEIRS").c_str(), (dir / "LINK").c_str()), 0);
  FileDescriptor fd;
  EXPECT_EQ(
      hostOpen(seam, dir / "SECOND", HostAccess::Write, HostCreate::No, fd, HostLinks::Refuse),
      EMLINK);
  EXPECT_FALSE(fd);
  EXPECT_EQ(hostOpen(seam, dir / "LINK", HostAccess::Write, HostCreate::No, fd, HostLinks::Refuse),
            ELOOP);
  // Only read, a second name is as good as the first.
  EXPECT_EQ(hostOpen(seam, dir / "SECOND", HostAccess::Read, HostCreate::No, fd), 0);
  EXPECT_EQ(hostClose(seam, fd), 0);
  // Both refused opens asked for write access, so this also shows that neither truncated the file
  // before refusing it.
  EXPECT_EQ(readFileBytes(dir / "THEIRS"), "theirs");

  // The umask belongs to the whole process. It is fixed for this one open, so that the result does
  // not hang on the caller's setting, and put back before anything is checked.
  const mode_t mask = ::umask(022);
  HostFacts made;
  EXPECT_EQ(hostOpen(seam, dir / "NEW", HostAccess::Write, HostCreate::New, fd, HostLinks::Refuse,
                     0640, &made),
            0);
  ::umask(mask);
  // 0640 has none of the bits in 022, so the mode arrives whole.
  EXPECT_EQ(made.permissions, 0640u);
  EXPECT_EQ(hostClose(seam, fd), 0);

  HostFacts link;
  EXPECT_EQ(hostLook(seam, dir / "LINK", link, HostLinks::Refuse), 0);
  EXPECT_EQ(link.kind, HostEntry::Link);
  HostFacts target;
  EXPECT_EQ(hostLook(seam, dir / "LINK", target, HostLinks::Follow), 0);
  EXPECT_EQ(target.kind, HostEntry::File);
  // THEIRS and SECOND make two; a symbolic link adds nothing to the count.
  EXPECT_EQ(target.links, 2u);
  // The link is a file system object of its own, so its facts never match its target's, while two
  // hard links are the same file.
  EXPECT_FALSE(sameFile(link, target));
  HostFacts second;
  EXPECT_EQ(hostLook(seam, dir / "SECOND", second), 0);
  EXPECT_TRUE(sameFile(second, target));
}

// A new file is made only where nothing stands: never over a file, and never through a
// link, even one that leads to nothing yet.
TEST_F(HostFs, ANewFileTakesNothingFoundAtItsName) {
  writeFileBytes(dir / "THERE", "there");
  // An open that creates without insisting on a new file would follow this link and make NOWHERE,
  // which the last check rules out.
  ASSERT_EQ(::symlink((dir / "NOWHERE").c_str(), (dir / "DANGLING").c_str()), 0);
  FileDescriptor fd;
  for (const char* name : {"THERE", "DANGLING"}) {
    EXPECT_EQ(hostOpen(seam, dir / name, HostAccess::Write, HostCreate::New, fd), EEXIST) << name;
    EXPECT_FALSE(fd);
  }
  EXPECT_EQ(readFileBytes(dir / "THERE"), "there");
  EXPECT_FALSE(fileExists(dir / "NOWHERE"));
}

// The lock belongs to one open of the file: another open, in this process too, is told it is
// held, and a read-only one can see so without taking anything.
TEST_F(HostFs, AWriteLockIsHeldByItsOpen) {
  FileDescriptor first, second, reader;
  ASSERT_EQ(hostOpen(seam, dir / "LOCK", HostAccess::Write, HostCreate::New, first), 0);
  ASSERT_EQ(hostOpen(seam, dir / "LOCK", HostAccess::Write, HostCreate::No, second), 0);
  ASSERT_EQ(hostOpen(seam, dir / "LOCK", HostAccess::Read, HostCreate::No, reader), 0);
  // Starts as the opposite of the expected answer, so the call has to write it.
  bool held = true;
  EXPECT_EQ(hostLockHeld(seam, reader.get(), held), 0);
  EXPECT_FALSE(held);
  EXPECT_EQ(hostLockExclusive(seam, first.get()), 0);
  // All three opens are in one process, where classic POSIX record locks would not conflict. The
  // refusal shows that the lock goes with the open.
  EXPECT_EQ(hostLockExclusive(seam, second.get()), EWOULDBLOCK);
  EXPECT_EQ(hostLockHeld(seam, reader.get(), held), 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(hostLockExclusive(seam, reader.get()), EBADF) << "a reader takes no write lock";
  // Closing the only descriptor of that open drops the lock; no unlock call is needed.
  first.reset();
  EXPECT_EQ(hostLockHeld(seam, reader.get(), held), 0);
  EXPECT_FALSE(held);
  EXPECT_EQ(hostLockExclusive(seam, second.get()), 0);
}

TEST_F(HostFs, ListsEntriesWithoutDotEntries) {
  writeFileBytes(dir / "b", "");
  writeFileBytes(dir / "A", "");
  makeDirectories(dir / "c");
  std::vector<std::string> names;
  ASSERT_EQ(hostListDirectory(seam, dir.path, names), 0);
  // A directory is read in no promised order. The sort is by byte, so capitals come first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  // names still holds three entries from the call before, and a failed listing must not leave them
  // for the caller to take as its own.
  EXPECT_EQ(hostListDirectory(seam, dir / "none", names), ENOENT);
  EXPECT_TRUE(names.empty());
}

TEST_F(HostFs, RenameReplacesTheTargetAndRemoveDeletes) {
  writeFileBytes(dir / "FROM", "new");
  writeFileBytes(dir / "TO", "old");
  ASSERT_EQ(hostRename(seam, dir / "FROM", dir / "TO"), 0);
  EXPECT_FALSE(fileExists(dir / "FROM"));
  EXPECT_EQ(readFileBytes(dir / "TO"), "new");
  EXPECT_EQ(hostRemove(seam, dir / "TO"), 0);
  EXPECT_FALSE(fileExists(dir / "TO"));
  EXPECT_EQ(hostRemove(seam, dir / "TO"), ENOENT);
}

// Below a directory held open, every call finds its names there, wherever the directory
// has gone and whatever now stands under its old name.
TEST_F(HostFs, NamesBelowAHeldDirectoryFollowItWhereverItGoes) {
  makeDirectories(dir / "held");
  writeFileBytes(dir / "held/OLD", "old");
  FileDescriptor held;
  ASSERT_EQ(hostOpenDirectory(seam, dir / "held", held), 0);
  ASSERT_EQ(::rename((dir / "held").c_str(), (dir / "moved").c_str()), 0);
  // An empty directory now stands at the old path. A call that went by path and not by descriptor
  // would land here and be noticed.
  makeDirectories(dir / "held");

  FileDescriptor fd;
  ASSERT_EQ(hostOpen(seam, HostName(held.get(), "NEW"), HostAccess::Write, HostCreate::New, fd), 0);
  EXPECT_EQ(hostClose(seam, fd), 0);
  HostFacts old;
  EXPECT_EQ(hostLook(seam, HostName(held.get(), "OLD"), old), 0);
  EXPECT_EQ(old.kind, HostEntry::File);
  std::vector<std::string> names;
  // The name "." below the descriptor means the held directory itself.
  ASSERT_EQ(hostListDirectory(seam, HostName(held.get(), "."), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW", "OLD"}));
  EXPECT_EQ(hostRename(seam, HostName(held.get(), "OLD"), HostName(held.get(), "BAK")), 0);
  EXPECT_EQ(hostRemove(seam, HostName(held.get(), "NEW")), 0);
  EXPECT_EQ(hostDirectoryWritable(seam, HostName(held.get(), ".")), 0);
  std::uint64_t free = 0;
  EXPECT_EQ(hostFreeBytes(seam, HostName(held.get(), "."), free), 0);
  EXPECT_GT(free, 0u);

  // NEW was made and removed and OLD became BAK, so one name is left in the moved directory, and
  // the one at the old path must still be empty.
  ASSERT_EQ(hostListDirectory(seam, dir / "moved", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"BAK"});
  ASSERT_EQ(hostListDirectory(seam, dir / "held", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(HostFs, CurrentDirectoryIsAbsolute) {
  std::string path;
  ASSERT_EQ(hostCurrentDirectory(seam, path), 0);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // A string cut to the buffer's size and not to the path's length would carry NUL bytes.
  EXPECT_EQ(path.find('\0'), std::string::npos);
}

}  // namespace
