// A connection to a systemd service's manager (the system's, or a user's),
// over sd-bus loaded at run time (see sd_bus_library.h): the calls that
// move this program out of the service and start its successor.
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_BUS_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_BUS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/sd_bus_library.h"
#include "platform/posix/service_cgroup.h"
#include "platform/posix/service_manager_calls.h"

namespace lazarix::posix {

// The monotonic clock in microseconds.
std::uint64_t NowUs();

// How a new scope is bound to the service.
enum class ScopeBinding {
  // Part of it: a stop or restart of the service stops the scope. Not
  // after it: the start would wait for a service still starting.
  kPartOf,
  // Also conflicting with it and ordered after it: a later start of the
  // service stops the scope first, and the manager refuses the scope while
  // the service runs, starts or is about to restart.
  kConflicting,
};

class ManagerBus final : public ServiceManagerCalls {
 public:
  explicit ManagerBus(const ServiceUnit& service);
  ManagerBus(const ManagerBus&) = delete;
  ManagerBus& operator=(const ManagerBus&) = delete;
  ~ManagerBus();

  // Loads the library and connects; empty on success, else why not.
  std::string Open();

  bool ReadState(ServiceState* state) override;
  // Why the last ReadState or ReadExecStart failed.
  const std::string& read_failure() const { return read_failure_; }
  bool ReadExecStart(std::vector<ExecCommand>* commands) override;
  JobEnd RunServiceJob(const char* method) override;
  JobEnd StartConflictingScope(const std::string& scope) override;
  void Pause(std::uint32_t milliseconds) override;

  // Starts the transient scope `scope` holding the calling process (the
  // sender: never a pid, which belongs to this process's PID namespace),
  // and waits up to `budget_us` for its start job to end.
  JobEnd StartScope(const std::string& scope, ScopeBinding binding,
                    std::uint64_t budget_us);

 private:
  // Calls `method` (with its arguments appended by `append`), reads the
  // job it queued and waits until `deadline` for that job's end.
  template <typename Append>
  JobEnd RunJob(const char* method, Append&& append, std::uint64_t deadline);

  const ServiceUnit& service_;
  // Why the last read failed, as the manager put it.
  std::string read_failure_;
  SdBusLibrary sd_;
  sd_bus* bus_ = nullptr;
  std::string unit_path_;
};

// A scope name of this program's own: the pid and a clock reading keep it
// apart from every other.
std::string NewScopeName();

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_BUS_H_
