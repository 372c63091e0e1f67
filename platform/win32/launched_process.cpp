// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/launched_process.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace lazarix::win32 {

void LaunchedProcess::Reset(HANDLE process, DWORD process_id) {
  if (process_ != nullptr) ::CloseHandle(process_);
  process_ = process;
  process_id_ = process_id;
}

DWORD LaunchedProcess::Watch(DWORD process_id, DWORD milliseconds,
                             ProcessEnd* end) const {
  if (process_ == nullptr || process_id != process_id_) return WAIT_FAILED;
  const DWORD waited = ::WaitForSingleObject(process_, milliseconds);
  if (waited == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  ::DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(process_, &code))
    return WAIT_FAILED;
  end->signalled = false;
  end->value = code;
  return WAIT_OBJECT_0;
}

}  // namespace lazarix::win32
