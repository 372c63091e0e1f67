// The Win32 layer's services beyond the device's calls, used by the front
// door and the step log: a direct launch, a polite close, the log file and
// the standard streams. Free of <windows.h>, like win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_
#define LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_

#include "platform/launch_plan.h"
#include "platform/platform.h"
#include "platform/win32/launched_process.h"

namespace lazarix::win32 {

// The room for a path to cmd.exe, MAX_PATH.
inline constexpr DWORD InterpreterPathRoom = 260;

// cmd.exe in the system directory, never one elsewhere; false when its path
// cannot be had.
bool SystemInterpreter(wchar_t (&path)[InterpreterPathRoom]);

// Starts what PlanExecutable planned (see executable_check.h) through
// CreateProcessW: the very file found (looked up no further; a path without
// an extension gains none) with `command_line`, or the system's cmd.exe
// with the plan's line for a batch file. In no new process group, and with
// Ctrl+C handled as by default, so that it handles Ctrl+C as when started
// directly. ERROR_SUCCESS and the process's identifier, or the error. The
// new process's handle is handed to `launched` (see launched_process.h).
DWORD LaunchExecutable(const LaunchPlan& plan, LPCWSTR command_line,
                       DWORD* process_id, LaunchedProcess& launched);

// Posts WM_CLOSE to every top-level window of `process` that has no owner.
// FALSE when there was none.
BOOL PostCloseToWindows(HANDLE process);

// The step log: the file named by LAZARIX_LOG, read when the sink is made
// and left in the environment, so every generation of an application logs
// its restarts; opened once at the first line for appending. Each line starts
// with the time (UTC) and this program's identifier. Failures are given up on
// in silence.
class LogSink {
 public:
  LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;
  ~LogSink();

  bool enabled() const { return path_ != nullptr; }
  // The variable's value; null when unset.
  const WCHAR* path() const { return path_; }
  void Write(LPCWSTR line);

 private:
  WCHAR* path_ = nullptr;
  HANDLE file_ = nullptr;
  bool failed_ = false;
};

// The standard streams of a program without a console of its own: the
// handles it inherited, else the console of the process that started it
// (AttachConsole), else a message box captioned "Lazarix" (errors) or
// "Lazarix help". An error box waits only for the armed point: a box makes
// the program input-idle, which would tell a caller waiting for that that
// its process is held. Before it, an error with nowhere to go reaches only
// the exit code and the log.
class StandardStreams {
 public:
  StandardStreams() = default;
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;
  ~StandardStreams();

  // An error that cannot be written to its stream goes to the message box.
  BOOL Write(DWORD stream, LPCWSTR text);
  // From the armed point on, an error may be shown in a box.
  void AllowErrorBox() { error_box_ = true; }

 private:
  HANDLE Handle(DWORD stream);

  bool attach_tried_ = false;
  HANDLE console_ = nullptr;  // CONOUT$ of the attached console
  bool error_box_ = false;
};

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_
