// What the hand-over asks of a service's manager, as one narrow interface:
// the Linux layer answers it over the manager's bus (see service_bus.h),
// and the unit tests with a scripted manager.
#ifndef LAZARIX_PLATFORM_POSIX_SERVICE_MANAGER_CALLS_H_
#define LAZARIX_PLATFORM_POSIX_SERVICE_MANAGER_CALLS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/exec_start_match.h"

namespace lazarix::posix {

// The service's state as its manager reports it.
struct ServiceState {
  std::string active;  // ActiveState: "active", "activating", ...
  std::string sub;     // SubState: "running", "exited", "auto-restart", ...
  std::uint32_t main_pid = 0;  // MainPID, in the manager's PID namespace
};

// How a job that the manager was asked for ended.
struct JobEnd {
  // The manager's refusal of the call, or the reason no end was seen;
  // empty when the job ran.
  std::string refused;
  // JobRemoved's result: "done" when the job did what it was for.
  std::string result;
  // No end was seen within the time given.
  bool late = false;

  bool done() const { return refused.empty() && result == "done"; }
};

class ServiceManagerCalls {
 public:
  // False when the state cannot be read.
  virtual bool ReadState(ServiceState* state) = 0;
  virtual bool ReadExecStart(std::vector<ExecCommand>* commands) = 0;
  // StartUnit or RestartUnit of the service in mode "replace", waited for.
  virtual JobEnd RunServiceJob(const char* method) = 0;
  // A new transient scope for the calling process, part of the service,
  // conflicting with it and ordered after it, waited for.
  virtual JobEnd StartConflictingScope(const std::string& scope) = 0;
  // Lets time pass between two reads of the state.
  virtual void Pause(std::uint32_t milliseconds) = 0;

 protected:
  ~ServiceManagerCalls() = default;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SERVICE_MANAGER_CALLS_H_
