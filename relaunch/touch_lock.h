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
#include "platform/touch_lock_component.h"

namespace lazarix {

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
