#include "platform/win32/com_apartment.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

namespace lazarix {

ComApartment::~ComApartment() {
  if (joined_) ::CoUninitialize();
}

void ComApartment::Enter() {
  if (tried_) return;
  tried_ = true;
  // S_FALSE also counts a reference; a thread already in another apartment
  // (RPC_E_CHANGED_MODE) can still use COM but must not leave it.
  joined_ = SUCCEEDED(::CoInitializeEx(
      nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

}  // namespace lazarix
