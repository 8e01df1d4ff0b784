// The process's own descriptors: a path that names one (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, /proc/<own id>/fd/N) is used through the descriptor as it stands, at its
// offset, never cut, renamed or replaced, for saves, loads and digests alike.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/host.h"

namespace bufkit_test {
namespace {

namespace fs = std::filesystem;

bool WriteText(int descriptor, const std::string& text) {
  return write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Runs `body` in a child whose descriptor `number` is a copy of `descriptor`; answers
// whether it exited with true.
bool InChildWith(int number, int descriptor, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(dup2(descriptor, number) == number && body() ? 0 : 1);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ProcessFd(int number) {
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(number);
}

// The descriptor's name through the folder of the process's main thread, whose id is the
// process's.
std::string TaskFd(pid_t process, int number) {
  return "/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/fd/" +
         std::to_string(number);
}

// Each name of the standard output, saved between two lines the host writes itself.
bool SaveBetweenLines(const std::string& link) {
  const std::string names[] = {
      "/dev/stdout",       "/dev/fd/1", "/proc/self/fd/1", "/proc/thread-self/fd/1", ProcessFd(1),
      TaskFd(getpid(), 1), link};
  for (const std::string& name : names) {
    ScopedBuffer id;
    host.buffer_write_data(id, ("saved as " + name + "\n").c_str());
    if (!WriteText(1, "before\n") || host.buffer_writetofile(id, name.c_str()) != 1 ||
        !WriteText(1, "after\n")) {
      return false;
    }
  }
  return true;
}

std::string ExpectedLines(pid_t child, const std::string& link) {
  std::string text;
  for (const std::string& name :
       {std::string("/dev/stdout"), std::string("/dev/fd/1"), std::string("/proc/self/fd/1"),
        std::string("/proc/thread-self/fd/1"), "/proc/" + std::to_string(child) + "/fd/1",
        TaskFd(child, 1), link}) {
    text += "before\nsaved as " + name + "\nafter\n";
  }
  return text;
}

TEST(FileDescriptorsTest, StandardOutputRedirectedToAFile) {
  ScratchDir dir;
  const std::string out = dir.path("out.txt"), link = dir.path("to-stdout");
  fs::create_symlink("/dev/stdout", link);
  WriteFile(out, "kept from before the host started\n");
  const int descriptor = open(out.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(descriptor, 0);
  const pid_t child = fork();
  if (child == 0) _exit(dup2(descriptor, 1) == 1 && SaveBetweenLines(link) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  close(descriptor);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ("kept from before the host started\n" + ExpectedLines(child, link), ReadFile(out));
  EXPECT_EQ((std::set<std::string>{"out.txt", "to-stdout"}), [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.root()))
      names.insert(e.path().filename().string());
    return names;
  }());
}

TEST(FileDescriptorsTest, StandardOutputIntoAPipe) {
  ScratchDir dir;
  const std::string link = dir.path("to-stdout");
  fs::create_symlink("/dev/stdout", link);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    _exit(dup2(ends[1], 1) == 1 && SaveBetweenLines(link) ? 0 : 1);
  }
  close(ends[1]);
  std::string received;
  char chunk[4096];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ExpectedLines(child, link), received);
}

// An unlinked file has no name to replace: the bytes go where its descriptor stands, and no
// file named after the link's text ("scratch (deleted)") appears.
TEST(FileDescriptorsTest, UnlinkedFileThroughItsDescriptor) {
  ScratchDir dir;
  const std::string path = dir.path("scratch");
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_TRUE(WriteText(descriptor, "head,"));
  ScopedBuffer id;
  host.buffer_write_data(id, "saved");
  EXPECT_EQ(1,
            host.buffer_writetofile(id, ("/proc/self/fd/" + std::to_string(descriptor)).c_str()));
  EXPECT_TRUE(WriteText(descriptor, ",tail"));
  char got[32] = {};
  EXPECT_EQ(15, pread(descriptor, got, sizeof got, 0));
  EXPECT_STREQ("head,saved,tail", got);
  close(descriptor);
  EXPECT_TRUE(fs::is_empty(dir.root()));
}

std::string DigestOfFile(const std::string& path, double* answer) {
  host.md5_begin();
  *answer = host.md5_readfile(path.c_str());
  host.md5_end();
  return host.md5_result();
}

std::string DigestOfText(const std::string& text) {
  host.md5_begin();
  host.md5_readstring(text.c_str());
  host.md5_end();
  return host.md5_result();
}

// Loads and digests start where the host's descriptor stands and move it to the end.
TEST(FileDescriptorsTest, LoadsAndDigestsReadFromTheOffset) {
  ScratchDir dir;
  WriteFile(dir.path("f"), "0123456789");
  const int descriptor = open(dir.path("f").c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  char skipped[4];
  ASSERT_EQ(4, read(descriptor, skipped, sizeof skipped));
  const std::string name = "/dev/fd/" + std::to_string(descriptor);
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_readfromfile(id, name.c_str()));
  EXPECT_EQ("456789", Contents(id));
  EXPECT_EQ(10, lseek(descriptor, 0, SEEK_CUR));
  ASSERT_EQ(6, lseek(descriptor, 6, SEEK_SET));
  double answer = -1;
  EXPECT_EQ(DigestOfText("6789"), DigestOfFile(ProcessFd(descriptor), &answer));
  EXPECT_EQ(1, answer);
  // Read-only: a save through it answers 0 and changes nothing.
  EXPECT_EQ(0, host.buffer_writetofile(id, name.c_str()));
  EXPECT_EQ("0123456789", ReadFile(dir.path("f")));
  close(descriptor);
  // A descriptor that is not open names nothing.
  EXPECT_EQ(0, host.buffer_readfromfile(id, name.c_str()));
  EXPECT_EQ(0, host.buffer_writetofile(id, name.c_str()));
}

// A pipe on the standard input streams into a digest, and does not load (a pipe tells no
// size); the load consumes nothing.
TEST(FileDescriptorsTest, StandardInputFromAPipe) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  ASSERT_TRUE(WriteText(ends[1], "piped text"));
  close(ends[1]);
  EXPECT_TRUE(InChildWith(0, ends[0], [] {
    ScopedBuffer id;
    double answer = -1;
    return host.buffer_readfromfile(id, "/dev/stdin") == 0 &&
           DigestOfFile("/dev/stdin", &answer) == DigestOfText("piped text") && answer == 1;
  }));
  close(ends[0]);
}

}  // namespace
}  // namespace bufkit_test

#else

TEST(FileDescriptorsTest, ProcessDescriptors) {
  GTEST_SKIP() << "Windows names no descriptor by a path (/dev/stdout, /dev/fd/N, /proc/self/fd/N)";
}

#endif
