#include "platform/posix/pidfd_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/posix/pidfs_order.h"
#include "platform/posix/proc_start_time.h"
#include "platform/posix/process_by_number.h"

namespace lazarix::posix {
namespace {

int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
}

int PidfdSendSignal(int pidfd, int signal_number) {
  return static_cast<int>(
      syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0u));
}

std::int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Owns one file descriptor; -1 when it holds none.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// pidfd_open is missing (ENOSYS) or refused by a seccomp profile (EPERM):
// the process may well be there, and is held by number instead.
bool PidfdsRefused(int error) { return error == ENOSYS || error == EPERM; }

// The first process of a PID namespace ignores signals sent from inside it
// that it has no handler for, SIGKILL included.
constexpr pid_t kNamespaceInit = 1;

DWORD ResultOf(short revents) {
  if (revents & (POLLIN | POLLHUP)) return WAIT_OBJECT_0;
  return WAIT_FAILED;
}

// Sleeps in poll() only, in slices against one monotonic deadline: a
// time-out longer than poll's int range, or the rest of a wait cut short by
// a signal. poll() may wake up to 0.1% of the time-out late.
DWORD WaitSliced(int pidfd, DWORD milliseconds) {
  const bool unbounded = milliseconds == INFINITE;
  const std::int64_t deadline =
      MonotonicNs() + std::int64_t{milliseconds} * 1000000;
  for (;;) {
    int slice_ms = -1;
    if (!unbounded) {
      const std::int64_t left_ns = deadline - MonotonicNs();
      // Rounded up, so the wait never ends before the deadline.
      const std::int64_t left_ms =
          left_ns <= 0 ? 0 : (left_ns + 999999) / 1000000;
      slice_ms = static_cast<int>(left_ms < INT_MAX ? left_ms : INT_MAX);
    }
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = poll(&entry, 1, slice_ms);
    if (ready > 0) return ResultOf(entry.revents);
    if (ready < 0 && errno != EINTR) return WAIT_FAILED;
    if (ready == 0 && slice_ms == 0) return WAIT_TIMEOUT;
  }
}

// A bounded wait ends on a timerfd armed at the absolute deadline, which
// fires on time where poll's own time-out may be deferred by 0.1% of its
// length (2 ms at 2 s, up to 100 ms for long waits).
DWORD WaitForPidfd(int pidfd, DWORD milliseconds) {
  if (milliseconds == INFINITE) return WaitSliced(pidfd, milliseconds);
  const ScopedFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
  if (timer.get() < 0) return WaitSliced(pidfd, milliseconds);

  const std::int64_t deadline =
      MonotonicNs() + std::int64_t{milliseconds} * 1000000;
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(deadline / 1000000000);
  at.it_value.tv_nsec = static_cast<long>(deadline % 1000000000);
  if (timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &at, nullptr) != 0)
    return WaitSliced(pidfd, milliseconds);

  for (;;) {
    pollfd entries[2] = {{pidfd, POLLIN, 0}, {timer.get(), POLLIN, 0}};
    const int ready = poll(entries, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WAIT_FAILED;
    }
    // A process that ended by the deadline counts as ended.
    if (entries[0].revents != 0) return ResultOf(entries[0].revents);
    if (entries[1].revents & POLLIN) return WAIT_TIMEOUT;
    return WAIT_FAILED;
  }
}

}  // namespace

ProcessTable::~ProcessTable() {
  while (head_ != nullptr) Release(std::exchange(head_, head_->next));
}

HANDLE ProcessTable::Open(DWORD process_id, int* error) {
  *error = ESRCH;
  if (process_id == 0 || process_id > static_cast<DWORD>(INT_MAX))
    return nullptr;
  const auto pid = static_cast<pid_t>(process_id);
  const int pidfd = PidfdOpen(pid);
  if (pidfd >= 0) return Added(Add(pidfd, pid, /*own_child=*/false, 0), error);
  if (!PidfdsRefused(errno)) {
    *error = errno;
    // A thread's identifier, without PIDFD_THREAD: EINVAL, or ENOENT on
    // kernels since 6.9. /proc tells it from a process that just went.
    if (*error == EINVAL || *error == ENOENT) {
      const int found = LookUpByNumber(pid).error;
      if (found != 0) *error = found;
    }
    return nullptr;
  }
  const NumberLookup found = LookUpByNumber(pid);
  if (found.error != 0) {
    *error = found.error;
    return nullptr;
  }
  return Added(Add(-1, pid, /*own_child=*/false, found.start), error);
}

HANDLE ProcessTable::Added(HANDLE handle, int* error) {
  // Only a failed allocation leaves a live process without its handle.
  *error = handle != nullptr ? 0 : ENOMEM;
  return handle;
}

HANDLE ProcessTable::OpenChild(pid_t child) {
  // An unreaped child keeps its pid, so this pidfd (or the number itself)
  // cannot name another process.
  const int pidfd = PidfdOpen(child);
  if (pidfd < 0 && !PidfdsRefused(errno)) return nullptr;
  return Add(pidfd, child, /*own_child=*/true, 0);
}

DWORD ProcessTable::Wait(HANDLE handle, DWORD milliseconds) {
  const Record* record = Find(handle);
  if (record == nullptr) return WAIT_FAILED;
  if (record->pidfd >= 0) return WaitForPidfd(record->pidfd, milliseconds);
  if (record->own_child) return WaitForChildByNumber(record->pid, milliseconds);
  return WaitByNumber(record->pid, record->start, milliseconds);
}

bool ProcessTable::Kill(HANDLE handle) { return Send(Find(handle), SIGKILL); }

bool ProcessTable::Send(const Record* record, int signal_number) {
  if (record == nullptr || record->pid == kNamespaceInit) return false;
  if (record->pidfd >= 0)
    return PidfdSendSignal(record->pidfd, signal_number) == 0;
  // An unreaped child keeps its number.
  if (record->own_child) return kill(record->pid, signal_number) == 0;
  return SignalByNumber(record->pid, record->start, signal_number);
}

std::optional<std::uint64_t> ProcessTable::StartTime(HANDLE handle) const {
  const Record* record = Find(handle);
  if (record == nullptr) return std::nullopt;
  if (record->pidfd < 0 && !record->own_child) {
    // The number may have changed hands: only the start time it was opened
    // with is this process's.
    if (RunningStartTime(record->pid) != record->start) return std::nullopt;
    return record->start;
  }
  const std::optional<std::uint64_t> ticks = ReadStartTime(record->pid);
  if (record->pidfd < 0) return ticks;  // an unreaped child
  // A pid is not given out again while its process exists, zombie included;
  // signal 0 through the pidfd fails with ESRCH only once the process has
  // been reaped. Checked after the read, so the value read belongs to the
  // pidfd's process.
  if (!ticks || (PidfdSendSignal(record->pidfd, 0) != 0 && errno == ESRCH))
    return std::nullopt;
  return ticks;
}

std::optional<std::uint64_t> ProcessTable::CreationNumber(HANDLE handle) const {
  const Record* record = Find(handle);
  if (record == nullptr || record->pidfd < 0) return std::nullopt;
  return posix::CreationNumber(record->pidfd);
}

bool ProcessTable::IsChild(HANDLE handle) const {
  const Record* record = Find(handle);
  if (record == nullptr) return false;
  if (record->own_child) return true;
  const std::optional<ProcStat> stat = ReadStat(record->pid);
  if (!stat || stat->parent != getpid()) return false;
  // As in StartTime: the line read must belong to the process named.
  if (record->pidfd < 0) return stat->start == record->start;
  return PidfdSendSignal(record->pidfd, 0) == 0 || errno != ESRCH;
}

bool ProcessTable::Close(HANDLE handle) {
  for (Record** link = &head_; *link != nullptr; link = &(*link)->next) {
    if (*link == handle) {
      Record* record = *link;
      *link = record->next;
      Release(record);
      return true;
    }
  }
  return false;
}

HANDLE ProcessTable::Add(int pidfd, pid_t pid, bool own_child,
                         std::uint64_t start) {
  auto* record = new (std::nothrow) Record{pidfd, pid, own_child, start, head_};
  if (record == nullptr) {
    if (pidfd >= 0) close(pidfd);
    return nullptr;
  }
  head_ = record;
  return record;
}

ProcessTable::Record* ProcessTable::Find(HANDLE handle) const {
  for (Record* record = head_; record != nullptr; record = record->next) {
    if (record == handle) return record;
  }
  return nullptr;
}

void ProcessTable::Release(Record* record) {
  // A child that has ended is reaped here; one still running is left to be
  // adopted and reaped by init when this program exits.
  if (record->own_child) waitpid(record->pid, nullptr, WNOHANG);
  if (record->pidfd >= 0) close(record->pidfd);
  delete record;
}

}  // namespace lazarix::posix

namespace lazarix::posix {

bool ProcessTable::AskToClose(HANDLE handle) {
  return Send(Find(handle), SIGTERM);
}

bool ProcessTable::ExitCode(HANDLE handle, DWORD& exit_code) const {
  const Record* record = Find(handle);
  // Only a child's status can be read, and only by its parent.
  if (record == nullptr || !record->own_child) return false;
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped on close, as any other.
  if (waitid(P_PID, static_cast<id_t>(record->pid), &info,
             WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  if (info.si_pid == 0) {
    exit_code = STILL_ACTIVE;
  } else if (info.si_code == CLD_EXITED) {
    exit_code = static_cast<DWORD>(info.si_status);
  } else {
    // Killed or dumped: reported as a shell reports it.
    exit_code = 128 + static_cast<DWORD>(info.si_status);
  }
  return true;
}

}  // namespace lazarix::posix
