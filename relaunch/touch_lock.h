// TouchLock: holds touch input disabled through the device's touch-lock COM
// component, and enables it again as often as it disabled it.
//
// The lock owns at most one ITouchLock interface. Creating a lock makes no
// COM call; only Acquire does. It is move-less: it lives in one scope.
#ifndef LAZARIX_RELAUNCH_TOUCH_LOCK_H_
#define LAZARIX_RELAUNCH_TOUCH_LOCK_H_

#include <cstdint>
#include <type_traits>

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

class TouchLock {
 public:
  explicit TouchLock(Platform& platform) : platform_(platform) {}
  TouchLock(const TouchLock&) = delete;
  TouchLock& operator=(const TouchLock&) = delete;
  ~TouchLock() { End(); }

  // Creates the component and disables touch input. A component that cannot
  // be created leaves the lock empty: nothing is disabled or reported.
  void Acquire(const GUID& class_id);

  // Enables touch once for every disable, then releases the interface.
  void End();

 private:
  Platform& platform_;
  ITouchLock* lock_ = nullptr;
  std::int32_t disables_ = 0;
};

static_assert(!std::is_copy_constructible_v<TouchLock>);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_TOUCH_LOCK_H_
