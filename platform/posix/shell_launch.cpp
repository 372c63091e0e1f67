#include "platform/posix/shell_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/search_path.h"
#include "platform/posix/spawn_attributes.h"
#include "platform/posix/word_split.h"

extern char** environ;

namespace lazarix::posix {
namespace {

constexpr char kDocumentOpener[] = "xdg-open";

// 0 when `path` is a regular file this process may execute (its effective
// user, as exec decides); else why not,
// as exec would say: stat's error, or EACCES for a file that exists but is
// not an executable (a document, a directory).
int ExecutableError(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) ||
      faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
    return EACCES;
  return 0;
}

// The path to run for `file`: the file itself when it names a path, else
// the first executable of that name in PATH (an empty entry is the working
// directory). When there is none, `error` says why, as execvp decides it: a
// candidate that exists but cannot be run outweighs the ones that are
// missing.
std::string FindExecutable(const std::string& file, int& error) {
  if (file.find('/') != std::string::npos) {
    error = ExecutableError(file);
    return error == 0 ? file : std::string();
  }
  error = ENOENT;
  std::string found;
  VisitSearchPath(file, [&](const std::string& candidate) {
    const int candidate_error = ExecutableError(candidate);
    if (candidate_error == 0) found = candidate;
    if (candidate_error == EACCES) error = EACCES;
    return candidate_error == 0;
  });
  return found;
}

constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;

// True when this program has a controlling terminal and is not in its
// foreground process group. A process of its group that reads the terminal
// (or changes its modes) there is stopped by SIGTTIN or SIGTTOU, and the
// program, waiting for it, with it: the hand-over would hang, its old
// process already gone, until someone brings the job to the foreground.
bool IsBackgroundJob() {
  const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;  // no terminal, nothing to stop on
  const pid_t foreground = tcgetpgrp(terminal);
  close(terminal);
  return foreground != getpgrp();
}

// Where a waited-for process runs, decided at its launch.
//
// In a background job it gets no terminal: a session of its own has no
// controlling terminal, so the job-control stops cannot reach it, and /dev/tty
// cannot be opened. Its standard input, when that is the terminal, is
// /dev/null, so it does not take the foreground job's input either; output
// to the terminal still shows, as a background job's does. The other way,
// a process group of its own in the same session, would still stop on the
// terminal. The cost: a job-control signal to the program's group (kill %1)
// no longer reaches the command.
bool NeedsDetaching(Placement where) {
  return where == Placement::kProgramGroup && IsBackgroundJob();
}

// posix_spawn's file actions: none, or standard input from /dev/null when
// it is a terminal and the process is detached from it.
class SpawnFiles {
 public:
  explicit SpawnFiles(bool detached) {
    posix_spawn_file_actions_init(&actions_);
    if (detached && isatty(STDIN_FILENO))
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                       O_RDONLY, 0);
  }
  SpawnFiles(const SpawnFiles&) = delete;
  SpawnFiles& operator=(const SpawnFiles&) = delete;
  ~SpawnFiles() { posix_spawn_file_actions_destroy(&actions_); }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

LaunchResult Failure(const char* reason) {
  LaunchResult result;
  result.failure = reason;
  return result;
}

LaunchResult Spawn(const std::string& path, std::vector<std::string>& args,
                   Placement where) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const bool detached = NeedsDetaching(where);
  const SpawnAttributes attributes(where, detached);
  const SpawnFiles files(detached);
  pid_t child;
  const int error = posix_spawn(&child, path.c_str(), files.get(),
                                attributes.get(), argv.data(), environ);
  if (error == ENOENT) {
    // The file was there a moment ago: what exec misses is the interpreter
    // its "#!" line names, or the loader an executable asks for.
    return Failure("No such file or directory (its interpreter or loader)");
  }
  // strerror's "Resource temporarily unavailable" hides the cause.
  if (error == EAGAIN)
    return Failure("too many processes (the process limit is reached)");
  if (error != 0) return Failure(strerror(error));
  LaunchResult result;
  result.child = child;
  return result;
}

}  // namespace

LaunchResult LaunchInterpreter(const std::string& command, Placement where) {
  std::vector<std::string> args{"sh", "-c", "--", command};
  return Spawn(kInterpreterPath, args, where);
}

LaunchResult LaunchFile(const std::string& file, std::string_view parameters,
                        Placement where) {
  if (file.empty()) return Failure(strerror(ENOENT));
  int error = 0;
  const std::string path = FindExecutable(file, error);
  if (!path.empty()) {
    std::vector<std::string> args{file};
    if (!SplitWords(parameters, args))
      return Failure("unbalanced quote in the arguments");
    return Spawn(path, args, where);
  }

  // Nothing to run. A file that exists and is no executable (for a name
  // without '/', in the working directory) is a document; one marked
  // executable is a program the system refuses to run.
  struct stat status;
  if (stat(file.c_str(), &status) != 0 || ExecutableError(file) == 0)
    return Failure(strerror(error));
  if (S_ISREG(status.st_mode) && (status.st_mode & kAnyExecuteBit) != 0)
    return Failure(strerror(EACCES));
  int opener_error = 0;
  const std::string opener = FindExecutable(kDocumentOpener, opener_error);
  if (opener.empty())
    return Failure("not an executable, and no xdg-open to open it");
  std::vector<std::string> args{kDocumentOpener, file};
  return Spawn(opener, args, where);
}

}  // namespace lazarix::posix
