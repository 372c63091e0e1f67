#include "platform/posix/ready_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <utility>

#include "platform/posix/message_output.h"

namespace lazarix::posix {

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

void ReadyDescriptor::Signal() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  WriteAll(fd, "ready\n");
  close(fd);
}

void ReadyDescriptor::Report(std::string_view line) const {
  if (fd_ >= 0) WriteAll(fd_, line);
}

}  // namespace lazarix::posix
