// libsystemd's D-Bus client (sd-bus), loaded at run time. The program asks a
// service manager for something only when it runs inside a service, so it
// neither depends on the library (its package needs only the C library) nor
// pays for loading it anywhere else. The declarations come from
// <systemd/sd-bus.h>, so every call is checked against the real API.
#ifndef LAZARIX_PLATFORM_POSIX_SD_BUS_LIBRARY_H_
#define LAZARIX_PLATFORM_POSIX_SD_BUS_LIBRARY_H_

#include <systemd/sd-bus.h>

namespace lazarix::posix {

// Owns the library's handle; the functions below are valid while the owner
// is. Neither copied nor moved: the functions belong to this one handle.
class SdBusLibrary {
 public:
  SdBusLibrary() = default;
  SdBusLibrary(const SdBusLibrary&) = delete;
  SdBusLibrary& operator=(const SdBusLibrary&) = delete;
  ~SdBusLibrary();

  // False when libsystemd.so.0 is missing or lacks a function used here.
  bool Load();

  decltype(&sd_bus_new) bus_new = nullptr;
  decltype(&sd_bus_set_address) bus_set_address = nullptr;
  decltype(&sd_bus_start) bus_start = nullptr;
  decltype(&sd_bus_open_system) bus_open_system = nullptr;
  decltype(&sd_bus_open_user) bus_open_user = nullptr;
  decltype(&sd_bus_flush_close_unref) bus_flush_close_unref = nullptr;
  decltype(&sd_bus_message_new_method_call) message_new_method_call = nullptr;
  decltype(&sd_bus_message_append) message_append = nullptr;
  decltype(&sd_bus_message_read) message_read = nullptr;
  decltype(&sd_bus_message_unref) message_unref = nullptr;
  decltype(&sd_bus_call) call = nullptr;
  decltype(&sd_bus_match_signal) match_signal = nullptr;
  decltype(&sd_bus_slot_unref) slot_unref = nullptr;
  decltype(&sd_bus_process) process = nullptr;
  decltype(&sd_bus_wait) wait = nullptr;
  decltype(&sd_bus_error_free) error_free = nullptr;
  decltype(&sd_bus_get_property_string) get_property_string = nullptr;
  decltype(&sd_bus_path_encode) path_encode = nullptr;
  decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout = nullptr;
  decltype(&sd_bus_get_property) get_property = nullptr;
  decltype(&sd_bus_get_property_trivial) get_property_trivial = nullptr;
  decltype(&sd_bus_message_open_container) message_open_container = nullptr;
  decltype(&sd_bus_message_close_container) message_close_container = nullptr;
  decltype(&sd_bus_message_enter_container) message_enter_container = nullptr;
  decltype(&sd_bus_message_exit_container) message_exit_container = nullptr;
  decltype(&sd_bus_message_read_strv) message_read_strv = nullptr;
  decltype(&sd_bus_message_skip) message_skip = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SD_BUS_LIBRARY_H_
