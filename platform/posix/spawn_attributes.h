// posix_spawn attributes for the program's launches: the placement of the
// new process and the signal state it starts with.
#ifndef LAZARIX_PLATFORM_POSIX_SPAWN_ATTRIBUTES_H_
#define LAZARIX_PLATFORM_POSIX_SPAWN_ATTRIBUTES_H_

#include <signal.h>
#include <spawn.h>

#include "platform/posix/shell_launch.h"

namespace lazarix::posix {

// posix_spawn attributes for a Placement (see shell_launch.h).
class SpawnAttributes {
 public:
  SpawnAttributes(Placement where, bool detached) {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    if (where == Placement::kNewSession) {
      sigemptyset(&signals);
      posix_spawnattr_setsigmask(&attributes_, &signals);
      sigfillset(&signals);
      posix_spawnattr_setsigdefault(&attributes_, &signals);
      posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID |
                                                 POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF);
    } else {
      sigemptyset(&signals);
      sigaddset(&signals, SIGPIPE);
      posix_spawnattr_setsigdefault(&attributes_, &signals);
      posix_spawnattr_setflags(
          &attributes_,
          POSIX_SPAWN_SETSIGDEF | (detached ? POSIX_SPAWN_SETSID : 0));
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SPAWN_ATTRIBUTES_H_
