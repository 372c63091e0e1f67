#include "platform/posix/error_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/posix/message_output.h"
#include "platform/posix/system_log.h"

namespace lazarix::posix {

bool GoesNowhere(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return true;
  // The null device is character device 1:3 on Linux.
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 &&
         minor(status.st_rdev) == 3;
}

ErrorOutput::ErrorOutput()
    : closed_(fcntl(STDERR_FILENO, F_GETFD) < 0),
      nowhere_(closed_ || GoesNowhere(STDERR_FILENO)) {}

bool ErrorOutput::Write(std::string_view text) {
  // A standard error closed at start may have been taken by a descriptor of
  // the program's own since: it is never written to.
  const bool written = !closed_ && WriteAll(STDERR_FILENO, text);
  if (unread_ && (nowhere_ || !written)) WriteSystemLog(text);
  return written;
}

}  // namespace lazarix::posix
