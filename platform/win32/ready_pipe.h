// The armed signal for callers that cannot call WaitForInputIdle (Node.js,
// whose libuv hands extra pipes to a child as C runtime descriptors): the
// line "ready" on the descriptor named by LAZARIX_READY_FD, as on Linux.
// The lines written on standard error before it come first, so a caller
// that reads end-of-file without "ready" reads why there.
//
// The descriptors arrive in the start-up information's reserved block, laid
// out as the C runtime lays it out: a 32-bit count, then one flag byte per
// descriptor, then one handle per descriptor, unaligned. The program has no
// C runtime start-up code to read it, so it reads the block itself. Free of
// <windows.h>, like win32_platform.h.
//
// A pipe whose reader never reads, once full, would hold a write for good:
// each write waits at most kReadyWriteBoundMs, on a thread of its own, and
// one that did not finish by then is left to the exit. The pipe is then
// written no more, and no longer inherited.
#ifndef LAZARIX_PLATFORM_WIN32_READY_PIPE_H_
#define LAZARIX_PLATFORM_WIN32_READY_PIPE_H_

#include <cstddef>
#include <cstdint>

namespace lazarix::win32 {

// How long a line may wait for room in the pipe.
inline constexpr unsigned kReadyWriteBoundMs = 3000;

// The handle of descriptor `number` in a reserved block of `size` bytes; 0
// when the block is too short for its count, or the descriptor is not in it
// or not open.
std::uintptr_t DescriptorHandle(const unsigned char* block, std::size_t size,
                                unsigned number);

class ReadyPipe {
 public:
  // Takes LAZARIX_READY_FD out of the environment, so that nothing the
  // program starts sees it, and keeps the handle its descriptor names: a
  // value that is not a decimal number above 2, a descriptor missing from
  // the block or not open, or a handle that is not an inherited pipe (one
  // that is not open, not inheritable, not a pipe, or one of this
  // program's standard handles: a value the caller's block carries on from
  // elsewhere may name any of those here) are ignored.
  ReadyPipe();
  ReadyPipe(const ReadyPipe&) = delete;
  ReadyPipe& operator=(const ReadyPipe&) = delete;
  ~ReadyPipe();  // closes the handle without a word

  enum class Delivery { kNone, kWritten, kNoRoom, kFailed };
  // Writes "ready\n" and closes the handle; nothing the second time or
  // without one (kNone). A reader that has gone away changes nothing
  // (kFailed), and neither does one that leaves no room for the line
  // within kReadyWriteBoundMs (kNoRoom): the program goes on as if nobody
  // waited.
  Delivery Signal();

  // Copies a line written on standard error before the armed point, in
  // UTF-8; nothing once signalled or without a pipe.
  void Report(const wchar_t* line);

  // A copy of this program started outside the caller's job arms in its
  // place, so it finds the pipe as this process did: it inherits the handle
  // (made inheritable by `Expose`) and the same reserved block, and the
  // variable is back in the environment from `Expose` to `Hide`. Once the
  // copy runs, this process lets go of the handle with `Release`.
  bool present() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  const unsigned char* block() const { return block_; }
  std::uint16_t block_size() const { return block_size_; }
  bool Expose() const;
  void Hide() const;
  void Release();

 private:
  // Writes `size` bytes within the bound; a write that outlasts it leaves
  // the pipe to it.
  Delivery Write(const char* bytes, unsigned long size);

  void* handle_ = nullptr;
  const unsigned char* block_ = nullptr;
  std::uint16_t block_size_ = 0;
  wchar_t value_[12] = {};
};

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_READY_PIPE_H_
