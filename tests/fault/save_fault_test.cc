// Every step of a save is made to fail in turn, over an existing file and over no file.
// Until the rename the target must keep its old bytes (or stay absent) and the directory
// must hold nothing new; a failure after the rename (the directory sync) leaves the new
// content in place and still answers 0, since the save may not survive a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "bufkit.h"
#include "fault/failing_save_steps.h"

namespace {

namespace fs = std::filesystem;

constexpr long kSteps = 6;  // create, write, flush, close, rename, sync
constexpr long kRename = 4;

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
    buffer_write_data(id_, "the new content, longer than the old");
  }
  void TearDown() override {
    buffer_destroy(id_);
    failing_save_steps::fail_at = -1;
    fs::remove_all(directory_);
  }

  // Saves with the step `fail_at` failing; answers the export's result.
  double save_failing(long fail_at) {
    failing_save_steps::steps = 0;
    failing_save_steps::failed = nullptr;
    failing_save_steps::fail_at = fail_at;
    const double result = buffer_writetofile(id_, target().string().c_str());
    failing_save_steps::fail_at = -1;
    return result;
  }

  fs::path target() const { return directory_ / "target.bin"; }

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
    EXPECT_EQ(step <= kRename ? "old bytes" : "the new content, longer than the old",
              read_file(target()));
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

TEST_F(SaveFaultTest, WithoutFaultsEveryStepIsTaken) {
  std::ofstream(target(), std::ios::binary) << "old bytes";
  EXPECT_EQ(1, save_failing(-1));
  EXPECT_EQ(kSteps, failing_save_steps::steps);
  EXPECT_EQ("the new content, longer than the old", read_file(target()));
  EXPECT_EQ(std::set<std::string>{"target.bin"}, names_in(directory_));
}

}  // namespace
