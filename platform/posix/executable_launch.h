// A launch of an executable itself, with its argument vector exactly as
// given: no shell, no word splitting, no document handler.
#ifndef LAZARIX_PLATFORM_POSIX_EXECUTABLE_LAUNCH_H_
#define LAZARIX_PLATFORM_POSIX_EXECUTABLE_LAUNCH_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace lazarix::posix {

struct ExecutableLaunch {
  pid_t child = -1;  // the new process, in a session of its own
  int error = 0;     // errno when nothing started
};

// Starts `file` with `argv` (argv[0] included) in a new session with default
// signal handling. A file without '/' is found as ResolveExecutable finds it
// (see executable_check.h); a path is spawned as given.
ExecutableLaunch LaunchExecutable(const std::string& file,
                                  std::vector<std::string>& argv);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_EXECUTABLE_LAUNCH_H_
