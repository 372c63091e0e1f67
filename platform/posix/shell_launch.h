// The shell's launch service on Linux: starts a program, or the command
// interpreter, detached in a new session and without waiting for it.
#ifndef LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_
#define LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace lazarix::posix {

struct LaunchResult {
  pid_t child = -1;               // the new process, an unreaped child
  const char* failure = nullptr;  // why nothing started, when child is -1
};

// Runs `command` with `/bin/sh -c -- <command>`; the "--" keeps a command
// that begins with '-' from being read as options of sh.
LaunchResult LaunchInterpreter(const std::string& command);

// Starts `file` with `parameters` split into words (see word_split.h), the
// file as argv[0]. A file without '/' is searched in PATH. A file that
// exists but is not an executable is handed to xdg-open, as the desktop
// opens a document, when xdg-open is in PATH.
LaunchResult LaunchFile(const std::string& file, std::string_view parameters);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_
