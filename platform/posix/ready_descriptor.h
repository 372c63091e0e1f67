// The caller's way to learn that the program holds the named process: a
// descriptor it names in the environment variable LAZARIX_READY_FD (a pipe's
// write end, usually), on which the program writes the line "ready" once it
// is armed, and which it then closes. A caller that reads end-of-file
// without "ready" knows the program failed before it held anything. With
// the long options, the lines the program wrote on standard error until then
// are on it too, so the caller learns why without handing over its own
// standard error (which the successor inherits); the single-letter grammar's
// messages stay where they always went.
#ifndef LAZARIX_PLATFORM_POSIX_READY_DESCRIPTOR_H_
#define LAZARIX_PLATFORM_POSIX_READY_DESCRIPTOR_H_

#include <optional>
#include <string>
#include <string_view>

namespace lazarix::posix {

inline constexpr char kReadyVariable[] = "LAZARIX_READY_FD";
// How long the line may wait for room on the descriptor.
inline constexpr int kReadyWriteBoundMs = 3000;

// The descriptor a variable's value names: a decimal number above 2 (the
// standard streams are never taken for it). None for anything else.
std::optional<int> ParseReadyDescriptor(std::string_view value);

// `line` as Report writes it: whole when it fits in PIPE_BUF bytes, else cut
// as Report says.
std::string BoundedLine(std::string_view line);

class ReadyDescriptor {
 public:
  // Takes the variable out of this program's environment, so that nothing
  // it starts sees it, and keeps the descriptor it names when that is open.
  // Made before the program opens any descriptor of its own, so the number
  // cannot be one of them.
  static ReadyDescriptor FromEnvironment();

  ReadyDescriptor() = default;
  ReadyDescriptor(ReadyDescriptor&& other) noexcept;
  ReadyDescriptor& operator=(ReadyDescriptor&&) = delete;
  ReadyDescriptor(const ReadyDescriptor&) = delete;
  ~ReadyDescriptor() = default;  // left to the exit, which closes it

  enum class Delivery { kNone, kWritten, kNoRoom, kFailed };
  // Writes "ready\n" and closes the descriptor; nothing the second time or
  // without one (kNone). A reader that has gone away changes nothing
  // (kFailed), and neither does one that leaves no room for the line
  // within kReadyWriteBoundMs (kNoRoom): the program goes on as if nobody
  // waited.
  Delivery Signal();

  // Copies the long options' line written on standard error before the
  // armed point; nothing once signalled or without a descriptor, nor when
  // no room comes within kReadyWriteBoundMs. One write of at most PIPE_BUF
  // bytes, which a pipe delivers whole or not at all: a longer text is cut
  // at a character's start and ends in "...\n", so a reader never gets a
  // torn line, nor one without its line feed, and never holds the program.
  void Report(std::string_view line) const;

  // True until signalled, when the caller named an open descriptor: someone
  // may read what goes wrong before the armed point.
  bool waiting() const { return fd_ >= 0; }

 private:
  explicit ReadyDescriptor(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_READY_DESCRIPTOR_H_
