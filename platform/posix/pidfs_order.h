// The exact order of process creation, where the kernel keeps one.
//
// On pidfs (Linux 6.9 and later) a pidfd's inode number is given out from
// one 64-bit counter when the process is created, and never again while the
// system runs: a greater number is a younger process, whatever the clock
// says. On 32-bit kernels the number is cut to 32 bits and may wrap; older
// kernels give every pidfd the same anonymous inode. There the program
// orders processes by their start times (see proc_start_time.h).
#ifndef LAZARIX_PLATFORM_POSIX_PIDFS_ORDER_H_
#define LAZARIX_PLATFORM_POSIX_PIDFS_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lazarix::posix {

// fstatfs's f_type for pidfs.
inline constexpr unsigned long kPidfsMagic = 0x50494446;

// True when pidfds on a file system of type `magic`, seen by a program
// whose words are `word_bytes` wide, number processes in creation order.
// A 64-bit program runs only on a 64-bit kernel.
bool IsCreationOrdered(unsigned long magic, std::size_t word_bytes);

// The creation number of the process `pidfd` names; none where pidfds
// carry no such number.
std::optional<std::uint64_t> CreationNumber(int pidfd);

// This process's own creation number, through a pidfd opened and closed
// here; none where there is no such number or no pidfd can be opened.
std::optional<std::uint64_t> OwnCreationNumber();

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_PIDFS_ORDER_H_
