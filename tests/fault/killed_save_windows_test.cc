// Saves on Windows killed at every step, and saves racing one another, in child processes:
// this test program started again, which saves as its environment says and ends at a chosen
// step as a kill would (Windows has no fork). Whatever a kill leaves, the target is whole or
// a whole copy of its old content lies beside it under the backup's name, that copy is open
// to no one the target is not open to, and the next good save removes every leftover. Two
// programs saving one file at once leave one whole version.
// clang-format off
#include <windows.h>  // before the headers that use its types
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "bufkit.h"
#include "fault/failing_save_steps.h"

namespace {

namespace fs = std::filesystem;

constexpr long kReplaceSteps = 6;  // create, write, flush, close, rename, sync
constexpr long kInPlaceSteps = 7;  // create backup, copy, flush and name it, write, truncate,
                                   // flush, remove backup
constexpr int kKilled = 137;

constexpr char kOld[] = "the old content, which is longer than the new one";
constexpr char kNew[] = "the new content, longer than the old";

// What a child process is told, through its environment.
constexpr char kTargetVariable[] = "BUFKIT_CHILD_SAVE_TARGET";    // the file to save
constexpr char kKillVariable[] = "BUFKIT_CHILD_SAVE_KILL_AT";     // the step it ends at
constexpr char kContentVariable[] = "BUFKIT_CHILD_SAVE_CONTENT";  // what it saves, and how
constexpr char kRoundsVariable[] = "BUFKIT_CHILD_SAVE_ROUNDS";    // ... many times

// In a child, before any test runs: saves as told, then ends (at the kill step, as 137).
class ChildSave : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* target = std::getenv(kTargetVariable);
    if (target == nullptr) return;
    const char* kill_at = std::getenv(kKillVariable);
    const char* content = std::getenv(kContentVariable);
    const char* rounds = std::getenv(kRoundsVariable);
    failing_save_steps::kill_at = kill_at != nullptr ? std::atol(kill_at) : -1;
    const double id = buffer_create();
    buffer_write_data(id, content != nullptr ? content : kNew);
    bool saved = true;
    for (long round = rounds != nullptr ? std::atol(rounds) : 1; round > 0; --round) {
      saved = buffer_writetofile(id, target) == 1 && saved;
    }
    std::_Exit(saved ? 0 : 1);
  }
};
[[maybe_unused]] ::testing::Environment* const kChildSave =
    ::testing::AddGlobalTestEnvironment(new ChildSave);

// Starts this program again with the variables set; answers its process handle.
HANDLE StartChild(const fs::path& target, long kill_at, const std::string& content, long rounds) {
  _putenv_s(kTargetVariable, target.string().c_str());
  _putenv_s(kKillVariable, std::to_string(kill_at).c_str());
  _putenv_s(kContentVariable, content.c_str());
  _putenv_s(kRoundsVariable, std::to_string(rounds).c_str());
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  // Any one test makes the environment set up, and the child ends there.
  std::wstring command =
      L"\"" + std::wstring(program) + L"\" --gtest_filter=KilledSaveWindowsTest.*";
  // Its output, which repeats this program's banner, goes nowhere.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(nowhere);
  for (const char* name : {kTargetVariable, kKillVariable, kContentVariable, kRoundsVariable}) {
    _putenv_s(name, "");
  }
  if (started == 0) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

// The child's exit code, once it has ended; -1 when it could not be started.
long ExitCodeOf(HANDLE child) {
  if (child == nullptr) return -1;
  WaitForSingleObject(child, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  CloseHandle(child);
  return static_cast<long>(code);
}

// Saves the new content in a child that ends at step `kill_at`; answers whether it ended
// there (or, past the last step, saved and exited normally).
bool SaveKilledAt(const fs::path& target, long kill_at, long steps) {
  return ExitCodeOf(StartChild(target, kill_at, kNew, 1)) == (kill_at < steps ? kKilled : 0);
}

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

// The file's DACL as the system shows it, in SDDL; "" when it cannot be read.
std::string DaclOf(const fs::path& path) {
  PSECURITY_DESCRIPTOR security = nullptr;
  if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &security) != ERROR_SUCCESS) {
    return "";
  }
  char* text = nullptr;
  std::string dacl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
    dacl = text;
    LocalFree(text);
  }
  LocalFree(security);
  return dacl;
}

// Gives the file a DACL of its own that lets only the process's user and the system in, as
// a file kept from other users is (under Wine, a 0600 file shows this one).
bool KeepFromOthers(const fs::path& path) {
  HANDLE token = nullptr;
  unsigned char user[256];
  DWORD size = 0;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != 0;
  CloseHandle(token);
  char* sid = nullptr;
  if (!known || ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid) == 0) {
    return false;
  }
  const std::string text = std::string("D:P(A;;FA;;;SY)(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR security = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &security,
                                                           nullptr) == 0) {
    return false;
  }
  const bool set =
      SetFileSecurityW(path.wstring().c_str(), DACL_SECURITY_INFORMATION, security) != 0;
  LocalFree(security);
  return set;
}

class KilledSaveWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("bufkit-killed-save-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(std::random_device{}()));
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path target() const { return directory_ / "target.bin"; }
  fs::path link() const { return directory_ / "link.bin"; }

  // The target with a second hard link, which makes the save rewrite it in place.
  void MakeLinkedTarget(const std::string& content) {
    fs::remove(link());
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << content;
    fs::create_hard_link(target(), link());
  }

  // The names beside the target and its link; each must be a side file of the target's,
  // ".target.bin.bufkit-<16 hex digits>" with `suffixes`.
  std::set<std::string> side_files(const char* suffixes) const {
    const std::regex form(std::string("\\.target\\.bin\\.bufkit-[0-9a-f]{16}\\.(") + suffixes +
                          ")");
    std::set<std::string> names = names_in(directory_);
    names.erase("target.bin");
    names.erase("link.bin");
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, form)) << name;
    return names;
  }

  // A good save in this process, which must leave nothing of the killed one.
  void SaveWell() {
    const double id = buffer_create();
    buffer_write_data(id, kNew);
    EXPECT_EQ(1, buffer_writetofile(id, target().string().c_str()));
    buffer_destroy(id);
    EXPECT_EQ(kNew, read_file(target()));
    EXPECT_TRUE(side_files("tmp|bak").empty());
  }

  fs::path directory_;
};

// Killed while the target is torn, the backup beside it is whole, and only a file under the
// backup's name counts as one: the unfinished copy carries the temporary file's name. The
// backup takes the target's DACL, not the folder's, so no one else may read it.
TEST_F(KilledSaveWindowsTest, KilledAtEveryInPlaceStep) {
  for (long step = 0; step <= kInPlaceSteps; ++step) {
    SCOPED_TRACE(step);
    MakeLinkedTarget(kOld);
    ASSERT_TRUE(KeepFromOthers(target()));
    const std::string dacl = DaclOf(target());
    ASSERT_NE("", dacl);
    ASSERT_TRUE(SaveKilledAt(target(), step, kInPlaceSteps));
    const std::string now = read_file(target());
    bool whole_backup = false;
    // The unfinished copy went with the killed process; a whole one stays, named.
    for (const std::string& name : side_files("bak")) {
      SCOPED_TRACE(name);
      EXPECT_EQ(dacl, DaclOf(directory_ / name));
      if (name.ends_with(".bak")) {
        EXPECT_EQ(kOld, read_file(directory_ / name));
        whole_backup = true;
      }
    }
    EXPECT_TRUE(now == kOld || now == kNew || whole_backup) << now;
    EXPECT_EQ(step >= 3 && step <= 6, whole_backup);
    SaveWell();
    EXPECT_EQ(kNew, read_file(link()));
  }
}

// The temporary file, and so the replaced file, takes the target's DACL too.
TEST_F(KilledSaveWindowsTest, KilledAtEveryReplaceStep) {
  for (long step = 0; step <= kReplaceSteps; ++step) {
    SCOPED_TRACE(step);
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << kOld;
    ASSERT_TRUE(KeepFromOthers(target()));
    const std::string dacl = DaclOf(target());
    ASSERT_NE("", dacl);
    ASSERT_TRUE(SaveKilledAt(target(), step, kReplaceSteps));
    const std::string now = read_file(target());
    EXPECT_TRUE(now == kOld || now == kNew) << now;
    EXPECT_TRUE(side_files("tmp").empty());  // it went with the killed process
    SaveWell();
    EXPECT_EQ(dacl, DaclOf(target()));
  }
}

// Two programs save one file at once, many times each, with contents of different lengths:
// a hard-linked file rewritten in place, and a file replaced. Each save holds the file
// alone, so it ends as one whole version and every save answers 1. Loads meanwhile read
// one whole version: one waits for an in-place save under way, and a replacing save waits
// for a load that holds the file open.
TEST_F(KilledSaveWindowsTest, TwoProgramsSavingOneFile) {
  constexpr long kRounds = 40;
  const std::string first(3000, 'a'), second(1000, 'b');
  const std::set<std::string> versions = {kOld, first, second};
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    if (in_place) {
      MakeLinkedTarget(kOld);
    } else {
      fs::remove(link());
      std::ofstream(target(), std::ios::binary | std::ios::trunc) << kOld;
    }
    HANDLE one = StartChild(target(), -1, first, kRounds);
    HANDLE other = StartChild(target(), -1, second, kRounds);
    const double loaded = buffer_create();
    while (WaitForSingleObject(one, 0) == WAIT_TIMEOUT ||
           WaitForSingleObject(other, 0) == WAIT_TIMEOUT) {
      if (buffer_readfromfile(loaded, target().string().c_str()) != 1) continue;
      const auto length = static_cast<std::size_t>(buffer_getlength(loaded));
      const std::string content(buffer_read_data(loaded, static_cast<double>(length)), length);
      EXPECT_EQ(1u, versions.count(content)) << content.size();
    }
    buffer_destroy(loaded);
    EXPECT_EQ(0, ExitCodeOf(one));
    EXPECT_EQ(0, ExitCodeOf(other));
    const std::string now = read_file(target());
    EXPECT_TRUE(now == first || now == second) << now.size();
    EXPECT_TRUE(side_files("tmp|bak").empty());
  }
}

}  // namespace
