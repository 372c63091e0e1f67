#include "platform/win32/ready_pipe.h"

#include <cstring>
#include <utility>

// clang-format off
#include <windows.h>
// clang-format on

namespace lazarix::win32 {
namespace {

constexpr wchar_t kVariable[] = L"LAZARIX_READY_FD";
// The C runtime's flag of a descriptor that is open.
constexpr unsigned char kOpen = 0x01;

// A decimal number above 2 that fits the block's count; 0 otherwise.
unsigned ParseNumber(const wchar_t* text) {
  unsigned long long value = 0;
  if (*text == L'\0') return 0;
  for (; *text != L'\0'; ++text) {
    if (*text < L'0' || *text > L'9') return 0;
    value = value * 10 + static_cast<unsigned>(*text - L'0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return value > 2 ? static_cast<unsigned>(value) : 0;
}

}  // namespace

std::uintptr_t DescriptorHandle(const unsigned char* block, std::size_t size,
                                unsigned number) {
  std::uint32_t count = 0;
  if (block == nullptr || size < sizeof count) return 0;
  std::memcpy(&count, block, sizeof count);
  const std::size_t entry = 1 + sizeof(std::uintptr_t);
  if (number >= count || count > (size - sizeof count) / entry) return 0;
  if ((block[sizeof count + number] & kOpen) == 0) return 0;
  std::uintptr_t handle = 0;
  std::memcpy(&handle,
              block + sizeof count + count + number * sizeof(std::uintptr_t),
              sizeof handle);
  return handle;
}

ReadyPipe::ReadyPipe() {
  const DWORD length = ::GetEnvironmentVariableW(kVariable, value_, 12);
  if (length == 0) return;
  ::SetEnvironmentVariableW(kVariable, nullptr);
  if (length >= 12) return;
  const unsigned number = ParseNumber(value_);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  const std::uintptr_t found =
      DescriptorHandle(startup.lpReserved2, startup.cbReserved2, number);
  HANDLE handle = reinterpret_cast<HANDLE>(found);
  DWORD flags = 0;
  // A value that names no open handle could later name one of the
  // program's own, which must never be written to nor closed.
  if (number == 0 || handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::GetHandleInformation(handle, &flags))
    return;
  handle_ = handle;
  block_ = startup.lpReserved2;
  block_size_ = startup.cbReserved2;
}

ReadyPipe::~ReadyPipe() { Release(); }

void ReadyPipe::Signal() {
  HANDLE handle = std::exchange(handle_, nullptr);
  if (handle == nullptr) return;
  DWORD written = 0;
  ::WriteFile(handle, "ready\n", 6, &written, nullptr);
  ::CloseHandle(handle);
}

bool ReadyPipe::Expose() const {
  return handle_ == nullptr ||
         (::SetHandleInformation(handle_, HANDLE_FLAG_INHERIT,
                                 HANDLE_FLAG_INHERIT) &&
          ::SetEnvironmentVariableW(kVariable, value_));
}

void ReadyPipe::Hide() const {
  if (handle_ != nullptr) ::SetEnvironmentVariableW(kVariable, nullptr);
}

void ReadyPipe::Release() {
  if (HANDLE handle = std::exchange(handle_, nullptr)) ::CloseHandle(handle);
}

}  // namespace lazarix::win32
