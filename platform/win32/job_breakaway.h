// Leaving the caller's job: a program started inside a job (a terminal's,
// a launcher's, a service host's) dies with it, and so would every program it
// launches. When the job allows it, the program runs as a copy of itself
// outside the job, and the process the caller started only relays the armed
// signal and the copy's exit code.
//
// The copy learns what it is from a private environment variable that the
// original sets for it alone and the copy removes at once, so nothing it
// launches sees it: "<event handle> <original's handle> <process id>
// <creation time>", all in decimal. The copy inherits the event, which it
// sets once armed, a handle to the original (for waiting only), and the
// caller's inheritable standard handles, and nothing else. The process id
// and creation time are the original's, which the copy takes for its own:
// the original is then never waited for (it waits for the copy), and a
// process created between the two starts is still told apart from the one
// the caller named. The command line stays exactly the caller's, whose every
// word the options may read.
//
// A caller that gives up on the original before it is input-idle (it ends
// it, as the guide says) ends the run: the copy arms only while the original
// runs, and exits having done nothing when it has ended. Until the copy has
// been started it lives in a job of the original's that kills it when the
// original dies, so an original killed while CreateProcessW starts it
// cannot leave it suspended for good; that job lets the copy's own children
// leave it at once.
#ifndef LAZARIX_PLATFORM_WIN32_JOB_BREAKAWAY_H_
#define LAZARIX_PLATFORM_WIN32_JOB_BREAKAWAY_H_

#include <cstdint>
#include <optional>

#include "platform/win32/ready_pipe.h"

namespace lazarix {

// The copy's side: what the original handed on. Empty in any other process.
class JobCopyLink {
 public:
  JobCopyLink() = default;
  JobCopyLink(JobCopyLink&& other) noexcept;
  JobCopyLink& operator=(JobCopyLink&& other) noexcept;
  JobCopyLink(const JobCopyLink&) = delete;
  JobCopyLink& operator=(const JobCopyLink&) = delete;
  ~JobCopyLink();

  // Reads the variable and removes it from this process's environment.
  static JobCopyLink Take();

  bool is_copy() const { return copy_; }
  // The original's process id and creation time; only meaningful in a copy.
  std::uint32_t original_process_id() const { return process_id_; }
  std::uint64_t original_creation_time() const { return creation_time_; }
  // Tells the original that the copy is armed, if it still runs; false,
  // telling nothing, when it has ended. Later calls do nothing and return
  // what the first did.
  bool SignalArmed();

 private:
  void* event_ = nullptr;
  void* original_ = nullptr;
  bool original_ended_ = false;
  std::uint32_t process_id_ = 0;
  std::uint64_t creation_time_ = 0;
  bool copy_ = false;
};

// The original's side. When this process runs inside a job, starts the copy
// outside it, makes this process input-idle once the copy is armed, and
// returns the copy's exit code after it ends. Empty when this process is in
// no job, or the job forbids leaving it, or the copy cannot be started: the
// program then runs here. `log_path`, when not null, is the step log's
// path, which the copy, doing the relaunch, gets in its environment.
// The copy also takes over `ready`, the caller's ready pipe, if any.
std::optional<int> RunCopyOutsideJob(const wchar_t* log_path,
                                     win32::ReadyPipe& ready);

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIN32_JOB_BREAKAWAY_H_
