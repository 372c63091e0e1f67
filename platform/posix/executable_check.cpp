#include "platform/posix/executable_check.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/search_path.h"

namespace lazarix::posix {
namespace {

bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP;
}

}  // namespace

int CheckRunnable(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno;
  // execve refuses a folder or a device with EACCES, whatever its mode.
  if (!S_ISREG(status.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  // access() ignores a noexec mount; statvfs tells it where it can.
  struct statvfs file_system;
  if (statvfs(path.c_str(), &file_system) == 0 &&
      (file_system.f_flag & ST_NOEXEC) != 0)
    return EACCES;
  return 0;
}

ResolvedExecutable ResolveExecutable(const std::string& file) {
  ResolvedExecutable resolved;
  if (file.empty()) {
    resolved.error = ENOENT;
    return resolved;
  }
  if (file.find('/') != std::string::npos) {
    resolved.error = CheckRunnable(file);
    if (resolved.error == 0) resolved.path = file;
    return resolved;
  }
  bool refused = false;
  const bool ended = VisitSearchPath(file, [&](const std::string& candidate) {
    const int error = CheckRunnable(candidate);
    if (error == 0) {
      resolved.path = candidate;
      return true;
    }
    if (error == EACCES) {
      refused = true;
      return false;
    }
    if (NotThere(error)) return false;
    // There, and failing otherwise: the search ends, as execvp ends it.
    resolved.error = error;
    return true;
  });
  if (!ended) resolved.error = refused ? EACCES : ENOENT;
  return resolved;
}

}  // namespace lazarix::posix
