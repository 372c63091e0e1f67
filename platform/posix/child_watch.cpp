/*
 * Waits for a child to end by alternating a non-blocking reap with a poll. The poll is on a pidfd,
 * which becomes readable when the child ends, or in 10 ms steps when pidfd_open fails. The
 * deadline runs on the monotonic clock, and the pidfd is closed on every way out.
 */
#include "platform/posix/child_watch.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace lazarix::posix {
namespace {

constexpr int kPollStepMs = 10;

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child's end when it has ended (reaping it), kRunning when not yet.
ChildEnd Reap(pid_t pid) {
  ChildEnd end;
  siginfo_t info{};
  int result;
  do {
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  } while (result != 0 && errno == EINTR);
  // waitid failed, as with ECHILD when pid is no child of this process, so end stays kFailed.
  if (result != 0) return end;
  // Under WNOHANG no ended child leaves si_pid zero, and info{} makes that hold even where the
  // kernel writes nothing.
  if (info.si_pid == 0) {
    end.state = ChildEnd::State::kRunning;
    return end;
  }
  end.state = ChildEnd::State::kEnded;
  end.signalled = info.si_code != CLD_EXITED;
  end.value = info.si_status;
  return end;
}

}  // namespace

ChildEnd WatchChild(pid_t pid, unsigned milliseconds) {
  const long long deadline = NowMs() + milliseconds;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const ChildEnd end = Reap(pid);
    if (end.state != ChildEnd::State::kRunning) {
      if (pidfd >= 0) close(pidfd);
      return end;
    }
    const long long left = deadline - NowMs();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      // Clamped because poll takes its timeout as an int.
      poll(&entry, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
    } else {
      poll(nullptr, 0,
           static_cast<int>(left < kPollStepMs ? left : kPollStepMs));
    }
  }
  if (pidfd >= 0) close(pidfd);
  ChildEnd running;
  running.state = ChildEnd::State::kRunning;
  return running;
}

}  // namespace lazarix::posix
