// The Linux layer's hold on a process by its number, where pidfds are
// refused: a signal reaches only the process that started at the time given.
#include "platform/posix/process_by_number.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace lazarix::posix {
namespace {

// A child that waits for a signal; killed and reaped when the test ends.
class Child {
 public:
  Child() : pid_(fork()) {
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

  // True while it has not ended; it is left unreaped.
  bool Running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // How it ended: the signal that killed it, or 0.
  int KilledBy() const {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFSIGNALED(status)) return 0;
    return WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

// The start time given against the child's own: only its own lets the
// signal through; any other names a process that no longer holds the number.
TEST(ProcessByNumberTest, SignalsOnlyTheProcessThatStartedThen) {
  const struct {
    std::int64_t offset;
    bool signalled;
  } cases[] = {{0, true}, {1, false}, {-1, false}, {1000, false}};
  for (const auto& c : cases) {
    const Child child;
    ASSERT_GT(child.pid(), 0);
    const std::optional<std::uint64_t> start = RunningStartTime(child.pid());
    ASSERT_TRUE(start.has_value());
    const std::uint64_t given = *start + static_cast<std::uint64_t>(c.offset);
    EXPECT_EQ(SignalByNumber(child.pid(), given, SIGKILL), c.signalled)
        << "offset " << c.offset;
    if (c.signalled) {
      EXPECT_EQ(child.KilledBy(), SIGKILL);
    } else {
      EXPECT_TRUE(child.Running()) << "offset " << c.offset;
      EXPECT_TRUE(IsStillRunning(child.pid(), *start));
    }
  }
}

// The descriptors this process holds open, as /proc/self/fd lists them
// (the listing's own included, the same each time).
int OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

// Every look at /proc by number closes what it opened: a wait polls
// through these reads for as long as it lasts.
TEST(ProcessByNumberTest, LookUpsLeaveNoDescriptorOpen) {
  const Child child;
  ASSERT_GT(child.pid(), 0);
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 300; ++i) {
    const NumberLookup found = LookUpByNumber(child.pid());
    ASSERT_EQ(found.error, 0);
    ASSERT_TRUE(IsStillRunning(child.pid(), found.start));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace lazarix::posix
