// Allocations that really fail: each case runs in a child process whose address space is
// capped a little above what it already uses, so the library's large requests are refused
// by the system itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/host.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bufkit_test {
namespace {

#if !defined(_WIN32)

constexpr double kMiB = 1024.0 * 1024.0;

// Lets this process's address space grow by only 64 MiB more; exits with status 3 if the
// system refuses the cap.
void CapAddressSpace() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
}

// Whether a capped child is really refused a block beyond its cap. A system may accept the
// cap and not enforce it: qemu-user keeps the guest's limit to itself, since the emulator
// lives in the same address space.
bool CapIsEnforced() {
  static const bool enforced = [] {
    const pid_t child = fork();
    if (child == -1) return false;
    if (child == 0) {
      CapAddressSpace();
      static void* volatile probe;  // kept, so the request is really made
      probe = std::malloc(std::size_t{128} << 20);
      _exit(probe == nullptr ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return enforced;
}

// Runs `body` in a child whose address space may grow by only 64 MiB more, and expects the
// child's checks to pass.
template <typename Body>
void WithCappedAddressSpace(Body body) {
  if (UnderValgrind() || UnderAddressSanitizer()) {
    GTEST_SKIP() << "the checker's own address space does not fit under a cap";
  }
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    CapAddressSpace();
    body();
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

class OutOfMemoryTest : public testing::Test {
 protected:
  // A large source, allocated before the cap: copying it needs a 256 MiB block.
  void SetUp() override {
    if (UnderValgrind() || UnderAddressSanitizer()) GTEST_SKIP() << "no address-space cap here";
    if (!CapIsEnforced()) GTEST_SKIP() << "an address-space cap is accepted but not enforced here";
    ASSERT_EQ(1, host.buffer_setlength(large_, 200 * kMiB));
  }
  ScopedBuffer large_;
};

TEST_F(OutOfMemoryTest, FailedGrowthSetsErrorTwoAndKeepsTheContent) {
  WithCappedAddressSpace([&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "abc");
    host.buffer_setpos(id, 1);
    EXPECT_EQ(1, host.buffer_write_buffer(id, large_));
    EXPECT_EQ((BufferState{1, 3, 2}), StateOf(id));
    EXPECT_EQ("abc", Contents(id));
    EXPECT_EQ(1, host.buffer_write_int8(id, 7));  // refused: the code is sticky
    EXPECT_EQ("abc", Contents(id));
    host.buffer_clearerror(id);
    EXPECT_EQ(1, host.buffer_write_int8(id, 'X'));  // small growth still works
    EXPECT_EQ("aXc", Contents(id));
  });
}

TEST_F(OutOfMemoryTest, EmptyBufferThatFailsToGrowIsLeftWithoutStorage) {
  WithCappedAddressSpace([&] {
    ScopedBuffer id;
    host.buffer_setlength(id, 0);  // a 64-byte block, released before the larger one is sought
    EXPECT_EQ(1, host.buffer_write_buffer(id, large_));
    EXPECT_EQ((BufferState{0, 0, 2}), StateOf(id));
    EXPECT_EQ(host.buffer_tostring(0), host.buffer_tostring(id));  // no block: the static ""
  });
}

TEST_F(OutOfMemoryTest, SetlengthAnswersZeroAndLeavesTheBufferUntouched) {
  WithCappedAddressSpace([&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "abc");
    EXPECT_EQ(0, host.buffer_setlength(id, 100 * kMiB));
    EXPECT_EQ((BufferState{3, 3, 0}), StateOf(id));
    EXPECT_EQ("abc", Contents(id));
  });
}

TEST_F(OutOfMemoryTest, ResultTextThatCannotBeSizedGivesTheEmptyText) {
  WithCappedAddressSpace([&] {
    host.buffer_setpos(large_, 0);
    EXPECT_EQ(host.buffer_tostring(0), host.buffer_read_hex(large_, 100 * kMiB));
    EXPECT_EQ(host.buffer_tostring(0), host.buffer_read_data(large_, 150 * kMiB));
    EXPECT_EQ((BufferState{0, 200 * kMiB, 0}), StateOf(large_));
    EXPECT_EQ(32u, std::string(host.md5_result()).size());  // small results still work
  });
}

TEST_F(OutOfMemoryTest, FileTooLargeForMemoryFailsToLoad) {
  ScratchDir dir;
  const std::string path = dir.path("sparse");
  WriteFile(path, "");
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(100 * kMiB)));
  WithCappedAddressSpace([&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "old");
    EXPECT_EQ(0, host.buffer_readfromfile(id, path.c_str()));
    EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  });
}

#else

TEST(OutOfMemoryTest, NeedsAnAddressSpaceCap) {
  GTEST_SKIP() << "Windows has no fork and no address-space cap; the failing-heap fault "
                  "tests refuse the same allocations there";
}

#endif

}  // namespace
}  // namespace bufkit_test
