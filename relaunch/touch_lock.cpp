#include "relaunch/touch_lock.h"

#include <utility>

namespace lazarix {

void TouchLock::Acquire(const GUID& class_id) {
  // A lock taken again first gives back what it held, so every disable is
  // matched by an enable on the same interface.
  End();
  void* object = nullptr;
  const HRESULT result = platform_.CoCreateInstance(
      class_id, nullptr, CLSCTX_INPROC_SERVER, IID_ITouchLock, &object);
  if (result < 0 || object == nullptr) return;
  lock_ = static_cast<ITouchLock*>(object);
  lock_->DisableTouch();
  ++disables_;
}

void TouchLock::End() {
  while (disables_ > 0) {
    --disables_;
    lock_->EnableTouch();
  }
  // Cleared before Release, so the lock never holds a released interface.
  if (ITouchLock* lock = std::exchange(lock_, nullptr)) lock->Release();
}

}  // namespace lazarix
