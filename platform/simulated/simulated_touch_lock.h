// The simulated device's touch-lock component: counts disables, enables and
// references, and writes each call into the platform's journal.
#ifndef LAZARIX_PLATFORM_SIMULATED_SIMULATED_TOUCH_LOCK_H_
#define LAZARIX_PLATFORM_SIMULATED_SIMULATED_TOUCH_LOCK_H_

#include <functional>
#include <string>

#include "platform/touch_lock_component.h"

namespace lazarix::simulated {

class SimulatedTouchLock final : public ITouchLock {
 public:
  // `record` journals a call; `fails` says whether an injected fault makes
  // the named call fail.
  SimulatedTouchLock(std::function<void(std::string)> record,
                     std::function<bool(const char*)> fails);
  SimulatedTouchLock(const SimulatedTouchLock&) = delete;
  SimulatedTouchLock& operator=(const SimulatedTouchLock&) = delete;
  ~SimulatedTouchLock() = default;

  HRESULT LAZARIX_COMCALL QueryInterface(const GUID& iid,
                                         void** object) override;
  ULONG LAZARIX_COMCALL AddRef() override;
  ULONG LAZARIX_COMCALL Release() override;
  HRESULT LAZARIX_COMCALL Reserved() override;
  HRESULT LAZARIX_COMCALL EnableTouch() override;
  HRESULT LAZARIX_COMCALL DisableTouch() override;

  int references() const { return references_; }
  int over_releases() const { return over_releases_; }
  // Calls made, failed ones included: the program ignores their results.
  int disables() const { return disables_; }
  int enables() const { return enables_; }
  int reserved_calls() const { return reserved_calls_; }
  int calls_after_release() const { return calls_after_release_; }

 private:
  HRESULT Method(const char* name, int& counter);

  std::function<void(std::string)> record_;
  std::function<bool(const char*)> fails_;
  int references_ = 1;  // the creator's reference
  int over_releases_ = 0;
  int disables_ = 0;
  int enables_ = 0;
  int reserved_calls_ = 0;
  int calls_after_release_ = 0;
};

}  // namespace lazarix::simulated

#endif  // LAZARIX_PLATFORM_SIMULATED_SIMULATED_TOUCH_LOCK_H_
