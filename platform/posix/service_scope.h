// Out of the caller's systemd service, before the hand-over starts.
//
// A service's processes are stopped together: under KillMode=control-group
// (the default) or mixed, the manager kills everything left in the service's
// control group as soon as its main process ends. An application that
// relaunches itself through the program is that main process, so the program
// would die with it, and its successor would never start. It therefore asks
// the service's manager (the system's, or the user's) to move it into a new
// transient scope of its own, as `systemd-run --scope` does; the successor
// is then started in that scope.
//
// The scope stays bound to the service: PartOf= it, so that stopping or
// restarting the service stops the scope too, in the same transaction as
// the application (a stop during the hand-over leaves no successor running
// outside the service). Not After= it: the scope's start would then wait
// for a service still starting (Type=oneshot, notify), beyond the time the
// program gives the move. A service with Restart=always is restarted by
// its manager whenever its main process ends: the program stays there and
// is ended with the application, and the manager's instance is the only
// one.
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_

#include <string>

#include "platform/posix/service_cgroup.h"

namespace lazarix::posix {

struct ScopeOutcome {
  // False outside a service: nothing was asked, and nothing needs saying.
  bool in_service = false;
  bool moved = false;
  // For the step log: where the program went, or why it stayed.
  std::string report;
};

// Moves the calling process out of the systemd service that holds it, if
// any, and returns once the move is done, refused, or a second has passed.
// The manager is asked for "the sender", never for a pid: a pid read here
// belongs to this process's PID namespace, and may name another process in
// the manager's. Outside a service it costs one read of /proc/self/cgroup.
// Any failure (no systemd, no bus, the manager refuses) leaves the process
// where it was: the relaunch goes on as it would have.
ScopeOutcome LeaveServiceUnit();

// The same for the service given, as read off the control group.
ScopeOutcome LeaveService(const ServiceUnit& service);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
