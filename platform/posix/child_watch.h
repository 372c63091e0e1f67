// Watching a process this program started, and not yet reaped, for a
// while: the new instance that --expect-running keeps an eye on. Its
// number cannot name anyone else meanwhile: an ended child stays a zombie
// until its parent reaps it, and SIGCHLD is left at its default, so
// nothing reaps it behind the watch's back.
#ifndef LAZARIX_PLATFORM_POSIX_CHILD_WATCH_H_
#define LAZARIX_PLATFORM_POSIX_CHILD_WATCH_H_

#include <sys/types.h>

namespace lazarix::posix {

struct ChildEnd {
  enum class State { kRunning, kEnded, kFailed };
  State state = State::kFailed;
  bool signalled = false;  // killed by a signal rather than exiting
  int value = 0;           // the exit code, or the signal's number
};

// Waits up to `milliseconds` for child `pid` to end, through a pidfd where
// the kernel has them (polling every 10 ms where it refuses them). kEnded
// with how it ended, once reaped; kRunning when it still runs then;
// kFailed when `pid` is no child of this process.
ChildEnd WatchChild(pid_t pid, unsigned milliseconds);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_CHILD_WATCH_H_
