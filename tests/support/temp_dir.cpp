/*
 * Builds scratch directories for tests and reads, writes and inspects the files in them, over
 * POSIX calls and std::filesystem. A TempDir picks its parent, creates a unique directory there
 * and removes the tree when destroyed; the free functions take plain paths and share no state.
 * Creating functions set modes with an explicit chmod or fchmod, because the umask trims the mode
 * given at creation. Failed reads, writes and mode changes throw std::runtime_error.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

void setMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path);
}

// Whether every directory from `directory` up to / lets other users through.
bool searchableByAll(const fs::path& directory) {
  // The root is its own parent, so it is checked like the others before the loop ends. A directory
  // that cannot be examined counts as closed.
  for (fs::path at = fs::absolute(directory);; at = at.parent_path()) {
    struct stat info;
    if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.parent_path()) return true;
  }
}

}  // namespace

TempDir::TempDir(Reach reach) {
  fs::path parent = fs::temp_directory_path();
  // A TMPDIR inside a private directory would hide the tree from the user a test drops to.
  if (reach == Reach::AllUsers && !searchableByAll(parent)) parent = "/tmp";
  if (reach == Reach::AllUsers && !searchableByAll(parent)) {
    throw std::runtime_error("no temporary directory that every user can reach");
  }
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
  std::string pattern = (parent / "kelpair-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
  setMode(path, reach == Reach::AllUsers ? 0755 : 0700);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The permissions are added before the iterator advances, since advancing is what opens this
    // directory to descend into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}

std::string readFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  // Whole blocks at a time: the fault sweep reads megabytes for every run it checks.
  std::string bytes;
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      if (got < 0) throw std::runtime_error("cannot read " + path);
      return bytes;
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

void writeFileBytes(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  struct stat info;
  // The mode is the test's, not the umask's; a device or FIFO written to keeps its own.
  bool done = ::fstat(fd, &info) == 0 && (!S_ISREG(info.st_mode) || ::fchmod(fd, mode) == 0);
  for (std::size_t put = 0; done && put < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes; the loop resumes at put. A result of zero counts as
    // failure, so it cannot loop forever.
    done = n > 0;
    if (done) put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) done = false;
  if (!done) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
  return fs::exists(path);
}

long long fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

void makeDirectories(const std::string& path) {
  fs::path missing = fs::absolute(path);
  std::vector<fs::path> made;
  // Missing levels are noted before creation, when they can still be told from existing ones,
  // whose modes stay untouched. With only /tmp/a present, /tmp/a/b/c notes c, then b.
  for (; !missing.empty() && !fs::exists(missing); missing = missing.parent_path()) {
    made.push_back(missing);
    if (missing == missing.parent_path()) break;
  }
  fs::create_directories(path);
  for (const fs::path& directory : made)
    setMode(directory.string(), 0755);
}

std::string copyProgram(const std::string& program, const std::string& directory) {
  std::string copy = directory + "/" + fs::path(program).filename().string();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  setMode(copy, 0755);
  return copy;
}

std::string userFileWithPhones(const std::vector<std::string>& fields) {
  std::string file;
  for (const auto& field : fields) {
    std::string record(256, 'x');
    std::string phone = field.substr(0, 13);
    phone.resize(13, ' ');
    // Thirteen bytes replace thirteen, so the record stays 256 long: "555-0100" fills offsets 78
    // to 85 and spaces fill 86 to 90. Longer fields are cut.
    record.replace(78, 13, phone);
    file += record;
  }
  return file;
}

std::string kindOf(const std::string& path) {
  struct stat info;
  // Any lstat failure reads as "missing", while a dangling link is still a "link".
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISDIR(info.st_mode)) return "directory";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISSOCK(info.st_mode)) return "socket";
  return S_ISREG(info.st_mode) ? "file" : "other";
}
