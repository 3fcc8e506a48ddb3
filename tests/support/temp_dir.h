#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Who may reach a scratch directory: its owner alone, or also the other users a test
// drops to (0755, under a parent every user can search).
enum class Reach { Owner, AllUsers };

// A fresh directory under the system's temporary directory, removed with everything in it.
struct TempDir {
  std::string path;
  explicit TempDir(Reach reach = Reach::Owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

// Files and directories a test makes get these modes whatever the umask: 0644 and 0755.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644);
bool fileExists(const std::string& path);
// The file's size in bytes, -1 when it is not there.
long long fileSize(const std::string& path);
// What stands at a path, a link not followed: "missing", "link", "directory", "fifo",
// "socket", "file" or "other".
std::string kindOf(const std::string& path);
void makeDirectories(const std::string& path);

// A copy of the executable `program` in `directory`, mode 0755, for a child that drops
// root: the build tree may lie where another user can neither reach nor run it.
std::string copyProgram(const std::string& program, const std::string& directory);

// A user file of 256-byte records whose telephone fields (13 bytes at offset 78) are
// the given fields, each padded with spaces to 13 bytes.
std::string userFileWithPhones(const std::vector<std::string>& fields);
