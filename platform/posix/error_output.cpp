#include "platform/posix/error_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/posix/message_output.h"

namespace lazarix::posix {
namespace {

// The program's name in front of a message ("lazarix: ", or "Lazarix: "
// for an error box), which the ident already gives.
bool HasPrefix(std::string_view line) {
  return line.size() >= 9 && (line[0] == 'l' || line[0] == 'L') &&
         line.substr(1, 8) == "azarix: ";
}

// One line per record; the ident already names the program.
void WriteSystemLog(std::string_view text) {
  openlog("lazarix", LOG_PID, LOG_USER);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (HasPrefix(line)) line.remove_prefix(9);
    if (line.empty()) continue;
    syslog(LOG_ERR, "%s", std::string(line).c_str());
  }
  closelog();
}

}  // namespace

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
  if (armed_ && (nowhere_ || !written)) WriteSystemLog(text);
  return written;
}

}  // namespace lazarix::posix
