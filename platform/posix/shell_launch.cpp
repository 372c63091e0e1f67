#include "platform/posix/shell_launch.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix/word_split.h"

extern char** environ;

namespace lazarix::posix {
namespace {

constexpr char kInterpreter[] = "/bin/sh";
constexpr char kDocumentOpener[] = "xdg-open";
// The search path when PATH is unset, as the C library's exec*p use it.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The path to run for `file`: the file itself when it names a path, else
// the first executable of that name in PATH (an empty entry is the working
// directory). Empty when there is none.
std::string FindExecutable(const std::string& file) {
  if (file.find('/') != std::string::npos)
    return IsExecutableFile(file) ? file : std::string();
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : kDefaultSearchPath;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += file;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// posix_spawn attributes for a detached launch: a new session, so the
// program outlives this one's terminal and its hang-up, and the default
// signal mask and dispositions (this program ignores SIGPIPE).
class DetachedAttributes {
 public:
  DetachedAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID |
                                               POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETSIGDEF);
  }
  DetachedAttributes(const DetachedAttributes&) = delete;
  DetachedAttributes& operator=(const DetachedAttributes&) = delete;
  ~DetachedAttributes() { posix_spawnattr_destroy(&attributes_); }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

LaunchResult Spawn(const std::string& path, std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const DetachedAttributes attributes;
  LaunchResult result;
  pid_t child;
  const int error = posix_spawn(&child, path.c_str(), nullptr, attributes.get(),
                                argv.data(), environ);
  if (error != 0) {
    result.failure = strerror(error);
  } else {
    result.child = child;
  }
  return result;
}

LaunchResult Failure(const char* reason) {
  LaunchResult result;
  result.failure = reason;
  return result;
}

}  // namespace

LaunchResult LaunchInterpreter(const std::string& command) {
  std::vector<std::string> args{"sh", "-c", "--", command};
  return Spawn(kInterpreter, args);
}

LaunchResult LaunchFile(const std::string& file, std::string_view parameters) {
  const std::string path = FindExecutable(file);
  if (!path.empty()) {
    std::vector<std::string> args{file};
    if (!SplitWords(parameters, args))
      return Failure("unbalanced quote in the arguments");
    return Spawn(path, args);
  }

  struct stat status;
  if (file.empty() || stat(file.c_str(), &status) != 0)
    return Failure(strerror(ENOENT));
  if (IsExecutableFile(file))
    return Failure(strerror(ENOENT));  // an executable outside PATH
  const std::string opener = FindExecutable(kDocumentOpener);
  if (opener.empty())
    return Failure("not an executable, and no xdg-open to open it");
  std::vector<std::string> args{kDocumentOpener, file};
  return Spawn(opener, args);
}

}  // namespace lazarix::posix
