#include "platform/posix/service_scope.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/posix/sd_bus_library.h"
#include "platform/posix/service_cgroup.h"

namespace lazarix::posix {
namespace {

// The whole request, from loading the library to the scope's start. A
// manager answers within milliseconds; this bounds a stalled bus.
constexpr std::uint64_t kBudgetUs = 1'000'000;

constexpr char kManagerName[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";

std::uint64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
}

// The control group file is a few lines: one read takes it whole. The
// kernel fills the buffer while lines remain, so a short read was the end.
std::string ReadOwnCgroups() {
  std::string text;
  const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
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

// A D-Bus address's value escapes every byte outside a small safe set.
std::string UnixAddress(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string address = "unix:path=";
  for (const unsigned char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                      c == '_' || c == '-';
    if (safe) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address;
}

// Owns one bus connection.
class Bus {
 public:
  explicit Bus(const SdBusLibrary& sd) : sd_(sd) {}
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() {
    if (bus_ != nullptr) sd_.bus_flush_close_unref(bus_);
  }

  sd_bus* get() const { return bus_; }

  // The manager's own socket: no bus daemon needed, and no policy agent
  // between. Only the manager's own user may use it.
  bool ConnectDirect(const std::string& socket) {
    if (sd_.bus_new(&bus_) < 0) return false;
    if (sd_.bus_set_address(bus_, UnixAddress(socket).c_str()) >= 0 &&
        sd_.bus_start(bus_) >= 0)
      return true;
    sd_.bus_flush_close_unref(bus_);
    bus_ = nullptr;
    return false;
  }

  bool ConnectSystemBus() { return sd_.bus_open_system(&bus_) >= 0; }
  bool ConnectUserBus() { return sd_.bus_open_user(&bus_) >= 0; }

 private:
  const SdBusLibrary& sd_;
  sd_bus* bus_ = nullptr;
};

bool Connect(const ServiceUnit& service, Bus* bus) {
  if (service.manager == ServiceManager::kSystem) {
    return (geteuid() == 0 && bus->ConnectDirect("/run/systemd/private")) ||
           bus->ConnectSystemBus();
  }
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const std::string runtime_dir =
      runtime != nullptr && runtime[0] == '/'
          ? std::string(runtime)
          : "/run/user/" + std::to_string(service.uid);
  return bus->ConnectDirect(runtime_dir + "/systemd/private") ||
         bus->ConnectUserBus();
}

// Owns a message; the error record of a failed call is freed with it.
class Call {
 public:
  explicit Call(const SdBusLibrary& sd) : sd_(sd) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (reply_ != nullptr) sd_.message_unref(reply_);
    if (request_ != nullptr) sd_.message_unref(request_);
    sd_.error_free(&error_);
  }

  sd_bus_message* request_ = nullptr;
  sd_bus_message* reply_ = nullptr;
  sd_bus_error error_{};  // SD_BUS_ERROR_NULL, without its C99 literal

 private:
  const SdBusLibrary& sd_;
};

// Set once the manager reports the scope's start job finished, with the
// job's result ("done" when the scope runs, holding this process).
struct JobWatch {
  const SdBusLibrary* sd;
  const std::string* scope;
  bool done = false;
  std::string result;
};

int OnJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
  JobWatch* watch = static_cast<JobWatch*>(userdata);
  std::uint32_t id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (watch->sd->message_read(message, "uoss", &id, &job, &unit, &result) >=
          0 &&
      *watch->scope == unit) {
    watch->done = true;
    watch->result = result;
  }
  return 0;
}

// Why a call failed, as the manager put it, or the local error.
std::string Failure(const sd_bus_error& error, int result) {
  if (error.name != nullptr) {
    std::string text = error.name;
    if (error.message != nullptr) text += std::string(": ") + error.message;
    return text;
  }
  return std::string("error ") + std::to_string(-result);
}

// Empty when the scope was queued; else why not.
std::string StartScope(const SdBusLibrary& sd, sd_bus* bus,
                       const ServiceUnit& service, const std::string& scope,
                       std::uint64_t deadline) {
  Call call(sd);
  int result = sd.message_new_method_call(bus, &call.request_, kManagerName,
                                          kManagerPath, kManagerInterface,
                                          "StartTransientUnit");
  if (result < 0) return "could not be made: " + Failure(call.error_, result);
  const std::string description = "Lazarix hand-over from " + service.unit;
  // PID 0: the sender, as the manager sees it on this connection.
  const std::uint32_t sender = 0;
  const char* unit = service.unit.c_str();
  // The scope stays in the service's slice, under the same limits, bound
  // to the service (see service_scope.h); it is collected when it ends,
  // failed or not.
  result = service.slice.empty()
               ? sd.message_append(call.request_, "ssa(sv)a(sa(sv))",
                                   scope.c_str(), "fail", 4, "Description", "s",
                                   description.c_str(), "CollectMode", "s",
                                   "inactive-or-failed", "PIDs", "au", 1,
                                   sender, "PartOf", "as", 1, unit, 0)
               : sd.message_append(call.request_, "ssa(sv)a(sa(sv))",
                                   scope.c_str(), "fail", 5, "Description", "s",
                                   description.c_str(), "CollectMode", "s",
                                   "inactive-or-failed", "PIDs", "au", 1,
                                   sender, "PartOf", "as", 1, unit, "Slice",
                                   "s", service.slice.c_str(), 0);
  if (result < 0) return "could not be made: " + Failure(call.error_, result);
  const std::uint64_t now = NowUs();
  if (now >= deadline) return "ran out of its 1 s";
  result =
      sd.call(bus, call.request_, deadline - now, &call.error_, &call.reply_);
  if (result < 0) return "was refused: " + Failure(call.error_, result);
  return std::string();
}

// The service's Restart= setting; empty when it cannot be read.
std::string RestartSetting(const SdBusLibrary& sd, sd_bus* bus,
                           const std::string& unit) {
  char* path = nullptr;
  if (sd.path_encode("/org/freedesktop/systemd1/unit", unit.c_str(), &path) < 0)
    return std::string();
  char* value = nullptr;
  sd_bus_error error{};
  const int result = sd.get_property_string(bus, kManagerName, path,
                                            "org.freedesktop.systemd1.Service",
                                            "Restart", &error, &value);
  free(path);
  sd.error_free(&error);
  if (result < 0 || value == nullptr) return std::string();
  std::string setting = value;
  free(value);
  return setting;
}

// Owns a match slot.
class Slot {
 public:
  explicit Slot(const SdBusLibrary& sd) : sd_(sd) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (slot_ != nullptr) sd_.slot_unref(slot_);
  }

  sd_bus_slot* slot_ = nullptr;

 private:
  const SdBusLibrary& sd_;
};

}  // namespace

ScopeOutcome LeaveServiceUnit() {
  return LeaveService(ServiceOfCgroup(SystemdCgroupPath(ReadOwnCgroups())));
}

ScopeOutcome LeaveService(const ServiceUnit& service) {
  ScopeOutcome outcome;
  if (service.manager == ServiceManager::kNone) return outcome;
  outcome.in_service = true;
  const std::string stayed = "scope: stayed in " + service.unit + ": ";
  // Another user's manager would not take this process.
  if (service.manager == ServiceManager::kUser && service.uid != geteuid()) {
    outcome.report = stayed + "it belongs to another user's manager";
    return outcome;
  }

  const std::uint64_t deadline = NowUs() + kBudgetUs;
  SdBusLibrary sd;
  if (!sd.Load()) {
    outcome.report = stayed + "libsystemd.so.0 cannot be loaded";
    return outcome;
  }
  Bus bus(sd);
  if (!Connect(service, &bus)) {
    outcome.report = stayed + "no connection to its service manager";
    return outcome;
  }
  sd.set_method_call_timeout(bus.get(), kBudgetUs);
  // Its manager starts the next instance whenever the main process ends:
  // a successor of the program's would be a second one.
  if (RestartSetting(sd, bus.get(), service.unit) == "always") {
    outcome.report = stayed +
                     "it has Restart=always, so its manager starts the next "
                     "instance itself";
    return outcome;
  }

  const std::string scope = "lazarix-" + std::to_string(getpid()) + "-" +
                            std::to_string(NowUs() % 1'000'000'000u) + ".scope";
  // The manager moves the process when the scope's start job runs, after
  // its answer to the call. Its JobRemoved signal reaches the caller that
  // queued the job; on a direct connection nothing names its sender.
  JobWatch watch{&sd, &scope, false, std::string()};
  Slot match(sd);
  if (sd.match_signal(bus.get(), &match.slot_, nullptr, kManagerPath,
                      kManagerInterface, "JobRemoved", OnJobRemoved,
                      &watch) < 0) {
    outcome.report = stayed + "cannot watch its manager's jobs";
    return outcome;
  }
  const std::string refused =
      StartScope(sd, bus.get(), service, scope, deadline);
  if (!refused.empty()) {
    outcome.report = stayed + "the scope request " + refused;
    return outcome;
  }
  while (!watch.done) {
    const int processed = sd.process(bus.get(), nullptr);
    if (processed > 0) continue;
    const std::uint64_t now = NowUs();
    if (processed < 0 || now >= deadline ||
        sd.wait(bus.get(), deadline - now) < 0) {
      outcome.report =
          stayed + "the scope " + scope + " was not started within 1 s";
      return outcome;
    }
  }
  if (watch.result != "done") {
    outcome.report = stayed + "the start of the scope " + scope +
                     " ended with \"" + watch.result + "\"";
    return outcome;
  }
  outcome.moved = true;
  outcome.report = "scope: moved out of " + service.unit + " into " + scope +
                   ", part of " + service.unit;
  return outcome;
}

}  // namespace lazarix::posix
