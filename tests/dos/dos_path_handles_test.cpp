// Looking up a path when no file handle is left: the directory listing fails, and the
// failure must be the one of the open that needs the path, not of the look-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "support/failure_values.h"
#include "support/temp_dir.h"

namespace {

class ResolveWithoutHandles : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string entry = "KELPAIR_DRIVE_D=" + dir.path;
    std::vector<char*> environment{entry.data(), nullptr};
    drives = driveMapFromEnvironment(environment.data());
    makeDirectories(dir / "tribbs/mwork");
  }
  // The first host operation looks up the exact name, the second lists the directory.
  ResolvedPath resolveWithListingFailing(const std::string& path) {
    CompletedPath completed = completeDosPath(path, drives, current);
    FaultSeam seam{.failAt = 2, .error = GetParam()};
    return resolveDosPath(seam, completed.path, drives, current, PathTarget::File,
                          completed.typedNames);
  }

  TempDir dir;
  DriveMap drives;
  DosCurrent current{.drive = 'C', .directory = "ELSEWHERE", .hostDirectory = "/nonexistent"};
};

TEST_P(ResolveWithoutHandles, LastPartIsTakenAsNotFoundForTheOpenToReport) {
  ResolvedPath resolved = resolveWithListingFailing("D:\\NEWFILE.LST");
  EXPECT_EQ(resolved.failure, 0);
  EXPECT_FALSE(resolved.exists);
  EXPECT_EQ(resolved.hostPath, dir / "NEWFILE.LST");
}

TEST_P(ResolveWithoutHandles, DirectoryPartStillFails) {
  EXPECT_EQ(resolveWithListingFailing("D:\\TRIBBS\\MWORK").failure, 75);
}

INSTANTIATE_TEST_SUITE_P(Errors, ResolveWithoutHandles, testing::Values(EMFILE, ENFILE),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == EMFILE ? "EMFILE" : "ENFILE");
                         });

}  // namespace
