// The Win32 layer: forwards each seam call to the Windows API of the same
// name, adapting only what desktop Windows does differently from the device.
//
// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/win32_platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/launch_plan.h"
#include "platform/owned_array.h"
#include "platform/platform.h"
#include "platform/touch_lock_component.h"
#include "platform/wide_to_long.h"
#include "platform/win32/executable_check.h"
#include "platform/win32/input_idle.h"
#include "platform/win32/previous_process.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wctype.h>
// clang-format on

// The seam's methods keep the platform's names; the A/W macros would rename
// them here.
#undef MessageBox
#undef ShellExecuteEx

namespace lazarix {
namespace {

static_assert(sizeof(char16_t) == sizeof(wchar_t),
              "wide text passes to the W functions unchanged");

// The seam's launch record must be the real one, field for field.
using NativeExecuteInfo = ::SHELLEXECUTEINFOW;
static_assert(sizeof(SHELLEXECUTEINFO) == sizeof(NativeExecuteInfo));
// The 32-bit headers pack the record to 1 byte; ours may be aligned more.
static_assert(alignof(SHELLEXECUTEINFO) >= alignof(NativeExecuteInfo));
#define LAZARIX_SAME_OFFSET(field)                                             \
  static_assert(                                                               \
      offsetof(SHELLEXECUTEINFO, field) == offsetof(NativeExecuteInfo, field), \
      #field " must sit where the platform puts it")
LAZARIX_SAME_OFFSET(cbSize);
LAZARIX_SAME_OFFSET(fMask);
LAZARIX_SAME_OFFSET(hwnd);
LAZARIX_SAME_OFFSET(lpVerb);
LAZARIX_SAME_OFFSET(lpFile);
LAZARIX_SAME_OFFSET(lpParameters);
LAZARIX_SAME_OFFSET(lpDirectory);
LAZARIX_SAME_OFFSET(nShow);
LAZARIX_SAME_OFFSET(hInstApp);
LAZARIX_SAME_OFFSET(lpIDList);
LAZARIX_SAME_OFFSET(lpClass);
LAZARIX_SAME_OFFSET(hkeyClass);
LAZARIX_SAME_OFFSET(dwHotKey);
LAZARIX_SAME_OFFSET(hIcon);
LAZARIX_SAME_OFFSET(hProcess);
#undef LAZARIX_SAME_OFFSET
static_assert(sizeof(void*) != 4 || sizeof(NativeExecuteInfo) == 60);
static_assert(sizeof(void*) != 8 || sizeof(NativeExecuteInfo) == 112);

static_assert(sizeof(GUID) == sizeof(::GUID));
static_assert(offsetof(GUID, Data1) == offsetof(::GUID, Data1));
static_assert(offsetof(GUID, Data2) == offsetof(::GUID, Data2));
static_assert(offsetof(GUID, Data3) == offsetof(::GUID, Data3));
static_assert(offsetof(GUID, Data4) == offsetof(::GUID, Data4));

static_assert(sizeof(DWORD) == sizeof(::DWORD) &&
              sizeof(LONG) == sizeof(::LONG) &&
              sizeof(HRESULT) == sizeof(::HRESULT) &&
              sizeof(HANDLE) == sizeof(::HANDLE));

// The core calls COM objects through its own interface declarations; their
// methods must use the platform's COM calling convention (stdcall on x86,
// where the member pointer types differ otherwise).
template <typename Interface, typename Result>
using ComMethod = Result (STDMETHODCALLTYPE Interface::*)();
static_assert(
    std::is_same_v<decltype(&IUnknown::AddRef), ComMethod<IUnknown, ULONG>>);
static_assert(
    std::is_same_v<decltype(&IUnknown::Release), ComMethod<IUnknown, ULONG>>);
static_assert(std::is_same_v<
              decltype(&IUnknown::QueryInterface),
              HRESULT (STDMETHODCALLTYPE IUnknown::*)(const GUID&, void**)>);
static_assert(std::is_same_v<decltype(&ITouchLock::EnableTouch),
                             ComMethod<ITouchLock, HRESULT>>);
static_assert(std::is_same_v<decltype(&ITouchLock::DisableTouch),
                             ComMethod<ITouchLock, HRESULT>>);

::GUID ToNative(const GUID& id) {
  ::GUID native;
  std::memcpy(&native, &id, sizeof(native));
  return native;
}

bool IsRuntimeSpace(WCHAR c) { return ::iswctype(c, _SPACE) != 0; }

// The device's name for its command interpreter, as a bare file name.
bool NamesInterpreter(const wchar_t* file) {
  static constexpr const wchar_t* kNames[] = {L"Cmd", L"Cmd.exe"};
  for (const wchar_t* name : kNames) {
    if (::CompareStringOrdinal(file, -1, name, -1, TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

// "/d " and `parameters`, allocated.
wchar_t* WithoutAutoRun(const wchar_t* parameters) {
  static constexpr wchar_t kSwitch[] = L"/d ";
  constexpr std::size_t kSwitchLength = 3;
  const std::size_t length =
      parameters != nullptr ? static_cast<std::size_t>(::lstrlenW(parameters))
                            : 0;
  auto* text = static_cast<wchar_t*>(
      std::malloc((kSwitchLength + length + 1) * sizeof(wchar_t)));
  if (text == nullptr) std::abort();
  std::memcpy(text, kSwitch, kSwitchLength * sizeof(wchar_t));
  if (length > 0)
    std::memcpy(text + kSwitchLength, parameters, length * sizeof(wchar_t));
  text[kSwitchLength + length] = L'\0';
  return text;
}

// "shell: started process <id>", or the error of a failed launch.
void LogShellLaunch(win32::LogSink& log, BOOL launched, ::HANDLE process) {
  wchar_t line[64];
  if (!launched)
    ::wsprintfW(line, L"shell: launch failed, error %lu", ::GetLastError());
  else if (process != nullptr)
    ::wsprintfW(line, L"shell: started process %lu", ::GetProcessId(process));
  else
    ::lstrcpyW(line, L"shell: launched, no process");
  log.Write(reinterpret_cast<LPCWSTR>(line));
}

}  // namespace

HANDLE Win32Platform::OpenProcess(DWORD access, BOOL inherit,
                                  DWORD process_id) {
  if (access != 0) return ::OpenProcess(access, inherit, process_id);
  // The query right lets the core read the creation time. An elevated
  // process, or another user's, may refuse termination, or the query, or
  // both, and still allow waiting: it is still running, and must still be
  // waited for, and terminated where that is granted.
  static constexpr DWORD kTries[] = {
      SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
      SYNCHRONIZE | PROCESS_TERMINATE,
      SYNCHRONIZE,
  };
  HANDLE process = nullptr;
  for (const DWORD rights : kTries) {
    process = ::OpenProcess(rights, inherit, process_id);
    if (process != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (process != nullptr) win32::NamePreviousProcess(process_id);
  return process;
}

DWORD Win32Platform::GetLastError() { return ::GetLastError(); }

DWORD Win32Platform::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

BOOL Win32Platform::TerminateProcess(HANDLE process, UINT exit_code) {
  return ::TerminateProcess(process, exit_code);
}

BOOL Win32Platform::CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

DWORD Win32Platform::GetCurrentProcessId() {
  return job_copy_.is_copy() ? job_copy_.original_process_id()
                             : ::GetCurrentProcessId();
}

HANDLE Win32Platform::GetCurrentProcess() { return ::GetCurrentProcess(); }

BOOL Win32Platform::GetProcessTimes(HANDLE process, FILETIME* creation,
                                    FILETIME* exit, FILETIME* kernel,
                                    FILETIME* user) {
  ::FILETIME times[4];
  if (!::GetProcessTimes(process, &times[0], &times[1], &times[2], &times[3]))
    return FALSE;
  FILETIME* outputs[4] = {creation, exit, kernel, user};
  for (int i = 0; i < 4; ++i)
    *outputs[i] = FILETIME{times[i].dwLowDateTime, times[i].dwHighDateTime};
  const std::uint64_t original = job_copy_.original_creation_time();
  // Zero: the original could not read its own, and the copy keeps its own.
  if (job_copy_.is_copy() && original != 0 &&
      process == ::GetCurrentProcess()) {
    *creation = FILETIME{static_cast<DWORD>(original),
                         static_cast<DWORD>(original >> 32)};
  }
  return TRUE;
}

BOOL Win32Platform::SignalArmed() {
  if (!job_copy_.SignalArmed()) return FALSE;
  if (ready_.Signal() == win32::ReadyPipe::Delivery::kNoRoom)
    log_.Write(
        u"ready: no room for the line within 3000 ms; going on as if nobody "
        u"waited");
  BecomeInputIdle();
  streams_.AllowErrorBox();
  // Under Wine, entering an apartment creates a window and connects to the
  // desktop, waiting on the message queue: tens of milliseconds that belong
  // after the armed point (which they would fake) and before the wait, not
  // between the old process's end and the launch of its successor.
  com_.Enter();
  return TRUE;
}

BOOL Win32Platform::IsChildOfCurrentProcess(HANDLE /*process*/) {
  return FALSE;
}

BOOL Win32Platform::ShellExecuteEx(SHELLEXECUTEINFO* info) {
  com_.Enter();
  NativeExecuteInfo native;
  std::memcpy(&native, info, sizeof(native));
  // The program may exit as soon as this returns: a launch handed on to a
  // shell extension must be finished by then.
  native.fMask |= SEE_MASK_NOASYNC;
  wchar_t interpreter[MAX_PATH];
  wchar_t* parameters = nullptr;
  if (native.lpFile != nullptr && NamesInterpreter(native.lpFile)) {
    // Without the system's interpreter nothing runs in its place.
    if (!win32::SystemInterpreter(interpreter)) {
      ::SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    native.lpFile = interpreter;
    // The command runs as given, not after the machine's AutoRun commands
    // (a "cd" among them would move it).
    parameters = WithoutAutoRun(native.lpParameters);
    native.lpParameters = parameters;
  } else {
    // The successor handles Ctrl+C as when started directly, even where
    // this program's caller started it in a process group of its own,
    // which passes "ignore Ctrl+C" on to every descendant.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
  }
  // The step log names the successor: its process is asked for when the
  // caller did not, and let go here.
  const bool log_process =
      log_.enabled() && (native.fMask & SEE_MASK_NOCLOSEPROCESS) == 0;
  if (log_process) native.fMask |= SEE_MASK_NOCLOSEPROCESS;
  const BOOL launched = ::ShellExecuteExW(&native);
  std::free(parameters);
  if (log_.enabled()) LogShellLaunch(log_, launched, native.hProcess);
  if (log_process && native.hProcess != nullptr) {
    ::CloseHandle(native.hProcess);
    native.hProcess = nullptr;
  }
  info->hInstApp = native.hInstApp;
  info->hProcess = native.hProcess;
  return launched;
}

int Win32Platform::MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption,
                              UINT type) {
  return ::MessageBoxW(static_cast<::HWND>(owner),
                       reinterpret_cast<const wchar_t*>(text),
                       reinterpret_cast<const wchar_t*>(caption), type);
}

HRESULT Win32Platform::CoCreateInstance(const GUID& class_id, IUnknown* outer,
                                        DWORD context, const GUID& interface_id,
                                        void** object) {
  com_.Enter();
  const ::GUID native_class = ToNative(class_id);
  const ::GUID native_interface = ToNative(interface_id);
  // The seam's IUnknown has the COM slot layout and calling convention, so an
  // outer object passes through as the platform's.
  return ::CoCreateInstance(native_class, reinterpret_cast<::IUnknown*>(outer),
                            context, native_interface, object);
}

WCHAR Win32Platform::towlower(WCHAR c) {
  return static_cast<WCHAR>(::towlower(c));
}

WCHAR Win32Platform::towupper(WCHAR c) {
  return static_cast<WCHAR>(::towupper(c));
}

int Win32Platform::iswctype(WCHAR c, std::uint16_t char_class) {
  return ::iswctype(c, char_class);
}

LONG Win32Platform::_wtol(LPCWSTR text) {
  return WideToLong(text, &IsRuntimeSpace);
}

DWORD Win32Platform::LaunchExecutable(const LaunchPlan& plan,
                                      const LPCWSTR* /*words*/,
                                      DWORD /*word_count*/,
                                      LPCWSTR command_line, DWORD* process_id) {
  return win32::LaunchExecutable(plan, command_line, process_id, launched_);
}

DWORD Win32Platform::CheckExecutable(LPCWSTR file, const LPCWSTR* words,
                                     DWORD word_count, LPCWSTR /*command_line*/,
                                     LaunchPlan& plan) {
  return win32::PlanExecutable(file, words, word_count, plan);
}

DWORD Win32Platform::CheckInterpreter() {
  wchar_t interpreter[MAX_PATH];
  if (!win32::SystemInterpreter(interpreter)) return ERROR_FILE_NOT_FOUND;
  OwnedArray<WCHAR> found(MaxExecutablePath);
  const DWORD error = win32::LocateExecutable(
      reinterpret_cast<const WCHAR*>(interpreter), found.data());
  return error != ERROR_SUCCESS ? error : win32::CheckImage(found.data());
}

DWORD Win32Platform::WatchLaunched(DWORD process_id, DWORD milliseconds,
                                   ProcessEnd* end) {
  return launched_.Watch(process_id, milliseconds, end);
}

BOOL Win32Platform::GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  ::DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return FALSE;
  *exit_code = code;
  return TRUE;
}

BOOL Win32Platform::RequestClose(HANDLE process) {
  return win32::PostCloseToWindows(process);
}

BOOL Win32Platform::LogEnabled() { return log_.enabled() ? TRUE : FALSE; }

void Win32Platform::WriteLog(LPCWSTR line) { log_.Write(line); }

BOOL Win32Platform::WriteStandard(DWORD stream, LPCWSTR text) {
  if (stream == STD_ERROR_HANDLE)
    ready_.Report(reinterpret_cast<const wchar_t*>(text));
  return streams_.Write(stream, text);
}

}  // namespace lazarix
