// ProcessHandle: the single owner of one process handle.
//
// A handle is valid when it is not null. The owner closes it exactly once,
// when it is reset, replaced or destroyed; it is move-only so no copy can
// close it a second time.
#ifndef LAZARIX_RELAUNCH_PROCESS_HANDLE_H_
#define LAZARIX_RELAUNCH_PROCESS_HANDLE_H_

#include <type_traits>

#include "platform/platform.h"

namespace lazarix {

// Why Open holds what it holds, for the step log. kNotOpened: no such
// process, or one that refuses every access; kThread: the identifier is a
// thread's; kError: the system could not open it (out of descriptors or
// memory), and the process may well be running.
enum class OpenVerdict {
  kOpened,
  kThisProgram,
  kNotOpened,
  kYounger,
  kThread,
  kError
};

class ProcessHandle {
 public:
  explicit ProcessHandle(Platform& platform) : platform_(&platform) {}
  // Opens process `process_id` with no access rights asked and no
  // inheritance. The result holds nothing when the process cannot be opened,
  // and nothing when it cannot be the process the caller meant: this program
  // itself, or a process created after this program started (its identifier
  // was recycled after the named process ended). Equal creation times count
  // as older, since some clocks are coarse; unreadable ones are not judged.
  // `error` receives the platform's error when nothing could be opened.
  static ProcessHandle Open(Platform& platform, DWORD process_id,
                            OpenVerdict* verdict = nullptr,
                            DWORD* error = nullptr);

  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() { reset(); }

  // Takes ownership of a handle obtained elsewhere, closing any held one.
  void Adopt(HANDLE handle);
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership without closing.
  [[nodiscard]] HANDLE release();
  // Closes the held handle, if any.
  void reset();

  // True exactly when the process ended within `milliseconds`; false for a
  // time-out, a failed wait or an empty owner.
  bool Wait(DWORD milliseconds);

 private:
  Platform* platform_;
  HANDLE handle_ = nullptr;
};

static_assert(!std::is_copy_constructible_v<ProcessHandle>);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_PROCESS_HANDLE_H_
