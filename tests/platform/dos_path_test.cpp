/*
 * Checks how a typed DOS path becomes a host path, in two steps. completeDosPath works on the
 * text: it adds the drive and current directory, settles dots, upper-cases and cuts the names.
 * resolveDosPath then walks the host directories from the drive's root, or from the working
 * directory, and matches entries by their DOS form. Both need the drive map, built from the
 * environment, and a DosCurrent, which currentDosLocation derives from the process's working
 * directory. Failures are numbers, with 0 for success, and either step can report one.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Lays the entries out like the process environment, as pointers to "NAME=value" strings ended by
// a null pointer. The strings are taken by value because data() must give writable characters, and
// they live until the map has been built.
DriveMap drivesFrom(std::vector<std::string> entries) {
  std::vector<char*> environment;
  for (std::string& entry : entries)
    environment.push_back(entry.data());
  environment.push_back(nullptr);
  return driveMapFromEnvironment(environment.data());
}

// ---- The path form ----

struct FormCase {
  const char* path;
  const char* currentDirectory;  // on the current drive C:
  const char* completed;         // empty when the form fails
  // Zero when the form succeeds. In this table a malformed path gives 64, and a drive without a
  // directory gives 68.
  int failure;
};

// The cut depends on the dot. A name without one keeps eight characters and moves up to four more
// behind a new dot, so ABCDEFGHIJKLMN becomes ABCDEFGH.IJKL and TRIBBS500 becomes TRIBBS50.0. A
// name with a dot is cut to eight and three, and the excess is dropped: LONGNAMES.TXT loses its S,
// and LONGNAME.TEXT its last T. A ".." that would climb above the root is a failure and does not
// stop at the root.
const FormCase kFormCases[] = {
    {"c:\\tribbs\\mwork\\users.dat", "", "C:\\TRIBBS\\MWORK\\USERS.DAT", 0},
    // Relative paths go behind the current directory, rooted ones do not.
    {"NUMLIST.LST", "HOME\\SYSOP", "C:\\HOME\\SYSOP\\NUMLIST.LST", 0},
    {"\\NUMLIST.LST", "HOME\\SYSOP", "C:\\NUMLIST.LST", 0},
    {"C:numlist.lst", "HOME\\SYSOP", "C:\\HOME\\SYSOP\\NUMLIST.LST", 0},
    {"C:", "HOME", "C:\\HOME", 0},
    {"MWORK\\USERS.DAT", "", "C:\\MWORK\\USERS.DAT", 0},
    // Both slashes separate, so a Linux path typed as it is completes on C:.
    {"/home/sysop/bbs\\MWORK\\USERS.DAT", "WORK", "C:\\HOME\\SYSOP\\BBS\\MWORK\\USERS.DAT", 0},
    // "." and "..".
    {".\\A\\.\\B", "", "C:\\A\\B", 0},
    {"..\\X", "HOME\\SYSOP", "C:\\HOME\\X", 0},
    {"A\\..\\B", "", "C:\\B", 0},
    {".", "HOME", "C:\\HOME", 0},
    {"..", "", "", 64},
    {"C:\\..", "HOME", "", 64},
    {"..\\..\\..", "HOME\\SYSOP", "", 64},
    // The 8.3 cut.
    {"TRIBBS500", "", "C:\\TRIBBS50.0", 0},
    {"C:\\LONGNAME.TEXT", "", "C:\\LONGNAME.TEX", 0},
    {"C:\\ABCDEFGHIJKLMN", "", "C:\\ABCDEFGH.IJKL", 0},
    {"C:\\ABCDEFGH\\TRIBBS500\\X", "", "C:\\ABCDEFGH\\TRIBBS50.0\\X", 0},
    {"C:\\LONGNAMES.TXT", "", "C:\\LONGNAME.TXT", 0},
    {"C:\\FOO.", "", "C:\\FOO", 0},
    // Dots that no name may have.
    {"C:\\A.B.C", "", "", 64},
    {"C:\\DIR.X.Y\\F", "", "", 64},
    {".HIDDEN", "", "", 64},
    {"C:\\...", "", "", 64},
    // An empty path names nothing; extra and trailing separators fall away.
    {"", "HOME", "", 64},
    {"C:\\TRIBBS\\", "", "C:\\TRIBBS", 0},
    {"C:\\TRIBBS\\\\MWORK//USERS.DAT", "", "C:\\TRIBBS\\MWORK\\USERS.DAT", 0},
    {"\\", "HOME", "C:\\", 0},
    // A colon only right after a drive letter at the start.
    {"C:\\A:B", "", "", 64},
    {"1:FOO", "", "", 64},
    {"C::FOO", "", "", 64},
    // Other drives: their current directory is their root; an unmapped one fails
    // only where its current directory would be needed.
    {"D:USERS.DAT", "HOME", "D:\\USERS.DAT", 0},
    {"d:\\tribbs", "HOME", "D:\\TRIBBS", 0},
    {"E:X", "HOME", "", 68},
    {"E:", "HOME", "", 68},
    {"E:\\X", "HOME", "E:\\X", 0},
    // Bytes above 127 and DEL are ordinary.
    {"C:\\CAF\xC9\x7F", "", "C:\\CAF\xC9\x7F", 0},
};

// Only C: and D: have a directory here, which is what makes the E: rows fail. A failed form must
// also leave the path empty, as the empty completed column demands.
TEST(CompleteDosPath, Forms) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_D=/srv/bbs"});
  for (const FormCase& c : kFormCases) {
    DosCurrent current{.drive = 'C', .directory = c.currentDirectory, .hostDirectory = "/x"};
    CompletedPath completed = completeDosPath(c.path, drives, current);
    EXPECT_EQ(completed.failure, c.failure) << c.path;
    EXPECT_EQ(completed.path, c.completed) << c.path;
  }
}

TEST(CompleteDosPath, EveryBadByteFails) {
  DriveMap drives = drivesFrom({});
  DosCurrent current;
  std::string bad = "*?\"+,:;<=>[]|";
  // Adds the control bytes 1 to 31; zero needs a test of its own below.
  for (int byte = 1; byte < 32; ++byte)
    bad += static_cast<char>(byte);
  for (char c : bad) {
    // The bad byte goes in the middle of the last name, so the colon is tested too in a place
    // where it cannot belong to a drive.
    std::string path = "C:\\DIR\\A";
    path += c;
    path += "B";
    EXPECT_EQ(completeDosPath(path, drives, current).failure, 64) << static_cast<int>(c);
  }
  // The explicit length of 3 keeps the NUL inside the string; built from the literal alone, the
  // path would be just "A".
  EXPECT_EQ(completeDosPath(std::string("A\0B", 3), drives, current).failure, 64);
}

TEST(CompleteDosPath, LongestCompletedPathIs129Bytes) {
  DriveMap drives = drivesFrom({});
  DosCurrent current;
  // The stem is 2 + 13 * 9 = 119 bytes. The last part with its backslash adds 10 in the path that
  // fits, 129 in all, and 11 in the one that is too long.
  std::string stem = "C:";
  for (int i = 0; i < 13; ++i)
    stem += "\\AAAAAAAA";
  std::string fits = stem + "\\AAAAAAA.A";
  std::string tooLong = stem + "\\AAAAAAAA.A";
  ASSERT_EQ(fits.size(), 129u);
  EXPECT_EQ(completeDosPath(fits, drives, current).path, fits);
  EXPECT_EQ(completeDosPath(tooLong, drives, current).failure, 64);
  // The current directory counts towards the length.
  current.directory = "AAAAAAAA";
  // Without "C:\\" the text is 126 bytes, but the completed path puts the 12 bytes of
  // "C:\\AAAAAAAA\\" before it, which makes 138.
  EXPECT_EQ(completeDosPath(fits.substr(3), drives, current).failure, 64);
}

// Names found on the host are treated more leniently than typed ones: archive.tar.gz gets the form
// ARCHIVE.TAR, while a typed name with two dots fails. Only ASCII letters are upper-cased, so the
// byte E9 stays as it is.
TEST(DosFormOfName, HostNames) {
  struct Case {
    const char* name;
    const char* form;
  } cases[] = {{"tribbs", "TRIBBS"},
               {"tribbs500", "TRIBBS50.0"},
               {"Users.Dat", "USERS.DAT"},
               {"longname.text", "LONGNAME.TEX"},
               {"archive.tar.gz", "ARCHIVE.TAR"},
               {"README", "README"},
               {"sysop-backups", "SYSOP-BA.CKUP"},
               {"caf\xe9", "CAF\xe9"}};
  for (const auto& c : cases)
    EXPECT_EQ(dosFormOfName(c.name), c.form) << c.name;
}

// ---- Drives ----

TEST(DriveMap, FromEnvironment) {
  DriveMap plain = drivesFrom({"HOME=/root", "PATH=/bin"});
  EXPECT_EQ(plain.roots['C' - 'A'], "/");
  // With no drive variables set, C: is the host root and the other letters have no directory.
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    EXPECT_EQ(plain.roots[drive - 'A'].empty(), drive != 'C') << drive;
  }

  // Trailing slashes go, except where the root is "/" alone. The first of two entries for D: wins.
  // A lower-case letter, a name of two letters and an entry without "=" map nothing.
  DriveMap mapped =
      drivesFrom({"KELPAIR_DRIVE_C=/home/sysop/dos/", "KELPAIR_DRIVE_D=/srv/bbs",
                  "KELPAIR_DRIVE_A=/", "KELPAIR_DRIVE_Z=/mnt//", "KELPAIR_DRIVE_e=/lower",
                  "KELPAIR_DRIVE_FF=/two", "KELPAIR_DRIVE_D=/second", "KELPAIR_DRIVE_G"});
  EXPECT_EQ(mapped.roots['C' - 'A'], "/home/sysop/dos");
  EXPECT_EQ(mapped.roots['D' - 'A'], "/srv/bbs");
  EXPECT_EQ(mapped.roots['A' - 'A'], "/");
  EXPECT_EQ(mapped.roots['Z' - 'A'], "/mnt");
  EXPECT_TRUE(mapped.roots['E' - 'A'].empty());
  EXPECT_TRUE(mapped.roots['F' - 'A'].empty());
  EXPECT_TRUE(mapped.roots['G' - 'A'].empty());

  // An empty value leaves the drive without a directory, so it does not exist.
  EXPECT_TRUE(drivesFrom({"KELPAIR_DRIVE_C="}).roots['C' - 'A'].empty());
  EXPECT_EQ(driveMapFromEnvironment(nullptr).roots['C' - 'A'], "/");
}

// Changes the process working directory for one test and puts it back.
struct WorkingDirectory {
  std::string saved;
  explicit WorkingDirectory(const std::string& path) {
    char buffer[4096];
    // Read before the change and kept as an absolute path, so the way back works from wherever the
    // test has gone.
    saved = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    // ASSERT macros return from the function and cannot be used in a constructor, so the failure
    // is only recorded here.
    if (::chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
  }
  ~WorkingDirectory() {
    if (::chdir(saved.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
};

class CurrentLocation : public ::testing::Test {
 protected:
  TempDir dir;
  FaultSeam seam;
  void SetUp() override {
    // The directory bbsx, made next, starts with the same letters as bbs, so a root compared as
    // plain text would wrongly cover it.
    makeDirectories(dir / "bbs/work/tribbs500");
    makeDirectories(dir / "bbsx");
  }
  // Enters the directory only while the location is worked out; the process is back where it was
  // before the caller looks at the result.
  DosCurrent locate(const DriveMap& drives, const std::string& working) {
    WorkingDirectory at(working);
    DosCurrent current;
    EXPECT_EQ(currentDosLocation(seam, drives, current), 0);
    return current;
  }
};

TEST_F(CurrentLocation, LongestMappedRootWins) {
  // Both roots contain the working directory, and D: wins because its root is the longer. What
  // follows that root, work/tribbs500, is turned into DOS form part by part, while hostDirectory
  // keeps the host's spelling.
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path, "KELPAIR_DRIVE_D=" + dir / "bbs"});
  DosCurrent current = locate(drives, dir / "bbs/work/tribbs500");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_EQ(current.directory, "WORK\\TRIBBS50.0");
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work/tribbs500");

  // In the root itself nothing follows, so the directory is empty and not a backslash.
  current = locate(drives, dir / "bbs");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_EQ(current.directory, "");
}

TEST_F(CurrentLocation, RootsMatchWholeComponents) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path, "KELPAIR_DRIVE_D=" + dir / "bbs"});
  DosCurrent current = locate(drives, dir / "bbsx");
  EXPECT_EQ(current.drive, 'C');
  EXPECT_EQ(current.directory, "BBSX");
}

TEST_F(CurrentLocation, TheHostRootCoversEverything) {
  DosCurrent current = locate(drivesFrom({}), dir / "bbs/work");
  EXPECT_EQ(current.drive, 'C');
  // The parents of the temporary directory come first in their DOS forms, so only the end is
  // compared. The leading backslash makes sure that BBS is a whole part.
  EXPECT_TRUE(current.directory.ends_with("\\BBS\\WORK")) << current.directory;
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work");
}

TEST_F(CurrentLocation, UncoveredWorkingDirectoryIsADriveOfItsOwn) {
  // C: covers only bbsx, so no mapped root contains the working directory. It becomes the root of
  // a drive of its own, Z:, and its directory is therefore empty.
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir / "bbsx"});
  DosCurrent current = locate(drives, dir / "bbs/work");
  EXPECT_EQ(current.drive, 'Z');
  EXPECT_EQ(current.directory, "");
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work");
}

TEST_F(CurrentLocation, UnknownWorkingDirectoryIsADriveOfItsOwn) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path, "KELPAIR_DRIVE_Z=" + dir / "bbs"});
  // The first call on the seam asks for the working directory, so that is the one to fail. Z: is
  // mapped in this test, which moves the extra drive down to Y:.
  seam = {.failAt = 1, .error = EACCES};
  DosCurrent current;
  {
    WorkingDirectory at(dir / "bbs/work");
    // The error is returned, yet the location is filled in all the same, so a caller can go on
    // with it.
    EXPECT_EQ(currentDosLocation(seam, drives, current), EACCES);
    EXPECT_EQ(current.drive, 'Y');
    EXPECT_EQ(current.directory, "");
    EXPECT_EQ(current.hostDirectory, ".");
    // Relative names still land in the working directory, C: paths on C:.
    ResolvedPath relative =
        resolveDosPath(seam, completeDosPath("TRIBBS500", drives, current).path, drives, current);
    // The fault was used up by call 1, so this look-up reads the real directory and finds
    // tribbs500 by its form TRIBBS50.0. The host path stays relative and is good only while the
    // process remains in that directory.
    EXPECT_EQ(relative.hostPath, "./tribbs500");
  }
  ResolvedPath rooted =
      resolveDosPath(seam, completeDosPath("C:\\BBSX", drives, current).path, drives, current);
  EXPECT_EQ(rooted.hostPath, dir / "bbsx");
}

// ---- Finding the host entries ----

class ResolveOnHost : public ::testing::Test {
 protected:
  TempDir dir;
  FaultSeam seam;
  DriveMap drives;
  // The working directory lies elsewhere, so only D: paths look at the tree.
  DosCurrent current{.drive = 'C', .directory = "ELSEWHERE", .hostDirectory = "/nonexistent"};

  // The tree holds pairs whose names differ only in case, to test which of them is chosen; it
  // therefore needs a file system that tells the cases apart.
  void SetUp() override {
    drives = drivesFrom({"KELPAIR_DRIVE_D=" + dir.path});
    makeDirectories(dir / "tribbs/mwork");
    writeFileBytes(dir / "tribbs/mwork/users.dat", "u");
    makeDirectories(dir / "TriBBS500");
    writeFileBytes(dir / "NUMLIST.LST", "exact");
    writeFileBytes(dir / "numlist.lst", "lower");
    writeFileBytes(dir / "report.lst", "second");
    writeFileBytes(dir / "Report.lst", "first");
    writeFileBytes(dir / "longname.text", "long");
  }

  // Runs both steps as one. The names as typed go along with the completed path because the cut
  // loses letters that may be needed to tell two host entries apart. A path whose form fails is
  // reported as a test failure.
  ResolvedPath resolve(const std::string& path) {
    CompletedPath completed = completeDosPath(path, drives, current);
    EXPECT_EQ(completed.failure, 0) << path;
    return resolveDosPath(seam, completed.path, drives, current, completed.typedNames);
  }
};

TEST_F(ResolveOnHost, FindsHostNamesByTheirDosForm) {
  struct Case {
    const char* path;
    const char* hostPath;  // below the temporary directory
  } cases[] = {
      {"D:\\TRIBBS\\MWORK\\USERS.DAT", "/tribbs/mwork/users.dat"},
      {"d:/tribbs/mwork/users.dat", "/tribbs/mwork/users.dat"},
      {"D:\\TRIBBS500", "/TriBBS500"},
      {"D:\\LONGNAME.TEXT", "/longname.text"},
      {"D:\\LONGNAME.TEX", "/longname.text"},
      // An exact match wins; otherwise the first in sorted order.
      {"D:\\NUMLIST.LST", "/NUMLIST.LST"},
      {"D:\\REPORT.LST", "/Report.lst"},
  };
  // LONGNAME.TEXT and LONGNAME.TEX lead to the same file because both, like the host name
  // longname.text, reduce to LONGNAME.TEX. Of the two report files, Report.lst is taken since a
  // capital R sorts before a small one.
  for (const auto& c : cases) {
    ResolvedPath resolved = resolve(c.path);
    EXPECT_EQ(resolved.failure, 0) << c.path;
    EXPECT_TRUE(resolved.exists) << c.path;
    EXPECT_EQ(resolved.hostPath, dir.path + c.hostPath) << c.path;
  }
}

// A missing last part is no failure: exists is false and the host path is where the file would be
// created. Directories that were found keep their host spelling; only the new name is in DOS form,
// so longfilename becomes LONGFILE.NAME.
TEST_F(ResolveOnHost, MissingLastPartGetsTheUpperCaseName) {
  ResolvedPath resolved = resolve("d:\\tribbs\\mwork\\twinrep.lst");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_FALSE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "tribbs/mwork/TWINREP.LST");

  resolved = resolve("D:\\tribbs\\longfilename");
  EXPECT_FALSE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "tribbs/LONGFILE.NAME");
}

// Each part before the last must be an existing directory. A plain file in that place gives the
// same 76 as a missing name.
TEST_F(ResolveOnHost, MissingOrFileDirectoryIsPathNotFound) {
  for (const char* path : {"D:\\NOPE\\USERS.DAT", "D:\\TRIBBS\\NOPE\\USERS.DAT",
                           "D:\\TRIBBS\\MWORK\\USERS.DAT\\X", "D:\\NUMLIST.LST\\X"}) {
    ResolvedPath resolved = resolve(path);
    EXPECT_EQ(resolved.failure, 76) << path;
  }
}

TEST_F(ResolveOnHost, DriveRoots) {
  ResolvedPath root = resolve("D:\\");
  EXPECT_EQ(root.failure, 0);
  EXPECT_TRUE(root.exists);
  EXPECT_EQ(root.hostPath, dir.path);
  // The form of this path is accepted, since a rooted path needs no current directory; the missing
  // drive shows only when the path is resolved.
  EXPECT_EQ(resolve("E:\\X").failure, 68);
  // A mapped drive whose directory is gone has no path on it.
  drives.roots['F' - 'A'] = dir / "gone";
  EXPECT_EQ(resolve("F:\\X").failure, 76);
}

TEST_F(ResolveOnHost, LinuxPathTypedAsItIs) {
  // C: is the tree, as the host root is for a real run.
  drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path});
  makeDirectories(dir / "home/sysop/bbs/MWORK");
  writeFileBytes(dir / "home/sysop/bbs/MWORK/USERS.DAT", "u");
  // The leading slash makes the path rooted on the current drive C:, so the current directory
  // ELSEWHERE plays no part.
  ResolvedPath resolved = resolve("/home/sysop/bbs\\MWORK\\USERS.DAT");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "home/sysop/bbs/MWORK/USERS.DAT");
}

TEST_F(ResolveOnHost, BelowTheCurrentDirectoryLooksInTheWorkingDirectory) {
  makeDirectories(dir / "some-long-working-dir");
  writeFileBytes(dir / "some-long-working-dir/PAIRSCAN.LST", "w");
  // The DOS directory is deliberately not the form of the host directory's name. A search from the
  // root would find nothing called ELSEWHER.E, so a hit proves that hostDirectory was used.
  current = {
      .drive = 'D', .directory = "ELSEWHER.E", .hostDirectory = dir / "some-long-working-dir"};
  ResolvedPath relative = resolve("PAIRSCAN.LST");
  EXPECT_TRUE(relative.exists);
  EXPECT_EQ(relative.hostPath, dir / "some-long-working-dir/PAIRSCAN.LST");
  // A full path that begins with the current directory is taken to the working directory in the
  // same way as a relative one.
  EXPECT_EQ(resolve("D:\\ELSEWHER.E\\NEW.LST").hostPath, dir / "some-long-working-dir/NEW.LST");
  ResolvedPath here = resolve(".");
  EXPECT_TRUE(here.exists);
  EXPECT_EQ(here.hostPath, dir / "some-long-working-dir");
  // Only whole parts: a sibling whose name starts the same is looked up from the root.
  EXPECT_EQ(resolve("D:\\ELSEWHER.EX\\NEW.LST").failure, 76);
  // This completes to D:\\NUMLIST.LST, which is no longer below the current directory, so it is
  // looked up from the drive's root.
  EXPECT_EQ(resolve("..\\NUMLIST.LST").hostPath, dir / "NUMLIST.LST");
}

TEST_F(ResolveOnHost, ParentsOfTheWorkingDirectoryAreTheHostParents) {
  // Two host directories with one DOS name; the run works in the second.
  for (const char* sibling : {"shared-prefix-aaa", "shared-prefix-aab"}) {
    // Both names reduce to SHARED-P.REFI: eight letters, then the next four behind the dot.
    std::string top = dir / sibling;
    makeDirectories(top + "/work");
    makeDirectories(top + "/bbs");
    writeFileBytes(top + "/bbs/USERS.DAT", sibling);
  }
  current = {.drive = 'D',
             .directory = "SHARED-P.REFI\\WORK",
             .hostDirectory = dir / "shared-prefix-aab/work"};
  // By sorted order the sibling ending in aaa would be found first. The parts shared with the
  // current directory are instead taken from the host path of the working directory, which leads
  // to the one ending in aab.
  for (const char* path : {"..\\BBS\\USERS.DAT", "D:/shared-prefix-aab/bbs/users.dat"}) {
    ResolvedPath resolved = resolve(path);
    EXPECT_TRUE(resolved.exists) << path;
    EXPECT_EQ(resolved.hostPath, dir / "shared-prefix-aab/bbs/USERS.DAT") << path;
  }
  // Away from the working directory the name as typed tells the two apart.
  current = {.drive = 'C', .directory = "", .hostDirectory = "/nonexistent"};
  EXPECT_EQ(resolve("D:/shared-prefix-aab/bbs/users.dat").hostPath,
            dir / "shared-prefix-aab/bbs/USERS.DAT");
  // The typed name is compared without regard to case, so this spelling still picks the sibling
  // ending in aab.
  EXPECT_EQ(resolve("D:/Shared-Prefix-AAB/bbs/users.dat").hostPath,
            dir / "shared-prefix-aab/bbs/USERS.DAT");
}

TEST_F(ResolveOnHost, UncoveredWorkingDirectoryHoldsTheRelativePaths) {
  makeDirectories(dir / "run");
  current = {.drive = 'C', .directory = "", .hostDirectory = dir / "run"};
  // With its root cleared, C: exists only as the current drive, so the path can be placed nowhere
  // but in hostDirectory.
  drives.roots['C' - 'A'].clear();
  ResolvedPath resolved = resolve("TWINREP.LST");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_EQ(resolved.hostPath, dir / "run/TWINREP.LST");
}

TEST_F(ResolveOnHost, HostErrorsGoThroughTheTable) {
  // The first look-up is the exact name, the second the listing of the directory.
  seam = {.failAt = 2, .error = EACCES};
  // The exact name TRIBBS is absent, so the directory is listed to find tribbs, and that listing
  // is what fails. Each new seam starts its count again at zero.
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 75);
  seam = {.failAt = 1, .error = EIO};
  // An error other than absence in the exact look-up ends the search at once and is not taken for
  // a missing name.
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 57);
  seam = {.failAt = 2, .error = ENOENT};
  // ENOENT from the listing means that the directory itself is gone, so it counts as a missing
  // path and not as a missing last part.
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 76);
}

}  // namespace
