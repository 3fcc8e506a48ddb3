#include "dos/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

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
  int failure;
};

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
  for (int byte = 1; byte < 32; ++byte)
    bad += static_cast<char>(byte);
  for (char c : bad) {
    std::string path = "C:\\DIR\\A";
    path += c;
    path += "B";
    EXPECT_EQ(completeDosPath(path, drives, current).failure, 64) << static_cast<int>(c);
  }
  EXPECT_EQ(completeDosPath(std::string("A\0B", 3), drives, current).failure, 64);
}

TEST(CompleteDosPath, LongestCompletedPathIs129Bytes) {
  DriveMap drives = drivesFrom({});
  DosCurrent current;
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
  EXPECT_EQ(completeDosPath(fits.substr(3), drives, current).failure, 64);
}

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
               // UTF-8 names by their code page 437 characters, cut by characters.
               {"bülletin", "B\x9aLLETIN"},
               {"BÜLLETIN", "B\x9aLLETIN"},
               {"bülletin500", "B\x9aLLETIN.500"},
               {"çñäåæéöz", "\x80\xa5\x8e\x8f\x92\x90\x99Z"},
               // Letters without a capital in code page 437 stay as they are.
               {"crème", "CR\x8aME"},
               {"maß", "MA\xe1"},
               // Not UTF-8: the bytes are code page 437 already.
               {"caf\xe9", "CAF\xe9"},
               {"m\x81ll", "M\x9aLL"},
               // A character code page 437 lacks: no DOS form, the bytes as they stand.
               {"łódź", "łóDź"}};
  for (const auto& c : cases)
    EXPECT_EQ(dosFormOfName(c.name), c.form) << c.name;
}

// Every code page 437 code has one character: UTF-8 and back gives the code again.
TEST(CodePage437, EveryCodeGoesToUtf8AndBack) {
  for (int code = 0; code < 256; ++code) {
    const std::string one(1, static_cast<char>(code));
    std::string back;
    EXPECT_EQ(cp437FromUtf8(utf8From437(one), back), Utf8To437::Converted) << code;
    EXPECT_EQ(back, one) << code;
  }
  EXPECT_EQ(utf8From437("\x81"), "\xc3\xbc");
  EXPECT_EQ(utf8From437("\xdb\xff"), "\xe2\x96\x88\xc2\xa0");
}

TEST(CodePage437, TextThatIsNotUtf8OrHasOtherCharacters) {
  struct Case {
    std::string_view text;
    Utf8To437 outcome;
  } cases[] = {{"b\xc3\xbc", Utf8To437::Converted},
               {"", Utf8To437::Converted},
               {"b\x81", Utf8To437::NotUtf8},
               {"\xc3", Utf8To437::NotUtf8},
               {"\xc3z", Utf8To437::NotUtf8},
               {"\xc0\xaf", Utf8To437::NotUtf8},
               {"\xed\xa0\x80", Utf8To437::NotUtf8},
               {"\xf4\x90\x80\x80", Utf8To437::NotUtf8},
               {"\xe2\x82\xac", Utf8To437::MissingCharacter},
               {"\xf0\x9f\x98\x80", Utf8To437::MissingCharacter},
               // A broken sequence after a missing character is still not UTF-8.
               {"\xe2\x82\xac\xc3", Utf8To437::NotUtf8}};
  for (const auto& c : cases) {
    std::string codes = "stale";
    EXPECT_EQ(cp437FromUtf8(c.text, codes), c.outcome) << testing::PrintToString(c.text);
    if (c.outcome != Utf8To437::Converted) {
      EXPECT_TRUE(codes.empty());
    }
  }
}

TEST(CodePage437, CapitalsOfTheLetters) {
  std::string changed;
  for (int code = 0; code < 256; ++code) {
    const std::uint8_t upper = cp437UpperCase(static_cast<std::uint8_t>(code));
    if (upper != code) changed += static_cast<char>(code);
    EXPECT_EQ(cp437UpperCase(upper), upper) << code;
  }
  EXPECT_EQ(changed, "abcdefghijklmnopqrstuvwxyz\x81\x82\x84\x86\x87\x91\x94\xa4");
  EXPECT_EQ(cp437UpperCase(0x81), 0x9A);
}

// ---- Drives ----

TEST(DriveMap, FromEnvironment) {
  DriveMap plain = drivesFrom({"HOME=/root", "PATH=/bin"});
  EXPECT_EQ(plain.roots['C' - 'A'], "/");
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    EXPECT_EQ(plain.roots[drive - 'A'].empty(), drive != 'C') << drive;
  }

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
    saved = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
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
    makeDirectories(dir / "bbs/work/tribbs500");
    makeDirectories(dir / "bbsx");
  }
  DosCurrent locate(const DriveMap& drives, const std::string& working) {
    WorkingDirectory at(working);
    DosCurrent current;
    EXPECT_EQ(currentDosLocation(seam, drives, current), 0);
    return current;
  }
};

TEST_F(CurrentLocation, LongestMappedRootWins) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path, "KELPAIR_DRIVE_D=" + dir / "bbs"});
  DosCurrent current = locate(drives, dir / "bbs/work/tribbs500");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_EQ(current.directory, "WORK\\TRIBBS50.0");
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work/tribbs500");

  current = locate(drives, dir / "bbs");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_EQ(current.directory, "");
}

TEST_F(CurrentLocation, WorkingDirectoryBeyondAsciiHasItsDosForm) {
  makeDirectories(dir / "bülletin/work");
  writeFileBytes(dir / "bülletin/work/USERS.DAT", "u");
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_D=" + dir.path});
  DosCurrent current = locate(drives, dir / "bülletin/work");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_EQ(current.directory, "B\x9aLLETIN\\WORK");
  // The path typed in the other letter case still goes through the working directory.
  for (const char* path : {"USERS.DAT", "D:\\b\x81lletin\\work\\users.dat"}) {
    CompletedPath completed = completeDosPath(path, drives, current);
    ResolvedPath resolved = resolveDosPath(seam, completed.path, drives, current, PathTarget::File,
                                           completed.typedNames);
    EXPECT_TRUE(resolved.exists) << testing::PrintToString(path);
    EXPECT_EQ(resolved.hostPath, dir / "bülletin/work/USERS.DAT");
  }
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
  EXPECT_TRUE(current.directory.ends_with("\\BBS\\WORK")) << current.directory;
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work");
}

TEST_F(CurrentLocation, UncoveredWorkingDirectoryIsADriveOfItsOwn) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir / "bbsx"});
  DosCurrent current = locate(drives, dir / "bbs/work");
  EXPECT_EQ(current.drive, 'Z');
  EXPECT_EQ(current.directory, "");
  EXPECT_EQ(current.hostDirectory, dir / "bbs/work");
}

TEST_F(CurrentLocation, UnknownWorkingDirectoryIsADriveOfItsOwn) {
  DriveMap drives = drivesFrom({"KELPAIR_DRIVE_C=" + dir.path, "KELPAIR_DRIVE_Z=" + dir / "bbs"});
  seam = {.failAt = 1, .error = EACCES};
  DosCurrent current;
  {
    WorkingDirectory at(dir / "bbs/work");
    EXPECT_EQ(currentDosLocation(seam, drives, current), EACCES);
    EXPECT_EQ(current.drive, 'Y');
    EXPECT_EQ(current.directory, "");
    EXPECT_EQ(current.hostDirectory, ".");
    // Relative names still land in the working directory, C: paths on C:.
    ResolvedPath relative = resolveDosPath(seam, completeDosPath("TRIBBS500", drives, current).path,
                                           drives, current, PathTarget::Directory);
    EXPECT_EQ(relative.hostPath, "./tribbs500");
  }
  ResolvedPath rooted = resolveDosPath(seam, completeDosPath("C:\\BBSX", drives, current).path,
                                       drives, current, PathTarget::Directory);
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

  void SetUp() override {
    drives = drivesFrom({"KELPAIR_DRIVE_D=" + dir.path});
    makeDirectories(dir / "tribbs/mwork");
    writeFileBytes(dir / "tribbs/mwork/users.dat", "u");
    makeDirectories(dir / "TriBBS500");
    makeDirectories(dir / "longdirname.text");
    writeFileBytes(dir / "NUMLIST.LST", "exact");
    writeFileBytes(dir / "numlist.lst", "lower");
    writeFileBytes(dir / "report.lst", "second");
    writeFileBytes(dir / "Report.lst", "first");
    writeFileBytes(dir / "longname.text", "long");
  }

  ResolvedPath resolve(const std::string& path, PathTarget target = PathTarget::File) {
    CompletedPath completed = completeDosPath(path, drives, current);
    EXPECT_EQ(completed.failure, 0) << path;
    return resolveDosPath(seam, completed.path, drives, current, target, completed.typedNames);
  }
};

TEST_F(ResolveOnHost, FindsHostNamesByTheirDosForm) {
  struct Case {
    const char* path;
    const char* hostPath;  // below the temporary directory
    PathTarget target;
  } cases[] = {
      {"D:\\TRIBBS\\MWORK\\USERS.DAT", "/tribbs/mwork/users.dat", PathTarget::File},
      {"d:/tribbs/mwork/users.dat", "/tribbs/mwork/users.dat", PathTarget::File},
      {"D:\\TRIBBS500", "/TriBBS500", PathTarget::Directory},
      // Only a directory is found by its DOS form; a name in full finds either.
      {"D:\\TRIBBS50.0", "/TriBBS500", PathTarget::Directory},
      {"D:\\LONGDIRN.TEX", "/longdirname.text", PathTarget::Directory},
      {"D:\\LONGNAME.TEXT", "/longname.text", PathTarget::File},
      // A byte-for-byte match wins; otherwise the first in sorted order.
      {"D:\\NUMLIST.LST", "/NUMLIST.LST", PathTarget::File},
      {"D:\\REPORT.LST", "/Report.lst", PathTarget::File},
  };
  for (const auto& c : cases) {
    ResolvedPath resolved = resolve(c.path, c.target);
    EXPECT_EQ(resolved.failure, 0) << c.path;
    EXPECT_TRUE(resolved.exists) << c.path;
    EXPECT_EQ(resolved.hostPath, dir.path + c.hostPath) << c.path;
  }
}

// Log rotation and editors leave names whose 8.3 forms are the work files' own: a file is
// found by its whole name only, in any letter case, and a name not there is created.
TEST_F(ResolveOnHost, FilesByTheirWholeNameOnly) {
  makeDirectories(dir / "work");
  for (const char* name : {"TWINREP.LST.1", "twinrep.lst.2.gz", "pairscan.lst.orig",
                           "NUMLIST.LST.mine", "numlist.dta-notes", "longname.textfile"}) {
    writeFileBytes(dir / "work/" + name, name);
  }
  drives.roots['E' - 'A'] = dir / "work";
  for (const char* name : {"TWINREP.LST", "PAIRSCAN.LST", "NUMLIST.LST", "NUMLIST.DTA"}) {
    ResolvedPath resolved = resolve(std::string("E:\\") + name);
    EXPECT_EQ(resolved.failure, 0) << name;
    EXPECT_FALSE(resolved.exists) << name;
    EXPECT_EQ(resolved.hostPath, dir / "work/" + name) << name;
  }
  EXPECT_FALSE(resolve("D:\\LONGNAME.TEX").exists);
  EXPECT_FALSE(resolve("D:\\longname.textfil").exists);

  writeFileBytes(dir / "work/twinrep.lst", "report");
  ResolvedPath report = resolve("E:\\TWINREP.LST");
  EXPECT_TRUE(report.exists);
  EXPECT_EQ(report.hostPath, dir / "work/twinrep.lst");
}

// A directory on the way is its DOS form only when one entry alone has that form: two alike
// and neither its whole name is no directory, and both are named.
TEST_F(ResolveOnHost, ADosFormSharedByTwoFindsNeither) {
  for (const char* name : {"bbs-archive-old", "bbs-archive-new"}) {
    makeDirectories(dir / name + "/mwork");
  }
  // BBS-ARCHIVE-X is cut to BBS-ARCH.IVE-, the DOS form of both.
  for (PathTarget target : {PathTarget::File, PathTarget::Directory}) {
    ResolvedPath shared = resolve("D:\\BBS-ARCHIVE-X\\MWORK", target);
    EXPECT_EQ(shared.failure, 76);
    EXPECT_EQ(shared.alike,
              (std::vector<std::string>{dir / "bbs-archive-new", dir / "bbs-archive-old"}));
  }
  ResolvedPath lastPart = resolve("D:\\BBS-ARCHIVE-X", PathTarget::Directory);
  EXPECT_EQ(lastPart.failure, 76);
  EXPECT_EQ(lastPart.alike.size(), 2u);
  // The name in full, in any letter case, finds its own.
  EXPECT_EQ(resolve("D:\\BBS-Archive-New\\MWORK").hostPath, dir / "bbs-archive-new/mwork");
  // An entry of the whole name wins over the look-alikes.
  makeDirectories(dir / "bbs-archive-x/mwork");
  ResolvedPath whole = resolve("D:\\BBS-ARCHIVE-X\\MWORK");
  EXPECT_EQ(whole.failure, 0);
  EXPECT_EQ(whole.hostPath, dir / "bbs-archive-x/mwork");
  EXPECT_TRUE(whole.alike.empty());
  // The same look-alike files make no directory of their form either.
  writeFileBytes(dir / "TWINREP.LST.1", "1");
  writeFileBytes(dir / "twinrep.lst.2.gz", "2");
  EXPECT_EQ(resolve("D:\\TWINREP.LST", PathTarget::Directory).failure, 76);
  EXPECT_FALSE(resolve("D:\\TWINREP.LST").exists);
}

TEST_F(ResolveOnHost, MissingLastPartGetsTheUpperCaseName) {
  ResolvedPath resolved = resolve("d:\\tribbs\\mwork\\twinrep.lst");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_FALSE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "tribbs/mwork/TWINREP.LST");

  resolved = resolve("D:\\tribbs\\longfilename");
  EXPECT_FALSE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "tribbs/LONGFILE.NAME");
}

// Keys and KELVANE.CFG bring code page 437 bytes, a piped line may bring UTF-8; host
// names are UTF-8. Either way in, in either letter case, finds the name.
TEST_F(ResolveOnHost, NamesBeyondAsciiByTheirCodePage437Characters) {
  makeDirectories(dir / "bülletin/mwork");
  makeDirectories(dir / "MÜLL");
  makeDirectories(dir / "bülletin500");
  makeDirectories(dir / "łódź");
  makeDirectories(dir / "caf\x81");
  struct Case {
    const char* path;
    const char* hostPath;  // below the temporary directory
  } cases[] = {
      {"D:\\b\x81lletin\\MWORK", "/bülletin/mwork"},
      {"D:\\B\x9aLLETIN\\MWORK", "/bülletin/mwork"},
      {"d:/B\x81lletin/mwork", "/bülletin/mwork"},
      {"D:\\bülletin\\MWORK", "/bülletin/mwork"},
      {"D:\\BÜLLETIN\\MWORK", "/bülletin/mwork"},
      {"D:\\m\x81ll", "/MÜLL"},
      {"D:\\M\x9aLL", "/MÜLL"},
      {"D:\\müll", "/MÜLL"},
      {"D:\\mÜll", "/MÜLL"},
      // The 8.3 form counts characters, not UTF-8 bytes.
      {"D:\\B\x81LLETIN.500", "/bülletin500"},
      {"D:\\b\x9alletin500", "/bülletin500"},
      {"D:\\bülletin500", "/bülletin500"},
      // A name without a DOS form, found by its bytes as typed.
      {"D:\\łódź", "/łódź"},
      {"D:\\łóDź", "/łódź"},
      // A name that is not UTF-8 holds code page 437 bytes.
      {"D:\\CAF\x9a", "/caf\x81"},
  };
  for (const auto& c : cases) {
    ResolvedPath resolved = resolve(c.path, PathTarget::Directory);
    EXPECT_EQ(resolved.failure, 0) << testing::PrintToString(c.path);
    EXPECT_TRUE(resolved.exists) << testing::PrintToString(c.path);
    EXPECT_EQ(resolved.hostPath, dir.path + c.hostPath) << testing::PrintToString(c.path);
  }
  // Accented letters without a capital of their own are not other letters.
  EXPECT_EQ(resolve("D:\\BULLETIN\\MWORK").failure, 76);
  EXPECT_EQ(resolve("D:\\b\x96lletin\\MWORK").failure, 76);
}

TEST_F(ResolveOnHost, ANameWithoutDosFormIsNotFoundByItsBytesCut) {
  makeDirectories(dir / "łódź-archiwum");
  EXPECT_TRUE(resolve("D:\\łódź-archiwum").exists);
  ResolvedPath cut = resolve("D:\\łóDź-ARCHIVE");
  EXPECT_EQ(cut.failure, 0);
  EXPECT_FALSE(cut.exists);
}

// A missing name beyond ASCII is created under the UTF-8 of its DOS form, which finds it
// again either way in.
TEST_F(ResolveOnHost, MissingNameBeyondAsciiGetsItsDosFormInUtf8) {
  struct Case {
    const char* path;
    const char* hostPath;
  } cases[] = {
      {"D:\\tribbs\\m\x81ll.lst", "/tribbs/MÜLL.LST"},
      {"D:\\tribbs\\müll.lst", "/tribbs/MÜLL.LST"},
      {"D:\\tribbs\\m\x81llhaufen", "/tribbs/MÜLLHAUF.EN"},
      {"D:\\tribbs\\łódź", "/tribbs/łóDź"},
  };
  for (const auto& c : cases) {
    ResolvedPath resolved = resolve(c.path);
    EXPECT_EQ(resolved.failure, 0) << testing::PrintToString(c.path);
    EXPECT_FALSE(resolved.exists) << testing::PrintToString(c.path);
    EXPECT_EQ(resolved.hostPath, dir.path + c.hostPath) << testing::PrintToString(c.path);
  }
  writeFileBytes(dir / "tribbs/MÜLL.LST", "m");
  for (const char* path : {"D:\\tribbs\\m\x81ll.lst", "D:\\TRIBBS\\MüLL.LST"}) {
    ResolvedPath again = resolve(path);
    EXPECT_TRUE(again.exists) << testing::PrintToString(path);
    EXPECT_EQ(again.hostPath, dir / "tribbs/MÜLL.LST") << testing::PrintToString(path);
  }
}

// A name typed longer than any host name can be belongs to no entry: not a bad name, but
// one not there, while the directory its cut names still is.
TEST_F(ResolveOnHost, ANameLongerThanAnyHostNameIsNotThere) {
  const std::string longName = "tribbs500" + std::string(300, 'x');
  EXPECT_FALSE(resolve("D:\\" + longName).exists);
  EXPECT_EQ(resolve("D:\\" + longName + "\\MWORK").failure, 76);
  makeDirectories(dir / "tribbs50xxxx-long");
  EXPECT_EQ(resolve("D:\\TRIBBS50XXXX" + std::string(300, 'y'), PathTarget::Directory).hostPath,
            dir / "tribbs50xxxx-long");
}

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
  ResolvedPath resolved = resolve("/home/sysop/bbs\\MWORK\\USERS.DAT");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "home/sysop/bbs/MWORK/USERS.DAT");
}

TEST_F(ResolveOnHost, BelowTheCurrentDirectoryLooksInTheWorkingDirectory) {
  makeDirectories(dir / "some-long-working-dir");
  writeFileBytes(dir / "some-long-working-dir/PAIRSCAN.LST", "w");
  current = {
      .drive = 'D', .directory = "ELSEWHER.E", .hostDirectory = dir / "some-long-working-dir"};
  ResolvedPath relative = resolve("PAIRSCAN.LST");
  EXPECT_TRUE(relative.exists);
  EXPECT_EQ(relative.hostPath, dir / "some-long-working-dir/PAIRSCAN.LST");
  EXPECT_EQ(resolve("D:\\ELSEWHER.E\\NEW.LST").hostPath, dir / "some-long-working-dir/NEW.LST");
  ResolvedPath here = resolve(".");
  EXPECT_TRUE(here.exists);
  EXPECT_EQ(here.hostPath, dir / "some-long-working-dir");
  // Only whole parts: a sibling whose name starts the same is looked up from the root.
  EXPECT_EQ(resolve("D:\\ELSEWHER.EX\\NEW.LST").failure, 76);
  EXPECT_EQ(resolve("..\\NUMLIST.LST").hostPath, dir / "NUMLIST.LST");
}

// The working directory the run holds open is where its own names are looked up and made,
// through that descriptor; the host path is still its name at the start, for people.
TEST_F(ResolveOnHost, TheHeldWorkingDirectoryIsReachedThroughItsDescriptor) {
  makeDirectories(dir / "work");
  writeFileBytes(dir / "work/twinrep.lst", "r");
  FileDescriptor held;
  ASSERT_EQ(hostOpenDirectory(seam, dir / "work", held), 0);
  current = {.drive = 'D', .directory = "WORK", .hostDirectory = dir / "work"};
  current.heldDirectory = held.get();
  ASSERT_EQ(::rename((dir / "work").c_str(), (dir / "gone").c_str()), 0);

  ResolvedPath report = resolve("TWINREP.LST");
  EXPECT_TRUE(report.exists);
  EXPECT_EQ(report.hostPath, dir / "work/twinrep.lst");
  EXPECT_EQ(report.name.at, held.get());
  EXPECT_EQ(report.name.path, "twinrep.lst");
  ResolvedPath missing = resolve("D:\\WORK\\NUMLIST.LST");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.name.at, held.get());
  EXPECT_EQ(missing.name.path, "NUMLIST.LST");
  ResolvedPath here = resolve(".", PathTarget::Directory);
  EXPECT_EQ(here.name.at, held.get());
  EXPECT_EQ(here.name.path, ".");
  // Away from the working directory, names are host paths.
  EXPECT_EQ(resolve("D:\\TRIBBS\\MWORK\\USERS.DAT").name.at, AT_FDCWD);
}

TEST_F(ResolveOnHost, ParentsOfTheWorkingDirectoryAreTheHostParents) {
  // Two host directories with one DOS name; the run works in the second.
  for (const char* sibling : {"shared-prefix-aaa", "shared-prefix-aab"}) {
    std::string top = dir / sibling;
    makeDirectories(top + "/work");
    makeDirectories(top + "/bbs");
    writeFileBytes(top + "/bbs/USERS.DAT", sibling);
  }
  current = {.drive = 'D',
             .directory = "SHARED-P.REFI\\WORK",
             .hostDirectory = dir / "shared-prefix-aab/work"};
  for (const char* path : {"..\\BBS\\USERS.DAT", "D:/shared-prefix-aab/bbs/users.dat"}) {
    ResolvedPath resolved = resolve(path);
    EXPECT_TRUE(resolved.exists) << path;
    EXPECT_EQ(resolved.hostPath, dir / "shared-prefix-aab/bbs/USERS.DAT") << path;
  }
  // Away from the working directory the name as typed tells the two apart.
  current = {.drive = 'C', .directory = "", .hostDirectory = "/nonexistent"};
  EXPECT_EQ(resolve("D:/shared-prefix-aab/bbs/users.dat").hostPath,
            dir / "shared-prefix-aab/bbs/USERS.DAT");
  EXPECT_EQ(resolve("D:/Shared-Prefix-AAB/bbs/users.dat").hostPath,
            dir / "shared-prefix-aab/bbs/USERS.DAT");
}

TEST_F(ResolveOnHost, UncoveredWorkingDirectoryHoldsTheRelativePaths) {
  makeDirectories(dir / "run");
  current = {.drive = 'C', .directory = "", .hostDirectory = dir / "run"};
  drives.roots['C' - 'A'].clear();
  ResolvedPath resolved = resolve("TWINREP.LST");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_EQ(resolved.hostPath, dir / "run/TWINREP.LST");
}

TEST_F(ResolveOnHost, HostErrorsGoThroughTheTable) {
  // The first look-up is the exact name, the second the listing of the directory.
  seam = {.failAt = 2, .error = EACCES};
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 75);
  seam = {.failAt = 1, .error = EIO};
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 57);
  seam = {.failAt = 2, .error = ENOENT};
  EXPECT_EQ(resolve("D:\\TRIBBS").failure, 76);
}

// A path that has no DOS form says which rule it breaks, so that the line on standard error
// can say why; a work file's name still names its host file.
TEST(CompleteDosPath, AFailureSaysWhichRuleItBreaks) {
  DriveMap drives = drivesFrom({});
  struct {
    const char* path;
    const char* why;
  } const cases[] = {
      {"", "the name is empty"},
      {"C:\\A+B", "DOS names cannot hold the character +"},
      {"C:\\A\x1b[2J", "DOS names cannot hold a control byte"},
      {"..", "\"..\" goes above the root of the drive"},
      {"/srv/.bbs\\MWORK", "the name .bbs begins with a dot"},
      {"C:\\a.b.c", "the name a.b.c holds two dots"},
      {"E:X", "the drive E: is not mapped (KELPAIR_DRIVE_E is not set)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(completeDosPath(c.path, drives, DosCurrent{}).why, c.why) << c.path;
  }

  DosCurrent deep{.drive = 'C', .directory = "", .hostDirectory = "/deep"};
  for (int level = 0; level < 13; ++level)
    deep.directory += std::string(level > 0 ? "\\" : "") + "LONGNAME";
  FaultSeam seam;
  OpenPath open = resolveOpenPath(seam, "TWINREP.LST", drives, deep);
  EXPECT_EQ(open.failure, 64);
  EXPECT_EQ(open.dosPath, "");
  EXPECT_EQ(open.hostPath, "/deep/TWINREP.LST");
  EXPECT_EQ(open.why, "its DOS form would be 131 bytes, more than the 129 a DOS path holds");
}

}  // namespace
