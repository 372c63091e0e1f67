// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/executable_check.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <string_view>

#include "platform/owned_array.h"
#include "platform/win32/batch_command_line.h"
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

DWORD CheckImage(LPCWSTR path) {
  // Refused for a file without execute access, or one still open for
  // writing.
  HANDLE image = ::CreateFileW(Wide(path), FILE_EXECUTE | FILE_READ_DATA,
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

DWORD PlanExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                     LaunchPlan& plan) {
  OwnedArray<WCHAR> path(MaxExecutablePath);
  DWORD error = LocateExecutable(file, path.data());
  if (error == ERROR_SUCCESS) plan.SetFound(path.data());
  const std::u16string_view name =
      error == ERROR_SUCCESS ? plan.found() : std::u16string_view(file);
  if (NamesBatchFile(name)) {
    // CreateProcessW would run it through cmd.exe with the line as it is,
    // which cmd reads by its own rules; the words go by those rules.
    wchar_t interpreter[InterpreterPathRoom];
    const bool has_interpreter = SystemInterpreter(interpreter);
    const bool passes = PlanBatchLaunch(
        has_interpreter ? reinterpret_cast<const char16_t*>(interpreter)
                        : u"cmd.exe",
        name, word_count > 1 ? words + 1 : nullptr,
        word_count > 1 ? word_count - 1 : 0, plan);
    if (error == ERROR_SUCCESS && !has_interpreter)
      error = ERROR_FILE_NOT_FOUND;
    if (error == ERROR_SUCCESS && !passes) error = ERROR_BAD_ARGUMENTS;
  } else {
    plan.set_way(LaunchWay::kDirectly);
    plan.SetProgram(plan.found());
  }
  if (error == ERROR_SUCCESS) error = CheckImage(plan.found().data());
  plan.set_error(error);
  return error;
}

}  // namespace lazarix::win32
