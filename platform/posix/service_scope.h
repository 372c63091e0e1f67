// Out of the caller's systemd service, before the hand-over starts.
//
// A service's processes are stopped together: under KillMode=control-group
// (the default) or mixed, the manager kills everything left in the service's
// control group as soon as its main process ends. An application that
// relaunches itself through the program is that main process, so the program
// would die with it, and its successor would never start. When the process
// the program was named is the service's main process, it therefore asks
// the service's manager (the system's, or the user's) to move it into a new
// transient scope of its own, as `systemd-run --scope` does. Any other
// process (a worker, a helper) does not end the service by ending: the
// program stays, and its successor starts in the service.
//
// The scope stays bound to the service: PartOf= it, so that stopping or
// restarting the service stops the scope too, in the same transaction as
// the application (a stop during the hand-over leaves no successor running
// outside the service). Not After= it: the scope's start would then wait
// for a service still starting (Type=oneshot, notify), beyond the time the
// program gives the move. Where the successor then starts is decided once
// the old process has ended (see service_handover.h).
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_

#include <cstdint>
#include <string>

#include "platform/posix/service_cgroup.h"

namespace lazarix::posix {

struct ScopeOutcome {
  // The service that holds this process; kNone outside one, where nothing
  // was asked and nothing needs saying.
  ServiceUnit service;
  bool moved = false;
  // For the step log: where the program went, or why it stayed.
  std::string report;
};

// The service that holds the calling process, read off /proc/self/cgroup.
ServiceUnit OwnServiceUnit();

// Whether this process sees pids as the service managers do: PID 1 of its
// namespace is systemd. A pid the manager reports means nothing here
// otherwise.
bool SeesManagersPids();

// Moves the calling process out of `service` when `named_pid` is its main
// process, and returns once the move is done, refused, or a second has
// passed. The manager is asked to move "the sender", never a pid: a pid
// read here belongs to this process's PID namespace, and may name another
// process in the manager's. Any failure (no systemd, no bus, the manager
// refuses) leaves the process where it was: the relaunch goes on as it
// would have.
ScopeOutcome LeaveService(const ServiceUnit& service, std::uint32_t named_pid);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
