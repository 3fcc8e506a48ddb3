#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes);
bool fileExists(const std::string& path);
void makeDirectories(const std::string& path);

// A user file of 256-byte records whose telephone fields (13 bytes at offset 78) are
// the given fields, each padded with spaces to 13 bytes.
std::string userFileWithPhones(const std::vector<std::string>& fields);
