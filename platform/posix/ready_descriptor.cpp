#include "platform/posix/ready_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/posix/message_output.h"

namespace lazarix::posix {
namespace {

// Room for a line is awaited, not a blocking write: a pipe whose reader
// never reads, once full, would hold the program here for good. Once
// there is room (a page of a pipe, half a socket's buffer), a short line
// goes at once. 1 when there is room, 0 when none came in time, -1 when
// the descriptor failed.
int AwaitRoom(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, kReadyWriteBoundMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return 0;
  return ready > 0 && (entry.revents & POLLOUT) != 0 ? 1 : -1;
}

}  // namespace

std::optional<int> ParseReadyDescriptor(std::string_view value) {
  int fd = -1;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, fd);
  if (value.empty() || error != std::errc() || stop != end ||
      fd <= STDERR_FILENO)
    return std::nullopt;
  return fd;
}

ReadyDescriptor ReadyDescriptor::FromEnvironment() {
  const char* value = std::getenv(kReadyVariable);
  if (value == nullptr) return ReadyDescriptor();
  const std::optional<int> fd = ParseReadyDescriptor(value);
  unsetenv(kReadyVariable);
  // A number that names no open descriptor could later name one of the
  // program's own (a pidfd), which must never be written to nor closed.
  if (!fd || fcntl(*fd, F_GETFD) < 0) return ReadyDescriptor();
  return ReadyDescriptor(*fd);
}

ReadyDescriptor::ReadyDescriptor(ReadyDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ReadyDescriptor::Delivery ReadyDescriptor::Signal() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return Delivery::kNone;
  const int room = AwaitRoom(fd);
  const bool written = room > 0 && WriteAll(fd, "ready\n");
  close(fd);
  if (written) return Delivery::kWritten;
  return room == 0 ? Delivery::kNoRoom : Delivery::kFailed;
}

std::string BoundedLine(std::string_view line) {
  if (line.size() <= PIPE_BUF) return std::string(line);
  constexpr std::string_view kCut = "...\n";
  std::size_t keep = PIPE_BUF - kCut.size();
  // Back to the start of a UTF-8 character: no half of one before the cut.
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80)
    --keep;
  std::string bounded(line.substr(0, keep));
  bounded += kCut;
  return bounded;
}

void ReadyDescriptor::Report(std::string_view line) const {
  if (fd_ < 0 || line.empty() || AwaitRoom(fd_) <= 0) return;
  const std::string bounded = BoundedLine(line);
  // One write: it lands whole or not at all, and a short count is left be.
  ssize_t written;
  do {
    written = write(fd_, bounded.data(), bounded.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace lazarix::posix
