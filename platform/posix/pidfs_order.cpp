#include "platform/posix/pidfs_order.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lazarix::posix {

bool IsCreationOrdered(unsigned long magic, std::size_t word_bytes) {
  return magic == kPidfsMagic && word_bytes >= 8;
}

std::optional<std::uint64_t> CreationNumber(int pidfd) {
  struct statfs system;
  struct stat status;
  if (fstatfs(pidfd, &system) != 0 ||
      !IsCreationOrdered(static_cast<unsigned long>(system.f_type),
                         sizeof(long)) ||
      fstat(pidfd, &status) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(status.st_ino);
}

std::optional<std::uint64_t> OwnCreationNumber() {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0u));
  if (pidfd < 0) return std::nullopt;
  const std::optional<std::uint64_t> number = CreationNumber(pidfd);
  close(pidfd);
  return number;
}

}  // namespace lazarix::posix
