/*
 * Stands in for the touch-lock component on the simulated device. Release and the three component
 * methods write a line to the journal through record_, and fails_ decides by method name whether a
 * call returns E_FAIL. The count starts at one and Release never deletes the object, so its
 * creator keeps it alive and can read the counters after the program lets go.
 */
#include "platform/simulated/simulated_touch_lock.h"

#include <utility>

namespace lazarix::simulated {

SimulatedTouchLock::SimulatedTouchLock(std::function<void(std::string)> record,
                                       std::function<bool(const char*)> fails)
    : record_(std::move(record)), fails_(std::move(fails)) {}

HRESULT LAZARIX_COMCALL SimulatedTouchLock::QueryInterface(const GUID& iid,
                                                           void** object) {
  constexpr GUID kIUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Either identifier hands out the same ITouchLock pointer and adds a reference, as a successful
  // query must; any other identifier leaves null.
  if (iid == IID_ITouchLock || iid == kIUnknown) {
    AddRef();
    *object = static_cast<ITouchLock*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LAZARIX_COMCALL SimulatedTouchLock::AddRef() {
  return static_cast<ULONG>(++references_);
}

ULONG LAZARIX_COMCALL SimulatedTouchLock::Release() {
  // At zero the count stays put, so releasing the last reference twice shows up as an over-release
  // instead of a negative count.
  if (references_ == 0) {
    ++over_releases_;
    record_("ITouchLock::Release() = over-release");
    return 0;
  }
  --references_;
  record_("ITouchLock::Release() = " + std::to_string(references_));
  return static_cast<ULONG>(references_);
}

HRESULT LAZARIX_COMCALL SimulatedTouchLock::Reserved() {
  return Method("Reserved", reserved_calls_);
}

HRESULT LAZARIX_COMCALL SimulatedTouchLock::EnableTouch() {
  return Method("EnableTouch", enables_);
}

HRESULT LAZARIX_COMCALL SimulatedTouchLock::DisableTouch() {
  return Method("DisableTouch", disables_);
}

HRESULT SimulatedTouchLock::Method(const char* name, int& counter) {
  // A call at zero is still carried out and journaled, so a test sees both the late call and what
  // it returned.
  if (references_ == 0) ++calls_after_release_;
  const std::string call = std::string("ITouchLock::") + name + "()";
  ++counter;
  if (fails_(name)) {
    record_(call + " = E_FAIL");
    return E_FAIL;
  }
  record_(call + " = S_OK");
  return S_OK;
}

}  // namespace lazarix::simulated
