/*
 * Decides how a successor starts after this program leaves a systemd service. PlanSuccessor waits
 * for the manager to register the end of the old main process, then compares the launch with the
 * unit's ExecStart=; on a match it has the manager start or restart the service. Otherwise, or
 * when that job fails, it moves this program into a new transient scope conflicting with the
 * service; if that is refused while the service runs an instance, the instance is taken as the
 * successor. Each outcome adds lines to plan.report, and plan.start is set only by a manager start
 * or a running instance.
 */
#include "platform/posix/service_handover.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/exec_start_match.h"
#include "platform/posix/service_bus.h"

namespace lazarix::posix {
namespace {

bool EndRegistered(const ServiceState& state, std::uint32_t old_main) {
  // With old_main 1234: main_pid still 1234 gives false, 0 with "inactive" gives true, and 0 with
  // "deactivating" gives false.
  return state.main_pid != old_main && state.active != "deactivating";
}

// Whether the service runs an instance, or will start one by itself: what
// makes the manager refuse a scope that conflicts with it. A service that
// stays active after its process exited (RemainAfterExit=yes) runs none.
bool HasInstance(const ServiceState& state) {
  if (state.sub == "exited") return false;
  return state.active == "active" || state.active == "activating" ||
         state.active == "reloading";
}

std::string Shown(const ServiceState& state) {
  return state.active + " (" + state.sub + ")";
}

// The service's state once its manager has registered the end of
// `old_main`, or after the bound; false when it cannot be read.
bool AwaitEnd(ServiceManagerCalls& manager, const ServiceUnit& service,
              std::uint32_t old_main, ServiceState* state, HandOver* plan) {
  std::uint32_t waited = 0;
  // waited counts only pauses, not read time, so the real wait can exceed kEndRegisteredBoundMs;
  // running past the bound is reported yet returns true, and only a failed read returns false.
  for (;;) {
    if (!manager.ReadState(state)) {
      plan->report.push_back("service: the state of " + service.unit +
                             " cannot be read");
      return false;
    }
    if (EndRegistered(*state, old_main)) return true;
    if (waited >= kEndRegisteredBoundMs) break;
    manager.Pause(kEndRegisteredPollMs);
    waited += kEndRegisteredPollMs;
  }
  plan->report.push_back(
      "service: " + service.unit + " is still " + Shown(*state) +
      " with main process " + std::to_string(state->main_pid) + " after " +
      std::to_string(kEndRegisteredBoundMs) + " ms; going on");
  return true;
}

// The manager's own start of the service; true when it did it.
bool StartByManager(ServiceManagerCalls& manager, const ServiceUnit& service,
                    const ServiceState& state, HandOver* plan) {
  // Still active after its process exited: a start would change nothing.
  const char* method = state.sub == "exited" ? "RestartUnit" : "StartUnit";
  const JobEnd end = manager.RunServiceJob(method);
  // The report gives the refusal when there is one, else the job's own result.
  if (!end.done()) {
    plan->report.push_back("service: the manager's start of " + service.unit +
                           " (" + method + ") " +
                           (end.refused.empty()
                                ? "ended with \"" + end.result + "\""
                                : end.refused) +
                           "; the successor starts in a scope instead");
    return false;
  }
  ServiceState now;
  // main_pid falls back to 0 when the state cannot be read again.
  plan->main_pid = manager.ReadState(&now) ? now.main_pid : 0;
  plan->start = HandOver::Start::kManager;
  plan->report.push_back("service: the launch is " + service.unit +
                         "'s ExecStart=, so its manager started it (" + method +
                         "), main process " + std::to_string(plan->main_pid));
  return true;
}

void StartInConflictingScope(ServiceManagerCalls& manager,
                             const ServiceUnit& service, HandOver* plan) {
  const std::string scope = NewScopeName();
  const JobEnd end = manager.StartConflictingScope(scope);
  if (end.done()) {
    plan->report.push_back("scope: moved into " + scope + ", part of " +
                           service.unit + " and conflicting with it");
    return;
  }
  const std::string why =
      end.refused.empty() ? "ended with \"" + end.result + "\"" : end.refused;
  ServiceState now;
  // A refused scope while the service runs an instance means the manager already holds one, so
  // that instance is taken as the successor.
  if (manager.ReadState(&now) && HasInstance(now)) {
    plan->start = HandOver::Start::kRunning;
    plan->main_pid = now.main_pid;
    plan->report.push_back("scope: none started: " + service.unit + " is " +
                           Shown(now) +
                           ", so its manager runs an instance (the scope " +
                           scope + " " + why + ")");
    return;
  }
  plan->report.push_back("scope: the scope " + scope + " " + why +
                         "; the successor starts where this program is");
}

}  // namespace

HandOver PlanSuccessor(ServiceManagerCalls& manager, const ServiceUnit& service,
                       std::uint32_t old_main, const std::string& file,
                       const std::vector<std::string>& words) {
  HandOver plan;
  ServiceState state;
  // A failed state read skips the ExecStart= comparison and goes straight to the scope.
  if (AwaitEnd(manager, service, old_main, &state, &plan)) {
    std::vector<ExecCommand> exec_start;
    const std::string difference =
        manager.ReadExecStart(&exec_start)
            ? ExecStartDifference(exec_start, file, words)
            : "its ExecStart= cannot be read";
    if (difference.empty()) {
      // A failed manager start falls through to the scope below.
      if (StartByManager(manager, service, state, &plan)) return plan;
    } else {
      plan.report.push_back("service: the launch is not " + service.unit +
                            "'s ExecStart= (" + difference +
                            "); the successor starts in a scope");
    }
  }
  StartInConflictingScope(manager, service, &plan);
  return plan;
}

HandOver PlanSuccessorOnBus(const ServiceUnit& service, std::uint32_t old_main,
                            const std::string& file,
                            const std::vector<std::string>& words) {
  // The bus lives only for this call; when Open fails, the plan carries just the reason.
  ManagerBus bus(service);
  const std::string unreachable = bus.Open();
  if (unreachable.empty())
    return PlanSuccessor(bus, service, old_main, file, words);
  HandOver plan;
  plan.report.push_back("service: " + unreachable +
                        "; the successor starts where this program is");
  return plan;
}

}  // namespace lazarix::posix
