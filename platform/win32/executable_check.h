// Where an executable is found and whether it may be started, as the direct
// launch finds and starts it: one resolver for the check before the caller
// lets go, --explain and the launch itself. Free of <windows.h>, like
// win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_
#define LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_

#include "platform/platform.h"

namespace lazarix::win32 {

// Finds `file` as executable_search.h says. ERROR_SUCCESS with the full path in
// `path` (MaxExecutablePath units), ERROR_FILE_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder.
DWORD LocateExecutable(LPCWSTR file, WCHAR* path);

// LocateExecutable, then whether a batch file's words pass through cmd
// (ERROR_BAD_ARGUMENTS when one does not) and whether the file can be
// opened for execution, and is not this program's own file
// (ERROR_THIS_PROGRAM): the seam's CheckExecutable. `words` and
// `command_line` are the launch's.
DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                      LPCWSTR command_line, WCHAR* resolved);

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_EXECUTABLE_CHECK_H_
