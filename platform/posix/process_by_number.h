// Holding a process by its number, where the kernel refuses pidfds
// (pidfd_open fails with ENOSYS before Linux 5.3, with EPERM under seccomp
// profiles of some container runtimes).
//
// A number may be given to a stranger once its process is gone, so every
// look at it checks that the process with this number still has the start
// time read when it was opened: a wait polls, and a signal is sent only
// right after that check. What is left is the moment between the check and
// the signal, far shorter than it takes the kernel to hand every other
// number out before this one comes round again.
#ifndef LAZARIX_PLATFORM_POSIX_PROCESS_BY_NUMBER_H_
#define LAZARIX_PLATFORM_POSIX_PROCESS_BY_NUMBER_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace lazarix::posix {

// How often a wait by number looks again.
inline constexpr DWORD kNumberPollMs = 5;

// What opening a process by its number found: its start time, or an errno
// (ESRCH: no running process has the number, a zombie has ended; EINVAL:
// the number is a thread's; another: /proc could not be read, EMFILE say).
struct NumberLookup {
  int error;
  std::uint64_t start;
};
NumberLookup LookUpByNumber(pid_t pid);

// The start time of the process holding `pid`, when it is running (a
// zombie has ended); none otherwise.
std::optional<std::uint64_t> RunningStartTime(pid_t pid);

// True while the process that started at `start` holds `pid` and runs.
bool IsStillRunning(pid_t pid, std::uint64_t start);

// WAIT_OBJECT_0 once that process has ended, WAIT_TIMEOUT when it outlives
// `milliseconds` (INFINITE: no limit).
DWORD WaitByNumber(pid_t pid, std::uint64_t start, DWORD milliseconds);

// Sends `signal_number` to `pid` only when its process is still the one
// that started at `start`.
bool SignalByNumber(pid_t pid, std::uint64_t start, int signal_number);

// A child of this process, not yet reaped, keeps its number: no start time
// is needed. Waits without reaping it.
DWORD WaitForChildByNumber(pid_t child, DWORD milliseconds);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_PROCESS_BY_NUMBER_H_
