// When a process started, as /proc tells it: field 22 of /proc/<pid>/stat,
// in clock ticks since boot (sysconf(_SC_CLK_TCK), 100 a second on common
// kernels). The program only compares such times with each other, so the
// coarse unit and the boot-relative origin do no harm; equal times must be
// read as "not younger". The same line gives the process's state (field 3)
// and its parent (field 4).
#ifndef LAZARIX_PLATFORM_POSIX_PROC_START_TIME_H_
#define LAZARIX_PLATFORM_POSIX_PROC_START_TIME_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lazarix::posix {

// Reads up to `capacity` bytes of a small file such as a /proc entry into
// `text`, retrying interrupted reads, then closes `fd`. Returns the count.
std::size_t ReadAndClose(int fd, char* text, std::size_t capacity);

// What the program reads of a stat line.
struct ProcStat {
  char state;           // 'Z' for a zombie, 'X' for a dead process
  pid_t parent;         // as the /proc mount's PID namespace numbers it
  std::uint64_t start;  // the start time, in clock ticks since boot
};

// The fields of a stat file's text, read as ParseStartTime reads field 22.
std::optional<ProcStat> ParseStat(std::string_view stat);

// ReadStartTime's file, all of what the program reads of it.
std::optional<ProcStat> ReadStat(pid_t pid);

// The start time from the text of a stat file. The command name (field 2)
// is written in parentheses and may itself hold spaces and parentheses, so
// the fields are counted from the last ')'. None when the text is cut short
// or the field is not a decimal number.
std::optional<std::uint64_t> ParseStartTime(std::string_view stat);

// Reads /proc/<pid>/stat, or /proc/self/stat when `pid` is 0. None when the
// file cannot be read (the process is gone and reaped, /proc is not
// mounted) or does not parse. The value belongs to whichever process holds
// `pid` at the moment of reading: the caller must make sure that is still
// the process it means.
std::optional<std::uint64_t> ReadStartTime(pid_t pid);

// The boot-time clock now, in the ticks of a start time: a process created
// after this moment has a later start time, or an equal one when both fall
// in the same tick. None when the clock cannot be read.
std::optional<std::uint64_t> NowInStartTicks();

// A start time in 100-nanosecond units since boot, the unit of the seam's
// FILETIME. Order is kept; equal ticks stay equal.
std::uint64_t StartTimeIn100Ns(std::uint64_t ticks);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_PROC_START_TIME_H_
