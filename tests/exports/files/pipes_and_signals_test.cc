// Pipes and signals: no file export waits for ever on a pipe without a partner, a pipe whose
// reader leaves raises no SIGPIPE in the host, and a host that takes signals without
// SA_RESTART sees no spurious failure.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/host.h"

namespace bufkit_test {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return bytes;
}

// The content of a big buffer set in one go, not byte by byte.
void Fill(double id, const std::string& bytes) {
  host.buffer_setlength(id, static_cast<double>(bytes.size()));
  std::memcpy(const_cast<char*>(host.buffer_tostring(id)), bytes.data(), bytes.size());
}

std::string DigestOfFile(const std::string& path, double* answer) {
  host.md5_begin();
  *answer = host.md5_readfile(path.c_str());
  host.md5_end();
  return host.md5_result();
}

std::string DigestOf(double id) {
  host.md5_begin();
  host.md5_readbuffer(id);
  host.md5_end();
  return host.md5_result();
}

// Runs `body` in a child and answers whether it exited with true within `seconds`; a child
// still running then is killed, so a call that blocks fails the test instead of hanging it.
bool FinishesWithin(double seconds, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SpecialFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, mkfifo(fifo_.c_str(), 0600)); }
  ScratchDir dir_;
  const std::string fifo_ = dir_.path("fifo");
};

TEST_F(SpecialFileTest, PipeWithoutPartnerAnswersZeroAtOnce) {
  EXPECT_TRUE(FinishesWithin(1, [&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "x");
    double md5_answer = -1;
    DigestOfFile(fifo_, &md5_answer);
    return host.buffer_readfromfile(id, fifo_.c_str()) == 0 && md5_answer == 0 &&
           host.buffer_writetofile(id, fifo_.c_str()) == 0;
  }));
}

// The partner is this test itself: a descriptor open for reading and writing counts as
// both, and never blocks its own open.
TEST_F(SpecialFileTest, PipeWithReaderIsWrittenInPlace) {
  const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(FinishesWithin(1, [&] {
    ScopedBuffer id;
    host.buffer_write_data(id, "through the pipe");
    return host.buffer_writetofile(id, fifo_.c_str()) == 1;
  }));
  char got[64] = {};
  EXPECT_EQ(16, read(reader, got, sizeof got));
  EXPECT_STREQ("through the pipe", got);
  close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo_));
}

// How the host has set SIGPIPE up before it saves into a pipe whose reader leaves early.
enum class HostPipeSignal { default_action, ignored, handled, blocked_and_pending };

std::atomic<long> pipe_signals{0};
void CountPipeSignal(int) { pipe_signals.fetch_add(1, std::memory_order_relaxed); }

bool SetUpPipeSignal(HostPipeSignal setup) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = setup == HostPipeSignal::ignored   ? SIG_IGN
                      : setup == HostPipeSignal::handled ? CountPipeSignal
                                                         : SIG_DFL;
  if (sigaction(SIGPIPE, &action, nullptr) != 0) return false;
  if (setup != HostPipeSignal::blocked_and_pending) return true;
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  return pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr) == 0 && raise(SIGPIPE) == 0;
}

// 1 MiB into a FIFO whose reader takes 10 bytes and leaves, as `head -c 10` does: the save
// answers 0, the host lives, and its mask, its pending signals and its handling of SIGPIPE
// are as they were.
TEST_F(SpecialFileTest, ReaderLeavingEarlyRaisesNoSignal) {
  for (HostPipeSignal setup : {HostPipeSignal::default_action, HostPipeSignal::ignored,
                               HostPipeSignal::handled, HostPipeSignal::blocked_and_pending}) {
    SCOPED_TRACE(static_cast<int>(setup));
    EXPECT_TRUE(FinishesWithin(20, [&] {
      if (!SetUpPipeSignal(setup)) return false;
      sigset_t mask_before, mask_after, pending;
      struct sigaction action_before {
      }, action_after{};
      pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
      sigaction(SIGPIPE, nullptr, &action_before);
      const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
      if (reader < 0) return false;
      // Non-blocking until the save's bytes come: a blocking read before any writer would
      // see the end of the stream at once, and leave before the save opens the pipe.
      std::thread leaves_early([reader] {
        char ten[10];
        std::size_t got = 0;
        for (int wait = 0; got < sizeof ten && wait < 5000; ++wait) {
          const ssize_t n = read(reader, ten + got, sizeof ten - got);
          if (n > 0) {
            got += static_cast<std::size_t>(n);
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        close(reader);
      });
      ScopedBuffer id;
      Fill(id, Pattern(1 << 20));
      const double saved = host.buffer_writetofile(id, fifo_.c_str());
      leaves_early.join();
      pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
      sigpending(&pending);
      sigaction(SIGPIPE, nullptr, &action_after);
      return saved == 0 &&
             sigismember(&mask_after, SIGPIPE) == sigismember(&mask_before, SIGPIPE) &&
             (sigismember(&pending, SIGPIPE) == 1) ==
                 (setup == HostPipeSignal::blocked_and_pending) &&
             action_after.sa_handler == action_before.sa_handler && pipe_signals.load() == 0;
    }));
  }
}

// Writes `bytes` into the pipe from a thread through a descriptor that is its writer from
// before the export opens it, then closes it: the end of the stream.
std::thread FeedPipe(const std::string& fifo, const std::string& bytes) {
  const int writer = open(fifo.c_str(), O_RDWR);
  EXPECT_GE(writer, 0);
  return std::thread([writer, &bytes] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(writer, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(writer);
  });
}

TEST_F(SpecialFileTest, DigestOfPipeWithWriterStreamsToItsEnd) {
  const std::string bytes = Pattern(3 << 20);
  ScopedBuffer id;
  Fill(id, bytes);
  std::thread feeder = FeedPipe(fifo_, bytes);
  double answer = -1;
  const std::string digest = DigestOfFile(fifo_, &answer);
  feeder.join();
  EXPECT_EQ(1, answer);
  EXPECT_EQ(DigestOf(id), digest);
}

std::atomic<long> alarms{0};
void CountAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// A 10 kHz SIGALRM installed without SA_RESTART, for the scope: interrupted calls fail with
// EINTR unless the library retries them.
class AlarmStorm {
 public:
  AlarmStorm() {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &old_action_);
    const struct itimerval every = {{0, 100}, {0, 100}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~AlarmStorm() {
    const struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_action_, nullptr);
  }

 private:
  struct sigaction old_action_ {};
};

TEST_F(SpecialFileTest, SignalsWithoutRestartFailNothing) {
  if (UnderValgrind()) {
    GTEST_SKIP() << "64 MiB under 10 kHz signals takes many minutes under valgrind; the plain "
                    "and sanitizer builds run it";
  }
  if (UnderQemu()) {
    GTEST_SKIP() << "10 kHz signals outpace qemu-user's delivery of them (qemu-aarch64 makes "
                    "no progress); the native builds run it";
  }
  const std::string bytes = Pattern(64 << 20);
  const std::string path = dir_.path("big");
  ScopedBuffer id, loaded;
  Fill(id, bytes);
  const std::string expected_digest = DigestOf(id);
  alarms = 0;
  {
    AlarmStorm storm;
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    EXPECT_EQ(1, host.buffer_readfromfile(loaded, path.c_str()));
    double answer = -1;
    EXPECT_EQ(expected_digest, DigestOfFile(path, &answer));
    EXPECT_EQ(1, answer);

    // Through a pipe, where a blocked read or write is interrupted for certain.
    std::thread feeder = FeedPipe(fifo_, bytes);
    EXPECT_EQ(expected_digest, DigestOfFile(fifo_, &answer));
    EXPECT_EQ(1, answer);
    feeder.join();

    // Into a pipe, in place, with a reader draining it.
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    const int holder = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);  // no end of stream yet
    ASSERT_GE(reader, 0);
    ASSERT_GE(holder, 0);
    fcntl(reader, F_SETFL, 0);
    std::string received;
    std::thread drain([&] {
      static char chunk[1 << 16];
      for (;;) {
        const ssize_t n = read(reader, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
      }
    });
    EXPECT_EQ(1, host.buffer_writetofile(id, fifo_.c_str()));
    close(holder);
    drain.join();
    close(reader);
    EXPECT_TRUE(received == bytes) << received.size();
  }
  EXPECT_EQ(bytes.size(), host.buffer_getlength(loaded));
  EXPECT_TRUE(Contents(loaded) == bytes);
  EXPECT_GT(alarms.load(), 10);
}

}  // namespace
}  // namespace bufkit_test

#endif
