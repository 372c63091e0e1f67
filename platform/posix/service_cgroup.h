// Which systemd service, if any, holds a process, read off the process's
// control group. A service's processes are stopped together when its main
// process ends (KillMode=control-group, mixed), so a program that must
// outlive its caller's service has to know it is in one.
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_CGROUP_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_CGROUP_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace lazarix::posix {

enum class ServiceManager {
  kNone,    // not in a service: a scope, a slice, the root, no systemd
  kSystem,  // a service of the system manager (PID 1)
  kUser,    // a service of a user's manager (user@UID.service)
};

struct ServiceUnit {
  ServiceManager manager = ServiceManager::kNone;
  // The user whose manager runs the service; 0 unless kUser.
  uid_t uid = 0;
  // The service's unit name, "foo.service".
  std::string unit;
  // The slice the service sits in, "app.slice"; empty in the root slice.
  std::string slice;
};

// The path of systemd's own hierarchy in the text of /proc/<pid>/cgroup:
// the named "name=systemd" hierarchy where there is one (legacy and hybrid
// layouts; systemd keeps its units there), else the unified "0::" one.
// Empty when the text has neither.
std::string_view SystemdCgroupPath(std::string_view proc_cgroup);

// The service that owns `path`, as systemd names its control groups:
// slices first ("a.slice/a-b.slice/"), then the unit, then whatever a
// delegated unit made below it. A user's manager is the system service
// user@UID.service, and its own units follow the same rule below it.
ServiceUnit ServiceOfCgroup(std::string_view path);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_CGROUP_H_
