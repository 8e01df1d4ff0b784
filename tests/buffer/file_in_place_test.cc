// Files a save must not replace, because a new file would not be the file the user saved:
// they are rewritten in place, behind a backup copy that is gone once the save is done.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/host.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>  // FS_IOC_GETFLAGS, FS_APPEND_FL
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#endif

namespace bufkit_test {
namespace {

namespace fs = std::filesystem;

// A backup copy left in the system's temporary folder for a target of this name.
bool BackupLeftInTemporaryFolder(const std::string& name) {
  const std::string prefix = "." + name + ".bufkit-";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Both names keep naming one file, which holds the new content, longer or shorter.
TEST(FileInPlaceTest, HardLinksShareTheNewContent) {
  ScratchDir dir;
  WriteFile(dir.path("f"), "the old content");
  std::error_code linked;
  fs::create_hard_link(dir.path("f"), dir.path("g"), linked);
  if (linked) GTEST_SKIP() << "no hard links here: " << linked.message();
  for (const char* content : {"new", "a new content longer than the old one", ""}) {
    SCOPED_TRACE(content);
    ScopedBuffer id;
    host.buffer_write_data(id, content);
    EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("f").c_str()));
    EXPECT_EQ(content, ReadFile(dir.path("f")));
    EXPECT_EQ(content, ReadFile(dir.path("g")));
#if !defined(_WIN32)
    EXPECT_EQ(2u, fs::hard_link_count(dir.path("f")));  // mingw's library always says 1
#endif
    EXPECT_EQ((std::set<std::string>{"f", "g"}), NamesIn(dir.root()));
  }
}

#if !defined(_WIN32)

// Runs `body` in a child process as the unprivileged user nobody (65534) when the test runs
// as root, or as the test's own user otherwise; answers whether it exited with true.
bool InChild(bool as_nobody, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user's 0666 file in a sticky world-writable folder, as /tmp: the folder forbids
// renaming over it, so it is written in place and stays its owner's.
TEST(FileInPlaceTest, AnotherOwnersFileInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to another owner";
  ScratchDir dir;
  const std::string folder = dir.path("sticky");
  fs::create_directory(folder);
  ASSERT_EQ(0, chmod(dir.root().c_str(), 0755));
  ASSERT_EQ(0, chmod(folder.c_str(), 01777));
  const std::string path = folder + "/shared.txt";
  WriteFile(path, "the owner's old text");
  ASSERT_EQ(0, chown(path.c_str(), 1234, 1234));
  ASSERT_EQ(0, chmod(path.c_str(), 0666));
  EXPECT_TRUE(InChild(true, [&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "written by nobody");
    return host.buffer_writetofile(id, path.c_str()) == 1;
  }));
  EXPECT_EQ("written by nobody", ReadFile(path));
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(1234u, info.st_uid);
  EXPECT_EQ(0666u, info.st_mode & 07777);
  EXPECT_EQ(std::set<std::string>{"shared.txt"}, NamesIn(folder));
}

// A folder the process may not write: the file itself is written, and the backup copy goes
// to the system's temporary folder while the save runs.
TEST(FileInPlaceTest, FolderThatTakesNoNewFile) {
  ScratchDir dir;
  const bool as_nobody = geteuid() == 0;
  const std::string folder = dir.path("closed");
  fs::create_directory(folder);
  const std::string path = folder + "/kept-here.txt";
  WriteFile(path, "old");
  ASSERT_EQ(0, chmod(dir.root().c_str(), 0755));
  if (as_nobody) ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod(folder.c_str(), 0555));
  EXPECT_TRUE(InChild(as_nobody, [&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "new, and longer");
    return host.buffer_writetofile(id, path.c_str()) == 1;
  }));
  EXPECT_EQ("new, and longer", ReadFile(path));
  EXPECT_EQ(std::set<std::string>{"kept-here.txt"}, NamesIn(folder));
  EXPECT_FALSE(BackupLeftInTemporaryFolder("kept-here.txt"));
  chmod(folder.c_str(), 0755);
}

// An append-only folder (chattr +a) takes new names but lets none go: a temporary file there
// could never be renamed or removed. The file is rewritten in place, its copy kept in the
// system's temporary folder, and the folder holds nothing new.
TEST(FileInPlaceTest, AppendOnlyFolder) {
  ScratchDir dir;
  const std::string folder = dir.path("append-only");
  fs::create_directory(folder);
  const std::string path = folder + "/log.txt";
  WriteFile(path, "old");
  const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(handle, 0);
  int attributes = 0;
  if (ioctl(handle, FS_IOC_GETFLAGS, &attributes) != 0 ||
      (attributes |= FS_APPEND_FL, ioctl(handle, FS_IOC_SETFLAGS, &attributes)) != 0) {
    close(handle);
    GTEST_SKIP() << "the folder could not be made append-only (needs root and a file system "
                    "with the attribute): "
                 << std::strerror(errno);
  }
  ScopedBuffer id;
  host.buffer_write_data(id, "new, and longer");
  EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
  attributes &= ~FS_APPEND_FL;
  EXPECT_EQ(0, ioctl(handle, FS_IOC_SETFLAGS, &attributes));
  close(handle);
  EXPECT_EQ("new, and longer", ReadFile(path));
  EXPECT_EQ(std::set<std::string>{"log.txt"}, NamesIn(folder));
  EXPECT_FALSE(BackupLeftInTemporaryFolder("log.txt"));
}

// A single file bind-mounted over another, as containers mount configuration files: the
// rename fails with EBUSY, and the file is written in place instead.
TEST(FileInPlaceTest, BindMountedFile) {
  ScratchDir dir;
  const std::string source = dir.path("source.conf"), mounted = dir.path("mounted.conf");
  WriteFile(source, "old settings");
  WriteFile(mounted, "hidden below the mount");
  if (mount(source.c_str(), mounted.c_str(), "none", MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "a bind mount could not be made (needs root): " << std::strerror(errno);
  }
  ScopedBuffer id;
  host.buffer_write_data(id, "new settings");
  EXPECT_EQ(1, host.buffer_writetofile(id, mounted.c_str()));
  EXPECT_EQ("new settings", ReadFile(mounted));
  EXPECT_EQ("new settings", ReadFile(source));
  EXPECT_EQ(0, umount(mounted.c_str()));
  EXPECT_EQ("hidden below the mount", ReadFile(mounted));
  EXPECT_EQ((std::set<std::string>{"mounted.conf", "source.conf"}), NamesIn(dir.root()));
}

// A file with a second hard link, holding `content`; false where hard links cannot be made.
bool MakeLinkedFile(ScratchDir& dir, const std::string& content) {
  WriteFile(dir.path("f"), content);
  std::error_code linked;
  fs::create_hard_link(dir.path("f"), dir.path("g"), linked);
  return !linked;
}

// The backup copy writes the old content, which may be longer than the new: past
// RLIMIT_FSIZE the system would raise SIGXFSZ and end the host (status 153 from a shell)
// with a partial copy. The save answers 0 first and leaves everything as it was.
TEST(FileInPlaceTest, OldContentPastTheFileSizeLimitFailsWithoutASignal) {
  ScratchDir dir;
  const std::string old_content(2 << 20, 'o');
  if (!MakeLinkedFile(dir, old_content)) GTEST_SKIP() << "no hard links here";
  EXPECT_TRUE(InChild(false, [&] {
    const struct rlimit limit = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    ScopedBuffer id;
    host.buffer_write_data(id, std::string(100, 'n').c_str());
    return host.buffer_writetofile(id, dir.path("f").c_str()) == 0;
  }));
  EXPECT_EQ(old_content, ReadFile(dir.path("f")));
  EXPECT_EQ((std::set<std::string>{"f", "g"}), NamesIn(dir.root()));
}

// The content of a version: `length` bytes of `mark`, so a torn file shows two marks or a
// wrong length.
std::string Version(char mark, std::size_t length) { return std::string(length, mark); }

// Two hosts save one hard-linked file in place at once, many times, while a third loads
// it: the saves take turns under the file's lock, and a load, under a shared lock, sees
// one whole version, never a mix. No backup is left.
TEST(FileInPlaceTest, ConcurrentSavesInPlaceLeaveOneWholeVersion) {
  ScratchDir dir;
  const std::size_t length = 256 << 10;
  if (!MakeLinkedFile(dir, Version('a', length))) GTEST_SKIP() << "no hard links here";
  const int rounds = UnderValgrind() ? 10 : 60;
  const std::string path = dir.path("f");
  pid_t savers[2];
  for (int k = 0; k < 2; ++k) {
    savers[k] = fork();
    if (savers[k] == 0) {
      ScopedBuffer id;
      // The other version is shorter, so a torn save shows as a wrong length too.
      host.buffer_write_data(id, Version(k == 0 ? 'a' : 'b', k == 0 ? length : length / 2).c_str());
      bool saved = true;
      for (int round = 0; round < rounds; ++round) {
        saved = host.buffer_writetofile(id, path.c_str()) == 1 && saved;
      }
      _exit(saved ? 0 : 1);
    }
  }
  int whole = 0, torn = 0;
  for (bool running = true; running;) {
    ScopedBuffer loaded;
    if (host.buffer_readfromfile(loaded, path.c_str()) == 1) {
      const std::string got = Contents(loaded);
      if (got == Version('a', length) || got == Version('b', length / 2)) {
        ++whole;
      } else {
        ++torn;
      }
    }
    running = false;
    for (pid_t saver : savers) running = running || waitpid(saver, nullptr, WNOHANG) == 0;
  }
  for (pid_t saver : savers) waitpid(saver, nullptr, 0);
  EXPECT_EQ(0, torn) << whole << " whole loads";
  const std::string now = ReadFile(path);
  EXPECT_TRUE(now == Version('a', length) || now == Version('b', length / 2)) << now.size();
  EXPECT_EQ(now, ReadFile(dir.path("g")));
  EXPECT_EQ((std::set<std::string>{"f", "g"}), NamesIn(dir.root()));
}

// Another program locks the file and never lets go: a save and a load wait for the lock a
// few seconds, then answer 0, and the host goes on; the file is as it was.
TEST(FileInPlaceTest, LockHeldForeverFailsAfterABoundedWait) {
  ScratchDir dir;
  WriteFile(dir.path("f"), "old");
  const int holder = open(dir.path("f").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_EX));
  EXPECT_TRUE(InChild(false, [&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "new");
    return host.buffer_writetofile(id, dir.path("f").c_str()) == 0 &&
           host.buffer_readfromfile(id, dir.path("f").c_str()) == 0;
  }));
  close(holder);
  EXPECT_EQ("old", ReadFile(dir.path("f")));
  EXPECT_EQ(std::set<std::string>{"f"}, NamesIn(dir.root()));
}

// A large file rewritten in place, killed at random moments: whatever a kill leaves, a file
// under a backup's name holds the old content whole, the target is whole or has such a
// backup beside it, and the next save that succeeds leaves nothing beside the target.
TEST(FileInPlaceTest, KilledAtRandomMomentsLeavesWholeBackups) {
  ScratchDir dir;
  const std::size_t length = 8 << 20;
  const std::string old_content = Version('o', length), new_content = Version('n', length / 2);
  if (!MakeLinkedFile(dir, old_content)) GTEST_SKIP() << "no hard links here";
  const std::regex backup_name(R"(\.f\.bufkit-[0-9a-f]{16}\.bak)");
  const std::regex partial_name(R"(\.f\.bufkit-[0-9a-f]{16}\.tmp)");
  std::mt19937 random(12345);
  const int rounds = UnderValgrind() ? 5 : 40;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    WriteFile(dir.path("f"), old_content);  // the same file: both names see it
    const pid_t child = fork();
    if (child == 0) {
      ScopedBuffer id;
      host.buffer_write_data(id, new_content.c_str());
      host.buffer_writetofile(id, dir.path("f").c_str());
      _exit(0);
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    bool backup_beside = false;
    for (const std::string& name : NamesIn(dir.root())) {
      if (name == "f" || name == "g") continue;
      if (std::regex_match(name, backup_name)) {
        EXPECT_EQ(old_content, ReadFile(dir.path(name))) << name;
        backup_beside = true;
      } else {
        EXPECT_TRUE(std::regex_match(name, partial_name)) << name;
      }
    }
    const std::string now = ReadFile(dir.path("f"));
    EXPECT_TRUE(now == old_content || now == new_content || backup_beside) << now.size();
  }
  ScopedBuffer id;
  host.buffer_write_data(id, "a good save at last");
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("f").c_str()));
  EXPECT_EQ("a good save at last", ReadFile(dir.path("g")));
  EXPECT_EQ((std::set<std::string>{"f", "g"}), NamesIn(dir.root()));
}

// A writable kernel interface takes the bytes as a command: no copy, no truncation.
TEST(FileInPlaceTest, WritableProcFile) {
  EXPECT_TRUE(InChild(false, [] {
    ScopedBuffer id;
    host.buffer_write_data(id, "bufkit-named");
    char name[32] = {};
    std::FILE* comm = host.buffer_writetofile(id, "/proc/self/comm") == 1
                          ? std::fopen("/proc/self/comm", "r")
                          : nullptr;
    const bool read = comm != nullptr && std::fgets(name, sizeof name, comm) != nullptr;
    if (comm != nullptr) std::fclose(comm);
    return read && std::strcmp(name, "bufkit-named\n") == 0;
  }));
}

// The output of a shell command, or "" when it failed.
std::string Output(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  if (!got || status != 0) return "";
  std::string text = line;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A block device: written in place from its start and flushed; it loads whole, being of
// known size. A loop device over a 1 MiB image stands in for a disk.
TEST(FileInPlaceTest, LoopDeviceIsWrittenAndLoads) {
  ScratchDir dir;
  const std::string image = dir.path("disk.img");
  WriteFile(image, std::string(1 << 20, 'o'));
  const std::string device = Output("losetup --find --show " + image);
  if (device.empty()) {
    GTEST_SKIP() << "no loop device could be set up (needs root and losetup)";
  }
  ScopedBuffer id;
  host.buffer_write_data(id, "a new first sector");
  EXPECT_EQ(1, host.buffer_writetofile(id, device.c_str()));
  ScopedBuffer loaded;
  EXPECT_EQ(1, host.buffer_readfromfile(loaded, device.c_str()));
  EXPECT_EQ(double{1 << 20}, host.buffer_getlength(loaded));
  EXPECT_EQ("a new first sector" + std::string((1 << 20) - 18, 'o'), Contents(loaded));
  EXPECT_EQ(0, std::system(("losetup --detach " + device).c_str()));
  EXPECT_EQ("a new first sector", ReadFile(image).substr(0, 18));
  EXPECT_EQ(std::set<std::string>{"disk.img"}, NamesIn(dir.root()));
}

#else

TEST(FileInPlaceTest, OwnersFoldersMountsAndDevices) {
  GTEST_SKIP() << "needs POSIX owners, sticky folders, bind mounts, /proc and loop devices; "
                  "the hard-link rewrite runs here";
}

#endif

}  // namespace
}  // namespace bufkit_test
