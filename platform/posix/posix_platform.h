// The platform seam on Linux.
//
// - Processes: pidfds (see pidfd_process.h), or numbers where the kernel
//   refuses pidfds (see process_by_number.h); TerminateProcess sends
//   SIGKILL, so the requested exit code is not seen by anyone, and refuses
//   the first process of the program's PID namespace. GetProcessTimes gives
//   only the creation time, a value fit for comparing two processes and
//   nothing else; the other times are left zero. Where pidfds carry
//   creation numbers (see pidfs_order.h) it is that number, for this
//   process too: exact. Elsewhere it is the start time from /proc in 100 ns
//   units since boot (see proc_start_time.h), and this program's own is the
//   moment it began to run (read when the platform is made), not the
//   creation of its process: a shell that ends in `exec lazarix` hands over
//   a process created long before, and an application that shell started
//   since must still count as older than the program. With creation
//   numbers that application is younger, but it is this program's child
//   (IsChildOfCurrentProcess: its parent in /proc is this process).
// - The hand-over: armed, the program leaves the caller's systemd service
//   when the named process is its main process (see service_scope.h),
//   writes "ready" to the descriptor the caller named in LAZARIX_READY_FD
//   (see ready_descriptor.h), then closes the descriptors it inherited (see
//   inherited_state.h). The successor of a service's main process starts
//   where the service's manager allows (see service_handover.h): perhaps
//   started by the manager itself, and then not by the program.
// - The shell: "Cmd" with "/c <text>" is /bin/sh -c -- <text>, for every
//   launch, as the device's shell resolves "Cmd" whoever asks; any other
//   file is started with its parameters split into words (see
//   shell_launch.h). A launch whose process handle is asked for
//   (SEE_MASK_NOCLOSEPROCESS) stays in this program's process group, since
//   the caller waits for it; any other gets a new session. A failed launch
//   prints one line naming its cause on standard error unless
//   SEE_MASK_FLAG_NO_UI is set.
// - Message boxes: an error box prints "<caption>: <text>" on standard
//   error, any other box "<text>" on standard output.
// - Direct launches: the executable itself, argv as given, in a session of
//   its own (see executable_launch.h). The command line the core quotes for
//   Windows is not used here.
// - The step log: LAZARIX_LOG (see log_file.h). Standard streams: the
//   text as UTF-8, written whole; once armed, an error line that standard
//   error would lose also goes to the system log (see error_output.h).
// - COM: the touch-lock class is the evdev component (see
//   evdev_touch_lock.h), created only when a touchscreen can be opened;
//   every other class is unregistered.
// - The wide-character runtime: the fixed tables of wide_ctype.h, so the
//   locale never changes how a command line is read.
#ifndef LAZARIX_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define LAZARIX_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/error_output.h"
#include "platform/posix/log_file.h"
#include "platform/posix/pidfd_process.h"
#include "platform/posix/ready_descriptor.h"
#include "platform/posix/service_cgroup.h"

namespace lazarix {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() = default;

  HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id) override;
  // Set by OpenProcess only.
  DWORD GetLastError() override;
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
  BOOL TerminateProcess(HANDLE process, UINT exit_code) override;
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetCurrentProcessId() override;
  HANDLE GetCurrentProcess() override;
  BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                       FILETIME* kernel, FILETIME* user) override;

  BOOL SignalArmed() override;
  BOOL IsChildOfCurrentProcess(HANDLE process) override;

  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override;
  DWORD LaunchExecutable(const LaunchPlan& plan, const LPCWSTR* words,
                         DWORD word_count, LPCWSTR command_line,
                         DWORD* process_id) override;
  // See executable_check.h; the interpreter is /bin/sh.
  DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                        LPCWSTR command_line, LaunchPlan& plan) override;
  DWORD CheckInterpreter() override;
  BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) override;
  // The successor is this program's child, reaped here (see child_watch.h).
  DWORD WatchLaunched(DWORD process_id, DWORD milliseconds,
                      ProcessEnd* end) override;
  BOOL RequestClose(HANDLE process) override;
  BOOL LogEnabled() override;
  void WriteLog(LPCWSTR line) override;
  BOOL WriteStandard(DWORD stream, LPCWSTR text) override;

  int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;

  HRESULT CoCreateInstance(const GUID& class_id, IUnknown* outer, DWORD context,
                           const GUID& interface_id, void** object) override;

  WCHAR towlower(WCHAR c) override;
  WCHAR towupper(WCHAR c) override;
  int iswctype(WCHAR c, std::uint16_t char_class) override;
  LONG _wtol(LPCWSTR text) override;

 private:
  // This process's creation number, read once; none where there is none.
  const std::optional<std::uint64_t>& OwnCreationNumber();
  // Out of the caller's systemd service when the named process is its main
  // process (see service_scope.h), saying in the step log where the program
  // went or why it stayed. Only a run that arms leaves: help, the version
  // and an explanation stay where they were started.
  void LeaveServiceIfMain();
  // Where the successor starts once the old main process has ended (see
  // service_handover.h); true when the program starts none, with the
  // service's main process in `process_id`.
  bool HandOverToService(const std::string& file,
                         const std::vector<std::string>& words,
                         DWORD* process_id);

  // Taken first, before any descriptor of the program's own is open.
  posix::ReadyDescriptor ready_;
  posix::ErrorOutput errors_;
  posix::ProcessTable processes_;
  DWORD last_error_ = ERROR_SUCCESS;
  // When this program began to run, in start-time ticks; none when the
  // clock could not be read (then the creation of the process counts).
  std::optional<std::uint64_t> started_;
  bool own_number_read_ = false;
  std::optional<std::uint64_t> own_number_;
  // The step log (see log_file.h); its variable is read once, here.
  posix::LogFile log_ = posix::LogFile::FromEnvironment();
  // The process the caller named, as first opened.
  std::optional<DWORD> named_;
  // The service the program left for a scope of its own; kNone while it
  // has not left one.
  posix::ServiceUnit left_service_;
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_POSIX_POSIX_PLATFORM_H_
