#include "platform/posix/service_scope.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/posix/service_bus.h"
#include "platform/posix/service_cgroup.h"

namespace lazarix::posix {
namespace {

// The whole move, from loading the library to the scope's start. A manager
// answers within milliseconds; this bounds a stalled bus.
constexpr std::uint64_t kBudgetUs = 1'000'000;

// A small /proc file whole: the kernel fills the buffer while lines remain,
// so a short read was the end.
std::string ReadSmallFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) break;
  }
  close(fd);
  return text;
}

}  // namespace

ServiceUnit OwnServiceUnit() {
  return ServiceOfCgroup(SystemdCgroupPath(ReadSmallFile("/proc/self/cgroup")));
}

bool SeesManagersPids() { return ReadSmallFile("/proc/1/comm") == "systemd\n"; }

ScopeOutcome LeaveService(const ServiceUnit& service, std::uint32_t named_pid) {
  ScopeOutcome outcome;
  outcome.service = service;
  if (service.manager == ServiceManager::kNone) return outcome;
  const std::string stayed = "scope: stayed in " + service.unit + ": ";
  // Another user's manager would not take this process.
  if (service.manager == ServiceManager::kUser && service.uid != geteuid()) {
    outcome.report = stayed + "it belongs to another user's manager";
    return outcome;
  }
  const std::uint64_t started = NowUs();
  ManagerBus bus(service);
  const std::string unreachable = bus.Open();
  if (!unreachable.empty()) {
    outcome.report = stayed + unreachable;
    return outcome;
  }
  ServiceState state;
  if (!bus.ReadState(&state)) {
    outcome.report =
        stayed + "its main process cannot be read: " + bus.read_failure();
    return outcome;
  }
  if (state.main_pid != named_pid) {
    outcome.report = stayed + "process " + std::to_string(named_pid) +
                     " is not its main process, so the service goes on";
    return outcome;
  }
  const std::string scope = NewScopeName();
  const std::uint64_t spent = NowUs() - started;
  const JobEnd end = bus.StartScope(scope, ScopeBinding::kPartOf,
                                    spent < kBudgetUs ? kBudgetUs - spent : 0);
  if (end.late) {
    outcome.report =
        stayed + "the scope " + scope + " was not started within 1 s";
    return outcome;
  }
  if (!end.refused.empty()) {
    outcome.report = stayed + "the scope request " + end.refused;
    return outcome;
  }
  if (end.result != "done") {
    outcome.report = stayed + "the start of the scope " + scope +
                     " ended with \"" + end.result + "\"";
    return outcome;
  }
  outcome.moved = true;
  outcome.report = "scope: moved out of " + service.unit + " into " + scope +
                   ", part of " + service.unit;
  return outcome;
}

}  // namespace lazarix::posix
