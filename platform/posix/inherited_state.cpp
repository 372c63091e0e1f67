#include "platform/posix/inherited_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace lazarix::posix {
namespace {

constexpr int kFirstToClose = 3;

void CloseIfInherited(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) close(fd);
}

// Closes what /proc lists; false when /proc cannot be listed.
bool CloseListedDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return false;
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    int fd = -1;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, fd).ptr != end) continue;
    if (fd >= kFirstToClose && fd != own) CloseIfInherited(fd);
  }
  closedir(listing);
  return true;
}

}  // namespace

void RestoreChildSignal() { signal(SIGCHLD, SIG_DFL); }

void CloseInheritedDescriptors() {
  if (CloseListedDescriptors()) return;
  rlimit limit;
  const rlim_t last =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
          ? limit.rlim_cur
          : 1024;
  for (rlim_t fd = kFirstToClose; fd < last; ++fd)
    CloseIfInherited(static_cast<int>(fd));
}

}  // namespace lazarix::posix
