#include "platform/win32/own_image.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace lazarix::win32 {
namespace {

// The room for this program's own path: the longest a path can be.
constexpr DWORD kPathRoom = 32768;

bool Identity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(file, &info) != FALSE;
}

}  // namespace

bool IsOwnImage(void* file) {
  BY_HANDLE_FILE_INFORMATION target;
  if (!Identity(file, target)) return false;
  auto* path = static_cast<wchar_t*>(
      ::HeapAlloc(::GetProcessHeap(), 0, kPathRoom * sizeof(wchar_t)));
  if (path == nullptr) return false;
  const DWORD length = ::GetModuleFileNameW(nullptr, path, kPathRoom);
  HANDLE own = INVALID_HANDLE_VALUE;
  if (length != 0 && length < kPathRoom)
    own = ::CreateFileW(path, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::HeapFree(::GetProcessHeap(), 0, path);
  if (own == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION self;
  const bool read = Identity(own, self);
  ::CloseHandle(own);
  return read && self.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
         self.nFileIndexHigh == target.nFileIndexHigh &&
         self.nFileIndexLow == target.nFileIndexLow;
}

}  // namespace lazarix::win32
