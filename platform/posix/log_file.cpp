#include "platform/posix/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/posix/no_link_open.h"

namespace lazarix::posix {
namespace {

// Only a regular file of the effective user's, reached through no
// symbolic link in any component: a program run as root, with its log in
// a folder another user can write, must not be turned into a writer of any
// file that user names, through a link to a folder of theirs or a file they
// made there first. Non-blocking, so a FIFO is refused before anything
// waits on it. Created for its owner alone: the log holds command lines.
// Above descriptor 2: with a standard stream closed, the log would
// otherwise take its number and receive the lines meant for that stream.
int Open(const std::string& path) {
  const int fd = OpenWithoutLinks(
      path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
      0600);
  if (fd < 0) return fd;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  if (fd > STDERR_FILENO) return fd;
  const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return above;
}

}  // namespace

LogFile LogFile::FromEnvironment() {
  LogFile log;
  const char* path = std::getenv(kLogVariable);
  if (path == nullptr) return log;
  // Left in the environment: every generation logs its restarts.
  log.path_ = path;
  return log;
}

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_) {}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

void LogFile::Write(std::string_view line) {
  if (path_.empty() || failed_) return;
  if (fd_ < 0) {
    fd_ = Open(path_);
    if (fd_ < 0) {
      failed_ = true;
      return;
    }
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char head[64];
  const int size = std::snprintf(
      head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ %ld ",
      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
      utc.tm_sec, now.tv_nsec / 1000, static_cast<long>(getpid()));
  std::string text(head, size > 0 ? static_cast<std::size_t>(size) : 0);
  text += line;
  text += '\n';
  // One write per line, so lines of programs sharing a log stay whole.
  if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    failed_ = true;
}

}  // namespace lazarix::posix
