#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace bufkit_test {
namespace {

std::string EveryByteTwice() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

TEST(FileExportsTest, BinaryRoundTripKeepsEveryByte) {
  ScratchDir dir;
  const std::string bytes = EveryByteTwice();
  ScopedBuffer id;
  Append(id, bytes);
  host.buffer_read_uint8(id);  // position and error code play no part in saving
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("a.bin").c_str()));
  EXPECT_EQ(bytes, ReadFile(dir.path("a.bin")));

  ScopedBuffer loaded;
  host.buffer_write_data(loaded, "old content");
  EXPECT_EQ(1, host.buffer_readfromfile(loaded, dir.path("a.bin").c_str()));
  EXPECT_EQ(bytes, Contents(loaded));
  EXPECT_EQ((BufferState{0, 512, 0}), StateOf(loaded));
  EXPECT_EQ(1, host.buffer_writetofile(loaded, dir.path("b.bin").c_str()));
  EXPECT_EQ(bytes, ReadFile(dir.path("b.bin")));
}

TEST(FileExportsTest, SavingReplacesAnExistingFile) {
  ScratchDir dir;
  WriteFile(dir.path("f"), "a much longer old content");
  ScopedBuffer id;
  host.buffer_write_data(id, "new");
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("f").c_str()));
  EXPECT_EQ("new", ReadFile(dir.path("f")));
}

TEST(FileExportsTest, EmptyFilesLoadAndSave) {
  ScratchDir dir;
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("empty").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir.path("empty")));
  EXPECT_EQ("", ReadFile(dir.path("empty")));
  host.buffer_write_data(id, "x");
  host.buffer_read_uint8(id);
  EXPECT_EQ(1, host.buffer_readfromfile(id, dir.path("empty").c_str()));
  EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  EXPECT_NE(host.buffer_tostring(99), host.buffer_tostring(id));  // it has a block now
  EXPECT_STREQ("", host.buffer_tostring(id));
}

// A load that fails leaves the buffer empty, whatever it held and whatever went wrong.
TEST(FileExportsTest, FailedLoadsLeaveTheBufferEmpty) {
  ScratchDir dir;
  std::vector<std::string> paths = {dir.path("missing"), dir.root(), ""};
#if !defined(_WIN32)
  paths.push_back("/dev/shm");           // a directory on tmpfs, where seeking reports size 0
  paths.push_back("/proc/self/status");  // claims size 0 but has content
  paths.push_back("/dev/zero");          // claims size 0 and never ends
  paths.push_back("/dev/null");          // a character device: no size to tell, though empty
  // Claims a page but holds a few bytes: as a file truncated between the size and the read.
  if (std::filesystem::exists("/sys/devices/system/cpu/online")) {
    paths.push_back("/sys/devices/system/cpu/online");
  }
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ScopedBuffer id;
    host.buffer_write_data(id, "precious");
    host.buffer_read_uint8(id);
    EXPECT_EQ(0, host.buffer_readfromfile(id, path.c_str()));
    EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
    EXPECT_EQ("", Contents(id));
  }
}

TEST(FileExportsTest, FailedSavesAnswerZero) {
  ScratchDir dir;
  ScopedBuffer id;
  host.buffer_write_data(id, "content");
  EXPECT_EQ(0, host.buffer_writetofile(id, dir.path("no/such/dir/f").c_str()));
  EXPECT_EQ(0, host.buffer_writetofile(id, dir.root().c_str()));
#if !defined(_WIN32)
  // A full device takes the bytes into the stream and refuses them at the flush.
  EXPECT_EQ(0, host.buffer_writetofile(id, "/dev/full"));
#endif
  EXPECT_EQ("content", Contents(id));
}

#if !defined(_WIN32)
// Sparse files take no disk space; a size of 2^31 or more is refused before any allocation,
// and a size past 2^32 is never mistaken for its low 32 bits.
TEST(FileExportsTest, FilesOfTwoGibibytesOrMoreAreRefused) {
  ScratchDir dir;
  for (long long size : {2147483648LL, 4294967306LL}) {
    SCOPED_TRACE(size);
    const std::string path = dir.path("sparse");
    WriteFile(path, "");
    ASSERT_EQ(0, truncate(path.c_str(), size));
    ScopedBuffer id;
    host.buffer_write_data(id, "x");
    EXPECT_EQ(0, host.buffer_readfromfile(id, path.c_str()));
    EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  }
}

// The largest file a buffer can hold: 2^31 - 1 bytes. A 64-bit host loads it whole; a
// 32-bit one may not find a 2 GiB block, and then gets 0 and an empty buffer.
TEST(FileExportsTest, LargestHoldableFileLoadsWholeOrNotAtAll) {
  if (UnderValgrind() || UnderAddressSanitizer()) GTEST_SKIP() << "needs 2 GiB of real memory";
  ScratchDir dir;
  const std::string path = dir.path("sparse");
  WriteFile(path, "");
  ASSERT_EQ(0, truncate(path.c_str(), 2147483647));
  ScopedBuffer id;
  const double loaded = host.buffer_readfromfile(id, path.c_str());
  if (sizeof(void*) == 8) EXPECT_EQ(1, loaded);
  if (loaded == 1) {
    EXPECT_EQ((BufferState{0, 2147483647, 0}), StateOf(id));
    host.buffer_setpos(id, 2147483647 - 8);
    EXPECT_EQ(0, host.buffer_read_uint64(id));
  } else {
    EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  }
}
#endif

// A load into a buffer that already has a block, larger, smaller or of the file's own
// size, ends exactly as one into a new buffer: the file's bytes and nothing of the old
// content, a terminator right after them, position 0 and error code 0.
TEST(FileExportsTest, LoadsReplaceWhateverTheBlockHeld) {
  struct Case {
    std::size_t held, file;
  };
  const Case cases[] = {{0, 0},      {3000, 2500}, {2500, 3000}, {3000, 100},
                        {100, 3000}, {5000, 5000}, {70, 63}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " bytes held, a file of " << c.file);
    std::string bytes(c.file, 'f');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    WriteFile(dir.path("f"), bytes);
    ScopedBuffer id;
    Append(id, std::string(c.held, 'h'));
    host.buffer_setpos(id, static_cast<double>(c.held / 2));
    host.buffer_read_data(id, 1e6);  // too long: the error code is set
    EXPECT_EQ(1, host.buffer_readfromfile(id, dir.path("f").c_str()));
    EXPECT_EQ((BufferState{0, static_cast<double>(c.file), 0}), StateOf(id));
    EXPECT_EQ(bytes, Contents(id));
    EXPECT_EQ(bytes, host.buffer_tostring(id));  // the terminator right after the content
    EXPECT_EQ(1, host.buffer_readfromfile(id, dir.path("f").c_str()));  // and once more
    EXPECT_EQ(bytes, host.buffer_tostring(id));
  }
}

TEST(FileExportsTest, PathMayLieInTheBufferBeingLoaded) {
  ScratchDir dir;
  const std::string path = dir.path("self");
  WriteFile(path, "loaded over its own path");
  ScopedBuffer id;
  host.buffer_write_string(id, path.c_str());
  EXPECT_EQ(1, host.buffer_readfromfile(id, host.buffer_tostring(id)));
  EXPECT_EQ("loaded over its own path", Contents(id));
}

TEST(FileExportsTest, PathsWithSpacesAndNonAsciiBytes) {
  ScratchDir dir;
  const std::string path = dir.path("a name with spaces \xc3\xa9\xe2\x82\xac.bin");
  ScopedBuffer id;
  host.buffer_write_data(id, "ok");
  EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
  EXPECT_EQ(1, host.buffer_readfromfile(id, path.c_str()));
  EXPECT_EQ("ok", Contents(id));
}

}  // namespace
}  // namespace bufkit_test
