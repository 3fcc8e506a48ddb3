/*
 * Gives fuzz targets a throwaway working directory, file helpers that resolve names against the
 * current directory, and a fresh run state. enterScratchDirectory has to run before the helpers,
 * or they touch whatever directory the process started in. A failed check aborts, and abort skips
 * atexit handlers, so the directory then stays on disk.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "run/entry.h"

namespace {

void removeScratchDirectory() {
  std::error_code ignored;
  std::filesystem::path here = std::filesystem::current_path(ignored);
  // remove_all deletes everything below, so it needs this prefix on the current directory's name;
  // a failed lookup gives an empty path, which does not match.
  if (here.filename().string().starts_with("kelpair-fuzz-")) {
    std::filesystem::current_path(here.parent_path(), ignored);
    std::filesystem::remove_all(here, ignored);
  }
}

}  // namespace

void enterScratchDirectory() {
  // mkdtemp fills in the X's in place, hence a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "kelpair-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  std::atexit(removeScratchDirectory);
}

std::unique_ptr<RunState> scratchRunState() {
  auto state = std::make_unique<RunState>();
  // As the household view starts: nothing held, nothing made.
  startMachine(state->io.machine, nullptr, WorkHold::NotHeld);
  return state;
}

void writeScratchFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fuzzCheckFailed("cannot write a scratch file");
}

std::string readScratchFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void removeScratchFile(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

void fuzzCheckFailed(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
