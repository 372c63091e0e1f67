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

// What a writing thread is given, and frees: the pipe and the bytes.
struct PendingWrite {
  HANDLE pipe;
  DWORD size;
  char bytes[1];
};

// 1 once every byte is written, 0 when the pipe failed.
DWORD WINAPI WriteAll(void* parameter) {
  auto* write = static_cast<PendingWrite*>(parameter);
  DWORD done = 0;
  bool failed = false;
  while (!failed && done < write->size) {
    DWORD written = 0;
    failed = !::WriteFile(write->pipe, write->bytes + done, write->size - done,
                          &written, nullptr) ||
             written == 0;
    done += written;
  }
  ::HeapFree(::GetProcessHeap(), 0, write);
  return failed ? 0 : 1;
}

bool IsStandardHandle(HANDLE handle) {
  for (const DWORD stream :
       {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (::GetStdHandle(stream) == handle) return true;
  }
  return false;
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
  // A value that names no handle of the caller's pipe could name one of
  // the program's own, which must never be written to nor closed.
  if (number == 0 || handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::GetHandleInformation(handle, &flags) ||
      (flags & HANDLE_FLAG_INHERIT) == 0 ||
      ::GetFileType(handle) != FILE_TYPE_PIPE || IsStandardHandle(handle))
    return;
  handle_ = handle;
  block_ = startup.lpReserved2;
  block_size_ = startup.cbReserved2;
}

ReadyPipe::~ReadyPipe() { Release(); }

ReadyPipe::Delivery ReadyPipe::Write(const char* bytes, unsigned long size) {
  const std::size_t room = sizeof(PendingWrite) + size;
  auto* write =
      static_cast<PendingWrite*>(::HeapAlloc(::GetProcessHeap(), 0, room));
  if (write == nullptr) return Delivery::kFailed;
  write->pipe = handle_;
  write->size = size;
  std::memcpy(write->bytes, bytes, size);
  HANDLE thread = ::CreateThread(nullptr, 0, &WriteAll, write, 0, nullptr);
  if (thread == nullptr) {
    ::HeapFree(::GetProcessHeap(), 0, write);
    return Delivery::kFailed;
  }
  DWORD written = 0;
  const bool ended =
      ::WaitForSingleObject(thread, kReadyWriteBoundMs) == WAIT_OBJECT_0 &&
      ::GetExitCodeThread(thread, &written);
  ::CloseHandle(thread);
  if (ended) return written != 0 ? Delivery::kWritten : Delivery::kFailed;
  // Closing a handle that a write still waits on would wait with it. What
  // the program starts from now on must not hold the pipe open.
  ::SetHandleInformation(handle_, HANDLE_FLAG_INHERIT, 0);
  handle_ = nullptr;
  return Delivery::kNoRoom;
}

ReadyPipe::Delivery ReadyPipe::Signal() {
  if (handle_ == nullptr) return Delivery::kNone;
  const Delivery delivery = Write("ready\n", 6);
  Release();
  return delivery;
}

void ReadyPipe::Report(const wchar_t* line) {
  if (handle_ == nullptr) return;
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return;
  auto* bytes = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, size));
  if (bytes == nullptr) return;
  ::WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, size, nullptr, nullptr);
  Write(bytes, static_cast<unsigned long>(size - 1));
  ::HeapFree(::GetProcessHeap(), 0, bytes);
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
