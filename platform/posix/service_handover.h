// Where the successor of a service's main process starts, once that process
// has ended and the command before the start has run. The service's manager
// stays the one source of truth about the service:
//
// - The program first waits (bounded) until the manager has registered the
//   end: MainPID is no longer the old process, and the service is no longer
//   deactivating.
// - When the launch would start what the unit's ExecStart= starts, the
//   manager starts the service again (StartUnit; RestartUnit for a service
//   that stays active after its process exits), and the program starts
//   nothing: the successor is the service's main process.
// - Otherwise, or when that start fails (start-limit-hit after several
//   hand-overs within seconds), the program moves into a second scope that
//   is part of the service, conflicts with it and is ordered after it, and
//   starts the successor there: a later start or restart of the service
//   stops the scope first. The manager refuses that scope while the
//   service runs, starts or is about to restart by itself: it already has
//   an instance, and the program starts none.
// Every outcome is one "service:" or "scope:" line for the step log.
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_HANDOVER_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_HANDOVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/service_cgroup.h"
#include "platform/posix/service_manager_calls.h"

namespace lazarix::posix {

struct HandOver {
  enum class Start {
    kHere,     // the program starts the successor where it now is
    kManager,  // the manager started the service; the program starts none
    kRunning,  // the service already has an instance; the program starts none
  };
  Start start = Start::kHere;
  // The service's main process when the program starts none (0 while an
  // automatic restart is still pending).
  std::uint32_t main_pid = 0;
  std::vector<std::string> report;
};

// How long the program waits for the manager to register the end.
inline constexpr std::uint32_t kEndRegisteredBoundMs = 3000;
inline constexpr std::uint32_t kEndRegisteredPollMs = 10;

// The decision against `manager`, for the successor `file` (the file found)
// with `words` (its argv, the name as given first); `old_main` is the
// service's main process that ended.
HandOver PlanSuccessor(ServiceManagerCalls& manager, const ServiceUnit& service,
                       std::uint32_t old_main, const std::string& file,
                       const std::vector<std::string>& words);

// The same over a new connection to the service's manager; a manager out
// of reach leaves the start here.
HandOver PlanSuccessorOnBus(const ServiceUnit& service, std::uint32_t old_main,
                            const std::string& file,
                            const std::vector<std::string>& words);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_HANDOVER_H_
