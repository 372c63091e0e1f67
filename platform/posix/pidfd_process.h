// Process handles on Linux: each handle is a pidfd, held in a small record
// that the table owns.
//
// A HANDLE given out by the table points at one of its records, so null
// always means "no handle". Where the kernel refuses pidfds, a record holds
// the process by its number instead (see process_by_number.h); otherwise a
// raw process identifier never reaches kill(). Either way 0, negative or
// stale identifiers cannot hit a process group or an unrelated process.
// Handles the table did not give out, or has already closed, are refused.
#ifndef LAZARIX_PLATFORM_POSIX_PIDFD_PROCESS_H_
#define LAZARIX_PLATFORM_POSIX_PIDFD_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace lazarix::posix {

class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;
  // Closes every handle still open.
  ~ProcessTable();

  // Null when `process_id` is no positive pid_t (refused without a system
  // call) or the process cannot be opened; `error` then says why: ESRCH
  // when no process has the number (it has ended), EINVAL when it is a
  // thread's, and any other errno when the system could not open it
  // (EMFILE, ENOMEM): the process may be running. A running process is
  // held by its number when pidfd_open is missing or refused.
  HANDLE Open(DWORD process_id, int* error);
  // A handle for a child this process has just started and not yet reaped;
  // closing it reaps the child if it has ended. Null on failure.
  HANDLE OpenChild(pid_t child);

  // WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT when it outlives
  // `milliseconds` (INFINITE: no limit), WAIT_FAILED for a bad handle.
  DWORD Wait(HANDLE handle, DWORD milliseconds);
  // Sends SIGKILL through the pidfd (by number: see process_by_number.h).
  // Refused for the first process of this program's PID namespace: the
  // kernel drops the signal there, and the program would only pretend; and
  // that process is never signalled.
  bool Kill(HANDLE handle);
  // The start time of the process the handle names (see proc_start_time.h),
  // read through its pid and kept only when the pidfd shows that process
  // still holding the pid afterwards. None when it cannot be read, or when
  // the process was reaped meanwhile (the pid may name another process by
  // now; the process has ended, and a wait returns at once).
  std::optional<std::uint64_t> StartTime(HANDLE handle) const;
  // The creation number of the process (see pidfs_order.h); none for a
  // process held by number or where pidfds carry none.
  std::optional<std::uint64_t> CreationNumber(HANDLE handle) const;
  // True when the process's parent is this process: read from /proc, and
  // kept only when the process is still the one the handle names
  // afterwards, as for StartTime.
  bool IsChild(HANDLE handle) const;
  bool Close(HANDLE handle);
  // Sends SIGTERM as Kill sends SIGKILL.
  bool AskToClose(HANDLE handle);
  // The exit status of a child started by this process (OpenChild):
  // STILL_ACTIVE while it runs, its exit code, or 128 plus the signal that
  // killed it. False for any other process.
  bool ExitCode(HANDLE handle, DWORD& exit_code) const;

 private:
  struct Record {
    int pidfd;  // -1: held by number
    pid_t pid;
    bool own_child;       // reaped with waitpid on close when it has ended
    std::uint64_t start;  // held by number: the start time when opened
    Record* next;
  };

  HANDLE Add(int pidfd, pid_t pid, bool own_child, std::uint64_t start);
  // `handle`, with Open's error set for it.
  static HANDLE Added(HANDLE handle, int* error);
  // Kill's and AskToClose's signal, through the pidfd or by number.
  static bool Send(const Record* record, int signal_number);
  Record* Find(HANDLE handle) const;
  static void Release(Record* record);

  Record* head_ = nullptr;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_PIDFD_PROCESS_H_
