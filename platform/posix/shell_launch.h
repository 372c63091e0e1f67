// The shell's launch service on Linux: starts a program, or the command
// interpreter, without waiting for it.
#ifndef LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_
#define LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace lazarix::posix {

// Where a launched process runs.
// - kProgramGroup: in this program's process group and session, with the
//   dispositions this program inherited (SIGPIPE, which it ignores, back to
//   the default). For a process the program waits for: an interrupt from
//   the terminal stops both, and the process may use the terminal. When the
//   program is not in its terminal's foreground process group (a shell's
//   background job), the process gets no terminal instead: a session of its
//   own, and /dev/null for a standard input that is the terminal.
// - kNewSession: a session of its own and default signal handling, so the
//   process outlives this program's terminal and its hang-up. For a process
//   handed off.
enum class Placement { kProgramGroup, kNewSession };

struct LaunchResult {
  pid_t child = -1;               // the new process, an unreaped child
  const char* failure = nullptr;  // why nothing started, when child is -1
};

// The command interpreter of "Cmd".
inline constexpr char kInterpreterPath[] = "/bin/sh";

// Runs `command` with `/bin/sh -c -- <command>`; the "--" keeps a command
// that begins with '-' from being read as options of sh.
LaunchResult LaunchInterpreter(const std::string& command, Placement where);

// Starts `file` with `parameters` split into words (see word_split.h), the
// file as argv[0]. A file without '/' is searched in PATH. A file that
// exists but is not an executable is handed to xdg-open, as the desktop
// opens a document, when xdg-open is in PATH. A failure names its cause as
// the system gave it (a missing file, a denied permission, a symbolic link
// loop, a path through a non-directory, an unknown executable format). A
// regular file with an execute bit that the system will not run (a noexec
// mount, another user's mode) is refused for its permission, not opened as
// a document.
LaunchResult LaunchFile(const std::string& file, std::string_view parameters,
                        Placement where);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SHELL_LAUNCH_H_
