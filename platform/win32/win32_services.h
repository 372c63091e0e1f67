// The Win32 layer's services beyond the device's calls, used by the front
// door and the step log: a direct launch, a polite close, the log file and
// the standard streams. Free of <windows.h>, like win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_
#define LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_

#include "platform/platform.h"

namespace lazarix::win32 {

// Starts `file` (searched in PATH alone when it has no directory, ".exe"
// added when it has no extension) with `command_line` through
// CreateProcessW. ERROR_SUCCESS and the process's identifier, or the error.
DWORD LaunchExecutable(LPCWSTR file, LPCWSTR command_line, DWORD* process_id);

// Posts WM_CLOSE to every top-level window of `process` that has no owner.
// FALSE when there was none.
BOOL PostCloseToWindows(HANDLE process);

// The step log: the file named by LAZARIX_LOG, read and taken out of the
// environment when the sink is made (so the successor does not see it),
// opened once at the first line for appending. Each line starts with the
// time (UTC) and this program's identifier. Failures are given up on in
// silence.
class LogSink {
 public:
  LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;
  ~LogSink();

  bool enabled() const { return path_ != nullptr; }
  // The variable's value, taken out of the environment; null when unset.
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
// "Lazarix help".
class StandardStreams {
 public:
  StandardStreams() = default;
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;
  ~StandardStreams();

  // An error that cannot be written to its stream goes to the message box.
  BOOL Write(DWORD stream, LPCWSTR text);

 private:
  HANDLE Handle(DWORD stream);

  bool attach_tried_ = false;
  HANDLE console_ = nullptr;  // CONOUT$ of the attached console
};

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_WIN32_SERVICES_H_
