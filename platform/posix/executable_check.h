// Where a file to be run is found, and whether it may be run, as the launch
// of an executable looks for it: the one resolver behind the check before
// the caller lets go, --explain and the launch itself.
#ifndef LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_
#define LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_

#include <string>

namespace lazarix::posix {

// The error for a file that is this program's own executable: started, it
// would be a Lazarix without a request. Above every errno.
inline constexpr int kThisProgram = 0x10000;

struct ResolvedExecutable {
  std::string path;  // the file found; empty when none may be run
  int error = 0;     // errno-style cause when `path` is empty
  // When the cause lies in the file's interpreter (see interpreter_chain.h):
  // that interpreter as the file names it. Empty otherwise.
  std::string interpreter;
};

// A file with '/' is taken as given; any other is searched in PATH as
// execvp searches it: an entry that is there but may not be run is passed
// over (EACCES when no entry may run, ENOENT when none is there). A file
// may be run when it is a regular file that the effective user may execute
// on a file system not mounted noexec, is not this program, and every
// interpreter the kernel would load for it may be run in the same way: a
// script's "#!" interpreter (to the kernel's depth; deeper is ENOEXEC) and
// an ELF program's loader. A missing interpreter is ENOENT, as execve says.
ResolvedExecutable ResolveExecutable(const std::string& file);

// The check of one path and its interpreters, without a search.
ResolvedExecutable CheckRunnable(const std::string& path);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_EXECUTABLE_CHECK_H_
