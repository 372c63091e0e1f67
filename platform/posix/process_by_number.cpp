#include "platform/posix/process_by_number.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>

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

// An errno left by a failed read of /proc: a missing entry means the
// process is gone, and a parse failure leaves 0.
int LookUpError(int error) {
  return error == 0 || error == ENOENT || error == ESRCH ? ESRCH : error;
}

// The thread group of the task `pid` names, from /proc/<pid>/status; a
// thread's own number reaches its /proc entry too. 0 with `*error` set
// when it cannot be read.
pid_t ThreadGroup(pid_t pid, int* error) {
  char path[40] = "/proc/";
  char* end = std::to_chars(path + 6, path + sizeof path - 8, pid).ptr;
  std::memcpy(end, "/status", 8);
  errno = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = LookUpError(errno);
    return 0;
  }
  // "Tgid:" is the fourth line, far within the first few hundred bytes.
  char text[512];
  const std::size_t size = ReadAndClose(fd, text, sizeof text);
  const std::string_view status(text, size);
  constexpr std::string_view kField = "\nTgid:\t";
  const std::size_t at = status.find(kField);
  pid_t group = 0;
  if (at == std::string_view::npos ||
      std::from_chars(status.data() + at + kField.size(),
                      status.data() + status.size(), group)
              .ec != std::errc()) {
    *error = ESRCH;
    return 0;
  }
  return group;
}

}  // namespace

NumberLookup LookUpByNumber(pid_t pid) {
  errno = 0;
  const std::optional<ProcStat> stat = ReadStat(pid);
  if (!stat) return {LookUpError(errno), 0};
  if (stat->state == 'Z' || stat->state == 'X') return {ESRCH, 0};
  int error = 0;
  const pid_t group = ThreadGroup(pid, &error);
  if (group == 0) return {error, 0};
  if (group != pid) return {EINVAL, 0};
  if (!IsStillRunning(pid, stat->start)) return {ESRCH, 0};
  return {0, stat->start};
}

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
