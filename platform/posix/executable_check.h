// Where a file to be run is found, and whether it may be run, as the launch
// of an executable looks for it: the one resolver behind the check before
// the caller lets go, --explain and the launch itself.
#ifndef LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_
#define LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_

#include <string>

namespace lazarix::posix {

struct ResolvedExecutable {
  std::string path;  // the file found; empty when none may be run
  int error = 0;     // errno-style cause when `path` is empty
};

// A file with '/' is taken as given; any other is searched in PATH as
// execvp searches it: an entry that is there but may not be run is passed
// over (EACCES when no entry may run, ENOENT when none is there). A file
// may be run when it is a regular file with execute permission (X_OK) on a
// file system not mounted noexec.
ResolvedExecutable ResolveExecutable(const std::string& file);

// The check of one path, without a search: 0 or the errno-style cause.
int CheckRunnable(const std::string& path);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_
