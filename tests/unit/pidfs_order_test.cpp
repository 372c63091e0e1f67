// The Linux layer's exact creation order: which pidfds carry it, and that
// it orders real processes.
#include "platform/posix/pidfs_order.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

namespace lazarix::posix {
namespace {

constexpr unsigned long kAnonymousInodeMagic = 0x09041934;

TEST(PidfsOrderTest, OnlyPidfsOfSixtyFourBitKernelsOrders) {
  struct Case {
    unsigned long magic;
    std::size_t word_bytes;
    bool ordered;
  };
  const Case cases[] = {
      {kPidfsMagic, 8, true},
      {kPidfsMagic, 4, false},  // numbers cut to 32 bits may wrap
      {kAnonymousInodeMagic, 8, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsCreationOrdered(c.magic, c.word_bytes), c.ordered)
        << std::hex << c.magic << " " << c.word_bytes;
}

// A child, stopped and reaped when the test ends.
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

 private:
  pid_t pid_;
};

std::optional<std::uint64_t> NumberOf(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
  if (pidfd < 0) return std::nullopt;
  const auto number = CreationNumber(pidfd);
  close(pidfd);
  return number;
}

// The kernel's release, "6.9.0-generic" read as {6, 9}.
std::pair<int, int> KernelRelease() {
  struct utsname names;
  if (uname(&names) != 0) return {0, 0};
  int major = 0;
  int minor = 0;
  std::sscanf(names.release, "%d.%d", &major, &minor);
  return {major, minor};
}

// Whether the layer's answer is right is decided from facts found here, not
// by the layer: the kernel's release (pidfs came with Linux 6.9) and the
// file system a pidfd of this process lives on.
TEST(PidfsOrderTest, OrdersParentThisProcessAndChild) {
  constexpr unsigned long kPidfs = 0x50494446;  // "PIDF"
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0u));
  ASSERT_GE(pidfd, 0);
  struct statfs system;
  ASSERT_EQ(fstatfs(pidfd, &system), 0);
  close(pidfd);
  const bool on_pidfs = static_cast<unsigned long>(system.f_type) == kPidfs;
  const auto [major, minor] = KernelRelease();
  if (major > 6 || (major == 6 && minor >= 9)) {
    EXPECT_TRUE(on_pidfs) << "Linux " << major << "." << minor
                          << " without pidfs: the pidfd is on file system 0x"
                          << std::hex << system.f_type;
  }
  // A program with 64-bit words runs on a 64-bit kernel, whose pidfs
  // numbers never wrap.
  const bool ordered = on_pidfs && sizeof(long) == 8;
  const auto own = OwnCreationNumber();
  ASSERT_EQ(own.has_value(), ordered);
  if (!ordered) GTEST_SKIP() << "pidfds carry no creation number here";

  const Child child;
  ASSERT_GT(child.pid(), 0);
  const auto parent = NumberOf(getppid());
  const auto younger = NumberOf(child.pid());
  ASSERT_TRUE(parent && younger);
  EXPECT_LT(*parent, *own);
  EXPECT_LT(*own, *younger);
}

}  // namespace
}  // namespace lazarix::posix
