// A save replaces the file whole where it may: what a failed save leaves, and what a replaced
// file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/host.h"

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#endif

namespace bufkit_test {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + (i >> 9));
  return bytes;
}

TEST(FileReplaceTest, SuccessfulSaveLeavesOnlyTheTarget) {
  ScratchDir dir;
  WriteFile(dir.path("f"), "old");
  ScopedBuffer id;
  host.buffer_write_data(id, "new content");
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("f").c_str()));
  EXPECT_EQ("new content", ReadFile(dir.path("f")));
  EXPECT_EQ(std::set<std::string>{"f"}, NamesIn(dir.root()));
}

TEST(FileReplaceTest, ReadOnlyFileIsRefusedAndKept) {
  ScratchDir dir;
  const std::string path = dir.path("read-only");
  WriteFile(path, "keep me");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ScopedBuffer id;
  host.buffer_write_data(id, "lost?");
#if defined(_WIN32)
  EXPECT_EQ(0, host.buffer_writetofile(id, path.c_str()));
#else
  if (geteuid() == 0) {
    // Root may write any file; a user who may not must not get around it by a rename, which
    // the directory alone would allow.
    fs::permissions(dir.root(), fs::perms::all);
    const pid_t child = fork();
    if (child == 0) {
      const bool ok = setgid(65534) == 0 && setuid(65534) == 0 &&
                      host.buffer_writetofile(id, path.c_str()) == 0;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("keep me", ReadFile(path));
    // Root itself may write any file, as the system allows it: the save answers 1, and the
    // file keeps its bits.
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    EXPECT_EQ("lost?", ReadFile(path));
    EXPECT_EQ(fs::perms(0444), fs::status(path).permissions() & fs::perms::mask);
    WriteFile(path, "keep me");
  } else {
    EXPECT_EQ(0, host.buffer_writetofile(id, path.c_str()));
  }
#endif
  EXPECT_EQ("keep me", ReadFile(path));
  EXPECT_EQ(std::set<std::string>{"read-only"}, NamesIn(dir.root()));
  fs::permissions(path, fs::perms::owner_all);
}

#if !defined(_WIN32)

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(0, stat(path.c_str(), &info));
  return info.st_mode & 07777;
}

TEST(FileReplaceTest, ReplacedFileKeepsItsPermissionBits) {
  ScratchDir dir;
  for (mode_t mode : {0604, 0755, 0600, 0640}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.path("f");
    WriteFile(path, "old");
    ASSERT_EQ(0, chmod(path.c_str(), mode));
    ScopedBuffer id;
    host.buffer_write_data(id, "new");
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    EXPECT_EQ(mode, ModeOf(path));
    EXPECT_EQ("new", ReadFile(path));
  }
}

TEST(FileReplaceTest, NewFileGetsTheUsualModeLessTheUmask) {
  ScratchDir dir;
  for (mode_t mask : {022, 027, 077}) {
    SCOPED_TRACE(mask);
    const std::string path = dir.path("new" + std::to_string(mask));
    const mode_t old_mask = umask(mask);
    ScopedBuffer id;
    const double saved = host.buffer_writetofile(id, path.c_str());
    umask(old_mask);
    EXPECT_EQ(1, saved);
    EXPECT_EQ(0666 & ~mask, ModeOf(path));
  }
}

TEST(FileReplaceTest, RootKeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  ScratchDir dir;
  const std::string path = dir.path("owned");
  WriteFile(path, "old");
  ASSERT_EQ(0, chown(path.c_str(), 1234, 5678));
  ScopedBuffer id;
  host.buffer_write_data(id, "new");
  EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(1234u, info.st_uid);
  EXPECT_EQ(5678u, info.st_gid);
}

// The link stays a link and the file it names gets the content, wherever the link points:
// beside it, into another directory, through another link, or at a file not there yet.
TEST(FileReplaceTest, SymbolicLinksAreFollowed) {
  ScratchDir dir;
  fs::create_directory(dir.path("other"));
  WriteFile(dir.path("other/real"), "old");
  struct LinkCase {
    const char* link;
    const char* points_to;
    const char* file;  // what gets the content
  };
  const LinkCase cases[] = {
      {"beside", "other/real", "other/real"},
      {"other/relative", "real", "other/real"},
      {"chain", "beside", "other/real"},
      {"dangling", "other/not-yet", "other/not-yet"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.points_to, dir.path(c.link));
  }
  fs::create_symlink(dir.path("other/real"), dir.path("absolute"));
  for (const char* link : {"beside", "other/relative", "chain", "dangling", "absolute"}) {
    SCOPED_TRACE(link);
    ScopedBuffer id;
    host.buffer_write_data(id, link);
    EXPECT_EQ(1, host.buffer_writetofile(id, dir.path(link).c_str()));
    EXPECT_TRUE(fs::is_symlink(dir.path(link)));
    EXPECT_EQ(link, ReadFile(dir.path(link)));
  }
  EXPECT_EQ("absolute", ReadFile(dir.path("other/real")));
  EXPECT_EQ("dangling", ReadFile(dir.path("other/not-yet")));
  EXPECT_EQ((std::set<std::string>{"not-yet", "real", "relative"}), NamesIn(dir.path("other")));

  fs::create_symlink("loop-b", dir.path("loop-a"));
  fs::create_symlink("loop-a", dir.path("loop-b"));
  ScopedBuffer id;
  EXPECT_EQ(0, host.buffer_writetofile(id, dir.path("loop-a").c_str()));
}

// A link whose text is almost as long as the system takes (4,090 bytes of a 4,096-byte
// path: ././././...real) is followed by the system, and so by the save.
TEST(FileReplaceTest, LinkWithALongTextIsFollowed) {
  ScratchDir dir;
  WriteFile(dir.path("real"), "old");
  std::string text;
  while (text.size() < 4090 - 4) text += "./";
  text = text.substr(0, 4090 - 4) + "real";
  ASSERT_EQ(4090u, text.size());
  ASSERT_EQ(0, symlink(text.c_str(), dir.path("long-link").c_str()));
  ScopedBuffer id;
  host.buffer_write_data(id, "through a long link");
  EXPECT_EQ(1, host.buffer_writetofile(id, dir.path("long-link").c_str()));
  EXPECT_EQ("through a long link", ReadFile(dir.path("real")));
  EXPECT_TRUE(fs::is_symlink(dir.path("long-link")));
  EXPECT_EQ((std::set<std::string>{"long-link", "real"}), NamesIn(dir.root()));
}

// Sets fs.protected_symlinks for the life of the object and puts the old value back.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    old_ = Read();
    if (!old_.empty()) set_ = Write("1") && Read() == "1";
  }
  ~ProtectedSymlinks() {
    if (!old_.empty()) Write(old_);
  }
  bool set() const { return set_; }

 private:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  static std::string Read() {
    std::string value = ReadFile(kSetting);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  static bool Write(const std::string& value) {
    std::FILE* setting = std::fopen(kSetting, "w");
    if (setting == nullptr) return false;
    const bool wrote = std::fputs(value.c_str(), setting) >= 0;
    return std::fclose(setting) == 0 && wrote;
  }
  std::string old_;
  bool set_ = false;
};

// Another user plants links in a sticky world-writable folder, as /tmp: one to a file of
// root's, one to a file not there yet. With the kernel's link protection on, root's open
// refuses to follow either, and so does root's save: the linked file keeps its content,
// and no file is made where the dangling link points.
TEST(FileReplaceTest, LinkPlantedInAStickyFolderIsNotFollowedByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant links as another user";
  ProtectedSymlinks protection;
  if (!protection.set()) {
    GTEST_SKIP() << "fs.protected_symlinks could not be set to 1 (needs root and a writable "
                    "/proc/sys)";
  }
  ScratchDir dir;
  const std::string shared = dir.path("shared");
  fs::create_directory(shared);
  ASSERT_EQ(0, chmod(dir.root().c_str(), 0755));
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  WriteFile(dir.path("root-owned"), "root's own content");
  struct PlantedCase {
    const char* link;
    std::string points_to;
  };
  const PlantedCase cases[] = {{"report.bin", dir.path("root-owned")},
                               {"dangling.bin", dir.path("made-by-root")}};
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = shared + "/" + c.link;
    ASSERT_EQ(0, symlink(c.points_to.c_str(), link.c_str()));
    ASSERT_EQ(0, lchown(link.c_str(), 1234, 1234));
    ScopedBuffer id;
    host.buffer_write_data(id, "root's new content");
    EXPECT_EQ(0, host.buffer_writetofile(id, link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_EQ("root's own content", ReadFile(dir.path("root-owned")));
  EXPECT_EQ((std::set<std::string>{"root-owned", "shared"}), NamesIn(dir.root()));
  EXPECT_EQ((std::set<std::string>{"dangling.bin", "report.bin"}), NamesIn(shared));
}

// A link to no file whose file cannot be made (its folder is missing): nothing appears.
TEST(FileReplaceTest, DanglingLinkIntoNoFolderMakesNothing) {
  ScratchDir dir;
  ASSERT_EQ(0, symlink("no-folder/file", dir.path("dangling").c_str()));
  ScopedBuffer id;
  host.buffer_write_data(id, "bytes");
  EXPECT_EQ(0, host.buffer_writetofile(id, dir.path("dangling").c_str()));
  EXPECT_EQ(std::set<std::string>{"dangling"}, NamesIn(dir.root()));
}

// Devices and pipes have no entry to replace: they are written in place as before.
TEST(FileReplaceTest, DevicesAreWrittenInPlace) {
  ScopedBuffer id;
  host.buffer_write_data(id, "bytes");
  EXPECT_EQ(1, host.buffer_writetofile(id, "/dev/null"));
  EXPECT_EQ(0, host.buffer_writetofile(id, "/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Runs `body` in a child process and answers its exit status as waitpid gives it.
int StatusInChild(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

bool ExitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Past RLIMIT_FSIZE the system would raise SIGXFSZ (killing the host, status 153 from a
// shell) after the old file was cut. The save must answer 0 first and touch nothing.
TEST(FileReplaceTest, FileSizeLimitFailsTheSaveWithoutASignal) {
  ScratchDir dir;
  const std::string path = dir.path("limited");
  const std::string old_bytes = Pattern(50000, 'o');
  WriteFile(path, old_bytes);
  const int status = StatusInChild([&] {
    const struct rlimit limit = {100000, 100000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    ScopedBuffer id;
    Append(id, Pattern(100001, 'n'));
    if (host.buffer_writetofile(id, path.c_str()) != 0) return false;
    if (ReadFile(path) != old_bytes) return false;
    host.buffer_setlength(id, 100000);  // exactly at the limit still fits
    return host.buffer_writetofile(id, dir.path("at-limit").c_str()) == 1;
  });
  EXPECT_TRUE(ExitedCleanly(status)) << "status " << status;
  EXPECT_EQ(old_bytes, ReadFile(path));
  EXPECT_EQ((std::set<std::string>{"at-limit", "limited"}), NamesIn(dir.root()));
}

// A real full disk: a 1 MiB tmpfs with a 300 KiB file, saved over with 1.5 MiB.
TEST(FileReplaceTest, FullDiskKeepsTheOldFile) {
  ScratchDir dir;
  const std::string mount_point = dir.path("small");
  fs::create_directory(mount_point);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a 1 MiB tmpfs could not be mounted (needs root): " << std::strerror(errno);
  }
  const std::string path = mount_point + "/data.bin";
  const std::string old_bytes = Pattern(300 * 1024, 'o');
  WriteFile(path, old_bytes);
  ScopedBuffer id;
  Append(id, Pattern(1536 * 1024, 'n'));
  EXPECT_EQ(0, host.buffer_writetofile(id, path.c_str()));
  EXPECT_EQ(old_bytes, ReadFile(path));
  EXPECT_EQ(std::set<std::string>{"data.bin"}, NamesIn(mount_point));
  host.buffer_setlength(id, 200 * 1024);  // room for this one beside the old file
  EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
  EXPECT_EQ(Contents(id), ReadFile(path));
  EXPECT_EQ(0, umount(mount_point.c_str()));
}

#endif

}  // namespace
}  // namespace bufkit_test
