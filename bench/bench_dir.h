/*
 * Makes a uniquely named directory under the system temporary path and enters it, so relative file
 * names land there; destruction returns to the saved directory first, then deletes the tree and
 * ignores any error in doing so.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A scratch directory for one benchmark, made the working directory while it lives.
struct BenchDir {
  std::string path;
  std::filesystem::path saved = std::filesystem::current_path();
  BenchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelpair-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern afterwards holds the real
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~BenchDir() {
    std::filesystem::current_path(saved);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
};
