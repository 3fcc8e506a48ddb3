// The file-system calls alone that a whole run over a user file makes, timed with nothing
// else: the user file read in blocks, both lists written 64 KiB at a time and read back, the
// report opened and checked at its end once, then written once for every pair, the lists
// deleted. No text is formatted or parsed. What a run costs above this is its own work.
//   host_floor <user-file> <scratch-directory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int64_t kRecordSize = 256;
constexpr std::int64_t kPhoneOffset = 78;
constexpr std::int64_t kPhoneField = 13;
constexpr std::int64_t kRecordsPerRead = 256;
constexpr std::size_t kListBuffer = 64 * 1024;
constexpr std::size_t kReadAhead = 64 * 1024;

struct Workload {
  std::int64_t records = 0;
  std::int64_t listBytes = 0;
  std::int64_t pairs = 0;
};

std::size_t digitCount(std::int64_t value) {
  return std::to_string(value).size();
}

// What the run will write, from the telephone fields: one pass, not timed.
Workload measure(int fd) {
  Workload work;
  struct stat info {};
  ::fstat(fd, &info);
  work.records = info.st_size / kRecordSize;
  std::unordered_map<std::string, std::int64_t> seen;
  char field[kPhoneField];
  for (std::int64_t k = 0; k < work.records; ++k) {
    ssize_t got = ::pread(fd, field, sizeof field, k * kRecordSize + kPhoneOffset);
    std::size_t start = 0;
    while (start < static_cast<std::size_t>(std::max<ssize_t>(got, 0)) && field[start] == ' ')
      ++start;
    std::string phone(field + start, std::min<std::size_t>(std::max<ssize_t>(got, 0) - start, 12));
    // Phone, spaces to the zone at 14, the comma, the number item, CR LF.
    work.listBytes += 14 + 1 + 1 + static_cast<std::int64_t>(digitCount(k + 1)) + 1 + 2;
    work.pairs += seen[phone]++;
  }
  return work;
}

void writeList(int fd, std::int64_t& position, const char* bytes, std::size_t count) {
  if (::pwrite(fd, bytes, count, position) != static_cast<ssize_t>(count)) std::perror("pwrite");
  position += static_cast<std::int64_t>(count);
}

void readWhole(const std::string& path, std::vector<char>& buffer) {
  int fd = ::open(path.c_str(), O_RDONLY);
  std::int64_t position = 0;
  for (ssize_t got; (got = ::pread(fd, buffer.data(), kReadAhead, position)) > 0;)
    position += got;
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_floor <user-file> <scratch-directory>\n");
    return 2;
  }
  const std::string scratch = argv[2];
  const std::string lists[2] = {scratch + "/NUMLIST.LST", scratch + "/PAIRSCAN.LST"};
  const std::string report = scratch + "/TWINREP.LST";
  int users = ::open(argv[1], O_RDWR);
  if (users < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const Workload work = measure(users);
  ::close(users);
  ::unlink(report.c_str());

  std::vector<char> buffer(kReadAhead, ' ');
  const auto start = std::chrono::steady_clock::now();

  users = ::open(argv[1], O_RDWR);
  struct stat info {};
  ::fstat(users, &info);
  int listFds[2];
  std::int64_t listPositions[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    listFds[i] = ::open(lists[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ::fstat(listFds[i], &info);
  }
  std::int64_t written = 0;
  for (std::int64_t first = 0; first < work.records; first += kRecordsPerRead) {
    const std::int64_t count = std::min(kRecordsPerRead, work.records - first);
    ::pread(users, buffer.data(), static_cast<std::size_t>((count - 1) * kRecordSize + kPhoneField),
            first * kRecordSize + kPhoneOffset);
    const std::int64_t due = work.listBytes * (first + count) / work.records;
    for (; written + static_cast<std::int64_t>(kListBuffer) <= due; written += kListBuffer) {
      for (int i = 0; i < 2; ++i)
        writeList(listFds[i], listPositions[i], buffer.data(), kListBuffer);
    }
  }
  for (int i = 0; i < 2; ++i) {
    writeList(listFds[i], listPositions[i], buffer.data(),
              static_cast<std::size_t>(work.listBytes - written));
    ::close(listFds[i]);
  }
  ::close(users);

  readWhole(lists[1], buffer);
  readWhole(lists[0], buffer);
  const char block[98] = {};
  const auto reportStart = std::chrono::steady_clock::now();
  std::int64_t reportLength = 0;
  int reportFd = -1;
  for (std::int64_t pair = 0; pair < work.pairs; ++pair) {
    if (pair == 0) {
      reportFd = ::open(report.c_str(), O_RDWR | O_CREAT, 0666);
      ::fstat(reportFd, &info);
    }
    if (::pwrite(reportFd, block, sizeof block, reportLength) != sizeof block) {
      std::perror("pwrite");
    }
    reportLength += sizeof block;
  }
  if (reportFd >= 0) ::close(reportFd);
  const double reportSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - reportStart).count();
  for (const std::string& list : lists)
    ::unlink(list.c_str());

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::unlink(report.c_str());
  std::printf(
      "%lld records, %lld pairs: host calls alone %.3f s, of which the report's "
      "writes %.3f s (%.2f us a block)\n",
      static_cast<long long>(work.records), static_cast<long long>(work.pairs), seconds,
      reportSeconds, work.pairs > 0 ? reportSeconds * 1e6 / static_cast<double>(work.pairs) : 0.0);
  return 0;
}
