#include "relaunch/process_handle.h"

#include <utility>

namespace lazarix {

ProcessHandle ProcessHandle::Open(Platform& platform, DWORD process_id) {
  ProcessHandle process(platform);
  process.handle_ = platform.OpenProcess(0, FALSE, process_id);
  return process;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : platform_(other.platform_),
      handle_(std::exchange(other.handle_, nullptr)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    reset();
    platform_ = other.platform_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void ProcessHandle::Adopt(HANDLE handle) {
  reset();
  handle_ = handle;
}

HANDLE ProcessHandle::release() { return std::exchange(handle_, nullptr); }

void ProcessHandle::reset() {
  // Cleared before closing, so a failed close is never retried.
  if (HANDLE handle = std::exchange(handle_, nullptr))
    platform_->CloseHandle(handle);
}

bool ProcessHandle::Wait(DWORD milliseconds) {
  if (handle_ == nullptr) return false;
  return platform_->WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace lazarix
