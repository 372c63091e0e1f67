// The bus client's functions that the program loads, played without a bus;
// see sd_bus_stand_in.h. One connection at a time, like the program's.
#include "tests/unit/sd_bus_stand_in.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

struct sd_bus {
  sd_bus_message_handler_t job_removed = nullptr;
  void* userdata = nullptr;
  std::deque<std::string> ended;  // units whose job end is due
};

struct sd_bus_message {
  std::string member;
  std::string unit;  // the first text appended, or the ended job's unit
};

struct sd_bus_slot {};

namespace lazarix::stand_in {
namespace {

Script script;
std::vector<std::string> journal;
std::string started;  // the unit StartTransientUnit asked for
int waits = 0;

}  // namespace

void Reset(const Script& next) {
  script = next;
  journal.clear();
  started.clear();
  waits = 0;
}

std::vector<std::string> Journal() { return journal; }

}  // namespace lazarix::stand_in

namespace stand_in = lazarix::stand_in;

namespace {

int Connect(sd_bus** bus) {
  *bus = new sd_bus;
  stand_in::journal.push_back("connect");
  return 0;
}

}  // namespace

extern "C" {

int sd_bus_new(sd_bus** bus) { return Connect(bus); }
int sd_bus_set_address(sd_bus*, const char*) { return 0; }
int sd_bus_start(sd_bus*) { return 0; }
int sd_bus_open_system(sd_bus** bus) { return Connect(bus); }
int sd_bus_open_user(sd_bus** bus) { return Connect(bus); }

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) {
  delete bus;
  return nullptr;
}

int sd_bus_message_new_method_call(sd_bus*, sd_bus_message** message,
                                   const char*, const char*, const char*,
                                   const char* member) {
  *message = new sd_bus_message{member, ""};
  return 0;
}

// Keeps the first text appended, the unit's name for StartTransientUnit.
int sd_bus_message_append(sd_bus_message* message, const char* types, ...) {
  if (types[0] != 's' || !message->unit.empty()) return 0;
  va_list arguments;
  va_start(arguments, types);
  message->unit = va_arg(arguments, const char*);
  va_end(arguments);
  return 0;
}

int sd_bus_message_open_container(sd_bus_message*, char, const char*) {
  return 0;
}

int sd_bus_message_close_container(sd_bus_message*) { return 0; }

// Reads a call's reply (the job queued: 7) or a JobRemoved signal: id, job
// path, unit, result. Another unit's job is 6.
int sd_bus_message_read(sd_bus_message* message, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  if (std::strcmp(types, "o") == 0) {
    *va_arg(arguments, const char**) = "/org/freedesktop/systemd1/job/7";
    va_end(arguments);
    return 1;
  }
  if (std::strcmp(types, "uoss") != 0) {
    va_end(arguments);
    return -EINVAL;
  }
  const bool ours = message->unit == stand_in::started;
  *va_arg(arguments, std::uint32_t*) = ours ? 7 : 6;
  *va_arg(arguments, const char**) = ours ? "/org/freedesktop/systemd1/job/7"
                                          : "/org/freedesktop/systemd1/job/6";
  *va_arg(arguments, const char**) = message->unit.c_str();
  *va_arg(arguments, const char**) = stand_in::script.job_result;
  va_end(arguments);
  return 1;
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* message) {
  delete message;
  return nullptr;
}

int sd_bus_call(sd_bus*, sd_bus_message* request, std::uint64_t, sd_bus_error*,
                sd_bus_message** reply) {
  stand_in::journal.push_back("call " + request->member + " " + request->unit);
  stand_in::started = request->unit;
  *reply = new sd_bus_message{"", ""};
  return 1;
}

int sd_bus_match_signal(sd_bus* bus, sd_bus_slot** slot, const char*,
                        const char*, const char*, const char* member,
                        sd_bus_message_handler_t callback, void* userdata) {
  stand_in::journal.push_back(std::string("match ") + member);
  if (std::strcmp(member, "JobRemoved") == 0) {
    bus->job_removed = callback;
    bus->userdata = userdata;
  }
  *slot = new sd_bus_slot;
  return 0;
}

sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot) {
  delete slot;
  return nullptr;
}

// Hands one due signal to the match, as the real client does.
int sd_bus_process(sd_bus* bus, sd_bus_message**) {
  if (bus->ended.empty() || bus->job_removed == nullptr) return 0;
  sd_bus_message message{"JobRemoved", bus->ended.front()};
  bus->ended.pop_front();
  stand_in::journal.push_back("JobRemoved " + message.unit);
  bus->job_removed(&message, bus->userdata, nullptr);
  return 1;
}

int sd_bus_wait(sd_bus* bus, std::uint64_t timeout_usec) {
  stand_in::journal.push_back("wait");
  const stand_in::Script& plan = stand_in::script;
  if (plan.job_never_ends) {
    usleep(static_cast<useconds_t>(timeout_usec));
    return 0;
  }
  if (stand_in::waits++ == plan.quiet_waits) {
    if (plan.other_job_first) bus->ended.push_back("other.service");
    bus->ended.push_back(stand_in::started);
  }
  return 1;
}

void sd_bus_error_free(sd_bus_error*) {}

int sd_bus_set_method_call_timeout(sd_bus*, std::uint64_t) { return 0; }

// The caller frees the path with free().
int sd_bus_path_encode(const char* prefix, const char* external_id,
                       char** ret_path) {
  const std::string path = std::string(prefix) + "/" + external_id;
  *ret_path = strdup(path.c_str());
  return *ret_path == nullptr ? -ENOMEM : 0;
}

// A running service; the caller frees the value with free().
int sd_bus_get_property_string(sd_bus*, const char*, const char*, const char*,
                               const char* member, sd_bus_error*, char** ret) {
  const char* value = std::strcmp(member, "ActiveState") == 0 ? "active"
                      : std::strcmp(member, "SubState") == 0  ? "running"
                                                              : nullptr;
  if (value == nullptr) return -EINVAL;
  *ret = strdup(value);
  return *ret == nullptr ? -ENOMEM : 0;
}

// Only the service's MainPID.
int sd_bus_get_property_trivial(sd_bus*, const char*, const char*, const char*,
                                const char* member, sd_bus_error*, char type,
                                void* ret) {
  stand_in::journal.push_back(std::string("get ") + member);
  if (std::strcmp(member, "MainPID") != 0 || type != 'u') return -EINVAL;
  *static_cast<std::uint32_t*>(ret) = stand_in::script.main_pid;
  return 0;
}

// The rest of the client's reading is not played: the hand-over's own
// decisions are tested against a scripted manager of their own.
int sd_bus_get_property(sd_bus*, const char*, const char*, const char*,
                        const char*, sd_bus_error*, sd_bus_message**,
                        const char*) {
  return -EINVAL;
}
int sd_bus_message_enter_container(sd_bus_message*, char, const char*) {
  return -EINVAL;
}
int sd_bus_message_exit_container(sd_bus_message*) { return -EINVAL; }
int sd_bus_message_read_strv(sd_bus_message*, char***) { return -EINVAL; }
int sd_bus_message_skip(sd_bus_message*, const char*) { return -EINVAL; }

}  // extern "C"
