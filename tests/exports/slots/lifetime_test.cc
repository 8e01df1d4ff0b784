// Loading, using and unloading the library many times, with buffers and a result text still
// held at unload, must leak nothing; the leak checkers of the test run (valgrind, the
// sanitizer build) see any block left behind.
#include <gtest/gtest.h>

#include <string>

#include "support/host.h"

namespace bufkit_test {
namespace {

TEST(LifetimeTest, ReloadingWithBuffersInUseStartsFreshEachTime) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    reload_host();
    EXPECT_EQ("00000000000000000000000000000000", std::string(host.md5_result()));
    for (int i = 1; i <= 100; ++i) {
      ASSERT_EQ(i, host.buffer_create());
      host.buffer_setlength(i, 1000.0 * i);
      host.buffer_write_string(i, "kept until unload");
    }
    host.buffer_read_hex(1, 10);  // leaves a result text held at unload
    host.md5_begin();
    host.md5_readbuffer(50);
  }
  reload_host();
  EXPECT_EQ(1, host.buffer_create());
  EXPECT_EQ(1, host.buffer_destroy(1));
}

}  // namespace
}  // namespace bufkit_test
