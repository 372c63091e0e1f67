// The device's touch-lock COM component: its class and interface
// identifiers and the ITouchLock interface, declared beside IUnknown because
// the component belongs to the platform. The layers implement or check it;
// the owner that uses it, TouchLock, lives with the relaunch procedure.
#ifndef LAZARIX_PLATFORM_TOUCH_LOCK_COMPONENT_H_
#define LAZARIX_PLATFORM_TOUCH_LOCK_COMPONENT_H_

#include "platform/platform.h"

namespace lazarix {

inline constexpr GUID CLSID_TouchLock = {
    0x3650A1B0,
    0x34D4,
    0x11D6,
    {0x8B, 0x3C, 0x00, 0x48, 0x54, 0x12, 0x65, 0x3F}};
inline constexpr GUID IID_ITouchLock = {
    0x3650A1B2,
    0x34D4,
    0x11D6,
    {0x8B, 0x3C, 0x00, 0x48, 0x54, 0x12, 0x65, 0x3F}};

// The component's interface; the slot order is its binary contract.
struct ITouchLock : IUnknown {
  // First method of the component's own; this program never calls it.
  virtual HRESULT LAZARIX_COMCALL Reserved() = 0;
  virtual HRESULT LAZARIX_COMCALL EnableTouch() = 0;
  virtual HRESULT LAZARIX_COMCALL DisableTouch() = 0;

 protected:
  ~ITouchLock() = default;
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_TOUCH_LOCK_COMPONENT_H_
