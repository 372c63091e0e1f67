// Where the Windows program finds the executable it starts: one rule for the
// launch, the check before arming and --explain.
//
// A bare name (no '\', '/' or ':') is looked for in the folders of PATH
// only, in their order; never in this program's folder, the current
// directory or the system folders, which SearchPathW would try first. A name
// with a folder part is a path, resolved as Windows resolves it against the
// current directory ("sub\app", "..\app", and "C:app" against drive C's
// current directory) and never searched. ".exe" is added to a name whose
// last part has no extension; a name with one (".com", ".bat", ".cmd", or
// ".exe" itself) is taken as it is.
#ifndef LAZARIX_PLATFORM_WIN32_EXECUTABLE_SEARCH_H_
#define LAZARIX_PLATFORM_WIN32_EXECUTABLE_SEARCH_H_

#include "platform/platform.h"

namespace lazarix::win32 {

// ERROR_SUCCESS with the file's full path in `path` (`room` units, the
// terminating zero included), or ERROR_FILE_NOT_FOUND. A path that names a
// folder as given is found (its launch is refused); in a PATH search folders
// are passed over. `path` is left alone on failure.
DWORD FindExecutable(const wchar_t* name, wchar_t* path, DWORD room);

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_EXECUTABLE_SEARCH_H_
