#include "platform/posix/process_by_number.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include "platform/posix/proc_start_time.h"

namespace lazarix::posix {
namespace {

std::int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Looks every kNumberPollMs until `ended` says so or the time is up.
template <typename Ended>
DWORD PollUntil(Ended ended, DWORD milliseconds) {
  const std::int64_t deadline = MonotonicMs() + std::int64_t{milliseconds};
  for (;;) {
    if (ended()) return WAIT_OBJECT_0;
    std::int64_t pause = kNumberPollMs;
    if (milliseconds != INFINITE) {
      const std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) return WAIT_TIMEOUT;
      if (left < pause) pause = left;
    }
    poll(nullptr, 0, static_cast<int>(pause));
  }
}

bool HasChildEnded(pid_t child) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, holding its number, until the
  // handle is closed.
  if (waitid(P_PID, static_cast<id_t>(child), &info,
             WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == child;
}

}  // namespace

std::optional<std::uint64_t> RunningStartTime(pid_t pid) {
  const std::optional<ProcStat> stat = ReadStat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  return stat->start;
}

bool IsStillRunning(pid_t pid, std::uint64_t start) {
  if (RunningStartTime(pid) != start) return false;
  // Another user's process cannot be signalled, and yet exists.
  return kill(pid, 0) == 0 || errno == EPERM;
}

DWORD WaitByNumber(pid_t pid, std::uint64_t start, DWORD milliseconds) {
  return PollUntil([&] { return !IsStillRunning(pid, start); }, milliseconds);
}

bool SignalByNumber(pid_t pid, std::uint64_t start, int signal_number) {
  return RunningStartTime(pid) == start && kill(pid, signal_number) == 0;
}

DWORD WaitForChildByNumber(pid_t child, DWORD milliseconds) {
  return PollUntil([&] { return HasChildEnded(child); }, milliseconds);
}

}  // namespace lazarix::posix
