// Win32Platform: the platform seam on desktop Windows, over the real Win32,
// shell, COM and C runtime calls.
//
// Deliberately free of <windows.h>, so the entry point and tests include only
// the seam's own names. The object is made once in wWinMain and outlives Run,
// so the COM apartment it enters outlives every interface the program holds.
#ifndef LAZARIX_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define LAZARIX_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <utility>

#include "platform/platform.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/job_breakaway.h"
#include "platform/win32/ready_pipe.h"
#include "platform/win32/win32_services.h"

namespace lazarix {

class Win32Platform final : public Platform {
 public:
  // `job_copy` is what an original started outside its job handed on to
  // this process, if it is such a copy.
  explicit Win32Platform(JobCopyLink job_copy)
      : job_copy_(std::move(job_copy)) {}
  Win32Platform(const Win32Platform&) = delete;
  bool is_job_copy() const { return job_copy_.is_copy(); }
  // The step log's path (see win32::LogSink); null without one.
  const WCHAR* log_path() const { return log_.path(); }
  // The caller's ready pipe, handed to a copy outside the job.
  win32::ReadyPipe& ready_pipe() { return ready_; }
  Win32Platform& operator=(const Win32Platform&) = delete;

  // Access 0 is widened to SYNCHRONIZE | PROCESS_TERMINATE |
  // PROCESS_QUERY_LIMITED_INFORMATION (desktop Windows grants nothing for 0,
  // and the wait would fail); when that is refused, to SYNCHRONIZE with the
  // query right, then with the termination right, then alone. Without the
  // query right the creation time cannot be read.
  HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id) override;
  DWORD GetLastError() override;
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
  BOOL TerminateProcess(HANDLE process, UINT exit_code) override;
  BOOL CloseHandle(HANDLE handle) override;
  // In a copy started outside the job, this process's id and creation time
  // are the original's: the caller's process is judged by the age of the
  // process it started, and naming that process names this one.
  DWORD GetCurrentProcessId() override;
  HANDLE GetCurrentProcess() override;
  BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                       FILETIME* kernel, FILETIME* user) override;

  // Tells the original, in a copy outside the job, or returns FALSE there,
  // doing nothing more, when the original has ended; writes "ready" on the
  // caller's ready pipe (see ready_pipe.h: bounded, and logged when there
  // was no room); makes this thread input-idle, so that the caller's
  // WaitForInputIdle returns; then enters the COM apartment, whose set-up
  // may wait on the message queue and so must not come earlier, yet must
  // not delay the launch after the wait.
  BOOL SignalArmed() override;
  BOOL IsChildOfCurrentProcess(HANDLE process) override;

  // Launches a copy of the record, adapted for a program that exits right
  // after it: COM entered first and SEE_MASK_NOASYNC added, as the shell asks,
  // and the file "Cmd" (or "Cmd.exe", in any case) resolved to cmd.exe in the
  // system directory, never one beside the program or in the current
  // directory. The shell's results (hInstApp, hProcess) are copied back.
  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override;
  // CreateProcessW; a batch file through cmd.exe (see win32_services.h).
  DWORD LaunchExecutable(const LaunchPlan& plan, const LPCWSTR* words,
                         DWORD word_count, LPCWSTR command_line,
                         DWORD* process_id) override;
  // See executable_check.h; the interpreter is cmd.exe in the system
  // directory, as ShellExecuteEx resolves "Cmd".
  DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                        LPCWSTR command_line, LaunchPlan& plan) override;
  DWORD CheckInterpreter() override;
  BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) override;
  // The process the last launch started (see launched_process.h).
  DWORD WatchLaunched(DWORD process_id, DWORD milliseconds,
                      ProcessEnd* end) override;
  // WM_CLOSE to the process's top-level windows.
  BOOL RequestClose(HANDLE process) override;
  BOOL LogEnabled() override;
  void WriteLog(LPCWSTR line) override;
  // A line on standard error before the armed point goes to the ready pipe
  // too.
  BOOL WriteStandard(DWORD stream, LPCWSTR text) override;

  int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;

  // Enters the COM apartment first.
  HRESULT CoCreateInstance(const GUID& class_id, IUnknown* outer, DWORD context,
                           const GUID& interface_id, void** object) override;

  WCHAR towlower(WCHAR c) override;
  WCHAR towupper(WCHAR c) override;
  int iswctype(WCHAR c, std::uint16_t char_class) override;
  // The shared 32-bit range rule, not the runtime's own _wtol.
  LONG _wtol(LPCWSTR text) override;

 private:
  JobCopyLink job_copy_;
  win32::ReadyPipe ready_;
  ComApartment com_;
  win32::LogSink log_;
  win32::LaunchedProcess launched_;
  win32::StandardStreams streams_;
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIN32_WIN32_PLATFORM_H_
