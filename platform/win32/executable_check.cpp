// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/executable_check.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdlib>

namespace lazarix::win32 {
namespace {

const wchar_t* Wide(LPCWSTR text) {
  return reinterpret_cast<const wchar_t*>(text);
}

bool HasDirectory(const wchar_t* file) {
  for (; *file != 0; ++file) {
    if (*file == L'\\' || *file == L'/' || *file == L':') return true;
  }
  return false;
}

// PATH's value, allocated; null when unset.
wchar_t* SearchPathValue() {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return nullptr;
  auto* value = static_cast<wchar_t*>(std::malloc(size * sizeof(wchar_t)));
  if (value == nullptr) std::abort();
  if (::GetEnvironmentVariableW(L"PATH", value, size) >= size) {
    std::free(value);
    return nullptr;
  }
  return value;
}

}  // namespace

DWORD LocateExecutable(LPCWSTR file, WCHAR* path) {
  const wchar_t* name = Wide(file);
  auto* found_path = reinterpret_cast<wchar_t*>(path);
  DWORD found = 0;
  wchar_t* search = nullptr;
  if (HasDirectory(name)) {
    found = ::SearchPathW(nullptr, name, L".exe", MaxExecutablePath, found_path,
                          nullptr);
  } else if ((search = SearchPathValue()) != nullptr) {
    found = ::SearchPathW(search, name, L".exe", MaxExecutablePath, found_path,
                          nullptr);
    std::free(search);
  }
  if (found == 0 || found >= MaxExecutablePath) return ERROR_FILE_NOT_FOUND;
  const DWORD attributes = ::GetFileAttributesW(found_path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* /*words*/,
                      DWORD /*word_count*/, LPCWSTR /*command_line*/,
                      WCHAR* resolved) {
  const DWORD error = LocateExecutable(file, resolved);
  if (error != ERROR_SUCCESS) return error;
  // Opened as CreateProcessW opens an image: refused for a file without
  // execute access, or one still open for writing.
  HANDLE image = ::CreateFileW(Wide(resolved), FILE_EXECUTE | FILE_READ_DATA,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (image == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    return failure == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : failure;
  }
  ::CloseHandle(image);
  return ERROR_SUCCESS;
}

}  // namespace lazarix::win32
