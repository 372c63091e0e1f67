#include "platform/posix/proc_start_time.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace lazarix::posix {

std::size_t ReadAndClose(int fd, char* text, std::size_t capacity) {
  std::size_t size = 0;
  while (size < capacity) {
    const ssize_t got = read(fd, text + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  return size;
}
namespace {

// The command name, field 2, ends at the last ')'; the fields read follow.
constexpr int kStateField = 3;
constexpr int kParentField = 4;
constexpr int kStartField = 22;
// The whole stat line is a few hundred bytes; the start time comes well
// within this, whatever the command name holds (at most 15 bytes).
constexpr std::size_t kStatBytes = 1024;

// A whole field of decimal digits; no sign, no blanks.
template <typename Number>
bool ReadNumber(std::string_view text, Number& number) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end && text.front() != '-';
}

}  // namespace

std::optional<ProcStat> ParseStat(std::string_view stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  ProcStat fields{};
  // Field 3 on: each one a space and then the field itself.
  for (int field = 3; field <= kStartField; ++field) {
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t space = rest.find(' ');
    // Field 23 always follows: a field cut off by the end of the text might
    // be cut short.
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    const std::string_view text = rest.substr(0, space);
    rest.remove_prefix(space);
    if (field == kStateField) {
      if (text.size() != 1) return std::nullopt;
      fields.state = text.front();
    } else if (field == kParentField) {
      if (!ReadNumber(text, fields.parent)) return std::nullopt;
    } else if (field == kStartField) {
      if (!ReadNumber(text, fields.start)) return std::nullopt;
    }
  }
  return fields;
}

std::optional<std::uint64_t> ParseStartTime(std::string_view stat) {
  const std::optional<ProcStat> fields = ParseStat(stat);
  if (!fields) return std::nullopt;
  return fields->start;
}

std::optional<ProcStat> ReadStat(pid_t pid) {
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
  const std::size_t size = ReadAndClose(fd, text, sizeof text);
  return ParseStat(std::string_view(text, size));
}

std::optional<std::uint64_t> ReadStartTime(pid_t pid) {
  const std::optional<ProcStat> fields = ReadStat(pid);
  if (!fields) return std::nullopt;
  return fields->start;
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
