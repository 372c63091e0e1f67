/*
 * Opens libsystemd with dlopen and fills each of SdBusLibrary's function pointers from that one
 * handle. Load must return true before any pointer is called, and the handle stays open until the
 * object is destroyed.
 */
#include "platform/posix/sd_bus_library.h"

#include <dlfcn.h>

namespace lazarix::posix {
namespace {

// The library's stable ABI name: its package installs no unversioned link
// without the development files.
constexpr char kLibrary[] = "libsystemd.so.0";

// Casts dlsym's result to the member's own pointer type, so one template serves every signature; a
// missing symbol leaves the member null.
template <typename Function>
bool Bind(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

}  // namespace

bool SdBusLibrary::Load() {
  // RTLD_LOCAL: nothing of it is offered to anything loaded later.
  handle_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  // handle_ stays null here, so the destructor skips dlclose.
  if (handle_ == nullptr) return false;
  void* const h = handle_;
  // The && chain stops at the first missing symbol, so every later pointer stays null; handle_
  // stays open either way.
  return Bind(h, "sd_bus_new", &bus_new) &&
         Bind(h, "sd_bus_set_address", &bus_set_address) &&
         Bind(h, "sd_bus_start", &bus_start) &&
         Bind(h, "sd_bus_open_system", &bus_open_system) &&
         Bind(h, "sd_bus_open_user", &bus_open_user) &&
         Bind(h, "sd_bus_flush_close_unref", &bus_flush_close_unref) &&
         Bind(h, "sd_bus_message_new_method_call", &message_new_method_call) &&
         Bind(h, "sd_bus_message_append", &message_append) &&
         Bind(h, "sd_bus_message_read", &message_read) &&
         Bind(h, "sd_bus_message_unref", &message_unref) &&
         Bind(h, "sd_bus_call", &call) &&
         Bind(h, "sd_bus_match_signal", &match_signal) &&
         Bind(h, "sd_bus_slot_unref", &slot_unref) &&
         Bind(h, "sd_bus_process", &process) && Bind(h, "sd_bus_wait", &wait) &&
         Bind(h, "sd_bus_error_free", &error_free) &&
         Bind(h, "sd_bus_get_property_string", &get_property_string) &&
         Bind(h, "sd_bus_path_encode", &path_encode) &&
         Bind(h, "sd_bus_set_method_call_timeout", &set_method_call_timeout) &&
         Bind(h, "sd_bus_get_property", &get_property) &&
         Bind(h, "sd_bus_get_property_trivial", &get_property_trivial) &&
         Bind(h, "sd_bus_message_open_container", &message_open_container) &&
         Bind(h, "sd_bus_message_close_container", &message_close_container) &&
         Bind(h, "sd_bus_message_enter_container", &message_enter_container) &&
         Bind(h, "sd_bus_message_exit_container", &message_exit_container) &&
         Bind(h, "sd_bus_message_read_strv", &message_read_strv) &&
         Bind(h, "sd_bus_message_skip", &message_skip);
}

SdBusLibrary::~SdBusLibrary() {
  // Runs whether or not Load returned true, so a handle opened by a Load that then missed a symbol
  // is still closed.
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace lazarix::posix
