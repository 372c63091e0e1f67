#include "platform/posix/executable_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/interpreter_chain.h"
#include "platform/posix/search_path.h"

namespace lazarix::posix {
namespace {

bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP;
}

// The one file, as execve opens it: 0 or the errno-style cause.
int CheckFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno;
  // execve refuses a folder or a device with EACCES, whatever its mode.
  if (!S_ISREG(status.st_mode)) return EACCES;
  // The effective user's right, which execve checks; access() would ask
  // for the real user's.
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  // The kernel's faccessat2 (Linux 5.8) refuses a noexec mount itself;
  // before it, the C library answers AT_EACCESS for a set-user-ID process
  // from the mode bits alone, which know nothing of mounts.
  struct statvfs file_system;
  if (statvfs(path.c_str(), &file_system) == 0 &&
      (file_system.f_flag & ST_NOEXEC) != 0)
    return EACCES;
  // This program's own file, under any name (/proc/self/exe among them).
  struct stat own;
  if (stat("/proc/self/exe", &own) == 0 && own.st_dev == status.st_dev &&
      own.st_ino == status.st_ino)
    return kThisProgram;
  return 0;
}

}  // namespace

ResolvedExecutable CheckRunnable(const std::string& path) {
  ResolvedExecutable checked;
  checked.error = CheckFile(path);
  if (checked.error != 0) return checked;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    Interpreter next = ReadInterpreter(current);
    if (next.kind == Interpreter::Kind::kNone) break;
    if (next.kind == Interpreter::Kind::kMalformed ||
        (next.kind == Interpreter::Kind::kScript && depth == kMaxScriptDepth)) {
      checked.error = ENOEXEC;
      if (depth > 0) checked.interpreter = std::move(current);
      return checked;
    }
    const int error = CheckFile(next.path);
    if (error != 0) {
      checked.error = error;
      checked.interpreter = std::move(next.path);
      return checked;
    }
    // A loader is mapped by the kernel, never run through a chain of its
    // own.
    if (next.kind == Interpreter::Kind::kLoader) break;
    current = std::move(next.path);
  }
  checked.path = path;
  return checked;
}

ResolvedExecutable ResolveExecutable(const std::string& file) {
  ResolvedExecutable resolved;
  if (file.empty()) {
    resolved.error = ENOENT;
    return resolved;
  }
  if (file.find('/') != std::string::npos) return CheckRunnable(file);
  // The entry execvp would report, had it stopped there: the first one
  // refused, or else the first one not there.
  ResolvedExecutable refused;
  ResolvedExecutable missing;
  const bool ended = VisitSearchPath(file, [&](const std::string& candidate) {
    ResolvedExecutable checked = CheckRunnable(candidate);
    if (checked.error == 0) {
      resolved = std::move(checked);
      return true;
    }
    if (checked.error == EACCES) {
      if (refused.error == 0) refused = std::move(checked);
      return false;
    }
    if (NotThere(checked.error)) {
      if (missing.error == 0 && !checked.interpreter.empty())
        missing = std::move(checked);
      return false;
    }
    // There, and failing otherwise: the search ends, as execvp ends it.
    resolved = std::move(checked);
    return true;
  });
  if (ended) return resolved;
  if (refused.error != 0) return refused;
  if (missing.error != 0) return missing;
  resolved.error = ENOENT;
  return resolved;
}

}  // namespace lazarix::posix
