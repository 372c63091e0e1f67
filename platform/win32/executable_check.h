// Where an executable is found, whether it may be started and how, as the
// direct launch finds and starts it: one plan for the check before the
// caller lets go, --explain, the messages and the launch itself. Free of
// <windows.h>, like win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_
#define LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_

#include "platform/launch_plan.h"
#include "platform/platform.h"

namespace lazarix::win32 {

// Finds `file` as executable_search.h says. ERROR_SUCCESS with the full path in
// `path` (MaxExecutablePath units), ERROR_FILE_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder.
DWORD LocateExecutable(LPCWSTR file, WCHAR* path);

// Whether the file at `path` can be opened for execution, as CreateProcessW
// opens an image, and is not this program's own file (ERROR_THIS_PROGRAM).
DWORD CheckImage(LPCWSTR path);

// The seam's CheckExecutable: LocateExecutable; for a batch file the
// system's cmd.exe and the words after the first by cmd's rules
// (ERROR_BAD_ARGUMENTS when one does not pass, ERROR_FILE_NOT_FOUND
// without cmd.exe); then CheckImage. A batch file not found is still
// planned by its name as given, so that --explain shows its line.
DWORD PlanExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                     LaunchPlan& plan);

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_
