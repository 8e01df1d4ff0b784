// Every step of a save is made to fail in turn, over an existing file and over no file.
// Until the rename the target must keep its old bytes (or stay absent) and the directory
// must hold nothing new; a failure after the rename (the directory sync) leaves the new
// content in place and still answers 0, since the save may not survive a crash. A file with
// a second hard link is rewritten in place: every step of that fails in turn too. Then the
// process is killed at every step of either way: the target must be whole, old or new, or a
// whole copy of the old content must lie beside it under a name that says whose it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#endif

#include "bufkit.h"
#include "fault/failing_save_steps.h"
#if !defined(_WIN32)
#include "fault/traced_file_calls.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr long kSteps = 6;  // create, write, flush, close, rename, sync
constexpr long kRename = 4;
// create backup, copy to backup, flush backup, write in place, truncate, flush in place,
// remove backup
constexpr long kInPlaceSteps = 7;
constexpr long kRemoveBackup = 6;

constexpr char kOld[] = "the old content, which is longer than the new one";
constexpr char kNew[] = "the new content, longer than the old";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class SaveFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("bufkit-save-fault-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(std::random_device{}()));  // runs may share the folder
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    id_ = buffer_create();
    buffer_write_data(id_, kNew);
  }
  void TearDown() override {
    buffer_destroy(id_);
    failing_save_steps::fail_at = -1;
    fs::remove_all(directory_);
  }

  // Saves to `path` (the target unless given) with the step `fail_at` failing; answers the
  // export's result.
  double save_failing(long fail_at) { return save_failing(fail_at, target()); }
  double save_failing(long fail_at, const fs::path& path) {
    failing_save_steps::steps = 0;
    failing_save_steps::failed = nullptr;
    failing_save_steps::fail_at = fail_at;
    const double result = buffer_writetofile(id_, path.string().c_str());
    failing_save_steps::fail_at = -1;
    return result;
  }

  fs::path target() const { return directory_ / "target.bin"; }
  fs::path link() const { return directory_ / "link.bin"; }

  // The target with a second hard link, which makes the save rewrite it in place.
  void MakeLinkedTarget(const std::string& content) {
    fs::remove(link());
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << content;
    fs::create_hard_link(target(), link());
  }

  // Names in the directory besides the target and its link; each must be a side file of
  // the target's, ".target.bin.bufkit-<16 hex digits>" and a suffix that `suffixes` matches
  // (".tmp", ".bak" or ".(tmp|bak)").
  std::set<std::string> side_files(const char* suffixes) const {
    const std::regex form(std::string("\\.target\\.bin\\.bufkit-[0-9a-f]{16}\\") + suffixes);
    std::set<std::string> names = names_in(directory_);
    names.erase("target.bin");
    names.erase("link.bin");
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, form)) << name;
    return names;
  }

  fs::path directory_;
  double id_ = 0;
};

TEST_F(SaveFaultTest, EveryStepFailingLeavesTheOldFile) {
  for (long step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    std::ofstream(target(), std::ios::binary) << "old bytes";
#if !defined(_WIN32)
    fs::permissions(target(), fs::perms(0640));
#endif
    EXPECT_EQ(0, save_failing(step));
    EXPECT_EQ(1, failing_save_steps::failures > 0 && failing_save_steps::failed != nullptr);
    SCOPED_TRACE(failing_save_steps::failed);
    EXPECT_EQ(std::set<std::string>{"target.bin"}, names_in(directory_));
    EXPECT_EQ(step <= kRename ? "old bytes" : kNew, read_file(target()));
#if !defined(_WIN32)
    EXPECT_EQ(fs::perms(0640), fs::status(target()).permissions() & fs::perms::mask);
#endif
  }
}

TEST_F(SaveFaultTest, EveryStepFailingLeavesNoNewFile) {
  for (long step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    fs::remove(target());
    EXPECT_EQ(0, save_failing(step));
    SCOPED_TRACE(failing_save_steps::failed);
    if (step <= kRename) {
      EXPECT_TRUE(names_in(directory_).empty());
    } else {
      EXPECT_EQ(std::set<std::string>{"target.bin"}, names_in(directory_));
    }
  }
}

#if !defined(_WIN32)
// A link to no file: the system makes the file where the link points, and a save that then
// fails removes it again, so the folder holds only the link, as before.
TEST_F(SaveFaultTest, EveryStepFailingThroughADanglingLinkLeavesNoNewFile) {
  fs::create_symlink("made.bin", link());
  for (long step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    fs::remove(directory_ / "made.bin");
    EXPECT_EQ(0, save_failing(step, link()));
    SCOPED_TRACE(failing_save_steps::failed);
    if (step <= kRename) {
      EXPECT_EQ(std::set<std::string>{"link.bin"}, names_in(directory_));
    } else {
      EXPECT_EQ((std::set<std::string>{"link.bin", "made.bin"}), names_in(directory_));
      EXPECT_EQ(kNew, read_file(directory_ / "made.bin"));
    }
  }
}
#endif

TEST_F(SaveFaultTest, WithoutFaultsEveryStepIsTaken) {
  std::ofstream(target(), std::ios::binary) << "old bytes";
  EXPECT_EQ(1, save_failing(-1));
  EXPECT_EQ(kSteps, failing_save_steps::steps);
  EXPECT_EQ(kNew, read_file(target()));
  EXPECT_EQ(std::set<std::string>{"target.bin"}, names_in(directory_));
}

// A failure while the target is being rewritten (half of the content written, then the
// error) puts the old content back from the copy. Only the removal of the copy comes after
// the new content is flushed: then the save counts, and on POSIX the sweep of the target's
// leftovers that ends every good save takes the copy (Windows, whose side files take random
// names, leaves it).
TEST_F(SaveFaultTest, EveryInPlaceStepFailingLeavesTheOldFile) {
  for (long step = 0; step < kInPlaceSteps; ++step) {
    SCOPED_TRACE(step);
    MakeLinkedTarget(kOld);
    EXPECT_EQ(step == kRemoveBackup ? 1 : 0, save_failing(step));
    SCOPED_TRACE(failing_save_steps::failed);
    EXPECT_EQ(1, failing_save_steps::failures > 0 && failing_save_steps::failed != nullptr);
    EXPECT_EQ(step == kRemoveBackup ? kNew : kOld, read_file(target()));
    EXPECT_EQ(read_file(target()), read_file(link()));  // still one file
    const std::set<std::string> left = side_files(".bak");
#if defined(_WIN32)
    if (step == kRemoveBackup) {
      ASSERT_EQ(1u, left.size());
      EXPECT_EQ(kOld, read_file(directory_ / *left.begin()));
      fs::remove(directory_ / *left.begin());
      continue;
    }
#endif
    EXPECT_TRUE(left.empty());
  }
}

TEST_F(SaveFaultTest, WithoutFaultsEveryInPlaceStepIsTaken) {
  MakeLinkedTarget(kOld);
  EXPECT_EQ(1, save_failing(-1));
  EXPECT_EQ(kInPlaceSteps, failing_save_steps::steps);
  EXPECT_EQ(kNew, read_file(target()));
  EXPECT_EQ(kNew, read_file(link()));
  EXPECT_TRUE(side_files(".bak").empty());
}

#if !defined(_WIN32)
// Saves in a child process that ends at step `kill_at`, as a kill would; answers whether
// it ended there (or, past the last step, saved and exited normally).
bool SaveKilledAt(double id, const fs::path& target, long kill_at, long steps) {
  const pid_t child = fork();
  if (child == 0) {
    failing_save_steps::steps = 0;
    failing_save_steps::kill_at = kill_at;
    buffer_writetofile(id, target.string().c_str());
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  return WEXITSTATUS(status) == (kill_at < steps ? 137 : 0);
}

TEST_F(SaveFaultTest, KilledAtEveryReplaceStep) {
  for (long step = 0; step <= kSteps; ++step) {
    SCOPED_TRACE(step);
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << kOld;
    ASSERT_TRUE(SaveKilledAt(id_, target(), step, kSteps));
    const std::string now = read_file(target());
    EXPECT_TRUE(now == kOld || now == kNew) << now;
    for (const std::string& name : side_files(".tmp")) fs::remove(directory_ / name);
  }
}

// Killed while the target is torn (half written, or written but not cut), the copy of the
// old content beside it is whole, under the backup's name, which it takes only once flushed
// (step 3): before that the copy lies under the temporary name. The next good save leaves
// nothing of it.
TEST_F(SaveFaultTest, KilledAtEveryInPlaceStep) {
  for (long step = 0; step <= kInPlaceSteps; ++step) {
    SCOPED_TRACE(step);
    MakeLinkedTarget(kOld);
    ASSERT_TRUE(SaveKilledAt(id_, target(), step, kInPlaceSteps));
    const std::string now = read_file(target());
    std::size_t partial_copies = 0;
    bool old_copy_beside = false;
    for (const std::string& name : side_files(".(tmp|bak)")) {
      if (name.substr(name.size() - 4) == ".tmp") {
        ++partial_copies;
      } else {
        EXPECT_EQ(kOld, read_file(directory_ / name));
        old_copy_beside = true;
      }
    }
    EXPECT_TRUE(now == kOld || now == kNew || old_copy_beside) << now;
    EXPECT_EQ(step >= 3 && step <= kRemoveBackup, old_copy_beside);
    EXPECT_EQ(step >= 1 && step <= 2 ? 1u : 0u, partial_copies);
    EXPECT_EQ(1, save_failing(-1));
    EXPECT_TRUE(side_files(".(tmp|bak)").empty());
  }
}

// Another program swaps the target's name for a link to another file at each step of an
// in-place save in turn: every step works on the file the save opened, so the other file
// keeps its content and the opened file (still named by its second link) gets the new one.
TEST_F(SaveFaultTest, NameSwappedForALinkDuringAnInPlaceSave) {
  static fs::path swapped_target, moved, victim;
  swapped_target = target();
  moved = directory_ / "moved.bin";
  victim = directory_ / "victim.bin";
  static long swap_at;
  for (swap_at = 0; swap_at < kInPlaceSteps; ++swap_at) {
    SCOPED_TRACE(swap_at);
    fs::remove(moved);
    MakeLinkedTarget(kOld);
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << "the other file's content";
    failing_save_steps::before_step = [](long index) {
      if (index != swap_at) return;
      fs::rename(swapped_target, moved);
      fs::create_symlink(victim, swapped_target);
    };
    const double saved = save_failing(-1);
    failing_save_steps::before_step = nullptr;
    EXPECT_EQ(1, saved);
    EXPECT_EQ("the other file's content", read_file(victim));
    EXPECT_EQ(kNew, read_file(link()));
    EXPECT_EQ(kNew, read_file(moved));
    fs::remove(target());
  }
}

// The flushes a power cut needs, in their order: the backup's copy is flushed before it
// takes the backup's name, and that name is flushed in the folder before the target is
// written; the removal of the backup is flushed in the folder before the save answers.
TEST_F(SaveFaultTest, InPlaceSaveFlushesEachNameItGivesOrTakes) {
  MakeLinkedTarget(kOld);
  traced_file_calls::calls.clear();
  traced_file_calls::recording = true;
  EXPECT_EQ(1, save_failing(-1));
  traced_file_calls::recording = false;
  const std::vector<std::string>& calls = traced_file_calls::calls;
  const auto at = [&](const std::string& prefix, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) return i;
    }
    return calls.size();
  };
  std::string trace;
  for (const std::string& call : calls) trace += call + "\n";
  SCOPED_TRACE(trace);
  const std::size_t named = at("rename ", 0);
  ASSERT_LT(named, calls.size());
  EXPECT_TRUE(std::regex_match(calls[named], std::regex(R"(rename (\S+)\.tmp \1\.bak)")));
  const std::string partial = calls[named].substr(7, calls[named].find(' ', 7) - 7);
  EXPECT_LT(at("fsync " + partial, 0), named);
  const std::size_t target_flushed = at("fsync target.bin", 0);
  EXPECT_LT(at("fsync /", named), target_flushed);
  const std::size_t removed = at("unlink ", target_flushed);
  ASSERT_LT(removed, calls.size());
  EXPECT_LT(at("fsync /", removed), calls.size());
}

// Another user's file, in a sticky folder, saved in place by an unprivileged process that
// is killed while the file is torn: the file's owner can read the backup beside it, whose
// bits give no one more than the file's own.
TEST_F(SaveFaultTest, OwnerReadsTheBackupOfAKilledSaveByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to save as one user a file of another";
  ASSERT_EQ(0, chmod(directory_.c_str(), 01777));
  std::ofstream(target(), std::ios::binary | std::ios::trunc) << kOld;
  ASSERT_EQ(0, chown(target().c_str(), 1000, 1000));
  ASSERT_EQ(0, chmod(target().c_str(), 0666));
  const pid_t saver = fork();
  if (saver == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    failing_save_steps::steps = 0;
    failing_save_steps::kill_at = 3;  // half of the new content written: the backup is named
    buffer_writetofile(id_, target().string().c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(saver, waitpid(saver, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << status;
  const std::set<std::string> left = side_files(".bak");
  ASSERT_EQ(1u, left.size());
  const fs::path backup = directory_ / *left.begin();
  struct stat info {};
  ASSERT_EQ(0, stat(backup.c_str(), &info));
  // Read and write as the target's bits (0666) give them, but not to the saver's group,
  // which is not the target's.
  EXPECT_EQ(0606u, info.st_mode & 07777);
  const pid_t owner = fork();
  if (owner == 0) {
    if (setgid(1000) != 0 || setuid(1000) != 0) _exit(2);
    _exit(read_file(backup) == kOld ? 0 : 1);
  }
  ASSERT_EQ(owner, waitpid(owner, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A leftover carries its target's name, cut between characters to fit 255 bytes: for a
// name of 80 three-byte characters, the first 75 of them (225 bytes, where 226 would fit).
TEST_F(SaveFaultTest, LeftoverNamesSayWhoseTheyAre) {
  std::string name;
  for (int i = 0; i < 80; ++i) name += "\xe6\x97\xa5";  // 日
  const fs::path target = directory_ / name;
  std::ofstream(target, std::ios::binary) << kOld;
  ASSERT_TRUE(SaveKilledAt(id_, target, kRename, kSteps));
  std::set<std::string> left = names_in(directory_);
  left.erase(name);
  ASSERT_EQ(1u, left.size());
  const std::string leftover = *left.begin();
  EXPECT_EQ(254u, leftover.size());
  EXPECT_EQ("." + name.substr(0, 225) + ".bufkit-", leftover.substr(0, 234));
  EXPECT_TRUE(std::regex_match(leftover.substr(234), std::regex("[0-9a-f]{16}\\.tmp"))) << leftover;
  EXPECT_EQ(kOld, read_file(target));
}
#else
TEST_F(SaveFaultTest, KilledAtEveryStep) {
  GTEST_SKIP() << "Windows has no fork to kill a save in; every step is failed in turn here";
}
#endif

}  // namespace
