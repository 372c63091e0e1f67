#include "relaunch/process_handle.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace lazarix {

namespace {

// The creation time as one number, or none when it cannot be read.
std::optional<std::uint64_t> CreationTime(Platform& platform, HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!platform.GetProcessTimes(process, &creation, &exit, &kernel, &user))
    return std::nullopt;
  return (std::uint64_t{creation.dwHighDateTime} << 32) |
         creation.dwLowDateTime;
}

bool IsYoungerThanThisProgram(Platform& platform, HANDLE process) {
  const auto created = CreationTime(platform, process);
  if (!created) return false;
  const auto self = CreationTime(platform, platform.GetCurrentProcess());
  // A script that ends in `exec lazarix -p $!` names its own child, which
  // the program inherits: younger than the program's process, and yet the
  // one meant.
  return self && *created > *self && !platform.IsChildOfCurrentProcess(process);
}

// Only "no such process" means ended; a refusal counts as ended too, as
// the device has it. Anything else leaves the process's fate unknown.
OpenVerdict NotOpenedVerdict(DWORD error) {
  switch (error) {
    case ERROR_INVALID_PARAMETER:
    case ERROR_ACCESS_DENIED:
      return OpenVerdict::kNotOpened;
    case ERROR_THREAD_NOT_PROCESS:
      return OpenVerdict::kThread;
    default:
      return OpenVerdict::kError;
  }
}

}  // namespace

ProcessHandle ProcessHandle::Open(Platform& platform, DWORD process_id,
                                  OpenVerdict* verdict, DWORD* error) {
  OpenVerdict ignored;
  OpenVerdict& why = verdict != nullptr ? *verdict : ignored;
  ProcessHandle process(platform);
  why = OpenVerdict::kThisProgram;
  if (process_id == platform.GetCurrentProcessId()) return process;
  process.handle_ = platform.OpenProcess(0, FALSE, process_id);
  if (!process) {
    const DWORD last_error = platform.GetLastError();
    why = NotOpenedVerdict(last_error);
    if (error != nullptr) *error = last_error;
    return process;
  }
  why = OpenVerdict::kOpened;
  if (IsYoungerThanThisProgram(platform, process.handle_)) {
    process.reset();
    why = OpenVerdict::kYounger;
  }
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
