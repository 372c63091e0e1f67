// The process the direct launch started last, held by its handle until this
// program ends, so that --expect-running can watch it: a Windows process
// identifier may be handed to a new process as soon as the last handle to
// an ended one is closed. Free of <windows.h>, like win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_LAUNCHED_PROCESS_H_
#define LAZARIX_PLATFORM_WIN32_LAUNCHED_PROCESS_H_

#include "platform/platform.h"

namespace lazarix::win32 {

class LaunchedProcess {
 public:
  LaunchedProcess() = default;
  LaunchedProcess(const LaunchedProcess&) = delete;
  LaunchedProcess& operator=(const LaunchedProcess&) = delete;
  ~LaunchedProcess() { Reset(nullptr, 0); }

  // Takes `process` (a handle with SYNCHRONIZE and query rights, as
  // CreateProcessW returns it), closing the one held before.
  void Reset(HANDLE process, DWORD process_id);
  // The seam's WatchLaunched for the held process; WAIT_FAILED for any
  // other identifier.
  DWORD Watch(DWORD process_id, DWORD milliseconds, ProcessEnd* end) const;

 private:
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
};

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_LAUNCHED_PROCESS_H_
