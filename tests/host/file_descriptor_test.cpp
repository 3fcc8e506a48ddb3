#include "host/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

static_assert(!std::is_copy_constructible_v<FileDescriptor>);
static_assert(!std::is_copy_assignable_v<FileDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<FileDescriptor>);

// One owner at a time, and the last one closes: moves hand the number on, a moved-to holder
// closes what it held before, and release hands the closing to the caller.
TEST(FileDescriptor, OneOwnerClosesItOnce) {
  const int first = openNull();
  ASSERT_GE(first, 0);
  {
    FileDescriptor held(first);
    EXPECT_TRUE(held);
    FileDescriptor moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), first);
    EXPECT_TRUE(isOpen(first));
  }
  EXPECT_FALSE(isOpen(first));

  const int a = openNull();
  const int b = openNull();
  FileDescriptor holderA(a);
  FileDescriptor holderB(b);
  holderA = std::move(holderB);
  EXPECT_FALSE(isOpen(a));
  EXPECT_EQ(holderA.get(), b);
  EXPECT_TRUE(isOpen(b));

  const int released = holderA.release();
  EXPECT_EQ(released, b);
  EXPECT_FALSE(holderA);
  holderA.reset();
  EXPECT_TRUE(isOpen(b));
  ::close(b);
}

}  // namespace
