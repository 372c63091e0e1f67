#include "platform/posix/proc_start_time.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace lazarix::posix {
namespace {

// The start time is field 22; the command name, field 2, ends at the last
// ')'. Fields 3 to 21 lie between.
constexpr int kFieldsAfterNameBeforeStart = 19;
// The whole stat line is a few hundred bytes; the start time comes well
// within this, whatever the command name holds (at most 15 bytes).
constexpr std::size_t kStatBytes = 1024;

}  // namespace

std::optional<std::uint64_t> ParseStartTime(std::string_view stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  for (int field = 0; field <= kFieldsAfterNameBeforeStart; ++field) {
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    if (field < kFieldsAfterNameBeforeStart) {
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(space);
    }
  }
  std::uint64_t ticks = 0;
  const auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  // Field 23 always follows: a number cut off by the end of the text might
  // be cut short.
  if (error != std::errc() || end == rest.data() ||
      end == rest.data() + rest.size() || *end != ' ')
    return std::nullopt;
  return ticks;
}

std::optional<std::uint64_t> ReadStartTime(pid_t pid) {
  // Composed by hand: printf would page in a good part of the C library,
  // a few hundred KiB of this small program's resident size.
  char path[32] = "/proc/self/stat";
  if (pid != 0) {
    char* end = std::to_chars(path + 6, path + sizeof path - 6, pid).ptr;
    std::memcpy(end, "/stat", 6);
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[kStatBytes];
  std::size_t size = 0;
  while (size < sizeof text) {
    const ssize_t got = read(fd, text + size, sizeof text - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  return ParseStartTime(std::string_view(text, size));
}

std::optional<std::uint64_t> NowInStartTicks() {
  // The kernel keeps a start time as CLOCK_BOOTTIME nanoseconds and shows
  // it divided down to whole ticks; the same division here.
  const long per_second = sysconf(_SC_CLK_TCK);
  timespec now;
  if (per_second <= 0 || 1000000000 % per_second != 0 ||
      clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    return std::nullopt;
  const std::uint64_t ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000 +
                           static_cast<std::uint64_t>(now.tv_nsec);
  return ns / static_cast<std::uint64_t>(1000000000 / per_second);
}

std::uint64_t StartTimeIn100Ns(std::uint64_t ticks) {
  const long per_second = sysconf(_SC_CLK_TCK);
  if (per_second <= 0 || 10000000 % per_second != 0) return ticks;
  return ticks * static_cast<std::uint64_t>(10000000 / per_second);
}

}  // namespace lazarix::posix
