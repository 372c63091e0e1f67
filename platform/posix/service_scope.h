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
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_

#include "platform/posix/service_cgroup.h"

namespace lazarix::posix {

// Moves the calling process out of the systemd service that holds it, if
// any, and returns once the move is done, refused, or a second has passed.
// Outside a service it costs one read of /proc/self/cgroup. Any failure
// (no systemd, no bus, the manager refuses) leaves the process where it
// was, silently: the relaunch goes on as it would have.
void LeaveServiceUnit();

// The same for the service given, as read off the control group.
void LeaveService(const ServiceUnit& service);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_SCOPE_H_
