/*
 * Drives a systemd manager over D-Bus through the run-time-loaded sd-bus functions.
 * ManagerBus::Open loads the library, connects (the manager's private socket first, the shared bus
 * second) and encodes the unit's object path; every other method relies on bus_ and unit_path_ set
 * there. ReadState and ReadExecStart read unit properties. RunServiceJob and StartScope both go
 * through RunJob, which subscribes to JobRemoved, queues a job and pumps the bus until that job's
 * end arrives or a deadline passes. Call and Slot release messages, error records and match slots
 * on every return path.
 */
#include "platform/posix/service_bus.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lazarix::posix {
namespace {

// One call's answer; a manager answers within milliseconds.
constexpr std::uint64_t kCallTimeoutUs = 1'000'000;
// The service's own start: ExecStartPre= and a notify service's start-up
// come before its end.
constexpr std::uint64_t kServiceJobBudgetUs = 10'000'000;
// Nobody waits for the program any more: a loaded manager may take its time.
constexpr std::uint64_t kScopeJobBudgetUs = 5'000'000;

constexpr char kManagerName[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kServiceInterface[] = "org.freedesktop.systemd1.Service";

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
      // Each unsafe byte becomes '%' and two lowercase hex digits, high nibble first: a space
      // (0x20) gives c >> 4 = 2 and c & 15 = 0, so "%20"; "/run/systemd/private" passes through
      // unchanged.
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address;
}

// The manager's own socket: no bus daemon needed, and no policy agent
// between. Only the manager's own user may use it.
bool ConnectDirect(const SdBusLibrary& sd, const std::string& socket,
                   sd_bus** bus) {
  // If setting the address or starting fails, the bus is dropped and *bus nulled, so the caller's
  // fallback open starts from null.
  if (sd.bus_new(bus) < 0) return false;
  if (sd.bus_set_address(*bus, UnixAddress(socket).c_str()) >= 0 &&
      sd.bus_start(*bus) >= 0)
    return true;
  sd.bus_flush_close_unref(*bus);
  *bus = nullptr;
  return false;
}

bool Connect(const SdBusLibrary& sd, const ServiceUnit& service, sd_bus** bus) {
  if (service.manager == ServiceManager::kSystem) {
    // The private socket is tried only with effective uid 0; otherwise, or if it fails, the shared
    // system bus is opened.
    return (geteuid() == 0 && ConnectDirect(sd, "/run/systemd/private", bus)) ||
           sd.bus_open_system(bus) >= 0;
  }
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR counts only when it is absolute; otherwise the directory comes from the
  // service's uid, e.g. uid 1000 gives "/run/user/1000/systemd/private".
  const std::string runtime_dir =
      runtime != nullptr && runtime[0] == '/'
          ? std::string(runtime)
          : "/run/user/" + std::to_string(service.uid);
  return ConnectDirect(sd, runtime_dir + "/systemd/private", bus) ||
         sd.bus_open_user(bus) >= 0;
}

// Owns a message; the error record of a failed call is freed with it.
class Call {
 public:
  explicit Call(const SdBusLibrary& sd) : sd_(sd) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Frees reply, then request, then the error record; error_ is freed even when no call failed,
  // starting from its zeroed value.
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

// Every job end the manager reported since the match, by job path. The
// signal reaches the caller that queued the job; on a direct connection
// nothing names its sender.
struct JobWatch {
  const SdBusLibrary* sd;
  // (job path, result) pairs in arrival order; RunJob scans them again after each processing step.
  std::vector<std::pair<std::string, std::string>> ended;
};

// Keeps only the job path and result of the "uoss" body; a body that does not read that way is
// skipped, and 0 is returned either way.
int OnJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
  JobWatch* watch = static_cast<JobWatch*>(userdata);
  std::uint32_t id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (watch->sd->message_read(message, "uoss", &id, &job, &unit, &result) >= 0)
    watch->ended.emplace_back(job, result);
  return 0;
}

// Why a call failed, as the manager put it, or the local error.
std::string Failure(const sd_bus_error& error, int result) {
  // A name means the manager answered with an error; otherwise the negative local code is shown
  // positive, e.g. -5 gives "error 5".
  if (error.name != nullptr) {
    std::string text = error.name;
    if (error.message != nullptr) text += std::string(": ") + error.message;
    return text;
  }
  return std::string("error ") + std::to_string(-result);
}

}  // namespace

std::uint64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 5 s and 250000000 ns give 5250000; the monotonic clock keeps deadlines apart from wall-clock
  // changes.
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
}

std::string NewScopeName() {
  // Keeps the clock's last nine digits: pid 4321 at 12345678901 us gives
  // "lazarix-4321-345678901.scope".
  return "lazarix-" + std::to_string(getpid()) + "-" +
         std::to_string(NowUs() % 1'000'000'000u) + ".scope";
}

ManagerBus::ManagerBus(const ServiceUnit& service) : service_(service) {}

ManagerBus::~ManagerBus() {
  if (bus_ != nullptr) sd_.bus_flush_close_unref(bus_);
}

// Each step needs the one before, and every other method needs Open to have returned an empty
// string: bus_ and unit_path_ are set only here.
std::string ManagerBus::Open() {
  if (!sd_.Load()) return "libsystemd.so.0 cannot be loaded";
  if (!Connect(sd_, service_, &bus_))
    return "no connection to its service manager";
  // The property reads pass no timeout of their own, so this bus-wide one bounds them.
  sd_.set_method_call_timeout(bus_, kCallTimeoutUs);
  char* path = nullptr;
  if (sd_.path_encode("/org/freedesktop/systemd1/unit", service_.unit.c_str(),
                      &path) < 0)
    return "its unit's name cannot be put on the bus";
  unit_path_ = path;
  free(path);
  return std::string();
}

bool ManagerBus::ReadState(ServiceState* state) {
  sd_bus_error error{};
  char* active = nullptr;
  char* sub = nullptr;
  std::uint32_t main_pid = 0;
  // The reads are chained: the first failure skips the rest, and its error becomes read_failure_.
  int result =
      sd_.get_property_string(bus_, kManagerName, unit_path_.c_str(),
                              kUnitInterface, "ActiveState", &error, &active);
  if (result >= 0)
    result = sd_.get_property_string(bus_, kManagerName, unit_path_.c_str(),
                                     kUnitInterface, "SubState", &error, &sub);
  if (result >= 0)
    result = sd_.get_property_trivial(bus_, kManagerName, unit_path_.c_str(),
                                      kServiceInterface, "MainPID", &error, 'u',
                                      &main_pid);
  const bool read = result >= 0;
  if (!read) read_failure_ = Failure(error, result);
  sd_.error_free(&error);
  // *state is written only when all three reads succeed; both strings are freed on every path, and
  // free ignores a null one.
  if (read) {
    state->active = active;
    state->sub = sub;
    state->main_pid = main_pid;
  }
  free(active);
  free(sub);
  return read;
}

bool ManagerBus::ReadExecStart(std::vector<ExecCommand>* commands) {
  Call call(sd_);
  // Each entry holds a path, an argv array, a boolean, four 64-bit, one unsigned and two signed
  // 32-bit fields; only path and argv are kept.
  if (sd_.get_property(bus_, kManagerName, unit_path_.c_str(),
                       kServiceInterface, "ExecStart", &call.error_,
                       &call.reply_, "a(sasbttttuii)") < 0)
    return false;
  sd_bus_message* const m = call.reply_;
  if (sd_.message_enter_container(m, 'a', "(sasbttttuii)") < 0) return false;
  std::vector<ExecCommand> read;
  for (;;) {
    const int entered = sd_.message_enter_container(m, 'r', "sasbttttuii");
    if (entered < 0) return false;
    // A result of 0 means the array has no more entries; a negative one aborts and leaves
    // *commands untouched.
    if (entered == 0) break;
    const char* path = nullptr;
    char** argv = nullptr;
    if (sd_.message_read(m, "s", &path) < 0 ||
        sd_.message_read_strv(m, &argv) < 0)
      return false;
    ExecCommand command;
    command.path = path;
    // A null argv gives an empty argument list; each word is copied and then freed, and the array
    // after them.
    for (char** word = argv; word != nullptr && *word != nullptr; ++word) {
      command.argv.emplace_back(*word);
      free(*word);
    }
    free(argv);
    read.push_back(std::move(command));
    if (sd_.message_skip(m, "bttttuii") < 0 ||
        sd_.message_exit_container(m) < 0)
      return false;
  }
  *commands = std::move(read);
  return true;
}

template <typename Append>
JobEnd ManagerBus::RunJob(const char* method, Append&& append,
                          std::uint64_t deadline) {
  JobEnd end;
  JobWatch watch{&sd_, {}};
  Slot match(sd_);
  // No sender filter, per the note on JobWatch; the match is set before the call, so a JobRemoved
  // arriving with or before the reply is still recorded.
  if (sd_.match_signal(bus_, &match.slot_, nullptr, kManagerPath,
                       kManagerInterface, "JobRemoved", OnJobRemoved,
                       &watch) < 0) {
    end.refused = "its manager's jobs cannot be watched";
    return end;
  }
  Call call(sd_);
  int result =
      sd_.message_new_method_call(bus_, &call.request_, kManagerName,
                                  kManagerPath, kManagerInterface, method);
  if (result >= 0) result = append(call.request_);
  if (result < 0) {
    end.refused = "could not be made: " + Failure(call.error_, result);
    return end;
  }
  result =
      sd_.call(bus_, call.request_, kCallTimeoutUs, &call.error_, &call.reply_);
  if (result < 0) {
    end.refused = "was refused: " + Failure(call.error_, result);
    return end;
  }
  const char* job = nullptr;
  if (sd_.message_read(call.reply_, "o", &job) < 0 || job == nullptr) {
    end.refused = "was answered without a job";
    return end;
  }
  const std::string job_path = job;
  for (;;) {
    for (const auto& [path, job_result] : watch.ended) {
      if (path == job_path) {
        end.result = job_result;
        return end;
      }
    }
    // Each pass rechecks the list and then dispatches one message; a positive result means more
    // may be queued, so the loop goes round without waiting.
    const int processed = sd_.process(bus_, nullptr);
    if (processed > 0) continue;
    const std::uint64_t now = NowUs();
    const int waited =
        processed < 0 || now >= deadline ? 0 : sd_.wait(bus_, deadline - now);
    if (processed < 0 || waited < 0) {
      end.refused = "lost its connection to the manager (error " +
                    std::to_string(-(processed < 0 ? processed : waited)) + ")";
      return end;
    }
    // Reached only after process reported nothing to do, so queued messages are drained before a
    // timeout; late marks a timeout apart from a refusal.
    if (now >= deadline) {
      end.refused = "did not end in time";
      end.late = true;
      return end;
    }
  }
}

JobEnd ManagerBus::RunServiceJob(const char* method) {
  const std::string& unit = service_.unit;
  return RunJob(
      method,
      [&](sd_bus_message* m) {
        // The unit name and the mode "replace" are appended; the job gets kServiceJobBudgetUs from
        // now.
        return sd_.message_append(m, "ss", unit.c_str(), "replace");
      },
      NowUs() + kServiceJobBudgetUs);
}

JobEnd ManagerBus::StartConflictingScope(const std::string& scope) {
  return StartScope(scope, ScopeBinding::kConflicting, kScopeJobBudgetUs);
}

void ManagerBus::Pause(std::uint32_t milliseconds) {
  usleep(static_cast<useconds_t>(milliseconds) * 1000u);
}

JobEnd ManagerBus::StartScope(const std::string& scope, ScopeBinding binding,
                              std::uint64_t budget_us) {
  const std::string description = "Lazarix hand-over from " + service_.unit;
  // PID 0: the sender, as the manager sees it on this connection.
  const std::uint32_t sender = 0;
  const char* unit = service_.unit.c_str();
  const bool sliced = !service_.slice.empty();
  const char* slice = service_.slice.c_str();
  // The scope stays in the service's slice, under the same limits, bound to
  // the service; it is collected when it ends, failed or not.
  const auto append = [&](sd_bus_message* m) {
    int result = sd_.message_append(m, "ss", scope.c_str(), "fail");
    if (result >= 0) result = sd_.message_open_container(m, 'a', "(sv)");
    if (result >= 0)
      result = sd_.message_append(m, "(sv)(sv)(sv)(sv)", "Description", "s",
                                  description.c_str(), "CollectMode", "s",
                                  "inactive-or-failed", "PIDs", "au", 1, sender,
                                  "PartOf", "as", 1, unit);
    // An empty slice means the root one, so no Slice property is sent.
    if (result >= 0 && sliced)
      result = sd_.message_append(m, "(sv)", "Slice", "s", slice);
    if (result >= 0 && binding == ScopeBinding::kConflicting)
      result = sd_.message_append(m, "(sv)(sv)", "Conflicts", "as", 1, unit,
                                  "After", "as", 1, unit);
    if (result >= 0) result = sd_.message_close_container(m);
    if (result >= 0) result = sd_.message_append(m, "a(sa(sv))", 0);
    return result;
  };
  return RunJob("StartTransientUnit", append, NowUs() + budget_us);
}

}  // namespace lazarix::posix
