// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/executable_check.h"

// clang-format off
#include <windows.h>
// clang-format on

#include "platform/win32/executable_search.h"
#include "platform/win32/own_image.h"
#include "platform/win32/win32_services.h"

namespace lazarix::win32 {
namespace {

const wchar_t* Wide(LPCWSTR text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace

DWORD LocateExecutable(LPCWSTR file, WCHAR* path) {
  auto* found_path = reinterpret_cast<wchar_t*>(path);
  const DWORD found = FindExecutable(Wide(file), found_path, MaxExecutablePath);
  if (found != ERROR_SUCCESS) return found;
  const DWORD attributes = ::GetFileAttributesW(found_path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                      LPCWSTR /*command_line*/, WCHAR* resolved) {
  const DWORD error = LocateExecutable(file, resolved);
  if (error != ERROR_SUCCESS) return error;
  // A batch file's words go through cmd, which passes some of them on only
  // changed.
  const DWORD words_error = CheckBatchWords(Wide(resolved), words, word_count);
  if (words_error != ERROR_SUCCESS) return words_error;
  // Opened as CreateProcessW opens an image: refused for a file without
  // execute access, or one still open for writing.
  HANDLE image = ::CreateFileW(Wide(resolved), FILE_EXECUTE | FILE_READ_DATA,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (image == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    return failure == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : failure;
  }
  const bool own = IsOwnImage(image);
  ::CloseHandle(image);
  return own ? ERROR_THIS_PROGRAM : ERROR_SUCCESS;
}

}  // namespace lazarix::win32
